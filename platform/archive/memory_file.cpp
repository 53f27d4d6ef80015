/*
 * Keeps a seekable byte stream in a growable vector. Reads and writes share one position, which
 * each moves forward by the bytes it handled. The position may lie beyond the end, after a seek or
 * a shrink: reads then return 0, and a write fills the gap with zeros.
 */
#include "plat/archive/memory_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "plat/archive/archive_error.h"

namespace plat {

struct MemoryFile::Impl {
  std::vector<std::uint8_t> bytes;
  std::uint64_t position = 0;
};

MemoryFile::MemoryFile() : impl_(std::make_unique<Impl>()) {}

MemoryFile::MemoryFile(std::span<const std::uint8_t> bytes) : MemoryFile() {
  impl_->bytes.assign(bytes.begin(), bytes.end());
}

MemoryFile::MemoryFile(std::vector<std::uint8_t>&& bytes) : MemoryFile() {
  impl_->bytes = std::move(bytes);
}

MemoryFile::~MemoryFile() = default;

std::size_t MemoryFile::Read(void* buffer, std::size_t count) {
  const std::uint64_t size = impl_->bytes.size();
  // This test also keeps the subtraction below from wrapping when the position is past the end.
  if (impl_->position >= size || count == 0) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - impl_->position));
  std::memcpy(buffer, impl_->bytes.data() + impl_->position, n);
  impl_->position += n;
  return n;
}

void MemoryFile::Write(const void* data, std::size_t count) {
  if (count == 0) return;
  const std::uint64_t end = impl_->position + count;
  // The first comparison catches a sum that wrapped around 64 bits.
  if (end < impl_->position || end > impl_->bytes.max_size()) {
    throw ArchiveError(ArchiveError::Cause::kGeneric, "memory file would grow beyond its limit");
  }
  // Writing at the end (a page written piece by piece) appends without zero-filling first.
  if (impl_->position == impl_->bytes.size()) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    impl_->bytes.insert(impl_->bytes.end(), bytes, bytes + count);
    impl_->position = end;
    return;
  }
  // A position beyond the end (after a seek) leaves a gap that resize fills with zeros.
  if (end > impl_->bytes.size()) impl_->bytes.resize(static_cast<std::size_t>(end));
  std::memcpy(impl_->bytes.data() + impl_->position, data, count);
  impl_->position = end;
}

// The end is no upper limit. With 10 bytes, kEnd and -3 give position 7 and kEnd and 5 give 15;
// kEnd and -11 throw and leave the position as it was.
std::uint64_t MemoryFile::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::kCurrent) base = static_cast<std::int64_t>(impl_->position);
  if (origin == SeekOrigin::kEnd) base = static_cast<std::int64_t>(impl_->bytes.size());
  // base is never negative, so base + offset cannot overflow for a negative offset.
  if ((offset < 0 && base + offset < 0) ||
      (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset)) {
    throw ArchiveError(ArchiveError::Cause::kBadSeek, "seek outside the memory file");
  }
  impl_->position = static_cast<std::uint64_t>(base + offset);
  return impl_->position;
}

std::uint64_t MemoryFile::Length() { return impl_->bytes.size(); }

// The span points into the vector, so a write that grows the file, SetLength or Detach can
// invalidate it.
std::span<const std::uint8_t> MemoryFile::Bytes() const { return impl_->bytes; }

std::vector<std::uint8_t> MemoryFile::Detach() {
  std::vector<std::uint8_t> out = std::move(impl_->bytes);
  // A moved-from vector has unspecified contents; clearing it and the position leaves an empty
  // file that can be used again.
  impl_->bytes.clear();
  impl_->position = 0;
  return out;
}

// The position stays put. Cutting 10 bytes to 4 with the position at 8 makes the next one-byte
// write zero bytes 4 to 7 and store at 8.
void MemoryFile::SetLength(std::uint64_t length) {
  if (length > impl_->bytes.max_size()) {
    throw ArchiveError(ArchiveError::Cause::kGeneric, "memory file length beyond its limit");
  }
  impl_->bytes.resize(static_cast<std::size_t>(length));
}

}  // namespace plat
