/*
 * Prepares text for the places it can land in on a page: element content, quoted attributes,
 * script strings and web addresses. The public functions share one set of cleaning rules and apply
 * it before they escape, so the escaping loops can work byte by byte on valid UTF-8.
 * IsCleanPageText is the shortcut that lets text which is already usable skip the cleaned copy.
 * The address functions build on each other: MakeSafeUrl checks and percent-encodes, and
 * MakeSafeHref adds the attribute escaping. Nothing is kept between calls.
 */
#include "views/html_escape.h"

#include "plat/text/ascii.h"
#include "plat/text/text.h"

namespace tarvik {

namespace {

// Appends the text's escaped form; `lineBreak` replaces CR LF, CR and LF. Bytes that need no
// escaping go out in runs.
void AppendEscaped(std::string* out, std::string_view clean, std::string_view lineBreak) {
  // `run` is the start of the bytes not written yet. For "a<b" the loop acts at i = 1, writes "a"
  // and "&lt;" and sets `run` to 2; the tail "b" goes out after the loop.
  std::size_t run = 0;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    std::string_view replacement;
    std::size_t next = i + 1;
    switch (clean[i]) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"': replacement = "&quot;"; break;
      case '\'': replacement = "&#39;"; break;
      case '\r':
        if (next < clean.size() && clean[next] == '\n') ++next;
        replacement = lineBreak;
        break;
      case '\n': replacement = lineBreak; break;
      default: continue;
    }
    out->append(clean.data() + run, i - run).append(replacement);
    run = next;
    // The loop adds one, so this lands on `next` and steps over the LF of a CR LF pair.
    i = next - 1;
  }
  out->append(clean.data() + run, clean.size() - run);
}

// True when CleanPageText would hand the text back as it is: valid UTF-8 without the control
// characters it drops. Most texts of a page are, and need no cleaned copy then.
bool IsCleanPageText(std::string_view text) {
  bool ascii = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) {
      if (c != '\t' && c != '\n' && c != '\r') return false;
    } else if (c >= 0x7F) {
      if (c == 0x7F) return false;
      ascii = false;
      // U+0080 to U+009F are C2 80 to C2 9F in UTF-8, so C2 A0, the no-break space, passes.
      if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;
    }
  }
  return ascii || plat::IsValidUtf8(text);
}

// The apostrophe, quotes, angle brackets, spaces and backslashes are left out and so get encoded.
// "%" is missing as well, because MakeSafeUrl decides on it by what follows.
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
  if (IsCleanPageText(text)) return std::string(text);
  // One invalid sequence sends the whole text through the legacy code page, not just the bad part.
  const std::string utf8 = plat::IsValidUtf8(text) ? std::string(text) : plat::LegacyToUtf8(text);
  std::string clean;
  clean.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    if (c == 0x7F) continue;
    // U+0080..U+009F: the C1 controls.
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      // Both bytes go: the second alone would be a stray continuation byte.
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
  if (IsCleanPageText(text)) {
    // Room for an eighth more is a first guess for the entities: 800 bytes of text reserve 900,
    // and longer results still grow.
    out->reserve(out->size() + text.size() + text.size() / 8);
    AppendEscaped(out, text, "<br />");
    return;
  }
  const std::string clean = CleanPageText(text);
  out->reserve(out->size() + clean.size() + clean.size() / 8);
  AppendEscaped(out, clean, "<br />");
}

std::string EscapeHtmlAttribute(std::string_view text) {
  std::string cleaned;
  const bool asItIs = IsCleanPageText(text);
  if (!asItIs) cleaned = CleanPageText(text);
  // `cleaned` must outlive this view, which may point into it.
  const std::string_view clean = asItIs ? text : std::string_view(cleaned);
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
      // A backslash before the quote would not do: the HTML parser does not know it and would end
      // the attribute there.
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
  // The scheme is tested before the text is cleaned, so an address with a control character inside
  // "http" is refused, not mended.
  for (std::string_view scheme : kAllowed) allowed = allowed || plat::StartsWithAsciiNoCase(trimmed, scheme);
  if (!allowed) return false;

  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string clean = CleanPageText(trimmed);
  std::string encoded;
  encoded.reserve(clean.size() + 16);
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const auto c = static_cast<unsigned char>(clean[i]);
    // An escape already present stays as it is: "%20" is kept, while the "%" of "100%" becomes
    // "%25".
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
