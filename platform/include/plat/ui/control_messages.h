#pragma once
// Messages to controls. Controls are Qt widgets, not windows, so a control that answers private
// messages (the placeholder edit answers VLM_MSG_KEEP_SELECTION, say) registers a handler on its
// widget; the handler lives as long as the widget. Only the GUI thread talks to controls.
#include <functional>

#include <QWidget>

#include "plat/export.h"
#include "plat/types.h"

namespace plat {

using ControlMessageHandler = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

// Replaces the widget's handler; an empty function removes it.
PLAT_API void SetControlMessageHandler(QWidget* control, ControlMessageHandler handler);

// The control's handler when it has one; otherwise the built-in answers: EM_SETSEL (start, end;
// end -1 = to the end, start -1 = deselect) and EM_GETSEL (start in the low word, end in the high
// word) on line edits, editable combo boxes and text edits. 0 for anything else or a null control.
PLAT_API LRESULT SendControlMessage(QWidget* control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// The built-in answers alone; a handler passes the messages it does not know on to this.
PLAT_API LRESULT DefControlMessage(QWidget* control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

}  // namespace plat
