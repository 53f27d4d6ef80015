#pragma once
// Conversion to and from a named character set (CDDB answers, the XML writer, HTML pages,
// playlists), through iconv with the set that the setting names.
//
// Errors are results, not exceptions, because these functions are called across module exports:
// an unknown character set gives CharsetStatus::UnknownCharset and empty text.
#include <cstddef>
#include <string>
#include <string_view>

#include "plat/export.h"

namespace plat {

enum class CharsetStatus {
  Ok,
  UnknownCharset,  // iconv does not know the name (an empty name counts as unknown)
  Unmappable,      // Utf8ToCharset without substitute: a character the set cannot hold
};

struct CharsetResult {
  CharsetStatus status = CharsetStatus::Ok;
  std::string text;         // UTF-8 from CharsetToUtf8, bytes in the set from Utf8ToCharset
  std::size_t errorOffset = 0;  // Unmappable: byte offset of the character in the UTF-8 input
  bool ok() const { return status == CharsetStatus::Ok; }
};

// Bytes in `charset` to UTF-8. Bytes that are invalid in the set become U+FFFD; a sequence cut off
// at the end becomes one U+FFFD.
PLAT_API CharsetResult CharsetToUtf8(std::string_view bytes, std::string_view charset);

// UTF-8 text to bytes in `charset` (input that is not UTF-8 is first read as legacy text). A
// character the set cannot hold is written as `substitute` (itself converted to the set); with an
// empty substitute the conversion stops with Unmappable and the offset of that character.
PLAT_API CharsetResult Utf8ToCharset(std::string_view utf8, std::string_view charset,
                                     std::string_view substitute = "?");

PLAT_API bool IsKnownCharset(std::string_view charset);

// "unknown character set" and the like, for messages.
PLAT_API const char* CharsetStatusText(CharsetStatus status);

}  // namespace plat
