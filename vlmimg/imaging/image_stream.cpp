/*
 * Byte streams over memory and over a file descriptor. A memory stream either borrows the caller's
 * bytes for reading or owns a buffer that grows as writes append to it, with reads following their
 * own position. A short read means the end of the data; failed reads and writes throw, while a
 * failed open returns null.
 */
#include "vlmimg/image_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vlmimg {

ImageStream::~ImageStream() = default;

MemoryImageStream::MemoryImageStream() = default;
// The bytes are not copied, so they must outlive the stream.
MemoryImageStream::MemoryImageStream(const BYTE* data, std::size_t size)
    : input_(data), size_(data ? size : 0), readOnly_(true) {}
MemoryImageStream::~MemoryImageStream() { std::free(owned_); }

std::size_t MemoryImageStream::Read(void* buffer, std::size_t count) {
  // The position never passes the size, so the subtraction cannot wrap.
  const std::size_t n = std::min(count, size_ - pos_);
  if (n) std::memcpy(buffer, data() + pos_, n);
  pos_ += n;
  return n;
}

void MemoryImageStream::Write(const void* data, std::size_t count) {
  if (readOnly_) throw ImageStreamError("memory stream is read-only");
  if (count > capacity_ - size_) {
    constexpr std::size_t kGrowBy = 4096;
    const std::size_t need = size_ + count;
    // Rounds up to whole 4096-byte steps: a need of 5000 gives 8192.
    const std::size_t cap = (need + kGrowBy - 1) / kGrowBy * kGrowBy;
    // The result goes to a temporary because a failed realloc leaves the old buffer allocated, and
    // the destructor must still free it.
    BYTE* grown = static_cast<BYTE*>(std::realloc(owned_, cap));
    if (!grown) throw ImageStreamError("out of memory");
    owned_ = grown;
    capacity_ = cap;
  }
  std::memcpy(owned_ + size_, data, count);
  size_ += count;
}

// Hands the buffer to the caller and leaves an empty stream. A read-only stream gives null and
// size 0, since its bytes are not its own.
MallocBytes MemoryImageStream::Detach(std::size_t* size) {
  if (size) *size = readOnly_ ? 0 : size_;
  MallocBytes out(readOnly_ ? nullptr : owned_);
  owned_ = nullptr;
  size_ = capacity_ = pos_ = 0;
  return out;
}

std::unique_ptr<FileImageStream> FileImageStream::OpenRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::unique_ptr<FileImageStream>(new FileImageStream(fd));
}

std::unique_ptr<FileImageStream> FileImageStream::Create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::unique_ptr<FileImageStream>(new FileImageStream(fd));
}

FileImageStream::~FileImageStream() { ::close(fd_); }

std::size_t FileImageStream::Read(void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_, static_cast<BYTE*>(buffer) + done, count - done);
    // A signal arrived before any data did, so the call is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ImageStreamError(std::strerror(errno));
    if (n == 0) break;
    done += std::size_t(n);
  }
  return done;
}

void FileImageStream::Write(const void* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, static_cast<const BYTE*>(data) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, as retrying without progress could loop forever.
    if (n <= 0) throw ImageStreamError(n < 0 ? std::strerror(errno) : "short write");
    done += std::size_t(n);
  }
}

void FileImageStream::Flush() {
  // Data goes straight to the kernel with write(); nothing is buffered here.
}

}  // namespace vlmimg
