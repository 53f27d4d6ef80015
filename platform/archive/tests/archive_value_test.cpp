// Fixed-width values, raw blocks, archive modes and streams that hand out bytes piecemeal.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "hex_bytes.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"

namespace {

using archivetest::Hex;
using Bytes = std::vector<std::uint8_t>;

// One row serves three tests: hex is the expected output of write and also the input of
// readAndCheck, so both directions are held to the same bytes and not merely to each other.
struct ValueCase {
  const char* name;
  const char* hex;
  std::function<void(plat::Archive&)> write;
  std::function<void(plat::Archive&)> readAndCheck;
};

std::vector<ValueCase> ValueCases() {
  // Multi-byte values are stored low byte first: -2 as an i16 is 0xFFFE and becomes FE FF, and
  // -2.5 as a double is 0xC004000000000000, so its 04 C0 comes last.
  return {
      {"u8", "7F", [](auto& a) { a.WriteU8(0x7F); }, [](auto& a) { EXPECT_EQ(a.ReadU8(), 0x7F); }},
      {"i8", "FF", [](auto& a) { a.WriteI8(-1); }, [](auto& a) { EXPECT_EQ(a.ReadI8(), -1); }},
      {"u16", "34 12", [](auto& a) { a.WriteU16(0x1234); }, [](auto& a) { EXPECT_EQ(a.ReadU16(), 0x1234); }},
      {"i16", "FE FF", [](auto& a) { a.WriteI16(-2); }, [](auto& a) { EXPECT_EQ(a.ReadI16(), -2); }},
      {"u32", "EF BE AD DE", [](auto& a) { a.WriteU32(0xDEADBEEF); },
       [](auto& a) { EXPECT_EQ(a.ReadU32(), 0xDEADBEEFu); }},
      {"i32_min", "00 00 00 80", [](auto& a) { a.WriteI32(std::numeric_limits<std::int32_t>::min()); },
       [](auto& a) { EXPECT_EQ(a.ReadI32(), std::numeric_limits<std::int32_t>::min()); }},
      {"u64", "08 07 06 05 04 03 02 01", [](auto& a) { a.WriteU64(0x0102030405060708ull); },
       [](auto& a) { EXPECT_EQ(a.ReadU64(), 0x0102030405060708ull); }},
      {"i64", "FE FF FF FF FF FF FF FF", [](auto& a) { a.WriteI64(-2); },
       [](auto& a) { EXPECT_EQ(a.ReadI64(), -2); }},
      {"float_one", "00 00 80 3F", [](auto& a) { a.WriteFloat(1.0f); },
       [](auto& a) { EXPECT_EQ(a.ReadFloat(), 1.0f); }},
      {"float_minus_half", "00 00 00 BF", [](auto& a) { a.WriteFloat(-0.5f); },
       [](auto& a) { EXPECT_EQ(a.ReadFloat(), -0.5f); }},
      {"double", "00 00 00 00 00 00 04 C0", [](auto& a) { a.WriteDouble(-2.5); },
       [](auto& a) { EXPECT_EQ(a.ReadDouble(), -2.5); }},
      {"block", "00 01 FF", [](auto& a) { const std::uint8_t b[] = {0, 1, 0xFF}; a.Write(b, 3); },
       [](auto& a) { EXPECT_EQ(a.ReadBytes(3), Hex("00 01 FF")); }},
  };
}

TEST(ArchiveValues, WriteLittleEndianBytes) {
  for (const auto& c : ValueCases()) {
    plat::MemoryFile file;
    plat::Archive ar(file, plat::Archive::Mode::kStore);
    c.write(ar);
    EXPECT_EQ(Bytes(file.Bytes().begin(), file.Bytes().end()), Hex(c.hex)) << c.name;
  }
}

TEST(ArchiveValues, ReadHandWrittenBytes) {
  for (const auto& c : ValueCases()) {
    plat::MemoryFile file(Hex(c.hex));
    plat::Archive ar(file, plat::Archive::Mode::kLoad);
    c.readAndCheck(ar);
    // Nothing may be left over: a read of the wrong width could still yield the right value, but
    // would leave bytes behind.
    EXPECT_EQ(file.Remaining(), 0u) << c.name;
  }
}

TEST(ArchiveValues, TruncatedValueRaisesEof) {
  for (const auto& c : ValueCases()) {
    const Bytes full = Hex(c.hex);
    // Tries each proper prefix, from no bytes to one short of the full value. The read inside
    // readAndCheck has to throw before its EXPECT_EQ can compare anything.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
      plat::MemoryFile file(std::span(full.data(), cut));
      plat::Archive ar(file, plat::Archive::Mode::kLoad);
      EXPECT_THROW(c.readAndCheck(ar), plat::ArchiveEofError) << c.name << " cut at " << cut;
    }
  }
}

TEST(ArchiveValues, StreamingOperatorsUseTheSameForms) {
  plat::MemoryFile file;
  {
    plat::Archive ar(file, plat::Archive::Mode::kStore);
    // The operand type picks the width, hence the explicit types: 256 as a u32 takes four bytes,
    // -1 as an i16 takes two, and the text gets a one-byte length, 03.
    ar << std::uint32_t{256} << std::int16_t{-1} << std::string_view("Bob") << 1.5f;
  }
  EXPECT_EQ(Bytes(file.Bytes().begin(), file.Bytes().end()), Hex("00 01 00 00 FF FF 03 42 6F 62 00 00 C0 3F"));
  file.Seek(0, plat::SeekOrigin::kBegin);
  plat::Archive ar(file, plat::Archive::Mode::kLoad);
  std::uint32_t version = 0;
  std::int16_t minus = 0;
  std::string name;
  float f = 0;
  // Values carry no type tag, so they must be extracted in the order and with the types they were
  // written.
  ar >> version >> minus >> name >> f;
  EXPECT_EQ(version, 256u);
  EXPECT_EQ(minus, -1);
  EXPECT_EQ(name, "Bob");
  EXPECT_EQ(f, 1.5f);
}

// A credit-list blob as the record layouts store it: version, two reserved words, count, then
// per credit a name, a role id and a track mode.
TEST(ArchiveValues, ReadsACreditBlobWrittenByHand) {
  // The two credits differ in length. Alice has role 3 and ends at her mode byte 0. Bob has role
  // 0, which is followed here by a second string, and his mode byte 2 is followed by two 16-bit
  // values.
  const Bytes blob = Hex(
      "00 01 00 00  00 00 00 00  00 00 00 00  02 00 00 00"
      "05 41 6C 69 63 65  03 00 00 00  00"
      "03 42 6F 62  00 00 00 00  05 4F 74 74 6F 21  02 01 00 04 00");
  plat::MemoryFile file(blob);
  plat::Archive ar(file, plat::Archive::Mode::kLoad);
  EXPECT_EQ(ar.ReadU32(), 256u);
  // The reserved words are read for their effect on the position; their values are not checked.
  ar.ReadU32();
  ar.ReadU32();
  ASSERT_EQ(ar.ReadU32(), 2u);
  EXPECT_EQ(ar.ReadString(), "Alice");
  EXPECT_EQ(ar.ReadI32(), 3);
  EXPECT_EQ(ar.ReadU8(), 0);
  EXPECT_EQ(ar.ReadString(), "Bob");
  EXPECT_EQ(ar.ReadI32(), 0);
  EXPECT_EQ(ar.ReadString(), "Otto!");
  EXPECT_EQ(ar.ReadU8(), 2);
  EXPECT_EQ(ar.ReadI16(), 1);
  EXPECT_EQ(ar.ReadU16(), 4);
  EXPECT_EQ(file.Remaining(), 0u);
}

TEST(ArchiveModes, WrongDirectionRaisesItsCause) {
  plat::MemoryFile file(Hex("01 02 03 04"));
  plat::Archive loading(file, plat::Archive::Mode::kLoad);
  try {
    loading.WriteU32(1);
    // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
    FAIL() << "write to a loading archive";
  } catch (const plat::ArchiveError& e) {
    EXPECT_EQ(e.cause(), plat::ArchiveError::Cause::kReadOnly);
  }
  plat::Archive storing(file, plat::Archive::Mode::kStore);
  try {
    storing.ReadString();
    FAIL() << "read from a storing archive";
  } catch (const plat::ArchiveError& e) {
    EXPECT_EQ(e.cause(), plat::ArchiveError::Cause::kWriteOnly);
  }
  // Neither refused call may have altered the file, although both archives share it.
  EXPECT_EQ(Bytes(file.Bytes().begin(), file.Bytes().end()), Hex("01 02 03 04"));
}

TEST(ArchiveModes, LengthTheLayoutCannotHoldIsRefused) {
  // 4 GiB of address space that faults when touched: the refusal must come from the size alone.
  const std::size_t size = 0xFFFFFFFFull;
  // PROT_NONE makes a read of the pages fault, and MAP_NORESERVE asks the system not to set aside
  // swap for a range that is never used.
  void* space = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(space, MAP_FAILED);
  const std::string_view huge(static_cast<const char*>(space), size);
  plat::MemoryFile file;
  plat::Archive ar(file, plat::Archive::Mode::kStore);
  try {
    ar.WriteString(huge);
    FAIL() << "a 0xFFFFFFFF-byte string was accepted";
  } catch (const plat::ArchiveError& e) {
    EXPECT_EQ(e.cause(), plat::ArchiveError::Cause::kBadLength);
  }
  // The refusal has to precede the prefix as well: a prefix already written would leave a length
  // with no text behind it.
  EXPECT_EQ(file.Length(), 0u);
  munmap(space, size);
}

// Compound-file streams and files may return fewer bytes than asked before their end.
class TrickleStream : public plat::ByteStream {
 public:
  explicit TrickleStream(Bytes bytes) : file_(std::move(bytes)) {}
  // Gives one byte per call for a non-zero request, so a result of 0 still means the end of the
  // data, and the archive has to keep asking until it has enough.
  std::size_t Read(void* b, std::size_t n) override { return file_.Read(b, n > 0 ? 1 : 0); }
  void Write(const void* d, std::size_t n) override { file_.Write(d, n); }
  std::uint64_t Seek(std::int64_t o, plat::SeekOrigin w) override { return file_.Seek(o, w); }
  std::uint64_t Length() override { return file_.Length(); }

 private:
  plat::MemoryFile file_;
};

TEST(ArchiveStreams, ShortReadsBeforeTheEndAreNotTheEnd) {
  // The stream holds a u32, the prefix FF 00 01 for length 256, 256 letters and a final 07.
  Bytes data = Hex("EF BE AD DE FF 00 01");
  data.resize(data.size() + 256, 'q');
  data.push_back(0x07);
  TrickleStream trickle(data);
  plat::Archive ar(trickle, plat::Archive::Mode::kLoad);
  EXPECT_EQ(ar.ReadU32(), 0xDEADBEEFu);
  EXPECT_EQ(ar.ReadString(), std::string(256, 'q'));
  std::uint8_t rest[4] = {};
  // One byte is left, so ReadSome reports 1 of the 4 asked for, where the fixed-width read after
  // it raises at the end.
  EXPECT_EQ(ar.ReadSome(rest, sizeof rest), 1u);
  EXPECT_EQ(rest[0], 0x07);
  EXPECT_THROW(ar.ReadU8(), plat::ArchiveEofError);
}

}  // namespace
