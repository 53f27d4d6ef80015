#pragma once
// The dialog base: a window (handle, messages, timers) with a Qt dialog as its face.
//
// Layout and controls: a dialog builds its controls in code in CreateControls, which runs once
// the widget exists and before OnInitDialog. Every control that the code reaches by id is
// registered under that id, either made by AddControl<W>(id) (a new W with the dialog's widget as
// parent) or made elsewhere and handed to RegisterControl(id, widget) — the way a companion
// object of the common library attaches to a control "of the template": it asks GetDlgItem(id)
// for the widget and wraps or subclasses it. Arrange them with any Qt layout on GetWidget().
// A registered control also carries its id in the dynamic property "dlgId". Make a combo box
// editable before registering it, so that its edit's notifications are wired.
//
// Commands: clicks and edits of registered controls reach the dialog as WM_COMMAND through its
// message procedure (wParam = MAKEWPARAM(id, notification code), lParam = the control's QWidget*
// as LPARAM), so OnCommand and handlers mapped with OnCommandId / OnNotifyCode see them:
//   QAbstractButton clicked           BN_CLICKED
//   QLineEdit / QTextEdit / QPlainTextEdit text changed   EN_CHANGE; focus in/out EN_SETFOCUS /
//                                      EN_KILLFOCUS (an editable combo's edit reports as its combo)
//   QComboBox index changed           CBN_SELCHANGE; its edit text changed CBN_EDITCHANGE
//   QListWidget row changed           LBN_SELCHANGE; item double-clicked LBN_DBLCLK
// Buttons with the ids IDOK and IDCANCEL run OnOK and OnCancel; Escape and the window's close box
// run OnCancel, Enter the default button.
//
// Life: DoModal makes the handle, the widget and the controls, calls OnInitDialog, runs a nested
// Qt loop (window messages keep flowing, so workers can send to the dialog) until EndDialog, then
// destroys the handle (senders still waiting get 0, later ones fail at once) and the widget, and
// answers the EndDialog value. After that GetDlgItem finds nothing: read results from members.
// Dialogs live on the GUI thread; DoModal called elsewhere answers -1.
#include <memory>
#include <string>

#include <QIcon>
#include <QWidget>

#include "plat/export.h"
#include "plat/types.h"
#include "plat/ui/control_messages.h"
#include "plat/ui/dialog_codes.h"
#include "plat/ui/owner_draw.h"
#include "plat/ui/window.h"

class QDialog;

namespace plat {

class DataExchange;

class PLAT_API Dialog : public Window {
 public:
  // templateId names the layout in the suite's terms (a wizard page is found by it); it is 0 for
  // dialogs that need no name. parent may be null.
  explicit Dialog(UINT templateId = 0, QWidget* parent = nullptr);
  ~Dialog() override;

  UINT GetTemplateId() const;
  void SetParentWidget(QWidget* parent);
  QWidget* GetParentWidget() const;

  // The modal run; answers the EndDialog value, or -1 when the dialog could not be made. In a
  // headless program (plat/ui/headless.h) a dialog that waits for the user answers IDCANCEL at
  // once, without being made.
  virtual INT_PTR DoModal();
  // Whether the dialog needs someone to end it; false for one that ends by itself (progress of
  // work that finishes), which runs headless too.
  virtual bool WaitsForTheUser() const { return true; }
  // Modeless: as a top-level window (shown), or embedded in `host` as a child (a property page).
  // FALSE when it already exists or OnInitDialog asked to fail by throwing.
  BOOL CreateModeless();
  BOOL CreateChild(QWidget* host);
  // Ends a modal run with `result`; for a modeless dialog, hides it (the owner destroys it).
  void EndDialog(int result);
  // Ends a modeless dialog: DestroyWindow, then the widget goes.
  BOOL DestroyDialog();

  // The dialog's widget while it exists (a QDialog), else null.
  QWidget* GetWidget() const;
  bool IsCreated() const;

  // --- Controls by id ---------------------------------------------------------------------------
  template <class W, class... Args>
  W* AddControl(int id, Args&&... args) {
    W* widget = new W(std::forward<Args>(args)..., ControlParent());
    RegisterControl(id, widget);
    return widget;
  }
  // Registers a widget under an id (replacing an earlier one; ids below 0 are not registered) and
  // wires its notifications. The dialog's widget must exist; the control becomes its descendant.
  void RegisterControl(int id, QWidget* control);
  // The registered control, or null for an unknown id or before the widget exists.
  QWidget* GetDlgItem(int id) const;
  // The id a control was registered under, or 0.
  int GetDlgCtrlID(const QWidget* control) const;
  // True when `control` is a live control of this dialog (posted pointers are checked with it).
  bool IsOwnControl(const QWidget* control) const;

  // Texts are UTF-8. Work on labels, buttons, group boxes, line and text edits and combo boxes.
  void SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id) const;
  void SetDlgItemInt(int id, int value, bool isSigned = true);
  // 0 with *translated FALSE when the text is no number in range.
  int GetDlgItemInt(int id, BOOL* translated = nullptr, bool isSigned = true) const;
  void CheckDlgButton(int id, int state);
  int IsDlgButtonChecked(int id) const;
  // Checks `checkId` and clears the other radio buttons whose ids lie in [firstId, lastId].
  void CheckRadioButton(int firstId, int lastId, int checkId);
  // The checked radio button of [firstId, lastId], or 0.
  int GetCheckedRadioButton(int firstId, int lastId) const;
  BOOL EnableDlgItem(int id, BOOL enable = TRUE);
  BOOL ShowDlgItem(int id, int show);
  void GotoDlgCtrl(int id);
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  void SetWindowText(const std::string& caption);
  std::string GetWindowText() const;
  // The window's big icon (title bar, task switcher) or small one; answers the one it replaces.
  // Both go into the window's icon, which the desktop picks its sizes from; they stay for a widget
  // made again.
  QIcon SetIcon(const QIcon& icon, BOOL big);
  QIcon GetIcon(BOOL big) const;

  // --- Data exchange ----------------------------------------------------------------------------
  // Runs DoDataExchange. Saving validates: the first failure has shown its message, put the
  // focus on its control and made the answer FALSE.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

 protected:
  // The parent for new controls (the dialog's widget).
  QWidget* ControlParent() const;

  virtual void CreateControls();
  // The default exchanges data into the controls and answers TRUE (focus to the first control).
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(DataExchange& dx);
  // The defaults: OnOK saves and validates, then ends with IDOK; OnCancel ends with IDCANCEL.
  virtual void OnOK();
  virtual void OnCancel();
  // The command router: mapped handlers first, then IDOK / IDCANCEL clicks. TRUE when handled.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // Owner-drawn controls of this dialog that have no drawer of their own end up here (the owner's
  // WM_DRAWITEM / WM_MEASUREITEM); the defaults do nothing.
  virtual void OnDrawItem(int controlId, DRAWITEMSTRUCT& item);
  virtual void OnMeasureItem(int controlId, MEASUREITEMSTRUCT& item);
  // A drawer that forwards to OnDrawItem / OnMeasureItem, for the owner-draw adapters.
  OwnerDrawClient* OwnerDrawForwarder();

  using CommandHandler = std::function<void()>;
  // BN_CLICKED (or a menu command) of `id`.
  void OnCommandId(int id, CommandHandler handler);
  // Any notification code of a control.
  void OnNotifyCode(int id, UINT code, CommandHandler handler);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Hooks of the widget, for the property-sheet classes.
  virtual void OnWidgetCreated() {}
  virtual void OnWidgetDestroying() {}

 private:
  friend struct DialogAccess;
  BOOL BuildWidget(QWidget* host, bool child);
  void TearDownWidget();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Text of any control that has one, UTF-8 (shared by the dialog helpers and the controls).
PLAT_API void SetControlText(QWidget* control, const std::string& text);
PLAT_API std::string GetControlText(const QWidget* control);

}  // namespace plat
