#pragma once
// The page base class of every property page of the suite. Beyond the plain page it adds a
// per-field change hook (pages repaint fields that show a multiple-values marker), a query whether
// the page holds data of the edited record (the disc sheet marks its tabs with it), and
// select-all-on-focus for single-line edits.
//
// Select-all: when a single-line edit of the page gains the focus, the page posts itself
// VLM_MSG_SELECT_ALL, so the mouse click that gave the focus finishes first; then the whole text
// is selected. Not for multi-line edits, not with page flag bit 0, and not for a control that
// answers VLM_MSG_KEEP_SELECTION with 1 (the placeholder edit keeps its caret that way).
#include "plat/ui/property_page.h"
#include "vlmapi/export.h"

namespace vlmapi {

class VLMAPI_API CVPropertyPage : public plat::PropertyPage {
 public:
  static constexpr plat::DWORD kKeepEditSelection = 0x1;

  explicit CVPropertyPage(plat::UINT templateId, plat::UINT captionId = 0);
  ~CVPropertyPage() override;

  // TRUE asks the page to repaint the changed control; called after each change of an edit's or
  // an editable combo box's text.
  virtual plat::BOOL OnFieldChanged(QWidget* control, plat::UINT controlId);
  // TRUE when the page holds data of the edited record.
  virtual plat::BOOL HasContent();

  // UpdateData; after a successful save the sheet's owner-drawn tabs are repainted, so that
  // their marks follow the data.
  plat::BOOL UpdatePageData(plat::BOOL save);
  // flags = (flags without `clear`) with `set`; answers the new flags.
  plat::DWORD SetPageFlags(plat::DWORD clear, plat::DWORD set);
  plat::DWORD GetPageFlags() const { return flags_; }

 protected:
  plat::BOOL OnCommand(plat::WPARAM wParam, plat::LPARAM lParam) override;
  plat::LRESULT OnSelectAllText(plat::WPARAM wParam, plat::LPARAM lParam);

 private:
  plat::DWORD flags_ = 0;
};

}  // namespace vlmapi
