/*
 * Collects bytes of unknown total length in one heap block and hands it over as a NUL-terminated
 * string. Append allocates on first use and grows only a full block. Finish closes the buffer, and
 * Append then refuses data until Clear or Release resets it.
 */
#include "online/body_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vlmapi::online {

BodyBuffer::~BodyBuffer() { std::free(data_); }

void BodyBuffer::Clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = peak_ = 0;
  finished_ = false;
}

bool BodyBuffer::Reserve() {
  if (data_) return true;
  data_ = static_cast<char*>(std::malloc(kInitialSize));
  if (!data_) return false;
  capacity_ = peak_ = kInitialSize;
  return true;
}

bool BodyBuffer::Grow() {
  const std::size_t even = capacity_ & ~static_cast<std::size_t>(1);
  // Sizes run 4096, 8192, 12288, then 18432, since from 12288 the step is half, 6144.
  const std::size_t grown = capacity_ + (even <= 8192 ? 4096 : even / 2);
  // A failed realloc leaves the old block allocated, so data_ must keep pointing to it.
  char* bigger = static_cast<char*>(std::realloc(data_, grown));
  if (!bigger) return false;
  data_ = bigger;
  capacity_ = peak_ = grown;
  return true;
}

bool BodyBuffer::Append(const char* data, std::size_t length) {
  if (finished_ || !Reserve()) return false;
  while (length > 0) {
    if (size_ == capacity_ && !Grow()) return false;
    const std::size_t piece = std::min({length, kLargestPiece, capacity_ - size_});
    std::memcpy(data_ + size_, data, piece);
    size_ += piece;
    data += piece;
    length -= piece;
  }
  return true;
}

bool BodyBuffer::Finish() {
  if (finished_) return true;
  // The reading loop looks for room once more before the read that finds the end, so a full
  // buffer grows even then.
  if (!Reserve() || (size_ == capacity_ && !Grow())) return false;
  data_[size_] = '\0';
  // If shrinking fails, the larger block is still valid and is kept.
  if (char* shrunk = static_cast<char*>(std::realloc(data_, size_ + 1))) data_ = shrunk;
  capacity_ = size_ + 1;
  finished_ = true;
  return true;
}

char* BodyBuffer::Release(plat::DWORD* length) {
  if (!Finish()) {
    Clear();
    return nullptr;
  }
  char* out = data_;
  *length = static_cast<plat::DWORD>(size_);
  // Ownership passes to the caller; with data_ null, Clear resets the fields without freeing the
  // block.
  data_ = nullptr;
  Clear();
  return out;
}

}  // namespace vlmapi::online
