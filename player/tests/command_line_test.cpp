// The player's command line: switches, the last-wins rules, the shell's track-file argument and
// the forms a Linux file manager passes (device paths, cdda URIs, disc images).
#include "command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plat/cd/cd_drives.h"
#include "vlmtest/temp_env.h"

namespace {

using player::CPlayerCommandLineInfo;
using player::DiscTarget;

// Every row parses into a fresh info object, so an option the arguments do not mention must keep
// its default: false for the three switches, an empty optional for disc and db.
TEST(CommandLineTest, SwitchesAndArgumentsAreReadWithTheLastOneWinning) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool nologo, uninstall, autorun;
    std::optional<std::string> disc;
    std::optional<std::string> db;
  };
  // A leading slash alone does not make a switch: /play and /x:y are dropped without a trace,
  // while /dev/sr0 and /home/Me/Disc.cue must arrive as the disc argument with their case kept.
  const Case cases[] = {
      {"nothing", {}, false, false, false, {}, {}},
      {"nologo", {"/nologo"}, true, false, false, {}, {}},
      {"a switch in upper case with a dash", {"-NOLOGO"}, true, false, false, {}, {}},
      {"a switch with two dashes", {"--nologo"}, true, false, false, {}, {}},
      {"uninstall", {"/uninstall"}, false, true, false, {}, {}},
      {"autorun in mixed case implies nologo", {"/AutoRun"}, true, false, true, {}, {}},
      {"the last db switch wins", {"/db:/a/one.vlm", "/db:/b/two.vlm"}, false, false, false, {}, "/b/two.vlm"},
      {"db keeps its path as given", {"-DB:/Home/Me/My Music.vlm"}, false, false, false, {}, "/Home/Me/My Music.vlm"},
      {"unknown switches are ignored", {"/play", "/x:y", "-v"}, false, false, false, {}, {}},
      {"the shell's track file", {"e:\\track05.cda"}, false, false, false, "e:\\track05.cda", {}},
      {"the last plain argument wins", {"E:\\TRACK05.CDA", "/nologo", "d:\\Track01.cda"}, true, false, false,
       "d:\\Track01.cda", {}},
      {"a device path is no switch", {"/dev/sr0"}, false, false, false, "/dev/sr0", {}},
      {"an image path keeps its case", {"/home/Me/Disc.cue"}, false, false, false, "/home/Me/Disc.cue", {}},
      {"a cdda URI", {"cdda://sr0"}, false, false, false, "cdda://sr0", {}},
  };
  for (const Case& c : cases) {
    CPlayerCommandLineInfo info;
    info.ParseCommandLine(c.args);
    EXPECT_EQ(info.nologo, c.nologo) << c.what;
    EXPECT_EQ(info.uninstall, c.uninstall) << c.what;
    EXPECT_EQ(info.autorun, c.autorun) << c.what;
    EXPECT_EQ(info.discArgument, c.disc) << c.what;
    EXPECT_EQ(info.databasePath, c.db) << c.what;
  }
}

// Drives count from A: as 0 and tracks from 0, so e:\track05.cda gives drive 4, track 4. A track
// of -1 means the drive alone: TRACK00, TRACKxx and TRACK-3 lose their track but keep drive 4,
// while a first character that is no letter loses both.
TEST(CommandLineTest, TheShellsTrackFileNamesDriveAndTrack) {
  struct Case {
    const char* arg;
    DiscTarget target;
  };
  const Case cases[] = {
      {"e:\\track05.cda", {4, 4}},
      {"E:\\TRACK05.CDA", {4, 4}},
      {"e:\\Track5.cda", {4, 4}},
      {"D:\\TRACK01.CDA", {3, 0}},
      {"Z:\\track99.cda", {25, 98}},
      {"E:", {4, -1}},
      {"e:\\", {4, -1}},
      {"E", {4, -1}},
      {"E:\\TRACK00.CDA", {4, -1}},
      {"E:\\TRACKxx.CDA", {4, -1}},
      {"E:\\TRACK-3.CDA", {4, -1}},
      {"E:\\TRACK 7.CDA", {4, 6}},
      {"1:\\track01.cda", {-1, -1}},
      {"", {-1, -1}},
  };
  for (const Case& c : cases) {
    const DiscTarget got = player::ParseTrackFileArgument(c.arg);
    EXPECT_EQ(got.driveIndex, c.target.driveIndex) << c.arg;
    EXPECT_EQ(got.trackIndex, c.target.trackIndex) << c.arg;
    const std::string arg = c.arg;
    // For these arguments the general resolver has to agree with the track-file parser; it takes a
    // pointer so that null can stand for no argument.
    EXPECT_EQ(player::ResolveDiscArgument(&arg), c.target) << c.arg;
  }
  EXPECT_EQ(player::ResolveDiscArgument(nullptr), DiscTarget{});
}

// The file name counts tracks from 1 and the result from 0. In Track%205.wav the escape is %20, a
// blank, and the 5 after it is the number, which gives 4; Track%200.wav asks for track 0 and so
// names the device only. Paths outside /dev, with or without dots, are refused and leave the
// device empty.
TEST(CommandLineTest, CddaUrisNameADeviceAndOptionallyATrack) {
  struct Case {
    const char* uri;
    bool valid;
    const char* device;
    int track;
  };
  const Case cases[] = {
      {"cdda://sr0", true, "/dev/sr0", -1},
      {"cdda://sr0/", true, "/dev/sr0", -1},
      {"CDDA://sr1", true, "/dev/sr1", -1},
      {"cdda:///dev/sr0", true, "/dev/sr0", -1},
      {"cdda://sr0/Track%205.wav", true, "/dev/sr0", 4},
      {"cdda://sr0/Track 12.wav", true, "/dev/sr0", 11},
      {"cdda:///dev/sr0/Track%201.wav", true, "/dev/sr0", 0},
      {"cdda://%2Fdev%2Fsr0", true, "/dev/sr0", -1},
      {"cdda://sr0/Track%200.wav", true, "/dev/sr0", -1},
      {"cdda://../etc/passwd", false, "", -1},
      {"cdda:///etc/passwd", false, "", -1},
      {"cdda://", false, "", -1},
      {"file:///dev/sr0", false, "", -1},
  };
  for (const Case& c : cases) {
    const player::CddaUriParts parts = player::ParseCddaUri(c.uri);
    EXPECT_EQ(parts.valid, c.valid) << c.uri;
    EXPECT_EQ(parts.device, c.device) << c.uri;
    EXPECT_EQ(parts.trackIndex, c.track) << c.uri;
  }
}

// Real drives are switched off so that the drive table holds just the images a test adds, with
// letters from D: on whatever machine runs it. The table outlives a test, so TearDown empties it
// and switches the real drives on again.
class DiscArgumentTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override { plat::SetRealCdDrivesEnabled(false); }
  void TearDown() override {
    plat::SetCdImages({});
    plat::SetRealCdDrivesEnabled(true);
  }
  std::string MakeImageFile(const std::string& name) {
    const auto path = env_.path(name);
    vlmtest::WriteFile(path, "FILE \"x.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    return path.string();
  }
};

TEST_F(DiscArgumentTest, ADiscImageBecomesAnImageDriveOrFindsItsDrive) {
  const std::string first = MakeImageFile("first.cue");
  const std::string second = MakeImageFile("Second.CUE");
  plat::SetCdImages({first});  // D:
  // The image already in the table, named by another path to the same file.
  const std::string roundabout = (env_.root() / "." / "first.cue").string();
  // Index 3 is D:, the existing entry; comparing the path strings alone would have added a second
  // drive for the same file.
  EXPECT_EQ(player::ResolveDiscArgument(&roundabout), (DiscTarget{3, -1}));
  // A new image becomes the next drive, E:, and stays one.
  EXPECT_EQ(player::ResolveDiscArgument(&second), (DiscTarget{4, -1}));
  ASSERT_EQ(plat::ListCdDrives().size(), 2u);
  EXPECT_EQ(plat::ListCdDrives()[1].letter, 'E');
  // Asking again for the same image must find E: rather than add F:, so the count stays at 2.
  EXPECT_EQ(player::ResolveDiscArgument(&second), (DiscTarget{4, -1}));
  EXPECT_EQ(plat::ListCdDrives().size(), 2u);
  // Also through a file URI, as file managers pass it.
  const std::string uri = "file://" + first;
  EXPECT_EQ(player::ResolveDiscArgument(&uri), (DiscTarget{3, -1}));
  // A missing image names no drive and adds none.
  const std::string missing = env_.path("missing.cue").string();
  EXPECT_EQ(player::ResolveDiscArgument(&missing), DiscTarget{});
  EXPECT_EQ(plat::ListCdDrives().size(), 2u);
}

// No image is set and real drives are off, so nothing can match. The last argument carries a
// track, and that must not survive without its drive.
TEST_F(DiscArgumentTest, DevicesThatAreNoDriveOfThisMachineNameNoDrive) {
  for (const std::string arg : {"/dev/sr0", "/dev/null", "cdda://sr0", "cdda://sr0/Track%203.wav"}) {
    EXPECT_EQ(player::ResolveDiscArgument(&arg), DiscTarget{}) << arg;
  }
}

}  // namespace
