#pragma once
// The text control of the sheets' text pages: wraps at its width, never selects everything when
// tabbed into, pastes plain text only (Ctrl+V, Shift+Insert, the menu and drops alike; rich text
// and pictures never come in), and has an edit context menu (menu 203, sub-menu 10 of the
// language library) whose commands are greyed when they cannot act.
#include <QTextEdit>
#include <memory>

#include "plat/types.h"
#include "vlmapi/export.h"

class QMenu;

namespace vlmapi {

// Command ids of the edit menu.
inline constexpr plat::UINT ID_EDIT_COPY = 0xE122;
inline constexpr plat::UINT ID_EDIT_CUT = 0xE123;
inline constexpr plat::UINT ID_EDIT_PASTE = 0xE125;
inline constexpr plat::UINT ID_EDIT_SELECT_ALL = 0xE12A;
inline constexpr plat::UINT ID_EDIT_UNDO = 0xE12B;
inline constexpr plat::UINT ID_EDIT_DELETE = 32056;
inline constexpr plat::UINT IDR_CONTEXT_MENUS = 203;
inline constexpr int kEditContextSubMenu = 10;

struct EditMenuState {
  bool canUndo = false;
  bool hasSelection = false;
  bool canPaste = false;
};
// Undo needs something to undo; Cut, Copy and Delete a selection; Paste plain text on the
// clipboard. Other commands are always available.
VLMAPI_API bool IsEditCommandEnabled(plat::UINT command, const EditMenuState& state);

class VLMAPI_API CVRichEditCtrl : public QTextEdit {
 public:
  explicit CVRichEditCtrl(QWidget* parent = nullptr);
  ~CVRichEditCtrl() override;

  EditMenuState CurrentMenuState() const;
  // The context menu as it would show now (the caller owns it); each action's data is its
  // command id.
  std::unique_ptr<QMenu> BuildContextMenu();
  // Runs a menu command on the control; FALSE for a command it does not know.
  plat::BOOL RunEditCommand(plat::UINT command);
  // Replaces the selection by the clipboard's plain text (undoable); nothing when there is none.
  void PastePlainText();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace vlmapi
