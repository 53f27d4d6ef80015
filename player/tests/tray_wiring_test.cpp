// The main window at the tray, over a real catalog and image drives: the tray menu of each context
// as the builder puts it together, the menu opened by the icon's right button on a 99-track disc
// and driven by synthetic mouse and keys (the track window around the current track, a track
// chosen, the mixer pane over an injected mixer with changes made elsewhere, a close request while
// it is open), the icon's clicks and hover, the tip window beside the icon, and the program dialog
// writing the disc's play list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>
#include <vector>

#include "alsa_mixer_port.h"
#include "catalog_connection.h"
#include "main_dlg.h"
#include "menu_panes.h"
#include "plat/bytes.h"
#include "plat/cd/cd_time.h"
#include "plat/mixer/alsa_mixer.h"
#include "plat/ui/dialog_codes.h"
#include "player_fixture.h"
#include "popup_script.h"
#include "program_dlg.h"
#include "tray_menu_items.h"
#include "tray_menu_layout.h"
#include "tray_tip_window.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/ui_support.h"

namespace {

using player::CCustPopupMenu;
using player::CMainDlg;
using popuptest::Script;

QWidget* Grabber() { return QWidget::mouseGrabber(); }

void MoveTo(QPoint global) {
  QWidget* w = Grabber();
  ASSERT_NE(w, nullptr) << "no bar holds the grab";
  QMouseEvent event(QEvent::MouseMove, w->mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

void Release(QPoint global) {
  QWidget* w = Grabber();
  ASSERT_NE(w, nullptr) << "no bar holds the grab";
  QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFromGlobal(global));
}

void Press(QPoint global) {
  QWidget* w = Grabber();
  ASSERT_NE(w, nullptr) << "no bar holds the grab";
  QTest::mousePress(w, Qt::LeftButton, {}, w->mapFromGlobal(global));
}

void Key(Qt::Key key) {
  QWidget* w = QWidget::keyboardGrabber();
  ASSERT_NE(w, nullptr) << "no bar holds the keyboard";
  QTest::keyClick(w, key);
}

// A tray whose desktop reports hover and double clicks, with the icon at a known place.
class EmbeddedTray : public playertest::RecordingTray {
 public:
  bool HasHover() override { return true; }
  QRect IconGeometry() override { return geometry; }
  QRect geometry{1250, 4, 24, 24};
};

// One entry of a built menu, as a person reads it.
struct Shown {
  plat::UINT command;
  plat::UINT flags;
  bool submenu;
  bool custom;
};

std::vector<Shown> Entries(player::CPopupMenu& menu) {
  std::vector<Shown> out;
  for (auto& e : menu.entries()) out.push_back({e.command, e.flags, e.submenu != nullptr, e.item != nullptr});
  return out;
}

int IndexOf(player::CPopupMenu& menu, plat::UINT command, bool submenuText = false, const std::string& text = {}) {
  auto& entries = menu.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (submenuText ? (entries[i].submenu && entries[i].text == text) : entries[i].command == command)
      return static_cast<int>(i);
  }
  return -1;
}

class TrayWiringTest : public playertest::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    if (HasFatalFailure()) return;
    QuietPlayback();
  }

  // A disc of `tracks` tracks of 30 seconds, playing track `playing` (from 1; 0: stopped).
  CMainDlg* StartOn(int tracks, int playing) {
    InsertImages({MakeDisc("many", std::vector<long>(static_cast<std::size_t>(tracks), 30 * 75))});
    UseManualClock();  // the disc stays where the test put it
    CMainDlg* dlg = StartPlayer();
    if (!dlg) return nullptr;
    if (playing > 0) {
      dlg->OnPlayEntry(playing - 1);
      Poll();
    }
    return dlg;
  }

  // The fake sound card of the mixer panes this test's window makes.
  plat::FakeMixer* InjectMixer() {
    auto* shared = new plat::FakeMixer();
    mixer_.reset(shared);
    window_->mixerFactory = playertest::MixerFactoryOver(shared);
    return shared;
  }

  // The right button's release on the icon: the menu runs its loop inside this call.
  void RightClickIcon() {
    window_->SendMessage(player::VLM_MSG_TRAY_NOTIFY, player::kTrayIconId, player::WM_RBUTTONUP);
  }

  std::unique_ptr<plat::FakeMixer> mixer_;
};

// ---- Building ----------------------------------------------------------------------------------

TEST_F(TrayWiringTest, TheAudioMenuHoldsTheHeaderTheTrackWindowBothPanesAndTheDrives) {
  CMainDlg* dlg = StartOn(99, 40);
  ASSERT_NE(dlg, nullptr);
  ASSERT_EQ(dlg->state, player::kPlaying);
  std::unique_ptr<CCustPopupMenu> menu = dlg->BuildTrayMenu(player::kTrayContextAudio);
  EXPECT_EQ(dlg->trayMenu, menu.get()) << "the menu being shown";
  // Track 40 is position 39: the eight shown start four before it.
  EXPECT_EQ(menu->firstVisible(), 35);
  EXPECT_EQ(menu->visibleCount(), 8);

  const std::vector<Shown> shown = Entries(*menu);
  int tracks = 0, arrows = 0, headers = 0;
  for (auto& e : menu->entries()) {
    if (dynamic_cast<player::CTrackMenuItem*>(e.item.get())) ++tracks;
    if (dynamic_cast<player::CScrollMenuItem*>(e.item.get())) ++arrows;
    if (dynamic_cast<player::CHeaderPopupMenuItem*>(e.item.get())) ++headers;
  }
  EXPECT_EQ(tracks, 8);
  EXPECT_EQ(arrows, 2);
  EXPECT_EQ(headers, 1);
  const int firstTrack = IndexOf(*menu, player::ID_PLAY_ENTRY_FIRST + 35);
  ASSERT_GE(firstTrack, 0);
  EXPECT_EQ(menu->entries()[static_cast<std::size_t>(firstTrack) + 7].command, player::ID_PLAY_ENTRY_FIRST + 42);

  const int seek = IndexOf(*menu, 0, true, Text(player::ID_SEEK_PANE));
  const int mixer = IndexOf(*menu, 0, true, Text(player::ID_VOLUME));
  const int drives = IndexOf(*menu, 0, true, Text(5000));
  ASSERT_GE(seek, 0);
  ASSERT_GE(mixer, 0);
  ASSERT_GE(drives, 0);
  EXPECT_TRUE(dynamic_cast<player::CDirectTrackPane*>(menu->entries()[static_cast<std::size_t>(seek)].submenu));
  EXPECT_TRUE(dynamic_cast<player::CVolCtrlPane*>(menu->entries()[static_cast<std::size_t>(mixer)].submenu));
  auto* driveMenu = dynamic_cast<player::CPopupMenu*>(menu->entries()[static_cast<std::size_t>(drives)].submenu);
  ASSERT_NE(driveMenu, nullptr);
  ASSERT_EQ(driveMenu->entries().size(), 1u) << "one image drive";
  EXPECT_EQ(driveMenu->entries()[0].command, player::ID_DRIVE_FIRST + 3);
  auto* drive = dynamic_cast<player::CDeviceMenuItem*>(driveMenu->entries()[0].item.get());
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->Text().toStdString(), "D: many.cue") << "the letter and the image it plays";

  struct Case {
    const char* what;
    plat::UINT command;
    plat::UINT flags;
  } cases[] = {
      {"pause is the bold single-click default", player::ID_PLAY_PAUSE, player::kMenuDefault},
      {"disc properties: the bold double-click default, enabled with a disc", player::ID_DISC_PROPERTIES,
       player::kMenuDefault},
      {"track properties, enabled with a disc", player::ID_TRACK_PROPERTIES, 0},
      {"the program dialog", player::ID_PROGRAM, 0},
      {"preferences", player::ID_PREFERENCES, 0},
      {"the collection page of the default layout", player::ID_SERVICE_PAGE, 0},
      {"exit", player::ID_EXIT, 0},
  };
  for (const Case& c : cases) {
    const int at = IndexOf(*menu, c.command);
    ASSERT_GE(at, 0) << c.what;
    EXPECT_EQ(shown[static_cast<std::size_t>(at)].flags, c.flags) << c.what;
  }
  dlg->trayMenu = nullptr;
}

TEST_F(TrayWiringTest, EachContextGetsItsOwnLayoutAndAStoredOneWins) {
  CMainDlg* dlg = StartOn(4, 0);
  ASSERT_NE(dlg, nullptr);
  // A stored audio layout: a separator first, stop, two separators, the track list, exit.
  const std::vector<player::TrayLayoutItem> stored = {{0}, {player::ID_STOP}, {0}, {0}, {player::ID_EXIT}};
  ASSERT_EQ(player::WriteTrayMenuLayout(*player::Settings(), player::kTrayContextAudio, stored), plat::S_OK);
  struct Case {
    const char* what;
    int context;
    std::vector<plat::UINT> commands;  // entries' commands, 0 for separators and submenus
  } cases[] = {
      {"stored audio layout", player::kTrayContextAudio, {player::ID_STOP, 0, player::ID_EXIT}},
      {"data disc default", player::kTrayContextData,
       {player::ID_EJECT, player::ID_OPEN_DRIVE, 0, player::ID_EXPLORE_DRIVE, 0, 0, 0, player::ID_CATALOG_PROGRAM,
        player::ID_PREFERENCES, player::ID_ABOUT, player::ID_EXIT}},
      {"no disc default", player::kTrayContextNoDisc,
       {player::ID_EJECT, player::ID_CLOSE_DOOR, 0, 0, 0, 0, player::ID_CATALOG_PROGRAM, player::ID_PREFERENCES,
        player::ID_ABOUT, player::ID_EXIT}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CCustPopupMenu> menu = dlg->BuildTrayMenu(c.context);
    std::vector<plat::UINT> commands;
    for (const Shown& e : Entries(*menu)) commands.push_back(e.command);
    EXPECT_EQ(commands, c.commands) << c.what;
  }
  dlg->trayMenu = nullptr;
}

// The player holds its settings open between its commits, and another program may store settings
// meanwhile (one the player knows, one it does not): Random chosen from the menu for a disc
// without a choice of its own flips the player's setting, and after the player's end the other
// program's settings are there beside it.
TEST_F(TrayWiringTest, RandomFromTheMenuKeepsWhatAnotherProgramStoredMeanwhileThroughThePlayersEnd) {
  CMainDlg* dlg = StartOn(4, 0);
  ASSERT_NE(dlg, nullptr);
  const std::vector<player::TrayLayoutItem> layout = {{player::ID_RANDOM}, {0}, {player::ID_EXIT}};
  ASSERT_EQ(player::WriteTrayMenuLayout(*player::Settings(), player::kTrayContextAudio, layout), plat::S_OK);
  Flush();
  ASSERT_EQ(GetInt("playback", "rand_play", -1), -1) << "nothing stored: random is off";
  ASSERT_FALSE(dlg->RandomPlayOn()) << "the disc has no choice of its own";
  StoreSettingsElsewhere({{"Display\\TipThumbSize", "64"}, {"Newer\\Unknown", "a newer version's value"}});

  CCustPopupMenu* seen = nullptr;
  Script script;
  script
      .Then([&] {
        seen = dlg->trayMenu;
        ASSERT_NE(seen, nullptr);
        MoveTo(seen->RowScreenRect(IndexOf(*seen, player::ID_RANDOM)).center());
      })
      .Then([&] { Release(seen->RowScreenRect(IndexOf(*seen, player::ID_RANDOM)).center()); });
  script.Start();
  RightClickIcon();
  EXPECT_EQ(GetInt("playback", "rand_play", -1), 1);
  EXPECT_TRUE(dlg->RandomPlayOn());

  // The player's end, as its exit commits.
  StopPlayer();
  player::CloseCatalogDatabase();
  EXPECT_EQ(SettingsReadElsewhere({"playback\\rand_play", "Display\\TipThumbSize", "Newer\\Unknown"}),
            (std::vector<std::string>{"1", "64", "a newer version's value"}));
}

TEST_F(TrayWiringTest, WhilePausedTheResumeTextShowsAndTheTrackListFollowsTheResumePoint) {
  CMainDlg* dlg = StartOn(20, 15);
  ASSERT_NE(dlg, nullptr);
  dlg->OnPlayPause();
  Poll();
  ASSERT_EQ(dlg->state, player::kPaused);
  std::unique_ptr<CCustPopupMenu> menu = dlg->BuildTrayMenu(player::kTrayContextAudio);
  const int pause = IndexOf(*menu, player::ID_PLAY_PAUSE);
  ASSERT_GE(pause, 0);
  EXPECT_EQ(menu->entries()[static_cast<std::size_t>(pause)].text, Text(5574));
  EXPECT_TRUE(menu->entries()[static_cast<std::size_t>(pause)].flags & player::kMenuChecked);
  // Track 15 is position 14: 14 - 4 = 10, within 0 .. 20 - 8.
  EXPECT_EQ(menu->firstVisible(), 10);
  dlg->trayMenu = nullptr;
}

// ---- The menu from the icon --------------------------------------------------------------------

TEST_F(TrayWiringTest, TheRightButtonOpensTheMenuAndAChosenTrackPlays) {
  CMainDlg* dlg = StartOn(99, 40);
  ASSERT_NE(dlg, nullptr);
  CCustPopupMenu* seen = nullptr;
  int contextWhileOpen = -2;
  bool visible = false;
  Script script;
  script
      .Then([&] {
        seen = dlg->trayMenu;
        contextWhileOpen = dlg->trayMenuContext;
        visible = seen && seen->isVisible() && seen->inModalLoop();
        ASSERT_NE(seen, nullptr);
        MoveTo(seen->RowScreenRect(IndexOf(*seen, player::ID_PLAY_ENTRY_FIRST + 41)).center());
      })
      .Then([&] { Release(seen->RowScreenRect(IndexOf(*seen, player::ID_PLAY_ENTRY_FIRST + 41)).center()); });
  script.Start();
  RightClickIcon();
  EXPECT_TRUE(visible);
  EXPECT_EQ(contextWhileOpen, player::kTrayContextAudio);
  EXPECT_EQ(dlg->trayMenu, nullptr) << "the menu is gone after its loop";
  EXPECT_EQ(dlg->trayMenuContext, -1);
  Poll();
  EXPECT_EQ(dlg->state, player::kPlaying);
  EXPECT_EQ(plat::cdtime::TmsfTrack(dlg->currentPosition), 42) << "position 41 plays track 42";
}

TEST_F(TrayWiringTest, HoveringTheMixerEntryOpensThePaneOverTheInjectedMixer) {
  CMainDlg* dlg = StartOn(10, 2);
  ASSERT_NE(dlg, nullptr);
  plat::FakeMixer* card = InjectMixer();
  card->SetValue(plat::Mixer::kVolume, 0x4000);
  player::CVolCtrlPane* pane = nullptr;
  bool openWhileShown = false;
  unsigned afterElsewhere = 0, afterDrag = 0, onCard = 0;
  Script script;
  script
      .Then([&] {
        CCustPopupMenu* menu = dlg->trayMenu;
        ASSERT_NE(menu, nullptr);
        const int at = IndexOf(*menu, 0, true, Text(player::ID_VOLUME));
        ASSERT_GE(at, 0);
        pane = dynamic_cast<player::CVolCtrlPane*>(menu->entries()[static_cast<std::size_t>(at)].submenu);
        MoveTo(menu->RowScreenRect(at).center());
      })
      .Then([&] {
        ASSERT_NE(pane, nullptr);
        openWhileShown = pane->mixerOpen() && pane->isVisible();
        // Another program moves the volume while the pane is open.
        card->SetValue(plat::Mixer::kVolume, 0xC000);
      })
      .Then([&] {
        afterElsewhere = pane->value(player::MixerPort::kVolume);
        // Drag the volume slider to the top of its groove: y 9 is (89 - 9) * 65536 / 80 = 0x10000.
        const QPoint top = pane->ClientToScreen(QPoint(16, 9));
        Press(top);
        MoveTo(top);
        Release(top);
      })
      .Then([&] {
        afterDrag = pane->value(player::MixerPort::kVolume);
        card->Read(plat::Mixer::kVolume, &onCard);
        Key(Qt::Key_Escape);
      })
      .Then([&] { Key(Qt::Key_Escape); });
  script.Start();
  RightClickIcon();
  EXPECT_TRUE(openWhileShown);
  EXPECT_EQ(afterElsewhere, 0xC000u) << "the change notice moved the slider";
  EXPECT_EQ(afterDrag, 0xFFFFu);
  EXPECT_EQ(onCard, 0xFFFFu) << "the drag reached the card";
  EXPECT_FALSE(card->IsOpen()) << "the mixer closes with the pane";
  EXPECT_EQ(dlg->trayMenu, nullptr);
}

TEST_F(TrayWiringTest, ACloseRequestWhileTheMenuIsOpenEndsTheMenuAndTheWindow) {
  CMainDlg* dlg = StartOn(4, 0);
  ASSERT_NE(dlg, nullptr);
  bool wasOpen = false;
  Script script;
  script.Then([&] {
    wasOpen = dlg->trayMenu != nullptr;
    dlg->SendMessage(player::VLM_MSG_PLAYER_CLOSE, 0, 0);
  });
  script.Start();
  RightClickIcon();
  EXPECT_TRUE(wasOpen);
  EXPECT_EQ(dlg->trayMenu, nullptr);
  EXPECT_FALSE(dlg->GetSafeHwnd()) << "the window closed";
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* bar = dynamic_cast<player::CPopupBar*>(w);
    EXPECT_FALSE(bar && bar->inModalLoop()) << "no popup loop is left running";
  }
}

// ---- The icon's clicks, hover and tips ----------------------------------------------------------

TEST_F(TrayWiringTest, ADoubleClickRunsOnlyTheDoubleClickDefault) {
  CMainDlg* dlg = StartOn(4, 0);
  ASSERT_NE(dlg, nullptr);
  EmbeddedTray embedded;
  dlg->tray = &embedded;
  // Continuous play on a single click, random play on a double click: both are toggles to see.
  SetInt("Display", "DefCmd1_500", player::ID_CONTINUOUS);
  SetInt("Display", "DefCmd2_500", player::ID_RANDOM);
  const bool continuous = dlg->ContinuousPlayOn();
  const bool random = dlg->RandomPlayOn();
  for (plat::UINT m : {player::WM_LBUTTONDOWN, player::WM_LBUTTONUP, player::WM_LBUTTONDBLCLK, player::WM_LBUTTONUP})
    dlg->SendMessage(player::VLM_MSG_TRAY_NOTIFY, player::kTrayIconId, m);
  EXPECT_FALSE(dlg->singleClickPending);
  EXPECT_EQ(dlg->RandomPlayOn(), !random);
  vlmtest::PumpUntil([] { return false; }, 500);  // past the single click's 300 ms
  PumpMessages();
  EXPECT_EQ(dlg->ContinuousPlayOn(), continuous) << "the single-click default never ran";

  // A single click runs its default once the double click can no longer come.
  dlg->SendMessage(player::VLM_MSG_TRAY_NOTIFY, player::kTrayIconId, player::WM_LBUTTONDOWN);
  EXPECT_TRUE(dlg->singleClickPending);
  EXPECT_TRUE(vlmtest::PumpUntil(
      [&] {
        PumpMessages();
        return dlg->ContinuousPlayOn() != continuous;
      },
      5000));
  dlg->tray = &tray;
}

TEST_F(TrayWiringTest, WhereTheDesktopReportsNoDoubleClicksAClickRunsItsDefaultAtOnce) {
  CMainDlg* dlg = StartOn(4, 0);
  ASSERT_NE(dlg, nullptr);
  SetInt("Display", "DefCmd1_500", player::ID_CONTINUOUS);
  const bool continuous = dlg->ContinuousPlayOn();
  dlg->SendMessage(player::VLM_MSG_TRAY_NOTIFY, player::kTrayIconId, player::WM_LBUTTONDOWN);
  EXPECT_EQ(dlg->ContinuousPlayOn(), !continuous);
  EXPECT_FALSE(dlg->singleClickPending);
  // A default of 0 does nothing.
  SetInt("Display", "DefCmd1_500", 0);
  SetInt("Display", "DefCmd2_500", 0);  // the double click below opens nothing
  dlg->SendMessage(player::VLM_MSG_TRAY_NOTIFY, player::kTrayIconId, player::WM_LBUTTONDOWN);
  EXPECT_EQ(dlg->ContinuousPlayOn(), !continuous);
}

TEST_F(TrayWiringTest, ThePointerRestingOnTheIconShowsTheTipBesideItUntilItMoves) {
  CMainDlg* dlg = StartOn(4, 0);
  ASSERT_NE(dlg, nullptr);
  EmbeddedTray embedded;
  dlg->tray = &embedded;
  // The icon at the right end of a panel at the screen's bottom: a tip hung from the pointer would
  // end just above the pointer, over the icon's upper half.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  embedded.geometry = QRect(screen.right() - 29, screen.bottom() - 27, 24, 24);
  dlg->HideTrayTip();  // the new disc's tip
  QCursor::setPos(embedded.geometry.center());
  dlg->SendMessage(player::VLM_MSG_TRAY_NOTIFY, player::kTrayIconId, player::WM_MOUSEMOVE);
  EXPECT_TRUE(dlg->hoverTimerRunning);
  ASSERT_TRUE(vlmtest::PumpUntil(
      [&] {
        PumpMessages();
        return dlg->tipWindow && dlg->tipWindow->isShown();
      },
      5000));
  EXPECT_FALSE(dlg->hoverTimerRunning);
  EXPECT_EQ(dlg->tipWindow->options(),
            player::kTipAboveAnchor | player::kTipHideOnButton | player::kTipHideOnLeave);
  EXPECT_FALSE(dlg->tipWindow->geometry().intersects(embedded.geometry))
      << "the tip covers the icon: tip " << dlg->tipWindow->geometry().y() << "+" << dlg->tipWindow->height()
      << ", icon top " << embedded.geometry.top();
  EXPECT_EQ(dlg->tipWindow->geometry().bottom(), embedded.geometry.top() - 1) << "standing on the icon";
  EXPECT_EQ(dlg->tipWindow->text().toStdString(), dlg->shownTip);
  // Further moves over the icon while the tip shows start nothing; a click hides it.
  dlg->SendMessage(player::VLM_MSG_TRAY_NOTIFY, player::kTrayIconId, player::WM_MOUSEMOVE);
  EXPECT_FALSE(dlg->hoverTimerRunning);
  SetInt("Display", "DefCmd1_500", 0);
  SetInt("Display", "DefCmd2_500", 0);  // the double click below opens nothing
  dlg->SendMessage(player::VLM_MSG_TRAY_NOTIFY, player::kTrayIconId, player::WM_LBUTTONDOWN);
  EXPECT_FALSE(dlg->tipWindow->isShown());
  dlg->SendMessage(player::VLM_MSG_TRAY_NOTIFY, player::kTrayIconId, player::WM_LBUTTONDBLCLK);
  dlg->tray = &tray;
}

TEST_F(TrayWiringTest, ATrackChangeTipHangsBelowTheIconOfATopPanelAndFollowsTheText) {
  CMainDlg* dlg = StartOn(4, 1);
  ASSERT_NE(dlg, nullptr);
  EmbeddedTray embedded;
  dlg->tray = &embedded;
  dlg->tipWindow.reset();
  dlg->OnPlayEntry(2);
  Poll();
  ASSERT_NE(dlg->tipWindow, nullptr);
  ASSERT_TRUE(dlg->tipWindow->isShown());
  EXPECT_EQ(dlg->tipWindow->options(), 0x1003);
  EXPECT_EQ(dlg->tipWindow->anchor(), QPoint(1273, 28));
  EXPECT_EQ(dlg->tipWindow->geometry().top(), 28);
  EXPECT_EQ(dlg->tipWindow->text().toStdString(), dlg->shownTip);
  EXPECT_NE(dlg->shownTip.find("Track 03"), std::string::npos) << dlg->shownTip;
  // The names change (a lookup finished): the tip on screen shows the new text at the next poll.
  const std::string before = dlg->shownTip;
  dlg->disc.title = "Renamed";
  Poll();
  EXPECT_NE(dlg->shownTip, before);
  EXPECT_EQ(dlg->tipWindow->text().toStdString(), dlg->shownTip);
  dlg->tray = &tray;
}

// ---- The program dialog -------------------------------------------------------------------------

// The "PlayList" stored in a disc's record (empty when none is).
std::vector<int> StoredPlayList(plat::DWORD discId) {
  plat::UINT length = 0;
  void* bytes = nullptr;
  playertest::AlbumOf(discId)->GetNamedBinary(player::kFieldPlayList, &length, &bytes);
  std::vector<int> list;
  for (plat::UINT i = 0; bytes && i + 4 <= length; i += 4)
    list.push_back(static_cast<int>(plat::LoadLe32(static_cast<const std::uint8_t*>(bytes) + i)));
  std::free(bytes);
  return list;
}

TEST_F(TrayWiringTest, TheProgramDialogWritesAChangedPlayListAndRebuildsTheOrder) {
  CMainDlg* dlg = StartOn(4, 0);
  ASSERT_NE(dlg, nullptr);
  SetInt("playback", "rand_play", 0);
  const plat::DWORD id = dlg->disc.discId;
  auto storedList = [&] { return StoredPlayList(id); };
  ASSERT_TRUE(storedList().empty());

  // OK without a change writes nothing.
  vlmtest::AnswerNextModal([](QWidget* dialog) { vlmtest::Click(dialog, plat::IDOK); });
  dlg->OnCommand(player::ID_PROGRAM);
  EXPECT_TRUE(storedList().empty());

  // The first entry removed: tracks 2, 3, 4 are the program and the order.
  int entriesShown = -1;
  vlmtest::AnswerNextModal([&](QWidget* dialog) {
    auto* program = vlmtest::Control<QTreeWidget>(dialog, player::CProgramDlg::kProgramListId);
    entriesShown = program ? program->topLevelItemCount() : -1;
    if (program) program->topLevelItem(0)->setSelected(true);
    vlmtest::Click(dialog, player::CProgramDlg::kRemoveId);
    vlmtest::Click(dialog, plat::IDOK);
  });
  dlg->OnCommand(player::ID_PROGRAM);
  EXPECT_EQ(entriesShown, 4);
  EXPECT_EQ(storedList(), (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(dlg->playOrderCount, 3);
  EXPECT_EQ(std::vector<int>(dlg->playOrder, dlg->playOrder + 3), (std::vector<int>{1, 2, 3}));

  // Cancel keeps what is stored.
  vlmtest::AnswerNextModal([](QWidget* dialog) {
    vlmtest::Click(dialog, player::CProgramDlg::kResetId);
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  dlg->OnCommand(player::ID_PROGRAM);
  EXPECT_EQ(storedList(), (std::vector<int>{1, 2, 3}));
}

TEST_F(TrayWiringTest, AProgramMadeWhileTheDiscChangedGoesToTheDiscItWasMadeFor) {
  struct Case {
    const char* what;
    int tracks;        // of the disc the dialog is opened for (each case its own disc)
    bool otherDiscIn;  // else the drive stays empty
  };
  for (const Case c : {Case{"another disc in the drive, playing", 4, true}, Case{"the drive left empty", 5, false}}) {
    SCOPED_TRACE(c.what);
    if (window_) {
      // The main window's end asks the loop to quit: take that request out of the queue, or the
      // dialog's loop below would hand it to Qt, which then ends every later loop of the process.
      StopPlayer();
      PumpMessages();
    }
    CMainDlg* dlg = StartOn(c.tracks, 0);
    ASSERT_NE(dlg, nullptr);
    SetInt("playback", "rand_play", 0);
    const plat::DWORD first = dlg->disc.discId;
    plat::DWORD second = 0;
    std::vector<int> secondOrder;
    int playsBefore = -1;
    playertest::ScriptedCdDevice* device = nullptr;

    // While the dialog is open the user opens the door, puts in another disc and plays it; then
    // takes the first track out of the program and presses OK.
    vlmtest::AnswerNextModal([&](QWidget* dialog) {
      device = UseScriptedDevice();  // counts every play command from here on
      Poll();
      ASSERT_EQ(window_->device->OpenDoor(), 0u);
      Poll();
      ASSERT_EQ(window_->state, player::kNoDisc);
      if (c.otherDiscIn) {
        MakeDisc("many", {20 * 75, 25 * 75, 35 * 75});
        ASSERT_EQ(window_->device->CloseDoor(), 0u);
        Poll();
        ASSERT_EQ(window_->state, player::kStopped);
        second = window_->disc.discId;
        window_->OnPlayEntry(1);
        Poll();
        ASSERT_EQ(window_->state, player::kPlaying);
        secondOrder.assign(window_->playOrder, window_->playOrder + window_->playOrderCount);
        playsBefore = device->plays;
      }
      auto* program = vlmtest::Control<QTreeWidget>(dialog, player::CProgramDlg::kProgramListId);
      ASSERT_NE(program, nullptr);
      program->topLevelItem(0)->setSelected(true);
      vlmtest::Click(dialog, player::CProgramDlg::kRemoveId);
      vlmtest::Click(dialog, plat::IDOK);
    });
    dlg->OnCommand(player::ID_PROGRAM);

    std::vector<int> expected;
    for (int i = 1; i < c.tracks; ++i) expected.push_back(i);
    EXPECT_EQ(StoredPlayList(first), expected) << "the disc the dialog was opened for";
    if (!c.otherDiscIn) {
      EXPECT_EQ(window_->state, player::kNoDisc);
      continue;
    }
    ASSERT_NE(second, 0u);
    ASSERT_NE(second, first);
    EXPECT_TRUE(StoredPlayList(second).empty()) << "the new disc keeps its own program";
    EXPECT_EQ(window_->disc.discId, second);
    EXPECT_EQ(window_->state, player::kPlaying);
    EXPECT_EQ(std::vector<int>(window_->playOrder, window_->playOrder + window_->playOrderCount), secondOrder);
    EXPECT_EQ(device->plays, playsBefore) << "the new disc plays on, not started over";
  }
}

}  // namespace
