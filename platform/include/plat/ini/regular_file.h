#pragma once
// Reading a small file whole, for files that come from folders a user fills (profile files,
// notes, cover pictures): only a regular file is read (a FIFO, device or folder is refused
// without blocking), and only up to a size cap, so that a stray huge or endless file cannot
// exhaust memory or hang the caller.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/export.h"

namespace plat {

enum class RegularFileResult {
  kOk,
  kNotFound,     // no such file (or a dangling link)
  kNotRegular,   // a folder, FIFO, socket or device
  kTooLarge,     // longer than the cap; nothing is returned
  kReadFailed,   // open or read error other than the above
};

// Reads the whole file into *bytes when it is a regular file of at most maxBytes bytes; *bytes is
// cleared on every other outcome. Links are followed (a link to a regular file is read).
PLAT_API RegularFileResult ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           std::vector<std::uint8_t>* bytes);
PLAT_API RegularFileResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* text);

// True when the path names a regular file (links followed).
PLAT_API bool IsRegularFile(const std::string& path);

}  // namespace plat
