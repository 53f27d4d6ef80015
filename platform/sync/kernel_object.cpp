/*
 * Keeps the process-wide table from handle numbers to shared objects, and turns failures inside
 * the sync layer into a return value plus a last error. A wait copies the object's reference out
 * under the table lock and then blocks without that lock, so other threads can go on inserting,
 * looking up and closing handles. Because the waiter holds its own reference, a close during the
 * wait only removes the number. Exceptions from a wait stop at WaitForSingleObject and do not
 * reach its caller.
 */
#include "kernel_object.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "plat/module/last_error.h"
#include "plat/win32_errors.h"
#include "plat/sync/named_mutex.h"

namespace plat::sync_detail {
namespace {

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Handle numbers are not reused, so a handle closed twice never reaches a newer object.
  std::uintptr_t next = 0x104;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // never destroyed: handles may close during exit
  return *table;
}

}  // namespace

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS: return static_cast<DWORD>(ERROR_ACCESS_DENIED);
    case ENOMEM:
    case ENOSPC:
    case EMFILE:
    case ENFILE: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    // Any errno not listed ends here; for example, ELOOP from opening a link with O_NOFOLLOW
    // becomes ERROR_GEN_FAILURE.
    default: return ERROR_GEN_FAILURE;
  }
}

// Reads errno at the moment of the call, so a caller that must close a descriptor first saves
// errno and uses ErrorFromErrno instead.
void ThrowErrno() { throw SyncFailure{ErrorFromErrno(errno)}; }

KernelObject::~KernelObject() = default;

DWORD KernelObject::Wait(DWORD) { throw SyncFailure{static_cast<DWORD>(ERROR_INVALID_HANDLE)}; }

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  const std::uintptr_t value = t.next;
  // Numbers go up in steps of four: 0x104, 0x108, 0x10C.
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) return nullptr;
  auto object = std::move(it->second);
  t.objects.erase(it);
  return object;
}

}  // namespace plat::sync_detail

namespace plat {

DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
  auto object = sync_detail::LookupHandle(handle);
  try {
    if (!object) throw sync_detail::SyncFailure{static_cast<DWORD>(ERROR_INVALID_HANDLE)};
    return object->Wait(timeoutMs);
  } catch (const sync_detail::SyncFailure& f) {
    SetLastError(f.error);
  } catch (...) {
    SetLastError(ERROR_GEN_FAILURE);
  }
  // Reached only after one of the handlers has set the last error.
  return WAIT_FAILED;
}

BOOL CloseHandle(HANDLE handle) {
  auto object = sync_detail::RemoveHandle(handle);
  if (!object) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
    return FALSE;
  }
  object.reset();
  return TRUE;
}

}  // namespace plat
