/*
 * Implements one page of a property sheet as a child dialog that loads its controls when shown and
 * stores them when left.
 */
#include "plat/ui/property_page.h"

#include "plat/resources/resources.h"
#include "plat/ui/property_sheet.h"

namespace plat {

PropertyPage::PropertyPage(UINT templateId, UINT captionId) : Dialog(templateId) {
  if (captionId != 0) title_ = LoadString(captionId);
}

PropertyPage::~PropertyPage() = default;

void PropertyPage::SetTitle(const std::string& title) {
  title_ = title;
  // Without a sheet the title is only kept; AddPage or CreateControls reads it when the tab is
  // made.
  if (sheet_) sheet_->RefreshTabTexts();
}

std::string PropertyPage::GetTitle() const { return title_; }

void PropertyPage::SetModified(BOOL changed) {
  if (sheet_) sheet_->Protocol().SetModified(this, changed != FALSE);
}

BOOL PropertyPage::CreatePage() {
  if (!sheet_ || !sheet_->PageHost()) return FALSE;
  firstSetActive_ = true;
  return CreateChild(sheet_->PageHost());
}

BOOL PropertyPage::OnSetActive() {
  if (firstSetActive_) {
    firstSetActive_ = false;  // OnInitDialog has just loaded the controls
  } else {
    UpdateData(FALSE);
  }
  return TRUE;
}

// A failed transfer from the controls returns FALSE, which refuses to leave the page.
BOOL PropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL PropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void PropertyPage::OnReset() { OnCancel(); }

}  // namespace plat
