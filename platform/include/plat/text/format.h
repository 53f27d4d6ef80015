#pragma once
// Formatting that cannot overflow.
#include <cstdarg>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "plat/export.h"

namespace plat {

// printf-style formatting into a string of whatever length the result needs.
PLAT_API std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
PLAT_API std::string FormatV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Copies into a fixed buffer of `destSize` bytes and always terminates it (when destSize > 0).
// A text too long is cut at a UTF-8 character boundary. Returns true when all of it fit.
PLAT_API bool CopyBounded(char* dest, std::size_t destSize, std::string_view src);
// The same for UTF-16 buffers (`destSize` in characters); a cut never splits a surrogate pair.
PLAT_API bool CopyBounded(char16_t* dest, std::size_t destSize, std::u16string_view src);

// Format into a fixed buffer with the rules of CopyBounded.
PLAT_API bool FormatBounded(char* dest, std::size_t destSize, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Fills a text of the language library: "%1" to "%9" stand for the arguments in that order. One
// pass from left to right, so an argument that itself holds "%1" is never filled again. A "%"
// followed by a digit that has no argument, or by anything else, stays as it is. Language texts
// are never used as printf formats.
PLAT_API std::string FormatPlaceholders(std::string_view pattern, std::initializer_list<std::string_view> args);

template <class... Args>
  requires(sizeof...(Args) > 0)
std::string FormatPlaceholders(std::string_view pattern, const Args&... args) {
  return FormatPlaceholders(pattern, {std::string_view(args)...});
}

// A language text written for printf with one "%s": the argument in place of its first "%s". The
// text is never used as a format, so every other "%" stays as it is.
PLAT_API std::string FillStringMarker(std::string_view pattern, std::string_view argument);

}  // namespace plat
