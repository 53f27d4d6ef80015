// The player's tray on a real X display (Xvfb) with a panel that has a tray (Debian's trayer),
// through the program's own tray port: the icon comes when the panel starts, goes when it is
// killed and comes back with the next one while the player keeps running; the track tip stands
// beside the icon; the pointer held on the icon brings the hover tip; the right button opens the
// tray menu with the track list of a 99-track disc, its seek and mixer panes. Pictures of each go
// into $VLM_TRAY_SHOTS for a person to look at.
//
// Runs only where Qt talks to an X server (the ctest entry runs it under xvfb-run); skipped
// elsewhere and where trayer or xdotool is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "menu_panes.h"
#include "plat/cd/cd_time.h"
#include "plat/mixer/alsa_mixer.h"
#include "alsa_mixer_port.h"
#include "player_fixture.h"
#include "popup_script.h"
#include "qt_tray_port.h"
#include "tray_menu_items.h"
#include "tray_tip_window.h"
#include "vlmapi/record_picture.h"
#include "vlmtest/ui_support.h"

namespace {

using player::CMainDlg;

bool OnX11() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform && std::string(platform) == "xcb" && std::getenv("DISPLAY");
}

QString ShotFolder() {
  const char* folder = std::getenv("VLM_TRAY_SHOTS");
  return folder && *folder ? QString::fromLocal8Bit(folder) : QString();
}

QImage Screen(const QRect& area) {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage() : QImage();
}

// The right part of the screen, where the panel and everything that opens from its icon are.
QRect RightSide(int width = 760, int height = 760) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  return QRect(screen.right() + 1 - width, 0, width, height);
}

void MoveTo(QPoint global) {
  QWidget* w = QWidget::mouseGrabber();
  ASSERT_NE(w, nullptr) << "no bar holds the grab";
  QMouseEvent event(QEvent::MouseMove, w->mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

void Key(Qt::Key key) {
  QWidget* w = QWidget::keyboardGrabber();
  ASSERT_NE(w, nullptr) << "no bar holds the keyboard";
  QTest::keyClick(w, key);
}

int SubmenuRow(player::CPopupMenu& menu, const std::string& text) {
  auto& entries = menu.entries();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].submenu && entries[i].text == text) return static_cast<int>(i);
  return -1;
}

class TrayDesktopTest : public playertest::PlayerTest {
 protected:
  void SetUp() override {
    if (!OnX11()) GTEST_SKIP() << "needs an X display (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    if (QStandardPaths::findExecutable("trayer").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
      GTEST_SKIP() << "trayer or xdotool is missing";
    started_ = true;
    PlayerTest::SetUp();
    if (HasFatalFailure()) return;
    QuietPlayback();
  }

  void TearDown() override {
    if (!started_) return;
    if (window_) {
      window_->tray = &tray;
      port_.SetMouseSink(nullptr);
    }
    port_.RemoveIcon();
    StopPanel();
    PlayerTest::TearDown();
  }

  void StartPanel() {
    panel_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "36",
                            "--SetDockType", "true", "--transparent", "false", "--tint", "0xd8d8d8", "--expand",
                            "true"});
    ASSERT_TRUE(panel_.waitForStarted(5000));
  }

  void StopPanel() {
    if (panel_.state() == QProcess::NotRunning) return;
    panel_.kill();
    panel_.waitForFinished(5000);
  }

  // Lets Qt and the window's message queue run until `done` holds.
  bool Wait(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > ms) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      PumpMessages();
    }
    return true;
  }

  void Pause(int ms) {
    Wait([] { return false; }, ms);
  }

  // The program's tray port in place of the recording one, as the program has it.
  CMainDlg* StartWithPort(int tracks, int playing) {
    InsertImages({MakeDisc("desk", std::vector<long>(static_cast<std::size_t>(tracks), 30 * 75))});
    UseManualClock();  // the disc stays where the test put it
    CMainDlg* dlg = StartPlayer();
    if (!dlg) return nullptr;
    dlg->tray = &port_;
    dlg->LoadTipSettings();
    dlg->trayIconAdded = false;
    dlg->shownIcon = 0;
    if (playing > 0) dlg->OnPlayEntry(playing - 1);
    return dlg;
  }

  bool IconShown() {
    Poll(0);
    return window_->trayIconAdded && port_.EmbeddedIcon() && !port_.IconGeometry().isEmpty();
  }

  void Save(const QImage& image, const char* name) {
    if (!ShotFolder().isEmpty()) {
      EXPECT_TRUE(vlmtest::SavePicture(image, ShotFolder(), name)) << name;
    }
  }

  // A cover for the disc: a warm gradient with a disc drawn on it.
  void GiveCover(CMainDlg* dlg) {
    QImage picture(300, 300, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 300, 300);
    gradient.setColorAt(0, QColor(200, 60, 40));
    gradient.setColorAt(1, QColor(250, 200, 60));
    painter.fillRect(picture.rect(), gradient);
    painter.setBrush(QColor(30, 30, 40));
    painter.drawEllipse(50, 50, 200, 200);
    painter.setBrush(QColor(240, 240, 240));
    painter.drawEllipse(135, 135, 30, 30);
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    vlmapi::CDiscRecord* record = dlg->CurrentRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(plat::SUCCEEDED(vlmapi::StoreRecordPicture(record->GetRecord(plat::FALSE), player::Settings(),
                                                           jpeg.constData(), static_cast<plat::UINT>(jpeg.size()),
                                                           nullptr, u"cover")));
    dlg->disc.artist = "The Generators";
    dlg->disc.title = "Four Tones and Ninety-Five More";
    dlg->coverDiscId = 0;
  }

  // Starts a script once the tray menu's loop runs: the click reaches the player through the X
  // server, in its own time.
  void StartWhenMenuOpens(popuptest::Script& script, CMainDlg* dlg) {
    auto* poll = new QTimer(&timers_);
    QObject::connect(poll, &QTimer::timeout, [poll, &script, dlg] {
      if (!dlg->trayMenu || !dlg->trayMenu->inModalLoop()) return;
      poll->stop();
      script.Start();
    });
    poll->start(20);
  }

  // A fake sound card behind the window's mixer panes (volume 0xB000, bass 0x6000).
  plat::FakeMixer& InjectMixer(CMainDlg* dlg) {
    card_.SetValue(plat::Mixer::kVolume, 0xB000);
    card_.SetValue(plat::Mixer::kBass, 0x6000);
    dlg->mixerFactory = playertest::MixerFactoryOver(&card_);
    return card_;
  }

  bool started_ = false;
  QObject timers_;
  plat::FakeMixer card_;
  player::QtTrayPort port_{nullptr};
  QProcess panel_;
};

TEST_F(TrayDesktopTest, TheIconComesWithThePanelGoesWithItAndComesBackWithTheNext) {
  CMainDlg* dlg = StartWithPort(4, 1);
  ASSERT_NE(dlg, nullptr);
  Poll();
  EXPECT_FALSE(port_.IsTrayAvailable());
  EXPECT_EQ(port_.TrayIcon(), nullptr) << "no icon is made without a tray";
  EXPECT_FALSE(dlg->trayIconAdded);

  StartPanel();
  ASSERT_TRUE(Wait([&] { return IconShown(); })) << "the icon did not come into the new panel";
  EXPECT_TRUE(port_.HasHover()) << "an icon embedded in the panel reports the pointer";
  EXPECT_TRUE(port_.TrayIcon()->toolTip().isEmpty()) << "the player's own tip shows instead";
  const QRect icon = port_.IconGeometry();
  EXPECT_LT(icon.top(), 36) << "in the panel at the top";
  Pause(500);
  const QImage corner = Screen(RightSide(200, 48));
  Save(corner.scaled(corner.size() * 2), "player_tray_icon");

  StopPanel();
  ASSERT_TRUE(Wait([&] {
    Poll(0);
    return !dlg->trayIconAdded && port_.TrayIcon() == nullptr;
  })) << "the icon should go with its panel";
  EXPECT_EQ(dlg->state, player::kPlaying) << "the player plays on without a tray";

  StartPanel();
  ASSERT_TRUE(Wait([&] { return IconShown(); })) << "the icon did not come back with the next panel";
}

TEST_F(TrayDesktopTest, TheTipsAndTheTrayMenuFromTheIcon) {
  CMainDlg* dlg = StartWithPort(99, 40);
  ASSERT_NE(dlg, nullptr);
  GiveCover(dlg);
  plat::FakeMixer& card = InjectMixer(dlg);
  StartPanel();
  ASSERT_TRUE(Wait([&] { return IconShown(); }));
  Pause(500);  // the panel gives the icon its final size
  const QRect icon = port_.IconGeometry();

  // The tip of a new track hangs below the panel at the icon's right end, with the cover.
  dlg->OnPlayEntry(41);
  Poll();
  ASSERT_NE(dlg->tipWindow, nullptr);
  ASSERT_TRUE(Wait([&] { return dlg->tipWindow->isVisible(); }));
  EXPECT_TRUE(dlg->tipWindow->hasCover());
  const QRect tip = dlg->tipWindow->geometry();
  EXPECT_GE(tip.top(), icon.bottom()) << "below the icon";
  EXPECT_LE(tip.right(), QGuiApplication::primaryScreen()->geometry().right() - 2);
  Pause(400);
  Save(Screen(RightSide(520, 160)), "player_tray_track_tip");
  dlg->HideTrayTip();

  // The pointer held on the icon: the hover tip below the panel's icon, never over it, gone when
  // the pointer leaves. The pointer comes from elsewhere, as a person's does: an earlier test of
  // the program may have left it resting on the icon, where a warp to the same point moves nothing.
  const QPoint away = icon.center() + QPoint(-200, 300);
  QCursor::setPos(away);
  ASSERT_TRUE(Wait([&] { return QCursor::pos() == away; })) << "the pointer did not leave the icon";
  QCursor::setPos(icon.center());
  constexpr int kHover = player::kTipHideOnButton | player::kTipHideOnLeave;
  ASSERT_TRUE(Wait([&] { return dlg->tipWindow->isShown() && (dlg->tipWindow->options() & kHover) == kHover; }))
      << "no hover tip (hover timer " << dlg->hoverTimerRunning << ")";
  EXPECT_FALSE(dlg->tipWindow->geometry().intersects(icon)) << "the hover tip covers the icon";
  EXPECT_GE(dlg->tipWindow->geometry().top(), icon.bottom()) << "below the icon of a top panel";
  Pause(400);
  Save(Screen(RightSide(520, 160)), "player_tray_hover_tip");
  QCursor::setPos(icon.center() + QPoint(-200, 300));
  EXPECT_TRUE(Wait([&] { return !dlg->tipWindow->isShown(); }, 3000)) << "the hover tip stays after the pointer left";

  // The right button on the icon: the tray menu with the header, the track window around the
  // current track, and the two panes.
  QCursor::setPos(icon.center());
  Pause(300);
  dlg->HideTrayTip();
  player::CCustPopupMenu* menu = nullptr;
  int firstVisible = -1;
  bool seekShown = false, mixerShown = false, mixerOpen = false;
  popuptest::Script script(400, 30000);
  script
      .Then([&] {
        menu = dlg->trayMenu;
        ASSERT_NE(menu, nullptr);
        firstVisible = menu->firstVisible();
        Save(Screen(RightSide()), "player_tray_menu");
        const int seek = SubmenuRow(*menu, Text(player::ID_SEEK_PANE));
        ASSERT_GE(seek, 0);
        MoveTo(menu->RowScreenRect(seek).center());
      })
      .Then([&] {
        auto* pane = dynamic_cast<player::CDirectTrackPane*>(menu->entries()[SubmenuRow(*menu, Text(player::ID_SEEK_PANE))].submenu);
        seekShown = pane && pane->isVisible() && pane->length() > 0;
        Save(Screen(RightSide()), "player_tray_menu_seek_pane");
        Key(Qt::Key_Escape);
      })
      .Then([&] {
        const int mixer = SubmenuRow(*menu, Text(player::ID_VOLUME));
        ASSERT_GE(mixer, 0);
        MoveTo(menu->RowScreenRect(mixer).center());
      })
      .Then([&] {
        auto* pane = dynamic_cast<player::CVolCtrlPane*>(menu->entries()[SubmenuRow(*menu, Text(player::ID_VOLUME))].submenu);
        mixerShown = pane && pane->isVisible();
        mixerOpen = pane && pane->mixerOpen() && pane->value(player::MixerPort::kVolume) == 0xB000;
        Save(Screen(RightSide()), "player_tray_menu_mixer_pane");
        Key(Qt::Key_Escape);
      })
      .Then([&] { Key(Qt::Key_Escape); });
  StartWhenMenuOpens(script, dlg);
  QProcess::execute("xdotool", {"click", "3"});
  ASSERT_TRUE(Wait([&] { return menu != nullptr && dlg->trayMenu == nullptr; }, 40000)) << "the menu did not open and close";
  EXPECT_EQ(firstVisible, 41 - 4) << "the eight tracks around position 41";
  EXPECT_TRUE(seekShown);
  EXPECT_TRUE(mixerShown);
  EXPECT_TRUE(mixerOpen) << "the mixer pane reads the injected card";
  EXPECT_FALSE(card.IsOpen());
}

TEST_F(TrayDesktopTest, TheMixerPaneTornOffTheTrayMenuDocksAtTheLeftEdgeAndStays) {
  CMainDlg* dlg = StartWithPort(12, 3);
  ASSERT_NE(dlg, nullptr);
  plat::FakeMixer& card = InjectMixer(dlg);
  StartPanel();
  ASSERT_TRUE(Wait([&] { return IconShown(); }));
  Pause(500);
  QCursor::setPos(port_.IconGeometry().center());
  Pause(300);
  dlg->HideTrayTip();

  player::CCustPopupMenu* menu = nullptr;
  QPointer<player::CPopupBar> pane;
  popuptest::Script script(400, 30000);
  script
      .Then([&] {
        menu = dlg->trayMenu;
        ASSERT_NE(menu, nullptr);
        const int mixer = SubmenuRow(*menu, Text(player::ID_VOLUME));
        ASSERT_GE(mixer, 0);
        pane = menu->entries()[static_cast<std::size_t>(mixer)].submenu;
        MoveTo(menu->RowScreenRect(mixer).center());
      })
      .Then([&] {
        ASSERT_TRUE(pane && pane->isVisible());
        // The strip above the sliders: the drag's own loop runs from the press.
        const QPoint strip = pane->geometry().topLeft() + QPoint(20, player::kBarFrame + 5);
        QWidget* w = QWidget::mouseGrabber();
        ASSERT_NE(w, nullptr);
        QTest::mousePress(w, Qt::LeftButton, {}, w->mapFromGlobal(strip));
      })
      .Then([&] { MoveTo(QPoint(6, 400)); })
      .Then([&] {
        QWidget* w = QWidget::mouseGrabber();
        ASSERT_NE(w, nullptr);
        QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFromGlobal(QPoint(6, 400)));
      });
  StartWhenMenuOpens(script, dlg);
  QProcess::execute("xdotool", {"click", "3"});
  ASSERT_TRUE(Wait([&] { return menu != nullptr && dlg->trayMenu == nullptr; }, 40000))
      << "the menu did not open and close";
  ASSERT_TRUE(pane) << "the torn-off pane outlives its menu";
  EXPECT_EQ(dlg->mixerPaneSlot.get(), pane.data()) << "the window's mixer-pane slot keeps it";
  EXPECT_EQ(pane->state(), player::kBarDockedLeft);
  auto* mixer = dynamic_cast<player::CVolCtrlPane*>(pane.data());
  ASSERT_NE(mixer, nullptr);
  EXPECT_TRUE(mixer->mixerOpen());
  // Another program turns the volume down: the docked pane follows.
  card.SetValue(plat::Mixer::kVolume, 0x3000);
  EXPECT_TRUE(Wait([&] { return mixer->value(player::MixerPort::kVolume) == 0x3000; }, 3000));
  QCursor::setPos(40, pane->geometry().center().y());  // over the pane: it stays out
  Pause(600);
  Save(Screen(QRect(0, pane->geometry().top() - 40, 320, pane->height() + 80)), "player_tray_mixer_docked_left");
  dlg->mixerPaneSlot.reset();
  EXPECT_FALSE(card.IsOpen()) << "the mixer closes with the pane";
}

}  // namespace
