#pragma once
// Version records: every module of the suite carries the standard version block (VS_VERSIONINFO
// with the fixed file info, a StringFileInfo string table and VarFileInfo\Translation) in its ELF
// section ".vlmver" (see vlm_add_version_record). These functions read it back by file path.
#include "plat/export.h"
#include "plat/module/module.h"
#include "plat/types.h"

namespace plat {

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
inline constexpr DWORD VFT_APP = 1;
inline constexpr DWORD VFT_DLL = 2;

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// Size of the buffer GetFileVersionInfo needs (the block plus room for its strings as UTF-8);
// 0 on failure: ERROR_FILE_NOT_FOUND, ERROR_BAD_EXE_FORMAT (not an ELF64 little-endian file or a
// damaged one), ERROR_RESOURCE_TYPE_NOT_FOUND (no version section), ERROR_RESOURCE_DATA_NOT_FOUND
// (a section that holds no sound version block). `handle` (may be null) is set to 0.
PLAT_API DWORD GetFileVersionInfoSize(const char* path, DWORD* handle);

// Fills `data` with the block. `size` must be at least what GetFileVersionInfoSize answered: a
// smaller buffer is refused with ERROR_INSUFFICIENT_BUFFER instead of being filled with a cut block.
PLAT_API BOOL GetFileVersionInfo(const char* path, DWORD handle, DWORD size, void* data);

// Queries a block that GetFileVersionInfo filled. "\\" gives the VS_FIXEDFILEINFO;
// "\\VarFileInfo\\Translation" the translation pairs (language WORD, code page WORD);
// "\\StringFileInfo\\040904B0\\ProductVersion" a NUL-terminated UTF-8 string, with `length` its
// byte count including the NUL. Keys compare without regard to ASCII case. The pointer points into
// the block. FALSE when the path names nothing.
PLAT_API BOOL VerQueryValue(const void* block, const char* subBlock, void** buffer, UINT* length);

}  // namespace plat
