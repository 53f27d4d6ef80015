#pragma once
// Modules: a handle names a loaded ELF object by the address its file header is mapped at, the way
// a module handle is the load address of an image. LoadLibrary/FreeLibrary/GetProcAddress work over
// dlopen/dlclose/dlsym; failures return null or FALSE and leave a Win32 error number for
// GetLastError (plat/module/last_error.h).
#include <string>

#include "plat/export.h"
#include "plat/types.h"
#include "plat/win32_errors.h"  // the error numbers the functions below leave behind

namespace plat {

struct ModuleImage;
using HMODULE = ModuleImage*;
using HINSTANCE = HMODULE;
using FARPROC = void*;

// Loads a library by path (a name without '/' is searched like dlopen searches, which includes the
// suite's own folder through the run path). Each successful call must be matched by FreeLibrary.
// Errors: ERROR_MOD_NOT_FOUND (missing file or a dependency that cannot be loaded),
// ERROR_BAD_EXE_FORMAT (not a loadable ELF object), ERROR_INVALID_PARAMETER (null or empty path).
PLAT_API HMODULE LoadLibrary(const char* path);

// Drops one reference taken by LoadLibrary. A handle that LoadLibrary did not give (for example one
// from GetModuleHandle) is refused with ERROR_INVALID_HANDLE rather than unloading a module that
// someone else holds.
PLAT_API BOOL FreeLibrary(HMODULE module);

// An exported symbol defined by that module itself (not one found in its dependencies).
// Errors: ERROR_PROC_NOT_FOUND, ERROR_INVALID_HANDLE (not a loaded module).
PLAT_API FARPROC GetProcAddress(HMODULE module, const char* name);

// Null: the program's own module. Otherwise a loaded module by file name ("libnls_en.so") or by path;
// nothing is loaded. Error: ERROR_MOD_NOT_FOUND.
PLAT_API HMODULE GetModuleHandle(const char* name);

// The module whose mapped image contains the address (code or data); null when none does.
PLAT_API HMODULE GetModuleHandleFromAddress(const void* address);

// Win32 semantics: copies the module's absolute path with a terminating NUL and returns its length
// without the NUL. A path that does not fit is cut (still NUL-terminated), the return is `size` and
// the error ERROR_INSUFFICIENT_BUFFER. A null module is the program file. 0 on failure.
PLAT_API DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);
// The same as a string; empty on failure.
PLAT_API std::string GetModuleFilePath(HMODULE module);

// The loader's own text for the calling thread's last LoadLibrary failure (empty when none).
PLAT_API std::string GetLastLoadErrorText();

namespace detail {
// Has internal linkage, so every module that includes this header owns its own copy.
[[maybe_unused]] static const char thisModuleMarker = 0;
}  // namespace detail

// The handle of the module that calls it: the marker above lies in the caller's own image.
[[maybe_unused]] static inline HMODULE ThisModule() {
  return GetModuleHandleFromAddress(&detail::thisModuleMarker);
}

}  // namespace plat
