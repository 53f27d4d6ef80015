// The cover settings page of the preferences.
#include "vlmapi/cover_settings_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "cover_options_controls.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/control_messages.h"
#include "plat/ui/message_box.h"
#include "vlmapi/cover_options_dlg.h"
#include "vlmapi/error_text.h"

namespace vlmapi {

// The handlers are registered by control id, before CreateControls has made the controls. The
// three picture size buttons have consecutive ids starting at IDC_COVER_SIZE_LARGE, so a
// renumbering must keep them together.
CCoverSettingsPage::CCoverSettingsPage() : CVPropertyPage(IDD_COVER_SETTINGS_PAGE, IDS_COVER_PAGE_TITLE) {
  for (int id : {IDC_COVER_PAGE_AUTO_QUERY, IDC_COVER_SIZE_LARGE, IDC_COVER_SIZE_LARGE + 1, IDC_COVER_SIZE_LARGE + 2,
                 IDC_COVER_DESCRIPTIONS}) {
    OnNotifyCode(id, plat::BN_CLICKED, [this] { MarkModified(); });
  }
  OnNotifyCode(IDC_COVER_STORE, plat::CBN_SELCHANGE, [this] { MarkModified(); });
  for (int id : {IDC_COVER_HOST, IDC_COVER_KEY_ID, IDC_COVER_KEY}) {
    OnNotifyCode(id, plat::EN_CHANGE, [this] { MarkModified(); });
  }
}

CCoverSettingsPage::~CCoverSettingsPage() = default;

void CCoverSettingsPage::MarkModified() {
  // Filling the controls from code raises the same notifications as typing does. While loading_ is
  // above zero they don't count as edits.
  if (loading_ == 0) SetModified(plat::TRUE);
}

void CCoverSettingsPage::CreateControls() {
  auto* outer = new QVBoxLayout(GetWidget());
  cover_controls::Build(*this, outer, IDC_COVER_PAGE_AUTO_QUERY);
  auto* note = AddControl<QLabel>(IDC_COVER_PAGE_KEY_NOTE, QString::fromStdString(plat::LoadString(IDS_COVER_PAGE_KEY_NOTE)));
  note->setWordWrap(true);
  outer->addWidget(note);
  outer->addStretch(1);
}

plat::BOOL CCoverSettingsPage::OnInitDialog() {
  // loading_ is a counter and not a flag, so that loading and activation may nest without the
  // inner one ending the outer one's silence.
  ++loading_;
  LoadCoverSearchSettings(&settings_);
  LoadCoverServiceAccount(&account_);
  cover_controls::FillStores(*this, settings_.store);
  UpdatePageData(plat::FALSE);
  // What the controls show is what an untouched page gives back (a stored switch of 5 shows
  // clear): Apply writes only what differs from it.
  UpdatePageData(plat::TRUE);
  storedSettings_ = settings_;
  storedAccount_ = account_;
  --loading_;
  return plat::TRUE;
}

void CCoverSettingsPage::DoDataExchange(plat::DataExchange& dx) {
  cover_controls::Exchange(dx, IDC_COVER_PAGE_AUTO_QUERY,
                           {settings_.coverSize, settings_.getDescriptions, settings_.autoQuery, account_});
}

plat::BOOL CCoverSettingsPage::OnSetActive() {
  // Changes that the base class causes in the controls during activation must not mark the page as
  // modified.
  ++loading_;
  const plat::BOOL result = CVPropertyPage::OnSetActive();
  --loading_;
  return result;
}

plat::BOOL CCoverSettingsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;  // never shown: nothing of it changed
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  // The exchange above doesn't cover the store, so it is taken from the list before saving.
  settings_.SetStore(cover_controls::SelectedStore(*this));
  SaveCoverSearchSettings(&settings_, &storedSettings_);
  // The baseline moves on, so that a second Apply compares with what was just saved.
  storedSettings_ = settings_;
  const plat::HRESULT saved = SaveCoverServiceAccount(account_, &storedAccount_);
  // Host and key id are written either way; a key the store refused is still to be stored.
  const std::string keptKey = storedAccount_.key;
  storedAccount_ = account_;
  if (plat::FAILED(saved)) {
    // With key "A" stored and "B" refused, the baseline keeps "A" while account_ holds "B". The
    // next Apply still sees a difference and tries the key again.
    storedAccount_.key = keptKey;
    std::string reason;
    GetErrorText(saved, &reason);
    plat::MessageBox(GetWidget(), plat::FormatPlaceholders(plat::LoadString(IDS_COVER_PAGE_KEY_NOT_SAVED), reason), {},
                     plat::MB_OK | plat::MB_ICONEXCLAMATION);
    GotoDlgCtrl(IDC_COVER_KEY);
    // The page reports failure although the search settings were already saved above; only the
    // account is still open.
    return plat::FALSE;
  }
  return plat::TRUE;
}

}  // namespace vlmapi
