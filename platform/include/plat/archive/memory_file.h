#pragma once
// A growable in-memory byte stream: the memory file that record blobs, layouts and index texts are
// archived into before they become a byte array, and read back from.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "plat/archive/byte_stream.h"
#include "plat/export.h"

namespace plat {

class PLAT_API MemoryFile final : public ByteStream {
 public:
  MemoryFile();
  // A memory file holding a copy of the bytes, positioned at the start (for loading).
  explicit MemoryFile(std::span<const std::uint8_t> bytes);
  explicit MemoryFile(std::vector<std::uint8_t>&& bytes);
  ~MemoryFile() override;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* data, std::size_t count) override;
  std::uint64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::uint64_t Length() override;

  // The bytes written so far (all of them, whatever the position).
  std::span<const std::uint8_t> Bytes() const;
  // Hands the bytes over and leaves the file empty at position 0.
  std::vector<std::uint8_t> Detach();
  // Truncates or extends (with zeros) to the given length; the position is kept.
  void SetLength(std::uint64_t length);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
