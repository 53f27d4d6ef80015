#pragma once
// Named mutexes shared by all processes of the user, with Win32 semantics:
// - Ownership belongs to a thread. The owner may wait again and must release as often; any other
//   thread, of this process or another, waits.
// - A holder that ends without releasing (a killed process, a thread that exits, a last handle
//   closed while owned) abandons the mutex; the next owner's wait answers WAIT_ABANDONED and it
//   owns the mutex from then on.
// - A named mutex exists while some process has a handle to it open. CreateMutex reports whether
//   it existed (ERROR_ALREADY_EXISTS in GetLastError and the optional flag; 0 when it was new);
//   OpenMutex fails with ERROR_FILE_NOT_FOUND when no process has it open. A mutex created anew
//   never counts as abandoned, whatever an earlier holder left behind.
// Backed by lock files in $XDG_RUNTIME_DIR/velmorin (or /tmp/velmorin-<uid>, private to the user,
// when the variable is unset) and flock, which the kernel releases when a holder dies. Any name
// is accepted: it is escaped into a file name, so it never reaches outside that folder. A null or
// empty name makes a mutex that only the handles of this process share.
#include "plat/export.h"
#include "plat/sync/sync_handle.h"
#include "plat/types.h"

namespace plat {

// Null on failure (GetLastError tells why). `initialOwner` makes the calling thread the owner
// when the mutex is new; it is ignored for an existing one.
PLAT_API HANDLE CreateMutex(const char* name, BOOL initialOwner, bool* alreadyExisted = nullptr);
PLAT_API HANDLE OpenMutex(const char* name);
// WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT, or WAIT_FAILED (ERROR_INVALID_HANDLE for a handle
// that is not a mutex). A time-out waits without spinning; 0 only tries.
PLAT_API DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex.
PLAT_API BOOL ReleaseMutex(HANDLE handle);

}  // namespace plat
