#pragma once
// The one place that turns any result code of the suite into a sentence for the user: the
// suite's own codes (0x8111xxxx), the catalog database's outcomes (0x8CB0000x), socket and HTTP
// engine error numbers, and system errors (Win32 numbers and HRESULTs made from them).
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

// Always writes a text (never leaves *out empty): an unknown code gives the generic
// "unknown error" sentence with the code in it. The texts come from the language library.
VLMAPI_API void GetErrorText(plat::HRESULT code, std::string* out);

// The text of a code that a named file or folder failed with: where the code says that a file, or
// a folder, was not found, the text says which ("The folder /media/disk/Music_covers was not
// found."), and where it says that the disk is full, which disk ("The disk that holds
// /media/disk/Music_covers is full."); every other code, and an empty path, give GetErrorText's
// text.
VLMAPI_API void GetErrorTextAbout(plat::HRESULT code, const std::string& path, std::string* out);

}  // namespace vlmapi
