#pragma once
// The property-sheet protocol without widgets: pages in order, lazy creation on first activation,
// activation with kill-active / set-active, the modified pages that enable Apply, and what Apply,
// OK, Cancel and the wizard buttons do to which pages. The sheet view forwards its buttons and
// tabs here; tests drive it with plain page objects.
//
//   Activate(i): the active page's OnKillActive; FALSE keeps it. Page i is created if it never
//     was, then its OnSetActive; FALSE goes back to the page that was active (its OnSetActive
//     again) and answers false.
//   Apply: the active page's OnKillActive (FALSE: nothing is applied), then OnApply on every page
//     that was created, in page order; the first FALSE stops there and keeps the sheet as it is.
//     When all accept, every modified mark is cleared and Apply is disabled.
//   OK: Apply; then onOkApplied, when set (a sheet that saves its data there answers false when
//     the save failed); the sheet closes with IDOK only when both succeeded.
//   Cancel: the active page's OnQueryCancel (FALSE keeps the sheet open), then OnReset on every
//     created page; the sheet closes with IDCANCEL.
//   Wizard Next / Back: OnWizardNext / OnWizardBack of the active page; -1 stays, 0 goes to the
//     next / previous page, any other value goes to the page with that template id; then as
//     Activate. Finish: OnWizardFinish; TRUE closes with ID_WIZFINISH.
#include <functional>
#include <vector>

#include "plat/export.h"
#include "plat/types.h"

namespace plat {

inline constexpr int ID_WIZBACK = 0x3023;
inline constexpr int ID_WIZNEXT = 0x3024;
inline constexpr int ID_WIZFINISH = 0x3025;

// PressButton.
inline constexpr int PSBTN_BACK = 0;
inline constexpr int PSBTN_NEXT = 1;
inline constexpr int PSBTN_FINISH = 2;
inline constexpr int PSBTN_OK = 3;
inline constexpr int PSBTN_APPLYNOW = 4;
inline constexpr int PSBTN_CANCEL = 5;

// SetWizardButtons.
inline constexpr DWORD PSWIZB_BACK = 0x1;
inline constexpr DWORD PSWIZB_NEXT = 0x2;
inline constexpr DWORD PSWIZB_FINISH = 0x4;
inline constexpr DWORD PSWIZB_DISABLEDFINISH = 0x8;

// What the protocol asks of a page. The defaults are those of a plain page.
class PLAT_API SheetPage {
 public:
  virtual ~SheetPage();
  // Makes the page's face; called once, on first activation. FALSE leaves the page uncreated
  // and the activation fails.
  virtual BOOL CreatePage() { return TRUE; }
  virtual BOOL OnSetActive() { return TRUE; }
  virtual BOOL OnKillActive() { return TRUE; }
  virtual BOOL OnApply() { return TRUE; }
  virtual void OnReset() {}
  virtual BOOL OnQueryCancel() { return TRUE; }
  virtual LRESULT OnWizardBack() { return 0; }
  virtual LRESULT OnWizardNext() { return 0; }
  virtual BOOL OnWizardFinish() { return TRUE; }
  virtual UINT PageTemplateId() const { return 0; }
};

class PLAT_API SheetProtocol {
 public:
  // The sheet's result once a button closed it: 0 while it is open.
  int Result() const { return result_; }

  void AddPage(SheetPage* page);
  // Removes a page that is not active; FALSE for the active page or a bad index.
  BOOL RemovePage(int index);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  SheetPage* Page(int index) const;  // null out of range
  int IndexOf(const SheetPage* page) const;  // -1 when not in the sheet
  bool IsCreated(int index) const;
  int ActiveIndex() const { return active_; }

  // The first activation (the start page, or page 0 when out of range).
  bool Start(int startPage);
  bool Activate(int index);

  // SetModified of a page (PSM_CHANGED / PSM_UNCHANGED); Apply is enabled while any is marked.
  void SetModified(const SheetPage* page, bool modified);
  bool IsModified(int index) const;
  bool IsApplyEnabled() const;

  bool Apply();
  bool Ok();
  bool Cancel();
  bool WizardNext();
  bool WizardBack();
  bool WizardFinish();
  // Back, Next, Finish, OK, Apply, Cancel (PSBTN_*): what the button's click does.
  bool PressButton(int button);

  // Told when the active page or the Apply state changes, and when a button ended the sheet.
  std::function<void(int index)> onActivated;
  std::function<void(bool enabled)> onApplyEnabled;
  std::function<void(int result)> onClosed;
  // Asked by OK after every page applied; false keeps the sheet open.
  std::function<bool()> onOkApplied;

 private:
  struct Entry {
    SheetPage* page;
    bool created = false;
    bool modified = false;
  };
  bool SetActive(int index, int fallback);
  bool WizardMove(LRESULT (SheetPage::*ask)(), int step);
  void Close(int result);
  void ReportApply(bool before);
  std::vector<Entry> pages_;
  int active_ = -1;
  int result_ = 0;
};

}  // namespace plat
