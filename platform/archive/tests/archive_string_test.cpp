// The archive string, byte for byte against prefixes written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "hex_bytes.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"

namespace {

using archivetest::Concat;
using archivetest::Hex;
using Bytes = std::vector<std::uint8_t>;

// Cycles through a to z, so index 25 is z and index 26 is a again. A read that drops or shifts a
// byte then differs from the expected text, which one repeated letter would not show.
std::string Payload(std::size_t length) {
  std::string s(length, '\0');
  for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct ByteStringCase {
  std::size_t length;
  const char* prefix;
  // GoogleTest finds this by argument-dependent lookup and prints it for a failing case, instead
  // of dumping the raw bytes of the struct.
  friend void PrintTo(const ByteStringCase& c, std::ostream* os) { *os << c.length << " bytes, prefix " << c.prefix; }
};

// The one threshold: 0xFFFE and above take the u32 form, so 0xFF FE FF is never a length.
const ByteStringCase kByteStrings[] = {
    {0, "00"},
    {1, "01"},
    {254, "FE"},
    {255, "FF FF 00"},
    {256, "FF 00 01"},
    {65533, "FF FD FF"},
    {65534, "FF FF FF FE FF 00 00"},
    {65535, "FF FF FF FF FF 00 00"},
    {70000, "FF FF FF 70 11 01 00"},
};

class ByteStringTest : public ::testing::TestWithParam<ByteStringCase> {};

// For 70000 bytes the prefix is 0xFF, the word 0xFFFF, then 0x00011170 low byte first: 70 11 01
// 00. A length of 254 still fits in one byte, while 255 needs the word form because 0xFF is the
// escape.
TEST_P(ByteStringTest, WritesPrefixThenBytes) {
  const auto& c = GetParam();
  plat::MemoryFile file;
  plat::Archive ar(file, plat::Archive::Mode::kStore);
  ar.WriteString(Payload(c.length));
  const Bytes expected = Concat(Hex(c.prefix), AsBytes(Payload(c.length)));
  const auto written = file.Bytes();
  // std::equal gets no end for expected, so a size mismatch has to stop the test here, before the
  // comparison could run past it.
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
}

// The extra 0xAB behind the text proves where the read stopped: had it consumed one byte too few
// or too many, ReadU8 could not return 0xAB.
TEST_P(ByteStringTest, ReadsHandWrittenBytesAndStopsAtTheirEnd) {
  const auto& c = GetParam();
  plat::MemoryFile file(Concat(Concat(Hex(c.prefix), AsBytes(Payload(c.length))), Hex("AB")));
  plat::Archive ar(file, plat::Archive::Mode::kLoad);
  EXPECT_EQ(ar.ReadString(), Payload(c.length));
  EXPECT_EQ(ar.ReadU8(), 0xAB);
}

TEST_P(ByteStringTest, TruncatedAtEveryPrefixPositionRaisesEof) {
  const auto& c = GetParam();
  const Bytes full = Concat(Hex(c.prefix), AsBytes(Payload(c.length)));
  std::vector<std::size_t> cuts;
  // Cuts before, inside and right after the prefix. For length 255 these are 0 to 3, and the cut
  // added below is 257, one byte short of the whole.
  for (std::size_t cut = 0; cut <= Hex(c.prefix).size() && cut < full.size(); ++cut) cuts.push_back(cut);
  cuts.push_back(full.size() - 1);
  for (std::size_t cut : cuts) {
    plat::MemoryFile file(std::span(full.data(), cut));
    plat::Archive ar(file, plat::Archive::Mode::kLoad);
    EXPECT_THROW(ar.ReadString(), plat::ArchiveEofError) << "cut at " << cut;
  }
}

// Test names must be unique and made of letters, digits or underscores, so each is built from its
// length, which occurs once in the table.
INSTANTIATE_TEST_SUITE_P(Lengths, ByteStringTest, ::testing::ValuesIn(kByteStrings),
                         [](const auto& info) { return "len" + std::to_string(info.param.length); });

// UTF-16 form: 0xFF, the marker 0xFFFE, a unit count in the escaped form, the units.
struct WideReadCase {
  const char* name;
  Bytes bytes;
  std::string utf8;
};

// Each unit is U+0041, stored as 41 00, so the result holds the prefix plus 2 * units bytes.
Bytes RepeatedUnit(const char* prefix, std::size_t units) {
  Bytes b = Hex(prefix);
  for (std::size_t i = 0; i < units; ++i) {
    b.push_back(0x41);
    b.push_back(0x00);
  }
  return b;
}

std::vector<WideReadCase> WideReadCases() {
  // The count is in UTF-16 units, not characters: 3D D8 00 DE is the pair D83D DE00, counted as 2,
  // and reads back as the single code point U+1F600, four bytes in UTF-8.
  return {
      {"empty", Hex("FF FE FF 00"), ""},
      {"ascii", Hex("FF FE FF 03 61 00 62 00 63 00"), "abc"},
      {"latin_and_euro", Hex("FF FE FF 02 E9 00 AC 20"), "\xC3\xA9\xE2\x82\xAC"},
      {"surrogate_pair", Hex("FF FE FF 02 3D D8 00 DE"), "\xF0\x9F\x98\x80"},
      {"long_length_form_of_short_text", Hex("FF FE FF FF 03 00 61 00 62 00 63 00"), "abc"},
      {"units254", RepeatedUnit("FF FE FF FE", 254), std::string(254, 'A')},
      {"units255", RepeatedUnit("FF FE FF FF FF 00", 255), std::string(255, 'A')},
      // After the marker a u16 of 0xFFFE is an ordinary length.
      {"units65534_word", RepeatedUnit("FF FE FF FF FE FF", 65534), std::string(65534, 'A')},
      {"units65535", RepeatedUnit("FF FE FF FF FF FF FF FF 00 00", 65535), std::string(65535, 'A')},
  };
}

TEST(WideArchiveString, ReadsAsUtf8) {
  for (const auto& c : WideReadCases()) {
    Bytes data = Concat(c.bytes, Hex("AB"));
    plat::MemoryFile file(std::move(data));
    plat::Archive ar(file, plat::Archive::Mode::kLoad);
    EXPECT_EQ(ar.ReadString(), c.utf8) << c.name;
    EXPECT_EQ(ar.ReadU8(), 0xAB) << c.name;
  }
}

TEST(WideArchiveString, TruncatedAtEveryPrefixPositionRaisesEof) {
  for (const auto& c : WideReadCases()) {
    // The empty text has no units to cut off, so the two cuts measured from the end would not mean
    // what they say.
    if (c.utf8.empty()) continue;
    std::vector<std::size_t> cuts;
    // Ten bytes is the longest prefix in the table: the three marker bytes, the 0xFF escape, the
    // word 0xFFFF and the u32 count. With short texts these cuts run on into the units.
    for (std::size_t cut = 0; cut <= 10 && cut < c.bytes.size(); ++cut) cuts.push_back(cut);
    cuts.push_back(c.bytes.size() - 1);  // half a unit missing
    cuts.push_back(c.bytes.size() - 2);  // one unit missing
    for (std::size_t cut : cuts) {
      plat::MemoryFile file(std::span(c.bytes.data(), cut));
      plat::Archive ar(file, plat::Archive::Mode::kLoad);
      EXPECT_THROW(ar.ReadString(), plat::ArchiveEofError) << c.name << " cut at " << cut;
    }
  }
}

struct WideWriteCase {
  std::size_t units;
  const char* prefix;
};

// The writer changes to the u32 count at 65534 units, as it does for byte strings, although the
// reader also takes the word 0xFFFE as a count. So 65533 ends in FF FD FF, and 65534 in FF FF FF
// FE FF 00 00.
TEST(WideArchiveString, WritesMarkerCountAndUnits) {
  const WideWriteCase cases[] = {
      {0, "FF FE FF 00"},
      {3, "FF FE FF 03"},
      {254, "FF FE FF FE"},
      {255, "FF FE FF FF FF 00"},
      {65533, "FF FE FF FF FD FF"},
      {65534, "FF FE FF FF FF FF FE FF 00 00"},
  };
  for (const auto& c : cases) {
    plat::MemoryFile file;
    plat::Archive ar(file, plat::Archive::Mode::kStore);
    ar.WriteWideString(std::u16string(c.units, u'A'));
    const Bytes expected = RepeatedUnit(c.prefix, c.units);
    const auto written = file.Bytes();
    ASSERT_EQ(written.size(), expected.size()) << c.units;
    EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin())) << c.units;
  }
}

// Three characters give a count of 4, because U+1F600 lies above 0xFFFF and is split into D83D and
// DE00.
TEST(WideArchiveString, NonAsciiTextWritesLittleEndianUnits) {
  plat::MemoryFile file;
  plat::Archive ar(file, plat::Archive::Mode::kStore);
  ar.WriteWideString(u"\u00E9\u20AC\U0001F600");
  const Bytes expected = Hex("FF FE FF 04 E9 00 AC 20 3D D8 00 DE");
  EXPECT_EQ(Bytes(file.Bytes().begin(), file.Bytes().end()), expected);
}

// A stream that remembers the largest read asked of it: a damaged length must be refused before
// the archive allocates or reads for it.
class RecordingStream : public plat::ByteStream {
 public:
  explicit RecordingStream(Bytes bytes) : file_(std::move(bytes)) {}
  std::size_t Read(void* b, std::size_t n) override {
    // Records the size asked for, not the size delivered; an oversized request shows up here even
    // when the file returns just a few bytes.
    largest = std::max(largest, n);
    return file_.Read(b, n);
  }
  void Write(const void* d, std::size_t n) override { file_.Write(d, n); }
  std::uint64_t Seek(std::int64_t o, plat::SeekOrigin w) override { return file_.Seek(o, w); }
  std::uint64_t Length() override { return file_.Length(); }
  std::size_t largest = 0;

 private:
  plat::MemoryFile file_;
};

TEST(ArchiveStringDamage, LengthBeyondTheDataIsRefusedBeforeReading) {
  const char* cases[] = {
      "FF FF FF FF FF FF 7F 61 62",         // 2 GiB announced, 2 bytes present
      "FF FF FF FE FF FF FF 61",            // 0x61FFFFFE announced, 1 byte present
      "FF FF FF FE FF FF FF FF 61",         // 0xFFFFFFFE, the largest length written
      "FF 00 10 61 62 63",                  // 4096 announced
      "FF FE FF FF FF FF FF FF FF 7F 61 00",  // 2^31 - 1 UTF-16 units
      "FF FE FF FF FF FF 00 00 00 80 61 00",  // 2^31 units: twice that wraps a 32-bit count to 0
  };
  for (const char* hex : cases) {
    const Bytes data = Hex(hex);
    RecordingStream stream(data);
    plat::Archive ar(stream, plat::Archive::Mode::kLoad);
    EXPECT_THROW(ar.ReadString(), plat::ArchiveEofError) << hex;
    // The length of the data is the ceiling: a request for the announced size, such as 4096
    // against the 6 bytes of the FF 00 10 case, would exceed it.
    EXPECT_LE(stream.largest, data.size()) << hex;
  }
}

// The failed call must leave the position alone, since the same archive then still delivers the
// three bytes from the start.
TEST(ArchiveStringDamage, BlockLongerThanTheDataIsRefusedBeforeReading) {
  RecordingStream stream(Hex("01 02 03"));
  plat::Archive ar(stream, plat::Archive::Mode::kLoad);
  EXPECT_THROW(ar.ReadBytes(0x7FFFFFFFFFull), plat::ArchiveEofError);
  EXPECT_LE(stream.largest, 3u);
  EXPECT_EQ(ar.ReadBytes(3), Hex("01 02 03"));
}

// Text bytes pass through unchecked, including an embedded zero and invalid UTF-8. The last text
// starts with FF FE, but its length byte 0C comes first, so the reader does not take that FF for
// the escape.
TEST(ArchiveString, Utf8BytesRoundTripUnchanged) {
  const std::string texts[] = {"", "Sigur R\xC3\xB3s", std::string("a\0b", 3), "\xFF\xFE not UTF-8"};
  plat::MemoryFile file;
  {
    plat::Archive ar(file, plat::Archive::Mode::kStore);
    for (const auto& t : texts) ar.WriteString(t);
  }
  file.Seek(0, plat::SeekOrigin::kBegin);
  plat::Archive ar(file, plat::Archive::Mode::kLoad);
  for (const auto& t : texts) EXPECT_EQ(ar.ReadString(), t);
  EXPECT_THROW(ar.ReadString(), plat::ArchiveEofError);
}

}  // namespace
