#pragma once
// Text inside the suite: std::string holds UTF-8 (the suite's "ANSI" text); UTF-16 only where a
// layout or interface says so.
#include <string>
#include <string_view>

#include "plat/export.h"

namespace plat {

// Invalid UTF-16 (unpaired surrogates) becomes U+FFFD.
PLAT_API std::string Utf16ToUtf8(std::u16string_view text);
// Bytes that are not valid UTF-8 are read through the legacy code page (see LegacyToUtf8).
PLAT_API std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace plat
