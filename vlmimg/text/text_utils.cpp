/*
 * Escapes text for HTML, percent-encodes it for URLs, and recognises short comments by the markers
 * they contain. The HTML path builds its result in a growing buffer, while the URL path writes
 * into memory sized beforehand for the worst case.
 */
#include "vlmimg/text_utils.h"

#include <cstring>
#include <string_view>

#include "plat/text/ascii.h"
#include "vlmimg/text_buffer.h"

namespace vlmimg {

std::string HtmlEscape(const char* text) {
  CTextBuffer buffer;
  for (const char* p = text; p && *p; ++p) {
    switch (*p) {
      case '\r':
        // Skipping the LF makes a CRLF pair yield one break; a lone CR yields one too.
        if (p[1] == '\n') ++p;
        [[fallthrough]];
      case '\n': buffer.Append("<br />"); break;
      case '"': buffer.Append("&quot;"); break;
      case '&': buffer.Append("&amp;"); break;
      case '<': buffer.Append("&lt;"); break;
      case '>': buffer.Append("&gt;"); break;
      default: buffer.AppendBytes(p, 1); break;
    }
  }
  return buffer.Data() ? std::string(buffer.Data(), buffer.Length()) : std::string();
}

namespace {
bool StaysUnencoded(unsigned char c) {
  return plat::IsAsciiAlnum(char(c)) || c == '-' || c == '_';
}
}  // namespace

// Worst case, each byte becomes three, plus the terminator: "a b" reserves 10 although "a%20b"
// needs 6.
std::size_t UrlEncodedSize(const char* text) {
  return (text ? std::strlen(text) * 3 : 0) + 1;
}

void UrlEncode(char* out, const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  if (!out) return;
  for (const char* p = text; p && *p; ++p) {
    // Unsigned, so bytes above 127 give table indexes 0 to 15: 0xE9 becomes %E9.
    const auto c = static_cast<unsigned char>(*p);
    if (StaysUnencoded(c)) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = '%';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 15];
    }
  }
  *out = '\0';
}

std::string UrlEncode(const std::string& text) {
  std::string out(text.size() * 3 + 1, '\0');
  UrlEncode(out.data(), text.c_str());
  // Drops the unused tail; input after an embedded NUL is not encoded.
  out.resize(std::strlen(out.c_str()));
  return out;
}

namespace {
bool HasYearMarker(std::string_view text) {
  constexpr std::string_view kMarker = "YEAR: ";
  for (std::size_t at = text.find(kMarker); at != std::string_view::npos;
       at = text.find(kMarker, at + 1)) {
    // Near the end of the text substr returns fewer than four characters, which the size check
    // rejects. "YEAR: 1999" matches, and a failed candidate only moves the search on.
    const std::string_view year = text.substr(at + kMarker.size(), 4);
    if (year.size() == 4 && (year.starts_with("19") || year.starts_with("20")) &&
        plat::IsAsciiDigit(year[2]) && plat::IsAsciiDigit(year[3]))
      return true;
  }
  return false;
}
}  // namespace

plat::BOOL IsGeneratedComment(const char* text) {
  if (!text) return plat::FALSE;
  const std::string_view view(text);
  // Text of 32 bytes or more is rejected even if it holds a marker.
  if (view.size() >= 32) return plat::FALSE;
  return (HasYearMarker(view) || view.find("ID3G: ") != std::string_view::npos) ? plat::TRUE
                                                                              : plat::FALSE;
}

}  // namespace vlmimg
