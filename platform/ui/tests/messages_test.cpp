// Posting and sending between threads: order, results, the thread a handler runs on, sends in
// both directions at once, dead handles and handler exceptions.
#include "plat/ui/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ui_test_support.h"

using namespace plat;
using vlmtest::PumpUntil;
using uitest::TestWindow;
using uitest::WindowThread;

namespace {

constexpr UINT kRecord = WM_APP + 1;
constexpr UINT kPing = WM_APP + 2;
constexpr UINT kDouble = WM_APP + 3;
constexpr UINT kStart = WM_APP + 4;
constexpr UINT kBlock = WM_APP + 5;

// Every posted message carries (poster << 16 | sequence); each poster's order must survive.
struct Arrivals {
  std::mutex mutex;
  std::vector<WPARAM> values;
  std::set<DWORD> threads;
  std::atomic<int> count{0};
  void Add(WPARAM v) {
    std::lock_guard lock(mutex);
    values.push_back(v);
    threads.insert(GetCurrentThreadId());
    // Raised last and under the lock: a test that sees the full count and then takes the mutex
    // finds the last value already stored.
    ++count;
  }
};

// Splits each value back into poster and sequence and checks it against the number expected next
// from that poster; 0x20005 is message 5 of poster 2. Posters may interleave freely, since each
// has its own counter.
void ExpectEachPosterInOrder(const std::vector<WPARAM>& values, int posters, int perPoster) {
  std::vector<int> next(posters, 0);
  for (WPARAM v : values) {
    int poster = static_cast<int>(v >> 16);
    int seq = static_cast<int>(v & 0xFFFF);
    ASSERT_LT(poster, posters);
    EXPECT_EQ(seq, next[poster]) << "poster " << poster;
    // Follows the number that came, so one gap is reported once: 0, 2, 3 fails only at 2.
    next[poster] = seq + 1;
  }
  for (int p = 0; p < posters; ++p) EXPECT_EQ(next[p], perPoster) << "poster " << p;
}

// Starts one thread per poster and joins them all, so posting is over on return, though the
// messages may not be handled yet. The sequence has 16 bits in the value, so perPoster must not
// exceed 65536.
void PostFromThreads(HWND target, int posters, int perPoster) {
  std::vector<std::thread> threads;
  for (int p = 0; p < posters; ++p) {
    threads.emplace_back([=] {
      for (int i = 0; i < perPoster; ++i) {
        ASSERT_TRUE(PostMessage(target, kRecord, (WPARAM(p) << 16) | WPARAM(i), 0));
      }
    });
  }
  for (auto& t : threads) t.join();
}

}  // namespace

// The owner is a worker running the default loop, or the GUI thread running Qt's loop.
class PostOrderTest : public ::testing::TestWithParam<bool> {};

// Four threads post 300 messages each to one window; the test waits for all 1200, then checks the
// order per poster and that the only thread seen is the owner's.
TEST_P(PostOrderTest, EachPostersOrderIsKeptAndHandlersRunOnTheOwner) {
  const bool guiOwner = GetParam();
  constexpr int kPosters = 4, kPerPoster = 300;
  Arrivals arrivals;
  auto setup = [&](TestWindow& w) {
    w.OnMessage(kRecord, [&](WPARAM wp, LPARAM) {
      arrivals.Add(wp);
      return 0;
    });
  };
  TestWindow guiWindow;
  WindowThread worker(setup);
  HWND target;
  DWORD owner;
  if (guiOwner) {
    setup(guiWindow);
    ASSERT_TRUE(guiWindow.Create());
    target = guiWindow.GetSafeHwnd();
    owner = GetCurrentThreadId();
  } else {
    target = worker.Start();
    owner = worker.ThreadId();
  }
  // With the GUI thread as owner this blocks the owner itself, so the messages pile up until
  // PumpUntil runs the loop.
  PostFromThreads(target, kPosters, kPerPoster);
  ASSERT_TRUE(PumpUntil([&] { return arrivals.count == kPosters * kPerPoster; }));
  std::lock_guard lock(arrivals.mutex);
  ExpectEachPosterInOrder(arrivals.values, kPosters, kPerPoster);
  EXPECT_EQ(arrivals.threads, std::set<DWORD>{owner});
}

INSTANTIATE_TEST_SUITE_P(Owners, PostOrderTest, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? "GuiThread" : "WorkerThread";
                         });

TEST(SendMessageTest, CrossThreadSendReturnsTheHandlersResultFromTheOwnerThread) {
  std::atomic<DWORD> handlerThread{0};
  WindowThread worker([&](TestWindow& w) {
    w.OnMessage(kPing, [&](WPARAM wp, LPARAM lp) -> LRESULT {
      handlerThread = GetCurrentThreadId();
      return static_cast<LRESULT>(wp) * 3 + lp;
    });
  });
  HWND target = worker.Start();
  struct Case {
    WPARAM wp;
    LPARAM lp;
    LRESULT expected;
  };
  // The handler gives wp * 3 + lp, so 1000 and -7 make 2993. The last case needs more than 32
  // bits: a result cut to an int would show.
  const Case cases[] = {{0, 0, 0}, {1, 1, 4}, {1000, -7, 2993}, {0x7FFFFFFF, 0, 0x17FFFFFFDLL}};
  for (const Case& c : cases) {
    handlerThread = 0;
    EXPECT_EQ(SendMessage(target, kPing, c.wp, c.lp), c.expected) << c.wp;
    EXPECT_EQ(handlerThread.load(), worker.ThreadId());
  }
  EXPECT_NE(worker.ThreadId(), GetCurrentThreadId());
}

TEST(SendMessageTest, SendToOwnWindowIsADirectCall) {
  TestWindow window;
  int calls = 0;
  // Counts first, then adds: the first call with 10 gives 1 + 10 = 11.
  window.OnMessage(kPing, [&](WPARAM wp, LPARAM) { return static_cast<LRESULT>(++calls + wp); });
  ASSERT_TRUE(window.Create());
  EXPECT_EQ(window.SendMessage(kPing, 10), 11);
  EXPECT_EQ(calls, 1);  // ran before SendMessage returned, without a loop
}

// Each start handler sends 400 pings to the other window while that window's thread is busy doing
// the same. It finishes only if a thread waiting for its own answer still handles sends that come
// in.
TEST(SendMessageTest, TwoThreadsSendingToEachOtherAtOnceDoNotDeadlock) {
  constexpr int kRounds = 400;
  std::atomic<HWND> peerOf[2] = {nullptr, nullptr};
  std::atomic<int> wrong{0}, finished{0};
  auto setup = [&](int self) {
    return [&, self](TestWindow& w) {
      w.OnMessage(kPing, [](WPARAM wp, LPARAM) { return static_cast<LRESULT>(wp + 1); });
      w.OnMessage(kStart, [&, self](WPARAM, LPARAM) {
        for (int i = 0; i < kRounds; ++i) {
          if (SendMessage(peerOf[self], kPing, i, 0) != i + 1) ++wrong;
        }
        ++finished;
        return 0;
      });
    };
  };
  WindowThread a(setup(0)), b(setup(1));
  HWND ha = a.Start(), hb = b.Start();
  // Both peers must be set before either start message is posted, because the handlers read them
  // at once.
  peerOf[0] = hb;
  peerOf[1] = ha;
  PostMessage(ha, kStart, 0, 0);
  PostMessage(hb, kStart, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return finished == 2; }));
  EXPECT_EQ(wrong, 0);
}

// Window a sends 21 to b; b's handler asks a to double it while a is still blocked, gets 42 and
// answers 43. The doubling has to run on a's thread, nested in its wait.
TEST(SendMessageTest, HandlerMaySendBackToItsBlockedSender) {
  std::atomic<HWND> askBack{nullptr};
  std::atomic<DWORD> doubledOn{0};
  auto doubler = [&](TestWindow& w) {
    w.OnMessage(kDouble, [&](WPARAM wp, LPARAM) {
      doubledOn = GetCurrentThreadId();
      return static_cast<LRESULT>(wp * 2);
    });
  };
  // b answers a ping by asking the window of the thread that is blocked sending the ping.
  WindowThread b([&](TestWindow& w) {
    w.OnMessage(kPing, [&](WPARAM wp, LPARAM) { return SendMessage(askBack, kDouble, wp, 0) + 1; });
  });
  HWND hb = b.Start();

  std::atomic<LRESULT> result{-1};
  WindowThread a([&](TestWindow& w) {
    doubler(w);
    w.OnMessage(kStart, [&](WPARAM, LPARAM) {
      result = SendMessage(hb, kPing, 21, 0);
      return 0;
    });
  });
  HWND ha = a.Start();
  askBack = ha;
  PostMessage(ha, kStart, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return result != -1; }));
  EXPECT_EQ(result, 43);
  EXPECT_EQ(doubledOn.load(), a.ThreadId());

  TestWindow gui;  // the GUI thread as the blocked sender
  doubler(gui);
  ASSERT_TRUE(gui.Create());
  askBack = gui.GetSafeHwnd();
  EXPECT_EQ(SendMessage(hb, kPing, 50, 0), 101);
  EXPECT_EQ(doubledOn.load(), GetCurrentThreadId());
}

// Leaves a posted message and a timer behind when the window goes, then checks that calls on the
// old handle report failure or zero and that the queued message does not reach the handler.
TEST(DeadWindowTest, DestroyedHandleIsNoWindowAndTakesNoMessages) {
  int handled = 0, destroyed = 0;
  TestWindow window;
  window.OnMessage(kRecord, [&](WPARAM, LPARAM) { return ++handled; });
  window.OnMessage(WM_DESTROY, [&](WPARAM, LPARAM) {
    ++destroyed;
    return 0;
  });
  ASSERT_TRUE(window.Create());
  HWND h = window.GetSafeHwnd();
  ASSERT_TRUE(IsWindow(h));
  EXPECT_EQ(Window::FromHandlePermanent(h), &window);
  // The lookup depends on the calling thread: the owner gets the object, another thread gets null
  // for the same live handle.
  std::thread([h] { EXPECT_EQ(Window::FromHandlePermanent(h), nullptr); }).join();
  ASSERT_TRUE(PostMessage(h, kRecord, 0, 0));  // queued, never delivered
  ASSERT_TRUE(SetTimer(h, 3, 10));
  ASSERT_TRUE(window.DestroyWindow());
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(window.DestroyWindow());
  EXPECT_EQ(window.GetSafeHwnd(), nullptr);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, kRecord, 0, 0));
  EXPECT_EQ(SendMessage(h, kRecord, 0, 0), 0);
  EXPECT_EQ(SetTimer(h, 4, 10), 0u);
  EXPECT_FALSE(KillTimer(h, 3));
  EXPECT_EQ(Window::FromHandlePermanent(h), nullptr);
  // The condition stays false, so this pumps for the whole 100 ms; running out of time is expected
  // and the result is ignored.
  PumpUntil([] { return false; }, 100);  // let anything left in the queue run
  EXPECT_EQ(handled, 0);
}

namespace {
// Owns itself, as a modeless window does: gone once its handle is.
class SelfOwnedWindow : public TestWindow {
 public:
  struct Log {
    std::atomic<bool> handleDeadAtEnd{false};
    std::atomic<bool> deleted{false};
  };
  explicit SelfOwnedWindow(Log* log) : log_(log) {
    OnMessage(WM_CLOSE, [this](WPARAM, LPARAM) { return LRESULT(DestroyWindow()); });
  }
  ~SelfOwnedWindow() override { log_->deleted = true; }
  // A copy of the handle, needed because GetSafeHwnd is already null when PostNcDestroy runs.
  HWND handle = nullptr;

 protected:
  // Records whether the handle is dead, then frees the object, so no member may be used after the
  // delete. The log lives outside the window for that reason.
  void PostNcDestroy() override {
    log_->handleDeadAtEnd = !IsWindow(handle) && GetSafeHwnd() == nullptr;
    delete this;
  }

 private:
  Log* log_;
};
}  // namespace

// The window is made inside a handler so that the worker's thread owns it, and the start message
// is sent, not posted, so that handle is set when the call returns. WM_CLOSE then answers with
// DestroyWindow's result.
TEST(DeadWindowTest, WindowOwningItselfIsDeletedAfterItsHandleDies) {
  SelfOwnedWindow::Log log;
  std::atomic<HWND> handle{nullptr};
  WindowThread owner([&](TestWindow& w) {
    w.OnMessage(kStart, [&](WPARAM, LPARAM) {
      auto* self = new SelfOwnedWindow(&log);
      self->Create();
      self->handle = self->GetSafeHwnd();
      handle = self->handle;
      return 0;
    });
  });
  HWND h = owner.Start();
  SendMessage(h, kStart, 0, 0);
  EXPECT_EQ(SendMessage(handle, WM_CLOSE, 0, 0), TRUE);
  EXPECT_TRUE(log.handleDeadAtEnd);
  EXPECT_TRUE(log.deleted);
  EXPECT_FALSE(IsWindow(handle));
}

// Each window dies at the end of its round, so a recycled handle would be refused by the set. The
// handles must also fit in 32 bits and survive the trip through a token.
TEST(DeadWindowTest, HandlesAreNeverReused) {
  std::set<HWND> seen;
  for (int i = 0; i < 2000; ++i) {
    TestWindow w;
    ASSERT_TRUE(w.Create());
    EXPECT_TRUE(seen.insert(w.GetSafeHwnd()).second) << "handle given out twice";
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(w.GetSafeHwnd()), 0xFFFFFFFFu);
    EXPECT_EQ(TokenToHandle(HandleToToken(w.GetSafeHwnd())), w.GetSafeHwnd());
  }
  for (HWND h : seen) EXPECT_FALSE(IsWindow(h));
}

TEST(DeadWindowTest, ValuesThatAreNoHandleAreNoWindow) {
  TestWindow live;
  ASSERT_TRUE(live.Create());
  auto token = reinterpret_cast<std::uintptr_t>(live.GetSafeHwnd());
  // The low 32 bits of the last one match the live window; it must still not count.
  const std::uintptr_t values[] = {0,          1,         4,
                                   0xFFFFFFFF, token + 1, token | (std::uintptr_t{1} << 40)};
  for (std::uintptr_t v : values) {
    HWND h = reinterpret_cast<HWND>(v);
    EXPECT_FALSE(IsWindow(h)) << std::hex << v;
    EXPECT_EQ(SendMessage(h, kPing, 0, 0), 0);
    // Null is let through here because a post without a window goes to the poster's own thread
    // queue and may succeed.
    EXPECT_FALSE(PostMessage(h, kPing, 0, 0) && v != 0) << std::hex << v;
  }
}

TEST(DeadWindowTest, WindowsDieWithTheirThread) {
  WindowThread worker;
  HWND h = worker.Start();
  ASSERT_TRUE(IsWindow(h));
  // Ends the thread without an explicit DestroyWindow; a later send must return 0 rather than
  // wait.
  worker.Stop();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(SendMessage(h, kPing, 1, 0), 0);
}

// One thread's send keeps the owner busy while a second queues a ping for the victim; the owner
// then destroys the victim with that ping pending. The waiting sender must get 0, and the ping
// handler must not run.
TEST(DeadWindowTest, SenderWaitingOnAWindowThatIsDestroyedGetsZero) {
  std::atomic<bool> inBlock{false}, release{false};
  std::atomic<int> pings{0};
  std::unique_ptr<TestWindow> victim;
  std::atomic<HWND> victimHandle{nullptr};
  WindowThread owner([&](TestWindow& w) {
    auto made = std::make_unique<TestWindow>();
    made->OnMessage(kPing, [&](WPARAM, LPARAM) { return ++pings; });
    made->Create();
    victimHandle = made->GetSafeHwnd();
    victim = std::move(made);
    // Holds the owner busy until the second sender is queued, then destroys the target.
    w.OnMessage(kBlock, [&](WPARAM, LPARAM) {
      inBlock = true;
      while (!release) std::this_thread::yield();
      victim->DestroyWindow();
      return 0;
    });
  });
  HWND blocker = owner.Start();
  // Sent from a thread of its own, since the call returns only after release is set, which this
  // test does further down.
  std::thread first([&] { SendMessage(blocker, kBlock, 0, 0); });
  ASSERT_TRUE(PumpUntil([&] { return inBlock.load(); }));
  std::atomic<LRESULT> answer{-1};
  std::thread second([&] { answer = SendMessage(victimHandle, kPing, 0, 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets the send get queued
  release = true;
  first.join();
  second.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(pings, 0);
  owner.Stop();
}

TEST(DeadWindowTest, DestroyWindowBelongsToTheOwnerThread) {
  TestWindow window;
  ASSERT_TRUE(window.Create());
  std::thread other([&] { EXPECT_FALSE(window.DestroyWindow()); });
  other.join();
  EXPECT_TRUE(IsWindow(window.GetSafeHwnd()));
  EXPECT_TRUE(window.DestroyWindow());
}

// The GUI thread sits in the handler, one thread deletes the window meanwhile, and another checks
// 50 ms later that the delete is still waiting before it lets the handler go.
TEST(DeadWindowTest, DeletingAWindowWaitsForItsRunningHandler) {
  std::atomic<bool> inHandler{false}, release{false}, deleted{false};
  auto* window = new TestWindow;
  window->OnMessage(kBlock, [&](WPARAM, LPARAM) {
    inHandler = true;
    while (!release) std::this_thread::yield();
    return 0;
  });
  ASSERT_TRUE(window->Create());
  HWND h = window->GetSafeHwnd();
  ASSERT_TRUE(PostMessage(h, kBlock, 0, 0));
  // The handler runs on this (owner) thread; the deletion comes from another thread meanwhile.
  std::thread deleter([&] {
    while (!inHandler) std::this_thread::yield();
    delete window;
    deleted = true;
  });
  std::thread releaser([&] {
    while (!inHandler) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(deleted) << "window deleted while its handler ran";
    release = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return inHandler.load(); }));
  releaser.join();
  deleter.join();
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(IsWindow(h));
}

// Before the test sets its hook a throwing handler answers 0; afterwards it answers what the hook
// returns. The send of 5 and the exit code 9 show that the worker's thread survives.
TEST(HandlerExceptionTest, ExceptionBecomesTheHooksAnswerAndTheThreadLivesOn) {
  WindowThread worker([](TestWindow& w) {
    w.OnMessage(kPing, [](WPARAM wp, LPARAM) -> LRESULT {
      if (wp == 13) throw std::runtime_error("unlucky");
      return static_cast<LRESULT>(wp);
    });
  });
  HWND h = worker.Start();
  EXPECT_EQ(SendMessage(h, kPing, 13, 0), 0);
  EXPECT_EQ(SendMessage(h, kPing, 5, 0), 5);
  std::atomic<UINT> seenMessage{0};
  auto previous =
      SetWndProcExceptionHook([&](Window&, UINT message, std::exception_ptr) -> LRESULT {
        seenMessage = message;
        return 77;
      });
  EXPECT_EQ(SendMessage(h, kPing, 13, 0), 77);
  EXPECT_EQ(seenMessage.load(), kPing);
  // The hook refers to a local of this test, so it has to be replaced before that goes.
  SetWndProcExceptionHook(previous);
  EXPECT_EQ(worker.Stop(9), 9u);
}

TEST(ThreadMessageTest, ThreadIdsAreDistinctAndPostsToUnknownThreadsFail) {
  DWORD mine = GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(GetCurrentThreadId(), mine);
  std::set<DWORD> ids{mine};
  for (int i = 0; i < 8; ++i) {
    // Each thread is joined before the next starts, so the set needs no lock, and an id handed out
    // again would leave fewer than the 9 expected: this thread's and eight more.
    std::thread t([&] { ids.insert(GetCurrentThreadId()); });
    t.join();
  }
  EXPECT_EQ(ids.size(), 9u);
  EXPECT_FALSE(PostThreadMessage(0, kRecord, 0, 0));
  // A post without a window is a thread message to the poster itself.
  WinThread self(
      [](void*) -> UINT {
        MSG msg;
        if (!PostMessage(nullptr, kRecord, 8, 0)) return 0;
        return PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.hwnd == nullptr ? UINT(msg.wParam)
                                                                                  : 0;
      },
      nullptr);
  ASSERT_TRUE(self.CreateThread());
  self.Wait(INFINITE);
  DWORD code = 0;
  self.GetExitCode(&code);
  EXPECT_EQ(code, 8u);
  EXPECT_FALSE(PostThreadMessage(0xFFFFFFF0u, kRecord, 0, 0));
  // The ids of ended threads are not reused, so a post to one fails.
  ids.erase(mine);
  for (DWORD id : ids) EXPECT_FALSE(PostThreadMessage(id, kRecord, 0, 0)) << id;
}

namespace {

// Counts failed checks and returns the count as the thread's exit code, where the test reads it.
// Each step relies on the queue left by those before, so their order matters.
UINT PeekAndGetOnAPlainThread(void*) {
  int failures = 0;
  auto check = [&](bool ok) { failures += ok ? 0 : 1; };
  MSG msg;
  check(!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  DWORD me = GetCurrentThreadId();
  PostThreadMessage(me, WM_USER + 1, 1, 0);
  PostThreadMessage(me, WM_USER + 5, 5, 0);
  PostThreadMessage(me, WM_APP, 9, 0);
  // A filtered peek finds the later message and leaves it until asked to remove it.
  check(PeekMessage(&msg, nullptr, WM_USER + 5, WM_USER + 5, PM_NOREMOVE) && msg.wParam == 5);
  check(PeekMessage(&msg, nullptr, WM_USER + 5, WM_USER + 5, PM_REMOVE) && msg.wParam == 5);
  check(!PeekMessage(&msg, nullptr, WM_USER + 5, WM_USER + 5, PM_REMOVE));
  check(GetMessage(&msg, nullptr, 0, 0) == TRUE && msg.message == WM_USER + 1 &&
        msg.hwnd == nullptr);
  check(DispatchMessage(&msg) == 0);
  check(GetMessage(&msg, nullptr, 0, 0) == TRUE && msg.message == WM_APP);
  // WM_QUIT comes through whatever the filter.
  PostQuitMessage(33);
  // The filter admits only WM_USER, yet the quit message arrives: GetMessage returns FALSE and
  // wParam holds the exit code 33.
  check(GetMessage(&msg, nullptr, WM_USER, WM_USER) == FALSE && msg.wParam == 33);
  // With no place to store a message the call reports an error, -1, and does not wait on the empty
  // queue.
  check(GetMessage(nullptr, nullptr, 0, 0) == -1);
  return failures;
}

}  // namespace

TEST(ThreadMessageTest, PeekAndGetHonourFiltersAndRemoval) {
  WinThread thread(&PeekAndGetOnAPlainThread, nullptr);
  ASSERT_TRUE(thread.CreateThread());
  ASSERT_EQ(thread.Wait(INFINITE), WAIT_OBJECT_0);
  // Starts nonzero so that an exit code that was not read cannot pass as success.
  DWORD failures = 99;
  thread.GetExitCode(&failures);
  EXPECT_EQ(failures, 0u);
}
