// The CDDB and internet page of the preferences.
#include "vlmapi/internet_prefs_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/control_messages.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/cddb_advanced_dlg.h"
#include "vlmapi/cddb_lookup.h"
#include "vlmapi/http_client_settings.h"
#include "vlmapi/save_failure.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/auto_combo_box.h"

namespace vlmapi {
namespace {

enum : plat::UINT {
  IDS_INTERNET_PAGE_TITLE = 42510,
  IDS_INTERNET_LOOKUP_GROUP = 42511,
  IDS_INTERNET_LOOKUP_URL = 42512,
  IDS_INTERNET_USE_CDTEXT = 42513,
  IDS_INTERNET_CONFIRM_DATA = 42514,
  IDS_INTERNET_SUBMIT_GROUP = 42515,
  IDS_INTERNET_SUBMIT_URL = 42516,
  IDS_INTERNET_EMAIL = 42517,
  IDS_INTERNET_FUZZY_GROUP = 42518,
  IDS_INTERNET_FUZZY_FIRST = 42519,  // three texts, in the order of the values
  IDS_INTERNET_NEW_CD_GROUP = 42522,
  IDS_INTERNET_NEW_CD_FIRST = 42523,  // four texts, in the order of the values
  IDS_INTERNET_ADVANCED = 42527,
};

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// A radio group whose buttons' ids are not consecutive: the value is the index of the checked one.
template <std::size_t N>
void ExchangeRadios(plat::DataExchange& dx, const int (&ids)[N], int& value) {
  plat::Dialog& page = dx.dialog();
  if (!dx.saving()) {
    for (std::size_t i = 0; i < N; ++i) page.CheckDlgButton(ids[i], static_cast<int>(i) == value ? 1 : 0);
    return;
  }
  // A stored value outside the group checks no button; it stays as it was until one is chosen.
  for (std::size_t i = 0; i < N; ++i) {
    if (page.IsDlgButtonChecked(ids[i])) value = static_cast<int>(i);
  }
}

// A text the user typed, taken without the blanks around it; on saving `check` may refuse it.
void ExchangeTypedText(plat::DataExchange& dx, int id, std::string& value, plat::UINT (*check)(const std::string&)) {
  if (!dx.PrepareControl(id)) return;
  if (!dx.saving()) {
    dx.dialog().SetDlgItemText(id, value);
    return;
  }
  std::string typed = TrimTypedText(dx.dialog().GetDlgItemText(id));
  if (check) {
    if (const plat::UINT problem = check(typed)) dx.Fail(plat::LoadString(problem));
  }
  value = std::move(typed);
}

}  // namespace

CInternetPrefsPage::CInternetPrefsPage(CSettingsRecord* settings)
    : CVPropertyPage(IDD_INTERNET_PREFS_PAGE, IDS_INTERNET_PAGE_TITLE),
      settings_(settings),
      ports_{{{&InternetSettings::proxyPort, kProxyPortKey},
               {&InternetSettings::cddbPort, kCddbPortKey},
               {&InternetSettings::smtpPort, kSmtpPortKey}}} {
  OnCommandId(IDC_INTERNET_ADVANCED, [this] { OnAdvanced(); });
  OnNotifyCode(IDC_INTERNET_CONFIRM_DATA, plat::BN_CLICKED, [this] { MarkModified(); });
  for (int id : kFuzzyEventRadios) OnNotifyCode(id, plat::BN_CLICKED, [this] { MarkModified(); });
  for (int id : kNewCdActionRadios) OnNotifyCode(id, plat::BN_CLICKED, [this] { MarkModified(); });
  for (int id : {IDC_INTERNET_LOOKUP_URL, IDC_INTERNET_SUBMIT_URL}) {
    OnNotifyCode(id, plat::CBN_EDITCHANGE, [this] { MarkModified(); });
    OnNotifyCode(id, plat::CBN_SELCHANGE, [this] { MarkModified(); });
  }
  OnNotifyCode(IDC_INTERNET_EMAIL, plat::EN_CHANGE, [this] { MarkModified(); });
  // The CD-Text box marks nothing by itself; its state is still written with the rest.
}

CInternetPrefsPage::~CInternetPrefsPage() = default;

void CInternetPrefsPage::MarkModified() {
  if (loading_ == 0) SetModified(plat::TRUE);
}

void CInternetPrefsPage::CreateControls() {
  QWidget* face = GetWidget();
  auto* outer = new QVBoxLayout(face);

  auto* lookup = new QGroupBox(Text(IDS_INTERNET_LOOKUP_GROUP), face);
  auto* lookupForm = new QFormLayout(lookup);
  auto* lookupUrl = new QComboBox(lookup);
  lookupUrl->setEditable(true);
  lookupUrl->setInsertPolicy(QComboBox::NoInsert);
  lookupUrl->setMinimumWidth(320);
  RegisterControl(IDC_INTERNET_LOOKUP_URL, lookupUrl);
  lookupForm->addRow(Text(IDS_INTERNET_LOOKUP_URL), lookupUrl);
  auto* cdText = AddControl<QCheckBox>(IDC_INTERNET_USE_CDTEXT, Text(IDS_INTERNET_USE_CDTEXT));
  cdText->setParent(lookup);
  lookupForm->addRow(cdText);
  auto* confirm = AddControl<QCheckBox>(IDC_INTERNET_CONFIRM_DATA, Text(IDS_INTERNET_CONFIRM_DATA));
  confirm->setParent(lookup);
  lookupForm->addRow(confirm);
  outer->addWidget(lookup);

  auto* submit = new QGroupBox(Text(IDS_INTERNET_SUBMIT_GROUP), face);
  auto* submitForm = new QFormLayout(submit);
  auto* submitUrl = new QComboBox(submit);
  submitUrl->setEditable(true);
  submitUrl->setInsertPolicy(QComboBox::NoInsert);
  submitUrl->setMinimumWidth(320);
  RegisterControl(IDC_INTERNET_SUBMIT_URL, submitUrl);
  submitForm->addRow(Text(IDS_INTERNET_SUBMIT_URL), submitUrl);
  auto* email = AddControl<QLineEdit>(IDC_INTERNET_EMAIL);
  email->setParent(submit);
  submitForm->addRow(Text(IDS_INTERNET_EMAIL), email);
  outer->addWidget(submit);

  const auto radioGroup = [&](plat::UINT title, plat::UINT firstText, const int* ids, std::size_t count) {
    auto* box = new QGroupBox(Text(title), face);
    auto* column = new QVBoxLayout(box);
    for (std::size_t i = 0; i < count; ++i) {
      auto* radio = AddControl<QRadioButton>(ids[i], Text(firstText + static_cast<plat::UINT>(i)));
      radio->setParent(box);
      column->addWidget(radio);
    }
    outer->addWidget(box);
  };
  radioGroup(IDS_INTERNET_FUZZY_GROUP, IDS_INTERNET_FUZZY_FIRST, kFuzzyEventRadios, std::size(kFuzzyEventRadios));
  radioGroup(IDS_INTERNET_NEW_CD_GROUP, IDS_INTERNET_NEW_CD_FIRST, kNewCdActionRadios, std::size(kNewCdActionRadios));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AddControl<QPushButton>(IDC_INTERNET_ADVANCED, Text(IDS_INTERNET_ADVANCED)));
  outer->addLayout(buttons);
  outer->addStretch(1);

  lookupUrlCombo_ = std::make_unique<vlmimg::CAutoComboBox>();
  lookupUrlCombo_->Attach(lookupUrl);
  submitUrlCombo_ = std::make_unique<vlmimg::CAutoComboBox>();
  submitUrlCombo_->Attach(submitUrl);
}

void CInternetPrefsPage::OnWidgetDestroying() {
  if (lookupUrlCombo_) lookupUrlCombo_->Detach();
  if (submitUrlCombo_) submitUrlCombo_->Detach();
  CVPropertyPage::OnWidgetDestroying();
}

plat::BOOL CInternetPrefsPage::OnInitDialog() {
  ++loading_;
  auto* lookupUrl = qobject_cast<QComboBox*>(GetDlgItem(IDC_INTERNET_LOOKUP_URL));
  auto* submitUrl = qobject_cast<QComboBox*>(GetDlgItem(IDC_INTERNET_SUBMIT_URL));
  const char* const* servers = CddbServerTable();
  for (int i = 0; i < kCddbServerCount; ++i) {
    if (!*servers[i]) continue;
    if (lookupUrl) lookupUrl->addItem(QString::fromStdString(CddbLookupUrlOf(servers[i])));
    if (submitUrl) submitUrl->addItem(QString::fromStdString(CddbSubmitUrlOf(servers[i])));
  }
  LoadInternetSettings(settings_, &values_);
  loaded_ = values_;
  ReadStoredPorts();
  EnableUrlCombos();
  UpdatePageData(plat::FALSE);
  --loading_;
  return plat::TRUE;
}

void CInternetPrefsPage::ReadStoredPorts() {
  const InternetSettings defaults;
  for (PortState& port : ports_) {
    const int fallback = static_cast<int>(defaults.*port.member);
    port.stored = settings_ ? settings_->GetSettingInt(kInternetSection, port.key, fallback) : fallback;
    port.typed = false;
  }
}

// The protocols as the player's drivers read them: any lookup protocol but 0 is cddbp, and only a
// submission protocol of 1 is SMTP.
bool CInternetPrefsPage::LooksUpOverHttp() const { return values_.lookupProtocol == 0; }
bool CInternetPrefsPage::SubmitsOverHttp() const { return values_.submitProtocol != 1; }

void CInternetPrefsPage::EnableUrlCombos() {
  EnableDlgItem(IDC_INTERNET_LOOKUP_URL, LooksUpOverHttp());
  EnableDlgItem(IDC_INTERNET_SUBMIT_URL, SubmitsOverHttp());
}

void CInternetPrefsPage::DoDataExchange(plat::DataExchange& dx) {
  ExchangeTypedText(dx, IDC_INTERNET_EMAIL, values_.email, CheckEmailAddressText);
  plat::DDX_Check(dx, IDC_INTERNET_CONFIRM_DATA, values_.confirmData);
  ExchangeRadios(dx, kFuzzyEventRadios, values_.fuzzyEvent);
  ExchangeRadios(dx, kNewCdActionRadios, values_.newCdAction);
  // An address is checked while its protocol uses it; one not in use is still kept as typed, but
  // never with characters that could not stand in a request.
  const auto urlCheck = [](bool inUse) -> plat::UINT (*)(const std::string&) {
    if (inUse) return CheckServerUrl;
    return CheckHostName;  // no blanks or control characters
  };
  ExchangeTypedText(dx, IDC_INTERNET_LOOKUP_URL, values_.lookupUrl, urlCheck(LooksUpOverHttp()));
  ExchangeTypedText(dx, IDC_INTERNET_SUBMIT_URL, values_.submitUrl, urlCheck(SubmitsOverHttp()));
  plat::DDX_Check(dx, IDC_INTERNET_USE_CDTEXT, values_.useCdText);
}

plat::BOOL CInternetPrefsPage::OnSetActive() {
  ++loading_;
  const plat::BOOL result = CVPropertyPage::OnSetActive();
  --loading_;
  return result;
}

void CInternetPrefsPage::OnAdvanced() {
  CCddbAdvancedDlg dialog(GetWidget());
  dialog.usePreconfiguredProxy = values_.preconfiguredProxy != 0;
  dialog.useProxy = values_.useProxy != 0;
  dialog.proxyHost = values_.proxyHost;
  dialog.proxyPort = values_.proxyPort;
  dialog.useCddbp = !LooksUpOverHttp();
  dialog.cddbpServer = values_.cddbServer;
  dialog.cddbpPort = values_.cddbPort;
  dialog.useSmtp = !SubmitsOverHttp();
  dialog.smtpServer = values_.smtpServer;
  dialog.smtpPort = values_.smtpPort;
  dialog.submitAddress = values_.submitAddress;
  dialog.protoLevel5 = values_.protoLevel5 != 0;
  const plat::INT_PTR answer = advancedRunner_ ? advancedRunner_(dialog) : dialog.DoModal();
  if (answer != plat::IDOK) return;
  values_.preconfiguredProxy = dialog.usePreconfiguredProxy ? 1 : 0;
  values_.useProxy = dialog.useProxy ? 1 : 0;
  values_.proxyHost = dialog.proxyHost;
  values_.proxyPort = dialog.proxyPort;
  values_.lookupProtocol = dialog.useCddbp ? 1 : 0;
  values_.cddbServer = dialog.cddbpServer;
  values_.cddbPort = dialog.cddbpPort;
  values_.submitProtocol = dialog.useSmtp ? 1 : 0;
  values_.smtpServer = dialog.smtpServer;
  values_.smtpPort = dialog.smtpPort;
  values_.submitAddress = dialog.submitAddress;
  values_.protoLevel5 = dialog.protoLevel5 ? 1 : 0;
  ports_[0].typed |= dialog.proxyPortTyped;
  ports_[1].typed |= dialog.cddbpPortTyped;
  ports_[2].typed |= dialog.smtpPortTyped;
  SetModified(plat::TRUE);
  EnableUrlCombos();
}

plat::BOOL CInternetPrefsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;  // never shown: nothing of it changed
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  CSettingsApply apply(settings_);
  // A port the user typed is theirs as left, also when that is the default that showed for a port
  // stored out of range: it is compared with what is stored, not with what showed.
  InternetSettings compared = loaded_;
  for (const PortState& port : ports_)
    if (port.typed && static_cast<int>(values_.*port.member) != port.stored)
      compared.*port.member = static_cast<plat::UINT>(port.stored);
  SaveInternetSettings(settings_, values_, compared);
  // Stored at once: another program reads it right after Apply, and Cancel after Apply keeps it. A
  // save that failed is said, and the sheet stays open with the user's values.
  if (!apply.CommitOrSay(GetWidget())) return plat::FALSE;
  loaded_ = values_;
  ReadStoredPorts();
  return plat::TRUE;
}

}  // namespace vlmapi
