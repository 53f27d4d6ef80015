// Pictures of the worker progress dialog on a real display, for a person to look at:
//   progress-running.png     a worker under way: status, progress bar, elapsed and remaining time
//   progress-plain.png       the dialog before any progress report (status line only)
//   progress-cancelling.png  a cancel without a worker, with the language library's text
// Usage: progress_dlg_shots <output folder>. Exits non-zero when a picture could not be made.
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "vlmapi/progress_dlg.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

QString g_out;
int g_failures = 0;

// The screen's pixels where the window stands.
void Shoot(QWidget* window, const char* name) {
  if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window), g_out, name)) ++g_failures;
}

// A dialog that shows its times, as the lookup's dialog does.
class TimedDlg : public CWorkerProgressDlg {
 protected:
  void UpdateElapsed(DWORD ms) override { ShowElapsedTime(ms); }
  void UpdateRemaining(DWORD ms) override { ShowRemainingTime(ms); }
};

struct Job {
  std::atomic<bool> stop{false};
};

// Reports like a lookup: a status line, then progress from 0 up, until the dialog lets it go.
plat::UINT Worker(void* param) {
  WorkerBlockRef block(param);
  Job* job = static_cast<Job*>(block->LockedRequest());
  if (!job) return 1;
  const plat::HWND window = block->window;
  PostProgressStatus(window, "Reading the album record from 127.0.0.1 (3 of 7)...");
  for (plat::UINT value = 0; value <= 4000; value += 500) {
    plat::SendMessage(window, VLM_MSG_PROGRESS_POS, value, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  while (block->LockedRequest() && !job->stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return 0;
}

void Running() {
  Job job;
  TimedDlg dlg;
  dlg.threadProc = Worker;
  dlg.request = &job;
  dlg.caption = "Looking up the disc";
  dlg.statusText = "Connecting to 127.0.0.1...";
  QTimer shot;
  shot.setSingleShot(true);
  QObject::connect(&shot, &QTimer::timeout, [&] {
    Shoot(dlg.GetWidget(), "progress-running");
    job.stop = true;
  });
  shot.start(4200);  // after the worker's reports and a few clock ticks
  dlg.DoModal();
}

void Plain() {
  CWorkerProgressDlg dlg;
  dlg.statusText = "Sending the disc's data to the submission server...";
  dlg.CreateModeless(nullptr);
  Shoot(dlg.GetWidget(), "progress-plain");
  dlg.DestroyDialog();
}

void Cancelling() {
  CWorkerProgressDlg dlg;
  dlg.caption = "Scanning the media folder";
  dlg.CreateModeless(nullptr);
  dlg.SetStatusText("Reading tags of track 4...");
  dlg.SetProgress(6300);
  if (auto* cancel = dlg.GetDlgItem(plat::IDCANCEL)) QMetaObject::invokeMethod(cancel, "click");
  Shoot(dlg.GetWidget(), "progress-cancelling");
  if (dlg.PumpAndCheckCancel()) {
    std::fprintf(stderr, "progress_dlg_shots: the cancel was not seen\n");
    ++g_failures;
  }
  dlg.DestroyDialog();
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_out)) return code;
  Running();
  Plain();
  Cancelling();
  return g_failures == 0 ? 0 : 1;
}
