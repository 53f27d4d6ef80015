#pragma once
// The malloc'd buffer that a response body is read into. It starts at 4,096 bytes; whenever it is
// full it grows by 4,096 bytes while its size is at most 8,192, else by half its size; each piece
// taken is at most 1,023 bytes and never more than the room left. Release puts a NUL after the
// data and shrinks the buffer to the data and that NUL, so an empty body is a one-byte buffer.
#include <cstddef>

#include "plat/types.h"

namespace vlmapi::online {

class BodyBuffer {
 public:
  static constexpr std::size_t kInitialSize = 4096;
  static constexpr std::size_t kLargestPiece = 1023;

  BodyBuffer() = default;
  ~BodyBuffer();
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;

  // False when memory runs out (what was taken stays).
  bool Append(const char* data, std::size_t length);
  // Ends the body: the NUL goes after the data and the buffer shrinks around both. False when
  // memory runs out.
  bool Finish();
  // The finished buffer for the caller to free (Finish first when it was not called), or null
  // when memory ran out; *length is the data's size. The buffer is empty again afterwards.
  char* Release(plat::DWORD* length);
  void Clear();

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::size_t peakCapacity() const { return peak_; }  // the largest size the buffer had

 private:
  bool Reserve();  // makes the first buffer
  bool Grow();
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t peak_ = 0;
  bool finished_ = false;
};

}  // namespace vlmapi::online
