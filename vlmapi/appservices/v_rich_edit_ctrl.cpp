/*
 * A rich text editor that takes in plain text only, whether it is pasted by key, by menu or
 * dropped. Each context menu request builds a new menu from the resources or, failing that, from a
 * built-in list, with the command id stored in each action. RunEditCommand receives the chosen id
 * and performs the edit, while IsEditCommandEnabled decides from a snapshot of editor and
 * clipboard which entries are active.
 */
#include "vlmapi/v_rich_edit_ctrl.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include "plat/resources/resources.h"

namespace vlmapi {

namespace {

// Texts of the edit menu when the language library has no menu 203 with the edit sub-menu.
constexpr plat::UINT kFallbackTextBase = 0xF220;

// A null text marks a separator. Otherwise textId is looked up first and text is the English
// fallback.
struct FallbackItem {
  plat::UINT command;
  plat::UINT textId;
  const char* text;
};
constexpr FallbackItem kFallbackItems[] = {
    {ID_EDIT_UNDO, kFallbackTextBase + 0, "&Undo"},    {0, 0, nullptr},
    {ID_EDIT_CUT, kFallbackTextBase + 1, "Cu&t"},      {ID_EDIT_COPY, kFallbackTextBase + 2, "&Copy"},
    {ID_EDIT_PASTE, kFallbackTextBase + 3, "&Paste"},  {ID_EDIT_DELETE, kFallbackTextBase + 4, "&Delete"},
    {0, 0, nullptr},
    {ID_EDIT_SELECT_ALL, kFallbackTextBase + 5, "Select &All"},
};

std::vector<plat::MenuItem> EditMenuItems() {
  if (auto menu = plat::LoadMenu(IDR_CONTEXT_MENUS)) {
    if (const plat::MenuItem* sub = menu->SubMenu(kEditContextSubMenu)) return sub->children;
  }
  std::vector<plat::MenuItem> items;
  for (const FallbackItem& row : kFallbackItems) {
    plat::MenuItem item;
    if (!row.text) {
      item.flags = plat::MF_SEPARATOR;
    } else {
      item.id = row.command;
      std::string text;
      // An empty resource string counts as missing, so no entry appears without a label.
      item.text = plat::LoadString(row.textId, text) && !text.empty() ? text : row.text;
    }
    items.push_back(item);
  }
  return items;
}

bool ClipboardHasText() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  // Empty text leaves Paste disabled, in line with PastePlainText, which ignores it.
  return data && data->hasText() && !data->text().isEmpty();
}

}  // namespace

bool IsEditCommandEnabled(plat::UINT command, const EditMenuState& state) {
  switch (command) {
    case ID_EDIT_UNDO: return state.canUndo;
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
    case ID_EDIT_DELETE: return state.hasSelection;
    case ID_EDIT_PASTE: return state.canPaste;
    // Commands without a rule, Select All among them, stay enabled.
    default: return true;
  }
}

CVRichEditCtrl::CVRichEditCtrl(QWidget* parent) : QTextEdit(parent) {
  setLineWrapMode(QTextEdit::WidgetWidth);
  // In a dialog, Tab moves on to the next control and tabbing in leaves the caret alone.
  setTabChangesFocus(true);
}

CVRichEditCtrl::~CVRichEditCtrl() = default;

EditMenuState CVRichEditCtrl::CurrentMenuState() const {
  EditMenuState state;
  state.canUndo = document()->isUndoAvailable();
  state.hasSelection = textCursor().hasSelection();
  state.canPaste = ClipboardHasText();
  return state;
}

std::unique_ptr<QMenu> CVRichEditCtrl::BuildContextMenu() {
  auto menu = std::make_unique<QMenu>(this);
  EditMenuState state = CurrentMenuState();
  for (const plat::MenuItem& item : EditMenuItems()) {
    if (item.IsSeparator()) {
      menu->addSeparator();
      continue;
    }
    // Nested sub-menus are left out; only direct commands and separators are shown.
    if (item.IsPopup()) continue;
    QAction* action = menu->addAction(QString::fromStdString(item.text));
    action->setData(item.id);
    // The resource's grayed flag can disable an entry but not enable one that the state forbids.
    action->setEnabled(IsEditCommandEnabled(item.id, state) && !(item.flags & plat::MF_GRAYED));
  }
  return menu;
}

// TRUE means the command is known, even if it changed nothing, as with Delete in a read-only
// editor.
plat::BOOL CVRichEditCtrl::RunEditCommand(plat::UINT command) {
  switch (command) {
    case ID_EDIT_UNDO: undo(); return plat::TRUE;
    case ID_EDIT_CUT: cut(); return plat::TRUE;
    case ID_EDIT_COPY: copy(); return plat::TRUE;
    case ID_EDIT_PASTE: PastePlainText(); return plat::TRUE;
    case ID_EDIT_DELETE: {
      // Read-only mode stops the user's input, not edits through a cursor, so it has to be tested
      // here.
      if (isReadOnly()) return plat::TRUE;
      QTextCursor cursor = textCursor();
      cursor.removeSelectedText();
      // textCursor returned a copy; setting it back moves the visible caret to where the text was
      // removed.
      setTextCursor(cursor);
      return plat::TRUE;
    }
    case ID_EDIT_SELECT_ALL: selectAll(); return plat::TRUE;
    default: return plat::FALSE;
  }
}

void CVRichEditCtrl::PastePlainText() {
  // insertPlainText would change even a read-only editor.
  if (isReadOnly()) return;
  QString text = QApplication::clipboard()->text();
  if (text.isEmpty()) return;
  insertPlainText(text);
}

void CVRichEditCtrl::contextMenuEvent(QContextMenuEvent* event) {
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  std::unique_ptr<QMenu> menu = BuildContextMenu();
  QAction* chosen = menu->exec(event->globalPos());
  // The action belongs to the menu, so its id is read while the menu still exists. Closing the
  // menu without a choice gives null.
  if (chosen) RunEditCommand(chosen->data().toUInt());
  event->accept();
}

void CVRichEditCtrl::keyPressEvent(QKeyEvent* event) {
  const bool ctrlV = event->key() == Qt::Key_V && (event->modifiers() & Qt::ControlModifier);
  const bool shiftInsert = event->key() == Qt::Key_Insert && (event->modifiers() & Qt::ShiftModifier);
  // Modifiers are tested by bit, so Ctrl+Shift+V pastes as well.
  if (ctrlV || shiftInsert) {
    PastePlainText();
    event->accept();
    return;
  }
  QTextEdit::keyPressEvent(event);
}

// Qt asks this for drops too, so data without text, such as a bare picture, is refused.
bool CVRichEditCtrl::canInsertFromMimeData(const QMimeData* source) const {
  return source && source->hasText();
}

void CVRichEditCtrl::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText() || isReadOnly()) return;
  QString text = source->text();
  if (!text.isEmpty()) insertPlainText(text);
}

}  // namespace vlmapi
