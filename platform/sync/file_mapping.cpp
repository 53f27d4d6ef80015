// Named shared memory over shm_open, its existence tied to the holders' presence locks.
#include "plat/sync/file_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "kernel_object.h"
#include "named_object.h"
#include "plat/guard.h"
#include "plat/module/last_error.h"
#include "plat/win32_errors.h"

namespace plat {
namespace {

using sync_detail::SyncFailure;

// Owns the descriptor and the size of one piece of shared memory. Handles and views share it
// through shared_ptr, so the descriptor closes when the last of them lets go.
class MappingCore final : public sync_detail::NamedObject {
 public:
  MappingCore(int fd, std::size_t size, std::string shmName) : fd(fd), size(size), shmName_(std::move(shmName)) {}
  ~MappingCore() override { close(fd); }
  // Unlinking removes only the name; memory that is already open or mapped stays usable. An
  // anonymous mapping has an empty name and nothing to remove.
  void RemoveBacking() override {
    if (!shmName_.empty()) shm_unlink(shmName_.c_str());
  }
  const int fd;
  const std::size_t size;

 private:
  std::string shmName_;
};

class MappingObject final : public sync_detail::KernelObject {
 public:
  explicit MappingObject(std::shared_ptr<MappingCore> core) : core(std::move(core)) {}
  std::shared_ptr<MappingCore> core;
};

struct View {
  std::size_t length;
  std::shared_ptr<MappingCore> core;  // a view keeps its mapping in existence
};

// Remembers the length and core for each mapped address, because unmapping is given the address
// alone. The mutex guards the map.
struct ViewTable {
  std::mutex mutex;
  std::map<const void*, View> views;
};

ViewTable& Views() {
  static ViewTable* table = new ViewTable;  // never destroyed: views may be unmapped during exit
  return *table;
}

// Must be called straight after the failed call. errno is saved first because close may change it.
[[noreturn]] void Fail(int fd) {
  const int err = errno;
  if (fd >= 0) close(fd);
  throw SyncFailure{sync_detail::ErrorFromErrno(err)};
}

// Opens the shared memory of a named mapping. A fresh one is emptied and sized anew; an existing
// one keeps its size. Memory that another user placed under the name is refused.
std::unique_ptr<MappingCore> OpenShared(const std::string& shmName, std::size_t size, bool fresh) {
  const int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) Fail(-1);
  struct stat st {};
  if (fstat(fd, &st) != 0) Fail(fd);
  // Checks the object behind the descriptor, not the name, so it cannot be swapped between the
  // check and the use.
  if (st.st_uid != geteuid()) {
    close(fd);
    throw SyncFailure{static_cast<DWORD>(ERROR_ACCESS_DENIED)};
  }
  std::size_t actual = static_cast<std::size_t>(st.st_size);
  // An existing object of size 0 was never given a size, so it is treated like a fresh one.
  if (fresh || actual == 0) {
    // A caller that only opens passes 0 and has no size to give, so the mapping counts as not
    // found.
    if (size == 0) {
      close(fd);
      throw SyncFailure{static_cast<DWORD>(ERROR_FILE_NOT_FOUND)};
    }
    // Cutting to zero first drops the old pages, so the memory reads as zeros even if the new size
    // equals the old one.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) Fail(fd);
    actual = size;
  }
  return std::make_unique<MappingCore>(fd, actual, shmName);
}

std::shared_ptr<MappingCore> AcquireMapping(const char* name, std::size_t size, bool create, bool* existed) {
  *existed = false;
  // A null or empty name means an anonymous mapping, which can be created but not opened, as there
  // is no name to find it by.
  if (name == nullptr || *name == '\0') {
    if (!create) throw SyncFailure{static_cast<DWORD>(ERROR_INVALID_PARAMETER)};
    const int fd = memfd_create("velmorin-mapping", MFD_CLOEXEC);
    if (fd < 0) Fail(-1);
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) Fail(fd);
    return std::make_shared<MappingCore>(fd, size, std::string());
  }
  const std::string folder = sync_detail::ObjectFolder();
  const std::string escaped = sync_detail::EscapeName(name);
  // shm names are global to the machine: the folder's hash keeps users and test runs apart.
  const std::string shmName =
      "/velmorin-" + std::to_string(geteuid()) + "-" + sync_detail::HashHex(folder) + "-" + escaped;
  auto object = sync_detail::AcquireNamed(folder, "map-" + escaped, create, existed, [&](bool fresh) {
    return std::unique_ptr<sync_detail::NamedObject>(OpenShared(shmName, create ? size : 0, fresh));
  });
  // The downcast relies on the "map-" prefix: the callback above makes a MappingCore for each name
  // under it.
  return std::static_pointer_cast<MappingCore>(object);
}

HANDLE MakeMappingHandle(const char* name, std::size_t size, bool create, bool* alreadyExisted) {
  return sync_detail::InsertNamedHandle(create, alreadyExisted, [&](bool* existed) {
    return std::make_shared<MappingObject>(AcquireMapping(name, size, create, existed));
  });
}

}  // namespace

HANDLE CreateFileMapping(const char* name, DWORD size, bool* alreadyExisted) {
  // Zero is refused here because further down it stands for opening without creating.
  if (size == 0) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return nullptr;
  }
  return MakeMappingHandle(name, size, true, alreadyExisted);
}

HANDLE OpenFileMapping(const char* name) { return MakeMappingHandle(name, 0, false, nullptr); }

// Maps from the start of the memory. A byte count of 0 means the whole size, and a count above the
// size is refused: with a size of 4096, 0 maps 4096 bytes and 5000 fails.
void* MapViewOfFile(HANDLE mapping, DWORD access, std::size_t bytes) {
  auto object = sync_detail::LookupHandleAs<MappingObject>(mapping);
  if (!object) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
    return nullptr;
  }
  const auto& core = object->core;
  const std::size_t length = bytes == 0 ? core->size : bytes;
  if (length > core->size || (access & (FILE_MAP_READ | FILE_MAP_WRITE)) == 0) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return nullptr;
  }
  // Write access brings read access with it.
  const int protection = (access & FILE_MAP_WRITE) != 0 ? PROT_READ | PROT_WRITE : PROT_READ;
  void* address = mmap(nullptr, length, protection, MAP_SHARED, core->fd, 0);
  if (address == MAP_FAILED) {
    SetLastError(sync_detail::ErrorFromErrno(errno));
    return nullptr;
  }
  // Recording the view allocates and can fail. The mapping is then undone, since a view missing
  // from the table could not be unmapped later.
  const bool entered = GuardedAlloc(false, [&] {
    auto& t = Views();
    std::lock_guard lock(t.mutex);
    t.views.emplace(address, View{length, core});
    return true;
  });
  if (!entered) {
    munmap(address, length);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return address;
}

// Accepts only an address that MapViewOfFile returned; a pointer into the middle of a view is not
// found.
BOOL UnmapViewOfFile(const void* view) {
  std::shared_ptr<MappingCore> keep;  // let go of the mapping outside the table lock
  {
    auto& t = Views();
    std::lock_guard lock(t.mutex);
    auto it = t.views.find(view);
    if (it == t.views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    // Unmapping and erasing happen under one lock. Once unmapped, the address can be given to a
    // new view, and emplace would not replace an old entry still standing there.
    munmap(const_cast<void*>(view), it->second.length);
    keep = std::move(it->second.core);
    t.views.erase(it);
  }
  return TRUE;
}

}  // namespace plat
