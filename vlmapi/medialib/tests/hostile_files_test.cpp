// Files no user meant to make: cut at every boundary, with sizes that point past the end, empty.
// The reader must never read outside what it has, never claim more audio than the file holds, and
// keep what it read before the damage.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "medialib/id3_tags.h"
#include "medialib/media_file_info.h"
#include "medialib/mp3_reader.h"
#include "mp3_test_support.h"
#include "vlmtest/temp_env.h"

namespace {

// The largest single allocation made while a watch is on, through the program's operator new.
std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};

}  // namespace

void* operator new(std::size_t size) {
  if (g_watching.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace medialibtest;

// The largest allocation the reader makes for the bytes.
std::size_t LargestAllocationReading(const Bytes& bytes) {
  g_largest = 0;
  g_watching = true;
  (void)ReadMpeg(bytes);
  g_watching = false;
  return g_largest;
}

void ExpectSane(const Bytes& bytes, const ReadOutcome& r, const std::string& what) {
  EXPECT_LE(r.audioSize, bytes.size()) << what;
  EXPECT_GE(r.info.length, 0) << what;
  EXPECT_TRUE(r.info.title.empty() || r.info.title == "Cut Title") << what << ": " << r.info.title;
  EXPECT_TRUE(r.info.track == -1 || r.info.track == 3) << what;
}

class CutFiles : public vlmtest::IsolatedTest {};

// A tool-made file with an ID3v2.3 tag (text, comment and a picture), audio frames and an ID3v1
// tag, cut at every byte through the tag and the first frames and at every frame start after them.
TEST_F(CutFiles, EveryPrefixOfATaggedFileReadsSafely) {
  const auto wav = env_.path("tone.wav");
  const auto mp3 = env_.path("cut.mp3");
  const auto jpeg = env_.path("c.jpg");
  ASSERT_TRUE(RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "2", "sine", "500"}));
  ASSERT_TRUE(RunTool({"lame", "--quiet", "-b", "128", wav.string(), mp3.string()}));
  ASSERT_TRUE(RunTool({"convert", "-size", "4x4", "xc:red", jpeg.string()}));
  std::ostringstream json;
  json << "{\"path\": \"" << mp3.string() << "\", \"v2\": 3, \"v1\": 2, \"padding\": 0, \"frames\": ["
       << "[\"TIT2\",1,\"Cut Title\"],[\"TRCK\",0,\"3\"],[\"COMM\",1,\"d\",\"comment\"],"
       << "[\"APIC\",0,\"image/jpeg\",3,\"\",\"" << jpeg.string() << "\"]]}";
  ASSERT_TRUE(WriteId3(json.str()));
  const Bytes whole = ReadBytes(mp3);
  vlmapi::Id3v2Header header;
  ASSERT_TRUE(vlmapi::ParseId3v2Header(plat::ByteView(whole), &header));
  const std::size_t tagEnd = header.TagLength();

  std::vector<std::size_t> cuts;
  for (std::size_t n = 0; n <= std::min(whole.size(), tagEnd + 3 * 418 + 8); ++n) cuts.push_back(n);
  for (std::size_t n = tagEnd + 3 * 418 + 9; n + 4 <= whole.size(); ++n)
    if (vlmapi::IsMpegFrameSync(whole.data() + n)) cuts.insert(cuts.end(), {n, n + 1, n + 4});
  cuts.push_back(whole.size() - 128);
  cuts.push_back(whole.size() - 1);

  int titled = 0;
  for (std::size_t n : cuts) {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min(n, whole.size())));
    const ReadOutcome r = ReadMpeg(prefix);
    ExpectSane(prefix, r, "cut at " + std::to_string(n));
    if (!r.info.title.empty()) ++titled;
  }
  EXPECT_GT(titled, 0) << "prefixes that hold the whole tag and 4 more bytes read it";
  const ReadOutcome full = ReadMpeg(whole);
  EXPECT_EQ(full.info.title, "Cut Title");
  EXPECT_EQ(full.info.length, 2 * 75);
}

TEST(SizesPastTheEnd, AreRefusedWithoutReadingOutsideTheFile) {
  const Bytes text = Concat({Bytes{0}, Text("Cut Title")});
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"a tag size of 2 MiB in a small file", Concat({Id3Header(3, 0, 0x1FFFFF), Frame34("TIT2", text, false)})},
      {"a tag size above the cap", Concat({Id3Header(4, 0, 0x0FFFFFFF), Frame34("TIT2", text, true), MpegFrames(3)})},
      {"a frame size of 4 GiB", Concat({Id3Header(3, 0, 40), Text("TIT2"), Be32(0xFFFFFFFF), Bytes{0, 0}, text,
                                        Bytes(40 - 20, 0), MpegFrames(2)})},
      {"a 2.2 frame size past the body", Concat({Id3Header(2, 0, 30), Text("TT2"), Bytes{0xFF, 0xFF, 0xFF}, text,
                                                 Bytes(30 - 16, 0), MpegFrames(2)})},
      {"an extended header past the body", Concat({Id3Header(3, 0x40, 20), Be32(0x7FFFFFFF), Bytes(16, 0), MpegFrames(2)})},
      {"a 2.4 extended header past the body", Concat({Id3Header(4, 0x40, 20), Syncsafe(0x0FFFFFFF), Bytes(16, 0)})},
      {"a RIFF size of 4 GiB without data", Concat({Text("RIFF"), Be32(0xFFFFFFFF), Text("WAVE"), Text("junk"),
                                                    Bytes{3, 0, 0, 0}, Bytes(3, 0)})},
      {"a chunk size of 4 GiB before the data", Concat({Text("RIFF"), Be32(0xFFFFFFFF), Text("WAVE"), Text("LIST"),
                                                        Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Text("data"), Bytes(8, 0)})},
      {"a fmt chunk cut short", Concat({Text("RIFF"), Bytes{40, 0, 0, 0}, Text("WAVE"), Text("fmt "), Bytes{16, 0, 0, 0},
                                        Bytes(6, 1)})},
      {"a Xing header at the end of the frame", Concat({MpegHeader128(), Bytes(413 - 24, 0), Text("Xing"), Be32(1)})},
      {"a frame header at the very end", Concat({Bytes(1030, 0x20), MpegHeader128()})},
      {"only a TAG", Text("TAG")},
      {"an empty file", Bytes{}},
      {"three bytes", Bytes{0xFF, 0xFB, 0x90}},
      {"an ID3 header only", Id3Header(3, 0, 0)},
  };
  for (const Case& c : cases) ExpectSane(c.bytes, ReadMpeg(c.bytes), c.what);
}

TEST(SizesPastTheEnd, AClaimedTagSizeCostsNoMoreMemoryThanTheFileHolds) {
  // 3 KB of file whose tag header claims 1.5 MB: what is not there is not made room for.
  const std::uint32_t claimed = 1536 * 1024;
  const Bytes small = Concat({Id3Header(3, 0, claimed), Frame34("TIT2", Concat({Bytes{0}, Text("Cut Title")}), false),
                              Bytes(3 * 1024 - 30, 0)});
  ASSERT_LT(small.size(), 4u * 1024);
  EXPECT_LT(LargestAllocationReading(small), 64u * 1024);
  // A file that holds the whole tag is still read in one piece.
  const Bytes whole = Concat({Id3Header(3, 0, claimed), Frame34("TIT2", Concat({Bytes{0}, Text("Cut Title")}), false),
                              Bytes(claimed - 20 + 4, 0)});
  EXPECT_GE(LargestAllocationReading(whole), std::size_t{claimed});
  EXPECT_EQ(ReadMpeg(whole).info.title, "Cut Title");
}

TEST(SizesPastTheEnd, AWaveDataSizeBeyondTheFileCountsOnlyThePresentBytes) {
  // Streaming writers leave 0xFFFFFFFF in the sizes when they cannot seek back.
  const Bytes fmt = Concat({Text("fmt "), Bytes{16, 0, 0, 0}, Bytes{1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0}});
  const Bytes file = Concat({Text("RIFF"), Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Text("WAVE"), fmt, Text("data"),
                             Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes(176400, 0)});
  const ReadOutcome r = ReadMpeg(file);
  EXPECT_EQ(r.audioSize, 176400u);
  EXPECT_EQ(r.info.length, 75);
}

TEST(SizesPastTheEnd, ATagLongerThanTheFileLeavesNoNegativeAudio) {
  // ID3v1 after a search that found nothing: the audio size stays at 0 instead of wrapping around.
  const Bytes body = Concat({Frame34("TIT2", Concat({Bytes{0}, Text("Cut Title")}), false), Bytes(10, 0)});
  Bytes tagOnly = Concat({Id3Header(3, 0, static_cast<std::uint32_t>(body.size())), body, Bytes(100, 0)});
  Bytes v1(128, 0);
  v1[0] = 'T', v1[1] = 'A', v1[2] = 'G';
  tagOnly.insert(tagOnly.end(), v1.begin(), v1.end());
  const ReadOutcome r = ReadMpeg(tagOnly);
  EXPECT_EQ(r.audioSize, 0u);
  EXPECT_EQ(r.info.title, "Cut Title");
}

}  // namespace
