/*
 * Runs a function or an overridable message loop on a thread of its own and lets other threads
 * wait for its end. The end and the exit code sit in a shared control block, so a handle can still
 * report them after the thread object is gone. Starting goes from New through Suspended to
 * Running, with the message queue made beforehand and adopted by the new thread. At the end the
 * queue is closed first, then a self-deleting object goes, and the control block is marked last.
 * Waiters keep answering sent messages meanwhile.
 */
#include "plat/ui/win_thread.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "plat/com/hresult.h"
#include "thread_queue.h"

namespace plat {

using ui_detail::Clock;
using ui_detail::ThreadQueue;

// What outlives both the thread and its object: the id, the end and the exit code.
struct ThreadControl {
  DWORD id = 0;
  std::atomic<bool> ended{false};
  std::atomic<DWORD> exitCode{STILL_ACTIVE};
  std::mutex mutex;
  // One entry per wait in progress; a queue appears twice when a handler run by one wait starts
  // another wait on the same thread.
  std::vector<std::shared_ptr<ThreadQueue>> waiters;

  // The code is stored before the flag, so whoever sees ended also reads the final code. The flag
  // is set before the list is copied, while Wait enters itself in the list before testing the
  // flag, so either this call wakes the waiter or the waiter sees the end by itself. Notify runs
  // on a copy, after the mutex is released.
  void End(DWORD code) {
    exitCode = code;
    ended = true;
    std::vector<std::shared_ptr<ThreadQueue>> toWake;
    {
      std::lock_guard lock(mutex);
      toWake = waiters;
    }
    for (auto& q : toWake) q->Notify();
  }
};

ThreadHandle::ThreadHandle(std::shared_ptr<ThreadControl> control) : control_(std::move(control)) {}

DWORD ThreadHandle::ThreadId() const { return control_ ? control_->id : 0; }

// Yields STILL_ACTIVE until End has stored the real code; FALSE means there is no thread or no
// place for the answer.
BOOL ThreadHandle::GetExitCode(DWORD* exitCode) const {
  if (!control_ || !exitCode) return FALSE;
  *exitCode = control_->exitCode.load();
  return TRUE;
}

// Sleeps on the caller's own queue, so the caller needs one and gets it here if it had none. With
// 0 milliseconds the loop services sent messages once, tests the end and returns WAIT_TIMEOUT if
// the thread still runs.
DWORD ThreadHandle::Wait(DWORD milliseconds) const {
  if (!control_) return WAIT_FAILED;
  if (control_->ended) return WAIT_OBJECT_0;
  auto me = ui_detail::CurrentQueue();
  // A thread waiting for its own end without a limit would never return; with a limit it simply
  // times out.
  if (me->threadId() == control_->id && milliseconds == INFINITE) return WAIT_FAILED;
  std::optional<Clock::time_point> deadline;
  if (milliseconds != INFINITE) deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  {
    std::lock_guard lock(control_->mutex);
    control_->waiters.push_back(me);
  }
  DWORD result;
  for (;;) {
    // The thread waited for may be blocked in a send to this one, and could not end without an
    // answer.
    me->ServiceSent();
    if (control_->ended) {
      result = WAIT_OBJECT_0;
      break;
    }
    if (deadline && Clock::now() >= *deadline) {
      result = WAIT_TIMEOUT;
      break;
    }
    me->WaitForWork(
        deadline, [&] { return control_->ended.load(); }, nullptr);
  }
  std::lock_guard lock(control_->mutex);
  auto& w = control_->waiters;
  // Takes out a single entry, so an outer wait on the same queue stays registered.
  w.erase(std::find(w.begin(), w.end(), me));
  return result;
}

struct WinThread::Impl {
  enum class State { New, Suspended, Running, Deleting };
  ThreadProc proc = nullptr;
  void* param = nullptr;
  std::shared_ptr<ThreadControl> control;
  std::shared_ptr<ThreadQueue> queue;  // made at CreateThread, handed to the thread when it starts
  std::mutex mutex;
  std::thread thread;
  // There is no state for a finished thread: without auto-delete it stays Running until the object
  // is destroyed. Start is called with the mutex held.
  State state = State::New;
  std::atomic<bool> autoDelete{false};
  DWORD quitCode = 0;
};

struct WinThreadAccess {
  // A thread function takes precedence over the virtual methods. When InitInstance fails, the loop
  // is skipped and ExitInstance supplies the code.
  static DWORD RunBody(WinThread& t) {
    if (t.impl_->proc) return t.impl_->proc(t.impl_->param);
    if (!t.InitInstance()) return static_cast<DWORD>(t.ExitInstance());
    return static_cast<DWORD>(t.Run());
  }

  static void Main(WinThread* self, std::shared_ptr<ThreadControl> control,
                   std::shared_ptr<ThreadQueue> queue) {
    ui_detail::AdoptQueue(std::move(queue));
    DWORD code;
    try {
      code = RunBody(*self);
    } catch (...) {
      code = static_cast<DWORD>(E_UNEXPECTED);
    }
    // The thread's windows and queue end with it, before anyone learns that it ended.
    ui_detail::EndCurrentQueue();
    if (self->impl_->autoDelete) {
      {
        // Start runs under this mutex, so even a very short thread gets here only after its
        // std::thread has been stored and the state set to Running.
        std::lock_guard lock(self->impl_->mutex);
        // Destroying a joinable std::thread would terminate the process, and Deleting keeps the
        // destructor from waiting for the very thread it runs on.
        self->impl_->thread.detach();
        self->impl_->state = WinThread::Impl::State::Deleting;
      }
      delete self;
    }
    control->End(code);  // `self` may be gone from here on
  }

  static bool Start(WinThread& t) {
    auto& impl = *t.impl_;
    try {
      impl.thread = std::thread(&WinThreadAccess::Main, &t, impl.control, impl.queue);
    } catch (const std::system_error&) {
      // The queue and the state are left alone, so ResumeThread can be tried again after a
      // failure.
      return false;
    }
    impl.queue.reset();
    impl.state = WinThread::Impl::State::Running;
    return true;
  }
};

WinThread::WinThread() : impl_(std::make_unique<Impl>()) {}

WinThread::WinThread(ThreadProc proc, void* param) : WinThread() {
  impl_->proc = proc;
  impl_->param = param;
}

// A suspended thread has never run, so its queue is closed and its waiters are released here with
// E_ABORT.
WinThread::~WinThread() {
  Impl::State state;
  {
    std::lock_guard lock(impl_->mutex);
    state = impl_->state;
  }
  if (state == Impl::State::Suspended) {
    impl_->queue->Shutdown();
    impl_->control->End(static_cast<DWORD>(E_ABORT));
    return;
  }
  if (state != Impl::State::Running) return;
  if (impl_->thread.get_id() == std::this_thread::get_id()) {
    impl_->thread.detach();  // the thread deletes its own object
    return;
  }
  // Waiting through the handle first keeps this thread answering sent messages, which a bare join
  // would not.
  Handle().Wait(INFINITE);
  impl_->thread.join();
}

BOOL WinThread::CreateThread(DWORD createFlags) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->state != Impl::State::New) return FALSE;
  impl_->control = std::make_shared<ThreadControl>();
  impl_->queue = ui_detail::PrepareQueue();
  // The id exists before the thread does, so messages can be posted to a suspended thread.
  impl_->control->id = impl_->queue->threadId();
  impl_->state = Impl::State::Suspended;
  if (createFlags & CREATE_SUSPENDED) return TRUE;
  if (WinThreadAccess::Start(*this)) return TRUE;
  impl_->queue->Shutdown();
  impl_->control->End(static_cast<DWORD>(E_ABORT));
  // Back to New, so a later call can try again with a fresh control block and queue.
  impl_->state = Impl::State::New;
  return FALSE;
}

// Answers in the manner of a previous suspend count: 1 when this call started the thread, 0 when
// it was already started, 0xFFFFFFFF on failure.
DWORD WinThread::ResumeThread() {
  std::lock_guard lock(impl_->mutex);
  switch (impl_->state) {
    case Impl::State::New:
      return 0xFFFFFFFF;
    case Impl::State::Suspended:
      return WinThreadAccess::Start(*this) ? 1 : 0xFFFFFFFF;
    default:
      return 0;
  }
}

DWORD WinThread::ThreadId() const { return Handle().ThreadId(); }

BOOL WinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD id = ThreadId();
  return id ? plat::PostThreadMessage(id, message, wParam, lParam) : FALSE;
}

DWORD WinThread::Wait(DWORD milliseconds) const { return Handle().Wait(milliseconds); }

BOOL WinThread::GetExitCode(DWORD* exitCode) const { return Handle().GetExitCode(exitCode); }

ThreadHandle WinThread::Handle() const {
  std::lock_guard lock(impl_->mutex);
  return ThreadHandle(impl_->control);
}

// Read once, after the thread's body has returned, so the body itself may still change it.
void WinThread::SetAutoDelete(bool autoDelete) { impl_->autoDelete = autoDelete; }

BOOL WinThread::InitInstance() { return TRUE; }

int WinThread::Run() {
  MSG msg;
  for (;;) {
    BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) {
      impl_->quitCode = static_cast<DWORD>(msg.wParam);
      break;
    }
    // An error ends the loop too, but leaves quitCode as it was.
    if (got < 0) break;
    if (PreTranslateMessage(&msg)) continue;
    // A message without a window has no procedure to be dispatched to.
    if (!msg.hwnd) {
      OnThreadMessage(msg);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return ExitInstance();
}

BOOL WinThread::PreTranslateMessage(MSG*) { return FALSE; }

void WinThread::OnThreadMessage(const MSG&) {}

int WinThread::ExitInstance() { return static_cast<int>(impl_->quitCode); }

}  // namespace plat
