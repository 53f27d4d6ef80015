/*
 * Turns integers, floating-point values and strings into little-endian bytes on a ByteStream, and
 * back. An archive has one direction for its whole life, and the low-level calls throw when used
 * in the other. Typed writes funnel through WriteLe into Write, and typed reads through ReadLe
 * into Read, which loops in ReadSome until the value is complete or the stream ends. Strings carry
 * an escaped length prefix, written by WriteLength and decoded by ReadEscapedLength, so those two
 * must change together. Lengths taken from the stream are compared with the bytes that remain
 * before memory is allocated for them.
 */
#include "plat/archive/archive.h"

#include <bit>
#include <type_traits>

#include "plat/bytes.h"
#include "plat/text/text.h"

namespace plat {
namespace {

// As the first length byte 0xFF announces a u16. That u16 is the length itself, or 0xFFFE for a
// UTF-16 string whose own length follows, or 0xFFFF for a length in a u32.
constexpr std::uint8_t kByteEscape = 0xFF;
constexpr std::uint16_t kWideMarker = 0xFFFE;
constexpr std::uint16_t kWordEscape = 0xFFFF;
// 0xFFFFFFFF would announce a 64-bit length in later archive versions; the suite's layouts stop at
// a u32, so such a length is never written.
constexpr std::uint64_t kLongestLength = 0xFFFFFFFEu;

}  // namespace

Archive::Archive(ByteStream& stream, Mode mode) : stream_(stream), mode_(mode) {}

void Archive::RequireStoring() const {
  if (!IsStoring()) throw ArchiveError(ArchiveError::Cause::kReadOnly, "write to a loading archive");
}

void Archive::RequireLoading() const {
  if (!IsLoading()) throw ArchiveError(ArchiveError::Cause::kWriteOnly, "read from a storing archive");
}

// Goes through the unsigned type of the same width, so negative values keep their two's complement
// bits: an int16 of -2 becomes 0xFFFE and is stored as FE FF.
template <typename T>
void Archive::WriteLe(T v) {
  const auto u = static_cast<std::make_unsigned_t<T>>(v);
  std::uint8_t bytes[sizeof(T)];
  if constexpr (sizeof(T) == 1) {
    bytes[0] = u;
  } else if constexpr (sizeof(T) == 2) {
    StoreLe16(bytes, u);
  } else if constexpr (sizeof(T) == 4) {
    StoreLe32(bytes, u);
  } else {
    static_assert(sizeof(T) == 8);
    StoreLe64(bytes, u);
  }
  Write(bytes, sizeof bytes);
}

// Read throws on a short stream, so the bytes are complete before they are decoded.
template <typename T>
T Archive::ReadLe() {
  std::uint8_t bytes[sizeof(T)];
  Read(bytes, sizeof bytes);
  if constexpr (sizeof(T) == 1) {
    return static_cast<T>(bytes[0]);
  } else if constexpr (sizeof(T) == 2) {
    return static_cast<T>(LoadLe16(bytes));
  } else if constexpr (sizeof(T) == 4) {
    return static_cast<T>(LoadLe32(bytes));
  } else {
    static_assert(sizeof(T) == 8);
    return static_cast<T>(LoadLe64(bytes));
  }
}

void Archive::WriteU8(std::uint8_t v) { WriteLe(v); }
void Archive::WriteI8(std::int8_t v) { WriteLe(v); }
void Archive::WriteU16(std::uint16_t v) { WriteLe(v); }
void Archive::WriteI16(std::int16_t v) { WriteLe(v); }
void Archive::WriteU32(std::uint32_t v) { WriteLe(v); }
void Archive::WriteI32(std::int32_t v) { WriteLe(v); }
void Archive::WriteU64(std::uint64_t v) { WriteLe(v); }
void Archive::WriteI64(std::int64_t v) { WriteLe(v); }
// make_unsigned does not accept floating-point types, so the bit pattern travels as an integer:
// 1.0f is 0x3F800000, stored as 00 00 80 3F.
void Archive::WriteFloat(float v) { WriteLe(std::bit_cast<std::uint32_t>(v)); }
void Archive::WriteDouble(double v) { WriteLe(std::bit_cast<std::uint64_t>(v)); }

void Archive::Write(const void* data, std::size_t count) {
  RequireStoring();
  stream_.Write(data, count);
}

// Uses the shortest form that fits: one byte up to 254, three bytes up to 65533, seven bytes
// above. 300 is stored as FF 2C 01, and 65534 as FF FF FF FE FF 00 00.
void Archive::WriteLength(std::uint64_t length) {
  if (length > kLongestLength) {
    throw ArchiveError(ArchiveError::Cause::kBadLength, "string too long for an archive");
  }
  if (length < kByteEscape) {
    WriteU8(static_cast<std::uint8_t>(length));
    return;
  }
  WriteU8(kByteEscape);
  // Below 0xFFFE only: a u16 of 0xFFFE reads back as the UTF-16 marker.
  if (length < kWideMarker) {
    WriteU16(static_cast<std::uint16_t>(length));
    return;
  }
  WriteU16(kWordEscape);
  WriteU32(static_cast<std::uint32_t>(length));
}

void Archive::WriteString(std::string_view bytes) {
  // Checked here as well as in Write, so that the wrong mode is the error reported even when the
  // length is also too long.
  RequireStoring();
  WriteLength(bytes.size());
  Write(bytes.data(), bytes.size());
}

// The length counts UTF-16 units, not bytes, and no terminator is stored: u"ab" becomes FF FE FF
// 02 61 00 62 00.
void Archive::WriteWideString(std::u16string_view units) {
  RequireStoring();
  // WriteLength makes the same test, but only after the marker has gone out; testing here leaves
  // the stream untouched when the string is refused.
  if (units.size() > kLongestLength) {
    throw ArchiveError(ArchiveError::Cause::kBadLength, "string too long for an archive");
  }
  WriteU8(kByteEscape);
  WriteU16(kWideMarker);
  WriteLength(units.size());
  for (char16_t u : units) WriteU16(static_cast<std::uint16_t>(u));
}

std::uint8_t Archive::ReadU8() { return ReadLe<std::uint8_t>(); }
std::int8_t Archive::ReadI8() { return ReadLe<std::int8_t>(); }
std::uint16_t Archive::ReadU16() { return ReadLe<std::uint16_t>(); }
std::int16_t Archive::ReadI16() { return ReadLe<std::int16_t>(); }
std::uint32_t Archive::ReadU32() { return ReadLe<std::uint32_t>(); }
std::int32_t Archive::ReadI32() { return ReadLe<std::int32_t>(); }
std::uint64_t Archive::ReadU64() { return ReadLe<std::uint64_t>(); }
std::int64_t Archive::ReadI64() { return ReadLe<std::int64_t>(); }
float Archive::ReadFloat() { return std::bit_cast<float>(ReadLe<std::uint32_t>()); }
double Archive::ReadDouble() { return std::bit_cast<double>(ReadLe<std::uint64_t>()); }

// Returns a short count at the end of the stream instead of throwing; buffer bytes past that count
// are not written.
std::size_t Archive::ReadSome(void* buffer, std::size_t count) {
  RequireLoading();
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  // A stream may hand out fewer bytes than asked before its end; only 0 means the end.
  while (done < count) {
    const std::size_t n = stream_.Read(out + done, count - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

// The strict form of ReadSome. When it throws, the bytes that were available have already been
// consumed and copied.
void Archive::Read(void* buffer, std::size_t count) {
  if (ReadSome(buffer, count) != count) throw ArchiveEofError("archive ends inside a value");
}

// Called before a buffer is sized from a stored length, so a damaged length of some 4 GB in a
// small file ends in an exception and not in a huge allocation.
void Archive::RequireRemaining(std::uint64_t bytes, const char* what) {
  RequireLoading();
  if (bytes > stream_.Remaining()) throw ArchiveEofError(what);
}

std::vector<std::uint8_t> Archive::ReadBytes(std::uint64_t count) {
  RequireRemaining(count, "archive ends inside a block");
  std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
  Read(out.data(), out.size());
  return out;
}

// Undoes WriteLength and the wide marker: FF 2C 01 gives 300 with wide false, while FF FE FF 02
// gives 2 with wide true. The result counts bytes for a narrow string and UTF-16 units for a wide
// one.
std::uint64_t Archive::ReadEscapedLength(bool* wide) {
  *wide = false;
  std::uint8_t b = ReadU8();
  if (b < kByteEscape) return b;
  std::uint16_t w = ReadU16();
  if (w == kWideMarker) {
    *wide = true;
    b = ReadU8();
    if (b < kByteEscape) return b;
    w = ReadU16();  // after the marker 0xFFFE is an ordinary length
  }
  if (w < kWordEscape) return w;
  return ReadU32();
}

// Accepts both stored forms. Narrow bytes come back unchanged, with no check of their encoding;
// wide text is converted to UTF-8.
std::string Archive::ReadString() {
  RequireLoading();
  bool wide = false;
  const std::uint64_t length = ReadEscapedLength(&wide);
  if (!wide) {
    RequireRemaining(length, "archive ends inside a string");
    std::string out(static_cast<std::size_t>(length), '\0');
    Read(out.data(), out.size());
    return out;
  }
  // The length comes from at most a u32, so doubling it cannot overflow 64 bits.
  RequireRemaining(length * 2, "archive ends inside a UTF-16 string");
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(length * 2));
  Read(raw.data(), raw.size());
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Each unit is built from two bytes, low byte first, so the result does not depend on the byte
    // order of the machine.
    units[i] = static_cast<char16_t>(LoadLe16(raw.data() + 2 * i));
  }
  return Utf16ToUtf8(units);
}

// The static type of the operand picks the overload and so the stored width; changing a field's
// type changes the file layout.
Archive& operator<<(Archive& ar, std::uint8_t v) { ar.WriteU8(v); return ar; }
Archive& operator<<(Archive& ar, std::int8_t v) { ar.WriteI8(v); return ar; }
Archive& operator<<(Archive& ar, std::uint16_t v) { ar.WriteU16(v); return ar; }
Archive& operator<<(Archive& ar, std::int16_t v) { ar.WriteI16(v); return ar; }
Archive& operator<<(Archive& ar, std::uint32_t v) { ar.WriteU32(v); return ar; }
Archive& operator<<(Archive& ar, std::int32_t v) { ar.WriteI32(v); return ar; }
Archive& operator<<(Archive& ar, std::uint64_t v) { ar.WriteU64(v); return ar; }
Archive& operator<<(Archive& ar, std::int64_t v) { ar.WriteI64(v); return ar; }
Archive& operator<<(Archive& ar, float v) { ar.WriteFloat(v); return ar; }
Archive& operator<<(Archive& ar, double v) { ar.WriteDouble(v); return ar; }
// Stores the narrow form; UTF-16 output needs a direct call to WriteWideString.
Archive& operator<<(Archive& ar, std::string_view v) { ar.WriteString(v); return ar; }
// In these operators the target is assigned only after the read returns, so it keeps its old value
// when the read throws.
Archive& operator>>(Archive& ar, std::uint8_t& v) { v = ar.ReadU8(); return ar; }
Archive& operator>>(Archive& ar, std::int8_t& v) { v = ar.ReadI8(); return ar; }
Archive& operator>>(Archive& ar, std::uint16_t& v) { v = ar.ReadU16(); return ar; }
Archive& operator>>(Archive& ar, std::int16_t& v) { v = ar.ReadI16(); return ar; }
Archive& operator>>(Archive& ar, std::uint32_t& v) { v = ar.ReadU32(); return ar; }
Archive& operator>>(Archive& ar, std::int32_t& v) { v = ar.ReadI32(); return ar; }
Archive& operator>>(Archive& ar, std::uint64_t& v) { v = ar.ReadU64(); return ar; }
Archive& operator>>(Archive& ar, std::int64_t& v) { v = ar.ReadI64(); return ar; }
Archive& operator>>(Archive& ar, float& v) { v = ar.ReadFloat(); return ar; }
Archive& operator>>(Archive& ar, double& v) { v = ar.ReadDouble(); return ar; }
Archive& operator>>(Archive& ar, std::string& v) { v = ar.ReadString(); return ar; }

}  // namespace plat
