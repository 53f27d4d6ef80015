#pragma once
// A property sheet: a dialog with a tab bar over its pages (or, as a wizard, Back / Next / Finish
// without tabs) and the buttons OK, Cancel and Apply. The protocol of sheet_protocol.h decides
// what every button and tab does; this class is its Qt face. Pages are added in order before
// DoModal; the sheet does not own them. No Help button is shown.
#include <memory>
#include <string>

#include "plat/export.h"
#include "plat/ui/dialog.h"
#include "plat/ui/owner_draw.h"
#include "plat/ui/sheet_protocol.h"

namespace plat {

class PropertyPage;

// Button ids of the sheet.
inline constexpr int ID_APPLY_NOW = 0x3021;
// Ids of the sheet's button texts in the language library.
inline constexpr UINT IDS_SHEET_APPLY = 0xF210;
inline constexpr UINT IDS_SHEET_BACK = 0xF211;
inline constexpr UINT IDS_SHEET_NEXT = 0xF212;
inline constexpr UINT IDS_SHEET_FINISH = 0xF213;

class PLAT_API PropertySheet : public Dialog {
 public:
  // The caption is a string id of the language library, or a text.
  PropertySheet(UINT captionId, QWidget* parent = nullptr, UINT startPage = 0);
  PropertySheet(const std::string& caption, QWidget* parent = nullptr, UINT startPage = 0);
  ~PropertySheet() override;

  void AddPage(PropertyPage* page);
  // FALSE for the active page or a bad index.
  BOOL RemovePage(int index);
  int GetPageCount() const;
  // Null out of range.
  PropertyPage* GetPage(int index) const;
  PropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  int GetPageIndex(const PropertyPage* page) const;
  BOOL SetActivePage(int index);
  BOOL SetActivePage(PropertyPage* page);

  // PSM_PRESSBUTTON / PSM_APPLY: TRUE when the pages accepted.
  BOOL PressButton(int button);
  BOOL Apply();
  bool IsApplyEnabled() const;

  // Before DoModal.
  void SetWizardMode();
  bool IsWizardMode() const;
  void SetWizardButtons(DWORD flags);
  void SetTitle(const std::string& caption);

  // The tab bar while the sheet exists (null otherwise or as a wizard); owner-drawn once it has
  // a drawer.
  OwnerDrawTabBar* GetTabControl() const;
  // Repaints the tabs when they are owner-drawn (their marks follow the pages' data).
  void RefreshOwnerDrawnTabs();
  // Gives the page area room for the largest of the pages, those not made yet measured without
  // being made, so that the sheet does not grow (and move its controls) when a page first shows.
  void FitAllPages();

 protected:
  void CreateControls() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnWidgetDestroying() override;
  // OK (the button or PressButton) after every page applied, before the sheet closes: FALSE keeps
  // it open. A sheet that saves what its pages applied does it here and says why it could not.
  virtual BOOL OnOkApplied() { return TRUE; }

 private:
  friend class PropertyPage;
  QWidget* PageHost() const;
  SheetProtocol& Protocol();
  void RefreshTabTexts();
  void ShowPage(int index);
  void UpdateWizardButtons();
  void ConnectProtocol();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
