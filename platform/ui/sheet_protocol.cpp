/*
 * Drives the pages of a property sheet or wizard and reports through callbacks, drawing nothing
 * itself. Pages are added, Start makes one active, and from then on Activate, the wizard steps and
 * the buttons ask the active page for leave before they go on. A page is created the first time it
 * is to be shown, and pages never created are passed over when the sheet applies or resets.
 * result_ is 0 while the sheet is open; Close sets it, after which Activate and the buttons are
 * refused. Pages are held as plain pointers and are not deleted here.
 */
#include "plat/ui/sheet_protocol.h"

#include "plat/ui/dialog_codes.h"

namespace plat {

SheetPage::~SheetPage() = default;

void SheetProtocol::AddPage(SheetPage* page) {
  if (page && IndexOf(page) < 0) pages_.push_back({page});
}

BOOL SheetProtocol::RemovePage(int index) {
  // The active page cannot be removed; another has to be activated first.
  if (index < 0 || index >= PageCount() || index == active_) return FALSE;
  bool wasEnabled = IsApplyEnabled();
  pages_.erase(pages_.begin() + index);
  // Keeps active_ on the same page: with page 3 active, removing page 1 moves it to index 2.
  if (active_ > index) --active_;
  if (wasEnabled != IsApplyEnabled() && onApplyEnabled) onApplyEnabled(IsApplyEnabled());
  return TRUE;
}

SheetPage* SheetProtocol::Page(int index) const {
  return index >= 0 && index < PageCount() ? pages_[index].page : nullptr;
}

int SheetProtocol::IndexOf(const SheetPage* page) const {
  for (int i = 0; i < PageCount(); ++i) {
    if (pages_[i].page == page) return i;
  }
  return -1;
}

bool SheetProtocol::IsCreated(int index) const {
  return index >= 0 && index < PageCount() && pages_[index].created;
}

bool SheetProtocol::Start(int startPage) {
  if (pages_.empty()) return false;
  if (startPage < 0 || startPage >= PageCount()) startPage = 0;
  return SetActive(startPage, -1);
}

bool SheetProtocol::Activate(int index) {
  if (index < 0 || index >= PageCount() || result_ != 0) return false;
  if (index == active_) return true;
  if (active_ >= 0 && !pages_[active_].page->OnKillActive()) return false;
  return SetActive(index, active_);
}

// Creates the page when needed and asks it to become active; a refusal goes back to `fallback`.
bool SheetProtocol::SetActive(int index, int fallback) {
  Entry& entry = pages_[index];
  if (!entry.created) {
    if (!entry.page->CreatePage()) return false;
    // Set before OnSetActive is asked, so a page that refuses is not created a second time on the
    // next try.
    entry.created = true;
  }
  if (!entry.page->OnSetActive()) {
    // active_ still names the page being left. That page has already agreed to OnKillActive, so it
    // is told again that it is active. Start passes -1, having no page to return to.
    if (fallback >= 0 && pages_[fallback].created) pages_[fallback].page->OnSetActive();
    return false;
  }
  active_ = index;
  if (onActivated) onActivated(index);
  return true;
}

void SheetProtocol::SetModified(const SheetPage* page, bool modified) {
  int index = IndexOf(page);
  if (index < 0) return;
  bool before = IsApplyEnabled();
  pages_[index].modified = modified;
  ReportApply(before);
}

bool SheetProtocol::IsModified(int index) const {
  return index >= 0 && index < PageCount() && pages_[index].modified;
}

bool SheetProtocol::IsApplyEnabled() const {
  for (const Entry& entry : pages_) {
    if (entry.modified) return true;
  }
  return false;
}

void SheetProtocol::ReportApply(bool before) {
  if (before != IsApplyEnabled() && onApplyEnabled) onApplyEnabled(IsApplyEnabled());
}

bool SheetProtocol::Apply() {
  if (result_ != 0) return false;
  if (active_ >= 0 && !pages_[active_].page->OnKillActive()) return false;
  // A page's OnApply may remove other pages or close the sheet; walk by index and stop then.
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (!pages_[i].created) continue;
    // A refusal leaves the modified flags as they were, though the pages before this one have
    // already applied.
    if (!pages_[i].page->OnApply()) return false;
    if (result_ != 0) return false;
  }
  bool before = IsApplyEnabled();
  for (Entry& entry : pages_) entry.modified = false;
  ReportApply(before);
  return true;
}

bool SheetProtocol::Ok() {
  if (!Apply()) return false;
  // A refusal here keeps the sheet open, with the pages applied and their modified flags already
  // cleared.
  if (onOkApplied && !onOkApplied()) return false;
  Close(IDOK);
  return true;
}

bool SheetProtocol::Cancel() {
  if (result_ != 0) return false;
  if (active_ >= 0 && !pages_[active_].page->OnQueryCancel()) return false;
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i].created) pages_[i].page->OnReset();
  }
  Close(IDCANCEL);
  return true;
}

bool SheetProtocol::WizardNext() { return WizardMove(&SheetPage::OnWizardNext, +1); }

bool SheetProtocol::WizardBack() { return WizardMove(&SheetPage::OnWizardBack, -1); }

// -1 stays, 0 steps, anything else names the target page by its template id.
bool SheetProtocol::WizardMove(LRESULT (SheetPage::*ask)(), int step) {
  if (result_ != 0 || active_ < 0) return false;
  LRESULT answer = (pages_[active_].page->*ask)();
  if (answer == -1) return false;
  int target = active_ + step;
  if (answer != 0) {
    // An id that no page has leaves -1, which Activate refuses, as it does a step past either end.
    target = -1;
    for (int i = 0; i < PageCount() && target < 0; ++i) {
      if (pages_[i].page->PageTemplateId() == static_cast<UINT>(answer)) target = i;
    }
  }
  return Activate(target);
}

bool SheetProtocol::WizardFinish() {
  if (result_ != 0 || active_ < 0) return false;
  if (!pages_[active_].page->OnWizardFinish()) return false;
  Close(ID_WIZFINISH);
  return true;
}

bool SheetProtocol::PressButton(int button) {
  switch (button) {
    case PSBTN_BACK: return WizardBack();
    case PSBTN_NEXT: return WizardNext();
    case PSBTN_FINISH: return WizardFinish();
    case PSBTN_OK: return Ok();
    case PSBTN_APPLYNOW: return Apply();
    case PSBTN_CANCEL: return Cancel();
    default: return false;
  }
}

void SheetProtocol::Close(int result) {
  // Set before the callback runs, so an Apply or Cancel called from inside it finds the sheet
  // closed and returns false.
  result_ = result;
  if (onClosed) onClosed(result);
}

}  // namespace plat
