// The advanced CDDB and proxy dialog of the CDDB and internet page.
#include "vlmapi/cddb_advanced_dlg.h"

#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/control_messages.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/internet_prefs_page.h"
#include "vlmimg/auto_combo_box.h"

namespace vlmapi {
namespace {

// Lets the user choose the proxy, the lookup server and the way of submitting, and refuses choices
// that lack what they need. OnInitDialog fills the server list, copies the dialog's fields into
// the controls through DoDataExchange and then sets which controls are enabled; a click on one of
// the deciding boxes runs ApplyEnabling again. On saving, DoDataExchange reads boxes and ports,
// passes the trimmed texts to CddbAdvancedRules::Check and copies them to the fields. The rules
// take plain values and touch no control. The filling_ counter separates the dialog's own filling
// from typing, so the port flags record the user's changes.
enum : plat::UINT {
  IDS_ADV_TITLE = 42530,
  IDS_ADV_PROXY_GROUP = 42531,
  IDS_ADV_PRECONFIG_PROXY = 42532,
  IDS_ADV_USE_PROXY = 42533,
  IDS_ADV_HOST_LABEL = 42534,
  IDS_ADV_PORT_LABEL = 42535,
  IDS_ADV_LOOKUP_GROUP = 42536,
  IDS_ADV_USE_CDDBP = 42537,
  IDS_ADV_SUBMIT_GROUP = 42538,
  IDS_ADV_USE_SMTP = 42539,
  IDS_ADV_SMTP_SERVER_LABEL = 42540,
  IDS_ADV_SUBMIT_ADDRESS_LABEL = 42541,
  IDS_ADV_PROTO_LEVEL5 = 42542,
  IDS_ADV_CDDBP_SERVER_LABEL = 42543,
};

// Used by both ParsePort and PortMessage, so the limit that is checked and the one the user reads
// stay the same.
constexpr plat::UINT kMaxPort = 65535;

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// Filling shows the number without a check, so a port of 70000 appears as it is and is refused on
// saving. DoDataExchange calls this for the three ports whether or not their transport is chosen,
// so a greyed port must be valid too.
void ExchangePort(plat::DataExchange& dx, int id, plat::UINT& port) {
  if (!dx.PrepareControl(id)) return;
  if (!dx.saving()) {
    dx.dialog().SetDlgItemText(id, std::to_string(port));
    return;
  }
  plat::UINT typed = 0;
  if (!CddbAdvancedRules::ParsePort(dx.dialog().GetDlgItemText(id), &typed)) dx.Fail(CddbAdvancedRules::PortMessage());
  port = typed;
}

// DDX_Check works on an int, so the value goes through one and comes back as plain TRUE or FALSE,
// whatever nonzero number it held.
void ExchangeBool(plat::DataExchange& dx, int id, plat::BOOL& value) {
  int state = value ? 1 : 0;
  plat::DDX_Check(dx, id, state);
  value = state != 0 ? plat::TRUE : plat::FALSE;
}

// Trimming here means that the text Check judges is the very text that is stored.
std::string TypedText(plat::Dialog& dialog, int id) { return TrimTypedText(dialog.GetDlgItemText(id)); }

}  // namespace

// --- Rules ---------------------------------------------------------------------------------------

CddbAdvancedEnabling CddbAdvancedRules::Enabling(bool preconfigured, bool useProxy, bool cddbp, bool smtp) {
  CddbAdvancedEnabling e;
  e.useProxyBox = !preconfigured;
  e.useProxyChecked = useProxy && !preconfigured;
  e.proxyFields = e.useProxyChecked;
  e.cddbpFields = cddbp;
  e.smtpFields = smtp;
  return e;
}

// Accepts 1 to 65535; "0", "65536" and text that is no number return false and leave *port
// untouched.
bool CddbAdvancedRules::ParsePort(const std::string& text, plat::UINT* port) {
  const std::optional<plat::UINT> value = plat::ParseDialogUInt(text);
  if (!value || *value < 1 || *value > kMaxPort) return false;
  *port = *value;
  return true;
}

std::string CddbAdvancedRules::PortMessage() {
  return plat::FormatPlaceholders(plat::LoadString(plat::IDS_PARSE_INT_RANGE), "1", std::to_string(kMaxPort));
}

// Returns the first problem found, with the control it concerns. Proxy comes first, then SMTP,
// then CDDBP, so with both server boxes empty and both transports chosen, the SMTP server is asked
// for first.
CddbAdvancedProblem CddbAdvancedRules::Check(bool useProxy, const std::string& proxyHost, bool smtp,
                                             const std::string& smtpServer, const std::string& submitAddress,
                                             bool cddbp, const std::string& cddbpServer) {
  const auto problem = [](plat::UINT id, int control, const std::string& detail = {}) {
    return CddbAdvancedProblem{plat::FormatPlaceholders(plat::LoadString(id), detail), control};
  };
  // A user name and password in the proxy field would be stored with it, in use or not.
  if (proxyHost.find('@') != std::string::npos) return problem(IDS_PROXY_WITH_CREDENTIALS, IDC_ADV_PROXY_HOST);
  // Beyond the test above, a proxy host is judged only when it is in use; one left in a greyed
  // field may be empty or malformed.
  if (useProxy) {
    if (proxyHost.empty()) return problem(IDS_NEED_PROXY_HOST, IDC_ADV_PROXY_HOST);
    // CheckProxyHost, like CheckHostName and CheckEmailAddressText below, returns the id of a
    // message, or 0 when it has no objection.
    if (const plat::UINT id = CheckProxyHost(proxyHost))
      return problem(id, IDC_ADV_PROXY_HOST, std::to_string(kMaxProxyHostLength));
  }
  if (smtp) {
    if (smtpServer.empty()) return problem(IDS_NEED_SMTP_SERVER, IDC_ADV_SMTP_SERVER);
    if (const plat::UINT id = CheckHostName(smtpServer)) return problem(id, IDC_ADV_SMTP_SERVER);
    if (submitAddress.empty()) return problem(IDS_NEED_EMAIL_ADDRESS, IDC_ADV_SUBMIT_ADDRESS);
    if (const plat::UINT id = CheckEmailAddressText(submitAddress)) return problem(id, IDC_ADV_SUBMIT_ADDRESS);
  }
  if (cddbp) {
    if (cddbpServer.empty()) return problem(IDS_NEED_CDDBP_SERVER, IDC_ADV_CDDBP_SERVER);
    if (const plat::UINT id = CheckHostName(cddbpServer)) return problem(id, IDC_ADV_CDDBP_SERVER);
  }
  // An empty message is how the caller knows that there is no problem, so a message id used above
  // must load a text that is not empty.
  return {};
}

// --- Dialog --------------------------------------------------------------------------------------

CCddbAdvancedDlg::CCddbAdvancedDlg(QWidget* parent) : plat::Dialog(IDD_CDDB_ADVANCED, parent) {
  for (int id : {IDC_ADV_PRECONFIG_PROXY, IDC_ADV_USE_PROXY, IDC_ADV_USE_CDDBP, IDC_ADV_USE_SMTP})
    OnNotifyCode(id, plat::BN_CLICKED, [this] { ApplyEnabling(); });
  // Pairs each port's edit with the flag it sets, through a pointer to member, so one handler
  // serves the three. Retyping the same number still sets the flag.
  for (auto [id, typed] : {std::pair{IDC_ADV_PROXY_PORT, &CCddbAdvancedDlg::proxyPortTyped},
                           std::pair{IDC_ADV_CDDBP_PORT, &CCddbAdvancedDlg::cddbpPortTyped},
                           std::pair{IDC_ADV_SMTP_PORT, &CCddbAdvancedDlg::smtpPortTyped}}) {
    OnNotifyCode(id, plat::EN_CHANGE, [this, typed] {
      if (filling_ == 0) this->*typed = true;
    });
  }
}

CCddbAdvancedDlg::~CCddbAdvancedDlg() = default;

void CCddbAdvancedDlg::CreateControls() {
  QWidget* face = GetWidget();
  SetWindowText(plat::LoadString(IDS_ADV_TITLE));
  auto* outer = new QVBoxLayout(face);

  // One group: a check box over rows of label and field.
  struct Row {
    int labelId;
    plat::UINT labelText;
    int fieldId;
    QWidget* field;
  };
  const auto group = [&](plat::UINT title, std::initializer_list<std::pair<int, plat::UINT>> boxes,
                         std::initializer_list<Row> rows) {
    auto* box = new QGroupBox(Text(title), face);
    auto* grid = new QGridLayout(box);
    int line = 0;
    for (const auto& [id, text] : boxes) {
      auto* check = AddControl<QCheckBox>(id, Text(text));
      check->setParent(box);
      grid->addWidget(check, line++, 0, 1, 2);
    }
    for (const Row& row : rows) {
      auto* label = AddControl<QLabel>(row.labelId, Text(row.labelText));
      label->setParent(box);
      label->setBuddy(row.field);
      row.field->setParent(box);
      // The fields are made by the caller and not by AddControl, so they have to be registered
      // under their ids here for GetDlgItem and the exchange to find them.
      RegisterControl(row.fieldId, row.field);
      grid->addWidget(label, line, 0);
      grid->addWidget(row.field, line++, 1);
    }
    grid->setColumnStretch(1, 1);
    outer->addWidget(box);
    return grid;
  };
  const auto edit = [face](int width) {
    auto* e = new QLineEdit(face);
    e->setMinimumWidth(width);
    return e;
  };
  auto* server = new QComboBox(face);
  server->setEditable(true);
  // The user may type a server that is not in the list; NoInsert keeps Enter from adding that text
  // to the list.
  server->setInsertPolicy(QComboBox::NoInsert);
  server->setMinimumWidth(260);

  group(IDS_ADV_PROXY_GROUP,
        {{IDC_ADV_PRECONFIG_PROXY, IDS_ADV_PRECONFIG_PROXY}, {IDC_ADV_USE_PROXY, IDS_ADV_USE_PROXY}},
        {{IDC_ADV_PROXY_HOST_LABEL, IDS_ADV_HOST_LABEL, IDC_ADV_PROXY_HOST, edit(260)},
         {IDC_ADV_PROXY_PORT_LABEL, IDS_ADV_PORT_LABEL, IDC_ADV_PROXY_PORT, edit(80)}});
  group(IDS_ADV_LOOKUP_GROUP, {{IDC_ADV_USE_CDDBP, IDS_ADV_USE_CDDBP}},
        {{IDC_ADV_CDDBP_SERVER_LABEL, IDS_ADV_CDDBP_SERVER_LABEL, IDC_ADV_CDDBP_SERVER, server},
         {IDC_ADV_CDDBP_PORT_LABEL, IDS_ADV_PORT_LABEL, IDC_ADV_CDDBP_PORT, edit(80)}});
  QGridLayout* submit =
      group(IDS_ADV_SUBMIT_GROUP, {{IDC_ADV_USE_SMTP, IDS_ADV_USE_SMTP}},
            {{IDC_ADV_SMTP_SERVER_LABEL, IDS_ADV_SMTP_SERVER_LABEL, IDC_ADV_SMTP_SERVER, edit(260)},
             {IDC_ADV_SMTP_PORT_LABEL, IDS_ADV_PORT_LABEL, IDC_ADV_SMTP_PORT, edit(80)},
             {IDC_ADV_SUBMIT_ADDRESS_LABEL, IDS_ADV_SUBMIT_ADDRESS_LABEL, IDC_ADV_SUBMIT_ADDRESS, edit(260)}});
  auto* level5 = AddControl<QCheckBox>(IDC_ADV_PROTO_LEVEL5, Text(IDS_ADV_PROTO_LEVEL5));
  submit->addWidget(level5, submit->rowCount(), 0, 1, 2);

  // The ports' fields are no wider than a port needs.
  for (int id : {IDC_ADV_PROXY_PORT, IDC_ADV_CDDBP_PORT, IDC_ADV_SMTP_PORT}) {
    if (auto* port = qobject_cast<QLineEdit*>(GetDlgItem(id))) port->setMaximumWidth(90);
  }

  auto* buttons = new QDialogButtonBox(face);
  auto* ok = buttons->addButton(QDialogButtonBox::Ok);
  auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  ok->setDefault(true);
  // No handler is connected to the two buttons here; the dialog knows them by these ids.
  RegisterControl(plat::IDOK, ok);
  RegisterControl(plat::IDCANCEL, cancel);
  outer->addWidget(buttons);

  // The helper belongs to the dialog but works on a widget that Qt owns, so OnWidgetDestroying has
  // to detach it.
  serverCombo_ = std::make_unique<vlmimg::CAutoComboBox>();
  serverCombo_->Attach(server);
}

void CCddbAdvancedDlg::OnWidgetDestroying() {
  // Detach while the combo box still exists, before the base class goes on. The pointer is null if
  // CreateControls has not run.
  if (serverCombo_) serverCombo_->Detach();
  plat::Dialog::OnWidgetDestroying();
}

plat::BOOL CCddbAdvancedDlg::OnInitDialog() {
  // The list is filled before UpdateData because Qt makes the first item added to an empty combo
  // box the current one; the stored server then replaces it. Empty entries of the table are
  // skipped.
  if (auto* server = qobject_cast<QComboBox*>(GetDlgItem(IDC_ADV_CDDBP_SERVER))) {
    const char* const* servers = CddbServerTable();
    for (int i = 0; i < kCddbServerCount; ++i) {
      if (*servers[i]) server->addItem(QString::fromUtf8(servers[i]));
    }
  }
  // Without the counter, writing the ports into their edits would set the typed flags as if the
  // user had changed them.
  ++filling_;
  UpdateData(plat::FALSE);
  --filling_;
  ApplyEnabling();
  GotoDlgCtrl(IDC_ADV_PRECONFIG_PROXY);
  // By the convention of Windows dialogs, FALSE says that the focus has already been set, here to
  // the first box.
  return plat::FALSE;
}

void CCddbAdvancedDlg::ApplyEnabling() {
  // Reads the boxes and not the fields, which a click does not update.
  const CddbAdvancedEnabling e = CddbAdvancedRules::Enabling(
      IsDlgButtonChecked(IDC_ADV_PRECONFIG_PROXY) != 0, IsDlgButtonChecked(IDC_ADV_USE_PROXY) != 0,
      IsDlgButtonChecked(IDC_ADV_USE_CDDBP) != 0, IsDlgButtonChecked(IDC_ADV_USE_SMTP) != 0);
  // Clearing the box matters for saving as well: Check is told about useProxy but not about the
  // preconfigured proxy, so the two must not both be checked. Unchecking the preconfigured proxy
  // later does not bring this check mark back.
  if (!e.useProxyChecked) CheckDlgButton(IDC_ADV_USE_PROXY, 0);
  EnableDlgItem(IDC_ADV_USE_PROXY, e.useProxyBox);
  for (int id : {IDC_ADV_PROXY_PORT, IDC_ADV_PROXY_HOST, IDC_ADV_PROXY_PORT_LABEL, IDC_ADV_PROXY_HOST_LABEL})
    EnableDlgItem(id, e.proxyFields);
  for (int id : {IDC_ADV_CDDBP_SERVER, IDC_ADV_CDDBP_PORT, IDC_ADV_CDDBP_SERVER_LABEL, IDC_ADV_CDDBP_PORT_LABEL})
    EnableDlgItem(id, e.cddbpFields);
  // Greying leaves the texts in place, so they are still saved and are there again when the
  // transport is turned back on.
  for (int id : {IDC_ADV_SMTP_SERVER, IDC_ADV_SMTP_PORT, IDC_ADV_SUBMIT_ADDRESS, IDC_ADV_SMTP_SERVER_LABEL,
                 IDC_ADV_SMTP_PORT_LABEL, IDC_ADV_SUBMIT_ADDRESS_LABEL})
    EnableDlgItem(id, e.smtpFields);
}

void CCddbAdvancedDlg::DoDataExchange(plat::DataExchange& dx) {
  // The boxes come first because the check on saving depends on which transports are chosen.
  ExchangeBool(dx, IDC_ADV_PRECONFIG_PROXY, usePreconfiguredProxy);
  ExchangeBool(dx, IDC_ADV_USE_PROXY, useProxy);
  ExchangeBool(dx, IDC_ADV_USE_CDDBP, useCddbp);
  ExchangeBool(dx, IDC_ADV_USE_SMTP, useSmtp);
  ExchangeBool(dx, IDC_ADV_PROTO_LEVEL5, protoLevel5);
  if (!dx.saving()) {
    SetDlgItemText(IDC_ADV_PROXY_HOST, proxyHost);
    SetDlgItemText(IDC_ADV_SMTP_SERVER, smtpServer);
    SetDlgItemText(IDC_ADV_SUBMIT_ADDRESS, submitAddress);
    // The combo exchange gets a copy, so filling the dialog cannot alter the field. Saving reads
    // the box through TypedText instead, which trims it like the other texts.
    std::string server = cddbpServer;
    plat::DDX_CBString(dx, IDC_ADV_CDDBP_SERVER, server);
    ExchangePort(dx, IDC_ADV_PROXY_PORT, proxyPort);
    ExchangePort(dx, IDC_ADV_CDDBP_PORT, cddbpPort);
    ExchangePort(dx, IDC_ADV_SMTP_PORT, smtpPort);
    return;
  }
  // Ports first, in the order of the fields, then what the chosen transports need.
  ExchangePort(dx, IDC_ADV_PROXY_PORT, proxyPort);
  ExchangePort(dx, IDC_ADV_CDDBP_PORT, cddbpPort);
  ExchangePort(dx, IDC_ADV_SMTP_PORT, smtpPort);
  const std::string host = TypedText(*this, IDC_ADV_PROXY_HOST);
  const std::string smtp = TypedText(*this, IDC_ADV_SMTP_SERVER);
  const std::string address = TypedText(*this, IDC_ADV_SUBMIT_ADDRESS);
  const std::string server = TypedText(*this, IDC_ADV_CDDBP_SERVER);
  const CddbAdvancedProblem problem =
      CddbAdvancedRules::Check(useProxy != 0, host, useSmtp != 0, smtp, address, useCddbp != 0, server);
  if (!problem.message.empty()) {
    // Names the control before the failure is raised, in the same order as ExchangePort, so that
    // the message belongs to the field at fault.
    dx.PrepareControl(problem.controlId);
    dx.Fail(problem.message);
  }
  proxyHost = host;
  smtpServer = smtp;
  submitAddress = address;
  cddbpServer = server;
}

}  // namespace vlmapi
