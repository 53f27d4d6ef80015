// Opening media files for the readers, and the out-of-line destructors of the scan interfaces.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "medialib/media_file_info.h"
#include "plat/archive/archive_error.h"

namespace vlmapi {

IMediaScanHost::~IMediaScanHost() = default;
IMediaScanOptions::~IMediaScanOptions() = default;
IMediaScanOwner::~IMediaScanOwner() = default;

namespace {

// A read-only stream over one open file descriptor.
class MediaFileStream final : public plat::ByteStream {
 public:
  MediaFileStream(int fd, std::uint64_t length) : fd_(fd), length_(length) {}
  ~MediaFileStream() override { ::close(fd_); }
  MediaFileStream(const MediaFileStream&) = delete;
  MediaFileStream& operator=(const MediaFileStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer, count, static_cast<off_t>(position_));
      if (n >= 0) {
        position_ += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) throw plat::ArchiveError(plat::ArchiveError::Cause::kGeneric, "media file read failed");
    }
  }
  void Write(const void*, std::size_t) override {
    throw plat::ArchiveError(plat::ArchiveError::Cause::kReadOnly, "media files are opened for reading");
  }
  std::uint64_t Seek(std::int64_t offset, plat::SeekOrigin origin) override {
    std::int64_t base = 0;
    if (origin == plat::SeekOrigin::kCurrent) base = static_cast<std::int64_t>(position_);
    if (origin == plat::SeekOrigin::kEnd) base = static_cast<std::int64_t>(length_);
    const std::int64_t target = base + offset;
    if (target < 0) throw plat::ArchiveError(plat::ArchiveError::Cause::kBadSeek, "seek before the start of a media file");
    position_ = static_cast<std::uint64_t>(target);
    return position_;
  }
  std::uint64_t Length() override { return length_; }

 private:
  int fd_;
  std::uint64_t length_;  // taken at opening: a file that grows meanwhile is read as it was
  std::uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<plat::ByteStream> OpenMediaFileForReading(const std::string& path, int* error) {
  int ignored = 0;
  int& err = error ? *error : ignored;
  err = 0;
  // O_NONBLOCK: a FIFO named like a media file must not wait for a writer; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<MediaFileStream>(fd, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace vlmapi
