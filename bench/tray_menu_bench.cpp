// Opening the tray menu of a 99-track disc: from the call that shows it to its first painted frame,
// against what a Qt programmer would pick instead, set up the usual way, in the same run.
//
//   OpenToFirstPaint/PopupMenu: the player's CCustPopupMenu with the header, the scroll arrows and
//     eight of the 99 tracks (the track entries measure all 99 positions once, as the menu does),
//     a drives submenu, the mixer and seek entries and the usual commands.
//   OpenToFirstPaint/QMenuSameEntries: a QMenu with the same visible entries (header as a disabled
//     action, eight tracks with their times after a tab, a drives submenu, the commands).
//   OpenToFirstPaint/QMenuAllTracks: a QMenu that lists all 99 tracks (QMenu scrolls itself).
//
// Each iteration builds the menu, shows it and ends at the end of its first paint; the menu is then
// closed and deleted outside the timing. Runs on the platform Qt picks (offscreen without a display).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QPaintEvent>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>

#include "popup_menu.h"
#include "tray_menu_items.h"

using namespace player;

namespace {

constexpr int kTracks = 99;

class BenchHost : public TrayMenuHost {
 public:
  int PlayState() override { return 2; }
  int PlayOrderCount() override { return kTracks; }
  int PlayOrderTrack(int position) override { return position >= 0 && position < kTracks ? position : -1; }
  std::string TrackTitle(int track) override { return "A Tone Called Number " + std::to_string(track + 1); }
  int TrackFrames(int track) override { return (60 + track * 7) * 75; }
  int CurrentDrive() override { return 3; }
  QPixmap MenuCover() override { return {}; }
  int GetDisplayInt(const char*, int defaultValue) override { return defaultValue; }
  void SetDisplayInt(const char*, int) override {}
};

const char* const kCommands[] = {"Eject", "Stop", "Play/Pause", "Play order...", "Look the disc up",
                                 "Preferences...", "About Velmorin...", "Exit"};

// Ends the popup's loop at the end of its first paint.
class TimedPopupMenu : public CCustPopupMenu {
 public:
  using CCustPopupMenu::CCustPopupMenu;
  qint64 paintedAt = -1;
  QElapsedTimer* clock = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override {
    CCustPopupMenu::paintEvent(event);
    if (paintedAt < 0) {
      paintedAt = clock->nsecsElapsed();
      EndModalLoop(-1);
    }
  }
};

class TimedQMenu : public QMenu {
 public:
  qint64 paintedAt = -1;
  QElapsedTimer* clock = nullptr;
  QEventLoop* loop = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QMenu::paintEvent(event);
    if (paintedAt < 0) {
      paintedAt = clock->nsecsElapsed();
      if (loop) loop->quit();
    }
  }
};

void BM_PopupMenu(benchmark::State& state) {
  BenchHost host;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    auto menu = std::make_unique<TimedPopupMenu>(&host);
    menu->clock = &clock;
    menu->SetToolbar(IDR_MENU_TOOLBAR);
    for (int i = 0; i < 3; ++i) menu->AppendItem(0, kCommands[i], 32018 + static_cast<UINT>(i));
    menu->AppendItem(kMenuSeparator, "", 0);
    menu->AppendCustomItem(kMenuGrayed | kMenuDisabled,
                           std::make_unique<CHeaderPopupMenuItem>("The Generators", "Ninety-Nine Tones", &host, true), 0);
    AppendTrackList(*menu, 8, 50);
    menu->AppendItem(kMenuSeparator, "", 0);
    auto drives = std::make_unique<CCustPopupMenu>(&host);
    for (int d = 3; d < 6; ++d) drives->AppendCustomItem(0, std::make_unique<CDeviceMenuItem>(&host, d), 32671u + static_cast<UINT>(d));
    menu->AppendSubmenu(kMenuPopup, "Drives", std::move(drives));
    for (int i = 3; i < 8; ++i) menu->AppendItem(0, kCommands[i], 32100 + static_cast<UINT>(i));
    menu->TrackPopup(QRect(300, 200, 0, 0), nullptr, nullptr, 0);
    state.SetIterationTime(static_cast<double>(menu->paintedAt) / 1e9);
    state.PauseTiming();
    menu.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_QMenu(benchmark::State& state, bool allTracks) {
  BenchHost host;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    auto menu = std::make_unique<TimedQMenu>();
    menu->clock = &clock;
    for (int i = 0; i < 3; ++i) menu->addAction(kCommands[i]);
    menu->addSeparator();
    menu->addAction("The Generators - Ninety-Nine Tones")->setEnabled(false);
    const int first = allTracks ? 0 : 46, count = allTracks ? kTracks : 8;
    for (int p = first; p < first + count; ++p)
      menu->addAction(TrackEntryText(p, host.TrackTitle(p)) + "\t" + TrackEntryTime(host.TrackFrames(p)));
    menu->addSeparator();
    QMenu* drives = menu->addMenu("Drives");
    for (const char* d : {"D:", "E:", "F:"}) drives->addAction(d);
    for (int i = 3; i < 8; ++i) menu->addAction(kCommands[i]);
    QEventLoop loop;
    menu->loop = &loop;
    menu->popup(QPoint(300, 200));
    if (menu->paintedAt < 0) loop.exec();
    state.SetIterationTime(static_cast<double>(menu->paintedAt) / 1e9);
    state.PauseTiming();
    menu->close();
    menu.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}

// Offscreen grabs only print that they are not supported.
void QuietGrabWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.contains(QLatin1String("does not support"))) return;
  std::fprintf(stderr, "%s\n", qPrintable(message));
  if (type == QtFatalMsg) std::abort();
}

}  // namespace

BENCHMARK(BM_PopupMenu)->Name("OpenToFirstPaint/PopupMenu")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QMenu, same, false)->Name("OpenToFirstPaint/QMenuSameEntries")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QMenu, all, true)->Name("OpenToFirstPaint/QMenuAllTracks")->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(QuietGrabWarnings);
  QApplication app(argc, argv);
  QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
