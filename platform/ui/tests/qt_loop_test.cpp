// The GUI thread's queue driven by Qt: QApplication::exec delivers our messages and ends on
// WM_QUIT, our own loop keeps Qt's events flowing, nested Qt loops inside handlers keep getting
// messages, and PeekMessage does not lose messages to the pump.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "plat/ui/messages.h"
#include "plat/ui/win_thread.h"
#include "ui_test_support.h"

using namespace plat;
using vlmtest::PumpUntil;
using uitest::TestWindow;

namespace {

constexpr UINT kRequest = WM_APP + 60;
constexpr UINT kReply = WM_APP + 61;
constexpr UINT kOuter = WM_APP + 62;
constexpr UINT kInner = WM_APP + 63;
constexpr UINT kPlain = WM_APP + 64;

// Ends a Qt loop that a broken build would otherwise never leave; no test relies on it firing.
std::unique_ptr<QTimer> Safety(int ms) {
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  QObject::connect(timer.get(), &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  timer->start(ms);
  return timer;
}

struct Exchange {
  HWND gui = nullptr;
  DWORD guiThread = 0;
  int rounds = 0;
  int wrongAnswers = 0;
  int wrongReplies = 0;
};

// The worker sends each request to the GUI window and collects the GUI's posted replies.
UINT ExchangeWorker(void* param) {
  auto* ex = static_cast<Exchange*>(param);
  int repliesSeen = 0;
  for (int i = 0; i < ex->rounds; ++i) {
    if (SendMessage(ex->gui, kRequest, i, 0) != i * 5) ++ex->wrongAnswers;
    MSG msg;
    // The reply was posted before the send returned, so it is already here.
    if (!PeekMessage(&msg, nullptr, kReply, kReply, PM_REMOVE) || msg.wParam != WPARAM(i) * 7) {
      ++ex->wrongReplies;
    } else {
      ++repliesSeen;
    }
  }
  PostThreadMessage(ex->guiThread, WM_QUIT, 5, 0);
  return repliesSeen;
}

}  // namespace

TEST(QtLoopTest, WorkerSendsToGuiWindowWhileGuiPostsBackAndWmQuitEndsExec) {
  Exchange ex;
  ex.rounds = 300;
  ex.guiThread = GetCurrentThreadId();
  WinThread worker(&ExchangeWorker, &ex);
  TestWindow gui;
  gui.OnMessage(kRequest, [&](WPARAM wp, LPARAM) {
    EXPECT_EQ(GetCurrentThreadId(), ex.guiThread);
    worker.PostThreadMessage(kReply, wp * 7, 0);
    return static_cast<LRESULT>(wp * 5);
  });
  ASSERT_TRUE(gui.Create());
  ex.gui = gui.GetSafeHwnd();
  ASSERT_TRUE(worker.CreateThread());
  auto safety = Safety(60000);
  EXPECT_EQ(QApplication::exec(), 5);  // ended by the worker's WM_QUIT
  ASSERT_EQ(worker.Wait(INFINITE), WAIT_OBJECT_0);
  DWORD replies = 0;
  worker.GetExitCode(&replies);
  EXPECT_EQ(replies, 300u);
  EXPECT_EQ(ex.wrongAnswers, 0);
  EXPECT_EQ(ex.wrongReplies, 0);
}

TEST(QtLoopTest, RunMessageLoopOnTheGuiThreadKeepsQtEventsFlowing) {
  TestWindow window;
  int ticks = 0;
  bool qtTimerRan = false;
  window.OnMessage(WM_TIMER, [&](WPARAM id, LPARAM) {
    EXPECT_EQ(id, 4u);
    // Quit only once Qt's own timer has also run inside our loop.
    if (++ticks >= 3 && qtTimerRan) PostQuitMessage(12);
    return 0;
  });
  ASSERT_TRUE(window.Create());
  ASSERT_TRUE(window.SetTimer(4, 10));
  QTimer::singleShot(0, [&] { qtTimerRan = true; });
  auto safety = Safety(60000);
  EXPECT_EQ(RunMessageLoop(), 12);
  EXPECT_TRUE(qtTimerRan);
  EXPECT_GE(ticks, 3);
}

// A handler that runs a nested Qt loop (as a modal dialog does) until a second message arrives.
class NestedLoopTest : public ::testing::TestWithParam<bool> {};

TEST_P(NestedLoopTest, NestedQtLoopInsideAHandlerStillGetsMessages) {
  const bool underRunMessageLoop = GetParam();
  TestWindow window;
  bool innerHandled = false, outerDone = false;
  window.OnMessage(kInner, [&](WPARAM, LPARAM) {
    innerHandled = true;
    return 0;
  });
  window.OnMessage(kOuter, [&](WPARAM, LPARAM) {
    QEventLoop nested;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (innerHandled) nested.quit();
    });
    poll.start(1);
    QTimer::singleShot(30000, &nested, &QEventLoop::quit);
    nested.exec();
    outerDone = true;
    if (underRunMessageLoop) PostQuitMessage(0);
    return 0;
  });
  ASSERT_TRUE(window.Create());
  HWND h = window.GetSafeHwnd();
  ASSERT_TRUE(PostMessage(h, kOuter, 0, 0));
  std::thread poster([h] { PostMessage(h, kInner, 0, 0); });
  if (underRunMessageLoop) {
    auto safety = Safety(60000);
    EXPECT_EQ(RunMessageLoop(), 0);
  } else {
    EXPECT_TRUE(PumpUntil([&] { return outerDone; }));
  }
  poster.join();
  EXPECT_TRUE(innerHandled);
  EXPECT_TRUE(outerDone);
}

INSTANTIATE_TEST_SUITE_P(Loops, NestedLoopTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RunMessageLoop" : "QtLoop"; });

TEST(QtLoopTest, PeekMessageOnTheGuiThreadReturnsOurMessagesAndLetsQtRun) {
  TestWindow window;
  int handled = 0;
  window.OnMessage(kPlain,
                   [&](WPARAM wp, LPARAM) { return static_cast<LRESULT>(handled += int(wp)); });
  ASSERT_TRUE(window.Create());
  bool qtRan = false;
  QTimer::singleShot(0, [&] { qtRan = true; });
  std::thread poster([h = window.GetSafeHwnd()] { PostMessage(h, kPlain, 3, 0); });
  poster.join();
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, kPlain, kPlain, PM_NOREMOVE));
  EXPECT_TRUE(qtRan);
  EXPECT_EQ(handled, 0);  // the pump left it to the caller
  ASSERT_TRUE(PeekMessage(&msg, nullptr, kPlain, kPlain, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, window.GetSafeHwnd());
  EXPECT_EQ(DispatchMessage(&msg), 3);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, kPlain, kPlain, PM_REMOVE));
}

TEST(QtLoopTest, ThreadFilterSeesMessagesFirstAndMaySwallowThem) {
  TestWindow window;
  std::vector<WPARAM> handled, filtered;
  window.OnMessage(kPlain, [&](WPARAM wp, LPARAM) {
    handled.push_back(wp);
    return 0;
  });
  ASSERT_TRUE(window.Create());
  auto previous = SetThreadMessageFilter([&](MSG& msg) {
    if (msg.message != kPlain) return false;
    filtered.push_back(msg.wParam);
    return msg.wParam % 2 == 1;  // odd ones are handled by the filter
  });
  for (WPARAM i = 0; i < 6; ++i) window.PostMessage(kPlain, i);
  ASSERT_TRUE(PumpUntil([&] { return filtered.size() == 6; }));
  SetThreadMessageFilter(previous);
  EXPECT_EQ(filtered, (std::vector<WPARAM>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(handled, (std::vector<WPARAM>{0, 2, 4}));
}

TEST(QtLoopTest, FilteredGetMessageOnTheGuiThreadLeavesOtherWorkForLater) {
  TestWindow window;
  int ticks = 0;
  window.OnMessage(WM_TIMER, [&](WPARAM, LPARAM) { return LRESULT(++ticks); });
  ASSERT_TRUE(window.Create());
  ASSERT_TRUE(window.SetTimer(1, 10));
  std::thread poster([h = window.GetSafeHwnd()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // several timer periods
    PostMessage(h, kPlain, 6, 0);
  });
  MSG msg;
  ASSERT_EQ(GetMessage(&msg, nullptr, kPlain, kPlain), TRUE);
  poster.join();
  EXPECT_EQ(msg.message, kPlain);
  EXPECT_EQ(msg.wParam, 6u);
  EXPECT_EQ(ticks, 0);  // the wait neither took nor let anyone else dispatch the timer
  EXPECT_TRUE(PumpUntil([&] { return ticks > 0; }));
}
