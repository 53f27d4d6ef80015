// Play order, runs and the playback commands, driven through the real main window on image
// drives: what the drive plays, where it starts and stops, what the album record keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "plat/bytes.h"
#include "plat/cd/cd_time.h"
#include "plat/cd/mci.h"
#include "player_fixture.h"
#include "vlmapi/mci_cd_device.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/temp_env.h"

namespace {

using playertest::AlbumOf;
using playertest::ImageDiscId;

namespace cdt = plat::cdtime;
using plat::DWORD;
using player::CMainDlg;

// Drives the player's main window over disc images and checks the outcome in three places: the
// window's own fields, the mode and position the drive reports, and the album record. The fixture
// puts a ten-track disc in the drive, with a play list in its record if one is given, before the
// player starts. Where exact positions matter, a test uses the manual clock: it grants frames,
// waits until they are played, polls so the window sees the new position, and only then sends a
// command. Play lists hold zero-based track indexes while drive positions count tracks from one,
// so index 3 is track 4.
constexpr int kTenTracks = 10;

using playertest::Tmsf;

// Builds the byte form of a stored play list, four little-endian bytes per entry: {3, 10} becomes
// 03 00 00 00 0A 00 00 00. Entries are unsigned so that a test can also write 0xFFFFFFFF, which
// reads back as a negative index.
std::string Le32List(const std::vector<std::uint32_t>& entries) {
  std::string bytes;
  for (std::uint32_t e : entries) bytes += plat::Le32Bytes(e);
  return bytes;
}

// Adds to the shared player fixture a standard disc, a direct view of the drive and copies of the
// window's play arrays. The tests read window_, which exists only while a player is running.
class PlaybackTest : public playertest::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so it has to be checked
    // here before the setup goes on.
    if (HasFatalFailure()) return;
    // The tests start every play themselves, and the new-disc action shows nothing.
    QuietPlayback();
  }



  // Takes raw bytes instead of a vector of entries, so that a test can store lists that are cut
  // short or too long. The ASSERT leaves only this helper; the calling test runs on after a
  // failure.
  static void StorePlayListBytes(DWORD discId, const std::string& bytes) {
    ASSERT_EQ(AlbumOf(discId)->SetNamedBinary(player::kFieldPlayList, int(bytes.size()), bytes.data()), plat::S_OK);
  }

  // A 10-track disc in D:, its play list stored before the player starts, the player stopped on it.
  CMainDlg* StartOnDisc(const std::vector<std::uint32_t>& playList, long trackFrames = 600, bool silent = true) {
    // The track lengths grow by 7 frames, by default 600, 607 and so on to 663, so a position or
    // run end computed from the wrong track gives a different number.
    std::vector<long> lengths;
    for (int i = 0; i < kTenTracks; ++i) lengths.push_back(trackFrames + 7 * i);
    image_ = MakeDisc("ten", lengths, silent);
    InsertImages({image_});
    discId_ = ImageDiscId(image_);
    // An empty argument stores nothing at all, which leaves the player on its own order of the
    // whole disc; an empty list is not written to the record.
    if (!playList.empty()) StorePlayListBytes(discId_, Le32List(playList));
    CMainDlg* dlg = StartPlayer();
    EXPECT_EQ(dlg->state, player::kStopped);
    EXPECT_EQ(dlg->disc.discId, discId_);
    return dlg;
  }

  // The drive's mode and its position in TMSF form: the track in the low byte, then minute, second
  // and frame.
  struct DriveStatus {
    DWORD mode = 0;
    DWORD position = 0;
  };
  // Asks the device itself and not the window, so a test can tell what the drive does apart from
  // what the window believes. GetStatus has to return 0; the length it also delivers is dropped.
  DriveStatus Drive() {
    DriveStatus status;
    DWORD length = 0;
    EXPECT_EQ(window_->device->GetStatus(&status.mode, &status.position, &length), 0u);
    return status;
  }

  // Lets playback move on by exactly `frames` and waits until the drive has played them.
  void Play(int frames) {
    // Granting only permits the frames to be played. Without the wait that follows, a test could
    // read the drive before it has reached the new position.
    Grant(frames);
    ASSERT_TRUE(clock_->WaitUntilIdle());
  }

  // The arrays have a fixed size and only the first playOrderCount entries count, so the copy
  // stops there. Order() is what gets played, after any shuffle; List() is the play list it is
  // built from.
  std::vector<int> Order() const { return {window_->playOrder, window_->playOrder + window_->playOrderCount}; }
  std::vector<int> List() const { return {window_->playList, window_->playList + window_->playListCount}; }

  // Set by StartOnDisc, or by the tests that build their disc themselves because they start the
  // player several times.
  discimage::Image image_;
  DWORD discId_ = 0;
};

// ---- Runs ------------------------------------------------------------------------------------------

TEST_F(PlaybackTest, RunsCoverConsecutiveTracksAndTheDiscsLastTrackEndsAFrameEarly) {
  CMainDlg* dlg = StartOnDisc({});
  struct Case {
    const char* what;
    std::vector<int> order;
    int start;
    DWORD runEnd;
    int next;
  };
  // TrackFrames takes the track number counted from one: track 6 has index 5 and so 600 + 7 * 5 =
  // 635 frames. The check on the next line pins this down before the table relies on it.
  const long len6 = dlg->TrackFrames(6), len10 = dlg->TrackFrames(10), len1 = dlg->TrackFrames(1);
  ASSERT_EQ(len6, 600 + 7 * 5);
  const Case cases[] = {
      {"tracks 4 to 6 are one run ending at the end of track 6", {3, 4, 5, 9}, 0, Tmsf(6, len6), 3},
      {"track 10 alone ends one frame before the lead-out", {3, 4, 5, 9}, 3, Tmsf(10, len10 - 1), -1},
      {"a run starting inside a stretch takes the rest of it", {3, 4, 5, 9}, 1, Tmsf(6, len6), 3},
      {"a track out of disc order is a run of its own", {0, 2, 1}, 0, Tmsf(1, len1), 1},
      {"the last track followed by the first does not join them", {9, 0}, 0, Tmsf(10, len10 - 1), 1},
      {"an index outside the order gives no run", {3, 4}, 2, 0xFFFFFFFF, -1},
  };
  // The order is written straight into the window's array, past the play list and the shuffle, so
  // SetPlayRun alone is tested. For {3, 4, 5, 9} from entry 0 the indexes 3, 4 and 5 follow each
  // other, the run ends with track 6 at frame 635, and entry 3 is next. Track 10 is 663 frames
  // long, so its run ends at 662.
  for (const Case& c : cases) {
    dlg->playOrderCount = int(c.order.size());
    for (size_t i = 0; i < c.order.size(); ++i) dlg->playOrder[i] = c.order[i];
    dlg->SetPlayRun(c.start);
    EXPECT_EQ(dlg->runEnd, c.runEnd) << c.what;
    EXPECT_EQ(dlg->nextOrderIndex, c.next) << c.what;
  }
}

TEST_F(PlaybackTest, PlayingOrder3_4_5_9ToTheEndWritesExactlyThoseTracksBytes) {
  const std::string wav = env_.path("played.wav").string();
  // No manual clock here: the sound runs on by itself into the file, and the test only has to wait
  // for the end. The sink is chosen before the player starts.
  UseWavSink(wav, /*manualClock=*/false);
  // With continuous play the order would begin again after track 10 and the wait below would not
  // see it finish.
  SetInt("playback", "cont_play", 0);
  CMainDlg* dlg = StartOnDisc({3, 4, 5, 9}, /*trackFrames=*/90, /*silent=*/false);
  ASSERT_EQ(Order(), (std::vector<int>{3, 4, 5, 9}));

  ASSERT_TRUE(dlg->OnCommand(player::ID_PLAY_ENTRY_FIRST));
  // The play period closes when the last run has ended, so this waits through both runs, tracks 4
  // to 6 and then track 10.
  ASSERT_TRUE(PumpUntil([&] { return !dlg->playPeriodOpen; })) << "the order never finished";
  EXPECT_EQ(Drive().mode, plat::MCI_MODE_STOP);
  StopPlayer();

  // The first piece goes from the start of track 4 up to the start of track 7, the second from the
  // start of track 10 to one frame before the lead-out, matching the early end of the disc's last
  // run.
  const std::string expected = discimage::ReadFrames(image_, image_.startLsn[3], image_.startLsn[6]) +
                               discimage::ReadFrames(image_, image_.startLsn[9], image_.leadoutLsn - 1);
  const std::string played = vlmtest::ReadFile(wav);
  // 44 bytes is the size of a plain PCM WAV header. The sound is compared from there on, and the
  // size is asserted first because substr would throw on a shorter file.
  ASSERT_GE(played.size(), 44u);
  EXPECT_EQ(played.size() - 44, expected.size());
  EXPECT_TRUE(played.substr(44) == expected) << "the played sound differs from the disc's tracks 4-6 and 10";
  EXPECT_EQ(RecordInt(discId_, player::kFieldPlayCount), 1) << "one play period from start to the end";
}

// ---- The stored play list ------------------------------------------------------------------------

TEST_F(PlaybackTest, AStoredPlayListIsTakenOnlyWhenItFitsTheArraysAndTheDisc) {
  CMainDlg* dlg = StartOnDisc({});
  std::vector<int> allTracks;
  for (int i = 0; i < kTenTracks; ++i) allTracks.push_back(i);
  // One list exactly as long as the window's array and one a single entry longer, to check both
  // sides of the limit. They repeat index 2, which also shows that a track may occur more than
  // once.
  std::vector<std::uint32_t> longest(player::kMaxPlayList, 2u), tooLong(player::kMaxPlayList + 1, 2u);
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"a list of tracks on the disc", Le32List({3, 4, 5, 9}), {3, 4, 5, 9}},
      {"a track index equal to the track count", Le32List({3, 10}), allTracks},
      {"a negative entry", Le32List({3, 0xFFFFFFFFu}), allTracks},
      {"a length that is not whole entries", Le32List({3, 4}).substr(0, 7), allTracks},
      {"a list longer than the arrays", Le32List(tooLong), allTracks},
      {"the longest list the arrays hold", Le32List(longest), std::vector<int>(player::kMaxPlayList, 2)},
  };
  // The player keeps running while the record changes under it, and LoadPlayList reads it anew for
  // each case. A list that does not fit is refused whole: {3, 10} does not keep its valid 3 but
  // falls back to all ten tracks, since valid indexes end at 9.
  for (const Case& c : cases) {
    StorePlayListBytes(discId_, c.bytes);
    dlg->LoadPlayList(nullptr);
    EXPECT_EQ(List(), c.expected) << c.what;
  }
}

TEST_F(PlaybackTest, ShuffleSeedsFromTheTickClockAndSortsByDrawnKeysKeepingEqualKeysInOrder) {
  // Keys drawn one per entry; equal keys must keep their entries' order.
  struct ScriptedKeys : playertest::TestEnv {
    // Hands out the scripted keys in turn and starts over at the end of the list; next counts the
    // draws made since it was last set to 0.
    std::vector<int> keys;
    size_t next = 0;
    int NextRandom() override { return keys[next++ % keys.size()]; }
  } env;
  env.keys = {7, 7, 1, 7, 0};
  env.tick = 987654;
  // The scripted environment has to be in place before the player starts, since the player takes
  // its random numbers and ticks from it.
  player::SetPlayerEnv(&env);
  CMainDlg* dlg = StartOnDisc({4, 5, 6, 7, 8});
  EXPECT_EQ(Order(), (std::vector<int>{4, 5, 6, 7, 8})) << "random play is off";

  SetInt("playback", "rand_play", 1);
  // Forget the draws and seeds from the player's start, so the checks below count only this one
  // call.
  env.next = 0;
  env.seeds.clear();
  dlg->BuildPlayOrder();
  // Entries 4, 5, 6, 7, 8 draw the keys 7, 7, 1, 7, 0. Sorted by key, 8 comes first with 0, then 6
  // with 1, and the three entries with key 7 stay as they stood: 4, 5, 7. An unstable sort could
  // mix those three.
  EXPECT_EQ(Order(), (std::vector<int>{8, 6, 4, 5, 7}));
  EXPECT_EQ(env.seeds, (std::vector<unsigned>{987654u}));
  EXPECT_EQ(env.next, 5u) << "one draw per entry";
  // env is a local of this test, so the fixture's environment must be back before it goes out of
  // scope.
  player::SetPlayerEnv(&clock);
}

// ---- Next, previous and skip --------------------------------------------------------------------

TEST_F(PlaybackTest, NextAndPreviousMoveInThePlayOrder) {
  struct Case {
    const char* what;
    // startEntry is a zero-based place in the order {3, 4, 5, 9}, expectedTrack a track number
    // counted from one. Entry 1 is thus track 5, and previous from there leads to track 4. At 75
    // frames a second, 299 frames is 0:03:74 and 300 is 0:04, the point from which previous
    // restarts the track.
    int startEntry;
    int playedFrames;
    bool next;
    int continuous;
    int expectedTrack;  // 0: the disc stops
  };
  const Case cases[] = {
      {"previous at 0:03 goes to the entry before", 1, 225, false, 1, 4},
      {"previous at 0:03:74 still goes to the entry before", 1, 299, false, 1, 4},
      {"previous at 0:04 restarts the track", 1, 300, false, 1, 5},
      {"previous at the first entry's start stops without continuous play", 0, 10, false, 0, 0},
      {"previous at the first entry's start wraps to the last with continuous play", 0, 10, false, 1, 10},
      {"next goes to the following entry", 1, 10, true, 0, 6},
      {"next jumps across a gap in the order", 2, 10, true, 0, 10},
      {"next on the last entry stops without continuous play", 3, 10, true, 0, 0},
      {"next on the last entry wraps to the first with continuous play", 3, 10, true, 1, 4},
  };
  UseManualClock();
  CMainDlg* dlg = StartOnDisc({3, 4, 5, 9});
  for (const Case& c : cases) {
    SetInt("playback", "cont_play", c.continuous);
    dlg->OnPlayEntry(c.startEntry);
    Play(c.playedFrames);
    // The window learns the drive's position by polling, so this has to come between the played
    // frames and the command.
    Poll();
    ASSERT_EQ(dlg->state, player::kPlaying) << c.what;
    dlg->OnCommand(c.next ? player::ID_NEXT : player::ID_PREVIOUS);
    const DriveStatus after = Drive();
    if (c.expectedTrack == 0) {
      EXPECT_EQ(after.mode, plat::MCI_MODE_STOP) << c.what;
    } else {
      EXPECT_EQ(after.mode, plat::MCI_MODE_PLAY) << c.what;
      // No frames have been granted since the command, so the drive still stands exactly at the
      // start of the track it was sent to.
      EXPECT_EQ(after.position, Tmsf(c.expectedTrack, 0)) << c.what;
    }
    // Holds in the cases that stop the disc too, as the command itself sets it.
    EXPECT_TRUE(dlg->suppressHoverTip) << c.what;
    // Each case starts from a stopped disc and a window that has seen it stop.
    dlg->OnCommand(player::ID_STOP);
    Poll();
  }
}

TEST_F(PlaybackTest, SkipMovesBySkipTimeFromTheLastPolledPositionWithinTheTrack) {
  struct Case {
    const char* what;
    int playedFrames;
    bool forward;
    DWORD expected;
  };
  const Case cases[] = {
      {"forward from 0:03", 225, true, Tmsf(5, 5 * 75)},
      {"back from 0:03", 225, false, Tmsf(5, 75)},
      {"back from 0:01 stops at the track's start", 75, false, Tmsf(5, 0)},
      {"forward near the end stops at the track's end", 550, true, Tmsf(6, 0)},
  };
  // Two seconds are 150 frames. From frame 225 a skip leads to 375 or 75; from 75 it would lead to
  // -75 and is held at 0. From 550 it would lead to 700, but track 5 has only 628 frames, so it is
  // held at the end, which the drive reports as the start of track 6.
  SetInt("General", "SkipTime", 2);
  UseManualClock();
  CMainDlg* dlg = StartOnDisc({3, 4, 5, 9});
  for (const Case& c : cases) {
    dlg->OnPlayEntry(1);
    Play(c.playedFrames);
    Poll();
    // The drive is now 20 frames past the polled position. Forward from 0:03 must still give 225 +
    // 150 = 375, not 395.
    Play(20);  // played after the poll: skip counts from the polled position
    dlg->OnCommand(c.forward ? player::ID_SKIP_FORWARD : player::ID_SKIP_BACK);
    EXPECT_EQ(Drive().position, c.expected) << c.what;
    // A skip moves only the place where playing starts; the run still goes to the end of track 6.
    EXPECT_EQ(dlg->runEnd, Tmsf(6, dlg->TrackFrames(6))) << c.what;
    dlg->OnCommand(player::ID_STOP);
    Poll();
  }
}

// ---- Pause, statistics, resume, saving -----------------------------------------------------------

TEST_F(PlaybackTest, PauseThenResumeCountsTwoPlayPeriodsAndTheirTime) {
  UseManualClock();
  CMainDlg* dlg = StartOnDisc({});
  // The play-entry commands are numbered in order, so adding 2 plays the third entry, here track
  // 3.
  dlg->OnCommand(player::ID_PLAY_ENTRY_FIRST + 2);
  Play(100);
  Poll();
  clock.AdvanceSeconds(10);
  dlg->OnCommand(player::ID_PLAY_PAUSE);
  EXPECT_EQ(dlg->state, player::kPaused);
  // The pause stops the drive, so the position has to be kept by the window itself for the resume.
  EXPECT_EQ(dlg->pausedPosition, Tmsf(3, 100));
  EXPECT_EQ(Drive().mode, plat::MCI_MODE_STOP);
  clock.AdvanceSeconds(30);  // paused time does not count
  dlg->OnCommand(player::ID_PLAY_PAUSE);
  EXPECT_EQ(dlg->state, player::kPlaying);
  EXPECT_EQ(Drive().position, Tmsf(3, 100)) << "resumes where it paused";
  clock.AdvanceSeconds(7);
  dlg->OnCommand(player::ID_STOP);
  EXPECT_EQ(dlg->state, player::kStopped);
  // The pause closes the first play period and the resume opens a second, so one listening with a
  // break counts as two. The time adds up to 1 + 10 + 7 = 18 seconds, without the 30 paused ones.
  EXPECT_EQ(RecordInt(discId_, player::kFieldPlayCount), 2);
  // Poll() moved the clock by one second inside the first period.
  EXPECT_EQ(RecordInt(discId_, player::kFieldTotalPlayed), 18);
  EXPECT_EQ(RecordInt(discId_, player::kFieldLastPlayed), int(clock.now));
  dlg->OnCommand(player::ID_STOP);
  EXPECT_EQ(RecordInt(discId_, player::kFieldPlayCount), 2) << "a stop without a play period counts nothing";
}

TEST_F(PlaybackTest, AStoredPositionResumesOnlyWhenYoungEnoughAndNotShuffled) {
  struct Case {
    const char* what;
    long ageSeconds;
    int storedState;
    int randomPlay;
    // The window's own state right after the start. In the cases where the drive plays it still
    // reads kStopped, which is why the drive's mode is checked separately.
    int expectedState;
    // 0 means that the position is not compared, either because the disc does not play or because
    // the shuffle decides the track.
    DWORD expectedPosition;  // where the drive is
    bool expectPlaying;
  };
  // Track 6 at 310 frames, 0:04:10. It lies inside a track and away from the first entry, so it
  // cannot be confused with a fresh start at track 4.
  const DWORD stored = Tmsf(6, 75 * 4 + 10);
  const Case cases[] = {
      {"after 1 h 59 min it resumes playing", 3600 + 59 * 60, player::kPlaying, 0, player::kStopped, stored, true},
      {"after 2 h it does not, and auto-play starts the order", 2 * 3600, player::kPlaying, 0, player::kStopped,
       Tmsf(4, 0), true},
      {"a paused disc waits paused at its position", 60, player::kPaused, 0, player::kPaused, 0, false},
      {"random play never resumes", 60, player::kPlaying, 1, player::kStopped, 0, true},
  };
  UseManualClock();
  std::vector<long> lengths(kTenTracks, 600);
  image_ = MakeDisc("ten", lengths);
  InsertImages({image_});
  discId_ = ImageDiscId(image_);
  StorePlayListBytes(discId_, Le32List({3, 4, 5, 9}));
  SetInt("playback", "auto_play", 1);
  // Two hours are 7200 seconds. An age of 7140 still resumes and an age of exactly 7200 does not.
  SetInt("playback", "recall_hrs", 2);
  for (const Case& c : cases) {
    SetInt("playback", "rand_play", c.randomPlay);
    vlmapi::CDiscRecord* album = AlbumOf(discId_);
    album->SetFieldInt(player::kFieldPosition, 0, int(stored));
    album->SetFieldInt(player::kFieldStatus, 0, c.storedState);
    album->SetFieldInt(player::kFieldTimeStamp, 0, int(clock.now - c.ageSeconds));
    // The record has to be written out before the player starts and reads it.
    Flush();
    CMainDlg* dlg = StartPlayer();
    EXPECT_EQ(dlg->state, c.expectedState) << c.what;
    const DriveStatus drive = Drive();
    EXPECT_EQ(drive.mode, c.expectPlaying ? plat::MCI_MODE_PLAY : plat::MCI_MODE_STOP) << c.what;
    if (c.expectedPosition != 0) {
      EXPECT_EQ(drive.position, c.expectedPosition) << c.what;
    }
    if (c.randomPlay) {
      // The low byte holds the track and the rest minute, second and frame. Shifting the track out
      // leaves 0 only at the start of a track, whichever track the shuffle picked.
      EXPECT_EQ(drive.position >> 8, 0u) << c.what << ": starts at a track's start";
    }
    if (c.storedState == player::kPaused) {
      EXPECT_EQ(dlg->pausedPosition, stored) << c.what;
      // The paused position also gets its run back: tracks 4 to 6 follow each other, so playing on
      // would stop at the end of track 6, 600 frames long on this disc.
      EXPECT_EQ(dlg->runEnd, Tmsf(6, 600)) << c.what;
    }
    EXPECT_EQ(RecordInt(discId_, player::kFieldPosition), 0) << c.what << ": a position is used once";
    EXPECT_EQ(RecordInt(discId_, player::kFieldStatus), player::kStopped) << c.what;
    // Leaves no paused position behind when the player ends, so the next case depends only on what
    // it writes into the record.
    dlg->OnCommand(player::ID_STOP);
    dlg->pausedPosition = 0xFFFFFFFF;
    dlg->state = player::kStopped;
    StopPlayer();
  }
}

// The resume stamp and the last-played date hold unsigned 32-bit seconds: a disc left playing
// after 2038 resumes as before and its date reads back whole; a clock past 2106-02-07, which the
// fields cannot hold, stores no date in them rather than another one.
TEST_F(PlaybackTest, TheSecondsFieldsKeepTimesPast2038AndTakeNoTimeTheyCannotHold) {
  struct Case {
    const char* what;
    std::time_t now;
    bool fits;
  };
  const Case cases[] = {
      {"2026", playertest::TestEnv::kStartTime, true},
      {"2040-03-01", 2214216000, true},
      {"2106-02-07, the field's last day", 4294962000, true},
      {"2107-01-01, past the field", 4323283200, false},
  };
  // An old value that differs from the times under test, so a field left untouched can be told
  // from one that was written. As a stamp it is also far older than the two hours allowed for a
  // resume.
  constexpr int kEarlier = 12345;  // what the fields held before
  UseManualClock();
  std::vector<long> lengths(kTenTracks, 600);
  image_ = MakeDisc("ten", lengths);
  InsertImages({image_});
  discId_ = ImageDiscId(image_);
  SetInt("playback", "recall_hrs", 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.now = c.now;
    vlmapi::CDiscRecord* album = AlbumOf(discId_);
    album->SetFieldInt(player::kFieldLastPlayed, 0, kEarlier);
    album->SetFieldInt(player::kFieldTimeStamp, 0, kEarlier);
    Flush();
    CMainDlg* dlg = StartPlayer();
    ASSERT_EQ(dlg->state, player::kStopped);
    dlg->OnCommand(player::ID_PLAY_ENTRY_FIRST + 2);
    Play(100);
    Poll();
    // Read after the poll, which moves the clock by a second, and before the player ends, so it is
    // the very second the player should store.
    const std::time_t left = clock.now;
    // The player ends while the disc plays: where it was, and when, are kept for the next start.
    StopPlayer();
    // The record hands the field back as a signed int, negative for times after January 2038.
    // Going through uint32_t first restores the value; a direct cast to time_t would carry the
    // sign along.
    const auto stored = [&](DWORD code) { return std::time_t(std::uint32_t(RecordInt(discId_, code))); };
    EXPECT_EQ(stored(player::kFieldLastPlayed), c.fits ? left : kEarlier);
    EXPECT_EQ(stored(player::kFieldTimeStamp), c.fits ? left : kEarlier);

    // The 2106 case starts 5295 seconds below the largest 32-bit value, so these 600 seconds do
    // not take it past the limit.
    clock.AdvanceSeconds(600);
    dlg = StartPlayer();
    // Ten minutes later it resumes; without a stamp of its time the position is too old to use.
    EXPECT_EQ(Drive().mode, c.fits ? plat::MCI_MODE_PLAY : plat::MCI_MODE_STOP);
    dlg->OnCommand(player::ID_STOP);
    StopPlayer();
  }
}

TEST_F(PlaybackTest, SavingTheDiscStateKeepsPositionsAndAppliesExitActionsOnlyOnExit) {
  struct Case {
    const char* what;
    bool pause;
    int stopOnExit;
    int ejectOnExit;
    bool exitActions;
    bool expectStored;
    DWORD expectedMode;
  };
  const Case cases[] = {
      {"playing with stop on exit: stored and stopped", false, 1, 0, true, true, plat::MCI_MODE_STOP},
      {"a drive change stores but leaves the disc playing", false, 1, 0, false, true, plat::MCI_MODE_PLAY},
      // The player plays the sound itself: the disc stops with it, and its position is kept.
      {"playing without stop on exit: stored all the same", false, 0, 0, true, true, plat::MCI_MODE_PLAY},
      {"eject on exit opens the door", false, 0, 1, true, true, plat::MCI_MODE_OPEN},
      {"a drive change never ejects", false, 0, 1, false, true, plat::MCI_MODE_PLAY},
      {"a paused disc stores its paused position", true, 0, 0, true, true, plat::MCI_MODE_STOP},
  };
  UseManualClock();
  CMainDlg* dlg = StartOnDisc({});
  for (const Case& c : cases) {
    SetInt("playback", "stop_on_exit", c.stopOnExit);
    SetInt("playback", "eject_on_exit", c.ejectOnExit);
    // The cases expect the same position, track 5 at frame 120, so one left over from the case
    // before would pass unnoticed.
    AlbumOf(discId_)->SetFieldInt(player::kFieldPosition, 0, 0);
    const int playsBefore = RecordInt(discId_, player::kFieldPlayCount, 0, 0);
    dlg->OnPlayEntry(4);
    Play(120);
    Poll();
    if (c.pause) dlg->OnCommand(player::ID_PLAY_PAUSE);
    // Taken before the save, because the record must hold the state the disc was in, playing or
    // paused, even when the save then stops the drive.
    const int state = dlg->state;
    dlg->SaveDiscState(c.exitActions);
    EXPECT_EQ(RecordInt(discId_, player::kFieldPosition), c.expectStored ? int(Tmsf(5, 120)) : 0) << c.what;
    if (c.expectStored) {
      EXPECT_EQ(RecordInt(discId_, player::kFieldStatus), state) << c.what;
    }
    // Saving ends the open play period and counts it. In the paused case the pause has already
    // done so, and the save must not count a second one.
    EXPECT_EQ(RecordInt(discId_, player::kFieldPlayCount, 0, 0), playsBefore + 1) << c.what;
    EXPECT_EQ(Drive().mode, c.expectedMode) << c.what;
    // Undo what the exit actions left, a door that may be open or a disc still playing, so the
    // next case can play again.
    window_->device->CloseDoor();
    window_->device->Stop();
    dlg->state = player::kStopped;
    Poll();
  }
}

// ---- Listeners and seek --------------------------------------------------------------------------

TEST_F(PlaybackTest, PositionListenersTakeFourSlotsAndHearThePositionInTheTrack) {
  // Notes each call it gets. There are five listeners for four slots, so the last one finds no
  // room.
  struct Recorder : player::IPositionListener {
    std::vector<std::pair<int, int>> heard;
    void OnPosition(int into, int length) override { heard.emplace_back(into, length); }
  } listeners[5];
  SetInt("General", "SkipTime", 2);
  UseManualClock();
  CMainDlg* dlg = StartOnDisc({});
  for (Recorder& r : listeners) dlg->AddPositionListener(&r);
  dlg->AddPositionListener(&listeners[0]);
  // Registering calls the listener at once, which accounts for the one entry. The second
  // registration of the same listener neither takes another slot nor calls it again.
  EXPECT_EQ(listeners[0].heard.size(), 1u) << "a second registration is ignored";
  EXPECT_TRUE(listeners[4].heard.empty()) << "a fifth listener finds no slot";
  EXPECT_EQ(listeners[0].heard.back(), std::make_pair(0, 0)) << "stopped: no position";

  dlg->OnPlayEntry(1);
  Play(80);
  Poll();
  // Listener 3 holds the last slot, so this also shows that a notification reaches the end of the
  // table.
  EXPECT_EQ(listeners[3].heard.back(), std::make_pair(80, dlg->TrackFrames(2)));
  dlg->RemovePositionListener(&listeners[3]);
  const size_t heard = listeners[3].heard.size();
  Poll();
  EXPECT_EQ(listeners[3].heard.size(), heard);

  // While the disc plays, a seek moves the drive at once; while it is paused, as further down, it
  // changes only the paused position.
  dlg->SeekInTrack(300);
  EXPECT_EQ(Drive().position, Tmsf(2, 300));
  dlg->OnCommand(player::ID_PLAY_PAUSE);
  dlg->SeekInTrack(30);
  EXPECT_EQ(dlg->pausedPosition, Tmsf(2, 30));
  dlg->NotifyPosition(nullptr);
  EXPECT_EQ(listeners[0].heard.back(), std::make_pair(30, dlg->TrackFrames(2)));
  dlg->OnCommand(player::ID_SKIP_FORWARD);
  // 30 + 150 gives frame 180 of track 2, well inside its 607 frames.
  EXPECT_EQ(Drive().position, Tmsf(2, 30 + 2 * 75)) << "skip while paused counts from the paused position";
}

}  // namespace
