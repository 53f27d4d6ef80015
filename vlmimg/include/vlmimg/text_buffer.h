#pragma once
// A growable byte buffer for building long texts (HTML pages, request bodies) without quadratic
// copying. The data always ends with a NUL once something has been appended.
#include <cstddef>

#include "vlmimg/export.h"

namespace vlmimg {

class VLMIMG_API CTextBuffer {
 public:
  CTextBuffer() = default;
  ~CTextBuffer();
  CTextBuffer(const CTextBuffer&) = delete;
  CTextBuffer& operator=(const CTextBuffer&) = delete;

  // A null or empty text does nothing.
  void Append(const char* text);
  // A null pointer or a length of 0 does nothing.
  void AppendBytes(const void* data, unsigned length);

  // Null while nothing has been appended.
  const char* Data() const { return data_; }
  std::size_t Length() const { return length_; }
  std::size_t Capacity() const { return capacity_; }

 private:
  void Reserve(std::size_t needed);

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
};

}  // namespace vlmimg
