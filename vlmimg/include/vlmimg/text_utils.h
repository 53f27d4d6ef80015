#pragma once
// Small text services that several parts of the suite share: the table of character sets that
// HTML output and text conversion can use, HTML escaping, URL percent-encoding and the test for
// disc comments that a lookup service generated rather than a person wrote.
#include <string>

#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

// One row of the character-set table. Settings store a 1-based row number, so the order is fixed.
struct HtmlCharset {
  const char* displayName;
  const char* mimeName;
  int codePage;  // 0 when the set has no Windows code page
  int flags;     // kCharsetWindows | kCharsetSevenBit
};
// The sets of the Windows code pages themselves (and US-ASCII).
inline constexpr int kCharsetWindows = 1;
// The 7-bit sets (US-ASCII and the IA5 variants); pages are written as "Windows-1252" instead.
inline constexpr int kCharsetSevenBit = 2;
inline constexpr int kHtmlCharsetCount = 76;

// The whole table; `count` (may be null) receives its row count, 76.
VLMIMG_API const HtmlCharset* GetHtmlCharsets(int* count);

// HTML text: CR LF, a lone CR and a lone LF each become one "<br />"; '"', '&', '<' and '>'
// become entities; every other byte is copied. A null text gives "".
VLMIMG_API std::string HtmlEscape(const char* text);

// Percent-encoding: A-Z, a-z, 0-9, '-' and '_' stay, every other byte becomes "%XX" (upper-case
// hex). `out` must hold 3 bytes per input byte plus the NUL; UrlEncodedSize tells how many.
VLMIMG_API void UrlEncode(char* out, const char* text);
VLMIMG_API std::size_t UrlEncodedSize(const char* text);
// The same into a string, for callers that need not size a buffer.
VLMIMG_API std::string UrlEncode(const std::string& text);

// TRUE for the comments a disc lookup writes by itself: texts shorter than 32 bytes that hold
// "YEAR: " followed by a year 1900 to 2099, or that hold "ID3G: ". A null text is FALSE.
VLMIMG_API plat::BOOL IsGeneratedComment(const char* text);

}  // namespace vlmimg
