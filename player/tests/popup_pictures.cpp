// Pictures of the player's popup menus as the screen shows them, over a plain desktop:
//   popup_menu_icons_side_bar   a tray-like menu with icons, a bold default, checks, a disabled
//                               entry, submenu arrows and the side bar, one entry hot
//   popup_submenu_open          the same menu with its drives submenu opened by hovering
//   popup_entry_menu            the right-click menu over the bold default entry (checked)
//   popup_track_list_99         a 99-track disc's track list: header, arrows, eight tracks
//                               around the current one, the down arrow hot and repeating
//   popup_pane_docked_left      a pane torn off its menu by its strip and dropped at the left edge
//   popup_pane_slid_away        the same pane after the pointer left it: a thin band stays
//   popup_mixer_pane            a tray menu with its track list and the mixer pane open (a card
//                               with volume and bass, no treble)
//   popup_seek_pane             the same menu with the seek pane open over a four-minute track
//   popup_long_title            a track list whose second title runs to 5,014 characters, its entry
//                               hot and its tip with the whole title
//   popup_seek_pane_dragging    the seek pane's thumb dragged by the real pointer, its time in the tip
//   popup_mixer_pane_dragging   the mixer pane's volume dragged the same way, its value in the tip
// Last, real X input (xdotool, when installed) checks the grabs: the pointer moved over an entry
// makes it hot, a click on it chooses it, a click on the desktop outside ends the loop.
//   player_popup_pictures <output folder>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "menu_panes.h"
#include "player_ids.h"
#include "popup_bar.h"
#include "popup_menu.h"
#include "popup_script.h"
#include "tray_menu_items.h"
#include "tray_tip_window.h"
#include "vlmtest/ui_support.h"

using namespace player;

namespace {

void Wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QImage Grab(const QRect& area) {
  Wait(300);
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

QImage Enlarged(const QImage& image) {
  return image.scaled(image.width() * 2, image.height() * 2, Qt::KeepAspectRatio, Qt::FastTransformation);
}

// Input where the X server would send it while a bar holds the grab. The real pointer goes there
// too, so that the events the X server sends on its own (crossing, motion) agree.
void Send(QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::NoButton) {
  QCursor::setPos(global);
  QWidget* w = QWidget::mouseGrabber();
  if (!w) {
    std::fprintf(stderr, "no bar holds the grab\n");
    return;
  }
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons();
  QMouseEvent event(type, w->mapFromGlobal(QPointF(global)), QPointF(global), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

void Escape() {
  if (QWidget* w = QWidget::keyboardGrabber()) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
  }
}

// A slower pace than the tests: a person's pointer, and time for the X server to paint.
struct Script : popuptest::Script {
  Script() : popuptest::Script(250, 0) {}
};

class DemoHost : public TrayMenuHost {
 public:
  explicit DemoHost(int tracks) : count_(tracks) {
    QImage cover(34, 34, QImage::Format_RGB32);
    QPainter p(&cover);
    QLinearGradient g(0, 0, 34, 34);
    g.setColorAt(0, QColor("#e39a1c"));
    g.setColorAt(1, QColor("#7d4fb0"));
    p.fillRect(cover.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor("#f4f4f4"));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(17, 17), 10, 10);
    p.setBrush(QColor("#202020"));
    p.drawEllipse(QPoint(17, 17), 3, 3);
    cover_ = QPixmap::fromImage(cover);
  }
  int PlayState() override { return kPlaying; }
  int PlayOrderCount() override { return count_; }
  int PlayOrderTrack(int position) override { return position >= 0 && position < count_ ? position : -1; }
  std::string TrackTitle(int track) override {
    if (track == longTrack) return longTitle;
    static const char* names[] = {"Morning Tone", "A Long Walk Through the Low Frequencies", "Square Dance",
                                  "Sine of the Times", "Noise Floor", "Interlude"};
    return names[track % 6];
  }
  int TrackFrames(int track) override { return (45 + (track * 37) % 400) * 75; }
  int CurrentDrive() override { return 3; }
  QPixmap MenuCover() override { return cover_; }
  int GetDisplayInt(const char*, int defaultValue) override { return defaultValue; }
  void SetDisplayInt(const char*, int) override {}

  int longTrack = -1;  // the track that has longTitle
  std::string longTitle;

 private:
  int count_;
  QPixmap cover_;
};

class DemoMixer : public MixerPort {
 public:
  bool Open(std::function<void()>) override { return true; }
  void Close() override {}
  bool HasControl(Control c) override { return c != kTreble; }
  bool Read(Control c, unsigned* value) override {
    *value = values_[c];
    return true;
  }
  bool Write(Control c, unsigned value) override {
    values_[c] = value;
    return true;
  }

 private:
  unsigned values_[3] = {0xC000, 0x5000, 0x8000};
};

class DemoSeekHost : public SeekHost {
 public:
  void AddPositionListener(IPositionListener* listener) override { listener->OnPosition(97 * 75, 18000); }
  void RemovePositionListener(IPositionListener*) override {}
  void SeekInTrack(int) override {}
};

std::string Text(UINT id) { return plat::LoadString(id); }

std::unique_ptr<CCustPopupMenu> MakeDrives(DemoHost* host) {
  auto drives = std::make_unique<CCustPopupMenu>(host);
  for (int drive : {3, 4, 5})
    drives->AppendCustomItem(0, std::make_unique<CDeviceMenuItem>(host, drive), 32671u + static_cast<UINT>(drive));
  return drives;
}

std::unique_ptr<CPopupBar> MakePane() {
  auto pane = std::make_unique<CPopupMenu>();
  pane->SetStrip(true);
  pane->SetCaption(plat::LoadString(5001));
  pane->SetToolbar(IDR_MENU_TOOLBAR);
  pane->AppendItem(0, "Volume 80 %", 32017);
  pane->AppendItem(0, "Bass +0 %", 0);
  pane->AppendItem(0, "Treble +0 %", 0);
  return pane;
}

void BuildMainMenu(CCustPopupMenu& menu, DemoHost* host, PopupBarSlot* paneSlot) {
  menu.SetToolbar(IDR_MENU_TOOLBAR);
  menu.SetSideBar(IDB_MENU_SIDE_BAR, Qt::black);
  menu.AppendItem(0, Text(ID_EJECT), ID_EJECT);
  menu.AppendItem(kMenuGrayed | kMenuDisabled, Text(ID_CLOSE_DOOR), ID_CLOSE_DOOR);
  menu.AppendItem(0, Text(ID_STOP), ID_STOP);
  menu.AppendItem(kMenuDefault, Text(ID_PLAY_PAUSE), ID_PLAY_PAUSE);
  menu.AppendItem(kMenuSeparator, "", 0);
  menu.AppendItem(kMenuChecked, Text(ID_CONTINUOUS), ID_CONTINUOUS);
  menu.AppendItem(0, Text(ID_RANDOM), ID_RANDOM);
  menu.AppendItem(kMenuSeparator, "", 0);
  menu.AppendSubmenu(kMenuPopup, Text(5000), MakeDrives(host));
  menu.AppendClassSubmenu(kMenuPopup, Text(ID_VOLUME), MakePane, paneSlot, ID_VOLUME);
  menu.AppendItem(kMenuSeparator, "", 0);
  menu.AppendItem(0, Text(ID_QUERY_CDDB), ID_QUERY_CDDB);
  menu.AppendItem(0, Text(ID_PREFERENCES) + "\tCtrl+P", ID_PREFERENCES);
  menu.AppendItem(0, Text(ID_EXIT), ID_EXIT);
}

}  // namespace

int main(int argc, char** argv) {
  QString folder;
  if (int code = vlmtest::StartPictureProgram(argc, argv, &folder)) return code;
  QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);

  // A plain desktop behind the popups.
  QWidget desktop(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
  desktop.setAutoFillBackground(true);
  QPalette palette = desktop.palette();
  palette.setColor(QPalette::Window, QColor("#5b7fa6"));
  desktop.setPalette(palette);
  desktop.setGeometry(QGuiApplication::primaryScreen()->geometry());
  desktop.show();
  Wait(300);

  int failures = 0;
  const QRect anchor(520, 260, 0, 0);

  // A menu with icons, side bar, checks, a disabled entry and a hot entry; then its submenu open.
  {
    DemoHost host(12);
    PopupBarSlot slot;
    CCustPopupMenu menu(&host);
    BuildMainMenu(menu, &host, &slot);
    Script script;
    script.Then([&] { Send(QEvent::MouseMove, menu.RowScreenRect(2).center()); })
        .Then([&] {
          if (!vlmtest::SavePicture(Grab(menu.geometry().marginsAdded(QMargins(20, 20, 20, 20))), folder,
                                    "popup_menu_icons_side_bar"))
            ++failures;
          Send(QEvent::MouseMove, menu.RowScreenRect(8).center());
        })
        .Then([&] {
          CPopupBar* drives = menu.entries()[8].submenu;
          if (!drives->inModalLoop()) {
            std::fprintf(stderr, "the drives submenu did not open\n");
            ++failures;
          }
          Send(QEvent::MouseMove, drives->geometry().center());
        })
        .Then([&] {
          const QRect both = menu.geometry().united(menu.entries()[8].submenu->geometry());
          if (!vlmtest::SavePicture(Grab(both.marginsAdded(QMargins(20, 20, 20, 20))), folder, "popup_submenu_open"))
            ++failures;
          Send(QEvent::MouseButtonPress, QPoint(5, 1000), Qt::LeftButton);
        });
    script.Start();
    menu.TrackPopup(anchor, nullptr, nullptr, 0);
  }

  // The right-click menu over the single-click default.
  {
    DemoHost host(12);
    PopupBarSlot slot;
    CCustPopupMenu menu(&host);
    BuildMainMenu(menu, &host, &slot);
    auto click = [&] { return menu.RowScreenRect(3).center(); };  // laid out once shown
    Script script;
    script.Then([&] { Send(QEvent::MouseMove, click()); })
        .Then([&] { Send(QEvent::MouseButtonRelease, click(), Qt::RightButton); })
        .Then([&] {
          QWidget* entryMenu = QWidget::mouseGrabber();
          if (!entryMenu || entryMenu == &menu) {
            std::fprintf(stderr, "the right-click menu did not open\n");
            ++failures;
          } else if (!vlmtest::SavePicture(
                         Grab(menu.geometry().united(entryMenu->geometry()).marginsAdded(QMargins(20, 20, 20, 20))),
                         folder, "popup_entry_menu")) {
            ++failures;
          }
          Escape();
        })
        .Then([&] { Escape(); });
    script.Start();
    menu.TrackPopup(anchor, nullptr, nullptr, 0);
  }

  // A 99-track disc: header, arrows and eight tracks around the current one.
  {
    DemoHost host(99);
    CCustPopupMenu menu(&host);
    menu.SetToolbar(IDR_MENU_TOOLBAR);
    menu.AppendCustomItem(kMenuGrayed | kMenuDisabled,
                          std::make_unique<CHeaderPopupMenuItem>("The Generators", "Ninety-Nine Tones", &host, true), 0);
    AppendTrackList(menu, 8, 41);
    menu.AppendItem(kMenuSeparator, "", 0);
    menu.AppendItem(0, Text(ID_EXIT), ID_EXIT);
    const int down = static_cast<int>(menu.entries().size()) - 3;
    Script script;
    script.Then([&] { Send(QEvent::MouseMove, menu.RowScreenRect(down).center()); })
        .Then([&] {
          // Steps of the repeat until the list shows positions 41 to 48; the arrow stays hot and
          // repeating for the picture.
          vlmtest::PumpUntil([&] { return menu.firstVisible() >= 41; }, 5000);
          if (auto* arrow = dynamic_cast<CScrollMenuItem*>(menu.entries()[static_cast<size_t>(down)].item.get()))
            menu.StopRepeat(arrow);
          if (!vlmtest::SavePicture(Grab(menu.geometry().marginsAdded(QMargins(20, 20, 20, 20))), folder,
                                    "popup_track_list_99"))
            ++failures;
          std::printf("track list shows positions %d to %d of %d\n", menu.firstVisible(),
                      menu.firstVisible() + menu.visibleCount() - 1, host.PlayOrderCount());
          Escape();
        });
    script.Start();
    menu.TrackPopup(QRect(520, 200, 0, 0), nullptr, nullptr, 0);
  }

  // A pane torn off its menu and dropped near the left edge: docked, then slid away.
  {
    DemoHost host(12);
    PopupBarSlot slot;
    {
      CCustPopupMenu menu(&host);
      BuildMainMenu(menu, &host, &slot);
      CPopupBar* pane = menu.entries()[9].submenu;
      QPoint start;
      Script script;
      script.Then([&] { Send(QEvent::MouseMove, menu.RowScreenRect(9).center()); })
          .Then([&] {
            start = pane->geometry().topLeft() + QPoint(20, kBarFrame + 5);
            Send(QEvent::MouseButtonPress, start, Qt::LeftButton);
          })
          .Then([&] { Send(QEvent::MouseMove, QPoint(start.x() - 300, start.y() + 40)); })
          .Then([&] { Send(QEvent::MouseMove, QPoint(20 + kBarFrame + 6, start.y() + 120)); })
          .Then([&] { Send(QEvent::MouseButtonRelease, QPoint(20 + kBarFrame + 6, start.y() + 120), Qt::LeftButton); });
      script.Start();
      QCursor::setPos(QPoint(20 + kBarFrame + 6, 400));
      menu.TrackPopup(anchor, nullptr, nullptr, 0);
    }
    CPopupBar* pane = slot.get();
    if (!pane || pane->state() != kBarDockedLeft) {
      std::fprintf(stderr, "the pane did not dock at the left edge\n");
      return 1;
    }
    QCursor::setPos(pane->geometry().center());
    const QRect area(0, pane->geometry().top() - 40, pane->geometry().width() + 120, pane->geometry().height() + 80);
    if (!vlmtest::SavePicture(Enlarged(Grab(area)), folder, "popup_pane_docked_left")) ++failures;
    QCursor::setPos(QPoint(700, 700));
    vlmtest::PumpUntil([&] { return pane->isSlidAway(); }, 3000);
    if (!pane->isSlidAway()) {
      std::fprintf(stderr, "the docked pane did not slide away\n");
      ++failures;
    }
    if (!vlmtest::SavePicture(Enlarged(Grab(area)), folder, "popup_pane_slid_away")) ++failures;
  }
  // The tray menu with its track list and both panes.
  {
    DemoHost host(12);
    DemoSeekHost seek;
    PopupBarSlot mixerSlot, seekSlot;
    CCustPopupMenu menu(&host);
    menu.SetToolbar(IDR_MENU_TOOLBAR);
    menu.AppendItem(0, Text(ID_EJECT), ID_EJECT);
    menu.AppendItem(0, Text(ID_STOP), ID_STOP);
    menu.AppendItem(kMenuDefault, Text(ID_PLAY_PAUSE), ID_PLAY_PAUSE);
    menu.AppendItem(kMenuSeparator, "", 0);
    menu.AppendCustomItem(kMenuGrayed | kMenuDisabled,
                          std::make_unique<CHeaderPopupMenuItem>("The Generators", "Four Tones", &host, true), 0);
    AppendTrackList(menu, 8, 2);
    menu.AppendItem(kMenuSeparator, "", 0);
    const int seekRow = static_cast<int>(menu.entries().size());
    menu.AppendClassSubmenu(kMenuPopup, Text(32164), [&] { return std::make_unique<CDirectTrackPane>(&seek); },
                            &seekSlot, ID_VOLUME);
    const int mixerRow = seekRow + 1;
    menu.AppendClassSubmenu(kMenuPopup, Text(ID_VOLUME),
                            [] { return std::make_unique<CVolCtrlPane>([] { return std::make_unique<DemoMixer>(); }); },
                            &mixerSlot, ID_VOLUME);
    menu.AppendItem(0, Text(ID_EXIT), ID_EXIT);
    auto shot = [&](int row, const char* name) {
      const QRect both = menu.geometry().united(menu.entries()[static_cast<size_t>(row)].submenu->geometry());
      if (!vlmtest::SavePicture(Grab(both.marginsAdded(QMargins(20, 20, 20, 20))), folder, name)) ++failures;
    };
    Script script;
    script.Then([&] { Send(QEvent::MouseMove, menu.RowScreenRect(mixerRow).center()); })
        .Then([&] { shot(mixerRow, "popup_mixer_pane"); })
        .Then([&] { Send(QEvent::MouseMove, menu.RowScreenRect(seekRow).center()); })
        .Then([&] { Send(QEvent::MouseMove, menu.RowScreenRect(seekRow).center() + QPoint(0, 1)); })
        .Then([&] {
          shot(seekRow, "popup_seek_pane");
          Send(QEvent::MouseButtonPress, QPoint(5, 1000), Qt::LeftButton);
        });
    script.Start();
    menu.TrackPopup(QRect(420, 120, 0, 0), nullptr, nullptr, 0);
  }
  // Real pointer input through the X server: the grab must bring it to the menu.
  if (!QStandardPaths::findExecutable("xdotool").isEmpty()) {
    auto xdotool = [](QStringList args) { QProcess::execute("xdotool", args); };
    auto at = [](QPoint p) { return QStringList{"mousemove", QString::number(p.x()), QString::number(p.y())}; };

    // The panes' value tips while the real pointer drags a thumb, and a title of thousands of
    // characters with its entry's tip.
    {
      DemoHost host(6);
      host.longTrack = 1;
      host.longTitle = "Variations on a theme that goes on and on without an end in sight, ";
      while (host.longTitle.size() < 5014) host.longTitle += host.longTitle;
      host.longTitle.resize(5014);
      DemoSeekHost seek;
      PopupBarSlot mixerSlot, seekSlot;
      CCustPopupMenu menu(&host);
      menu.SetToolbar(IDR_MENU_TOOLBAR);
      AppendTrackList(menu, 8, 0);
      menu.AppendItem(kMenuSeparator, "", 0);
      const int seekRow = static_cast<int>(menu.entries().size());
      menu.AppendClassSubmenu(kMenuPopup, Text(32164), [&] { return std::make_unique<CDirectTrackPane>(&seek); },
                              &seekSlot, ID_VOLUME);
      const int mixerRow = seekRow + 1;
      menu.AppendClassSubmenu(kMenuPopup, Text(ID_VOLUME),
                              [] { return std::make_unique<CVolCtrlPane>([] { return std::make_unique<DemoMixer>(); }); },
                              &mixerSlot, ID_VOLUME);
      menu.AppendItem(0, Text(ID_EXIT), ID_EXIT);
      auto shownTip = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* tip = dynamic_cast<CTrayTipWnd*>(w); tip && tip->isShown() && tip->isVisible()) return tip;
        return static_cast<CTrayTipWnd*>(nullptr);
      };
      auto shotWithTip = [&](const QRect& around, const char* name) {
        // The tip comes on a timer of its own, later than the step's pace on a busy machine.
        CTrayTipWnd* tip = nullptr;
        vlmtest::PumpUntil([&] { return (tip = shownTip()) != nullptr; }, 15000);
        if (!tip) {
          std::fprintf(stderr, "%s: no tip shows\n", name);
          ++failures;
          return;
        }
        const QRect area = around.united(tip->geometry()).marginsAdded(QMargins(20, 20, 20, 20));
        if (!vlmtest::SavePicture(Grab(area & QGuiApplication::primaryScreen()->geometry()), folder, name)) ++failures;
      };
      // Drags an open pane's thumb with the real pointer and takes the picture while the button is
      // held. It runs inside the pane's loop, which holds the grab.
      auto drag = [&](int row, QPoint start, QPoint by, const char* name) {
        CPopupBar* pane = menu.entries()[static_cast<size_t>(row)].submenu;
        // The real pointer reaches the pane once the X server shows it; until then its press
        // lands on whatever lies below.
        if (!vlmtest::PumpUntil(
                [&] { return pane && pane->isVisible() && pane->windowHandle() && pane->windowHandle()->isExposed(); },
                15000)) {
          std::fprintf(stderr, "%s: the pane did not reach the screen\n", name);
          ++failures;
          return;
        }
        xdotool(at(start));
        xdotool({"mousedown", "1"});
        xdotool(at(start + by / 2));
        xdotool(at(start + by));
        CTrayTipWnd* tip = nullptr;
        vlmtest::PumpUntil([&] { return (tip = shownTip()) != nullptr && tip->anchor().x() != 0; }, 15000);
        QPoint first = tip ? tip->anchor() : QPoint();
        vlmtest::PumpUntil([&] { return (tip = shownTip()) != nullptr && tip->anchor() != first; }, 3000);
        shotWithTip(menu.geometry().united(pane->geometry()), name);
        xdotool({"mouseup", "1"});
        vlmtest::PumpUntil([&] { return shownTip() == nullptr; }, 15000);
        if (shownTip()) {
          std::fprintf(stderr, "%s: the tip stays after the release\n", name);
          ++failures;
        }
      };
      auto pane = [&](int row) { return menu.entries()[static_cast<size_t>(row)].submenu; };
      Script script;
      script.Then([&] { Send(QEvent::MouseMove, menu.RowScreenRect(1).center()); })
          .Then([&] {
            shotWithTip(menu.geometry(), "popup_long_title");
            Send(QEvent::MouseMove, menu.RowScreenRect(seekRow).center());  // the pane's loop runs from here
          })
          .Then([&] {
            drag(seekRow, pane(seekRow)->ClientToScreen(QPoint(7 + 223 * (97 * 75) / 18000, 20)), QPoint(90, 0),
                 "popup_seek_pane_dragging");
          })
          .Then([&] { Send(QEvent::MouseMove, menu.RowScreenRect(mixerRow).center()); })
          .Then([&] {
            auto* mixer = static_cast<CVolCtrlPane*>(pane(mixerRow));
            const QRect volume = mixer->layout().SliderRect(0);
            drag(mixerRow, mixer->ClientToScreen(QPoint(volume.center().x(), volume.top() + 30)), QPoint(0, 30),
                 "popup_mixer_pane_dragging");
          })
          .Then([&] { Send(QEvent::MouseButtonPress, QPoint(5, 1000), Qt::LeftButton); });
      script.Start();
      QTimer guard;
      QObject::connect(&guard, &QTimer::timeout, [&] { menu.CancelMode(); });
      guard.start(60000);
      menu.TrackPopup(QRect(300, 100, 0, 0), nullptr, nullptr, 0);
    }
    for (bool outside : {false, true}) {
      CPopupMenu menu;
      menu.AppendItem(0, Text(ID_STOP), ID_STOP);
      menu.AppendItem(0, Text(ID_EXIT), ID_EXIT);
      int hotSeen = -2;
      Script script;
      script.Then([&] { xdotool(at(menu.RowScreenRect(0).center())); })
          .Then([&] { xdotool(at(menu.RowScreenRect(1).center())); })
          .Then([&] {
            // The X server delivers the motion in its own time.
            vlmtest::PumpUntil([&] { return menu.hotEntry() == 1; }, 15000);
            hotSeen = menu.hotEntry();
            xdotool(at(outside ? QPoint(40, 900) : menu.RowScreenRect(1).center()));
            xdotool({"click", "1"});
          });
      script.Start();
      QTimer guard;
      QObject::connect(&guard, &QTimer::timeout, [&] { menu.CancelMode(); });
      guard.start(30000);
      const int result = menu.TrackPopup(QRect(600, 300, 0, 0), nullptr, nullptr, 0);
      const bool ok = hotSeen == 1 && (outside ? result == -1 && menu.isCancelled() : result == int(ID_EXIT));
      std::printf("real pointer, %s: hot %d, result %d%s\n", outside ? "click outside" : "click on Exit", hotSeen, result,
                  ok ? "" : "  <-- wrong");
      if (!ok) ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
