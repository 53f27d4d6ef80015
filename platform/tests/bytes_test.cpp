// The byte toolkit against hand-written little-endian bytes, and its bounds at the edges where
// parsers of outside bytes go wrong: the last byte, a count that would wrap, a read after a miss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "plat/bytes.h"
#include "plat/guard.h"
#include "plat/text/ascii.h"

namespace {

// Checks the plat helpers for bytes, exceptions and ASCII text against values written out by hand.
// The byte tests share this array, whose rising values make a swapped or skipped byte visible and
// whose last byte has its top bit set. Loads are compared with numbers spelled out from it, and
// stores and appends must reproduce it, so both directions are tied to fixed bytes and not just to
// each other. Views and readers are then driven past their ends, where the rule is a false result
// and an untouched output.
const std::uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};

TEST(Bytes, LoadsReadLeastSignificantByteFirst) {
  EXPECT_EQ(plat::LoadLe16(kBytes), 0x0201);
  EXPECT_EQ(plat::LoadLe32(kBytes), 0x04030201u);
  EXPECT_EQ(plat::LoadLe32(kBytes + 4), 0x88070605u);
  EXPECT_EQ(plat::LoadLe64(kBytes), 0x8807060504030201ull);
}

TEST(Bytes, BigEndianLoadsReadMostSignificantByteFirst) {
  EXPECT_EQ(plat::LoadBe16(kBytes), 0x0102);
  // Takes exactly the last three bytes, 06 07 88; offset 5 plus 3 ends at the array's end.
  EXPECT_EQ(plat::LoadBe24(kBytes + 5), 0x060788u);
  EXPECT_EQ(plat::LoadBe32(kBytes + 4), 0x05060788u);
  EXPECT_EQ(plat::LoadBe64(kBytes), 0x0102030405060788ull);
  const plat::ByteView view(kBytes, sizeof kBytes);
  std::uint32_t v = 7;
  EXPECT_TRUE(view.Be32At(4, &v));
  EXPECT_EQ(v, 0x05060788u);
  v = 7;
  // Offset 6 plus 3 bytes makes 9, one more than the view holds.
  EXPECT_FALSE(view.Be24At(6, &v));
  EXPECT_EQ(v, 7u) << "a miss leaves the output alone";
  plat::ByteReader reader(view);
  std::uint16_t a = 0;
  std::uint32_t b = 0;
  EXPECT_TRUE(reader.Be16(&a));
  EXPECT_TRUE(reader.Be24(&b));
  EXPECT_EQ(a, 0x0102);
  EXPECT_EQ(b, 0x030405u);
  std::uint32_t missed = 9;
  // Two and three bytes are consumed, so three are left and a four-byte read must miss.
  EXPECT_FALSE(reader.Be32(&missed));
  EXPECT_EQ(missed, 9u);
}

TEST(Bytes, StoresAndAppendsGiveTheBytesTheLoadsRead) {
  std::uint8_t stored[8] = {};
  plat::StoreLe64(stored, 0x8807060504030201ull);
  EXPECT_EQ(std::vector<std::uint8_t>(stored, stored + 8), std::vector<std::uint8_t>(kBytes, kBytes + 8));

  std::vector<std::uint8_t> appended;
  plat::AppendLe16(appended, 0x0201);
  plat::AppendLe16(appended, 0x0403);
  plat::AppendLe32(appended, 0x88070605u);
  EXPECT_EQ(appended, std::vector<std::uint8_t>(kBytes, kBytes + 8));

  // The explicit length of 8 is needed because kBytes has no terminating zero.
  EXPECT_EQ(plat::Le32Bytes(0x04030201u) + plat::Le16Bytes(0x0605) + plat::Le16Bytes(0x8807),
            std::string(reinterpret_cast<const char*>(kBytes), 8));
  EXPECT_EQ(plat::Le64Bytes(0x8807060504030201ull), std::string(reinterpret_cast<const char*>(kBytes), 8));
}

TEST(Bytes, StoresIntoTextBuffersAtAnOffset) {
  // Tests and stream builders patch fields inside a std::string of bytes.
  std::string text(10, '\0');
  // Odd offsets on purpose: fields inside a stream need not be aligned for their type.
  plat::StoreLe16(text.data() + 1, 0x0201);
  plat::StoreLe32(text.data() + 3, 0x06050403u);
  // The length of 10 is given because the literal starts with a zero byte and would otherwise end
  // up empty.
  EXPECT_EQ(text, std::string("\0\x01\x02\x03\x04\x05\x06\0\0\0", 10));
  plat::StoreLe64(text.data() + 2, 0x8807060504030201ull);
  EXPECT_EQ(text.substr(2), std::string(reinterpret_cast<const char*>(kBytes), 8));
  EXPECT_EQ(plat::LoadLe32(text.data() + 2), 0x04030201u);
}

TEST(Bytes, ViewReadsOnlyWhatIsThere) {
  const plat::ByteView view(kBytes, sizeof kBytes);
  const std::size_t huge = std::numeric_limits<std::size_t>::max();
  struct Case {
    const char* what;
    std::size_t offset, count;
    bool has;
  } cases[] = {
      {"all of it", 0, 8, true},          {"the last byte", 7, 1, true},
      {"nothing at the end", 8, 0, true}, {"one past the end", 8, 1, false},
      {"a start past the end", 9, 0, false}, {"a count that would wrap", 4, huge, false},
      {"an offset that would wrap", huge, 2, false},
  };
  for (const Case& c : cases) {
    // For the wrapping rows a plain offset + count would come out small: 4 plus the largest size_t
    // is 3, and that plus 2 is 1, both below 8. Has must refuse them all the same.
    EXPECT_EQ(view.Has(c.offset, c.count), c.has) << c.what;
    // A range that does not fit gives an empty view, not one shortened to what is there.
    EXPECT_EQ(view.Sub(c.offset, c.count).size(), c.has ? c.count : 0u) << c.what;
  }
  std::uint32_t v = 0xDEADBEEF;
  EXPECT_TRUE(view.Le32At(4, &v));
  EXPECT_EQ(v, 0x88070605u);
  v = 0xDEADBEEF;
  EXPECT_FALSE(view.Le32At(5, &v));
  EXPECT_EQ(v, 0xDEADBEEFu) << "a miss leaves the output alone";
  EXPECT_EQ(view.From(6).size(), 2u);
  EXPECT_TRUE(view.From(9).empty());
}

TEST(Bytes, ReaderStopsAtTheFirstMissAndStaysFailed) {
  plat::ByteReader reader(plat::ByteView(kBytes, sizeof kBytes));
  std::uint16_t a = 0;
  std::uint32_t b = 0;
  EXPECT_TRUE(reader.Le16(&a));
  EXPECT_TRUE(reader.Le32(&b));
  EXPECT_EQ(a, 0x0201);
  EXPECT_EQ(b, 0x06050403u);
  EXPECT_EQ(reader.remaining(), 2u);
  std::uint32_t missed = 7;
  EXPECT_FALSE(reader.Le32(&missed));
  EXPECT_EQ(missed, 7u);
  EXPECT_TRUE(reader.failed());
  // One miss fails the reader for good, even for reads that would fit. A parser may therefore do
  // several reads and check failed() once at the end.
  EXPECT_FALSE(reader.Le16(&a)) << "the two bytes left are not read after a miss";
  // Zero although two bytes were never read, so a loop on remaining() ends after a miss.
  EXPECT_EQ(reader.remaining(), 0u);

  plat::ByteReader signedReader(plat::ByteView(kBytes + 4, 4));
  std::int32_t s = 0;
  EXPECT_TRUE(signedReader.Le32(&s));
  // The top bit of 0x88 makes this number negative; the bit pattern has to come through unchanged.
  EXPECT_EQ(s, static_cast<std::int32_t>(0x88070605u));
  EXPECT_TRUE(signedReader.AtEnd());
}

TEST(Bytes, NumbersReadFromASourceNeedAllTheirBytes) {
  // A source that hands out what it holds and says whether a read was whole.
  struct Source {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    // ReadLe32 takes a type with this Read and needs no common base class.
    bool Read(void* out, std::size_t count) {
      // Subtracts instead of adding because at never exceeds the size, whereas at + count could
      // wrap.
      if (bytes.size() - at < count) return false;
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, static_cast<std::uint8_t*>(out));
      at += count;
      return true;
    }
  } source{{0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB}};
  std::uint32_t v = 0;
  EXPECT_TRUE(plat::ReadLe32(source, &v));
  EXPECT_EQ(v, 0x12345678u);
  // Four of the six bytes went to the first number; the short read copies nothing.
  EXPECT_FALSE(plat::ReadLe32(source, &v)) << "two bytes are left";
  EXPECT_EQ(v, 0x12345678u) << "a short read leaves the number alone";
}

TEST(Guard, ExceptionsBecomeTheNamedResults) {
  struct Case {
    const char* what;
    int thrown;  // 0 none, 1 bad_alloc, 2 runtime_error
    long expected;
  } cases[] = {{"a body that returns", 0, 42}, {"an allocation failure", 1, -8}, {"anything else", 2, -1}};
  for (const Case& c : cases) {
    // The first argument is the result for bad_alloc, the second for other exceptions. bad_alloc
    // is a std::exception too, so it has to be told apart before the general case.
    const long r = plat::Guarded(-8L, -1L, [&]() -> long {
      if (c.thrown == 1) throw std::bad_alloc();
      if (c.thrown == 2) throw std::runtime_error("x");
      return 42;
    });
    EXPECT_EQ(r, c.expected) << c.what;
  }
  EXPECT_EQ(plat::GuardedAlloc(-8L, []() -> long { throw std::bad_alloc(); }), -8L);
  // GuardedAlloc turns only the allocation failure into a result; other exceptions reach the
  // caller.
  EXPECT_THROW(plat::GuardedAlloc(-8L, []() -> long { throw std::runtime_error("passes"); }), std::runtime_error);
}

TEST(AsciiText, FoldsOnlyAsciiLetters) {
  struct Case {
    const char* what;
    // The punctuation sits right beside the letter ranges: @ and [ around A to Z, ` and { around a
    // to z. [ and { differ by 0x20 just like a letter's two cases, as do the bytes 84 and A4, so
    // setting that bit blindly would wrongly make them equal.
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"letters of both cases", "Page/WEB", "page/web", true},
      {"punctuation next to letters", "[@]^_`{", "[@]^_`{", true},
      {"brackets are not letters", "[", "{", false},
      {"bytes above ASCII stay as they are", "\xC3\x84", "\xC3\xA4", false},
      {"lengths differ", "ab", "abc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::EqualsAsciiNoCase(c.a, c.b), c.equal) << c.what;
  EXPECT_EQ(plat::AsciiLowered("Cover.JPG\xC3\x84"), "cover.jpg\xC3\x84");
  EXPECT_TRUE(plat::StartsWithAsciiNoCase("::Album/Web", "::ALBUM"));
  // The text is shorter than the prefix, so the comparison must stop at its end.
  EXPECT_FALSE(plat::StartsWithAsciiNoCase("::Al", "::ALBUM"));
  EXPECT_EQ(plat::AsciiHexValue('f'), 15);
  // G is the first letter beyond the hexadecimal digits.
  EXPECT_EQ(plat::AsciiHexValue('G'), -1);
}

}  // namespace
