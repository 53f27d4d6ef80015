#include "hive_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>

#include "hive_codec.h"
#include "plat/log.h"
#include "plat/registry/registry.h"

namespace plat::reg {
namespace {

constexpr LONG kNeedsLock = -1;  // a damaged file was seen without the lock: look again with it

// Stamps of all stores come from one counter, so that no two trees of a process share one.
std::uint64_t NextStamp() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  timespec ctime{};
};

FileId IdOf(const struct stat& st) { return FileId{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Same(const FileId& a, const FileId& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && SameTime(a.mtime, b.mtime) &&
         SameTime(a.ctime, b.ctime);
}

bool ReadAll(int fd, std::string* out) {
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string UtcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// A name beside the hive that no file has yet; called under the lock file, so no other
// cooperating process picks the same name meanwhile.
std::string FreeDamagedName(const std::string& path) {
  std::string base = path + ".damaged-" + UtcStamp();
  std::string name = base;
  struct stat st;
  for (int n = 1; ::lstat(name.c_str(), &st) == 0; ++n) name = base + "-" + std::to_string(n);
  return name;
}

class LockFile {
 public:
  explicit LockFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~LockFile() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

struct HiveStore::Impl {
  explicit Impl(std::string p) : path(std::move(p)) {}
  ~Impl() { Forget(); }

  std::string path;
  std::mutex mu;
  std::unique_ptr<RegNode> root;  // null: nothing cached
  int heldFd = -1;                // the file the cache was read from or written to, or -1 (no file)
  FileId id;
  FileId reportedId;  // the damaged file last reported, so a file that cannot be moved is reported once
  std::atomic<unsigned> tmpCounter{0};
  std::uint64_t stamp = NextStamp();  // a new one whenever the cached tree goes or changes

  void Forget() {
    stamp = NextStamp();
    root.reset();
    if (heldFd >= 0) ::close(heldFd);
    heldFd = -1;
  }

  void StartEmpty() {
    Forget();
    root = std::make_unique<RegNode>();
  }

  void Adopt(int fd, const struct stat& st, std::unique_ptr<RegNode> tree) {
    Forget();
    heldFd = fd;
    id = IdOf(st);
    root = std::move(tree);
  }

  LONG Refresh(bool locked);
  LONG LoadFile(bool locked);
  LONG MoveAside(int fd, const struct stat& st, const char* reason);
  LONG WriteTree();
  bool EnsureDir() const;
};

LONG HiveStore::Impl::Refresh(bool locked) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return ERROR_REGISTRY_IO_FAILED;
    if (!root || heldFd >= 0) StartEmpty();
    return ERROR_SUCCESS;
  }
  if (root && heldFd >= 0 && Same(IdOf(st), id)) return ERROR_SUCCESS;
  return LoadFile(locked);
}

LONG HiveStore::Impl::LoadFile(bool locked) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      qCDebug(lcPlatform, "registry hive %s cannot be opened: %s", path.c_str(), std::strerror(errno));
      return ERROR_REGISTRY_IO_FAILED;
    }
    StartEmpty();
    return ERROR_SUCCESS;
  }
  struct stat st;
  std::string bytes;
  if (::fstat(fd, &st) != 0 || !ReadAll(fd, &bytes)) {
    qCDebug(lcPlatform, "registry hive %s cannot be read: %s", path.c_str(), std::strerror(errno));
    ::close(fd);
    return ERROR_REGISTRY_IO_FAILED;
  }
  try {
    Adopt(fd, st, DecodeHive(bytes));
    return ERROR_SUCCESS;
  } catch (const HiveFormatError& e) {
    LONG r = locked ? MoveAside(fd, st, e.what()) : kNeedsLock;
    ::close(fd);
    return r;
  }
}

LONG HiveStore::Impl::MoveAside(int fd, const struct stat& st, const char* reason) {
  std::string aside = FreeDamagedName(path);
  bool moved = ::rename(path.c_str(), aside.c_str()) == 0;
  if (moved || !Same(IdOf(st), reportedId)) {
    if (moved)
      std::fprintf(stderr, "registry: %s is damaged (%s); moved aside to %s, continuing with an empty hive\n",
                   path.c_str(), reason, aside.c_str());
    else
      std::fprintf(stderr, "registry: %s is damaged (%s) and cannot be moved aside; it is left as it is\n",
                   path.c_str(), reason);
    reportedId = IdOf(st);
  }
  if (moved) StartEmpty();
  else Forget();
  return ERROR_BADDB;
}

bool HiveStore::Impl::EnsureDir() const {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return std::filesystem::is_directory(dir, ec);
}

LONG HiveStore::Impl::WriteTree() {
  std::string bytes = EncodeHive(*root);
  std::string tmp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(tmpCounter++);
  int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
  struct stat st;
  if (ok) {
    // The rename is durable only once the folder is on disk too.
    int dirFd = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
    ok = ::fstat(fd, &st) == 0;
  }
  if (!ok) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    Forget();  // the change never reached the file: drop it with the cache
    return ERROR_REGISTRY_IO_FAILED;
  }
  std::unique_ptr<RegNode> tree = std::move(root);
  Adopt(fd, st, std::move(tree));
  return ERROR_SUCCESS;
}

HiveStore::HiveStore(std::string path) : impl_(std::make_unique<Impl>(std::move(path))) {}
HiveStore::~HiveStore() = default;

const std::string& HiveStore::path() const { return impl_->path; }

LONG HiveStore::Read(const Reader& reader) {
  std::lock_guard<std::mutex> guard(impl_->mu);
  LONG r = impl_->Refresh(false);
  if (r == kNeedsLock) {
    LockFile lock(impl_->path + ".lock");
    if (!lock.held()) return ERROR_REGISTRY_IO_FAILED;
    r = impl_->Refresh(true);
  }
  if (r != ERROR_SUCCESS) return r;
  return reader(*impl_->root);
}

LONG HiveStore::Modify(const Writer& writer) {
  std::lock_guard<std::mutex> guard(impl_->mu);
  if (!impl_->EnsureDir()) return ERROR_REGISTRY_IO_FAILED;
  LockFile lock(impl_->path + ".lock");
  if (!lock.held()) return ERROR_REGISTRY_IO_FAILED;
  LONG r = impl_->Refresh(true);
  if (r != ERROR_SUCCESS) return r;
  bool changed = false;
  r = writer(*impl_->root, &changed);
  // A writer that failed may have changed the cached tree halfway: it counts as changed.
  if (changed || r != ERROR_SUCCESS) impl_->stamp = NextStamp();
  if (r == ERROR_SUCCESS && changed) r = impl_->WriteTree();
  return r;
}

LONG HiveStore::Stamp(std::uint64_t* stamp) {
  return Read([&](const RegNode&) -> LONG {
    *stamp = impl_->stamp;
    return ERROR_SUCCESS;
  });
}

std::shared_ptr<HiveStore> HiveStore::ForPath(const std::string& path) {
  // Left alive at exit on purpose: a thread still using the registry must not meet a destroyed map.
  static auto* mu = new std::mutex;
  static auto* stores = new std::map<std::string, std::shared_ptr<HiveStore>>;
  std::lock_guard<std::mutex> guard(*mu);
  auto& slot = (*stores)[path];
  if (!slot) slot = std::make_shared<HiveStore>(path);
  return slot;
}

}  // namespace plat::reg
