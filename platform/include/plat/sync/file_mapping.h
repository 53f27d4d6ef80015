#pragma once
// Named shared memory ("file mappings" backed by the page file), with Win32 semantics:
// - A mapping exists while some process has a handle or a view of it. CreateFileMapping reports
//   whether it existed (ERROR_ALREADY_EXISTS and the optional flag) and then keeps its first size;
//   OpenFileMapping fails with ERROR_FILE_NOT_FOUND when no process holds it.
// - A new mapping is zero-filled. A mapping whose holders all died (killed, crashed) does not
//   exist any more: the next CreateFileMapping makes it anew, so a dead first instance never
//   makes later starts believe it still runs.
// Backed by shm_open; existence is a shared flock that every holder keeps on a file in the same
// folder as the named mutexes, so the kernel ends it with the last holder. Names are escaped as
// for mutexes; a null or empty name makes an unnamed mapping.
#include <cstddef>

#include "plat/export.h"
#include "plat/sync/sync_handle.h"
#include "plat/types.h"

namespace plat {

inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// A read-write mapping of `size` bytes (at least 1). Null on failure.
PLAT_API HANDLE CreateFileMapping(const char* name, DWORD size, bool* alreadyExisted = nullptr);
PLAT_API HANDLE OpenFileMapping(const char* name);
// Maps the first `bytes` bytes (0: all of it). FILE_MAP_READ alone gives a view that cannot be
// written. Null on failure (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER for a size beyond the
// mapping or no access). The view keeps the mapping alive after its handle is closed.
PLAT_API void* MapViewOfFile(HANDLE mapping, DWORD access, std::size_t bytes = 0);
// FALSE with ERROR_INVALID_ADDRESS for an address that MapViewOfFile did not return.
PLAT_API BOOL UnmapViewOfFile(const void* view);

}  // namespace plat
