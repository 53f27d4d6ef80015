#include "plat/ini/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

template <typename Buffer>
RegularFileResult ReadInto(const std::string& path, std::size_t maxBytes, Buffer* out) {
  out->clear();
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? RegularFileResult::kNotFound : RegularFileResult::kReadFailed;
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return RegularFileResult::kReadFailed;
  if (!S_ISREG(st.st_mode)) return RegularFileResult::kNotRegular;
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return RegularFileResult::kTooLarge;
  out->resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  // The file may grow or shrink while it is read: stop at its end, never read past the cap.
  while (done < out->size()) {
    const ssize_t n = ::read(fd, out->data() + done, out->size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      out->clear();
      return RegularFileResult::kReadFailed;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out->resize(done);
  return RegularFileResult::kOk;
}

}  // namespace

RegularFileResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>* bytes) {
  return ReadInto(path, maxBytes, bytes);
}

RegularFileResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* text) {
  return ReadInto(path, maxBytes, text);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace plat
