// Opening, status, time formats, door, media identity and the error numbers of the MCI layer.
#include <filesystem>
#include <fstream>
#include <functional>

#include "cd_fixture.h"
#include "plat/cd/cd_time.h"

using namespace plat;
using cdtest::CdFixture;

namespace {

// Runs MCI CD audio commands against disc images that stand for drives, and checks the returned
// error numbers and the values written back. SetImages turns a list of image paths into drives,
// with letters handed out from D in list order, so the position in that list decides which letter
// a check must open. A device id from OpenDrive then carries the later status, set, play and info
// calls. Time values depend on the format last set on the device, so tests that compare positions
// set it first.
class MciStatusTest : public CdFixture {};

// An empty list must leave no trace of a drive in three separate places: the drive list, the drive
// type lookup and the MCI open, both by letter and by device type alone.
TEST_F(MciStatusTest, WithoutDrivesOpeningFailsCleanly) {
  SetImages({});
  EXPECT_TRUE(ListCdDrives().empty());
  EXPECT_EQ(DWORD(DRIVE_NO_ROOT_DIR), GetDriveType("D:\\"));
  MCIDEVICEID id = 0;
  EXPECT_EQ(MCIERR_INVALID_DEVICE_NAME, OpenDrive('D', &id));
  MCI_OPEN_PARMS open{};  // no element: the first drive, of which there is none
  open.lpstrDeviceType = "cdaudio";
  EXPECT_EQ(MCIERR_INVALID_DEVICE_NAME, mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_TYPE, DWORD_PTR(&open)));
}

// The letter comes from the place in the list: the first image is D, the second E, and F stays
// free.
TEST_F(MciStatusTest, ImagesBecomeDriveLettersFromD) {
  auto a = MakeImage("a", discimage::ToneDisc({80}));
  auto b = MakeImage("b", discimage::ToneDisc({90}));
  SetImages({a.cue.string(), b.cue.string()});
  auto drives = ListCdDrives();
  ASSERT_EQ(2u, drives.size());
  EXPECT_EQ('D', drives[0].letter);
  EXPECT_EQ('E', drives[1].letter);
  EXPECT_EQ(b.cue.string(), drives[1].source);
  EXPECT_TRUE(drives[1].isImage);
  // The root is given once in lower case with a backslash and once as a bare letter and colon, so
  // the lookup has to accept both spellings.
  EXPECT_EQ(DWORD(DRIVE_CDROM), GetDriveType("e:\\"));
  EXPECT_EQ(DWORD(DRIVE_NO_ROOT_DIR), GetDriveType("F:"));
  EXPECT_EQ("", CdDriveDevicePath('D'));  // images have no SCSI device
}

TEST_F(MciStatusTest, ErrorNumbers) {
  auto image = MakeImage("e", discimage::ToneDisc({100, 100}));
  SetImages({image.cue.string()});
  MCIDEVICEID id = 0;
  // The exclusive open is what lets the later opens fail. With a shareable first device, the open
  // under the alias "second" would have no conflict to report.
  ASSERT_EQ(0u, OpenDrive('D', &id, "disc", /*shareable=*/false));
  MCIDEVICEID other = 0;
  // Aliases compare without regard to case, and the alias conflict is reported ahead of the
  // sharing conflict that this open would also meet.
  EXPECT_EQ(MCIERR_DUPLICATE_ALIAS, OpenDrive('D', &other, "DISC"));
  EXPECT_EQ(MCIERR_MUST_USE_SHAREABLE, OpenDrive('D', &other, "second"));
  // The packed positions below are in track, minute, second, frame form, so this format must be in
  // force before the table is built.
  ASSERT_EQ(0u, SetFormat(id, MCI_FORMAT_TMSF));

  struct Case {
    const char* what;
    MCIERROR expected;
    MCIERROR actual;
  };
  DWORD value = 0;
  // Three bytes hold two characters and the terminator, which is too short for this disc's
  // identity.
  char small[3];
  MCI_INFO_PARMS info{0, small, sizeof small};
  MCI_STATUS_PARMS noItem{};
  // The commands run while this table is being initialized, in the order written, and the loop
  // afterwards only compares stored results. For the lead-out entry, track 2 is 100 frames long,
  // which is 1 second and 25 frames, so 00:01:26 within it is frame 101, one past the end.
  Case cases[] = {
      {"unknown device id", MCIERR_INVALID_DEVICE_ID, Command(id + 100, MCI_STOP)},
      {"play from track 3 of 2", MCIERR_OUTOFRANGE, Play(id, nullptr, MCI_FROM, cdtime::PackTmsf(3, 0, 0, 0))},
      {"play from track 0", MCIERR_OUTOFRANGE, Play(id, nullptr, MCI_FROM, cdtime::PackTmsf(0, 0, 0, 0))},
      {"play past the lead-out", MCIERR_OUTOFRANGE, Play(id, nullptr, MCI_FROM | MCI_TO, cdtime::PackTmsf(1, 0, 0, 0), cdtime::PackTmsf(2, 0, 1, 26))},
      {"play backwards", MCIERR_OUTOFRANGE, Play(id, nullptr, MCI_FROM | MCI_TO, cdtime::PackTmsf(2, 0, 0, 0), cdtime::PackTmsf(1, 0, 0, 0))},
      {"seconds above 59", MCIERR_OUTOFRANGE, Play(id, nullptr, MCI_FROM, cdtime::PackTmsf(1, 0, 60, 0))},
      {"status of track 3", MCIERR_OUTOFRANGE, Status(id, MCI_STATUS_POSITION, &value, 3)},
      {"bad time format", MCIERR_BAD_TIME_FORMAT, SetFormat(id, 7)},
      {"identity buffer too small", MCIERR_PARAM_OVERFLOW, mciSendCommand(id, MCI_INFO, MCI_WAIT | MCI_INFO_MEDIA_IDENTITY, DWORD_PTR(&info))},
      {"status without an item", MCIERR_MISSING_PARAMETER, mciSendCommand(id, MCI_STATUS, MCI_WAIT, DWORD_PTR(&noItem))},
      {"status without a block", MCIERR_NULL_PARAMETER_BLOCK, mciSendCommand(id, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, 0)},
      {"unknown command", MCIERR_UNRECOGNIZED_COMMAND, Command(id, 0x0899)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual) << c.what;

  MCI_OPEN_PARMS wrongType{};
  // With MCI_OPEN_TYPE_ID set, the device type field carries a number in place of a string
  // pointer, hence the cast.
  wrongType.lpstrDeviceType = reinterpret_cast<const char*>(std::uintptr_t(514));  // a video disc
  wrongType.lpstrElementName = "D:";
  EXPECT_EQ(MCIERR_INVALID_DEVICE_NAME,
            mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID | MCI_OPEN_ELEMENT, DWORD_PTR(&wrongType)));
  ASSERT_EQ(0u, mciSendCommand(id, MCI_CLOSE, MCI_WAIT, 0));
  // A closed id is dead at once, so closing it again is an error and not a silent success.
  EXPECT_EQ(MCIERR_INVALID_DEVICE_ID, mciSendCommand(id, MCI_CLOSE, MCI_WAIT, 0));
}

TEST_F(MciStatusTest, TimeFormatsAgreeOnOnePosition) {
  // A track's position counts the lead-in. The first track is 4500 - 150 + 10 = 4360 frames long,
  // and adding the 150 lead-in frames puts track 2 at frame 4510, which is 60 seconds and 10
  // frames.
  auto image = MakeImage("t", discimage::ToneDisc({cdtime::kFramesPerMinute - cdtime::kLeadInFrames + 10, 300}));  // track 2 at 01:00:10
  SetImages({image.cue.string()});
  MCIDEVICEID id = 0;
  ASSERT_EQ(0u, OpenDrive('D', &id));
  // All three rows describe frame 4510. In milliseconds it is 4510 * 1000 / 75 = 60133 after
  // integer division, and in TMSF it is simply the start of track 2.
  struct Case {
    DWORD format;
    DWORD expected;
  } cases[] = {
      {MCI_FORMAT_MSF, cdtime::PackMsf(1, 0, 10)},
      {MCI_FORMAT_TMSF, cdtime::PackTmsf(2, 0, 0, 0)},
      {MCI_FORMAT_MILLISECONDS, DWORD((cdtime::kFramesPerMinute + 10) * 1000 / cdtime::kFramesPerSecond)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0u, SetFormat(id, c.format));
    // 99 is none of the formats in the table, so a status call that leaves the variable unwritten
    // cannot pass the comparison below.
    DWORD value = 0, format = 99;
    ASSERT_EQ(0u, Status(id, MCI_STATUS_POSITION, &value, 2));
    EXPECT_EQ(c.expected, value) << c.format;
    ASSERT_EQ(0u, Status(id, MCI_STATUS_TIME_FORMAT, &format));
    EXPECT_EQ(c.format, format);
  }
  // Lengths are durations, packed as MSF in the TMSF format too.
  ASSERT_EQ(0u, SetFormat(id, MCI_FORMAT_TMSF));
  DWORD length = 0;
  ASSERT_EQ(0u, Status(id, MCI_STATUS_LENGTH, &length, 1));
  // 4360 frames pack as 00:58:10, since 58 * 75 = 4350 leaves 10 frames.
  EXPECT_EQ(cdtime::FramesToPackedMsf(4360), length);
  ASSERT_EQ(0u, Status(id, MCI_STATUS_LENGTH, &length, 2));
  EXPECT_EQ(cdtime::FramesToPackedMsf(299), length);  // the last track ends one frame before the lead-out
  ASSERT_EQ(0u, Status(id, MCI_STATUS_LENGTH, &length));
  // The whole disc is 4360 + 300 = 4660 frames, or 01:02:10. The track lengths add up to 4659,
  // because the missing last frame is taken from the last track only and not from the disc.
  EXPECT_EQ(cdtime::FramesToPackedMsf(4660), length);
}

// The door belongs to the drive and not to the device that moved it: one id opens it and the other
// sees it open, then the roles are swapped for closing.
TEST_F(MciStatusTest, DoorOpensAndClosesOnAnImage) {
  auto image = MakeImage("door", discimage::ToneDisc({100}));
  SetImages({image.cue.string()});
  MCIDEVICEID id = 0, second = 0;
  ASSERT_EQ(0u, OpenDrive('D', &id));
  ASSERT_EQ(0u, OpenDrive('D', &second));  // shareable: a second device on the same drive
  // The starting value 7 is neither of the two answers, so both the 0 and the 1 checked below must
  // have been written by the status call.
  DWORD mode = 0, present = 7;
  ASSERT_EQ(0u, Command(id, MCI_SET, MCI_WAIT | MCI_SET_DOOR_OPEN));
  ASSERT_EQ(0u, Status(second, MCI_STATUS_MODE, &mode));
  EXPECT_EQ(MCI_MODE_OPEN, mode);
  ASSERT_EQ(0u, Status(id, MCI_STATUS_MEDIA_PRESENT, &present));
  EXPECT_EQ(0u, present);
  // The failure comes back from the play command itself; no notify is requested here.
  EXPECT_EQ(MCIERR_DEVICE_NOT_READY, Play(id, nullptr, 0));
  ASSERT_EQ(0u, Command(second, MCI_SET, MCI_WAIT | MCI_SET_DOOR_CLOSED));
  ASSERT_EQ(0u, Status(id, MCI_STATUS_MODE, &mode));
  EXPECT_EQ(MCI_MODE_STOP, mode);
  ASSERT_EQ(0u, Status(id, MCI_STATUS_MEDIA_PRESENT, &present));
  EXPECT_EQ(1u, present);
}

// An image that cannot be read still takes its letter and can be opened. Only the disc is absent,
// so a bad entry does not shift the letters of the entries after it.
TEST_F(MciStatusTest, BadImagesAreDrivesWithoutADisc) {
  auto good = MakeImage("good", discimage::ToneDisc({100}));
  auto orphan = MakeImage("orphan", discimage::ToneDisc({100}));
  // The cue sheet stays, so this drive fails on its data file, unlike the missing.cue entry, which
  // has no sheet at all.
  std::filesystem::remove(orphan.bin);
  auto garbage = env_.path("garbage.cue");
  vlmtest::WriteFile(garbage, "TRACK banana\nINDEX x\n\x01\x02");
  auto sameStart = env_.path("samestart.cue");  // every track at 00:00:00
  std::string cue = "FILE \"" + good.bin.string() + "\" BINARY\n";
  // The sheet is well formed and names a data file that exists, but 99 tracks sharing one start
  // leave no track before the last with any length, and that layout must be refused as a disc.
  for (int t = 1; t <= 99; ++t) cue += "  TRACK " + std::string(t < 10 ? "0" : "") + std::to_string(t) + " AUDIO\n    INDEX 01 00:00:0" + "0\n";
  vlmtest::WriteFile(sameStart, cue);
  SetImages({env_.path("missing.cue").string(), orphan.cue.string(), garbage.string(), sameStart.string(), good.cue.string()});
  // D to G are the four bad entries in list order: missing sheet, missing data file, unreadable
  // sheet, and tracks with equal starts.
  for (char letter : {'D', 'E', 'F', 'G'}) {
    MCIDEVICEID id = 0;
    ASSERT_EQ(0u, OpenDrive(letter, &id)) << letter;
    DWORD mode = 0, tracks = 0;
    ASSERT_EQ(0u, Status(id, MCI_STATUS_MODE, &mode)) << letter;
    EXPECT_EQ(MCI_MODE_NOT_READY, mode) << letter;
    EXPECT_EQ(MCIERR_DEVICE_NOT_READY, Status(id, MCI_STATUS_NUMBER_OF_TRACKS, &tracks)) << letter;
    EXPECT_EQ(MCIERR_DEVICE_NOT_READY, Play(id, nullptr, 0)) << letter;
  }
  MCIDEVICEID id = 0;
  // The good image is fifth in the list and so is drive H, which shows that the four before it do
  // no harm to their neighbour.
  ASSERT_EQ(0u, OpenDrive('H', &id));
  DWORD mode = 0;
  ASSERT_EQ(0u, Status(id, MCI_STATUS_MODE, &mode));
  EXPECT_EQ(MCI_MODE_STOP, mode);
}

// An image drive reports a change of its files as a real drive reports another disc: the disc
// before leaves (a playing disc's play ends, aborted; the drive answers once without a disc), and
// then the drive answers for what the files hold now. Files are
// renamed under a play (a rename is whole at once) and rewritten or removed under a stopped drive.
TEST_F(MciStatusTest, AnImageWhoseFilesAreReplacedOrRemovedIsAnotherDiscOrNone) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    // When true, the change happens during a play that asked for a notify, and that notify must
    // arrive as aborted.
    bool playing;
    std::function<void(const discimage::Image& playing, const discimage::Image& next)> change;
    DWORD tracksAfter;  // 0: no disc
  };
  // The image drive reads the data file named like the cue sheet: another image's two files are
  // moved or written over both.
  const Case cases[] = {
      {"another image's files renamed over its own", true,
       [](const auto& playing, const auto& next) {
         fs::rename(next.bin, playing.bin);
         fs::rename(next.cue, playing.cue);
       },
       3},
      {"its data file replaced by one of the same layout", true,
       [](const auto& playing, const auto& next) { fs::rename(next.bin, playing.bin); }, 2},
      {"its files rewritten in place with another disc", false,
       [](const auto& playing, const auto& next) {
         // Truncating and writing keeps the same file and changes its contents, whereas the
         // renames above put a different file under the old name.
         for (const auto& [to, from] : {std::pair(playing.bin, next.bin), std::pair(playing.cue, next.cue)})
           std::ofstream(to, std::ios::binary | std::ios::trunc) << vlmtest::ReadFile(from);
       },
       3},
      {"its cue sheet removed", false, [](const auto& playing, const auto&) { fs::remove(playing.cue); }, 0},
      {"its data file removed", false, [](const auto& playing, const auto&) { fs::remove(playing.bin); }, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The number keeps the file names of one case apart from those of the others, since earlier
    // cases move or delete their files.
    const std::string tag = std::to_string(n++);
    const auto playing = MakeImage("playing" + tag, discimage::ToneDisc({100, 200}));
    // For the case that expects 2 tracks, the next disc has the very layout of the old one, so the
    // track count cannot reveal the swap and only the not-ready answer and the aborted play do.
    // The other cases get a disc of three tracks.
    const auto next = MakeImage("next" + tag, discimage::ToneDisc(c.tracksAfter == 2 ? std::vector<long>{100, 200}
                                                                                     : std::vector<long>{150, 150, 100}));
    SetImages({playing.cue.string()});
    cdtest::NotifyRecorder notes;
    MCIDEVICEID id = 0;
    ASSERT_EQ(0u, OpenDrive('D', &id));
    DWORD tracks = 0, mode = 0, present = 7;
    // Reading the track count first makes sure the old disc has been seen in the drive before its
    // files change.
    ASSERT_EQ(0u, Status(id, MCI_STATUS_NUMBER_OF_TRACKS, &tracks));
    ASSERT_EQ(2u, tracks);
    if (c.playing) {
      ASSERT_EQ(0u, Play(id, cdtest::FakeWindow(1), MCI_NOTIFY));
    }
    c.change(playing, next);
    // This must be the first status call after the change, because the drive answers only once
    // without a disc. Another query placed before it would use up that answer, and the mode here
    // would already describe the new files.
    ASSERT_EQ(0u, Status(id, MCI_STATUS_MODE, &mode));
    EXPECT_EQ(MCI_MODE_NOT_READY, mode) << "the disc before is seen leaving, as a player polling the drive expects";
    if (c.playing) {
      // The notify is awaited before it is read, as the list of seen notifies may still be empty
      // when the status call returns.
      ASSERT_TRUE(notes.WaitFor(1));
      EXPECT_EQ(WPARAM(MCI_NOTIFY_ABORTED), notes.seen()[0].code);
    }
    ASSERT_EQ(0u, Status(id, MCI_STATUS_MEDIA_PRESENT, &present));
    if (c.tracksAfter == 0) {
      EXPECT_EQ(0u, present);
      EXPECT_EQ(MCIERR_DEVICE_NOT_READY, Status(id, MCI_STATUS_NUMBER_OF_TRACKS, &tracks));
    } else {
      EXPECT_EQ(1u, present);
      ASSERT_EQ(0u, Status(id, MCI_STATUS_NUMBER_OF_TRACKS, &tracks));
      EXPECT_EQ(c.tracksAfter, tracks);
    }
    // Each case opens drive D anew, so the device is closed before the next round replaces the
    // images.
    mciSendCommand(id, MCI_CLOSE, MCI_WAIT, 0);
  }
}

// The discs differ by the least possible amount. Disc b has the same track starts as a but ends
// one frame later, while c has the same total of 300 frames with track 2 starting one frame later,
// so both the starts and the end must enter the identity.
TEST_F(MciStatusTest, MediaIdentityIsStableDistinctAndNeverZero) {
  auto a = MakeImage("a", discimage::ToneDisc({100, 200}));
  auto a2 = MakeImage("a2", discimage::ToneDisc({100, 200}));  // same TOC, other files
  auto b = MakeImage("b", discimage::ToneDisc({100, 201}));
  auto c = MakeImage("c", discimage::ToneDisc({101, 199}));
  SetImages({a.cue.string(), a2.cue.string(), b.cue.string(), c.cue.string()});
  auto identity = [&](char letter) {
    MCIDEVICEID id = 0;
    // The lambda returns a string, and the ASSERT macros return void from the function they are
    // used in, so only EXPECT works here.
    EXPECT_EQ(0u, OpenDrive(letter, &id));
    char text[16] = {};
    MCI_INFO_PARMS info{0, text, sizeof text};
    EXPECT_EQ(0u, mciSendCommand(id, MCI_INFO, MCI_WAIT | MCI_INFO_MEDIA_IDENTITY, DWORD_PTR(&info)));
    mciSendCommand(id, MCI_CLOSE, MCI_WAIT, 0);
    return std::string(text);
  };
  std::string first = identity('D');
  // Each call opens and closes the device, so this compares two separate opens of the same drive.
  EXPECT_EQ(first, identity('D'));
  EXPECT_EQ(first, identity('E'));
  EXPECT_NE(first, identity('F'));
  EXPECT_NE(first, identity('G'));
  EXPECT_NE(identity('F'), identity('G'));
  long value = std::stol(first);
  EXPECT_GT(value, 0);
  // Staying below 16777216 means at most eight digits, which fits the 16-byte buffer with its
  // terminator.
  EXPECT_LT(value, 1L << 24);
  // Converting back and comparing rules out leading zeros, signs, spaces and trailing text that
  // stol would accept.
  EXPECT_EQ(std::to_string(value), first);  // plain decimal, as atol reads it
}

TEST_F(MciStatusTest, CdrdaoTocImageGivesTheSameTocAsItsCueSheet) {
  discimage::Disc disc = discimage::ToneDisc({100, 75, 130});
  auto image = MakeImage("both", disc);
  auto toc = discimage::WriteCdrdaoToc(image, disc, "both");
  SetImages({image.cue.string(), toc.string()});
  MCIDEVICEID cueId = 0, tocId = 0;
  ASSERT_EQ(0u, OpenDrive('D', &cueId));
  ASSERT_EQ(0u, OpenDrive('E', &tocId));
  // Both devices need the same format, or equal positions would pack to different numbers.
  for (MCIDEVICEID id : {cueId, tocId}) ASSERT_EQ(0u, SetFormat(id, MCI_FORMAT_MSF));
  DWORD tracks = 0;
  ASSERT_EQ(0u, Status(tocId, MCI_STATUS_NUMBER_OF_TRACKS, &tracks));
  ASSERT_EQ(3u, tracks);
  for (int t = 1; t <= 3; ++t) {
    DWORD fromCue = 0, fromToc = 0;
    ASSERT_EQ(0u, Status(cueId, MCI_STATUS_POSITION, &fromCue, t));
    ASSERT_EQ(0u, Status(tocId, MCI_STATUS_POSITION, &fromToc, t));
    EXPECT_EQ(fromCue, fromToc) << t;
    // Matching each other is not enough, as both readers could be wrong alike, so the position is
    // also checked against the image writer. Track 3 starts after 100 + 75 frames, and with the
    // 150 of the lead-in that is frame 325, or 00:04:25.
    EXPECT_EQ(cdtime::FramesToPackedMsf(cdtime::kLeadInFrames + image.startLsn[size_t(t - 1)]), fromToc) << t;
  }
}

}  // namespace
