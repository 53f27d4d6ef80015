#pragma once
// The window base: a handle token, a message procedure and timers, with a small message map.
// A window belongs to the thread that calls Create; its handlers run only on that thread.
#include <exception>
#include <functional>
#include <memory>

#include "plat/export.h"
#include "plat/types.h"
#include "plat/ui/messages.h"

namespace plat {

class PLAT_API Window {
 public:
  Window();
  // Releases the handle without calling handlers (the derived parts are gone by now): a derived
  // class that wants WM_DESTROY calls DestroyWindow in its own destructor. When another thread
  // runs a handler of this window at that moment, the destructor waits for it to return.
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Gives the window a fresh handle owned by the calling thread. FALSE when it already has one or
  // when the process has used up its handles.
  BOOL Create();
  // On the owner thread only: WM_DESTROY, then the handle dies (queued messages and timers go
  // with it, senders still waiting get 0), then PostNcDestroy. FALSE on any other thread.
  BOOL DestroyWindow();

  // The handle, or null before Create and after DestroyWindow. Safe from any thread.
  HWND GetSafeHwnd() const;
  DWORD GetOwnerThreadId() const;  // 0 without a handle

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
  BOOL KillTimer(UINT_PTR id);

  // The object behind a live handle, for the owner thread only (anywhere else it could be
  // destroyed while the caller holds it): null otherwise.
  static Window* FromHandlePermanent(HWND window);

 protected:
  using MessageHandler = std::function<LRESULT(WPARAM wParam, LPARAM lParam)>;
  // Maps a message number to a handler (replacing an earlier one); WindowProc calls it.
  void OnMessage(UINT message, MessageHandler handler);

  // The mapped handler, else DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // After the handle is gone; a window that owns itself deletes itself here.
  virtual void PostNcDestroy();
  // An exception left a handler: the answer becomes the message's result. The default passes it
  // to the process-wide hook when one is set, else reports it on stderr and answers 0.
  virtual LRESULT OnHandlerException(UINT message, std::exception_ptr error);

 private:
  friend struct WindowAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide last word on exceptions from handlers (an application's exception hook).
using WndProcExceptionHook =
    std::function<LRESULT(Window& window, UINT message, std::exception_ptr error)>;
PLAT_API WndProcExceptionHook SetWndProcExceptionHook(WndProcExceptionHook hook);

}  // namespace plat
