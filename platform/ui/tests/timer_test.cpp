// Timers by id: delivery on the owner's thread with the id, KillTimer, replacing an id, and timers
// driven by Qt's loop on the GUI thread. Waits are generous upper bounds, never measurements.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "plat/ui/messages.h"
#include "ui_test_support.h"

using namespace plat;
using vlmtest::PumpUntil;
using uitest::TestWindow;
using uitest::WindowThread;

namespace {

constexpr UINT kSetTimer = WM_APP + 20;   // wParam id, lParam elapse
constexpr UINT kKillTimer = WM_APP + 21;  // wParam id
constexpr UINT kCounts = WM_APP + 22;     // answers the count of timer wParam

// Counts WM_TIMER per id, on the owner thread; other threads read the counts by SendMessage,
// which also orders the read after every tick the owner has handled.
struct TimerLog {
  std::map<UINT_PTR, int> ticks;
  std::set<DWORD> threads;
  void Attach(TestWindow& w) {
    w.OnMessage(WM_TIMER, [this](WPARAM id, LPARAM lp) {
      ++ticks[id];
      threads.insert(GetCurrentThreadId());
      return lp;  // always 0 for a timer
    });
    w.OnMessage(kSetTimer,
                [&w](WPARAM id, LPARAM ms) { return LRESULT(w.SetTimer(id, UINT(ms))); });
    w.OnMessage(kKillTimer, [&w](WPARAM id, LPARAM) { return LRESULT(w.KillTimer(id)); });
    w.OnMessage(kCounts, [this](WPARAM id, LPARAM) { return LRESULT(ticks[id]); });
  }
};

int Ticks(HWND h, UINT_PTR id) { return static_cast<int>(SendMessage(h, kCounts, id, 0)); }

bool WaitTicks(HWND h, UINT_PTR id, int atLeast) {
  return PumpUntil([&] { return Ticks(h, id) >= atLeast; });
}

}  // namespace

TEST(TimerTest, FiresWithItsIdOnTheOwnerAndStopsAfterKillTimer) {
  TimerLog log;
  WindowThread worker([&](TestWindow& w) { log.Attach(w); });
  HWND h = worker.Start();
  // Set from another thread than the owner: the ticks still arrive on the owner.
  EXPECT_EQ(SetTimer(h, 7, 10), 7u);
  EXPECT_EQ(SendMessage(h, kSetTimer, 9, 15), 9);
  ASSERT_TRUE(WaitTicks(h, 7, 3));
  ASSERT_TRUE(WaitTicks(h, 9, 3));
  EXPECT_TRUE(SendMessage(h, kKillTimer, 7, 0));
  int frozen = Ticks(h, 7);
  ASSERT_TRUE(WaitTicks(h, 9, Ticks(h, 9) + 5));  // time passes for the killed timer too
  EXPECT_EQ(Ticks(h, 7), frozen);
  EXPECT_FALSE(KillTimer(h, 7));
  EXPECT_TRUE(KillTimer(h, 9));
  EXPECT_EQ(Ticks(h, 0), 0);
  worker.Stop();
  EXPECT_EQ(log.threads, std::set<DWORD>{worker.ThreadId()});
}

TEST(TimerTest, SettingARunningIdReplacesIt) {
  TimerLog log;
  WindowThread worker([&](TestWindow& w) { log.Attach(w); });
  HWND h = worker.Start();
  // An hour-long timer shortened: it fires soon, so the new period took over.
  ASSERT_TRUE(SetTimer(h, 5, 3600 * 1000));
  ASSERT_TRUE(SetTimer(h, 5, 10));
  ASSERT_TRUE(WaitTicks(h, 5, 2));
  // A short timer lengthened: while a 10 ms reference ticks twenty times it stays silent.
  ASSERT_TRUE(SetTimer(h, 5, 3600 * 1000));
  int before = Ticks(h, 5);
  ASSERT_TRUE(SetTimer(h, 8, 10));
  ASSERT_TRUE(WaitTicks(h, 8, 20));
  EXPECT_EQ(Ticks(h, 5), before);
  worker.Stop();
}

TEST(TimerTest, BadHandlesAndUnknownIds) {
  TestWindow window;
  ASSERT_TRUE(window.Create());
  EXPECT_EQ(SetTimer(nullptr, 1, 10), 0u);
  EXPECT_EQ(SetTimer(TokenToHandle(0x12345678), 1, 10), 0u);
  EXPECT_FALSE(KillTimer(window.GetSafeHwnd(), 42));
  EXPECT_EQ(window.SetTimer(0, 50), 1u);  // id 0 is a valid id; success is still nonzero
  EXPECT_TRUE(window.KillTimer(0));
}

TEST(TimerTest, GuiThreadTimersRunFromQtsLoop) {
  TimerLog log;
  TestWindow window;
  log.Attach(window);
  ASSERT_TRUE(window.Create());
  ASSERT_TRUE(window.SetTimer(1234, 10));
  ASSERT_TRUE(window.SetTimer(1235, 10));
  ASSERT_TRUE(PumpUntil([&] { return log.ticks[1234] >= 3 && log.ticks[1235] >= 3; }));
  EXPECT_TRUE(window.KillTimer(1234));
  int frozen = log.ticks[1234];
  int reference = log.ticks[1235];
  ASSERT_TRUE(PumpUntil([&] { return log.ticks[1235] >= reference + 5; }));
  EXPECT_EQ(log.ticks[1234], frozen);
  EXPECT_EQ(log.threads, std::set<DWORD>{GetCurrentThreadId()});
}
