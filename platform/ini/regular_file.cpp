#include "plat/ini/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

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

mode_t ProcessUmask() {
  constexpr mode_t kUsualMask = 022;
  // Files of /proc report a size of 0, so the status is read as a stream.
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kUsualMask;
  FdCloser closer{fd};
  std::string status;
  char block[4096];
  while (status.size() < 64 * 1024) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    status.append(block, static_cast<std::size_t>(n));
  }
  static constexpr std::string_view kKey = "\nUmask:";
  const std::size_t at = status.find(kKey);
  if (at == std::string::npos) return kUsualMask;
  const char* value = status.c_str() + at + kKey.size();
  char* end = nullptr;
  const unsigned long mask = std::strtoul(value, &end, 8);
  if (end == value || mask > 0777) return kUsualMask;
  return static_cast<mode_t>(mask);
}

mode_t NewFileMode() { return 0666 & ~ProcessUmask(); }

namespace {

// All of `bytes` into `fd`; 0 or the errno of the write that failed.
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

std::string WorkingFilePath(const std::string& target, std::string_view suffix) {
  // Room for the working name's own parts however long the target's name is.
  constexpr std::size_t kKeptNameBytes = 32;
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t kept = std::min(kKeptNameBytes, target.size() - start);
  while (kept > 0 && start + kept < target.size() && (static_cast<unsigned char>(target[start + kept]) & 0xC0) == 0x80)
    --kept;  // a UTF-8 continuation byte: the character is left out whole
  std::string path = target.substr(0, start) + ".";
  path.append(target, start, kept);
  path.append(suffix);
  return path;
}

int ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.empty()) return EINVAL;
  struct stat old {};
  const bool present = ::lstat(path.c_str(), &old) == 0;
  const bool replacing = present && S_ISREG(old.st_mode);
  if (!present) {
    // Nothing there to keep: the file is made where it belongs, in one open, write and close. A
    // temporary file and a rename would double the folder's updates for every page of a first
    // export, and the mode would have to be worked out from /proc for each; the kernel applies the
    // umask itself here. O_EXCL: a file or link that appeared meanwhile takes the path below.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      int error = WriteAll(fd, bytes);
      if (::close(fd) != 0 && error == 0) error = errno;
      if (error != 0) ::unlink(path.c_str());  // no half-written page where none was
      return error;
    }
    if (errno != EEXIST) return errno;
  }
  const mode_t mode = replacing ? (old.st_mode & 0777) : NewFileMode();
  std::string temp = WorkingFilePath(path, ".XXXXXX");
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600 until it is set below
  if (fd < 0) return errno;
  int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
  if (error == 0) error = WriteAll(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

}  // namespace plat
