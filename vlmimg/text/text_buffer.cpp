/*
 * Collects text piece by piece in one growing heap block, keeping a NUL after the last byte so the
 * contents also read as a C string. Both append calls follow one path: reserve, copy, advance the
 * length, terminate.
 */
#include "vlmimg/text_buffer.h"

#include <cstring>
#include <new>

namespace vlmimg {
namespace {
constexpr std::size_t kFirstCapacity = 1024;
// Beyond a megabyte the buffer grows by a megabyte at a time instead of doubling.
constexpr std::size_t kLinearStep = 1048576;
}  // namespace

CTextBuffer::~CTextBuffer() { delete[] data_; }

void CTextBuffer::Append(const char* text) {
  if (!text || !*text) return;
  AppendBytes(text, static_cast<unsigned>(std::strlen(text)));
}

void CTextBuffer::AppendBytes(const void* data, unsigned length) {
  if (!data || length == 0) return;
  // The extra byte holds the terminator, which length_ does not count.
  Reserve(length_ + length + 1);
  std::memcpy(data_ + length_, data, length);
  length_ += length;
  data_[length_] = '\0';
}

void CTextBuffer::Reserve(std::size_t needed) {
  if (needed <= capacity_) return;
  std::size_t grown = capacity_ == 0              ? kFirstCapacity
                      : capacity_ >= kLinearStep ? capacity_ + kLinearStep
                                                 : capacity_ * 2;
  // A large request overrides the step: 5000 bytes on an empty buffer allocates 5000, not 1024.
  if (grown < needed) grown = needed;
  char* block = new char[grown];
  if (length_) std::memcpy(block, data_, length_);
  delete[] data_;
  data_ = block;
  capacity_ = grown;
}

}  // namespace vlmimg
