// Pictures of the player's tray icon as a desktop shows it: on the X server this runs on, a panel
// with a tray (Debian's trayer) is started, the program's tray port puts the playing icon with its
// tip into it, and each icon of the states is saved in a row, as the panel shows it.
//   player_tray_pictures <output folder>
// Ends with 77 (skipped) where trayer is missing.
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <cstdio>

#include "player_ids.h"
#include "qt_tray_port.h"
#include "vlmtest/ui_support.h"

namespace {

void Wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QString folder;
  if (int code = vlmtest::StartPictureProgram(argc, argv, &folder)) return code;
  if (QStandardPaths::findExecutable("trayer").isEmpty()) {
    std::fprintf(stderr, "trayer is not installed: no tray to show the icon in\n");
    return 77;
  }
  QProcess panel;
  panel.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "36",
                         "--SetDockType", "true", "--transparent", "false", "--tint", "0xd8d8d8", "--expand", "true"});
  if (!panel.waitForStarted(5000)) return 1;
  if (!WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000)) {
    std::fprintf(stderr, "the panel offers no tray\n");
    return 1;
  }

  int failures = 0;
  {
    player::QtTrayPort port(stdout);
    const std::string tip = "The Generators: Four Tones\nMorning Tone [0:12]";
    if (!port.ShowIcon(player::IDI_TRAY_PLAYING_1, tip)) {
      std::fprintf(stderr, "the port did not take the icon although a tray is there\n");
      return 1;
    }
    Wait(1500);  // embedding in the panel
    // Where the panel put the icon (the tip window's pictures come from the player's desktop test,
    // player_tray_desktop_test).
    const QRect where = port.IconGeometry();
    std::printf("icon at %d,%d %dx%d\n", where.x(), where.y(), where.width(), where.height());
    if (where.isEmpty()) ++failures;
    QScreen* screen = QApplication::primaryScreen();

    // Every state's icon in the tray, one after the other, side by side.
    const plat::UINT icons[] = {player::IDI_TRAY_NO_DISC, player::IDI_TRAY_DATA,      player::IDI_TRAY_IDLE,
                                player::IDI_TRAY_PLAYING_1, player::IDI_TRAY_PLAYING_2, player::IDI_TRAY_PAUSED_1,
                                player::IDI_TRAY_PAUSED_2};
    QImage row(7 * 48, 48, QImage::Format_RGB32);
    row.fill(QColor(0xd8, 0xd8, 0xd8));
    QPainter painter(&row);
    QCursor::setPos(0, 500);
    for (int i = 0; i < 7; ++i) {
      port.ShowIcon(icons[i], "state");
      Wait(400);
      const QRect g = port.IconGeometry();
      painter.drawImage(QRect(i * 48 + 4, 4, 40, 40), screen->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage());
    }
    painter.end();
    vlmtest::SavePicture(row, folder, "tray_icons_of_the_states");
    port.RemoveIcon();
  }
  panel.terminate();
  panel.waitForFinished(3000);
  return failures ? 1 : 0;
}
