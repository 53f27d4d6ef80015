#pragma once
// The calling thread's last error number, as the module, version and resource functions leave it
// when they fail (Win32 numbering: 2 file not found, 126 module not found, 127 procedure not found).
#include "plat/export.h"
#include "plat/types.h"

namespace plat {

PLAT_API DWORD GetLastError();
PLAT_API void SetLastError(DWORD error);

}  // namespace plat
