// The header lexer. Letters and digits are ASCII: identifiers and keywords are ASCII words, while
// strings may hold any bytes (UTF-8) except a line feed.
#include "style_model_lexer.h"

#include "plat/text/ascii.h"

namespace vlmimg {
namespace {

using plat::IsAsciiDigit;
using plat::IsAsciiLetter;

// Splits a style-model header into lexemes on demand. A call of Next skips blanks and comments
// from pos_, looks at one character and hands over to the reader for strings, numbers, words or
// colours; any other character is returned as it stands. The readers move pos_ past what they
// accept, so no lexemes are kept. Errors and the end of input come back as lexemes too, and Locate
// turns an offset into a line and column.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

struct Keyword {
  const char* word;
  StyleToken token;
};
constexpr Keyword kKeywords[] = {
    {"color", StyleToken::kColor},         {"int", StyleToken::kInt},
    {"bool", StyleToken::kBool},           {"true", StyleToken::kTrue},
    {"font", StyleToken::kFont},           {"false", StyleToken::kFalse},
    {"field", StyleToken::kField},         {"tkx_version", StyleToken::kVersion},
    {"tkx_css", StyleToken::kCss},         {"tkx_css_model", StyleToken::kCssModel},
    {"tkx_css_large", StyleToken::kCssLarge}, {"tkx_css_huge", StyleToken::kCssHuge},
};

StyleLexeme Error(std::size_t offset, const char* message) {
  StyleLexeme t;
  t.kind = StyleToken::kError;
  t.offset = offset;
  t.error = message;
  return t;
}

}  // namespace

void StyleLexer::Locate(std::size_t offset, int* line, int* column) const {
  if (offset > length_) offset = length_;
  int l = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') ++l;
    if (text_[i] == '\n' || text_[i] == '\r') lineStart = i + 1;
  }
  *line = l;
  *column = int(offset - lineStart) + 1;
}

// False when a comment runs to the end: that ends the input.
bool StyleLexer::SkipBlanksAndComments() {
  while (pos_ < length_) {
    const char c = text_[pos_];
    if (IsBlank(c)) {
      ++pos_;
    } else if (c == '/' && pos_ + 1 < length_ && text_[pos_ + 1] == '/') {
      while (pos_ < length_ && text_[pos_] != '\n') ++pos_;
    } else if (c == '/' && pos_ + 1 < length_ && text_[pos_ + 1] == '*') {
      const char* close = nullptr;
      // Starts after both opening characters, so the star of the opening cannot also be the star
      // of the close.
      for (std::size_t i = pos_ + 2; i + 1 < length_; ++i) {
        if (text_[i] == '*' && text_[i + 1] == '/') {
          close = text_ + i;
          break;
        }
      }
      if (!close) {
        pos_ = length_;
        return false;
      }
      pos_ = std::size_t(close - text_) + 2;
    } else {
      return true;
    }
  }
  return false;
}

StyleLexeme StyleLexer::Next() {
  if (!SkipBlanksAndComments()) {
    StyleLexeme end;
    // A fresh lexeme already has the kind kEnd. Further calls answer the same, as pos_ stays at
    // length_.
    end.offset = length_;
    return end;
  }
  const std::size_t start = pos_;
  const char c = text_[pos_];
  if (c == '"') return ReadString(start);
  if (IsAsciiDigit(c)) return ReadNumber(start);
  if (IsAsciiLetter(c)) return ReadWord(start);
  if (c == '#') return ReadColour(start);
  StyleLexeme t;
  t.kind = StyleToken::kChar;
  t.offset = start;
  t.ch = c;
  ++pos_;
  return t;
}

// A doubled quote stands for one quote and there are no other escapes: "a""b" yields a"b. An error
// carries the offset of the opening quote, not of the place where the line ended.
StyleLexeme StyleLexer::ReadString(std::size_t start) {
  StyleLexeme t;
  t.kind = StyleToken::kString;
  t.offset = start;
  ++pos_;
  for (;;) {
    if (pos_ >= length_ || text_[pos_] == '\n') return Error(start, "unterminated string");
    const char c = text_[pos_++];
    if (c != '"') {
      t.text += c;
    } else if (pos_ < length_ && text_[pos_] == '"') {
      t.text += '"';
      ++pos_;
    } else {
      return t;
    }
  }
}

StyleLexeme StyleLexer::ReadNumber(std::size_t start) {
  StyleLexeme t;
  t.kind = StyleToken::kNumber;
  t.offset = start;
  std::uint64_t v = 0;
  while (pos_ < length_ && IsAsciiDigit(text_[pos_])) {
    // With the check after every digit, v is at most 4294967295 here, so ten times that plus 9
    // stays well inside 64 bits.
    v = v * 10 + std::uint64_t(text_[pos_++] - '0');
    // A value must fit the 32 bits it is stored in; a longer run is refused, not wrapped.
    if (v > 0xFFFFFFFFull) return Error(start, "number too large");
  }
  t.number = std::uint32_t(v);
  return t;
}

// Next has seen a letter at start, so a word may contain an underscore but not begin with one. The
// whole word is compared, in any case: TKX_CSS is a keyword, tkx_css2 an identifier.
StyleLexeme StyleLexer::ReadWord(std::size_t start) {
  while (pos_ < length_ && (plat::IsAsciiAlnum(text_[pos_]) || text_[pos_] == '_')) ++pos_;
  StyleLexeme t;
  t.kind = StyleToken::kIdentifier;
  t.offset = start;
  t.text.assign(text_ + start, pos_ - start);
  for (const Keyword& k : kKeywords) {
    if (plat::EqualsAsciiNoCase(t.text, k.word)) {
      t.kind = k.token;
      break;
    }
  }
  return t;
}

// "#RRGGBB" becomes the COLORREF 0x00BBGGRR.
StyleLexeme StyleLexer::ReadColour(std::size_t start) {
  // start is below length_, so the subtraction cannot wrap.
  if (length_ - start < 7) return Error(start, "colour needs six hexadecimal digits");
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = plat::AsciiHexValue(text_[start + 1 + 2 * i]);
    const int lo = plat::AsciiHexValue(text_[start + 2 + 2 * i]);
    if (hi < 0 || lo < 0) return Error(start, "colour needs six hexadecimal digits");
    rgb[i] = hi * 16 + lo;
  }
  pos_ = start + 7;
  StyleLexeme t;
  t.kind = StyleToken::kColour;
  t.offset = start;
  // For "#FF8000" rgb is 255, 128, 0 and the number 0x000080FF.
  t.number = std::uint32_t(rgb[0]) | (std::uint32_t(rgb[1]) << 8) | (std::uint32_t(rgb[2]) << 16);
  return t;
}

}  // namespace vlmimg
