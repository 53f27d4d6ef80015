#pragma once
// Window handles and messages. A handle is a token: it is never reused in a process, and once its
// window is gone IsWindow answers false and messages to it are dropped. Handles fit in 32 bits,
// since some shared layouts store them in four bytes.
#include "plat/export.h"
#include "plat/types.h"

namespace plat {

struct HWND__;
using HWND = HWND__*;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Safe from any thread. PostMessage queues the message for the thread that owns the window;
// SendMessage runs the handler on the owner's thread and waits for its result (a direct call when
// the sender is the owner). Both fail (FALSE / 0) for a handle that is not a window.
PLAT_API BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
PLAT_API LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
PLAT_API BOOL IsWindow(HWND window);
PLAT_API BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
PLAT_API DWORD GetCurrentThreadId();

}  // namespace plat
