// UTF-8 and UTF-16 conversion and strict UTF-8 validation.
#include "utf_codec.h"

#include <cstdint>
#include <cstring>

#include "plat/text/text.h"

namespace plat {

// Picks the shortest form by range and does no checking, so the caller must pass a real code
// point. U+20AC, for example, takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace text_detail {

namespace {
// Lies above 0x10FFFF, so it can't be mistaken for a decoded character.
constexpr char32_t kNoChar = 0xFFFFFFFF;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
}  // namespace

// The caller must make sure `pos` is inside `s`, since the first byte is read without a check.
char32_t DecodeUtf8(std::string_view s, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only start overlong two-byte forms and F5 upwards would pass 0x10FFFF, so they
  // end in the last branch together with stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kNoChar;
  }
  // A sequence cut off by the end of the text is rejected before its missing bytes are read.
  if (s.size() - pos < len) return kNoChar;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (!IsContinuation(b)) return kNoChar;
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` catches overlong forms that the lead byte can't reveal: E0 80 AF decodes to 0x2F, which
  // is below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kNoChar;
  pos += len;
  return cp;
}

bool IsBadChar(char32_t c) { return c == kNoChar; }

// U+1F600 leaves 0xF600 after the subtraction; its top ten bits give D83D and its low ten bits
// DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Looks at the lead byte alone, so a length here doesn't mean DecodeUtf8 will accept the sequence:
// C0 gives 2 but is refused there.
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace text_detail

using namespace text_detail;

bool IsValidUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Runs of ASCII are the common case: eight bytes at a time.
    if (pos + 8 <= bytes.size()) {
      std::uint64_t word;
      // memcpy allows the read at an unaligned position.
      std::memcpy(&word, bytes.data() + pos, 8);
      // Tests the top bit of each of the eight bytes at once, which works in either byte order.
      if ((word & 0x8080808080808080ull) == 0) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (IsBadChar(DecodeUtf8(bytes, pos))) return false;
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // Written in place into room for the longest result (three bytes a unit), then cut.
  std::string out(text.size() * 3, '\0');
  char* w = out.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      *w++ = static_cast<char>(c);
      continue;
    }
    // Only a high surrogate directly followed by a low one is joined; the bound on `i + 1` covers
    // a high surrogate at the very end.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A lone surrogate has no valid UTF-8 form. The replacement takes three bytes, so it still
      // fits the room for its unit.
      c = kReplacementChar;
    }
    if (c < 0x800) {
      *w++ = static_cast<char>(0xC0 | (c >> 6));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *w++ = static_cast<char>(0xE0 | (c >> 12));
      *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *w++ = static_cast<char>(0xF0 | (c >> 18));
      *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  // Declared outside the branch because `text` may go on viewing its buffer until the function
  // returns.
  std::string legacy;
  if (!IsValidUtf8(text)) {
    legacy = LegacyToUtf8(text);
    text = legacy;
  }
  // Valid UTF-8 never needs more units than it has bytes: written in place, then cut.
  std::u16string out(text.size(), u'\0');
  char16_t* w = out.data();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      *w++ = static_cast<char16_t>(b);
      ++pos;
      continue;
    }
    // The result isn't tested because `text` must be valid UTF-8 by now, including what
    // LegacyToUtf8 returned; progress of the loop depends on it.
    char32_t cp = DecodeUtf8(text, pos);
    if (cp < 0x10000) {
      *w++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *w++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return out;
}

}  // namespace plat
