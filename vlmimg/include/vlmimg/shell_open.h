#pragma once
// Opening a URL or a file in the user's browser or the program the desktop associates with it.
//
// The opener ("xdg-open" unless SetUrlOpener or the environment variable VELMORIN_URL_OPENER
// names another program) is started with an argument vector, never through a shell, so no
// character of the target is ever interpreted. When it cannot be started, the command that
// HKEY_CLASSES_ROOT gives for ".htm" files (its "shell\open\command") is split into words, cut at
// its "%1" placeholder, and started the same way with the target as one more argument.
//
// The result keeps the shell's convention: above 32 when a program was started; otherwise 2 (no
// such program), 5 (access denied), 8 (out of memory) or 0. The opener runs detached: its own
// success is not awaited. The show command has no meaning for a desktop opener and is ignored.
#include "vlmimg/export.h"

namespace vlmimg {

inline constexpr int kOpenUrlStarted = 42;

VLMIMG_API int OpenUrl(const char* target, int showCommand);

// Null or "" returns to the default (the environment variable, then "xdg-open").
VLMIMG_API void SetUrlOpener(const char* program);

}  // namespace vlmimg
