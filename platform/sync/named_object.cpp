#include "named_object.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "kernel_object.h"
#include "plat/win32_errors.h"

namespace plat::sync_detail {
namespace {

constexpr std::size_t kLongestEscapedName = 120;

void LockFd(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) ThrowErrno();
  }
}

// Creates the folder when missing and checks that only this user can reach into it.
void EnsurePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno();
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) ThrowErrno();
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    throw SyncFailure{static_cast<DWORD>(ERROR_ACCESS_DENIED)};
  }
}

int OpenFile(const std::string& path, bool create) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  int fd;
  do {
    fd = open(path.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno();
  return fd;
}

class FolderGate {
 public:
  explicit FolderGate(const std::string& folder) : fd_(OpenFile(folder + "/.gate", true)) {
    try {
      LockFd(fd_, LOCK_EX);
    } catch (...) {
      close(fd_);
      throw;
    }
  }
  ~FolderGate() { close(fd_); }
  FolderGate(const FolderGate&) = delete;
  FolderGate& operator=(const FolderGate&) = delete;

 private:
  int fd_;
};

struct Entry {
  std::weak_ptr<NamedObject> object;
  NamedObject* raw = nullptr;
  int presenceFd = -1;
  std::string folder;
  std::string presencePath;
};

struct Table {
  // Recursive: an object may be let go (and its entry removed) by a thread already inside.
  std::recursive_mutex mutex;
  std::map<std::string, Entry> entries;  // by presence path
};

Table& Names() {
  static Table* table = new Table;  // never destroyed: objects may be let go during exit
  return *table;
}

// Under the table lock. Drops this process's presence; the last holder anywhere removes the files.
void Leave(const Entry& e) {
  try {
    FolderGate gate(e.folder);
    if (flock(e.presenceFd, LOCK_EX | LOCK_NB) == 0) {
      e.raw->RemoveBacking();
      unlink(e.presencePath.c_str());
    }
  } catch (const SyncFailure&) {
    // The folder is gone or unreachable: closing the descriptor still ends the presence.
  }
  close(e.presenceFd);
}

void Release(const std::string& key, NamedObject* object) {
  auto& t = Names();
  {
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(key);
    if (it != t.entries.end() && it->second.raw == object) {
      Leave(it->second);
      t.entries.erase(it);
    }
  }
  delete object;
}

// Under the gate. Returns the presence descriptor holding a shared lock; `fresh` tells whether
// no other process holds the object.
int JoinPresence(const std::string& path, bool create, bool* fresh) {
  const int fd = OpenFile(path, create);
  *fresh = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (*fresh && !create) {
    // A presence file that nobody holds is what a dead holder leaves: the object is gone.
    unlink(path.c_str());
    close(fd);
    throw SyncFailure{static_cast<DWORD>(ERROR_FILE_NOT_FOUND)};
  }
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    throw SyncFailure{ErrorFromErrno(err)};
  }
  return fd;
}

}  // namespace

NamedObject::~NamedObject() = default;

std::string ObjectFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const std::string folder = std::string(runtime) + "/velmorin";
    EnsurePrivateFolder(folder);
    return folder;
  }
  const std::string folder = "/tmp/velmorin-" + std::to_string(geteuid());
  EnsurePrivateFolder(folder);
  return folder;
}

std::string HashHex(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string EscapeName(std::string_view name) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || (c == '.' && i > 0);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.size() > kLongestEscapedName) out = out.substr(0, 100) + "~" + HashHex(name);
  return out;
}

std::shared_ptr<NamedObject> AcquireNamed(const std::string& folder, const std::string& stem, bool create,
                                          bool* existed, const NamedFactory& factory) {
  const std::string key = folder + "/" + stem + ".ref";
  auto& t = Names();
  std::lock_guard lock(t.mutex);
  auto it = t.entries.find(key);
  if (it != t.entries.end()) {
    if (auto alive = it->second.object.lock()) {
      *existed = true;
      return alive;
    }
    // Its last reference is gone but its release waits for this lock: leave for it now, so the
    // presence below reflects only the other processes.
    Leave(it->second);
    t.entries.erase(it);
  }
  FolderGate gate(folder);
  bool fresh = false;
  const int presenceFd = JoinPresence(key, create, &fresh);
  std::unique_ptr<NamedObject> made;
  try {
    made = factory(fresh);
  } catch (...) {
    close(presenceFd);
    throw;
  }
  NamedObject* raw = made.release();
  std::shared_ptr<NamedObject> object(raw, [key](NamedObject* p) { Release(key, p); });
  t.entries[key] = Entry{object, raw, presenceFd, folder, key};
  *existed = !fresh;
  return object;
}

}  // namespace plat::sync_detail
