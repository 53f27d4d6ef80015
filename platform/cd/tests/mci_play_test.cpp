// Playback through the MCI layer: what reaches the sink, what the position says, and the notify
// rules (exactly one notify per play: successful, superseded, aborted or failure).
#include <cstdio>
#include <filesystem>

#include "cd_fixture.h"
#include "plat/cd/audio_output.h"
#include "plat/cd/cd_time.h"
#include "vlmtest/child_process.h"

using namespace plat;
using cdtest::CdFixture;
using cdtest::FakeWindow;

namespace {

// Frames of an absolute MSF value without the lead-in: the image's own sector numbers.
long MsfToLsn(DWORD msf) { return cdtime::PackedMsfToFrames(msf) - cdtime::kLeadInFrames; }

// Drops the 44 bytes of header that precede the samples. A shorter file gives an empty string,
// where substr would throw.
std::string WavData(const std::filesystem::path& wav) {
  std::string bytes = vlmtest::ReadFile(wav);
  return bytes.size() >= 44 ? bytes.substr(44) : std::string();
}

// Opens a three-track disc as D: for each test. With lengths 150, 100 and 120 the tracks start at
// sectors 0, 150 and 250, and the lead-out is at 370; the numbers in the tests build on these.
class MciPlayTest : public CdFixture {
 protected:
  void SetUp() override {
    CdFixture::SetUp();
    image_ = MakeImage("three", discimage::ToneDisc({150, 100, 120}));
    // The image has to be installed before the open, which looks the drive up by its letter.
    SetImages({image_.cue.string()});
    ASSERT_EQ(0u, OpenDrive('D', &id_));
    // In TMSF a position names a track and a time within it, so tests can write "start of track 2"
    // without knowing its sector.
    ASSERT_EQ(0u, SetFormat(id_, MCI_FORMAT_TMSF));
  }
  discimage::Image image_;
  MCIDEVICEID id_ = 0;
};

TEST_F(MciPlayTest, TrackTwoToTheEndReachesTheWavFileByteForByte) {
  auto wav = env_.path("out.wav");
  // The device was opened in SetUp, so this takes effect only because the output is made after the
  // open.
  UseFastWav(wav.string());
  cdtest::NotifyRecorder notes;
  ASSERT_EQ(0u, Play(id_, FakeWindow(7), MCI_NOTIFY | MCI_FROM, cdtime::PackTmsf(2, 0, 0, 0)));
  // The notify marks the end of the play; reading the file earlier could find it incomplete.
  ASSERT_TRUE(notes.WaitFor(1));
  EXPECT_EQ(DWORD(MCI_NOTIFY_SUCCESSFUL), notes.seen()[0].code);
  // A start without an end plays to the lead-out, so tracks 2 and 3 are expected: 100 + 120 = 220
  // frames.
  std::string expected = discimage::ReadFrames(image_, image_.startLsn[1], image_.leadoutLsn);
  ASSERT_EQ(size_t(220 * 2352), expected.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 517440 bytes.
  EXPECT_TRUE(WavData(wav) == expected) << "WAV data differs from the image's frames";

  // The header read back by Python's wave module, an outside reader of the format.
  auto child = vlmtest::ChildProcess::Spawn(
      {"python3", "-c",
       "import wave,sys; w=wave.open(sys.argv[1]); "
       "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())",
       wav.string()});
  ASSERT_EQ(0, child.Wait());
  // One CD frame holds 2352 / (2 channels * 2 bytes) = 588 sample frames, so the file must report
  // 220 * 588 = 129360.
  EXPECT_EQ("2 2 44100 " + std::to_string(220 * 588) + "\n", child.output());
}

TEST_F(MciPlayTest, PositionAndModeFollowWhatWasPlayed) {
  ASSERT_EQ(0u, SetFormat(id_, MCI_FORMAT_MSF));
  ASSERT_EQ(0u, Play(id_, nullptr, MCI_FROM, cdtime::FramesToPackedMsf(cdtime::kLeadInFrames + 140)));
  // The grant lets 30 frames through, and the wait makes sure they have been used before the
  // position is read.
  clock_->Grant(30);
  ASSERT_TRUE(clock_->WaitUntilIdle());
  DWORD mode = 0, pos = 0, track = 0;
  ASSERT_EQ(0u, Status(id_, MCI_STATUS_MODE, &mode));
  EXPECT_EQ(MCI_MODE_PLAY, mode);
  ASSERT_EQ(0u, Status(id_, MCI_STATUS_POSITION, &pos));
  EXPECT_EQ(170, MsfToLsn(pos));  // 140 + 30 frames: crossed from track 1 into track 2
  ASSERT_EQ(0u, Status(id_, MCI_STATUS_CURRENT_TRACK, &track));
  EXPECT_EQ(2u, track);

  ASSERT_EQ(0u, Command(id_, MCI_PAUSE));
  ASSERT_EQ(0u, Status(id_, MCI_STATUS_MODE, &mode));
  EXPECT_EQ(MCI_MODE_PAUSE, mode);
  // These 50 frames stay unused during the pause. The resumed play below takes them without a new
  // grant, which is why it ends at 170 + 50 = 220.
  clock_->Grant(50);  // nothing plays while paused
  ASSERT_EQ(0u, Status(id_, MCI_STATUS_POSITION, &pos));
  EXPECT_EQ(170, MsfToLsn(pos));

  // Play without a start resumes where the pause left off.
  ASSERT_EQ(0u, Play(id_, nullptr, 0));
  ASSERT_TRUE(clock_->WaitUntilIdle());
  ASSERT_EQ(0u, Status(id_, MCI_STATUS_POSITION, &pos));
  EXPECT_EQ(220, MsfToLsn(pos));
  ASSERT_EQ(0u, Command(id_, MCI_STOP));
  ASSERT_EQ(0u, Status(id_, MCI_STATUS_MODE, &mode));
  EXPECT_EQ(MCI_MODE_STOP, mode);
}

// Each case: start a play with a notify to window 1, then end it one way; exactly the expected
// notifies arrive, in order, for the right windows.
struct NotifyCase {
  const char* name;
  // A plain function pointer, so the lambdas below cannot capture anything and get the fixture,
  // the device and the clock as arguments.
  void (*end)(MciPlayTest*, MCIDEVICEID, ManualClock&);
  std::vector<std::pair<std::uintptr_t, UINT>> expected;  // window, code
};

// The using-declarations make the protected helpers public here, because the case lambdas call
// them from outside the class. Their static_cast is valid since the test body passes its own
// MciNotifyTest object.
class MciNotifyTest : public MciPlayTest, public ::testing::WithParamInterface<NotifyCase> {
 public:
  using MciPlayTest::Command;
  using MciPlayTest::Play;
};

TEST_P(MciNotifyTest, ExactlyOneNotifyPerPlay) {
  const NotifyCase& c = GetParam();
  cdtest::NotifyRecorder notes;
  // The range runs from 1 second to 1 second 40 frames of track 1, so 40 frames. Granting 10
  // leaves 30, and the play is surely still running when the case ends it.
  ASSERT_EQ(0u, Play(id_, FakeWindow(1), MCI_NOTIFY | MCI_FROM | MCI_TO, cdtime::PackTmsf(1, 0, 1, 0),
                     cdtime::PackTmsf(1, 0, 1, 40)));
  clock_->Grant(10);
  ASSERT_TRUE(clock_->WaitUntilIdle());
  c.end(this, id_, *clock_);
  // Waiting first lets the expected notifies arrive before the close, which could otherwise abort
  // a play that was about to succeed.
  ASSERT_TRUE(notes.WaitFor(c.expected.size()));
  // Closing ends anything still running; a second notify for the same play would show up here.
  mciSendCommand(id_, MCI_CLOSE, MCI_WAIT, 0);
  auto seen = notes.seen();
  // ASSERT, because the loop uses the index for both lists.
  ASSERT_EQ(c.expected.size(), seen.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(FakeWindow(c.expected[i].first), seen[i].window) << i;
    EXPECT_EQ(MM_MCINOTIFY, seen[i].message);
    EXPECT_EQ(WPARAM(c.expected[i].second), seen[i].code) << i;
    EXPECT_EQ(LPARAM(id_), seen[i].device);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MciNotifyTest,
    ::testing::Values(
        NotifyCase{"SuccessfulAtTheEnd", [](MciPlayTest*, MCIDEVICEID, ManualClock& clock) { clock.Grant(1000); },
                   {{1, MCI_NOTIFY_SUCCESSFUL}}},
        NotifyCase{"SupersededByANewPlay",
                   [](MciPlayTest* t, MCIDEVICEID id, ManualClock& clock) {
                     // Both plays ask for a notify, so the first one is superseded, and that
                     // notify must come before the second play's success. The 1000 frames are more
                     // than the 120 of track 3.
                     ASSERT_EQ(0u, static_cast<MciNotifyTest*>(t)->Play(id, FakeWindow(2), MCI_NOTIFY | MCI_FROM,
                                                                         cdtime::PackTmsf(3, 0, 0, 0)));
                     clock.Grant(1000);
                   },
                   {{1, MCI_NOTIFY_SUPERSEDED}, {2, MCI_NOTIFY_SUCCESSFUL}}},
        NotifyCase{"AbortedByStop",
                   [](MciPlayTest* t, MCIDEVICEID id, ManualClock& clock) {
                     ASSERT_EQ(0u, static_cast<MciNotifyTest*>(t)->Command(id, MCI_STOP));
                     // If the stop had left the play running, these frames would let it finish and
                     // post a second notify.
                     clock.Grant(1000);
                   },
                   {{1, MCI_NOTIFY_ABORTED}}},
        NotifyCase{"AbortedByPause",
                   [](MciPlayTest* t, MCIDEVICEID id, ManualClock&) {
                     // A pause ends the play as far as the notify goes, even though the position
                     // is kept for a later resume.
                     ASSERT_EQ(0u, static_cast<MciNotifyTest*>(t)->Command(id, MCI_PAUSE));
                   },
                   {{1, MCI_NOTIFY_ABORTED}}},
        NotifyCase{"AbortedByTheDoor",
                   [](MciPlayTest* t, MCIDEVICEID id, ManualClock&) {
                     // Command sends no MCI_NOTIFY, so the door command adds no notify of its own
                     // to the count.
                     ASSERT_EQ(0u, static_cast<MciNotifyTest*>(t)->Command(id, MCI_SET, MCI_WAIT | MCI_SET_DOOR_OPEN));
                   },
                   {{1, MCI_NOTIFY_ABORTED}}},
        NotifyCase{"AbortedByClose",
                   [](MciPlayTest*, MCIDEVICEID id, ManualClock&) {
                     // The test body then closes the same id again; that call returns an error,
                     // which it ignores, and must not post anything.
                     ASSERT_EQ(0u, mciSendCommand(id, MCI_CLOSE, MCI_WAIT, 0));
                   },
                   {{1, MCI_NOTIFY_ABORTED}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the old play counts as superseded or aborted depends on the new one: without MCI_NOTIFY
// on the new play, the old window is told it was aborted.
TEST_F(MciPlayTest, PlayWithoutNotifyReplacingOneWithNotifyAbortsIt) {
  cdtest::NotifyRecorder notes;
  // No frames are granted in this test, so the first play cannot reach its end by itself.
  ASSERT_EQ(0u, Play(id_, FakeWindow(1), MCI_NOTIFY));
  ASSERT_EQ(0u, Play(id_, nullptr, MCI_FROM, cdtime::PackTmsf(2, 0, 0, 0)));
  ASSERT_TRUE(notes.WaitFor(1));
  EXPECT_EQ(WPARAM(MCI_NOTIFY_ABORTED), notes.seen()[0].code);
}

TEST_F(MciPlayTest, DataTracksInARangeAreSkippedInSilence) {
  discimage::Disc disc = discimage::ToneDisc({40, 30, 50});
  // Turns sectors 40 to 69 into a data track between two audio tracks.
  disc.tracks[1].data = true;
  auto mixed = MakeImage("mixed", disc);
  SetImages({mixed.cue.string()});
  MCIDEVICEID id = 0;
  ASSERT_EQ(0u, OpenDrive('D', &id));
  DWORD type = 0;
  ASSERT_EQ(0u, Status(id, MCI_CDA_STATUS_TYPE_TRACK, &type, 2));
  EXPECT_EQ(MCI_CDA_TRACK_OTHER, type);
  ASSERT_EQ(0u, Status(id, MCI_CDA_STATUS_TYPE_TRACK, &type, 3));
  EXPECT_EQ(MCI_CDA_TRACK_AUDIO, type);

  auto wav = env_.path("mixed.wav");
  UseFastWav(wav.string());
  cdtest::NotifyRecorder notes;
  // This device was opened here and not set to TMSF, so the start is given in MSF, where the first
  // sector of the disc is at the 150 lead-in frames.
  ASSERT_EQ(0u, Play(id, FakeWindow(3), MCI_NOTIFY | MCI_FROM, cdtime::FramesToPackedMsf(cdtime::kLeadInFrames)));
  ASSERT_TRUE(notes.WaitFor(1));
  EXPECT_EQ(WPARAM(MCI_NOTIFY_SUCCESSFUL), notes.seen()[0].code);
  // The sink gets 40 + 50 = 90 frames: the 30 data frames are left out, not replaced by zeros.
  std::string expected = discimage::ReadFrames(mixed, 0, 40) + discimage::ReadFrames(mixed, 70, 120);
  EXPECT_TRUE(WavData(wav) == expected);
}

TEST_F(MciPlayTest, ImageRemovedWhilePlayingFailsThePlayAndTheDriveCanBeReopened) {
  cdtest::NotifyRecorder notes;
  ASSERT_EQ(0u, Play(id_, FakeWindow(4), MCI_NOTIFY));
  // Some frames play first, so the failure strikes a play in progress and not its start.
  clock_->Grant(25);
  ASSERT_TRUE(clock_->WaitUntilIdle());
  auto saved = env_.path("saved.bin");
  // On Linux a renamed file stays readable through a descriptor that is already open, so the
  // failure expected here needs the drive to notice that the path is gone.
  std::filesystem::rename(image_.bin, saved);
  clock_->Grant(1000);
  ASSERT_TRUE(notes.WaitFor(1));
  EXPECT_EQ(WPARAM(MCI_NOTIFY_FAILURE), notes.seen()[0].code);

  DWORD mode = 0;
  // The error sticks to the open device: status and play both keep failing until it is closed.
  EXPECT_EQ(MCIERR_HARDWARE, Status(id_, MCI_STATUS_MODE, &mode));
  EXPECT_EQ(MCIERR_HARDWARE, Play(id_, nullptr, 0));
  // What a player does on a hardware error: close and open again. The disc is gone...
  ASSERT_EQ(0u, mciSendCommand(id_, MCI_CLOSE, MCI_WAIT, 0));
  // A drive without a readable disc can still be opened; only its mode tells that it is not ready.
  ASSERT_EQ(0u, OpenDrive('D', &id_));
  ASSERT_EQ(0u, Status(id_, MCI_STATUS_MODE, &mode));
  EXPECT_EQ(MCI_MODE_NOT_READY, mode);
  // ...until it is back and the door has been worked.
  std::filesystem::rename(saved, image_.bin);
  // Putting the file back is not enough by itself here: opening and closing the door makes the
  // drive read the disc again.
  ASSERT_EQ(0u, Command(id_, MCI_SET, MCI_WAIT | MCI_SET_DOOR_OPEN));
  ASSERT_EQ(0u, Command(id_, MCI_SET, MCI_WAIT | MCI_SET_DOOR_CLOSED));
  ASSERT_EQ(0u, Status(id_, MCI_STATUS_MODE, &mode));
  EXPECT_EQ(MCI_MODE_STOP, mode);
  // Neither the close nor the reopened device may add a notify for the play that already failed.
  EXPECT_EQ(1u, notes.seen().size());
}

TEST_F(MciPlayTest, ZeroLengthPlayEndsAtOnceWithSuccess) {
  cdtest::NotifyRecorder notes;
  DWORD at = cdtime::PackTmsf(2, 0, 0, 0);
  // The start equals the end, and no frames are granted, so the play has to finish without waiting
  // for the clock.
  ASSERT_EQ(0u, Play(id_, FakeWindow(5), MCI_NOTIFY | MCI_FROM | MCI_TO, at, at));
  ASSERT_TRUE(notes.WaitFor(1));
  EXPECT_EQ(WPARAM(MCI_NOTIFY_SUCCESSFUL), notes.seen()[0].code);
  DWORD mode = 0;
  ASSERT_EQ(0u, Status(id_, MCI_STATUS_MODE, &mode));
  EXPECT_EQ(MCI_MODE_STOP, mode);
}

// ---- Trouble with the sound ---------------------------------------------------------------------------

// An output that cannot be had as asked plays into nothing, in real time, and says why; the one
// asked for says nothing.
TEST_F(MciPlayTest, AnOutputThatCannotBeMadeSaysWhyAndPlaysIntoNothing) {
  // The folder "gone" is not created, so making the file fails for a reason that does not depend
  // on the user's rights.
  const std::string lost = env_.path("gone/played.wav").string();
  const std::string good = env_.path("played.wav").string();
  struct Case {
    const char* what;
    std::string spec;
    // Matched as the beginning of the message, since the system's own error text after the colon
    // can differ between machines.
    std::string problem;  // a part of it; empty: none
  };
  const Case cases[] = {
      {"a name no output has", "speaker", "there is no sound output named \"speaker\""},
      {"an ALSA device that does not exist", "alsa:velmorin_no_such_device",
       "the sound card (ALSA device \"velmorin_no_such_device\") cannot be opened: "},
      {"a sound file in a folder that does not exist", "wav:" + lost, "the sound file " + lost + " cannot be made: "},
      {"the same, unpaced", "wav-fast:" + lost, "the sound file " + lost + " cannot be made: "},
      {"the null output", "null", ""},
      {"a sound file that can be made", "wav:" + good, ""},
  };
  const std::uint8_t frame[2352] = {};
  for (const Case& c : cases) {
    const AudioOutput output = CreateAudioOutput(c.spec);
    ASSERT_TRUE(output.sink && output.clock) << c.what;
    // The write has to succeed for the failed outputs too: callers always get a working sink and
    // clock, and learn of the trouble only from the problem text.
    EXPECT_TRUE(output.sink->Write(frame, sizeof frame)) << c.what;
    if (c.problem.empty()) {
      EXPECT_EQ(output.problem, "") << c.what;
    } else {
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(output.problem.rfind(c.problem, 0), 0u) << c.what << ": " << output.problem;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(lost));
}

// The output the player configures tells its problem once through the process-wide report; an
// output that works again clears it.
TEST_F(MciPlayTest, TheConfiguredOutputReportsItsProblemOnceAndClearsIt) {
  // The factory installed by SetUp would otherwise take the place of the configured spec.
  SetAudioOutputFactory(nullptr);
  // The serial counts for the whole process and earlier tests may have raised it, so the checks
  // compare with this value and not with fixed numbers.
  const AudioProblem before = LatestAudioProblem();
  SetAudioSinkSpec("speaker");
  CreateConfiguredAudioOutput();
  const AudioProblem bad = LatestAudioProblem();
  EXPECT_EQ(bad.serial, before.serial + 1);
  EXPECT_NE(bad.text.find("\"speaker\""), std::string::npos) << bad.text;
  SetAudioSinkSpec("null");
  CreateConfiguredAudioOutput();
  const AudioProblem cleared = LatestAudioProblem();
  // Clearing is news as well: the serial rises once more with an empty text, so a reader that
  // watches the serial learns that the trouble is over.
  EXPECT_EQ(cleared.serial, bad.serial + 1);
  EXPECT_EQ(cleared.text, "");
  // A second good output changes nothing, so the serial must stay where it is.
  CreateConfiguredAudioOutput();
  EXPECT_EQ(LatestAudioProblem().serial, cleared.serial) << "nothing new to tell";
  // The spec is process-wide too and must not stay at "null" for later tests.
  SetAudioSinkSpec("");
}

// A sink that fails while playing ends the play with a failure and says why.
TEST_F(MciPlayTest, ASinkThatFailsWhilePlayingFailsThePlayAndSaysWhy) {
  // Refuses the first write, so the play fails as soon as the first audio reaches the sink.
  class BrokenSink : public AudioSink {
   public:
    bool Write(const std::uint8_t*, std::size_t) override { return false; }
    std::string Failure() const override { return "the sound card went away"; }
  };
  // Takes the clock of a fast output instead of the manual one, so the test needs no grants. The
  // empty last member says that the output itself was made without a problem.
  SetAudioOutputFactory([] { return AudioOutput{std::make_shared<BrokenSink>(), CreateAudioOutput("null-fast").clock, {}}; });
  const unsigned before = LatestAudioProblem().serial;
  cdtest::NotifyRecorder notes;
  ASSERT_EQ(0u, Play(id_, FakeWindow(7), MCI_NOTIFY | MCI_FROM, cdtime::PackTmsf(1, 0, 0, 0)));
  ASSERT_TRUE(notes.WaitFor(1));
  EXPECT_EQ(DWORD(MCI_NOTIFY_FAILURE), notes.seen()[0].code);
  // Read straight after the notify, so the report has to be stored before the failure notify goes
  // out.
  const AudioProblem problem = LatestAudioProblem();
  EXPECT_EQ(problem.serial, before + 1);
  EXPECT_EQ(problem.text, "the sound card went away");
}

}  // namespace
