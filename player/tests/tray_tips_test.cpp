// The tray's icon and tip: the expansion of tip formats over a disc whose third track lasts
// 125 seconds, the icon of each state, the hand-over to the tray only on change (and again when a
// tray appears), the tip with its cover thumbnail, and the terminal port of a player without tray.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cstdio>
#include <string>
#include <vector>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "plat/cd/cd_time.h"
#include "player_fixture.h"
#include "qt_tray_port.h"
#include "tray_menu_items.h"
#include "tray_tips.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/ui_support.h"

namespace {

using player::CMainDlg;
using plat::cdtime::PackTmsf;

// Puts a stopped player window over a four-track disc with known names and play order, so that the
// tests can write state, positions and formats into the window by hand and compare what comes out.
// The format tests go straight to the expansion function, while the icon and tip tests call the
// window's update methods or poll it and read what reached the recording tray. That tray already
// holds what start-up sent, so a test that counts entries clears the list or notes its size first.
// The QtTrayPortTest cases at the end use no window and work on the port itself.
class TrayTipTest : public playertest::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // A fatal assertion in the base SetUp leaves just that function, so without this check the
    // lines below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    // Both settings are stored before the player starts, because the tests rely on it coming up
    // stopped with the disc in, as asserted below.
    player::Settings()->SetSettingInt("internet2", "NewCDAction", 2);
    player::Settings()->SetSettingInt("playback", "auto_play", 0);
    // Lengths are in frames, 75 to the second: 20, 30, 125 and 10 seconds, 185 in total. The
    // expected times 2:05 and 3:05 come from these numbers, so a change here changes the format
    // table as well.
    InsertImages({MakeDisc("tips", {20 * 75, 30 * 75, 125 * 75, 10 * 75})});
    StartPlayer();
    ASSERT_EQ(window_->state, player::kStopped);
    window_->disc.artist = "Art";
    window_->disc.title = "Alb";
    // trackTitles counts from 0, so index 1 is track 2 and index 2 is track 3.
    window_->disc.trackTitles[1] = "Second";
    window_->disc.trackTitles[2] = "Third";
    SetOrder({0, 1, 2, 3}, -1);
  }

  // Writes the play order straight into the window. Entries are track positions from 0, so 2
  // stands for track 3. Slots past the new count keep their old values, and playOrderCount is what
  // ends the list. nextIndex is the entry that follows the one playing; with -1 the expansion has
  // to find the playing entry by its track.
  void SetOrder(const std::vector<int>& order, int nextIndex) {
    window_->playOrderCount = static_cast<int>(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) window_->playOrder[i] = order[i];
    window_->nextOrderIndex = nextIndex;
  }

  std::string Expand(const char* format, plat::DWORD position) {
    // The text put in first would show up in a comparison if the expansion returned without
    // writing its output, which an empty start value would hide.
    std::string out = "(untouched)";
    player::FormatTipText(*window_, position, format, &out);
    return out;
  }
};

// ---- Formats ------------------------------------------------------------------------------------------

struct FormatCase {
  // Names the row in a failure message, since the rows share one expectation.
  const char* what;
  int state;
  plat::DWORD position;
  std::vector<int> order;
  int nextIndex;
  const char* format;
  std::string expected;
};

TEST_F(TrayTipTest, FormatsExpandForEveryStateAndPlaceholder) {
  // Ten seconds into track 3. Positions count tracks from 1, whereas the order counts from 0. The
  // track has 125 - 10 = 115 seconds left (1:55), and the program has run 20 + 30 + 10 = 60
  // seconds (1:00), which leaves 185 - 60 = 125 (2:05).
  const plat::DWORD third = PackTmsf(3, 0, 10, 0);
  const std::vector<int> all = {0, 1, 2, 3};
  // The order {0, 2, 1, 2} holds track 3 twice, so the next index decides which entry is playing.
  // With 2 it is entry 1, giving 20 + 10 = 30 seconds; with -1 it is the last match, entry 3,
  // giving 20 + 125 + 30 + 10 = 185. A track outside the order has no program position and shows
  // question marks, while the total still adds up the order: 20 + 30 + 10 = 60. An unknown
  // placeholder loses its percent sign but keeps its letter, and an unknown escape stays as
  // written.
  const std::vector<FormatCase> cases = {
      {"track number", player::kPlaying, third, all, -1, "%n", "3"},
      {"track length", player::kPlaying, third, all, -1, "%t", "2:05"},
      {"position", player::kPlaying, third, all, -1, "%e", "0:10"},
      {"track remaining", player::kPlaying, third, all, -1, "%r", "1:55"},
      {"track title", player::kPlaying, third, all, -1, "%d", "Third"},
      {"program elapsed", player::kPlaying, third, all, -1, "%E", "1:00"},
      {"program remaining", player::kPlaying, third, all, -1, "%R", "2:05"},
      {"program total", player::kPlaying, third, all, -1, "%T", "3:05"},
      {"playing default", player::kPlaying, third, all, -1, player::kDefaultTipPlaying, "Art: Alb\nThird [0:10]"},
      {"track not in the order", player::kPlaying, third, {0, 1, 3}, -1, "%E|%R|%T", "?|?|1:00"},
      {"entry before the next index", player::kPlaying, PackTmsf(3, 0, 10, 0), {0, 2, 1, 2}, 2, "%E", "0:30"},
      {"last entry of the whole order", player::kPlaying, PackTmsf(3, 0, 10, 0), {0, 2, 1, 2}, -1, "%E", "3:05"},
      {"paused default", player::kPaused, PackTmsf(2, 0, 5, 0), all, -1, player::kDefaultTipPaused,
       "Art: Alb\nSecond [0:05 - paused]"},
      {"stopped names and times", player::kStopped, 0, all, -1, "%A: %D %E %R %T", "Art: Alb 0:00 3:05 3:05"},
      {"stopped without track values", player::kStopped, 0, all, -1, "[%n%d%t%e%r]", "[]"},
      {"empty while stopped is the title", player::kStopped, 0, all, -1, "%n%d", "Velmorin"},
      {"no disc keeps only the state", player::kNoDisc, 0, all, -1, "%A%D%T%E%n%s", Text(5527)},
      {"state texts", player::kPaused, PackTmsf(1, 0, 0, 0), all, -1, "%s", Text(5571)},
      {"escapes", player::kStopped, 0, all, -1, "a\\nb\\tc\\x\\", "a\nb\tc\\x\\"},
      {"percent and unknown", player::kStopped, 0, all, -1, "100%% %q end%", "100% q end"},
  };
  for (const FormatCase& c : cases) {
    window_->state = c.state;
    // Set again for each row, because rows change the order and would otherwise pass theirs on to
    // the next.
    SetOrder(c.order, c.nextIndex);
    EXPECT_EQ(Expand(c.format, c.position), c.expected) << c.what;
  }
  EXPECT_EQ(Expand(nullptr, 0), "") << "a missing format gives nothing";
}

TEST_F(TrayTipTest, TrackArtistComesFromTheRecordElseTheDisc) {
  vlmapi::CDiscRecord* record = window_->CurrentRecord();
  ASSERT_TRUE(record);
  // The record numbers its tracks from 1, like the position: 3 here is the track that PackTmsf(3,
  // ...) names below. Track 2 gets no artist of its own and so falls back to the disc's.
  record->SetFieldString(player::kFieldArtist, 3, "Guest");
  window_->state = player::kPlaying;
  EXPECT_EQ(Expand("%a", PackTmsf(3, 0, 1, 0)), "Guest");
  EXPECT_EQ(Expand("%a", PackTmsf(2, 0, 1, 0)), "Art");
  window_->state = player::kStopped;
  EXPECT_EQ(Expand("%a", 0), "Art");
}

TEST_F(TrayTipTest, TipSettingsHaveTheirDefaultsAndAThumbnailSizeInRange) {
  window_->LoadTipSettings();
  // These are the values with nothing stored. Later tests build on them: the 40 gives the
  // thumbnail's width, and the option bits let the track-change tip and its cover through.
  EXPECT_EQ(window_->tipOptions, 0x1003);
  EXPECT_EQ(window_->tipFormats[player::kTipIdle], "%A: %D");
  EXPECT_EQ(window_->tipFormats[player::kTipNotReady], "No media found");
  EXPECT_EQ(window_->tipThumbSize, 40);
  struct Case {
    int stored;
    int expected;
  };
  // Sizes from 8 to 256 are taken, both ends included. A value outside is replaced by the default
  // 40 and not moved to the nearer end: 257 gives 40, not 256.
  for (const Case c : {Case{8, 8}, Case{256, 256}, Case{7, 40}, Case{257, 40}, Case{-1, 40}, Case{100, 100}}) {
    player::Settings()->SetSettingInt("Display", "TipThumbSize", c.stored);
    window_->LoadTipSettings();
    EXPECT_EQ(window_->tipThumbSize, c.expected) << c.stored;
  }
  player::Settings()->SetSettingString("Display", "TipFmtIdle", "%T");
  window_->LoadTipSettings();
  EXPECT_EQ(window_->tipFormats[player::kTipIdle], "%T");
}

// ---- Icons ---------------------------------------------------------------------------------------------

TEST_F(TrayTipTest, EachStateHasItsIconAndFormat) {
  // One row per look. The data flag counts while there is no disc state, as the first two rows
  // show, and the stopped row sets it without effect. The phase picks between two frames for
  // playing and paused, and both frames share one format.
  struct Case {
    int state;
    bool data;
    int phase;
    plat::UINT icon;
    int format;
  };
  const Case cases[] = {
      {player::kNoDisc, true, 0, player::IDI_TRAY_DATA, player::kTipData},
      {player::kNoDisc, false, 1, player::IDI_TRAY_NO_DISC, player::kTipNotReady},
      {player::kStopped, true, 0, player::IDI_TRAY_IDLE, player::kTipIdle},
      {player::kPlaying, false, 0, player::IDI_TRAY_PLAYING_1, player::kTipPlaying},
      {player::kPlaying, false, 1, player::IDI_TRAY_PLAYING_2, player::kTipPlaying},
      {player::kPaused, false, 0, player::IDI_TRAY_PAUSED_1, player::kTipPaused},
      {player::kPaused, false, 1, player::IDI_TRAY_PAUSED_2, player::kTipPaused},
  };
  // The two positions lie on different tracks, so a look that took the wrong one for its state
  // would fail the comparison below.
  window_->currentPosition = PackTmsf(2, 0, 1, 0);
  window_->pausedPosition = PackTmsf(3, 0, 2, 0);
  for (const Case& c : cases) {
    window_->state = c.state;
    window_->dataTrack = c.data;
    window_->animationPhase = c.phase;
    const player::TrayLook look = player::ChooseTrayLook(*window_);
    EXPECT_EQ(look.icon, c.icon) << c.state << "/" << c.phase;
    EXPECT_EQ(look.format, c.format) << c.state;
    // Playing reads the running position and paused the stored resume point; the other states must
    // give 0 even though both fields are filled.
    const plat::DWORD expectedPosition =
        c.state == player::kPlaying ? window_->currentPosition : c.state == player::kPaused ? window_->pausedPosition : 0;
    EXPECT_EQ(look.position, expectedPosition) << c.state;
  }
}

TEST_F(TrayTipTest, TheTrayHearsOnlyOfChanges) {
  ASSERT_FALSE(tray.icons.empty()) << "the start-up poll put the icon in";
  EXPECT_EQ(tray.CurrentIcon(), player::IDI_TRAY_IDLE);
  window_->UpdateTrayIcon();  // the names SetUp gave the disc
  EXPECT_EQ(tray.CurrentTip(), "Art: Alb");
  // Counted after the update above has delivered the disc's names; otherwise that pending change
  // would be mistaken for one of the repeated calls.
  const std::size_t calls = tray.icons.size();
  window_->UpdateTrayIcon();
  window_->UpdateTrayIcon();
  EXPECT_EQ(tray.icons.size(), calls) << "nothing changed, nothing sent";

  window_->tipFormats[player::kTipIdle] = "%A changed";
  window_->UpdateTrayIcon();
  ASSERT_EQ(tray.icons.size(), calls + 1) << "a new text is sent";
  EXPECT_EQ(tray.icons.back().tip, "Art changed");

  window_->state = player::kPlaying;
  window_->currentPosition = PackTmsf(1, 0, 0, 0);
  window_->animationPhase = 0;
  window_->UpdateTrayIcon();
  // Nothing but the phase differs from the call before, so the new icon alone must be enough to
  // send again. With the changed text and the first playing frame that makes three calls more.
  window_->animationPhase = 1;
  window_->UpdateTrayIcon();
  ASSERT_EQ(tray.icons.size(), calls + 3);
  EXPECT_EQ(tray.icons[calls + 1].icon, player::IDI_TRAY_PLAYING_1);
  EXPECT_EQ(tray.icons[calls + 2].icon, player::IDI_TRAY_PLAYING_2) << "the animation's frames alternate";
}

TEST_F(TrayTipTest, AnIconWithoutTrayIsAddedWhenATrayAppearsAndAgainAfterItWentAway) {
  tray.available = false;
  // Start-up already put an icon in, so the flag is cleared by hand to begin like a player that
  // has found no tray yet.
  window_->trayIconAdded = false;
  window_->tipFormats[player::kTipIdle] = "first";
  Poll();
  Poll();
  EXPECT_FALSE(window_->trayIconAdded);
  // Taken after the polls without a tray, so whatever they recorded is not counted as part of the
  // hand-over.
  const std::size_t before = tray.icons.size();

  tray.available = true;
  Poll();
  EXPECT_TRUE(window_->trayIconAdded);
  ASSERT_EQ(tray.icons.size(), before + 1) << "the unchanged icon goes into the new tray";
  EXPECT_EQ(tray.CurrentIcon(), player::IDI_TRAY_IDLE);

  // The flag must fall at this poll, or the next tray would be taken for one that already has the
  // icon. The final count of two more also shows that this poll itself recorded nothing.
  tray.available = false;
  Poll();
  EXPECT_FALSE(window_->trayIconAdded) << "a tray that went away takes the icon with it";
  tray.available = true;
  Poll();
  EXPECT_TRUE(window_->trayIconAdded);
  EXPECT_EQ(tray.icons.size(), before + 2);
}

// ---- The tip -------------------------------------------------------------------------------------------

TEST_F(TrayTipTest, ATipShowsOnlyForItsOptionBitWithTheShownText) {
  tray.tips.clear();
  // This is the default 0x1003 with bit 2 cleared, which holds back the track-change tip and
  // leaves the new-disc tip on.
  window_->tipOptions = 0x1001;
  EXPECT_FALSE(window_->ShowTrayTip(player::kTipOnTrackChange));
  EXPECT_TRUE(tray.tips.empty());
  EXPECT_TRUE(window_->ShowTrayTip(player::kTipOnNewDisc));
  ASSERT_EQ(tray.tips.size(), 1u);
  EXPECT_EQ(tray.tips[0].text, window_->shownTip);
}

TEST_F(TrayTipTest, TheCoverThumbnailFitsTheTipSizeAndOnlyWhenAsked) {
  ASSERT_TRUE(playertest::StoreCoverOfCurrentDisc(*window_, 0x8B0000));
  window_->LoadTipSettings();  // forgets any cover read before
  tray.tips.clear();

  ASSERT_TRUE(window_->ShowTrayTip(player::kTipOnTrackChange));
  ASSERT_EQ(tray.tips.size(), 1u);
  QImage thumb;
  ASSERT_TRUE(thumb.loadFromData(reinterpret_cast<const uchar*>(tray.tips[0].coverJpeg.data()),
                                 static_cast<int>(tray.tips[0].coverJpeg.size())));
  // The default size 40 bounds the longer side, and the height follows the picture's proportions
  // instead of being stretched to 40.
  EXPECT_EQ(thumb.width(), 40);
  EXPECT_EQ(thumb.height(), 20);

  window_->tipOptions &= ~player::kTipShowCover;
  ASSERT_TRUE(window_->ShowTrayTip(player::kTipOnTrackChange));
  EXPECT_TRUE(tray.tips.back().coverJpeg.empty());
}

// A cover whose bytes stop short decodes with a complaint from the decoder. Tips at every track
// change and the menu's header use the one decode, so the complaint comes once.
TEST_F(TrayTipTest, ADamagedCoverIsDecodedAndComplainedAboutOnceNotAtEveryTip) {
  QImage full(200, 100, QImage::Format_RGB32);
  full.fill(QColor(0x336699));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(full.save(&buffer, "JPEG"));
  // Two thirds of the bytes keep the header and the first part of the picture, so the decoder
  // complains and still yields an image.
  jpeg.truncate(jpeg.size() * 2 / 3);
  vlmapi::CDiscRecord* record = window_->CurrentRecord();
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->GetRecord(plat::FALSE)->SetPicture(u"cover", 0, reinterpret_cast<const plat::BYTE*>(jpeg.data()),
                                                       static_cast<plat::ULONG>(jpeg.size())),
            plat::S_OK);
  window_->LoadTipSettings();
  tray.tips.clear();

  // Static because the handler must convert to a plain function pointer and so cannot capture a
  // local. It is reset on the next line since a static keeps its value if the test runs again in
  // the same process.
  static int complaints;
  complaints = 0;
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    // Other messages that arrive while the handler is installed are not counted.
    if (text.contains(QLatin1String("JPEG"), Qt::CaseInsensitive)) ++complaints;
  });
  for (int tip = 0; tip < 4; ++tip) {
    ASSERT_TRUE(window_->ShowTrayTip(player::kTipOnTrackChange));
    // Reloading the settings between tips must not cost another decode: four tips and two menu
    // headers together may raise one complaint.
    window_->LoadTipSettings();  // the preferences applied between two tips
  }
  for (int menu = 0; menu < 2; ++menu) player::MakeMainWindowMenuHost(*window_)->MenuCover();
  qInstallMessageHandler(before);

  EXPECT_EQ(complaints, 1);
  ASSERT_EQ(tray.tips.size(), 4u);
  EXPECT_FALSE(tray.tips.back().coverJpeg.empty()) << "what decodes of the picture is still shown";
}

TEST_F(TrayTipTest, ADiscWithoutCoverShowsATipWithoutPicture) {
  tray.tips.clear();
  ASSERT_TRUE(window_->ShowTrayTip(player::kTipOnTrackChange));
  ASSERT_EQ(tray.tips.size(), 1u);
  EXPECT_TRUE(tray.tips[0].coverJpeg.empty());
}

// ---- The terminal port ----------------------------------------------------------------------------------

TEST(QtTrayPortTest, TheIconsTooltipShowsNamesThatLookLikeMarkupAsTheirCharacters) {
  const std::string markup = vlmtest::kMarkupPayload;
  // Each text must come out character for character, whether tags stand in the first or second
  // line, a bare ampersand or less-than sign appears, entities are already written out and must
  // not turn into brackets, or a tab and a newline have to survive.
  const std::string cases[] = {
      markup + ": Album\nTrack [0:12]",
      "Artist: Album\n" + markup + " [0:12]",
      "Rock & Roll: <3 Songs",
      "&lt;b&gt; is how a page writes <b>",
      "Artist: Album\tside\nTrack [0:12]",
  };
  for (const std::string& tip : cases) {
    EXPECT_EQ(vlmtest::ShownAsAutoText(player::QtTrayPort::ToolTipText(tip)).toStdString(), tip) << tip;
  }
  // A plain tip goes as it is.
  EXPECT_EQ(player::QtTrayPort::ToolTipText("Artist: Album\nTrack [0:12]"), QStringLiteral("Artist: Album\nTrack [0:12]"));
}

TEST(QtTrayPortTest, WithoutATrayEveryChangeOfStateAndEveryTipIsOneTerminalLine) {
  char* buffer = nullptr;
  std::size_t size = 0;
  // The stream sets buffer and size when it is flushed or closed, so they are read after fclose
  // below. The memory belongs to the caller, who frees it.
  std::FILE* out = open_memstream(&buffer, &size);
  ASSERT_TRUE(out);
  {
    // The inner scope ends the port before its stream is closed.
    player::QtTrayPort port(out);
    ASSERT_FALSE(port.IsTrayAvailable()) << "the offscreen platform has no tray";
    // The return value tells whether a tray took the icon, so it is false throughout here, even
    // for calls that print a line.
    EXPECT_FALSE(port.ShowIcon(player::IDI_TRAY_IDLE, "Art: Alb"));
    EXPECT_FALSE(port.ShowIcon(player::IDI_TRAY_PLAYING_1, "Art: Alb\nOne [0:00]"));
    EXPECT_FALSE(port.ShowTip("Art: Alb\nOne [0:00]", "")) << "the state's line said it already";
    // The other animation frame and a later time are still the same playing state, so neither this
    // call nor the next prints. Otherwise the terminal would get a line for each step of the
    // animation.
    EXPECT_FALSE(port.ShowIcon(player::IDI_TRAY_PLAYING_2, "Art: Alb\nOne [0:01]"));
    EXPECT_FALSE(port.ShowIcon(player::IDI_TRAY_PLAYING_1, "Art: Alb\nOne [0:02]"));
    EXPECT_FALSE(port.ShowTip("Art: Alb\nTwo [0:00]", ""));
    EXPECT_FALSE(port.ShowIcon(player::IDI_TRAY_PAUSED_1, "Art: Alb\nTwo [0:03 - paused]"));
    EXPECT_EQ(port.TrayIcon(), nullptr);
  }
  std::fclose(out);
  const std::string text(buffer, size);
  std::free(buffer);
  // Seven calls give five lines. The notice about the absent tray comes once, after the first
  // state line, and a newline inside a tip becomes a bar so that each report stays on one line. A
  // tip with new text is printed without a state in brackets.
  EXPECT_EQ(text,
            "velmorin: [stopped] Art: Alb\n"
            "velmorin: no system tray here: the player runs without an icon and prints its state on this terminal\n"
            "velmorin: [playing] Art: Alb | One [0:00]\n"
            "velmorin: Art: Alb | Two [0:00]\n"
            "velmorin: [paused] Art: Alb | Two [0:03 - paused]\n");
}

}  // namespace
