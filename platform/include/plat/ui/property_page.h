#pragma once
// A page of a property sheet: a child dialog that the sheet creates on first activation and that
// answers the sheet protocol (sheet_protocol.h). The defaults: the first activation only shows the
// data OnInitDialog put in, later ones load the members into the controls again; leaving the page
// saves and validates its controls (a failure keeps the page); OnApply runs OnOK and accepts;
// OnReset runs OnCancel. OnOK and OnCancel of a page do nothing: the sheet ends, not its pages.
#include <string>

#include "plat/export.h"
#include "plat/ui/dialog.h"
#include "plat/ui/sheet_protocol.h"

namespace plat {

class PropertySheet;

class PLAT_API PropertyPage : public Dialog, public SheetPage {
 public:
  // captionId: a string id for the tab's text (0: set it with SetTitle).
  explicit PropertyPage(UINT templateId, UINT captionId = 0);
  ~PropertyPage() override;

  void SetTitle(const std::string& title);
  std::string GetTitle() const;

  // Marks the page changed (enables the sheet's Apply) or unchanged.
  void SetModified(BOOL changed = TRUE);
  // Null while the page belongs to no sheet.
  PropertySheet* GetSheet() const { return sheet_; }

  // SheetPage.
  BOOL CreatePage() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  BOOL OnApply() override;
  void OnReset() override;
  UINT PageTemplateId() const override { return GetTemplateId(); }

 protected:
  void OnOK() override {}
  void OnCancel() override {}

 private:
  friend class PropertySheet;
  void AttachToSheet(PropertySheet* sheet) { sheet_ = sheet; }
  PropertySheet* sheet_ = nullptr;
  std::string title_;
  bool firstSetActive_ = true;
};

}  // namespace plat
