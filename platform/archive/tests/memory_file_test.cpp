// The memory file as a byte stream: growth, gaps, seeks and hand-over of the bytes.
#include <gtest/gtest.h>

#include <vector>

#include "hex_bytes.h"
#include "plat/archive/archive_error.h"
#include "plat/archive/memory_file.h"

namespace {

using archivetest::Hex;
using Bytes = std::vector<std::uint8_t>;

Bytes Contents(const plat::MemoryFile& f) { return Bytes(f.Bytes().begin(), f.Bytes().end()); }

// Three past the end of two bytes is position 5. The seek alone does not grow the file, and
// Remaining gives 0 instead of wrapping below zero; the write then fills offsets 2 to 4 and makes
// the length 6.
TEST(MemoryFile, WriteAfterSeekBeyondEndFillsTheGapWithZeros) {
  plat::MemoryFile f;
  f.Write("\x01\x02", 2);
  EXPECT_EQ(f.Seek(3, plat::SeekOrigin::kEnd), 5u);
  EXPECT_EQ(f.Length(), 2u);
  EXPECT_EQ(f.Remaining(), 0u);
  f.Write("\x09", 1);
  EXPECT_EQ(Contents(f), Hex("01 02 00 00 00 09"));
}

TEST(MemoryFile, OverwriteInTheMiddleKeepsTheRest) {
  plat::MemoryFile f(Hex("01 02 03 04"));
  f.Seek(1, plat::SeekOrigin::kBegin);
  f.Write("\xAA", 1);
  EXPECT_EQ(f.Position(), 2u);
  EXPECT_EQ(Contents(f), Hex("01 AA 03 04"));
}

TEST(MemoryFile, ReadsStopAtTheEnd) {
  plat::MemoryFile f(Hex("01 02 03"));
  std::uint8_t buf[8] = {};
  f.Seek(-2, plat::SeekOrigin::kEnd);
  EXPECT_EQ(f.Read(buf, sizeof buf), 2u);
  EXPECT_EQ(buf[0], 0x02);
  EXPECT_EQ(buf[1], 0x03);
  EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
  // A position beyond the end is valid for reading too and yields 0 bytes, not an error.
  f.Seek(10, plat::SeekOrigin::kBegin);
  EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
}

TEST(MemoryFile, SeekBeforeTheStartIsRefusedAndKeepsThePosition) {
  plat::MemoryFile f(Hex("01 02 03"));
  f.Seek(2, plat::SeekOrigin::kBegin);
  // From position 2 in three bytes, the first three offsets each land on -1. INT64_MIN is the
  // extreme case, whose magnitude does not fit an int64_t, so an implementation cannot simply
  // negate it.
  const struct {
    std::int64_t offset;
    plat::SeekOrigin origin;
  } bad[] = {{-1, plat::SeekOrigin::kBegin}, {-3, plat::SeekOrigin::kCurrent}, {-4, plat::SeekOrigin::kEnd},
             {INT64_MIN, plat::SeekOrigin::kCurrent}};
  for (const auto& b : bad) {
    try {
      f.Seek(b.offset, b.origin);
      ADD_FAILURE() << "seek to " << b.offset << " accepted";
    } catch (const plat::ArchiveError& e) {
      EXPECT_EQ(e.cause(), plat::ArchiveError::Cause::kBadSeek);
    }
    EXPECT_EQ(f.Position(), 2u);
  }
}

TEST(MemoryFile, DetachHandsOverTheBytesAndEmptiesTheFile) {
  plat::MemoryFile f;
  f.Write("abc", 3);
  EXPECT_EQ(f.Detach(), Hex("61 62 63"));
  EXPECT_EQ(f.Length(), 0u);
  EXPECT_EQ(f.Position(), 0u);
  // Detach must also reset the position: with 3 kept, this write would leave three zero bytes
  // ahead of the d.
  f.Write("d", 1);
  EXPECT_EQ(Contents(f), Hex("64"));
}

TEST(MemoryFile, SetLengthTruncatesOrExtendsWithZeros) {
  plat::MemoryFile f(Hex("01 02 03 04"));
  f.SetLength(2);
  EXPECT_EQ(Contents(f), Hex("01 02"));
  // Growing again must not bring back the cut 03 04.
  f.SetLength(4);
  EXPECT_EQ(Contents(f), Hex("01 02 00 00"));
}

}  // namespace
