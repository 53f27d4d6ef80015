#pragma once
// Threads with a message queue of their own. Either a worker function (the thread ends with its
// return value) or a derived class with InitInstance / Run / ExitInstance, whose default Run is a
// message loop that ends on WM_QUIT with its wParam as exit code.
//
// The thread id and the queue exist from CreateThread on, so messages posted to a thread created
// suspended wait for it instead of being lost.
#include <memory>

#include "plat/export.h"
#include "plat/types.h"
#include "plat/ui/messages.h"

namespace plat {

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STILL_ACTIVE = 259;

struct ThreadControl;

// A counted reference to a thread's end, valid after the thread object is gone (the way a
// duplicated thread handle is).
class PLAT_API ThreadHandle {
 public:
  ThreadHandle() = default;
  explicit ThreadHandle(std::shared_ptr<ThreadControl> control);

  bool IsValid() const { return control_ != nullptr; }
  DWORD ThreadId() const;
  // WAIT_OBJECT_0 once the thread has ended, WAIT_TIMEOUT after `milliseconds` (INFINITE waits for
  // ever), WAIT_FAILED for an empty handle or a thread waiting for itself without a time-out.
  // While waiting, messages sent to the waiting thread's windows are handled, so a worker that
  // sends to its waiter cannot deadlock it.
  DWORD Wait(DWORD milliseconds) const;
  // STILL_ACTIVE while the thread has not ended.
  BOOL GetExitCode(DWORD* exitCode) const;

 private:
  std::shared_ptr<ThreadControl> control_;
};

class PLAT_API WinThread {
 public:
  using ThreadProc = UINT (*)(void* param);

  WinThread();  // for derived classes that override InitInstance / Run
  WinThread(ThreadProc proc, void* param);
  // A thread that never ran is discarded (waiters see it end with E_ABORT); a running one is
  // waited for, so post WM_QUIT to it first. With auto-delete the thread deletes its object.
  virtual ~WinThread();
  WinThread(const WinThread&) = delete;
  WinThread& operator=(const WinThread&) = delete;

  // 0 or CREATE_SUSPENDED. FALSE when already created or the system refuses a thread.
  BOOL CreateThread(DWORD createFlags = 0);
  // Returns the previous suspend count (1 when this started the thread, 0 when it already ran),
  // 0xFFFFFFFF before CreateThread.
  DWORD ResumeThread();

  DWORD ThreadId() const;  // known from CreateThread on; 0 before
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
  DWORD Wait(DWORD milliseconds) const;
  BOOL GetExitCode(DWORD* exitCode) const;
  ThreadHandle Handle() const;

  // Set before the thread ends; the object must have been made with new.
  void SetAutoDelete(bool autoDelete);

 protected:
  // Derived-class form: InitInstance answers FALSE to end at once (exit code from ExitInstance).
  virtual BOOL InitInstance();
  virtual int Run();
  // Each message Run takes, before dispatch; true = handled here.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Messages posted to the thread itself (no window), from Run.
  virtual void OnThreadMessage(const MSG& msg);
  // The default answers the exit code of the WM_QUIT that ended Run (0 when none did).
  virtual int ExitInstance();

 private:
  friend struct WinThreadAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
