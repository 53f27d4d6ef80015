#pragma once
// The file objects the picture codecs read from and write to: a memory block or a file on disk.
// Read answers the bytes it got (fewer only at the end); Write and Flush throw ImageStreamError
// when the bytes cannot be stored.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "vlmimg/dib.h"

namespace vlmimg {

class VLMIMG_API ImageStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class VLMIMG_API ImageStream {
 public:
  virtual ~ImageStream();
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual void Write(const void* data, std::size_t count) = 0;
  virtual void Flush() {}
};

// Reads from the caller's bytes (not copied; they must outlive the stream), or collects written
// bytes in a malloc block that grows in steps of 4096 bytes.
class VLMIMG_API MemoryImageStream : public ImageStream {
 public:
  MemoryImageStream();
  MemoryImageStream(const BYTE* data, std::size_t size);
  ~MemoryImageStream() override;
  MemoryImageStream(const MemoryImageStream&) = delete;
  MemoryImageStream& operator=(const MemoryImageStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* data, std::size_t count) override;
  std::size_t size() const { return size_; }
  const BYTE* data() const { return readOnly_ ? input_ : owned_; }
  // Hands the written block to the caller (freed with free) and leaves the stream empty.
  MallocBytes Detach(std::size_t* size);

 private:
  const BYTE* input_ = nullptr;
  BYTE* owned_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  bool readOnly_ = false;
};

// A file opened for reading, or created anew (an existing file is replaced) for writing.
class VLMIMG_API FileImageStream : public ImageStream {
 public:
  static std::unique_ptr<FileImageStream> OpenRead(const std::string& path);
  static std::unique_ptr<FileImageStream> Create(const std::string& path);
  ~FileImageStream() override;
  FileImageStream(const FileImageStream&) = delete;
  FileImageStream& operator=(const FileImageStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* data, std::size_t count) override;
  void Flush() override;

 private:
  explicit FileImageStream(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace vlmimg
