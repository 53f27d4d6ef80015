#include "views/html_escape.h"

#include "plat/text/ascii.h"
#include "plat/text/text.h"

namespace tarvik {

namespace {

// Appends the text's escaped form; `lineBreak` replaces CR LF, CR and LF.
void AppendEscaped(std::string* out, std::string_view clean, std::string_view lineBreak) {
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      case '\'': *out += "&#39;"; break;
      case '\r':
        if (i + 1 < clean.size() && clean[i + 1] == '\n') ++i;
        *out += lineBreak;
        break;
      case '\n': *out += lineBreak; break;
      default: out->push_back(c);
    }
  }
}

bool IsUnreservedUrlByte(unsigned char c) {
  if (plat::IsAsciiAlnum(static_cast<char>(c))) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case ':': case '/': case '?': case '#': case '[': case ']':
    case '@': case '!': case '$': case '&': case '(': case ')': case '*': case '+': case ',': case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string CleanPageText(std::string_view text) {
  const std::string utf8 = plat::IsValidUtf8(text) ? std::string(text) : plat::LegacyToUtf8(text);
  std::string clean;
  clean.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    if (c == 0x7F) continue;
    // U+0080..U+009F: the C1 controls.
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      ++i;
      continue;
    }
    clean.push_back(static_cast<char>(c));
  }
  return clean;
}

std::string EscapeHtmlText(std::string_view text) {
  std::string out;
  AppendHtmlText(&out, text);
  return out;
}

void AppendHtmlText(std::string* out, std::string_view text) {
  const std::string clean = CleanPageText(text);
  out->reserve(out->size() + clean.size() + clean.size() / 8);
  AppendEscaped(out, clean, "<br />");
}

std::string EscapeHtmlAttribute(std::string_view text) {
  const std::string clean = CleanPageText(text);
  std::string out;
  out.reserve(clean.size() + clean.size() / 8);
  AppendEscaped(&out, clean, " ");
  return out;
}

std::string EscapeScriptString(std::string_view text) {
  const std::string clean = CleanPageText(text);
  std::string out;
  out.reserve(clean.size() + clean.size() / 4);
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\x27"; break;
      case '"': out += "\\x22"; break;
      case '<': out += "\\x3C"; break;
      case '>': out += "\\x3E"; break;
      case '&': out += "\\x26"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // U+2028 and U+2029 end a line inside a script string.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < clean.size() &&
            static_cast<unsigned char>(clean[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(clean[i + 2]) == 0xA8 || static_cast<unsigned char>(clean[i + 2]) == 0xA9)) {
          out += static_cast<unsigned char>(clean[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

bool MakeSafeHref(std::string_view address, std::string* href) {
  std::string url;
  if (!MakeSafeUrl(address, &url)) {
    href->clear();
    return false;
  }
  *href = EscapeHtmlAttribute(url);
  return true;
}

bool MakeSafeUrl(std::string_view address, std::string* url) {
  url->clear();
  std::size_t start = 0;
  while (start < address.size() && static_cast<unsigned char>(address[start]) <= 0x20) ++start;
  std::size_t end = address.size();
  while (end > start && static_cast<unsigned char>(address[end - 1]) <= 0x20) --end;
  const std::string_view trimmed = address.substr(start, end - start);
  static constexpr std::string_view kAllowed[] = {"http://", "https://", "mailto:"};
  bool allowed = false;
  for (std::string_view scheme : kAllowed) allowed = allowed || plat::StartsWithAsciiNoCase(trimmed, scheme);
  if (!allowed) return false;

  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string clean = CleanPageText(trimmed);
  std::string encoded;
  encoded.reserve(clean.size() + 16);
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const auto c = static_cast<unsigned char>(clean[i]);
    const bool keptEscape = c == '%' && i + 2 < clean.size() && plat::AsciiHexValue(clean[i + 1]) >= 0 &&
                            plat::AsciiHexValue(clean[i + 2]) >= 0;
    if (IsUnreservedUrlByte(c) || keptEscape) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 15]);
    }
  }
  *url = std::move(encoded);
  return true;
}

}  // namespace tarvik
