// CMciCdDevice over generated disc images. Disc facts are checked against cd-info (libcdio's own
// reader of the image) and the freedb disc id against libdiscid.
#include <regex>

#include "cd_fixture.h"
#include "plat/cd/cd_time.h"
#include "vlmapi/mci_cd_device.h"
#include "vlmtest/child_process.h"

#ifdef VLM_HAVE_LIBDISCID
#include <discid/discid.h>
#endif

using namespace plat;
using cdtest::CdFixture;
using cdtest::FakeWindow;

namespace {

// Closes before destroying, because tests leave their devices open. It also suits a device that
// was never opened: Close then only returns an error code, which is ignored here.
struct DeviceDeleter {
  void operator()(CMciCdDevice* d) const {
    d->Close();
    d->Destroy();
  }
};
using DevicePtr = std::unique_ptr<CMciCdDevice, DeviceDeleter>;

// The player's disc id: the digit sums of the track start seconds, the playing time in seconds and
// the track count, from MCI MSF values (minutes in the low byte).
std::uint32_t FreedbId(int count, const DWORD* msf) {
  // Frames are dropped, not rounded, so a start at 10:59:74 counts as 659 seconds.
  auto seconds = [](DWORD v) { return int(v & 0xFF) * 60 + int(v >> 8 & 0xFF); };
  std::uint32_t n = 0;
  for (int i = 0; i < count; ++i)
    for (int s = seconds(msf[i]); s > 0; s /= 10) n += std::uint32_t(s % 10);
  std::uint32_t t = std::uint32_t(seconds(msf[count]) - seconds(msf[0]));
  // Digit sum modulo 255 in the top byte, seconds from the first track to the lead-out in the
  // middle two, track count in the lowest. For the 11-track disc below the digit sums add up to
  // 146 (0x92), the time is 3826 - 2 = 3824 s (0x0ef0) and the count is 0x0b, giving 920ef00b.
  return (n % 255) << 24 | t << 8 | std::uint32_t(count);
}

// libdiscid's freedb id for track offsets and a lead-out in absolute frames; empty without it.
std::string LibDiscId(const std::vector<int>& offsets, int leadout) {
#ifdef VLM_HAVE_LIBDISCID
  // libdiscid wants the lead-out in element 0 and the track offsets from element 1 on, so the
  // order here differs from that of the device and of cd-info.
  std::vector<int> table{leadout};
  table.insert(table.end(), offsets.begin(), offsets.end());
  DiscId* disc = discid_new();
  std::string id;
  // If the library rejects the table the id stays empty, and callers then leave out the comparison
  // just as they do without the library.
  if (discid_put(disc, 1, int(offsets.size()), table.data())) id = discid_get_freedb_id(disc);
  discid_free(disc);
  return id;
#else
  return {};
#endif
}

std::string Hex(std::uint32_t v) {
  char text[16];
  // Eight digits, lower case and zero-padded, to match the text form of the id from libdiscid.
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

struct CdInfoToc {
  std::vector<DWORD> msf;  // tracks, then the lead-out
  // The same entries as msf in the same order, as absolute frames at 75 a second: a track at
  // 00:02:00 becomes 150.
  std::vector<int> frames;
};

// The track list as cd-info prints it from the cue sheet.
CdInfoToc ReadWithCdInfo(const std::filesystem::path& cue) {
  auto child = vlmtest::ChildProcess::Spawn({"cd-info", "--no-header", "--no-device-info", "--no-cddb",
                                             "--cue-file", cue.string()});
  EXPECT_EQ(0, child.Wait());
  CdInfoToc toc;
  std::regex line(R"(^\s*\d+: (\d+):(\d\d):(\d\d)\s+\d+ (audio|data|leadout))");
  std::string out = child.output();
  std::regex lines(R"([^\n]+)");
  for (std::sregex_iterator it(out.begin(), out.end(), lines), end; it != end; ++it) {
    std::smatch m;
    std::string text = it->str();
    // Headings and other lines of the output do not fit the pattern and are passed over; what fits
    // is taken in printed order, which puts the lead-out last.
    if (!std::regex_search(text, m, line)) continue;
    int mm = std::stoi(m[1]), ss = std::stoi(m[2]), ff = std::stoi(m[3]);
    toc.msf.push_back(cdtime::PackMsf(mm, ss, ff));
    toc.frames.push_back((mm * 60 + ss) * 75 + ff);
  }
  return toc;
}

class MciCdDeviceTest : public CdFixture {
 protected:
  DevicePtr OpenImage(const discimage::Image& image) {
    SetImages({image.cue.string()});
    DevicePtr device(CreateMciCdDevice());
    // The drive is given as a zero-based letter, so D is 3. The check is not fatal because the
    // function has to return the device either way.
    EXPECT_EQ(0u, device->Open('D' - 'A', "velmorin"));
    return device;
  }

  // Track positions of the image through the device, checked against cd-info and libdiscid;
  // answers the device's disc id.
  std::uint32_t CheckPositions(const discimage::Image& image) {
    DevicePtr device = OpenImage(image);
    // 99 tracks and a lead-out fill 100 entries; the extra one keeps a marker behind the lead-out
    // even for a full disc, so a write too far is noticed.
    std::vector<DWORD> positions(101, 0xDEADBEEF);
    int count = -1;
    EXPECT_EQ(0u, device->GetTrackPositions(&count, positions.data()));
    EXPECT_EQ(int(image.startLsn.size()), count);
    EXPECT_EQ(0xDEADBEEFu, positions[size_t(count) + 1]) << "written past the lead-out";
    CdInfoToc oracle = ReadWithCdInfo(image.cue);
    EXPECT_EQ(oracle.msf, std::vector<DWORD>(positions.begin(), positions.begin() + count + 1));
    std::uint32_t id = FreedbId(count, positions.data());
    std::string expected = LibDiscId(std::vector<int>(oracle.frames.begin(), oracle.frames.end() - 1), oracle.frames.back());
    if (!expected.empty()) {
      EXPECT_EQ(expected, Hex(id));
    }
    return id;
  }
};

TEST_F(MciCdDeviceTest, TrackPositionsAndDiscIdAgreeWithCdInfoAndLibdiscid) {
  auto image = MakeImage("mixed", discimage::ToneDisc({1301, 432, 1777, 90}));
  CheckPositions(image);
}

TEST_F(MciCdDeviceTest, NinetyNineTracksWriteOneHundredPositions) {
  std::vector<long> lengths;
  // Uneven lengths between 20 and 80 frames (20, 57, 33 and so on), so a position taken from the
  // wrong track would not match by chance.
  for (int t = 0; t < 99; ++t) lengths.push_back(20 + (t * 37) % 61);
  discimage::Disc disc = discimage::ToneDisc(lengths);
  for (auto& t : disc.tracks) t.silent = true;
  CheckPositions(MakeImage("many", disc));
}

TEST_F(MciCdDeviceTest, LeadOutCarriesFramesIntoSecondsAndSecondsIntoMinutes) {
  // Track 2 starts at 10:59:74; MCI gives its length as 3:00:00 (one frame short of the lead-out).
  discimage::Disc disc = discimage::ToneDisc({49349, 13501});
  for (auto& t : disc.tracks) t.silent = true;
  DevicePtr device = OpenImage(MakeImage("carry", disc));
  DWORD positions[100] = {};
  int count = 0;
  ASSERT_EQ(0u, device->GetTrackPositions(&count, positions));
  ASSERT_EQ(2, count);
  EXPECT_EQ(cdtime::PackMsf(10, 59, 74), positions[1]);
  EXPECT_EQ(cdtime::PackMsf(14, 0, 0), positions[2]);
  // The device is back in TMSF.
  DWORD mode = 0, position = 0, length = 0;
  ASSERT_EQ(0u, device->GetStatus(&mode, &position, &length));
  EXPECT_EQ(cdtime::PackTmsf(1, 0, 0, 0), position);
}

TEST_F(MciCdDeviceTest, KnownDiscIdVector) {
  // An 11-track disc with a playing time of 3826 s has the freedb id 920ef00b.
  const std::vector<int> offsets{150, 28615, 51027, 75835, 102620, 121460, 148977, 175697, 204322, 231082, 268002};
  const int leadout = 3826 * 75;
  std::vector<long> lengths;
  // Each length is the distance to the next start, and the last track runs to the lead-out; the
  // first is 28615 - 150 = 28465 frames.
  for (size_t i = 0; i < offsets.size(); ++i)
    lengths.push_back(long((i + 1 < offsets.size() ? offsets[i + 1] : leadout) - offsets[i]));
  discimage::Disc disc = discimage::ToneDisc(lengths);
  for (auto& t : disc.tracks) t.silent = true;
  EXPECT_EQ(0x920ef00bu, CheckPositions(MakeImage("known", disc)));
  std::string fromLibdiscid = LibDiscId(offsets, leadout);
  if (!fromLibdiscid.empty()) {
    EXPECT_EQ("920ef00b", fromLibdiscid);
  }
}

TEST_F(MciCdDeviceTest, StatusWithTheDoorOpenLeavesPositionAndLengthAlone) {
  DevicePtr device = OpenImage(MakeImage("door", discimage::ToneDisc({300, 450})));
  DWORD mode = 0, position = 1, length = 2;
  ASSERT_EQ(0u, device->GetStatus(&mode, &position, &length));
  EXPECT_EQ(MCI_MODE_STOP, mode);
  EXPECT_EQ(cdtime::PackTmsf(1, 0, 0, 0), position);
  // 300 + 450 frames: the length covers the tracks without the 150 frames in front of track 1.
  EXPECT_EQ(cdtime::FramesToPackedMsf(750), length);

  ASSERT_EQ(0u, device->OpenDoor());
  // Marker values that no call here would produce, so they show whether GetStatus wrote to the two
  // variables while the door is open.
  position = 0x1111;
  length = 0x2222;
  ASSERT_EQ(0u, device->GetStatus(&mode, &position, &length));
  EXPECT_EQ(MCI_MODE_OPEN, mode);
  EXPECT_EQ(0x1111u, position);
  EXPECT_EQ(0x2222u, length);
  ASSERT_EQ(0u, device->CloseDoor());
  ASSERT_EQ(0u, device->GetStatus(&mode, &position, &length));
  EXPECT_EQ(MCI_MODE_STOP, mode);
}

TEST_F(MciCdDeviceTest, PlayWithBothZeroPlaysOnFromTheCurrentPosition) {
  auto image = MakeImage("resume", discimage::ToneDisc({100, 80, 90}));
  DevicePtr device = OpenImage(image);
  auto wav = env_.path("play.wav");
  UseFastWav(wav.string());
  cdtest::NotifyRecorder notes;
  // Plays the first 30 of the 90 frames of track 3 and stops inside the track, which gives the
  // next call a position to go on from.
  ASSERT_EQ(0u, device->Play(cdtime::PackTmsf(3, 0, 0, 0), cdtime::PackTmsf(3, 0, 0, 30), FakeWindow(1)));
  // The second Play may only start once the first has reached its end, or the current position
  // would not yet be frame 30.
  ASSERT_TRUE(notes.WaitFor(1));
  ASSERT_EQ(0u, device->Play(0, 0, FakeWindow(2)));
  ASSERT_TRUE(notes.WaitFor(2));
  auto seen = notes.seen();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(FakeWindow(2), seen[1].window);
  EXPECT_EQ(WPARAM(MCI_NOTIFY_SUCCESSFUL), seen[1].code);
  EXPECT_EQ(LPARAM(device->DeviceId()), seen[1].device);
  // Skips the 44-byte WAV header. Both plays went into one file, 30 frames and then 60, so it must
  // equal track 3 from its start to the lead-out with nothing lost or repeated at the join.
  std::string played = vlmtest::ReadFile(wav).substr(44);
  EXPECT_TRUE(played == discimage::ReadFrames(image, image.startLsn[2], image.leadoutLsn));
}

TEST_F(MciCdDeviceTest, TrackTypesAndMediaIdentity) {
  discimage::Disc disc = discimage::ToneDisc({100, 80});
  disc.tracks[1].data = true;
  DevicePtr device = OpenImage(MakeImage("types", disc));
  DWORD type = 0;
  ASSERT_EQ(0u, device->GetTrackType(0, &type));
  EXPECT_EQ(MCI_CDA_TRACK_AUDIO, type);
  ASSERT_EQ(0u, device->GetTrackType(1, &type));
  EXPECT_EQ(MCI_CDA_TRACK_OTHER, type);
  // Track indexes count from zero here, unlike the track numbers in TMSF values, so 2 is already
  // past a two-track disc.
  EXPECT_EQ(MCIERR_OUTOFRANGE, device->GetTrackType(2, &type));
  char identity[15] = {};
  ASSERT_EQ(0u, device->GetMediaIdentity(identity, sizeof identity));
  EXPECT_GT(std::atol(identity), 0);
}

TEST_F(MciCdDeviceTest, WithoutADriveOpeningFailsAndTheObjectStaysClosed) {
  SetImages({});
  DevicePtr device(CreateMciCdDevice());
  // Creating the object works without a drive; the missing drive only shows when it is opened.
  ASSERT_NE(nullptr, device);
  EXPECT_EQ(0u, device->DeviceId());
  EXPECT_EQ(MCIERR_INVALID_DEVICE_NAME, device->Open(3, "velmorin"));
  EXPECT_EQ(0u, device->DeviceId());
  EXPECT_FALSE(device->IsOpen());
  DWORD mode = 0, position = 0, length = 0;
  EXPECT_EQ(MCIERR_INVALID_DEVICE_ID, device->GetStatus(&mode, &position, &length));
  EXPECT_EQ(MCIERR_INVALID_DEVICE_ID, device->Close());
}

TEST_F(MciCdDeviceTest, NoDiscGivesNoTrackPositions) {
  auto image = MakeImage("gone", discimage::ToneDisc({100}));
  // Only the data file goes while the cue sheet stays, so the device opens but finds no disc in
  // it. It has to happen before OpenImage for that.
  std::filesystem::remove(image.bin);
  DevicePtr device = OpenImage(image);
  ASSERT_TRUE(device->IsOpen());
  DWORD mode = 0, position = 7, length = 7;
  ASSERT_EQ(0u, device->GetStatus(&mode, &position, &length));
  EXPECT_EQ(MCI_MODE_NOT_READY, mode);
  // A value no disc could give, to show that a failed call leaves the count alone.
  int count = -5;
  DWORD positions[100] = {};
  EXPECT_EQ(MCIERR_DEVICE_NOT_READY, device->GetTrackPositions(&count, positions));
  EXPECT_EQ(-5, count);
}

}  // namespace
