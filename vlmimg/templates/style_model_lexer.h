#pragma once
// Tokens of the style-model header language.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vlmimg {

enum class StyleToken {
  kEnd,
  kError,  // a lexical error; the token's offset says where
  kNumber,
  kString,
  kIdentifier,
  kColour,
  kChar,  // any other single character
  kColor,  // keywords from here on
  kInt,
  kBool,
  kTrue,
  kFont,
  kFalse,
  kField,
  kVersion,
  kCss,
  kCssModel,
  kCssLarge,
  kCssHuge,
};

struct StyleLexeme {
  StyleToken kind = StyleToken::kEnd;
  std::size_t offset = 0;
  char ch = 0;            // kChar
  std::uint32_t number = 0;  // kNumber and kColour
  std::string text;       // kString and kIdentifier
  std::string error;      // kError
};

class StyleLexer {
 public:
  StyleLexer(const char* text, std::size_t length) : text_(text), length_(length) {}
  StyleLexeme Next();
  // 1-based line and column of an offset: the column counts from the last CR or LF before it.
  void Locate(std::size_t offset, int* line, int* column) const;

 private:
  bool SkipBlanksAndComments();
  StyleLexeme ReadString(std::size_t start);
  StyleLexeme ReadNumber(std::size_t start);
  StyleLexeme ReadWord(std::size_t start);
  StyleLexeme ReadColour(std::size_t start);

  const char* text_;
  std::size_t length_;
  std::size_t pos_ = 0;
};

}  // namespace vlmimg
