// The worker progress dialog: its arithmetic, the worker's end, the cancel paths of both modes,
// the shared block's life, and status texts sent and posted from other threads.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "plat/resources/resources.h"
#include "vlmapi/progress_dlg.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

VLM_USE_QT_APPLICATION();

class ProgressDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(QApplication::instance(), nullptr);
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  }
  void TearDown() override { EXPECT_EQ(WorkerSharedBlock::LiveCount(), 0) << "every shared block was freed"; }
};

using vlmtest::ClickCancel;

std::string StatusOf(plat::Dialog& dlg) { return dlg.GetDlgItemText(IDC_PROGRESS_STATUS); }

// --- Model ---------------------------------------------------------------------------------------

TEST(WorkerProgressModel, TheEstimateNeedsAReportOfZeroFirst) {
  struct Step {
    plat::DWORD now;
    plat::UINT value;
    plat::DWORD remainingAt;  // the remaining time asked for right after the report
    bool estimate;
    plat::DWORD remaining;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"0, then a quarter after ten seconds: thirty seconds to go; no progress for ten more: sixty",
       {{1000, 0, 1000, false, 0}, {11000, 2500, 11000, true, 30000}, {21000, 2500, 21000, true, 60000}}},
      {"a later 0 clears the estimate",
       {{1000, 0, 1000, false, 0}, {11000, 2500, 11000, true, 30000}, {12000, 0, 12000, false, 0}}},
      {"the estimate follows each report",
       {{0, 0, 0, false, 0}, {5000, 5000, 5000, true, 5000}, {6000, 9000, 6000, true, 667}}},
      {"without a first 0 there is never an estimate",
       {{1000, 1000, 1000, false, 0}, {5000, 5000, 5000, false, 0}, {9000, 9000, 9000, false, 0}}},
      {"a second 0 does not move the origin",
       {{1000, 0, 1000, false, 0}, {6000, 0, 6000, false, 0}, {11000, 5000, 11000, true, 10000}}},
      {"a report at the origin's own tick sets nothing",
       {{1000, 0, 1000, false, 0}, {1000, 5000, 1000, false, 0}}},
      {"the estimate passed: nothing remains",
       {{1000, 0, 1000, false, 0}, {2000, 5000, 2000, true, 1000}, {2000, 5000, 9000, true, 0}}},
      {"the tick counter wraps between the reports",
       {{0xFFFFF000u, 0, 0xFFFFF000u, false, 0}, {0x00000F00u, 5000, 0x00000F00u, true, 7936}}},
  };
  for (const Case& c : cases) {
    WorkerProgressModel model;
    model.Start(0);
    for (const Step& s : c.steps) {
      EXPECT_TRUE(model.SetProgress(s.value, s.now)) << c.what;
      EXPECT_EQ(model.HasEstimate(), s.estimate) << c.what << " at " << s.now;
      EXPECT_EQ(model.Remaining(s.remainingAt), s.remaining) << c.what << " at " << s.remainingAt;
    }
  }
}

TEST(WorkerProgressModel, ElapsedTimeBarPositionAndDurationText) {
  WorkerProgressModel model;
  EXPECT_FALSE(model.Started());
  model.Start(5000);
  EXPECT_TRUE(model.Started());
  EXPECT_EQ(model.Elapsed(65000), 60000u);
  model.Start(0xFFFFFF00u);
  EXPECT_EQ(model.Elapsed(0x100u), 0x200u) << "across the counter's wrap";

  struct Bar {
    plat::UINT value;
    int position;
  } bars[] = {{0, 0}, {99, 0}, {100, 1}, {2500, 25}, {9999, 99}, {10000, 100}, {25000, 100}};
  for (const Bar& b : bars) EXPECT_EQ(WorkerProgressModel::BarPosition(b.value), b.position) << b.value;

  struct Duration {
    plat::DWORD ms;
    const char* text;
  } durations[] = {{0, "0:00:00"},         {999, "0:00:00"},       {59999, "0:00:59"}, {60000, "0:01:00"},
                   {3599999, "0:59:59"}, {3723000, "1:02:03"},   {36000000, "10:00:00"},
                   {0xFFFFFFFFu, "1193:02:47"}};
  for (const Duration& d : durations) EXPECT_EQ(WorkerProgressModel::FormatDuration(d.ms), d.text) << d.ms;
}

TEST(WorkerProgressModel, ACancelledModelIgnoresReports) {
  WorkerProgressModel model;
  model.Start(0);
  EXPECT_TRUE(model.SetProgress(0, 1000));
  model.MarkCancelled();
  EXPECT_FALSE(model.SetProgress(5000, 2000));
  EXPECT_FALSE(model.HasEstimate());
}

// --- Workers -------------------------------------------------------------------------------------

// What a test does to its worker, and what the worker saw. Lives in the test, longer than any
// request, which the caller may free as soon as DoModal returns.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int delayMs = -1;  // >= 0: the worker's "network work" takes this long instead of waiting for Open
  std::atomic<bool> wrote{false};
  std::atomic<bool> sawCancel{false};
  std::atomic<bool> sawQuit{false};
  std::atomic<bool> working{false};

  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  void Work() {
    working = true;
    if (delayMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      return;
    }
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return open; });
  }
};

struct Request {
  Gate* gate = nullptr;
  int answer = 0;
};

// A shared-block worker as the lookup workers are written: read under the lock, work unlocked,
// write under the lock only while the request is still there.
plat::UINT SharedBlockWorker(void* param) {
  WorkerBlockRef block(param);
  Gate* gate = nullptr;
  {
    plat::CriticalSectionGuard guard(block->lock);
    auto* request = static_cast<Request*>(block->request);
    if (!request) return 1;  // cancelled before the worker got going: nothing to tell
    gate = request->gate;
  }
  gate->Work();
  plat::CriticalSectionGuard guard(block->lock);
  if (auto* request = static_cast<Request*>(block->request)) {
    request->answer = 42;
    gate->wrote = true;
  } else {
    gate->sawCancel = true;
  }
  return 0;
}

// A message-loop worker: runs until WM_QUIT, or until its gate opens.
plat::UINT MessageLoopWorker(void* param) {
  auto* request = static_cast<Request*>(param);
  Gate* gate = request->gate;
  for (;;) {
    plat::MSG msg;
    while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
      if (msg.message == plat::WM_QUIT) {
        gate->sawQuit = true;
        return static_cast<plat::UINT>(msg.wParam);
      }
    }
    {
      std::lock_guard lock(gate->mutex);
      if (gate->open) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  request->answer = 7;
  return 0;
}

TEST_F(ProgressDlgTest, AWorkerThatEndsClosesTheDialogWithOk) {
  for (int delayMs : {0, 200}) {
    Gate gate;
    gate.delayMs = delayMs;
    Request request{&gate};
    CWorkerProgressDlg dlg;
    dlg.threadProc = SharedBlockWorker;
    dlg.request = &request;
    dlg.statusText = "Looking up the disc";
    std::string shown;
    const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] { shown = StatusOf(dlg); });
    EXPECT_EQ(result, plat::IDOK) << delayMs << " ms";
    EXPECT_EQ(request.answer, 42) << delayMs << " ms";
    EXPECT_TRUE(gate.wrote);
    EXPECT_EQ(shown, "Looking up the disc") << "the preset status shows from the start";
    EXPECT_EQ(dlg.WorkerThread().Wait(0), plat::WAIT_OBJECT_0) << "the dialog ended because the thread did";
    EXPECT_EQ(dlg.request, nullptr) << "the dialog forgets the request when it goes";
  }
}

TEST_F(ProgressDlgTest, CancelDetachesARunningSharedBlockWorker) {
  struct Case {
    const char* what;
    const char* question;
  } cases[] = {{"without a question", ""}, {"with the question answered Yes", "Stop the lookup?"}};
  for (const Case& c : cases) {
    Gate gate;
    auto request = std::make_unique<Request>();
    request->gate = &gate;
    vlmtest::RecordingResponder responder(plat::IDYES);
    CWorkerProgressDlg dlg;
    dlg.threadProc = SharedBlockWorker;
    dlg.request = request.get();
    dlg.confirmationQuestion = c.question;
    // Cancel once the worker is at work (it has read its request).
    const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] {
      ASSERT_TRUE(vlmtest::PumpUntil([&] { return gate.working.load(); }));
      ClickCancel(dlg);
    });
    EXPECT_EQ(result, plat::IDCANCEL) << c.what;
    // The caller may free the request at once: the worker no longer touches it.
    request.reset();
    if (*c.question) {
      ASSERT_EQ(responder.requests.size(), 1u) << c.what;
      EXPECT_EQ(responder.requests[0].text, c.question);
      EXPECT_EQ(responder.requests[0].type, plat::MB_YESNO | plat::MB_ICONQUESTION);
    } else {
      EXPECT_TRUE(responder.requests.empty()) << c.what;
    }
    EXPECT_EQ(WorkerSharedBlock::LiveCount(), 1) << c.what << ": the running worker still holds the block";
    gate.Open();
    EXPECT_EQ(dlg.WorkerThread().Wait(plat::INFINITE), plat::WAIT_OBJECT_0);
    EXPECT_TRUE(gate.sawCancel) << c.what;
    EXPECT_FALSE(gate.wrote) << c.what;
    EXPECT_EQ(WorkerSharedBlock::LiveCount(), 0) << c.what << ": the worker, last to let go, freed the block";
  }
}

TEST_F(ProgressDlgTest, CancelAnsweredNoLeavesTheWorkerRunning) {
  Gate gate;
  Request request{&gate};
  vlmtest::RecordingResponder responder(plat::IDNO);
  CWorkerProgressDlg dlg;
  dlg.threadProc = SharedBlockWorker;
  dlg.request = &request;
  dlg.confirmationQuestion = "Stop the lookup?";
  bool stillOpen = false;
  const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] {
    ClickCancel(dlg);
    vlmtest::Later([&] {
      stillOpen = dlg.IsCreated() && dlg.GetWidget()->isVisible();
      gate.Open();
    });
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(responder.requests.size(), 1u);
  EXPECT_EQ(result, plat::IDOK) << "the worker ended by itself";
  EXPECT_EQ(request.answer, 42);
  EXPECT_FALSE(gate.sawCancel);
}

TEST_F(ProgressDlgTest, CancelAfterTheWorkerEndedButBeforeTheTimerSawItGivesOk) {
  Gate gate;
  gate.delayMs = 0;
  Request request{&gate};
  CWorkerProgressDlg dlg;
  dlg.threadProc = SharedBlockWorker;
  dlg.request = &request;
  const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] {
    ASSERT_EQ(dlg.WorkerThread().Wait(plat::INFINITE), plat::WAIT_OBJECT_0);
    ClickCancel(dlg);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(request.answer, 42) << "the worker's result stands";
}

TEST_F(ProgressDlgTest, MessageLoopModeCancelPostsQuitAndWaitsForTheThread) {
  Gate gate;
  Request request{&gate};
  CWorkerProgressDlg dlg;
  dlg.threadProc = MessageLoopWorker;
  dlg.request = &request;
  dlg.messageLoopMode = plat::TRUE;
  const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] { ClickCancel(dlg); });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_TRUE(gate.sawQuit);
  EXPECT_EQ(dlg.WorkerThread().Wait(0), plat::WAIT_OBJECT_0) << "the dialog stayed until the thread had ended";
  EXPECT_EQ(request.answer, 0);

  // The same worker ending by itself.
  Gate gate2;
  Request request2{&gate2};
  CWorkerProgressDlg dlg2;
  dlg2.threadProc = MessageLoopWorker;
  dlg2.request = &request2;
  dlg2.messageLoopMode = plat::TRUE;
  EXPECT_EQ(vlmtest::RunModal(dlg2, [&] { gate2.Open(); }), plat::IDOK);
  EXPECT_EQ(request2.answer, 7);
  EXPECT_FALSE(gate2.sawQuit);
}

TEST_F(ProgressDlgTest, CancelWithoutAWorkerOnlyMarksTheDialogCancelled) {
  CWorkerProgressDlg dlg;
  dlg.caption = "Scanning";
  ASSERT_TRUE(dlg.CreateModeless(nullptr));
  EXPECT_EQ(dlg.GetWindowText(), "Scanning");
  dlg.SetStatusText("Step 1");
  EXPECT_TRUE(dlg.PumpAndCheckCancel());
  ClickCancel(dlg);
  EXPECT_EQ(StatusOf(dlg), plat::LoadString(IDS_PROGRESS_CANCELLING));
  EXPECT_EQ(StatusOf(dlg), "Cancelling...");
  EXPECT_FALSE(dlg.PumpAndCheckCancel());
  EXPECT_TRUE(dlg.IsCreated());
  EXPECT_TRUE(dlg.GetWidget()->isVisible()) << "the dialog stays open for its caller to close";
  dlg.SetStatusText("Step 2");
  dlg.SetProgress(5000);
  EXPECT_EQ(StatusOf(dlg), "Cancelling...") << "status updates are ignored once cancelled";
  EXPECT_TRUE(dlg.GetDlgItem(IDC_PROGRESS_BAR)->isHidden()) << "so are progress reports";
  EXPECT_TRUE(dlg.DestroyDialog());
}

TEST_F(ProgressDlgTest, PumpAndCheckCancelPassesWmQuitOnToTheCallersLoop) {
  CWorkerProgressDlg dlg;
  ASSERT_TRUE(dlg.CreateModeless(nullptr));
  plat::PostQuitMessage(5);
  EXPECT_FALSE(dlg.PumpAndCheckCancel());
  plat::MSG msg;
  ASSERT_TRUE(plat::PeekMessage(&msg, nullptr, plat::WM_QUIT, plat::WM_QUIT, plat::PM_REMOVE))
      << "the quit is posted again";
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_TRUE(dlg.PumpAndCheckCancel()) << "not cancelled: only the quit ended the pump";
  dlg.DestroyDialog();
}

TEST_F(ProgressDlgTest, StatusAndProgressMessagesFromOtherThreads) {
  CWorkerProgressDlg dlg;
  ASSERT_TRUE(dlg.CreateModeless(nullptr));
  const plat::HWND hwnd = dlg.GetSafeHwnd();
  auto* bar = qobject_cast<QProgressBar*>(dlg.GetDlgItem(IDC_PROGRESS_BAR));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isHidden()) << "hidden until the first report";

  struct Case {
    const char* what;
    std::function<void()> send;  // runs on a worker thread
    std::string status;
  } cases[] = {
      {"a text the sender keeps",
       [&] { plat::SendMessage(hwnd, VLM_MSG_PROGRESS_STATUS, reinterpret_cast<plat::WPARAM>("Querying server"), 0); },
       "Querying server"},
      {"both parameters 0 empty the line", [&] { plat::SendMessage(hwnd, VLM_MSG_PROGRESS_STATUS, 0, 0); }, ""},
      {"a posted heap copy", [&] { EXPECT_TRUE(PostProgressStatus(hwnd, "Reading record 3 of 7")); },
       "Reading record 3 of 7"},
      {"a heap text beside a sender's text: the sender's shows (and the heap text is freed)",
       [&] {
         char* heap = static_cast<char*>(std::malloc(8));
         std::strcpy(heap, "ignored");
         plat::PostMessage(hwnd, VLM_MSG_PROGRESS_STATUS, reinterpret_cast<plat::WPARAM>("kept by sender"),
                           reinterpret_cast<plat::LPARAM>(heap));
       },
       "kept by sender"},
  };
  for (const Case& c : cases) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      c.send();
      done = true;
    });
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return done.load() && PendingProgressStatusCount(hwnd) == 0; }));
    worker.join();
    dlg.PumpAndCheckCancel();
    EXPECT_EQ(StatusOf(dlg), c.status) << c.what;
  }
  EXPECT_EQ(PendingProgressStatusCount(hwnd), 0);

  std::thread progress([&] { plat::SendMessage(hwnd, VLM_MSG_PROGRESS_POS, 2500, 0); });
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return !bar->isHidden(); }));
  progress.join();
  EXPECT_EQ(bar->value(), 25);
  dlg.DestroyDialog();
}

TEST_F(ProgressDlgTest, AStatusThatLooksLikeMarkupShowsAsItsCharacters) {
  CWorkerProgressDlg dlg;
  ASSERT_TRUE(dlg.CreateModeless(nullptr));
  // A status line quoting a server's answer.
  const std::string status = std::string("Reading ") + vlmtest::kMarkupPayload;
  plat::SendMessage(dlg.GetSafeHwnd(), VLM_MSG_PROGRESS_STATUS, reinterpret_cast<plat::WPARAM>(status.c_str()), 0);
  dlg.PumpAndCheckCancel();
  auto* label = qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_PROGRESS_STATUS));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(vlmtest::ShownText(label).toStdString(), status);
  dlg.DestroyDialog();
}

TEST_F(ProgressDlgTest, PostedTextsAreFreedWhenTheDialogGoesFirst) {
  auto dlg = std::make_unique<CWorkerProgressDlg>();
  ASSERT_TRUE(dlg->CreateModeless(nullptr));
  const plat::HWND hwnd = dlg->GetSafeHwnd();
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(PostProgressStatus(hwnd, "step"));
  });
  poster.join();
  EXPECT_EQ(PendingProgressStatusCount(hwnd), 3) << "posted, not yet taken";
  dlg->DestroyDialog();
  EXPECT_EQ(PendingProgressStatusCount(hwnd), 0) << "freed by the dialog as it went";
  EXPECT_FALSE(PostProgressStatus(hwnd, "too late")) << "a gone window takes nothing";
  EXPECT_EQ(PendingProgressStatusCount(nullptr), 0);

  // Deleting a modeless dialog without DestroyDialog goes the same way.
  auto other = std::make_unique<CWorkerProgressDlg>();
  ASSERT_TRUE(other->CreateModeless(nullptr));
  const plat::HWND otherHwnd = other->GetSafeHwnd();
  EXPECT_TRUE(PostProgressStatus(otherHwnd, "step"));
  other.reset();
  EXPECT_EQ(PendingProgressStatusCount(nullptr), 0);
  EXPECT_FALSE(plat::IsWindow(otherHwnd));
}

// A dialog that shows its times, on a clock the test sets.
class ClockedDlg : public CWorkerProgressDlg {
 public:
  plat::DWORD now = 100000;
  std::vector<plat::DWORD> elapsed, remaining;

 protected:
  plat::DWORD TickCount() const override { return now; }
  void UpdateElapsed(plat::DWORD ms) override {
    elapsed.push_back(ms);
    ShowElapsedTime(ms);
  }
  void UpdateRemaining(plat::DWORD ms) override {
    remaining.push_back(ms);
    ShowRemainingTime(ms);
  }
};

TEST_F(ProgressDlgTest, TheClockShowsElapsedAndRemainingTimeOnceThereIsAnEstimate) {
  ClockedDlg dlg;
  ASSERT_TRUE(dlg.CreateModeless(nullptr));
  EXPECT_TRUE(dlg.GetDlgItem(IDC_PROGRESS_ELAPSED)->isHidden()) << "nothing written yet";
  auto tick = [&](plat::DWORD at) {
    dlg.now = at;
    dlg.SendMessage(plat::WM_TIMER, kClockTimer, 0);
  };
  tick(105000);
  EXPECT_EQ(dlg.elapsed, (std::vector<plat::DWORD>{5000}));
  EXPECT_TRUE(dlg.remaining.empty()) << "no estimate yet";
  EXPECT_EQ(dlg.GetDlgItemText(IDC_PROGRESS_ELAPSED), "0:00:05");
  EXPECT_FALSE(dlg.GetDlgItem(IDC_PROGRESS_ELAPSED)->isHidden());

  dlg.now = 110000;
  dlg.SendMessage(VLM_MSG_PROGRESS_POS, 0, 0);
  dlg.now = 120000;
  dlg.SendMessage(VLM_MSG_PROGRESS_POS, 2500, 0);
  tick(120000);
  EXPECT_EQ(dlg.remaining, (std::vector<plat::DWORD>{30000}));
  EXPECT_EQ(dlg.GetDlgItemText(IDC_PROGRESS_REMAINING), "0:00:30");
  tick(200000);
  EXPECT_EQ(dlg.remaining.back(), 0u) << "an estimate that has passed shows 0";

  dlg.SendMessage(VLM_MSG_PROGRESS_POS, 0, 0);
  const std::size_t before = dlg.remaining.size();
  tick(201000);
  EXPECT_EQ(dlg.remaining.size(), before) << "a later 0 cleared the estimate";
  EXPECT_EQ(dlg.elapsed.back(), 101000u);
  dlg.DestroyDialog();
}

// Many detaching cancels at different moments while the worker keeps writing: the worker never
// writes into a request the caller has freed, and the block is freed once both sides let go.
// Worth most under the sanitizers, which see any touch of freed memory or unlocked access.
struct Counter {
  std::atomic<int>* writes;
  int value = 0;
};

plat::UINT BusyWorker(void* param) {
  WorkerBlockRef block(param);
  std::atomic<int>* writes = nullptr;
  {
    plat::CriticalSectionGuard guard(block->lock);
    auto* counter = static_cast<Counter*>(block->request);
    if (!counter) return 1;
    writes = counter->writes;
  }
  for (int i = 0; i < 400; ++i) {
    {
      plat::CriticalSectionGuard guard(block->lock);
      auto* counter = static_cast<Counter*>(block->request);
      if (!counter) return 2;
      ++counter->value;
      ++*writes;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}

TEST_F(ProgressDlgTest, ManyCancelsAtDifferentMomentsNeverLetTheWorkerTouchAFreedRequest) {
  for (int round = 0; round < 8; ++round) {
    std::atomic<int> writes{0};
    auto counter = std::make_unique<Counter>();
    counter->writes = &writes;
    CWorkerProgressDlg dlg;
    dlg.threadProc = BusyWorker;
    dlg.request = counter.get();
    const int cancelAfter = 1 + round * 7;
    const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] {
      ASSERT_TRUE(vlmtest::PumpUntil([&] { return writes.load() >= cancelAfter; }));
      ClickCancel(dlg);
    });
    EXPECT_EQ(result, plat::IDCANCEL) << "round " << round;
    counter.reset();  // freed while the worker may still run
    EXPECT_EQ(dlg.WorkerThread().Wait(plat::INFINITE), plat::WAIT_OBJECT_0);
    EXPECT_LT(writes.load(), 400) << "round " << round << ": the worker stopped at the cancel";
    EXPECT_EQ(WorkerSharedBlock::LiveCount(), 0) << "round " << round;
  }
}

}  // namespace
