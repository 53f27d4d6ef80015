// Threads with their own queue: suspended start, messages posted before the start, WM_QUIT and
// its exit code, worker functions, auto-delete, waiting, and the windows a thread leaves behind.
#include "plat/ui/win_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "plat/com/hresult.h"
#include "plat/ui/messages.h"
#include "ui_test_support.h"

using namespace plat;
using uitest::TestWindow;

namespace {

constexpr UINT kJob = WM_APP + 40;

// Records the thread messages its default loop hands to OnThreadMessage.
class RecordingThread : public WinThread {
 public:
  // Filled on the running thread without a lock, so a test reads it only after Wait has reported
  // the thread's end.
  std::vector<MSG> seen;
  DWORD idInside = 0;
  // Points at a flag in the test that must outlive this object. The destructor sets it, which lets
  // a test see the deletion after it has given up its own pointer.
  bool* deletedFlag = nullptr;
  BOOL initResult = TRUE;
  // A negative value keeps the base class's exit code; zero or more replaces it.
  int exitOverride = -1;

  ~RecordingThread() override {
    if (deletedFlag) *deletedFlag = true;
  }

 protected:
  // Runs on the new thread, so idInside is the id as seen from inside, to be compared with what
  // ThreadId() tells the creator.
  BOOL InitInstance() override {
    idInside = GetCurrentThreadId();
    return initResult;
  }
  void OnThreadMessage(const MSG& msg) override { seen.push_back(msg); }
  int ExitInstance() override {
    return exitOverride >= 0 ? exitOverride : WinThread::ExitInstance();
  }
};

}  // namespace

class QuitCodeTest : public ::testing::TestWithParam<DWORD> {};

// The code travels as the wParam of WM_QUIT and must come back unchanged from GetExitCode. The
// last value, 0x80004005, has its top bit set, so a trip through a signed int on the way must not
// alter it.
TEST_P(QuitCodeTest, SuspendedThreadKeepsEarlyPostsAndEndsWithTheQuitCode) {
  const DWORD code = GetParam();
  RecordingThread thread;
  EXPECT_EQ(thread.ResumeThread(), 0xFFFFFFFFu);  // not created yet
  ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
  EXPECT_FALSE(thread.CreateThread());
  DWORD id = thread.ThreadId();
  ASSERT_NE(id, 0u);
  DWORD exitCode = 0;
  ASSERT_TRUE(thread.GetExitCode(&exitCode));
  EXPECT_EQ(exitCode, STILL_ACTIVE);
  EXPECT_EQ(thread.Wait(30), WAIT_TIMEOUT);  // a suspended thread does not end
  // Both land before the thread has run a single instruction; neither may be lost.
  ASSERT_TRUE(PostThreadMessage(id, kJob, 42, -1));
  ASSERT_TRUE(thread.PostThreadMessage(WM_QUIT, code, 0));
  // The answer is the suspend count before the call: 1 for the call that lets the thread run, 0
  // for the next one, which finds it running.
  EXPECT_EQ(thread.ResumeThread(), 1u);
  EXPECT_EQ(thread.ResumeThread(), 0u);
  ASSERT_EQ(thread.Wait(INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(thread.GetExitCode(&exitCode));
  EXPECT_EQ(exitCode, code);
  EXPECT_EQ(thread.idInside, id);
  // Two messages were posted but one is recorded: WM_QUIT ends the default loop and is not handed
  // to OnThreadMessage.
  ASSERT_EQ(thread.seen.size(), 1u);
  EXPECT_EQ(thread.seen[0].message, kJob);
  EXPECT_EQ(thread.seen[0].wParam, 42u);
  EXPECT_EQ(thread.seen[0].lParam, -1);
  EXPECT_FALSE(PostThreadMessage(id, kJob, 0, 0));  // its queue ended with it
}

INSTANTIATE_TEST_SUITE_P(Codes, QuitCodeTest, ::testing::Values(0u, 17u, 0xFFFFu, 0x80004005u));

TEST(WinThreadTest, InitInstanceFailureEndsWithExitInstancesCode) {
  RecordingThread thread;
  thread.initResult = FALSE;
  // With InitInstance returning FALSE, the 5 can only come from ExitInstance, which shows that
  // ExitInstance runs after a failed start as well.
  thread.exitOverride = 5;
  ASSERT_TRUE(thread.CreateThread());
  ASSERT_EQ(thread.Wait(INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  thread.GetExitCode(&exitCode);
  EXPECT_EQ(exitCode, 5u);
}

namespace {
UINT ReturnParam(void* param) { return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(param)); }
UINT Throw(void*) { throw std::runtime_error("worker failed"); }
// A worker function with a loop of its own, as a message-loop-mode worker has.
UINT CountJobsUntilQuit(void*) {
  // Declared outside the loop because the last GetMessage, which returns 0 for WM_QUIT, still
  // fills it, and the quit code is read from it afterwards.
  MSG msg;
  UINT jobs = 0;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == kJob) jobs += static_cast<UINT>(msg.wParam);
  }
  // Multiplying by 1000 keeps the two results apart in one number: jobs 1 + 2 + 3 + 4 make 10, and
  // with quit code 7 the thread ends with 10007.
  return jobs * 1000 + static_cast<UINT>(msg.wParam);
}
}  // namespace

TEST(WinThreadTest, WorkerFunctionsEndWithTheirResult) {
  struct Case {
    WinThread::ThreadProc proc;
    void* param;
    DWORD expected;
  } const cases[] = {
      {&ReturnParam, reinterpret_cast<void*>(std::uintptr_t{0}), 0},
      {&ReturnParam, reinterpret_cast<void*>(std::uintptr_t{123456}), 123456},
      // An exception must not leave the thread; the thread reports it as an unexpected failure.
      {&Throw, nullptr, static_cast<DWORD>(E_UNEXPECTED)},
  };
  for (const Case& c : cases) {
    WinThread thread(c.proc, c.param);
    ASSERT_TRUE(thread.CreateThread());
    ASSERT_EQ(thread.Wait(INFINITE), WAIT_OBJECT_0);
    // Starts at a value that no case expects, so a GetExitCode that wrote nothing would fail the
    // comparison.
    DWORD exitCode = 1;
    thread.GetExitCode(&exitCode);
    EXPECT_EQ(exitCode, c.expected);
  }
}

TEST(WinThreadTest, WorkerLoopTakesPostsAndEndsOnWmQuit) {
  WinThread thread(&CountJobsUntilQuit, nullptr);
  ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
  // Posted while the thread is suspended, so the messages must wait in the queue until the
  // worker's own GetMessage loop fetches them.
  for (WPARAM i = 1; i <= 4; ++i) ASSERT_TRUE(thread.PostThreadMessage(kJob, i, 0));
  ASSERT_TRUE(thread.PostThreadMessage(WM_QUIT, 7, 0));
  thread.ResumeThread();
  ASSERT_EQ(thread.Wait(INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  thread.GetExitCode(&exitCode);
  EXPECT_EQ(exitCode, 10u * 1000 + 7);
}

TEST(WinThreadTest, AutoDeleteThreadsHandleOutlivesTheObject) {
  bool deleted = false;
  auto* thread = new RecordingThread;
  thread->deletedFlag = &deleted;
  thread->SetAutoDelete(true);
  ASSERT_TRUE(thread->CreateThread(CREATE_SUSPENDED));
  // Taken before the resume, because the object may delete itself at any moment after it. The
  // handle is then the only way left to wait for the thread and read its code.
  ThreadHandle handle = thread->Handle();
  DWORD id = handle.ThreadId();
  ASSERT_TRUE(thread->PostThreadMessage(WM_QUIT, 3, 0));
  thread->ResumeThread();
  thread = nullptr;  // the thread owns it now
  ASSERT_EQ(handle.Wait(INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(deleted);  // the object was gone before the end was announced
  DWORD exitCode = 0;
  ASSERT_TRUE(handle.GetExitCode(&exitCode));
  EXPECT_EQ(exitCode, 3u);
  EXPECT_EQ(handle.ThreadId(), id);
}

TEST(WinThreadTest, DiscardingASuspendedThreadEndsItWithAbort) {
  ThreadHandle handle;
  DWORD id;
  {
    // The inner scope destroys the thread object while it is still suspended, with a job waiting
    // in its queue; only the handle and the id survive.
    RecordingThread thread;
    ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
    handle = thread.Handle();
    id = thread.ThreadId();
    ASSERT_TRUE(PostThreadMessage(id, kJob, 1, 0));
  }
  // A zero timeout does not wait, so the end must already have been announced when the destructor
  // returned.
  EXPECT_EQ(handle.Wait(0), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  handle.GetExitCode(&exitCode);
  EXPECT_EQ(exitCode, static_cast<DWORD>(E_ABORT));
  EXPECT_FALSE(PostThreadMessage(id, kJob, 1, 0));
  EXPECT_EQ(ThreadHandle().Wait(0), WAIT_FAILED);
}

namespace {
// Lives on the waiting test's stack. The worker may use it through a plain pointer because the
// test does not leave before the worker has ended.
struct SendToWaiter {
  HWND target;
  LRESULT answer = 0;
};
UINT SendAndReturn(void* param) {
  auto* job = static_cast<SendToWaiter*>(param);
  // Blocks until the window's owner has handled the message. The owner is inside Wait at that
  // time, so a Wait that did not handle sent messages would leave both threads stuck.
  job->answer = SendMessage(job->target, kJob, 20, 0);
  return static_cast<UINT>(job->answer);
}
struct SelfBox {
  WinThread* self = nullptr;
};
UINT WaitForMyself(void* param) {
  WinThread* self = static_cast<SelfBox*>(param)->self;
  // An endless wait for oneself must fail at once, while a limited one just runs out after 10 ms.
  // The result is 1 only if both hold.
  return self->Wait(INFINITE) == WAIT_FAILED && self->Wait(10) == WAIT_TIMEOUT ? 1 : 0;
}
}  // namespace

TEST(WinThreadTest, WaitingForAThreadHandlesWhatItSendsToTheWaiter) {
  TestWindow window;  // owned by this thread, which only waits and never runs a loop
  window.OnMessage(kJob, [](WPARAM wp, LPARAM) { return static_cast<LRESULT>(wp + 1); });
  ASSERT_TRUE(window.Create());
  SendToWaiter job{window.GetSafeHwnd()};
  WinThread thread(&SendAndReturn, &job);
  ASSERT_TRUE(thread.CreateThread());
  ASSERT_EQ(thread.Wait(INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  thread.GetExitCode(&exitCode);
  // The handler adds one to the 20 it was sent, so 21 shows that it ran and that its answer
  // reached the sender.
  EXPECT_EQ(exitCode, 21u);
}

TEST(WinThreadTest, AThreadCannotWaitForItselfForever) {
  SelfBox box;
  WinThread thread(&WaitForMyself, &box);
  // Must be set before CreateThread, since the worker reads it as soon as it runs.
  box.self = &thread;
  ASSERT_TRUE(thread.CreateThread());
  ASSERT_EQ(thread.Wait(INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  thread.GetExitCode(&exitCode);
  EXPECT_EQ(exitCode, 1u);
}

TEST(WinThreadTest, WindowsOfAnEndedThreadAreGone) {
  struct Made {
    TestWindow* window = nullptr;
    HWND hwnd = nullptr;
  } made;
  WinThread thread(
      [](void* p) -> UINT {
        auto* m = static_cast<Made*>(p);
        m->window = new TestWindow;  // the object outlives its thread
        m->window->Create();
        m->hwnd = m->window->GetSafeHwnd();
        return 0;
      },
      &made);
  ASSERT_TRUE(thread.CreateThread());
  ASSERT_EQ(thread.Wait(INFINITE), WAIT_OBJECT_0);
  ASSERT_NE(made.hwnd, nullptr);
  EXPECT_FALSE(IsWindow(made.hwnd));
  // The stale handle gives 0 at once instead of blocking on a thread that will never answer.
  EXPECT_EQ(SendMessage(made.hwnd, kJob, 1, 0), 0);
  EXPECT_FALSE(PostMessage(made.hwnd, kJob, 1, 0));
  // The window object learned of the loss as well: it has nothing left to destroy and its own
  // handle is null, so deleting it from this thread is all that remains.
  EXPECT_FALSE(made.window->DestroyWindow());
  EXPECT_EQ(made.window->GetSafeHwnd(), nullptr);
  delete made.window;
}
