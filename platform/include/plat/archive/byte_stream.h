#pragma once
// The byte stream an archive reads from or writes to: a memory file, or an adapter over a
// compound-file stream or an ordinary file.
#include <cstddef>
#include <cstdint>

#include "plat/export.h"

namespace plat {

enum class SeekOrigin { kBegin, kCurrent, kEnd };

class PLAT_API ByteStream {
 public:
  virtual ~ByteStream();

  // Reads up to `count` bytes and returns how many were read; fewer than asked is allowed at any
  // time (0 only at the end). Failures of the medium raise ArchiveError.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes all `count` bytes or raises ArchiveError.
  virtual void Write(const void* data, std::size_t count) = 0;
  // Moves the position and returns the new one. Before the start raises ArchiveError (kBadSeek);
  // beyond the end is allowed, and a later write fills the gap with zeros.
  virtual std::uint64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  // The stream's length in bytes.
  virtual std::uint64_t Length() = 0;

  std::uint64_t Position() { return Seek(0, SeekOrigin::kCurrent); }
  // Bytes between the position and the end (0 when the position is beyond the end).
  std::uint64_t Remaining();
};

}  // namespace plat
