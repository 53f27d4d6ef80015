#pragma once
// Case-insensitive comparison of UTF-8 text.
//
// Folding follows Unicode simple case folding (CaseFolding.txt, status C and S) for U+0000 to
// U+052F: ASCII, Latin-1, Latin Extended-A and -B, Greek and Coptic and Cyrillic with its
// supplement. Characters beyond that range compare by code point unchanged. The order is the
// order of folded code points, not a language collation. Text that is not valid UTF-8 is read
// as legacy text first.
#include <string>
#include <string_view>

#include "plat/export.h"

namespace plat {

PLAT_API char32_t FoldCase(char32_t c);
// <0, 0 or >0.
PLAT_API int CompareNoCase(std::string_view a, std::string_view b);
PLAT_API bool EqualsNoCase(std::string_view a, std::string_view b);
// The folded form as UTF-8, for keys of case-insensitive maps.
PLAT_API std::string FoldCaseUtf8(std::string_view text);

}  // namespace plat
