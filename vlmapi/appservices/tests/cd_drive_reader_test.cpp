// CCdDriveReader on scripted SCSI replies: READ TOC filling, CD-Text packs, the ASPI scan.
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "plat/cd/cd_text.h"
#include "plat/cd/cd_time.h"
#include "plat/cd/scsi.h"
#include "vlmapi/cd_drive_reader.h"
#include "vlmtest/log_capture.h"

using namespace plat;

namespace {

using Bytes = std::vector<BYTE>;

// Replies by READ TOC format (CDB byte 2); every CDB sent is kept with the node it went to.
struct ScsiScript {
  // Keyed by format: 0 answers a TOC read and 5 a CD-Text read. A format with no entry makes the
  // command fail, so a test sets just the replies it needs.
  std::map<int, Bytes> replies;
  // Fails every command, even one whose reply is present.
  bool fail = false;
  // Filled before the outcome is decided, so a command that fails is recorded too.
  std::vector<std::pair<std::string, Bytes>> sent;
};

// Holds a bare pointer to the script, which belongs to the fixture. A transport may therefore come
// and go with each read while the record of sent commands stays.
class ScriptedTransport : public ScsiTransport {
 public:
  ScriptedTransport(std::string path, ScsiScript* script) : path_(std::move(path)), script_(script) {}
  // Records the CDB, then looks up the reply by its third byte, so a CDB must be at least three
  // bytes long. Buffer bytes beyond the reply keep whatever the caller had there, and the call
  // still succeeds.
  bool CommandIn(const BYTE* cdb, std::size_t cdbLength, BYTE* data, std::size_t dataLength, unsigned) override {
    script_->sent.push_back({path_, Bytes(cdb, cdb + cdbLength)});
    auto it = script_->replies.find(cdb[2]);
    if (script_->fail || it == script_->replies.end()) return false;
    // A TOC read offers 804 bytes while three tracks and a lead-out fill 36. Copying the smaller
    // of the two sizes stays inside both buffers.
    std::memcpy(data, it->second.data(), std::min(dataLength, it->second.size()));
    return true;
  }

 private:
  std::string path_;
  ScsiScript* script_;
};

// Control bits and start time of one TOC entry. A control value of 4 marks a data track.
struct Entry {
  BYTE control;
  int m, s, f;
};

// A READ TOC format 0 reply (MSF): header, one descriptor per track, the lead-out (track 0xAA).
Bytes TocReply(int first, int last, const std::vector<Entry>& entries) {
  // The header's first two bytes are the data length and can only be filled once all descriptors
  // are appended.
  Bytes r(4);
  r[2] = BYTE(first);
  r[3] = BYTE(last);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    // The last entry becomes the lead-out, so the list needs one entry more than there are tracks.
    // With first = 2, four entries come out as tracks 2, 3, 4 and 0xAA.
    BYTE track = i + 1 == entries.size() ? 0xAA : BYTE(first + int(i));
    Bytes d{0, BYTE(0x10 | e.control), track, 0, 0, BYTE(e.m), BYTE(e.s), BYTE(e.f)};
    r.insert(r.end(), d.begin(), d.end());
  }
  // The length leaves out its own two bytes and is stored high byte first. Three tracks and the
  // lead-out give 4 + 4 * 8 - 2 = 34.
  size_t length = r.size() - 2;
  r[0] = BYTE(length >> 8);
  r[1] = BYTE(length);
  return r;
}

// A CD-Text pack; the CRC bytes are left zero (the reader does not check them). The pack is made
// at its full size: growing a 4-byte vector by the text made GCC 12 warn about the in-place copy
// branch of insert, which cannot run at that capacity.
Bytes Pack(BYTE type, BYTE track, BYTE sequence, BYTE block, const char (&text)[cdtext::kPackTextBytes + 1]) {
  // The text is taken as an array reference, so a literal of the wrong length does not compile. It
  // must hold exactly 12 characters before the closing zero, counting embedded zeros, which end
  // the strings inside a pack.
  Bytes p(cdtext::kPackBytes);
  p[0] = type, p[1] = track, p[2] = sequence, p[3] = BYTE(block << 4);
  // A plain memory copy, because a string copy would stop at the first embedded zero.
  std::memcpy(p.data() + 4, text, cdtext::kPackTextBytes);
  return p;
}

// Joins the packs behind a four-byte header. As in the TOC reply, the length excludes its own two
// bytes: seven packs of 18 bytes give 4 + 126 - 2 = 128.
Bytes TextReply(const std::vector<Bytes>& packs) {
  Bytes r(4);
  for (const Bytes& p : packs) r.insert(r.end(), p.begin(), p.end());
  size_t length = r.size() - 2;
  r[0] = BYTE(length >> 8);
  r[1] = BYTE(length);
  return r;
}

// Compares every field, with the track vectors' sizes checked first so that the loop may index
// both. Slot 0 is compared as well, although it belongs to no track.
bool SameInfo(const CdDiscInfo& a, const CdDiscInfo& b) {
  if (a.tracks.size() != b.tracks.size() || a.leadOut != b.leadOut || a.trackCount != b.trackCount ||
      a.performer != b.performer || a.title != b.title || a.message != b.message)
    return false;
  for (size_t i = 0; i < a.tracks.size(); ++i) {
    const CdTrackInfo &x = a.tracks[i], &y = b.tracks[i];
    if (x.number != y.number || x.title != y.title || x.length != y.length || x.start != y.start || x.audio != y.audio)
      return false;
  }
  return true;
}

class CdDriveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures the fixture, so every transport the reader asks for reports to this
    // test's script. One path yields null to play a device that cannot be opened.
    SetScsiTransportFactory([this](const std::string& path) -> std::unique_ptr<ScsiTransport> {
      if (path == "/dev/missing") return nullptr;
      return std::make_unique<ScriptedTransport>(path, &script_);
    });
    info_.Reset();
  }
  void TearDown() override {
    // The factory refers to this fixture and must be gone before the fixture is destroyed.
    SetScsiTransportFactory(nullptr);
    SetScsiDeviceLister(nullptr);
  }
  ScsiScript script_;
  CCdDriveReader reader_;
  CdDiscInfo info_;
};

// Three tracks at 00:02:00, 03:10:20 and 05:00:00 (the third a data track), lead-out 07:30:00.
const std::vector<Entry> kThreeTracks{{0, 0, 2, 0}, {0, 3, 10, 20}, {4, 5, 0, 0}, {0, 7, 30, 0}};

TEST_F(CdDriveReaderTest, TocFillsEveryTrackOfAResetInfo) {
  script_.replies[0] = TocReply(1, 3, kThreeTracks);
  ASSERT_EQ(1, reader_.ReadCdToc("sr5", &info_));
  ASSERT_EQ(1u, script_.sent.size());
  EXPECT_EQ("/dev/sr5", script_.sent[0].first);
  // The 0x02 in byte 1 asks for MSF addresses. Bytes 7 and 8 hold the reply size 0x0324 = 804,
  // room for the header and 100 descriptors: 99 tracks and the lead-out.
  EXPECT_EQ((Bytes{0x43, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x24, 0x00}), script_.sent[0].second);
  EXPECT_EQ(3, info_.trackCount);
  EXPECT_EQ(7 * 4500 + 30 * 75, info_.leadOut);
  // Tracks are indexed by their number, so three tracks need four slots and slot 0 stays unused.
  ASSERT_EQ(4u, info_.tracks.size());
  // A length runs to the next start, and for the last track to the lead-out. Track 2 gives
  // 05:00:00 - 03:10:20 = 01:49:55, with a borrow of 75 frames and of 60 seconds.
  struct Expect {
    DWORD start, length;
    BOOL audio;
  } expect[] = {{cdtime::PackMsf(0, 2, 0), cdtime::PackMsf(3, 8, 20), 1},
                {cdtime::PackMsf(3, 10, 20), cdtime::PackMsf(1, 49, 55), 1},
                {cdtime::PackMsf(5, 0, 0), cdtime::PackMsf(2, 30, 0), 0}};
  for (int t = 1; t <= 3; ++t) {
    const CdTrackInfo& track = info_.tracks[size_t(t)];
    EXPECT_EQ(t, track.number);
    EXPECT_EQ(expect[t - 1].start, track.start) << t;
    EXPECT_EQ(expect[t - 1].length, track.length) << t;
    EXPECT_EQ(expect[t - 1].audio, track.audio) << t;
    EXPECT_EQ("", track.title);
  }
}

TEST_F(CdDriveReaderTest, TocWhoseLastTrackIsKnownChangesNothing) {
  script_.replies[0] = TocReply(1, 3, kThreeTracks);
  // The known count equals the TOC's last track, so the reader succeeds without writing. The odd
  // lead-out of 42 would become 33750 if it were refreshed.
  info_.trackCount = 3;
  info_.leadOut = 42;
  info_.title = "kept";
  CdDiscInfo before = info_;
  ASSERT_EQ(1, reader_.ReadCdToc("/dev/sr0", &info_));
  EXPECT_TRUE(SameInfo(before, info_));
}

TEST_F(CdDriveReaderTest, TocAddsOnlyTheTracksBeyondTheKnownCount) {
  script_.replies[0] = TocReply(1, 3, kThreeTracks);
  // Slots 0 to 2 exist and two tracks are known, so the reader has to add the slot for track 3
  // itself.
  info_.tracks.resize(3);
  info_.tracks[1].title = "first";
  info_.tracks[2].title = "second";
  info_.trackCount = 2;
  ASSERT_EQ(1, reader_.ReadCdToc("/dev/sr0", &info_));
  EXPECT_EQ("first", info_.tracks[1].title);
  EXPECT_EQ(0u, info_.tracks[2].start);  // not filled again
  EXPECT_EQ(cdtime::PackMsf(5, 0, 0), info_.tracks[3].start);
  EXPECT_EQ(3, info_.trackCount);
}

TEST_F(CdDriveReaderTest, RefusedTocRepliesLeaveTheInfoUntouched) {
  Bytes wrongLength = TocReply(1, 3, kThreeTracks);
  // The true length is 34. One descriptor more or less claims 42 or 26, while the bytes that
  // follow still describe three tracks.
  wrongLength[1] += 8;
  Bytes shortLength = TocReply(1, 3, kThreeTracks);
  shortLength[1] -= 8;
  // A hundred tracks and the lead-out. The minute rises with every second entry, so the starts
  // never go backwards and the track number is what gets refused.
  std::vector<Entry> hundred(101, Entry{0, 0, 2, 0});
  for (size_t i = 0; i < hundred.size(); ++i) hundred[i].m = int(i / 2);
  std::vector<Entry> backwards{{0, 0, 2, 0}, {0, 9, 0, 0}, {0, 4, 0, 0}, {0, 10, 0, 0}};
  struct Case {
    const char* what;
    Bytes reply;
    bool fail;
    std::string drive;
    const char* why;  // in the helper library's diagnostics
  } cases[] = {
      {"first track 2", TocReply(2, 4, kThreeTracks), false, "sr0", "TOC refused: the first track is 2 not 1"},
      {"last track 100", TocReply(1, 100, hundred), false, "sr0", "TOC refused: last track 100"},
      {"length larger than the tracks", wrongLength, false, "sr0", "TOC refused: data length 42 for 3 tracks"},
      {"length smaller than the tracks", shortLength, false, "sr0", "TOC refused: data length 26 for 3 tracks"},
      {"starts going backwards", TocReply(1, 3, backwards), false, "sr0", "TOC refused: entry 3 starts before entry 2"},
      {"command failed", TocReply(1, 3, kThreeTracks), true, "sr0", "CD device /dev/sr0 failed the command 43"},
      {"device cannot be opened", TocReply(1, 3, kThreeTracks), false, "missing", "/dev/missing could not be opened"},
      {"drive letter without a device", TocReply(1, 3, kThreeTracks), false, "Q:", "CD drive Q: names no device"},
  };
  for (const Case& c : cases) {
    script_.replies[0] = c.reply;
    script_.fail = c.fail;
    // A fresh info for each case, with a title set, so that both a write and a reset would show up
    // in the comparison.
    CdDiscInfo info;
    info.Reset();
    info.title = "untouched";
    CdDiscInfo before = info;
    vlmtest::LogCapture log("vlm.api");
    EXPECT_EQ(0, reader_.ReadCdToc(c.drive, &info)) << c.what;
    EXPECT_TRUE(SameInfo(before, info)) << c.what;
    EXPECT_TRUE(log.Said(c.why)) << c.what << ": " << ::testing::PrintToString(log.lines());
  }
}

// Disc "Album" by "Band"; tracks "One" (Band), "Two" (Guest), "Three" (Band); a message. The
// performer "Guest" runs over two packs; a second language block and a 0x86 pack are mixed in.
std::vector<Bytes> AlbumPacks() {
  // Sequence numbers run on through the packs of the other language and of type 0x86, so skipped
  // packs still count. The track byte names the string a pack begins in: the second title pack
  // says 2 because it opens with the "o" of "Two".
  return {
      Pack(0x80, 0, 0, 0, "Album\0One\0Tw"),
      Pack(0x80, 2, 1, 0, "o\0Three\0\0\0\0\0"),
      Pack(0x80, 1, 2, 1, "Andere\0Eins\0"),        // block 1: another language
      Pack(0x86, 0, 3, 0, "CATALOG00001"),
      Pack(0x81, 0, 4, 0, "Band\0Band\0Gu"),  // "Guest" ends in the next pack
      Pack(0x81, 2, 5, 0, "est\0Band\0\0\0\0"),
      Pack(0x85, 0, 6, 0, "Hello there\0"),
  };
}

TEST_F(CdDriveReaderTest, CdTextGivesTitlesWithPerformersThatDifferFromTheDisc) {
  script_.replies[5] = TextReply(AlbumPacks());
  ASSERT_EQ(1, reader_.ReadCdText("sr0", &info_));
  // Format 5 asks for CD-Text, with a reply size of 0x1388 = 5000 bytes.
  EXPECT_EQ((Bytes{0x43, 0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x13, 0x88, 0x00}), script_.sent[0].second);
  EXPECT_EQ("Album", info_.title);
  EXPECT_EQ("Band", info_.performer);
  EXPECT_EQ("Hello there", info_.message);
  ASSERT_GE(info_.tracks.size(), 4u);
  EXPECT_EQ("One", info_.tracks[1].title);
  // Only "Guest" differs from the disc's "Band", so only track 2 gets a performer in front of its
  // title.
  EXPECT_EQ("Guest / Two", info_.tracks[2].title);
  EXPECT_EQ("Three", info_.tracks[3].title);
  EXPECT_EQ(0, info_.tracks[3].number);  // only titles are written
  EXPECT_EQ(0, info_.trackCount);
}

TEST_F(CdDriveReaderTest, CdTextStringRunsOverPacks) {
  std::vector<Bytes> packs{Pack(0x80, 0, 0, 0, "Disc\0Twelve "), Pack(0x80, 1, 1, 0, "characters!\0")};
  script_.replies[5] = TextReply(packs);
  ASSERT_EQ(1, reader_.ReadCdText("sr0", &info_));
  EXPECT_EQ("Disc", info_.title);
  ASSERT_GE(info_.tracks.size(), 2u);
  EXPECT_EQ("Twelve characters!", info_.tracks[1].title);
}

TEST_F(CdDriveReaderTest, SequenceBreakEndsTheWalk) {
  auto packs = AlbumPacks();
  // The walk expects 4 here and stops. Titles from the earlier packs are kept and the call still
  // succeeds, while the performer and message stay as Reset left them.
  packs[4][2] = 9;  // the first performer pack is out of sequence
  script_.replies[5] = TextReply(packs);
  ASSERT_EQ(1, reader_.ReadCdText("sr0", &info_));
  EXPECT_EQ("Album", info_.title);
  EXPECT_EQ("?", info_.performer);
  EXPECT_EQ("", info_.message);
  ASSERT_GE(info_.tracks.size(), 3u);
  EXPECT_EQ("Two", info_.tracks[2].title);  // no performers known
}

TEST_F(CdDriveReaderTest, TrackNumbersAbove99AreIgnored) {
  std::vector<Bytes> packs{Pack(0x80, 0, 0, 0, "Disc\0One\0\0\0\0"), Pack(0x80, 120, 1, 0, "Stray\0\0\0\0\0\0\0")};
  script_.replies[5] = TextReply(packs);
  ASSERT_EQ(1, reader_.ReadCdText("sr0", &info_));
  EXPECT_EQ("One", info_.tracks.at(1).title);
  // Slots 0 to 99 are the most a disc can need. Track 120 must not stretch the vector.
  EXPECT_LE(info_.tracks.size(), 100u);
}

TEST_F(CdDriveReaderTest, FailedCdTextCommandLeavesTheInfoUntouched) {
  script_.fail = true;
  CdDiscInfo before = info_;
  EXPECT_EQ(0, reader_.ReadCdText("sr0", &info_));
  EXPECT_TRUE(SameInfo(before, info_));
}

TEST_F(CdDriveReaderTest, AspiScanKeepsEightCdRomUnits) {
  std::vector<ScsiDeviceAddress> devices{{0, 0, 0, 0, 0, "/dev/sg0"}};  // a disk
  // Nine units of type 5, CD-ROM: five on host 0, then four on host 3. Index 5 becomes host 3,
  // target 1, unit 1 at /dev/sg6.
  for (int i = 0; i < 9; ++i) devices.push_back({i < 5 ? 0 : 3, 0, 1 + i % 5, i % 2, 5, "/dev/sg" + std::to_string(i + 1)});
  SetScsiDeviceLister([devices] { return devices; });
  ASSERT_EQ(1, reader_.LoadAspi());
  ASSERT_EQ(1, reader_.ScanAspiDevices());
  ASSERT_EQ(8, reader_.AspiDeviceCount());
  EXPECT_STREQ("ASPI[0:1:0]", reader_.GetAspiDevice(0).name);
  EXPECT_STREQ("ASPI[1:1:1]", reader_.GetAspiDevice(5).name);  // host 3 is adapter 1
  EXPECT_STREQ("ASPI[1:3:1]", reader_.GetAspiDevice(7).name);  // the ninth unit, 1:4:0, is left out

  script_.replies[0] = TocReply(1, 3, kThreeTracks);
  ASSERT_EQ(1, reader_.ReadCdTocAspi(5, &info_));
  EXPECT_EQ("/dev/sg6", script_.sent.back().first);
  EXPECT_EQ(3, info_.trackCount);
  // Valid indexes end at 7, so 8 is refused although the command itself is well formed.
  EXPECT_EQ(0, reader_.ExecAspiCommand(8, script_.sent.back().second.data(), nullptr, 0));
}

TEST_F(CdDriveReaderTest, AspiWithoutAdaptersOrEntryPointsFails) {
  SetScsiDeviceLister([] { return std::vector<ScsiDeviceAddress>{}; });
  // The order is the point: a scan fails before LoadAspi, and after it fails again because the
  // lister returns no device.
  EXPECT_EQ(0, reader_.ScanAspiDevices());  // entry points not bound yet
  ASSERT_EQ(1, reader_.LoadAspi());
  EXPECT_EQ(0, reader_.ScanAspiDevices());
  EXPECT_EQ(0, reader_.ReadCdTocAspi(0, &info_));
  EXPECT_EQ(0, reader_.ReadCdTextAspi(0, &info_));
}

TEST(CdTimeConversionTest, Table) {
  // The first address byte is skipped; the rest are minute, second and frame.
  BYTE address[4] = {0, 74, 59, 74};
  EXPECT_EQ((74 * 60 + 59) * 75 + 74, TocAddressToFrames(address));
  struct Case {
    int frames;
    DWORD msf;
  } cases[] = {{0, cdtime::PackMsf(0, 0, 0)}, {150, cdtime::PackMsf(0, 2, 0)}, {4499, cdtime::PackMsf(0, 59, 74)},
               {4500, cdtime::PackMsf(1, 0, 0)}, {333000, cdtime::PackMsf(74, 0, 0)}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.msf, FramesToMsf(c.frames)) << c.frames;
    EXPECT_EQ(c.frames, MsfToFrames(c.msf)) << c.frames;
  }
  // The leading track number does not count towards the frames: 9000 + 225 + 4 = 9229 whatever the
  // track.
  EXPECT_EQ(2 * 4500 + 3 * 75 + 4, TmsfToFrames(cdtime::PackTmsf(9, 2, 3, 4)));
  EXPECT_EQ(TmsfToFrames(cdtime::PackTmsf(1, 2, 3, 4)), TmsfToFrames(cdtime::PackTmsf(77, 2, 3, 4)));
}

TEST(CdDiscInfoTest, ResetClearsEverything) {
  CdDiscInfo info;
  info.tracks.resize(4);
  info.leadOut = 9;
  info.trackCount = 3;
  info.performer = info.title = info.message = "x";
  info.Reset();
  EXPECT_TRUE(info.tracks.empty());
  EXPECT_EQ(0, info.leadOut);
  EXPECT_EQ(0, info.trackCount);
  // Performer and title go back to a question mark, unlike the message, which becomes empty.
  EXPECT_EQ("?", info.performer);
  EXPECT_EQ("?", info.title);
  EXPECT_EQ("", info.message);
}

}  // namespace
