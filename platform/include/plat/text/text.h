#pragma once
// Text inside the suite: std::string holds UTF-8 (the suite's "ANSI" text); UTF-16 only where a
// layout or interface says so.
//
// Bytes that are not valid UTF-8 come from older programs and servers. They are read through the
// legacy code page (Windows-1252 unless SetLegacyCodePage names another), and LegacyToUtf8 is the
// one function that does it: every conversion here that takes "ANSI" bytes goes through it.
// The decision is made for the whole text: valid UTF-8 is taken as it is, anything else is legacy
// text as a whole, so multi-byte legacy code pages (Shift-JIS, GBK) are not torn apart.
#include <string>
#include <string_view>

#include "plat/export.h"
#include "plat/text/charset.h"
#include "plat/text/compare.h"
#include "plat/text/format.h"

namespace plat {

// Invalid UTF-16 (unpaired surrogates) becomes U+FFFD.
PLAT_API std::string Utf16ToUtf8(std::u16string_view text);
// Bytes that are not valid UTF-8 are read through the legacy code page (see LegacyToUtf8).
PLAT_API std::u16string Utf8ToUtf16(std::string_view text);

// One code point (at most U+10FFFF, no surrogate) appended to UTF-8 text.
PLAT_API void AppendUtf8(std::string& out, char32_t codePoint);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence.
PLAT_API bool IsValidUtf8(std::string_view bytes);

// Any bytes to UTF-8: valid UTF-8 is returned unchanged; other text is converted from the legacy
// code page, a byte that the code page does not define becoming U+FFFD. Never fails.
PLAT_API std::string LegacyToUtf8(std::string_view bytes);

// UTF-8 to the legacy code page, characters it cannot hold becoming '?'. For the few places that
// must hand bytes to an older program or server.
PLAT_API std::string Utf8ToLegacy(std::string_view utf8);

// The process-wide legacy code page, an iconv character-set name ("WINDOWS-1252", "CP1250",
// "ISO-8859-2", "SHIFT_JIS"...; a bare Windows code page number such as "1250" means "CP1250").
// An unknown name is refused with false and the current page stays. Thread-safe.
PLAT_API bool SetLegacyCodePage(std::string_view charset);
PLAT_API std::string LegacyCodePage();

}  // namespace plat
