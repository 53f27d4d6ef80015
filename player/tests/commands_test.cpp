// The main window's commands and private messages: play requests, command states, toggles, door
// and drive commands, and the outside programs it starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog_connection.h"
#include "collection_server.h"
#include "main_dlg.h"
#include "plat/bytes.h"
#include "plat/cd/cd_time.h"
#include "plat/cd/mci.h"
#include "plat/text/format.h"
#include "plat/ui/dialog_codes.h"
#include "plat/win32_errors.h"
#include "player_fixture.h"
#include "vlmapi/error_text.h"
#include "vlmapi/mci_cd_device.h"
#include "vlmapi/service_host.h"
#include "vlmapi/service_reporter.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/shell_open.h"
#include "vlmtest/temp_env.h"

namespace {

using playertest::AlbumOf;
using playertest::ImageDiscId;

namespace cdt = plat::cdtime;
using plat::DWORD;
using player::CMainDlg;

using playertest::Tmsf;

class CommandsTest : public playertest::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // A fatal failure inside the base SetUp only returns from that function, so it has to be
    // checked here before the player's fixtures are used.
    if (HasFatalFailure()) return;
    QuietPlayback();
  }


  // Drives D: (10 tracks, play list 3, 4, 5, 9) and E: (3 tracks); the player stopped on D:.
  CMainDlg* StartOnTwoDrives(const std::vector<std::uint32_t>& playList = {3, 4, 5, 9}) {
    // Playback moves only by the frames a test grants, which lets positions be compared exactly.
    // The discs and the stored play list are put in place before StartPlayer, so the player finds
    // them when it first reads the disc.
    UseManualClock();
    ten_ = MakeDisc("ten", std::vector<long>(10, 600));
    three_ = MakeDisc("three", {400, 500, 450});
    InsertImages({ten_, three_});
    tenId_ = ImageDiscId(ten_);
    std::string bytes;
    for (std::uint32_t e : playList) bytes += plat::Le32Bytes(e);
    // Entries count tracks from 0, so the default list plays tracks 4, 5, 6 and 10. An empty list
    // writes no field, and the order then covers all ten tracks in disc order.
    if (!bytes.empty()) AlbumOf(tenId_)->SetNamedBinary(player::kFieldPlayList, int(bytes.size()), bytes.data());
    CMainDlg* dlg = StartPlayer(kFirstImageDrive);
    EXPECT_EQ(dlg->state, player::kStopped);
    return dlg;
  }

  struct DriveStatus {
    DWORD mode = 0;
    DWORD position = 0;
  };
  // Asks the device itself, not the window, whose own state catches up only at the next Poll.
  // Comparing the two shows what a command did at once.
  DriveStatus Drive() {
    DriveStatus status;
    DWORD length = 0;
    window_->device->GetStatus(&status.mode, &status.position, &length);
    return status;
  }
  // Waiting for the clock to go idle makes sure the granted frames are used up before a test reads
  // the position. A failed wait ends this helper only, not the test that called it.
  void Play(int frames) {
    Grant(frames);
    ASSERT_TRUE(clock_->WaitUntilIdle());
  }
  // SendMessage returns the handler's answer directly. Both numbers count from 0, and a track of
  // -1 asks for play without naming a track.
  plat::LRESULT PlayRequest(int drive, int track) {
    return window_->SendMessage(player::VLM_MSG_PLAY_REQUEST, plat::WPARAM(drive), plat::LPARAM(track));
  }
  // Copies just the part of the array that is in use; entries past playOrderCount mean nothing.
  std::vector<int> Order() const { return {window_->playOrder, window_->playOrder + window_->playOrderCount}; }

  // A stand-in program that writes its arguments, one a line, to <its path>.args.
  std::string FakeProgram(const std::string& name) {
    const std::filesystem::path path = env_.path("programs") / name;
    // The script writes to a .tmp file and renames it when done, so whoever sees the .args file
    // sees all of its lines. It needs mv from PATH, so PATH must be intact when it runs.
    vlmtest::WriteFile(path,
                       "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.args\"\n");
    ::chmod(path.c_str(), 0755);
    return path.string();
  }
  // The arguments the stand-in was started with (waits for it to run).
  std::vector<std::string> ArgumentsOf(const std::string& program) {
    const std::filesystem::path args = program + ".args";
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(args); })) << program << " never ran";
    std::vector<std::string> lines;
    if (!std::filesystem::exists(args)) return lines;
    std::string text = vlmtest::ReadFile(args);
    // Empty lines are kept as empty arguments. A last line without a newline is taken up to the
    // end of the text, after which the loop stops.
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

  discimage::Image ten_, three_;
  DWORD tenId_ = 0;
};

// Drive indexes count from A: as 0, which makes D: 3 and E: 4.
constexpr int kDriveD = 'D' - 'A';
constexpr int kDriveE = 'E' - 'A';

// ---- Play requests --------------------------------------------------------------------------------

TEST_F(CommandsTest, PlayRequestsAnswerWithTheirOutcome) {
  // The rows run in order on one player, each starting from what the row before left. The two
  // refused requests must therefore leave track 6 playing at frame 0, Play(40) then moves it to
  // frame 40, and the resume after the pause has to go on from that same frame.
  CMainDlg* dlg = StartOnTwoDrives();
  struct Case {
    const char* what;
    std::function<void()> before;
    int drive;
    int track;
    plat::LRESULT reply;
    DWORD mode;
    DWORD position;  // 0: not checked
  };
  const Case cases[] = {
      {"a track of the order plays, its run set", [] {}, kDriveD, 5, player::kPlayRequestDone, plat::MCI_MODE_PLAY,
       Tmsf(6, 0)},
      {"a track not in the stored program answers -3", [] {}, kDriveD, 0, player::kPlayRequestNoTrack,
       plat::MCI_MODE_PLAY, Tmsf(6, 0)},
      {"another drive answers -6", [] {}, kDriveE, 3, player::kPlayRequestOtherDrive, plat::MCI_MODE_PLAY, Tmsf(6, 0)},
      {"no track while playing changes nothing", [this] { Play(40); }, kDriveD, -1, player::kPlayRequestDone,
       plat::MCI_MODE_PLAY, Tmsf(6, 40)},
      {"no track while paused resumes", [dlg] { dlg->OnCommand(player::ID_PLAY_PAUSE); }, kDriveD, -1,
       player::kPlayRequestDone, plat::MCI_MODE_PLAY, Tmsf(6, 40)},
      {"no track while stopped plays the first entry", [this, dlg] {
         dlg->OnCommand(player::ID_STOP);
         Poll();
       },
       kDriveD, -1, player::kPlayRequestDone, plat::MCI_MODE_PLAY, Tmsf(4, 0)},
      {"no disc answers -1", [this, dlg] {
         dlg->device->OpenDoor();
         Poll();
       },
       kDriveD, 3, player::kPlayRequestNoDisc, plat::MCI_MODE_OPEN, 0},
  };
  for (const Case& c : cases) {
    c.before();
    EXPECT_EQ(PlayRequest(c.drive, c.track), c.reply) << c.what;
    // Read before Poll, so the reply and the drive are compared at the moment the request returns.
    const DriveStatus drive = Drive();
    EXPECT_EQ(drive.mode, c.mode) << c.what;
    if (c.position) {
      EXPECT_EQ(drive.position, c.position) << c.what;
    }
    // Index 5 is track 6 on the disc, and the entry after it is track 10, not 7. The run therefore
    // has to stop at the last frame of track 6 instead of playing on into its neighbour.
    if (c.reply == player::kPlayRequestDone && c.track == 5) {
      EXPECT_EQ(dlg->runEnd, Tmsf(6, dlg->TrackFrames(6))) << c.what;
    }
    // Lets the window take in the drive's new state before the next row sends its command;
    // pausing, for one, depends on the window knowing that it plays.
    Poll();
  }
}

// ---- Command states --------------------------------------------------------------------------------

TEST_F(CommandsTest, CommandStatesFollowTheDriveState) {
  CMainDlg* dlg = StartOnTwoDrives();
  using S = std::vector<bool>;  // no disc, stopped, playing, paused
  struct Row {
    plat::UINT id;
    S enabled;
    S checked;
  };
  // "disc" covers the three states with a disc in the drive, "active" just playing and paused.
  const S always{true, true, true, true}, never{false, false, false, false}, disc{false, true, true, true},
      active{false, false, true, true};
  const Row rows[] = {
      {player::ID_SKIP_FORWARD, active, never},
      {player::ID_SKIP_BACK, active, never},
      {player::ID_PLAY_PAUSE, active, {false, false, false, true}},
      {player::ID_PREVIOUS, disc, never},
      {player::ID_NEXT, disc, never},
      {player::ID_DISC_PROPERTIES, disc, never},
      {player::ID_TRACK_PROPERTIES, disc, never},
      {player::ID_QUERY_CDDB, disc, never},
      {player::ID_SUBMIT_CDDB, disc, never},
      {player::ID_STOP, always, never},
      {player::ID_EJECT, always, never},
      {player::ID_CLOSE_DOOR, always, never},
      {player::ID_VOLUME, always, never},
      {player::ID_CATALOG_PROGRAM, always, never},
      {player::ID_EXIT, always, never},
      {player::ID_PROGRAM, disc, never},  // the program of the disc in the drive
      {player::ID_PREFERENCES, always, never},
      {player::ID_SERVICE_PAGE, always, never},
      {player::ID_PLAY_ENTRY_FIRST + 3, always, never},
      {player::ID_CONTINUOUS, always, always},  // continuous play is on by default
      {player::ID_RANDOM, always, never},
      {player::ID_DRIVE_FIRST + kDriveD, always, always},
      {player::ID_DRIVE_FIRST + kDriveE, always, never},
      // An image drive has no folder to open.
      {player::ID_OPEN_DRIVE, never, never},
      {player::ID_EXPLORE_DRIVE, never, never},
  };
  // This order must match the columns of S, since the same index picks the state and the expected
  // flag.
  const int states[] = {player::kNoDisc, player::kStopped, player::kPlaying, player::kPaused};
  for (int s = 0; s < 4; ++s) {
    // The state is written straight into the window while the drive stays stopped with its disc
    // in. What is tested is how the answer follows this field, not how the field is reached.
    dlg->state = states[s];
    for (const Row& row : rows) {
      const player::CommandState got = dlg->QueryCommandState(row.id);
      EXPECT_EQ(got.enabled, row.enabled[s]) << "command " << row.id << " in state " << states[s];
      EXPECT_EQ(got.checked, row.checked[s]) << "command " << row.id << " in state " << states[s];
    }
  }
  // Back to the state the drive is really in, so that the window is not torn down believing it is
  // paused.
  dlg->state = player::kStopped;
}

// ---- Toggles ----------------------------------------------------------------------------------------

TEST_F(CommandsTest, TogglesFlipTheChoiceInForceForTheDiscAndTheCheckMarkShowsIt) {
  // A disc's own choice of 0 or 1 overrides the setting, and 2 leaves the decision to it. The
  // toggle flips whichever of the two is in force and must leave the other alone: disc 1 with
  // setting 1 becomes 0 and 1, disc 2 with setting 1 becomes 2 and 0.
  struct Case {
    const char* what;
    plat::UINT command;
    DWORD field;
    const char* key;
    int discBefore;  // 2: the disc follows the setting
    int settingBefore;
    int discAfter;
    int settingAfter;
  };
  const Case cases[] = {
      {"random on the disc is turned off on the disc", player::ID_RANDOM, player::kFieldRandomPlay, "rand_play", 1, 0, 0,
       0},
      {"random off on the disc is turned on while the setting says off", player::ID_RANDOM,
       player::kFieldRandomPlay, "rand_play", 0, 0, 1, 0},
      {"a disc without its own choice flips the random setting", player::ID_RANDOM, player::kFieldRandomPlay,
       "rand_play", 2, 0, 2, 1},
      {"continuous on the disc is turned off while the setting says on", player::ID_CONTINUOUS,
       player::kFieldContinuousPlay, "cont_play", 1, 1, 0, 1},
      {"a disc without its own choice flips the continuous setting", player::ID_CONTINUOUS,
       player::kFieldContinuousPlay, "cont_play", 2, 1, 2, 0},
  };
  // Without a stored play list the order holds all ten tracks, so disc order is simply 0 to 9.
  CMainDlg* dlg = StartOnTwoDrives({});
  std::vector<int> inOrder;
  for (int i = 0; i < 10; ++i) inOrder.push_back(i);
  for (const Case& c : cases) {
    AlbumOf(tenId_)->SetFieldInt(c.field, 0, c.discBefore);
    SetInt("playback", c.key, c.settingBefore);
    dlg->OnCommand(c.command);
    // The fallback of 2 makes a missing field read as "follows the setting". For the setting
    // below, -1 is neither on nor off, so a missing key fails the check.
    EXPECT_EQ(AlbumOf(tenId_)->GetFieldInt(c.field, 0, 2), c.discAfter) << c.what;
    EXPECT_EQ(GetInt("playback", c.key, -1), c.settingAfter) << c.what;
    // Works out the choice in force again from the expected values: the disc's if it has one, else
    // the setting's. Disc 2 with setting 1 gives on.
    const bool nowOn = c.discAfter != 2 ? c.discAfter == 1 : c.settingAfter == 1;
    EXPECT_EQ(dlg->QueryCommandState(c.command).checked, nowOn) << c.what;
    if (c.command == player::ID_RANDOM) {
      if (nowOn) {
        EXPECT_NE(Order(), inOrder) << c.what << ": the order is shuffled at once";
      }
      else EXPECT_EQ(Order(), inOrder) << c.what << ": the order is back in disc order at once";
    }
  }

  // Without a disc only the setting exists.
  AlbumOf(tenId_)->SetFieldInt(player::kFieldRandomPlay, 0, 1);
  // The record of the disc now says on and the setting off. With the door open the toggle has to
  // turn the setting to 1 and leave the record of the disc that was there at 1; touching the
  // record would give 0.
  SetInt("playback", "rand_play", 0);
  dlg->device->OpenDoor();
  Poll();
  ASSERT_EQ(dlg->state, player::kNoDisc);
  dlg->OnCommand(player::ID_RANDOM);
  EXPECT_EQ(GetInt("playback", "rand_play", -1), 1);
  EXPECT_EQ(AlbumOf(tenId_)->GetFieldInt(player::kFieldRandomPlay, 0, 2), 1);
}

TEST_F(CommandsTest, RandomToggledDuringPlayKeepsTheTrackAndTheNewOrderGoesOnAfterIt) {
  struct Case {
    const char* what;
    int randomBefore;
    bool paused;
  };
  const Case cases[] = {
      {"random on while playing", 0, false},
      {"random off while playing", 1, false},
      {"random on while paused", 0, true},
      {"random off while paused", 1, true},
  };
  CMainDlg* dlg = StartOnTwoDrives({});
  std::vector<int> inOrder;
  for (int i = 0; i < 10; ++i) inOrder.push_back(i);
  constexpr int kTrack = 4;  // from 1
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row starts from a stopped drive, as the row before ends with a track playing.
    dlg->OnCommand(player::ID_STOP);
    Poll();
    SetInt("playback", "rand_play", c.randomBefore);
    // The setting was written directly, without the command that would renew the order, so the
    // order is rebuilt by hand.
    dlg->RebuildPlayOrder();
    // After a shuffle track 4 can be anywhere in the order, so its entry is looked up instead of
    // assumed to be 3.
    dlg->OnPlayEntry(dlg->FindOrderEntry(kTrack - 1));
    Play(100);
    Poll();
    if (c.paused) dlg->OnCommand(player::ID_PLAY_PAUSE);
    const int state = dlg->state;
    // While paused the place to go on from is kept in pausedPosition, and that is what the toggle
    // must not disturb.
    const DWORD position = c.paused ? dlg->pausedPosition : Drive().position;
    ASSERT_EQ(position, Tmsf(kTrack, 100));

    dlg->OnCommand(player::ID_RANDOM);
    ASSERT_EQ(GetInt("playback", "rand_play", -1), 1 - c.randomBefore);
    EXPECT_EQ(dlg->state, state) << "still playing or paused";
    if (c.paused) {
      EXPECT_EQ(dlg->pausedPosition, position);
      // Resuming here lets the checks below read the drive in the same way for the playing and the
      // paused rows.
      dlg->OnCommand(player::ID_PLAY_PAUSE);
    }
    EXPECT_EQ(Drive().mode, plat::MCI_MODE_PLAY);
    EXPECT_EQ(Drive().position, position) << "the track goes on where it was";
    // Sorted, the order must give 0 to 9 again: no track lost and none listed twice when the
    // playing one is moved to the front.
    std::vector<int> sorted = Order();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, inOrder);
    const int entry = dlg->FindOrderEntry(kTrack - 1);
    // Shuffled, every other track follows the one that plays; in order, the tracks after it.
    EXPECT_EQ(entry, c.randomBefore == 0 ? 0 : kTrack - 1);
    ASSERT_LT(entry + 1, dlg->playOrderCount);
    // The order counts from 0 and the drive from 1, hence the last + 1.
    const int nextTrack = Order()[std::size_t(entry) + 1] + 1;

    // The track ends: the one after it in the new order plays.
    Grant(int(dlg->TrackFrames(kTrack)) - 100);
    // The grant above is what remains of the track, 600 - 100 = 500 frames. No command follows, so
    // the player has to move on by itself, and by the new order rather than the one it started
    // with.
    EXPECT_TRUE(PumpUntil([&] { return cdt::TmsfTrack(Drive().position) == nextTrack; }))
        << "track " << cdt::TmsfTrack(Drive().position) << " plays, not " << nextTrack;
  }
}

TEST_F(CommandsTest, TheDiscsOwnContinuousChoiceDecidesWhatHappensAfterTheLastEntry) {
  CMainDlg* dlg = StartOnTwoDrives();
  SetInt("playback", "cont_play", 1);
  // The setting says on and the disc says off; the disc has to win. Entry 3 is the last of the
  // four, so ID_NEXT finds nothing after it and stops.
  AlbumOf(tenId_)->SetFieldInt(player::kFieldContinuousPlay, 0, 0);
  dlg->OnPlayEntry(3);
  Play(10);
  Poll();
  dlg->OnCommand(player::ID_NEXT);
  EXPECT_EQ(Drive().mode, plat::MCI_MODE_STOP) << "the disc says no continuous play";
  Poll();

  // With 2 the disc has no say any more, the setting of 1 applies, and the same command goes from
  // the last entry round to the first, which is track 4.
  AlbumOf(tenId_)->SetFieldInt(player::kFieldContinuousPlay, 0, 2);
  dlg->OnPlayEntry(3);
  Play(10);
  Poll();
  dlg->OnCommand(player::ID_NEXT);
  EXPECT_EQ(Drive().position, Tmsf(4, 0)) << "the setting wraps to the first entry";
}

// ---- Door and drive -------------------------------------------------------------------------------

TEST_F(CommandsTest, EjectWhilePlayingClosesThePlayPeriodAndCloseDoorBringsTheDiscBack) {
  CMainDlg* dlg = StartOnTwoDrives();
  dlg->OnPlayEntry(0);
  Play(30);
  Poll();
  // There are two clocks: clock gives the time that goes into the records, while clock_ paces
  // playback in frames. Moving this one does not move the track.
  clock.AdvanceSeconds(12);
  dlg->OnCommand(player::ID_EJECT);
  EXPECT_EQ(Drive().mode, plat::MCI_MODE_OPEN);
  EXPECT_TRUE(dlg->suppressHoverTip);
  // These fields are read before any Poll, so the eject command itself has to have written them.
  EXPECT_EQ(RecordInt(tenId_, player::kFieldPlayCount), 1);
  EXPECT_EQ(RecordInt(tenId_, player::kFieldTotalPlayed), 13);
  EXPECT_EQ(RecordInt(tenId_, player::kFieldLastPlayed), int(clock.now));
  // Before the next poll the window still thinks it plays; a play now cannot start.
  dlg->OnCommand(player::ID_PLAY_ENTRY_FIRST + 1);
  EXPECT_FALSE(dlg->playPeriodOpen) << "nothing plays, so no play period starts";
  Poll();
  EXPECT_EQ(dlg->state, player::kNoDisc);
  // The poll notices on its own that the disc is gone, and must not count the same play a second
  // time.
  EXPECT_EQ(RecordInt(tenId_, player::kFieldPlayCount), 1) << "the period was closed once";

  dlg->OnCommand(player::ID_CLOSE_DOOR);
  EXPECT_TRUE(dlg->suppressHoverTip);
  // The closed door shows in the window only after this poll, which reads the disc again and finds
  // the same id.
  Poll();
  EXPECT_EQ(dlg->state, player::kStopped);
  EXPECT_EQ(dlg->disc.discId, tenId_);
}

TEST_F(CommandsTest, SelectingADriveMovesThePlayerAndRemembersTheLetter) {
  CMainDlg* dlg = StartOnTwoDrives();
  dlg->OnPlayEntry(0);
  Play(30);
  Poll();

  dlg->OnCommand(player::ID_DRIVE_FIRST + kDriveD);
  EXPECT_EQ(dlg->driveIndex, kDriveD) << "the current drive: nothing happens";
  dlg->OnCommand(player::ID_DRIVE_FIRST + 0);
  EXPECT_EQ(dlg->driveIndex, kDriveD) << "A: is no CD drive";
  // An empty result shows that neither of the two commands above stored a letter.
  std::string drive;
  EXPECT_EQ(player::Settings()->GetSettingString(&drive, "System", "Drive", ""), "");

  dlg->OnCommand(player::ID_DRIVE_FIRST + kDriveE);
  EXPECT_EQ(dlg->driveIndex, kDriveE);
  EXPECT_EQ(player::Settings()->GetSettingString(&drive, "System", "Drive", ""), "E:");
  // No Poll comes in between: choosing the drive has to read its disc at once and not wait for the
  // next round.
  EXPECT_EQ(dlg->disc.discId, ImageDiscId(three_));
  EXPECT_EQ(dlg->state, player::kStopped);
  EXPECT_EQ(RecordInt(tenId_, player::kFieldPlayCount), 1) << "the old disc's play period ended";
}

TEST_F(CommandsTest, AfterADriveChangeTheCollectionReportsGoOnWithTheSettingsOfThatTime) {
  vlmtest::CollectionTestServer server;
  // The service host lives under its own profile name, so the name is switched for this one write
  // and put back before the settings are used. All of this comes before the player starts, because
  // starting it also starts the reporter.
  host_.SetProfileName(vlmapi::kServiceProfileName);
  host_.WriteProfileString(vlmapi::kServiceSection, vlmapi::kServiceHostValue, server.Host().c_str());
  host_.SetProfileName("Velmorin");
  vlmapi::CSettingsRecord* settings = player::Settings();
  settings->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncLoginKey, "tom");
  settings->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncDbKeyKey, "K1");
  settings->SetSettingInt(vlmapi::kDbOptionsSection, vlmapi::kSyncLiveUpdatesKey, 1);
  CMainDlg* dlg = StartOnTwoDrives();
  // The image in E: exists only once the player has been set up, and its online id is what the
  // report must carry as "a".
  AlbumOf(ImageDiscId(three_))->SetFieldString(vlmapi::kOnlineIdCode, 0, "00FF00FF00FF00FF");
  ASSERT_NE(host_.GetReporterThread(), nullptr) << "the start-up starts the reporter";

  // The login changes while the player runs; the drive change brings the reporter back with it.
  settings->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncLoginKey, "ann");
  dlg->OnCommand(player::ID_DRIVE_FIRST + kDriveE);
  ASSERT_EQ(dlg->disc.discId, ImageDiscId(three_));
  EXPECT_NE(host_.GetReporterThread(), nullptr);
  dlg->OnPlayEntry(0);
  ASSERT_TRUE(dlg->playPeriodOpen);
  // The report travels through the reporter's thread and the test server, so it arrives some time
  // after the play command has returned.
  EXPECT_TRUE(PumpUntil([&] { return !server.peeks().empty(); })) << "the play of the new disc is reported";
  const auto peeks = server.peeks();
  ASSERT_EQ(peeks.size(), 1u);
  EXPECT_EQ(peeks[0].at("t"), "play");
  EXPECT_EQ(peeks[0].at("a"), "00FF00FF00FF00FF");
  // "tom" here would mean that the reporter still used the settings read at the start; the key was
  // not changed and stays K1.
  EXPECT_EQ(peeks[0].at("u"), "ann");
  EXPECT_EQ(peeks[0].at("d"), "K1");
}

// ---- Private messages ------------------------------------------------------------------------------

TEST_F(CommandsTest, SettingsChangedMessagesReloadTheirSettingsAndCloseEndsTheWindow) {
  CMainDlg* dlg = StartOnTwoDrives();
  // Writing the settings does not reach the running window; the message for each group makes it
  // read them again. The phase is set to 1 beforehand so that its return to 0 can be seen.
  SetInt("System", "ReleaseDevice", 1);
  SetInt("playback", "exit_if_no_cd", 1);
  SetInt("playback", "exit_if_no_cd_secs", 17);
  SetInt("Display", "DisableAnime", 1);
  dlg->animationPhase = 1;
  EXPECT_EQ(dlg->SendMessage(player::VLM_MSG_RELEASE_DEVICE_CHANGED), 0);
  EXPECT_TRUE(dlg->releaseDevice);
  EXPECT_EQ(dlg->SendMessage(player::VLM_MSG_EXIT_IF_NO_CD_CHANGED), 0);
  EXPECT_TRUE(dlg->exitIfNoCd);
  EXPECT_EQ(dlg->exitIfNoCdSeconds, 17);
  EXPECT_EQ(dlg->SendMessage(player::VLM_MSG_DISPLAY_CHANGED), 0);
  EXPECT_FALSE(dlg->animationOn);
  EXPECT_EQ(dlg->animationPhase, 0);
  // Progress messages without a progress dialog are answered and ignored.
  EXPECT_EQ(dlg->SendMessage(player::VLM_MSG_ALIAS_PROGRESS, 5000, 0), 1);
  EXPECT_EQ(dlg->SendMessage(player::VLM_MSG_LOOKUP_STATUS, 0, 0), 0);

  EXPECT_EQ(dlg->SendMessage(player::VLM_MSG_PLAYER_CLOSE), 1);
  // The window has to be gone by the time the message returns, while the dialog object itself can
  // still be asked.
  EXPECT_EQ(dlg->GetSafeHwnd(), nullptr);
}

// ---- Outside programs ------------------------------------------------------------------------------

TEST_F(CommandsTest, TheCatalogProgramGetsTheCatalogAndTheDiscAsSeparateArguments) {
  // One track from 00:02:00 to a lead-out at 60:00:00: disc id 0x020E0E01.
  InsertImages({MakeDisc("hour", {60L * 60 * 75 - 150})});
  CMainDlg* dlg = StartPlayer();
  // The id is built from the start of the track, 2 seconds, the playing time, 3600 - 2 = 3598
  // seconds or 0x0E0E, and the count of 1 track.
  ASSERT_EQ(dlg->disc.discId, 0x020E0E01u);
  const std::string program = FakeProgram("tarvikapp");
  vlmtest::ScopedEnvVar chosen("VELMORIN_CATALOG_PROGRAM", program);
  dlg->OnCommand(player::ID_CATALOG_PROGRAM);
  // The id is passed as eight lower-case hex digits with its leading zero, in an argument separate
  // from the path.
  EXPECT_EQ(ArgumentsOf(program), (std::vector<std::string>{catalogPath_, "/entry:020e0e01"}));

  // Without this, the wait below would end at once with the arguments of the first run.
  std::filesystem::remove(program + ".args");
  dlg->device->OpenDoor();
  Poll();
  ASSERT_EQ(dlg->state, player::kNoDisc);
  dlg->OnCommand(player::ID_CATALOG_PROGRAM);
  EXPECT_EQ(ArgumentsOf(program), (std::vector<std::string>{catalogPath_})) << "no disc, no entry";
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(CommandsTest, AMissingCatalogProgramOffersItsPageAndOtherFailuresSayWhy) {
  StartOnTwoDrives();
  const std::string opener = FakeProgram("opener");
  vlmimg::SetUrlOpener(opener.c_str());
  {
    // Nothing exists at this path, which is the case that leads to a question instead of a plain
    // error.
    vlmtest::ScopedEnvVar chosen("VELMORIN_CATALOG_PROGRAM", env_.path("nowhere/tarvikapp").string());
    boxAnswers_ = {plat::IDYES};
    window_->OnCommand(player::ID_CATALOG_PROGRAM);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, Text(5221));
    EXPECT_EQ(boxes_[0].type & plat::MB_TYPEMASK, plat::MB_YESNO);
    // The answer Yes must hand the page to the opener as its single argument.
    EXPECT_EQ(ArgumentsOf(opener), (std::vector<std::string>{"https://www.halvorne.example/tarvik/"}));
  }
  {
    // A file that is there but cannot run.
    const std::filesystem::path plain = env_.path("programs/plain");
    // The file exists but gets mode 0644, with no execute permission, so starting it fails with
    // access denied. The box then has to give that reason and offer no page.
    vlmtest::WriteFile(plain, "not a program\n");
    ::chmod(plain.c_str(), 0644);
    vlmtest::ScopedEnvVar chosen("VELMORIN_CATALOG_PROGRAM", plain.string());
    window_->OnCommand(player::ID_CATALOG_PROGRAM);
    ASSERT_EQ(boxes_.size(), 2u);
    std::string reason;
    vlmapi::GetErrorText(plat::HRESULT(plat::ERROR_ACCESS_DENIED), &reason);
    EXPECT_EQ(boxes_[1].text, plat::FormatPlaceholders(Text(5222), reason));
    // If the text had no placeholder, the comparison above would pass without the reason ever
    // being shown.
    EXPECT_NE(Text(5222).find("%1"), std::string::npos);
  }
  // The opener is set for the whole process, so it is put back before another test opens a page.
  vlmimg::SetUrlOpener(nullptr);
}

TEST_F(CommandsTest, TheVolumeControlRunsFromItsSettingSplitIntoWordsWithoutAShell) {
  StartOnTwoDrives();
  {
    // The default is looked up in PATH; with nothing there it cannot start.
    std::filesystem::create_directories(env_.path("empty"));
    vlmtest::ScopedEnvVar path("PATH", env_.path("empty").string());
    window_->OnCommand(player::ID_VOLUME);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, plat::FormatPlaceholders(Text(5573), "pavucontrol"));
  }
  // The blank in the name is intended: the program is found only if the quotes in the setting are
  // honoured.
  const std::string program = FakeProgram("volume app");
  player::Settings()->SetSettingString("Volume Control", "ExternalVolumeApp",
                                       ("\"" + program + "\" 'two words' --tab=$HOME;true").c_str());
  window_->OnCommand(player::ID_VOLUME);
  // $HOME and ;true arrive as plain text. A shell would have filled in the first and run the
  // second as a command of its own.
  EXPECT_EQ(ArgumentsOf(program), (std::vector<std::string>{"two words", "--tab=$HOME;true"}));
  EXPECT_EQ(boxes_.size(), 1u);

  player::Settings()->SetSettingString("Volume Control", "ExternalVolumeApp", "/nowhere/mixer --x");
  window_->OnCommand(player::ID_VOLUME);
  ASSERT_EQ(boxes_.size(), 2u);
  // The message names the whole setting, arguments included, not just the program that could not
  // start.
  EXPECT_EQ(boxes_[1].text, plat::FormatPlaceholders(Text(5573), "/nowhere/mixer --x"));
}

// ---- Helpers -------------------------------------------------------------------------------------

TEST(CommandWords, SplitAtBlanksWithQuotesAndExpandNothing) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  // Quoted parts that touch belong to one word, so 'it''s' gives its. An empty pair of quotes is
  // still a word, while an empty line gives none.
  const Case cases[] = {
      {"pavucontrol", {"pavucontrol"}},
      {"  mixer\t--tab=3  ", {"mixer", "--tab=3"}},
      {"\"/opt/my mixer/run\" -x", {"/opt/my mixer/run", "-x"}},
      {"say 'it''s' \"\"", {"say", "its", ""}},
      {"echo $HOME `id` ~ *", {"echo", "$HOME", "`id`", "~", "*"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(player::SplitCommandWords(c.line), c.words) << c.line;
}

// The table has the form of Linux's mountinfo. The optional fields before the lone dash vary in
// number, two for /dev/sr0 and none for /dev/sr1, so the device has to be found from the dash on.
// A blank in a path is written as \040 and must come back as a blank. A malformed line is passed
// over, and an empty device name matches nothing.
TEST(MountTable, FindsTheMountPointOfADevice) {
  const std::string table =
      "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
      "30 1 11:0 / /media/user/My\\040Disc ro,nosuid shared:40 master:1 - iso9660 /dev/sr0 ro\n"
      "31 1 11:1 / /mnt/second ro - udf /dev/sr1 ro\n"
      "bad line\n";
  struct Case {
    const char* device;
    const char* mountPoint;
  };
  const Case cases[] = {
      {"/dev/sr0", "/media/user/My Disc"},
      {"/dev/sr1", "/mnt/second"},
      {"/dev/sr2", ""},
      {"proc", "/proc"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(player::FindMountPoint(table, c.device), c.mountPoint) << c.device;
}

}  // namespace
