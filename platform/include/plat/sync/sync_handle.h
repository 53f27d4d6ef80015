#pragma once
// Handles of the named synchronisation objects (mutexes and file mappings) and the Win32 numbers
// their functions answer with. Failures leave their Win32 error number in GetLastError
// (plat/module/last_error.h).
#include "plat/export.h"
#include "plat/types.h"

namespace plat {

using HANDLE = void*;

// INFINITE, WAIT_OBJECT_0, WAIT_TIMEOUT and WAIT_FAILED are in plat/types.h.
inline constexpr DWORD WAIT_ABANDONED = 0x80;

// Error numbers particular to these objects; the common ones (2 file not found, 5 access denied,
// 6 invalid handle, 87 invalid parameter) are in plat/registry/registry.h.
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;

// Closes a mutex or file-mapping handle; FALSE with ERROR_INVALID_HANDLE for anything else,
// including a handle closed before.
PLAT_API BOOL CloseHandle(HANDLE handle);

}  // namespace plat
