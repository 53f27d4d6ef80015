#pragma once
// Text conversions between code pages, UTF-8 and UTF-16, and the small text helpers that the
// player, the sheets, the media library and the online services share.
//
// Code pages are the Windows code page numbers the suite's settings hold. The system ("ANSI")
// code page is UTF-8 in this suite, so CP_ACP, CP_OEMCP, CP_THREAD_ACP and CP_UTF8 all mean UTF-8;
// bytes given as UTF-8 that are not valid UTF-8 are read through the legacy code page
// (plat/text/text.h), as everywhere in the suite. Any other number names a character set of iconv
// (1252 -> CP1252, 850 -> CP850, 28591 -> ISO-8859-1, 20866 -> KOI8-R, 1200 -> UTF-16LE ...).
//
// Conversions never fail loudly: a null or empty input, an unknown code page or a conversion that
// yields nothing gives an empty text or null. A character the target code page cannot hold
// becomes '?'; bytes invalid in the source code page become U+FFFD.
//
// Every returned block is malloc'd: the caller frees it with free().
#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

inline constexpr plat::UINT CP_ACP = 0;
inline constexpr plat::UINT CP_OEMCP = 1;
inline constexpr plat::UINT CP_MACCP = 2;
inline constexpr plat::UINT CP_THREAD_ACP = 3;
inline constexpr plat::UINT CP_UTF7 = 65000;
inline constexpr plat::UINT CP_UTF8 = 65001;

// The iconv name of a code page ("UTF-8" for the system code pages); "" for numbers that name
// no character set iconv knows.
VLMAPI_API std::string CodePageCharset(plat::UINT codePage);

// UTF-16 to the code page, into *out (raw bytes of that code page).
VLMAPI_API void WideToCodePage(std::string* out, const char16_t* text, plat::UINT codePage);
// UTF-8 to the code page, into *out.
VLMAPI_API void Utf8ToCodePage(std::string* out, const char* utf8, plat::UINT codePage);
// malloc'd, zero-terminated; null when the result would be empty.
VLMAPI_API char16_t* Utf8ToWideAlloc(const char* utf8);
VLMAPI_API char* WideToUtf8Alloc(const char16_t* text);
VLMAPI_API char* CodePageToUtf8Alloc(const char* text, plat::UINT codePage);
VLMAPI_API char16_t* CodePageToWideAlloc(const char* text, plat::UINT codePage);

// A lax check of the UTF-8 sequence structure: a lead byte 0xC0-0xDF, 0xE0-0xEF, 0xF0-0xF7,
// 0xF8-0xFB or 0xFC-0xFD must be followed by 1 to 5 bytes 0x80-0xBF; any other byte (ASCII, a
// stray continuation byte, 0xFE, 0xFF) stands alone. FALSE only for a missing continuation byte
// or a text that ends inside a sequence. Overlong forms and surrogates pass; for the strict check
// use plat::IsValidUtf8. Null counts as empty (TRUE).
VLMAPI_API plat::BOOL IsValidUtf8(const char* text);

// "Artist / Title": artist = the part before the first " / ", title = the part after it; without
// the separator (or with nothing after it) the title is the text (before the separator) and the
// artist empty. Both trimmed of white space. Null counts as empty.
VLMAPI_API void SplitArtistTitle(const char* text, std::string* artist, std::string* title);

// Moves the article or the name order, in place:
//   "The Band" <-> "Band, The" (either side of the article without regard to case),
//   "Surname, Given" -> "Given Surname", "Given Surname" -> "Surname, Given";
// a single word is left as it is.
VLMAPI_API void ToggleSortName(std::string* text);

// 16 upper-case hexadecimal digits made from 8 bytes of the random source (the system's: getrandom,
// else /dev/urandom, drawn a block at a time for each thread); empty when the source fails, never a
// guessable id. The provider argument of
// older callers is not used. Returns *out.
VLMAPI_API std::string& MakeRandomHexId(std::string* out, std::uintptr_t provider = 0);

// Where random bytes come from: fills the buffer and answers true, or false when it cannot.
using RandomSource = bool (*)(unsigned char* buffer, std::size_t size);
// Sets the process-wide source (null: the system's again) and returns the one before; for hosts
// with a source of their own and for tests of a failing one.
VLMAPI_API RandomSource SetRandomSource(RandomSource source);

}  // namespace vlmapi
