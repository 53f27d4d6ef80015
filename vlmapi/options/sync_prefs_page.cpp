// The option page for the synchronisation with the collection service.
#include "vlmapi/sync_prefs_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/save_failure.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/sync_state.h"
#include "vlmimg/host_app.h"

namespace vlmapi {

namespace {

constexpr plat::UINT IDS_SYNC_TITLE = 64700;
constexpr plat::UINT IDS_SYNC_FORCE = 64701;
constexpr plat::UINT IDS_SYNC_LIVE_UPDATES = 64702;
constexpr plat::UINT IDS_SYNC_FORGET_KEY = 64703;
constexpr plat::UINT IDS_SYNC_FORGET_NOTE = 64704;
// Said when the key is to be forgotten.
constexpr plat::UINT IDS_SYNC_KEY_FORGOTTEN = 6103;

constexpr int kSyncMargin = 10;
constexpr int kSyncSpacing = 6;

QString SyncText(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

CSyncPrefsPage::CSyncPrefsPage(CSettingsRecord* settings)
    : CVPropertyPage(IDD_SYNC_PREFS_PAGE, IDS_SYNC_TITLE), settings_(settings) {
  for (int id : {IDC_SYNC_FORCE, IDC_SYNC_LIVE_UPDATES})
    OnNotifyCode(id, plat::BN_CLICKED, [this] { SetModified(plat::TRUE); });
  OnCommandId(IDC_SYNC_FORGET_KEY, [this] { OnForgetKey(); });
}

CSyncPrefsPage::~CSyncPrefsPage() = default;

void CSyncPrefsPage::CreateControls() {
  QWidget* page = GetWidget();
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(kSyncMargin, kSyncMargin, kSyncMargin, kSyncMargin);
  outer->setSpacing(kSyncSpacing * 2);
  outer->addWidget(AddControl<QCheckBox>(IDC_SYNC_LIVE_UPDATES, SyncText(IDS_SYNC_LIVE_UPDATES)));
  outer->addWidget(AddControl<QCheckBox>(IDC_SYNC_FORCE, SyncText(IDS_SYNC_FORCE)));
  auto* forgetRow = new QHBoxLayout;
  forgetRow->addWidget(AddControl<QPushButton>(IDC_SYNC_FORGET_KEY, SyncText(IDS_SYNC_FORGET_KEY)));
  forgetRow->addStretch(1);
  outer->addLayout(forgetRow);
  auto* note = new QLabel(SyncText(IDS_SYNC_FORGET_NOTE), page);
  note->setWordWrap(true);
  outer->addWidget(note);
  outer->addStretch(1);
}

plat::BOOL CSyncPrefsPage::OnInitDialog() {
  force_ = settings_ && settings_->GetSettingInt(kSyncSection, kSyncForceKey, 0) != 0 ? 1 : 0;
  liveUpdates_ = settings_ && settings_->GetSettingInt(kSyncSection, kSyncLiveUpdatesKey, 0) != 0 ? 1 : 0;
  forgetKey_ = false;
  UpdatePageData(plat::FALSE);
  // A host that gives no settings gets the page greyed over the defaults: it has nothing of its
  // own to show or to store.
  if (!settings_) GetWidget()->setEnabled(false);
  return plat::TRUE;
}

void CSyncPrefsPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Check(dx, IDC_SYNC_FORCE, force_);
  plat::DDX_Check(dx, IDC_SYNC_LIVE_UPDATES, liveUpdates_);
}

void CSyncPrefsPage::OnForgetKey() {
  if (!IsCreated() || forgetKey_) return;
  forgetKey_ = true;
  // The button is about to be disabled: the focus moves on first, as it would from the keyboard.
  if (QWidget* button = GetDlgItem(IDC_SYNC_FORGET_KEY); button && button->hasFocus())
    button->nextInFocusChain()->setFocus(Qt::TabFocusReason);
  EnableDlgItem(IDC_SYNC_FORGET_KEY, plat::FALSE);
  // The key goes when the sheet applies, so Cancel still keeps it.
  SetModified(plat::TRUE);
  plat::MessageBox(GetWidget(), plat::LoadString(IDS_SYNC_KEY_FORGOTTEN), {}, plat::MB_OK | plat::MB_ICONINFORMATION);
}

plat::BOOL CSyncPrefsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;  // never shown: nothing of it changed
  if (!settings_) return plat::TRUE;     // greyed: nothing to store
  if (!CVPropertyPage::OnApply() || !UpdatePageData(plat::TRUE)) return plat::FALSE;
  CSettingsApply apply(settings_);
  settings_->SetSettingInt(kSyncSection, kSyncForceKey, force_);
  settings_->SetSettingInt(kSyncSection, kSyncLiveUpdatesKey, liveUpdates_);
  // Stored at once: another program reads it right after Apply, and Cancel after Apply keeps it. A
  // save that failed is said, and the sheet stays open with the user's values.
  if (!apply.CommitOrSay(GetWidget())) return plat::FALSE;
  if (forgetKey_) {
    if (vlmimg::IHostApp* app = GetHostApp())
      app->Profile().WriteProfileString(kServiceAppKeySection, kServiceAppKeyName, "");
    forgetKey_ = false;
  }
  return plat::TRUE;
}

}  // namespace vlmapi
