#pragma once
// The registry: hives HKCU, HKLM and HKCR kept as JSON files under $XDG_CONFIG_HOME/halvorne/
// (HKCU.json, HKLM.json, HKCR.json; ~/.config when the variable is unset). The functions keep the
// Win32 names, value types and error numbers; names and REG_SZ data are UTF-8 text, and every
// "chars" count below is a count of UTF-8 bytes.
//
// Names of keys and values compare without regard to case (each code point upper-cased on its
// own) and keep the case they were created with. Subkeys enumerate sorted by that upper-case form,
// as Windows returns them; values enumerate in the order they were first set.
//
// Every change is a read-modify-write of the hive file under an exclusive lock on a lock file
// beside it, replaced by an atomic rename, so concurrent writers in several processes never lose
// each other's changes. A key handle names its key (hive + path), so it stays usable when another
// process rewrites the file; a handle whose key was deleted answers ERROR_KEY_DELETED.
//
// HKLM is read-only unless the environment variable VELMORIN_HKLM_WRITABLE is "1": changing it
// answers ERROR_ACCESS_DENIED; opening and reading it always work.
//
// A hive file that is not a hive (not JSON, or JSON of the wrong shape) is renamed to
// "<file>.damaged-<UTC time>" with its bytes intact and reported once on stderr; the call that
// found it answers ERROR_BADDB, and later calls work on a fresh, empty hive.
#include <string>
#include <vector>

#include "plat/export.h"
#include "plat/types.h"
#include "plat/win32_errors.h"  // the error numbers the functions below answer with

namespace plat {

struct RegKeyHandle;
using HKEY = RegKeyHandle*;
using REGSAM = DWORD;

PLAT_API extern HKEY const HKEY_CLASSES_ROOT;
PLAT_API extern HKEY const HKEY_CURRENT_USER;
PLAT_API extern HKEY const HKEY_LOCAL_MACHINE;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Access rights. A handle may only do what it was opened for: query and enumerate values need
// KEY_QUERY_VALUE, set and delete values KEY_SET_VALUE, creating a subkey KEY_CREATE_SUB_KEY,
// enumerating subkeys KEY_ENUMERATE_SUB_KEYS. The predefined root handles may do everything.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Creates the key and any missing keys on its path, or opens it. subKey must not be null and must
// not begin with a backslash (ERROR_BAD_PATHNAME); "" gives a new handle to the parent's key.
PLAT_API LONG RegCreateKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result,
                             DWORD* disposition = nullptr);
// Opens an existing key (ERROR_FILE_NOT_FOUND when missing, *result set to null); a null or empty
// subKey gives a new handle to the parent's key.
PLAT_API LONG RegOpenKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result);
// Closing a predefined root handle succeeds and does nothing; a closed handle is invalid after.
PLAT_API LONG RegCloseKey(HKEY key);
// Win32 semantics: data may be null to ask for type and size; a too-small buffer gives
// ERROR_MORE_DATA with *dataSize set to the size needed. REG_SZ sizes include the terminating NUL.
// A null or empty valueName is the key's default value.
PLAT_API LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* dataSize);
// REG_SZ text ends at its first NUL whether or not dataSize counts one, so it always reads back
// NUL-terminated. Other types keep exactly the bytes given.
PLAT_API LONG RegSetValueEx(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD dataSize);
PLAT_API LONG RegDeleteValue(HKEY key, const char* valueName);
// As on Windows, a key that has subkeys is not deleted: the answer is ERROR_ACCESS_DENIED (5).
// RegDeleteTree removes a key with everything below it.
PLAT_API LONG RegDeleteKey(HKEY parent, const char* subKey);
// With a null or empty subKey, removes the subkeys and values of the parent's key but keeps it.
PLAT_API LONG RegDeleteTree(HKEY parent, const char* subKey);
// *nameChars: buffer size in, name length without the NUL out. A buffer too small for the name and
// its NUL gives ERROR_MORE_DATA and leaves *nameChars alone (RegQueryInfoKey tells the longest).
PLAT_API LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameChars);
// Name as RegEnumKeyEx; type, data and size as RegQueryValueEx.
PLAT_API LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD* type,
                           BYTE* data, DWORD* dataSize);
// Counts and longest lengths (name lengths without the NUL; data sizes as queried). Any out
// pointer may be null.
PLAT_API LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values,
                              DWORD* maxValueNameLen, DWORD* maxValueLen);

}  // namespace plat
