/*
 * Ties a window object to a handle in the process-wide table and to the thread that created it. A
 * dispatched message comes in through WindowAccess, goes to the handler mapped for it or else to
 * the default procedure, and an exception on the way is turned into a result. The owner thread
 * destroys a window with WM_DESTROY and PostNcDestroy, while deleting the object takes the handle
 * away without either and may have to wait for a running handler.
 */
#include "plat/ui/window.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "thread_queue.h"
#include "window_access.h"
#include "window_table.h"

namespace plat {

using ui_detail::CurrentQueueIfAny;
using ui_detail::WindowTable;

namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}
// A function-local static exists from its first use, so a hook can be set even during static
// initialisation. Access needs HookMutex.
WndProcExceptionHook& Hook() {
  static WndProcExceptionHook hook;
  return hook;
}

std::string Describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

struct Window::Impl {
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<DWORD> ownerThread{0};
  // Shared with the table and with running dispatches, so the count outlives a window that is
  // deleted by its own handler.
  std::shared_ptr<ui_detail::WindowUse> use = std::make_shared<ui_detail::WindowUse>();
  std::unordered_map<UINT, MessageHandler> handlers;
  bool destroying = false;
};

LRESULT WindowAccess::Call(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return window.WindowProc(message, wParam, lParam);
  } catch (...) {
    // The exception handler, or the hook it calls, may throw as well; the message is then answered
    // with 0.
    try {
      return window.OnHandlerException(message, std::current_exception());
    } catch (...) {
      return 0;
    }
  }
}

// Returns the previous hook, so a caller can put it back later.
WndProcExceptionHook SetWndProcExceptionHook(WndProcExceptionHook hook) {
  std::lock_guard lock(HookMutex());
  std::swap(hook, Hook());
  return hook;
}

Window::Window() : impl_(std::make_unique<Impl>()) {}

Window::~Window() {
  HWND hwnd = impl_->hwnd.exchange(nullptr);
  if (!hwnd) return;
  // Unregistering comes first: no new dispatch can find the object after it, so only handlers
  // already running are left to wait for.
  auto owner = WindowTable::Get().Unregister(hwnd);
  if (!owner) return;
  owner->ForgetWindow(hwnd);
  // A handler running on the owner thread still uses this object; on the owner thread itself the
  // handler is our caller, so there is nothing to wait for.
  if (owner != CurrentQueueIfAny()) WindowTable::Get().WaitUntilIdle(impl_->use);
}

// Binds the window to the calling thread, whose queue is made if needed. A window that still has a
// handle is refused.
BOOL Window::Create() {
  if (impl_->hwnd.load()) return FALSE;
  auto owner = ui_detail::CurrentQueue();
  HWND hwnd = WindowTable::Get().Register(this, impl_->use, owner);
  if (!hwnd) return FALSE;
  impl_->ownerThread = owner->threadId();
  impl_->hwnd = hwnd;
  return TRUE;
}

BOOL Window::DestroyWindow() {
  HWND hwnd = impl_->hwnd.load();
  if (!hwnd || impl_->destroying) return FALSE;
  auto& table = WindowTable::Get();
  auto owner = table.OwnerOf(hwnd);
  if (!owner) {  // its thread has ended and took the handle with it
    impl_->hwnd = nullptr;
    impl_->ownerThread = 0;
    return FALSE;
  }
  if (owner != CurrentQueueIfAny()) return FALSE;
  // A WM_DESTROY handler that calls DestroyWindow again gets FALSE instead of recursing.
  impl_->destroying = true;
  bool found = false;
  // Sent while the handle is still registered, so the handler can go on using it.
  table.Dispatch(hwnd, WM_DESTROY, 0, 0, &found);
  if (auto q = table.Unregister(hwnd)) q->ForgetWindow(hwnd);
  impl_->hwnd = nullptr;
  impl_->ownerThread = 0;
  impl_->destroying = false;
  // Comes last with the handle already cleared, because an override may delete the object; no
  // member is touched afterwards.
  PostNcDestroy();
  return TRUE;
}

HWND Window::GetSafeHwnd() const { return impl_->hwnd.load(); }

DWORD Window::GetOwnerThreadId() const { return impl_->ownerThread.load(); }

LRESULT Window::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return plat::SendMessage(GetSafeHwnd(), message, wParam, lParam);
}

BOOL Window::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = GetSafeHwnd();
  return hwnd ? plat::PostMessage(hwnd, message, wParam, lParam) : FALSE;
}

UINT_PTR Window::SetTimer(UINT_PTR id, UINT elapse) {
  return plat::SetTimer(GetSafeHwnd(), id, elapse);
}

BOOL Window::KillTimer(UINT_PTR id) { return plat::KillTimer(GetSafeHwnd(), id); }

// Null as well when another thread owns the window or the caller has no queue.
Window* Window::FromHandlePermanent(HWND window) {
  return WindowTable::Get().OwnedWindow(window, CurrentQueueIfAny().get());
}

// An empty handler removes the mapping. The map has no lock and WindowProc reads it on the owner
// thread, so change it there once the window exists.
void Window::OnMessage(UINT message, MessageHandler handler) {
  if (handler) {
    impl_->handlers[message] = std::move(handler);
  } else {
    impl_->handlers.erase(message);
  }
}

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  auto it = impl_->handlers.find(message);
  if (it == impl_->handlers.end()) return DefWindowProc(message, wParam, lParam);
  MessageHandler handler = it->second;  // the handler may remap its own message
  return handler(wParam, lParam);
}

LRESULT Window::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

void Window::PostNcDestroy() {}

LRESULT Window::OnHandlerException(UINT message, std::exception_ptr error) {
  WndProcExceptionHook hook;
  {
    std::lock_guard lock(HookMutex());
    // Copied so that the hook runs without the mutex and may itself call SetWndProcExceptionHook.
    hook = Hook();
  }
  if (hook) return hook(*this, message, error);
  std::fprintf(stderr, "vlmplatform: message 0x%04X: handler failed: %s\n", message,
               Describe(error).c_str());
  return 0;
}

}  // namespace plat
