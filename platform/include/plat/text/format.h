#pragma once
// Formatting that cannot overflow.
#include <cstdarg>
#include <cstddef>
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

}  // namespace plat
