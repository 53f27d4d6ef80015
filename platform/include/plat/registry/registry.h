#pragma once
// The registry: hives HKCU, HKLM and HKCR kept as JSON files under $XDG_CONFIG_HOME/halvorne/.
// The functions keep the Win32 names, value types and error numbers; names and REG_SZ data are
// UTF-8 text.
#include <string>
#include <vector>

#include "plat/export.h"
#include "plat/types.h"

namespace plat {

struct RegKeyHandle;
using HKEY = RegKeyHandle*;
using REGSAM = DWORD;

PLAT_API extern HKEY const HKEY_CLASSES_ROOT;
PLAT_API extern HKEY const HKEY_CURRENT_USER;
PLAT_API extern HKEY const HKEY_LOCAL_MACHINE;

// Win32 error numbers returned by the registry functions.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_KEY_HAS_CHILDREN = 1020;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

PLAT_API LONG RegCreateKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result,
                             DWORD* disposition = nullptr);
PLAT_API LONG RegOpenKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result);
PLAT_API LONG RegCloseKey(HKEY key);
// Win32 semantics: data may be null to ask for type and size; a too-small buffer gives
// ERROR_MORE_DATA with *dataSize set to the size needed. REG_SZ sizes include the terminating NUL.
PLAT_API LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* dataSize);
PLAT_API LONG RegSetValueEx(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD dataSize);
PLAT_API LONG RegDeleteValue(HKEY key, const char* valueName);
// Fails with ERROR_KEY_HAS_CHILDREN when the key has subkeys; RegDeleteTree removes everything.
PLAT_API LONG RegDeleteKey(HKEY parent, const char* subKey);
PLAT_API LONG RegDeleteTree(HKEY parent, const char* subKey);
PLAT_API LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameChars);
PLAT_API LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD* type,
                           BYTE* data, DWORD* dataSize);

}  // namespace plat
