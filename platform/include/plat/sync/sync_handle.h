#pragma once
// Handles of the named synchronisation objects (mutexes and file mappings). Failures leave their
// Win32 error number (plat/win32_errors.h) in GetLastError (plat/module/last_error.h).
#include "plat/export.h"
#include "plat/types.h"
#include "plat/win32_errors.h"

namespace plat {

using HANDLE = void*;

// INFINITE, WAIT_OBJECT_0, WAIT_TIMEOUT and WAIT_FAILED are in plat/types.h.
inline constexpr DWORD WAIT_ABANDONED = 0x80;

// Closes a mutex or file-mapping handle; FALSE with ERROR_INVALID_HANDLE for anything else,
// including a handle closed before.
PLAT_API BOOL CloseHandle(HANDLE handle);

}  // namespace plat
