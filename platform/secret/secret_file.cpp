// The file form of the secret store: one file per secret in a folder only the user can enter.
// The secrets folder and its files are reached through descriptors opened without following
// links, so a link planted in place of the folder or a file never redirects a secret elsewhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

#include "secret_backends.h"

namespace plat::secret_detail {
namespace {

constexpr std::uint32_t kAccessDenied = 5, kPathNotFound = 3, kDiskFull = 112,
                        kInvalidData = 13, kGenFailure = 31;

std::int32_t FromWin32(std::uint32_t err) {
  return static_cast<std::int32_t>((err & 0xFFFFu) | 0x80070000u);
}

std::int32_t FromErrno(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
    case ELOOP:  // a link where the folder or file should be
    case ENOTDIR:
      return FromWin32(kAccessDenied);
    case ENOENT:
      return FromWin32(kPathNotFound);
    case ENOSPC:
    case EDQUOT:
      return FromWin32(kDiskFull);
    default:
      return FromWin32(kGenFailure);
  }
}

// Owns one descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/") + "/.local/share";
}

// Opens (making it when `create`) the folder `name` inside `parent`. `privateFolder`: it must be
// no link, the user's own, and is narrowed to 0700 (a folder of the data home above it may be a
// link the user made).
std::int32_t OpenFolder(int parent, const char* name, bool create, bool privateFolder, Fd* out) {
  if (create && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return FromErrno(errno);
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (privateFolder ? O_NOFOLLOW : 0));
  if (fd < 0) return errno == ENOENT ? kNothing : FromErrno(errno);
  Fd folder(fd);
  if (privateFolder) {
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) return FromErrno(errno);
    if (st.st_uid != ::geteuid()) return FromWin32(kAccessDenied);
    if ((st.st_mode & 077) != 0 && ::fchmod(folder.get(), 0700) != 0) return FromErrno(errno);
  }
  out->reset(folder.release());
  return kDone;
}

// The secrets folder, opened; kNothing when it does not exist and `create` is false.
std::int32_t OpenSecretsFolder(bool create, Fd* out) {
  const std::string base = DataHome();
  if (create) {
    // The parents are ordinary folders of the user's (made private when we make them).
    std::string path;
    for (std::size_t at = 1; at <= base.size(); ++at) {
      if (at == base.size() || base[at] == '/') {
        path = base.substr(0, at);
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return FromErrno(errno);
      }
    }
  }
  const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) return errno == ENOENT && !create ? kNothing : FromErrno(errno);
  Fd baseFolder(baseFd);
  Fd suite;
  std::int32_t rc = OpenFolder(baseFolder.get(), "halvorne", create, false, &suite);
  if (rc != kDone) return rc;
  return OpenFolder(suite.get(), "secrets", create, true, out);
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string TempName(const std::string& name) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kHex[] = "0123456789abcdef";
  std::string out = "." + name + ".";
  std::uint64_t bits = random();
  for (int i = 0; i < 12; ++i, bits >>= 4) out += kHex[bits & 15];
  return out;
}

}  // namespace

std::string FileFolder() { return DataHome() + "/halvorne/secrets"; }

std::int32_t FileStore(const std::string& name, const std::string& secret) {
  Fd folder;
  std::int32_t rc = OpenSecretsFolder(true, &folder);
  if (rc != kDone) return rc == kNothing ? FromWin32(kPathNotFound) : rc;
  // Written beside the old file and renamed over it: a crash leaves the old secret or the new
  // one, never half of one.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = TempName(name);
    fd = ::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return FromErrno(errno);
  }
  if (fd < 0) return FromWin32(kGenFailure);
  Fd file(fd);
  const bool written = ::fchmod(file.get(), 0600) == 0 && WriteAll(file.get(), secret) && ::fsync(file.get()) == 0;
  const int writeErrno = errno;
  if (!written || ::renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) != 0) {
    const int e = written ? errno : writeErrno;
    ::unlinkat(folder.get(), temp.c_str(), 0);
    return FromErrno(e);
  }
  ::fsync(folder.get());
  return kDone;
}

std::int32_t FileLoad(const std::string& name, std::string* out) {
  out->clear();
  Fd folder;
  std::int32_t rc = OpenSecretsFolder(false, &folder);
  if (rc != kDone) return rc;
  const int fd = ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? kNothing : FromErrno(errno);
  Fd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return FromErrno(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return FromWin32(kAccessDenied);
  if (st.st_size > static_cast<off_t>(kMaxSecretBytes)) return FromWin32(kInvalidData);
  if ((st.st_mode & 077) != 0 && ::fchmod(file.get(), 0600) != 0) return FromErrno(errno);
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  *out = std::move(bytes);
  return kDone;
}

std::int32_t FileDelete(const std::string& name) {
  Fd folder;
  std::int32_t rc = OpenSecretsFolder(false, &folder);
  if (rc != kDone) return rc;
  if (::unlinkat(folder.get(), name.c_str(), 0) != 0) return errno == ENOENT ? kNothing : FromErrno(errno);
  ::fsync(folder.get());
  return kDone;
}

}  // namespace plat::secret_detail
