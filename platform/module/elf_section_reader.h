#pragma once
// Reads one named section of an ELF64 little-endian file without loading it: the version record
// of a module is found by path, also for modules that are not (or cannot be) loaded.
#include <string>
#include <vector>

#include "plat/types.h"

namespace plat::detail {

// 0 and the section's bytes, or a Win32 error number: ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_BAD_EXE_FORMAT (not ELF64 LE, or headers that point outside the file),
// ERROR_RESOURCE_TYPE_NOT_FOUND (no such section), ERROR_RESOURCE_DATA_NOT_FOUND (the section has
// no bytes in the file or is larger than maxBytes).
DWORD ReadElfSection(const std::string& path, const std::string& name, size_t maxBytes,
                     std::vector<BYTE>& out);

}  // namespace plat::detail
