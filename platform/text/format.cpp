// Formatting into strings and fixed buffers without overflow.
#include "plat/text/format.h"

#include <cstdio>
#include <cstring>

namespace plat {

// Builds text either as a std::string of the length it needs or cut to fit a caller's buffer. The
// printf-style calls meet in FormatV, which measures while writing to a small stack buffer and
// formats again only when that was too short; FormatBounded hands its result to CopyBounded. The
// bounded copies return whether everything fitted and write a terminator unless the size is 0. The
// two marker functions do not use printf, so their patterns may hold stray percent signs.
std::string FormatV(const char* fmt, va_list args) {
  char small[256];
  va_list copy;
  // A va_list can be walked only once, so the first pass uses a copy and args stays fresh for the
  // second.
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (needed < 0) return {};
  // needed leaves out the terminator: 255 characters fit the 256 bytes, 256 do not.
  if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, needed);
  std::string out(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = FormatV(fmt, args);
  va_end(args);
  return out;
}

bool CopyBounded(char* dest, std::size_t destSize, std::string_view src) {
  if (destSize == 0) return src.empty();
  std::size_t n = src.size();
  const bool fits = n < destSize;
  if (!fits) {
    n = destSize - 1;
    // Step back over continuation bytes so that no character is cut in half.
    std::size_t back = 0;
    while (n > 0 && back < 3 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n, ++back;
    // A fourth continuation byte in a row is not UTF-8, so the cut goes back to destSize - 1.
    if (back == 3 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) n += back;
  }
  std::memcpy(dest, src.data(), n);
  dest[n] = '\0';
  return fits;
}

bool CopyBounded(char16_t* dest, std::size_t destSize, std::u16string_view src) {
  if (destSize == 0) return src.empty();
  std::size_t n = src.size();
  const bool fits = n < destSize;
  if (!fits) {
    n = destSize - 1;
    // src[n] is the first unit left out; if it is the low half of a pair, the high half before it
    // goes too.
    if (n > 0 && src[n] >= 0xDC00 && src[n] <= 0xDFFF && src[n - 1] >= 0xD800 &&
        src[n - 1] <= 0xDBFF)
      --n;
  }
  std::memcpy(dest, src.data(), n * sizeof(char16_t));
  dest[n] = u'\0';
  return fits;
}

std::string FormatPlaceholders(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      // %2 gives index 1; a marker with no argument falls through and is copied as it stands.
      const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
      if (n < args.size()) {
        out += *(args.begin() + n);
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

std::string FillStringMarker(std::string_view pattern, std::string_view argument) {
  std::string out(pattern);
  if (const std::size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, argument);
  return out;
}

bool FormatBounded(char* dest, std::size_t destSize, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = FormatV(fmt, args);
  va_end(args);
  return CopyBounded(dest, destSize, text);
}

}  // namespace plat
