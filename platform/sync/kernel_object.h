#pragma once
// The process's table of sync handles. A handle is an opaque number, never a pointer, so a stale
// or forged handle is refused instead of being dereferenced.
#include <memory>

#include "plat/guard.h"
#include "plat/module/last_error.h"

#include "plat/sync/sync_handle.h"
#include "plat/types.h"

namespace plat::sync_detail {

// A failure inside the sync layer with the Win32 error number the API leaves behind.
struct SyncFailure {
  DWORD error;
};

// The error number that stands for errno.
DWORD ErrorFromErrno(int err);
[[noreturn]] void ThrowErrno();

// What a handle stands for. Kinds that can be waited for override Wait; the others answer
// WAIT_FAILED with ERROR_INVALID_HANDLE, as for a handle that cannot be waited for.
class KernelObject {
 public:
  virtual ~KernelObject();
  // May throw SyncFailure.
  virtual DWORD Wait(DWORD timeoutMs);
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// Removes the handle and gives its object back, so that the object dies outside the table lock.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

// Makes the object with `make` (which also reports whether the name existed) and enters it in the
// table. The last error becomes ERROR_ALREADY_EXISTS for a create that found the name, 0 for any
// other success, and the failure's number otherwise (null handle); nothing is thrown.
template <typename Make>
HANDLE InsertNamedHandle(bool create, bool* alreadyExisted, Make make) noexcept {
  HANDLE handle = nullptr;
  const DWORD error = Guarded<DWORD>(ERROR_NOT_ENOUGH_MEMORY, ERROR_GEN_FAILURE, [&]() -> DWORD {
    try {
      bool existed = false;
      handle = InsertHandle(make(&existed));
      if (alreadyExisted != nullptr) *alreadyExisted = existed;
      return existed && create ? ERROR_ALREADY_EXISTS : 0;
    } catch (const SyncFailure& f) {
      return f.error;
    }
  });
  SetLastError(error);
  return handle;
}

template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

}  // namespace plat::sync_detail
