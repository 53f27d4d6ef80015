#include "sheets/escape_guard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include "plat/resources/resources.h"
#include "plat/ui/message_box.h"
#include "plat/ui/property_sheet.h"
#include "vlmapi/v_property_page.h"

namespace vlmapi {

CEscapeGuard::CEscapeGuard(CVPropertyPage& page, StateQuery state) : page_(page), state_(std::move(state)) {}

void CEscapeGuard::Watch() {
  QWidget* window = page_.GetWidget();
  if (window == nullptr || window == watched_) return;
  // Key events climb from the focused control to the page; the page's own filter sees every one
  // that no control took. A control that eats Escape itself (an open drop-down) keeps it.
  window->installEventFilter(this);
  watched_ = window;
}

bool CEscapeGuard::HandleEscape() {
  const EscapeTextState state = state_ ? state_() : EscapeTextState::kPassOn;
  if (state == EscapeTextState::kPassOn) return false;
  if (state == EscapeTextState::kUnsaved &&
      plat::MessageBox(page_.GetWidget(), plat::LoadString(IDS_DISCARD_TEXT_CHANGES), {},
                       plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES) {
    return true;
  }
  if (plat::PropertySheet* sheet = page_.GetSheet()) sheet->PressButton(plat::PSBTN_CANCEL);
  return true;
}

bool CEscapeGuard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
  if (!HandleEscape()) return false;
  key->accept();
  return true;
}

}  // namespace vlmapi
