/*
 * Gives Qt widgets a message interface for text selection. SendControlMessage passes a message to
 * the handler installed on the widget, or to DefControlMessage if there is none; that one serves
 * EM_SETSEL and EM_GETSEL for edit controls and returns 0 for everything else. A handler can call
 * DefControlMessage for messages it doesn't want, as this never leads back to the handler.
 */
#include "plat/ui/control_messages.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QVariant>

#include "plat/ui/dialog_codes.h"

namespace plat {

namespace {

// Lives as a child of its control, so the handler goes with the widget.
class HandlerHolder : public QObject {
 public:
  HandlerHolder(QObject* parent, ControlMessageHandler handler)
      : QObject(parent), handler(std::move(handler)) {
    setObjectName(Name());
  }
  static QString Name() { return QStringLiteral("plat.controlMessageHandler"); }
  ControlMessageHandler handler;
};

// HandlerHolder has no Q_OBJECT macro, so findChild can't tell it from other QObject children by
// type; the object name does that.
HandlerHolder* FindHolder(QWidget* control) {
  return control->findChild<HandlerHolder*>(HandlerHolder::Name(), Qt::FindDirectChildrenOnly);
}

// Start goes into the low 16 bits and end into the next 16: 3 and 7 give 0x00070003.
LPARAM PackSelection(int start, int end) {
  return static_cast<LPARAM>((static_cast<DWORD>(start) & 0xFFFF) | ((static_cast<DWORD>(end) & 0xFFFF) << 16));
}

LRESULT LineEditMessage(QLineEdit* edit, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == EM_SETSEL) {
    // The signed step turns a -1 passed in the unsigned WPARAM back into a negative number, which
    // the test below needs.
    int start = static_cast<int>(static_cast<std::intptr_t>(wParam));
    int end = static_cast<int>(lParam);
    int length = static_cast<int>(edit->text().size());
    if (start < 0) {
      edit->deselect();
      return 0;
    }
    // A negative end means the end of the text, so 0 and -1 select everything.
    if (end < 0 || end > length) end = length;
    if (start > length) start = length;
    // Qt wants a length, not an end position.
    edit->setSelection(start, end - start);
    return 0;
  }
  if (message == EM_GETSEL) {
    int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    int end = edit->hasSelectedText() ? edit->selectionEnd() : start;
    return PackSelection(start, end);
  }
  return 0;
}

LRESULT TextEditMessage(QTextEdit* edit, UINT message, WPARAM wParam, LPARAM lParam) {
  QTextCursor cursor = edit->textCursor();
  if (message == EM_SETSEL) {
    int start = static_cast<int>(static_cast<std::intptr_t>(wParam));
    int end = static_cast<int>(lParam);
    // Moving this copy of the cursor to the end yields the last valid position without touching
    // the widget.
    cursor.movePosition(QTextCursor::End);
    int length = cursor.position();
    if (start < 0) {
      // Fetched again because the copy was moved to the end; clearing that one would make the
      // caret jump.
      cursor = edit->textCursor();
      cursor.clearSelection();
    } else {
      if (end < 0 || end > length) end = length;
      cursor.setPosition(std::min(start, length));
      // The first setPosition placed the anchor, so this move spans the selection.
      cursor.setPosition(end, QTextCursor::KeepAnchor);
    }
    edit->setTextCursor(cursor);
    return 0;
  }
  if (message == EM_GETSEL) return PackSelection(cursor.selectionStart(), cursor.selectionEnd());
  return 0;
}

}  // namespace

void SetControlMessageHandler(QWidget* control, ControlMessageHandler handler) {
  if (!control) return;
  HandlerHolder* holder = FindHolder(control);
  // An empty handler uninstalls the current one; deleting a null holder does nothing.
  if (!handler) {
    delete holder;
    return;
  }
  if (holder) {
    holder->handler = std::move(handler);
  } else {
    new HandlerHolder(control, std::move(handler));
  }
}

LRESULT SendControlMessage(QWidget* control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!control) return 0;
  if (HandlerHolder* holder = FindHolder(control)) {
    ControlMessageHandler handler = holder->handler;  // it may replace itself
    return handler(message, wParam, lParam);
  }
  return DefControlMessage(control, message, wParam, lParam);
}

LRESULT DefControlMessage(QWidget* control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!control) return 0;
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return LineEditMessage(edit, message, wParam, lParam);
  // A combo box that isn't editable has no line edit and ends up at the final return.
  if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit()) {
    return LineEditMessage(combo->lineEdit(), message, wParam, lParam);
  }
  if (auto* text = qobject_cast<QTextEdit*>(control)) return TextEditMessage(text, message, wParam, lParam);
  return 0;
}

}  // namespace plat
