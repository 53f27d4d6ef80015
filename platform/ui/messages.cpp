// The message functions of the current thread and the cross-thread post and send.
#include "plat/ui/messages.h"

#include "thread_queue.h"
#include "window_table.h"

namespace plat {

using ui_detail::CurrentQueue;
using ui_detail::MessageFilterRange;
using ui_detail::SentMessage;
using ui_detail::ThreadQueue;
using ui_detail::WindowTable;

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    // A null window means the calling thread itself: the message goes to its own queue with no
    // window attached.
    if (!window) return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
    bool posted = false;
    // Queued under the table lock, so a window destroyed meanwhile takes the message with it.
    WindowTable::Get().WithOwner(window, [&](const std::shared_ptr<ThreadQueue>& owner) {
      posted = owner->Post(window, message, wParam, lParam);
      return true;
    });
    return posted ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    auto me = CurrentQueue();
    // PushSent gets the address of this local, which is why the code below waits for done instead
    // of returning once the message is queued.
    SentMessage sent{window, message, wParam, lParam, me};
    bool direct = false;
    bool queued = false;
    WindowTable::Get().WithOwner(window, [&](const std::shared_ptr<ThreadQueue>& owner) {
      if (owner == me) {
        direct = true;
      } else {
        queued = owner->PushSent(&sent);
      }
      return true;
    });
    // Dispatch runs only after WithOwner has returned, because the handler may post or send itself
    // and would need the table lock again.
    if (direct) {
      bool found = false;
      return WindowTable::Get().Dispatch(window, message, wParam, lParam, &found);
    }
    if (!queued) return 0;
    // Only the sender waits; messages sent to its own windows meanwhile are handled here.
    bool done = false;
    // If the owner's handler sends a message back to this thread, ServiceSent answers it here;
    // with a plain wait both threads would block for ever.
    for (;;) {
      me->WaitForWork(
          std::nullopt, [&] { return done = sent.done; }, nullptr);
      if (done) return sent.result;
      me->ServiceSent();
    }
  } catch (...) {
    return 0;
  }
}

BOOL IsWindow(HWND window) { return WindowTable::Get().Contains(window) ? TRUE : FALSE; }

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    auto queue = ui_detail::FindQueue(threadId);
    return queue && queue->Post(nullptr, message, wParam, lParam) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

DWORD GetCurrentThreadId() { return CurrentQueue()->threadId(); }

// Returns -1 for a null msg, 0 for WM_QUIT and 1 otherwise, so callers must tell below zero from
// true. Sent messages are serviced before each look at the posted ones, and after a wait the loop
// starts again from there.
BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  if (!msg) return -1;
  auto queue = CurrentQueue();
  const MessageFilterRange filter{window, filterMin, filterMax};
  for (;;) {
    queue->ServiceSent();
    if (queue->Take(msg, filter, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    queue->WaitForMessage(filter);
  }
}

BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) return FALSE;
  auto queue = CurrentQueue();
  queue->ServiceSent();
  // Letting Qt run takes time in which other threads may send, so sent messages are serviced once
  // more before the queue is read.
  queue->LetQtRun();
  queue->ServiceSent();
  return queue->Take(msg, {window, filterMin, filterMax}, (removeFlags & PM_REMOVE) != 0) ? TRUE
                                                                                          : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
  // A message from PostThreadMessage has no window and ends here with 0; in RunMessageLoop the
  // thread's filter is the one place that can act on it.
  if (!msg || !msg->hwnd) return 0;
  bool found = false;
  return WindowTable::Get().Dispatch(msg->hwnd, msg->message, msg->wParam, msg->lParam, &found);
}

void PostQuitMessage(int exitCode) {
  // The exit code rides in wParam and RunMessageLoop casts it back, so -1 survives the round trip.
  CurrentQueue()->Post(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

int RunMessageLoop() {
  auto queue = CurrentQueue();
  MSG msg;
  for (;;) {
    BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got < 0) return -1;
    if (queue->RunFilter(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

MessageFilter SetThreadMessageFilter(MessageFilter filter) {
  return CurrentQueue()->SetFilter(std::move(filter));
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse) {
  bool set = false;
  WindowTable::Get().WithOwner(window, [&](const std::shared_ptr<ThreadQueue>& owner) {
    set = owner->SetTimer(window, id, elapse);
    return true;
  });
  if (!set) return 0;
  // Zero reports failure, so a timer set with id 0 returns 1.
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  bool killed = false;
  WindowTable::Get().WithOwner(window, [&](const std::shared_ptr<ThreadQueue>& owner) {
    killed = owner->KillTimer(window, id);
    return true;
  });
  return killed ? TRUE : FALSE;
}

}  // namespace plat
