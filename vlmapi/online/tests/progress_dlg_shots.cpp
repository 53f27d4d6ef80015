// Pictures of the worker progress dialog on a real display, for a person to look at:
//   progress-running.png     a worker under way: status, progress bar, elapsed and remaining time
//   progress-plain.png       the dialog before any progress report (status line only)
//   progress-cancelling.png  a cancel without a worker, with the language library's text
// Usage: progress_dlg_shots <output folder>. Exits non-zero when a picture could not be made.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "plat/resources/resources.h"
#include "vlmapi/progress_dlg.h"
#include "vlmtest/temp_env.h"

using namespace vlmapi;

namespace {

QString g_out;
int g_failures = 0;

void Settle(QWidget* window) {
  for (int i = 0; i < 100; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (window->windowHandle() && window->windowHandle()->isExposed()) break;
    QThread::msleep(10);
  }
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QGuiApplication::sync();
  }
}

// The screen's pixels where the window stands.
void Shoot(QWidget* window, const char* name) {
  Settle(window);
  const QRect frame = window->frameGeometry();
  QPixmap shot;
  if (QScreen* screen = window->screen()) shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  const QImage image = shot.isNull() ? window->grab().toImage() : shot.toImage();
  const QString path = g_out + "/" + name + ".png";
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "progress_dlg_shots: could not save %s\n", qPrintable(path));
    ++g_failures;
    return;
  }
  std::printf("%s\n", qPrintable(path));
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
  if (argc < 2) {
    std::fprintf(stderr, "usage: progress_dlg_shots <output folder>\n");
    return 2;
  }
  vlmtest::TempEnv env;
  QApplication::setStyle("Fusion");
  QApplication app(argc, argv);
  g_out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_out);
  if (!plat::LoadResourceLibrary((vlmtest::BinDir() / "libnls_en.so").c_str())) {
    std::fprintf(stderr, "progress_dlg_shots: the English library did not load\n");
    return 1;
  }
  Running();
  Plain();
  Cancelling();
  return g_failures == 0 ? 0 : 1;
}
