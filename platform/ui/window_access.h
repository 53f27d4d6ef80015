#pragma once
// The dispatcher's way into a window's protected procedure.
#include "plat/ui/window.h"

namespace plat {

struct WindowAccess {
  // Runs the procedure; an exception becomes the answer of OnHandlerException (and never leaves).
  static LRESULT Call(Window& window, UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace plat
