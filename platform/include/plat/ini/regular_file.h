#pragma once
// Reading a small file whole, for files that come from folders a user fills (profile files,
// notes, cover pictures): only a regular file is read (a FIFO, device or folder is refused
// without blocking), and only up to a size cap, so that a stray huge or endless file cannot
// exhaust memory or hang the caller. And replacing a file whole, with the mode a new file should
// have, without touching the process's umask.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// The process's file-mode creation mask, read from the "Umask:" line of /proc/self/status. umask(2)
// can only be read by setting it, and a mask of 0 set for that moment applies to every file another
// thread creates meanwhile; so nothing here ever calls it. 022 when the kernel does not say.
PLAT_API mode_t ProcessUmask();
// The mode of a new ordinary file: 0666 less the process's umask.
PLAT_API mode_t NewFileMode();

// Replaces the file at `path` with `bytes`: they are written to a new hidden file beside it, which
// then is renamed over the path, so a failed write leaves the old file as it was. The new file keeps
// the permission bits of the regular file it replaces, else it gets NewFileMode(); a link at the
// path is replaced, never written through. Where nothing is at the path, the file is made there
// directly (0666 less the umask, applied by the kernel) and removed again when its write fails.
// No fsync: the caller decides what must reach the disk.
// 0 on success, else the errno of the step that failed (the temporary file is then removed).
PLAT_API int ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// The path of a working file for `target`, one that is written whole and then takes the target's
// name: hidden, in the target's folder (a rename never crosses file systems), and short whatever
// the target's length. A file name may use all 255 bytes a folder entry holds, so the working
// name cannot be the target's name with something added: it keeps only the first bytes of that
// name (cut where a character starts), so that a file left over by a killed process still tells
// whose it was, and `suffix` follows them (e.g. ".XXXXXX" for mkstemp).
PLAT_API std::string WorkingFilePath(const std::string& target, std::string_view suffix);

}  // namespace plat
