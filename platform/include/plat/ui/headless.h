#pragma once
// A program that runs without a display (Qt's offscreen platform, started from a terminal or a
// service) has nobody to answer its dialogs. Once it says so here, no modal dialog is shown and
// waited on: a message box writes its text on the terminal (stderr) and takes its safe answer,
// a dialog that asks the user ends at once as cancelled, a file dialog as cancelled. Dialogs that
// only show progress and end by themselves still run.
//
// Off by default: tests and tools on the offscreen platform answer their dialogs themselves.
#include <string>

#include "plat/export.h"

namespace plat {

// Process-wide; returns the previous setting.
PLAT_API bool SetHeadless(bool headless);
PLAT_API bool IsHeadless();

// Writes "<program>: <text>" on stderr, one line per line of the text, the program's name
// before the first (what a headless program says instead of showing a box).
PLAT_API void SayOnTerminal(const std::string& text);

}  // namespace plat
