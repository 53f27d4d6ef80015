#pragma once
// Window handles and messages. A handle is a token: it is never reused in a process, and once its
// window is gone IsWindow answers false and messages to it are dropped. Handles fit in 32 bits,
// since some shared layouts store them in four bytes.
//
// Every thread that uses these functions has a message queue of its own (made on first use) and a
// thread id that is never reused in the process. A window belongs to the thread that created it;
// its handler runs only on that thread, from that thread's message loop: GetMessage/PeekMessage on
// a plain thread, or Qt's event loop on a thread that runs one (the GUI thread), so windows of the
// GUI thread get their messages while QApplication::exec runs.
#include <functional>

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

// --- Handles as 32-bit tokens -------------------------------------------------------------------
inline DWORD HandleToToken(HWND window) {
  return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(window));
}
inline HWND TokenToHandle(DWORD token) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(token));
}

// --- The message loop of the current thread -----------------------------------------------------
struct MSG {
  HWND hwnd = nullptr;  // null for a thread message
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;  // milliseconds of a monotonic clock when the message was queued
};

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// While any of these waits, messages sent from other threads to the current thread's windows are
// handled, so two threads that send to each other's windows never deadlock. WM_QUIT is returned
// whatever the filter says. A filter of (nullptr, 0, 0) takes every message.
// GetMessage: TRUE for a message, FALSE for WM_QUIT (its wParam is the exit code), -1 without msg.
PLAT_API BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
// Never waits. On a thread that runs Qt's event loop it first lets Qt handle its pending events
// (input and painting never pass through our queue), so a long job that peeks between steps keeps
// its window alive.
PLAT_API BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Keyboard input reaches widgets through Qt, so there is nothing to translate: always FALSE.
PLAT_API BOOL TranslateMessage(const MSG* msg);
// Runs the window's handler; 0 for a thread message, a dead handle or another thread's window.
PLAT_API LRESULT DispatchMessage(const MSG* msg);
// Queues WM_QUIT with the exit code for the current thread. When no GetMessage of ours waits for
// it, Qt's loop on that thread takes it and ends with the code (QApplication::exec returns it).
PLAT_API void PostQuitMessage(int exitCode);
// GetMessage / filter / TranslateMessage / DispatchMessage until WM_QUIT; returns its exit code.
PLAT_API int RunMessageLoop();

// A per-thread hook that sees each message before it is dispatched, from RunMessageLoop and from
// the Qt integration (the place for an application's PreTranslateMessage). Returning true means
// the message was handled. An empty function removes the hook. Returns the previous hook.
using MessageFilter = std::function<bool(MSG& msg)>;
PLAT_API MessageFilter SetThreadMessageFilter(MessageFilter filter);

// --- Timers -------------------------------------------------------------------------------------
// WM_TIMER (wParam = id, lParam = 0) reaches the window on its owner's thread every `elapse`
// milliseconds (at least 10) while that thread runs a loop. Setting an id that runs replaces it.
// Like the queue's other low-priority work, a due timer is delivered only when no posted message
// waits, and several missed periods give one message. Returns the id (1 when the id is 0), or 0
// when the handle is not a window. Destroying the window kills its timers.
PLAT_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse);
PLAT_API BOOL KillTimer(HWND window, UINT_PTR id);

}  // namespace plat
