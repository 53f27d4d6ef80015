#pragma once
// The archive byte conventions of the suite's stored layouts (records, credit and line-up blobs,
// index streams, backups, tray-menu layouts): fixed-width little-endian integers, IEEE floats,
// raw blocks and the archive string.
//
// Archive string: the length in bytes, as one byte when below 255; else 0xFF and a u16 when below
// 0xFFFE; else 0xFF, 0xFFFF and a u32; then the bytes (UTF-8 here), no terminator. A length of
// exactly 0xFFFE takes the u32 form: 0xFF FE FF is the UTF-16 marker and must never be written for
// a byte string. Reading also accepts the UTF-16 form (0xFF, u16 0xFFFE, a length in units in the
// same escaped form, then UTF-16LE units), which is converted to UTF-8.
//
// Every read that runs short raises ArchiveEofError; lengths are checked against what remains in
// the stream before anything is allocated.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/archive/archive_error.h"
#include "plat/archive/byte_stream.h"
#include "plat/export.h"

namespace plat {

class PLAT_API Archive {
 public:
  enum class Mode { kStore, kLoad };

  // The archive works directly on the stream's position; the stream must outlive it.
  Archive(ByteStream& stream, Mode mode);
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool IsStoring() const { return mode_ == Mode::kStore; }
  bool IsLoading() const { return mode_ == Mode::kLoad; }
  ByteStream& Stream() { return stream_; }

  void WriteU8(std::uint8_t v);
  void WriteI8(std::int8_t v);
  void WriteU16(std::uint16_t v);
  void WriteI16(std::int16_t v);
  void WriteU32(std::uint32_t v);
  void WriteI32(std::int32_t v);
  void WriteU64(std::uint64_t v);
  void WriteI64(std::int64_t v);
  void WriteFloat(float v);
  void WriteDouble(double v);
  void Write(const void* data, std::size_t count);
  void WriteString(std::string_view bytes);
  // The UTF-16 form: 0xFF, 0xFFFE, the unit count in the escaped form, the units little-endian.
  void WriteWideString(std::u16string_view units);

  std::uint8_t ReadU8();
  std::int8_t ReadI8();
  std::uint16_t ReadU16();
  std::int16_t ReadI16();
  std::uint32_t ReadU32();
  std::int32_t ReadI32();
  std::uint64_t ReadU64();
  std::int64_t ReadI64();
  float ReadFloat();
  double ReadDouble();
  // Exactly `count` bytes, or ArchiveEofError.
  void Read(void* buffer, std::size_t count);
  // Up to `count` bytes; returns how many there were (the MFC archive's Read).
  std::size_t ReadSome(void* buffer, std::size_t count);
  // Exactly `count` bytes; the length is checked against the stream before allocating.
  std::vector<std::uint8_t> ReadBytes(std::uint64_t count);
  // An archive string in either form, as UTF-8.
  std::string ReadString();

 private:
  void RequireStoring() const;
  void RequireLoading() const;
  void WriteLength(std::uint64_t length);
  std::uint64_t ReadEscapedLength(bool* wide);
  void RequireRemaining(std::uint64_t bytes, const char* what);
  template <typename T>
  void WriteLe(T v);
  template <typename T>
  T ReadLe();

  ByteStream& stream_;
  Mode mode_;
};

// Streaming forms, as MFC archives offer them, for the fixed-width types and strings.
PLAT_API Archive& operator<<(Archive& ar, std::uint8_t v);
PLAT_API Archive& operator<<(Archive& ar, std::int8_t v);
PLAT_API Archive& operator<<(Archive& ar, std::uint16_t v);
PLAT_API Archive& operator<<(Archive& ar, std::int16_t v);
PLAT_API Archive& operator<<(Archive& ar, std::uint32_t v);
PLAT_API Archive& operator<<(Archive& ar, std::int32_t v);
PLAT_API Archive& operator<<(Archive& ar, std::uint64_t v);
PLAT_API Archive& operator<<(Archive& ar, std::int64_t v);
PLAT_API Archive& operator<<(Archive& ar, float v);
PLAT_API Archive& operator<<(Archive& ar, double v);
PLAT_API Archive& operator<<(Archive& ar, std::string_view v);
PLAT_API Archive& operator>>(Archive& ar, std::uint8_t& v);
PLAT_API Archive& operator>>(Archive& ar, std::int8_t& v);
PLAT_API Archive& operator>>(Archive& ar, std::uint16_t& v);
PLAT_API Archive& operator>>(Archive& ar, std::int16_t& v);
PLAT_API Archive& operator>>(Archive& ar, std::uint32_t& v);
PLAT_API Archive& operator>>(Archive& ar, std::int32_t& v);
PLAT_API Archive& operator>>(Archive& ar, std::uint64_t& v);
PLAT_API Archive& operator>>(Archive& ar, std::int64_t& v);
PLAT_API Archive& operator>>(Archive& ar, float& v);
PLAT_API Archive& operator>>(Archive& ar, double& v);
PLAT_API Archive& operator>>(Archive& ar, std::string& v);

}  // namespace plat
