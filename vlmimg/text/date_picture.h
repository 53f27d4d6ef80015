#pragma once
// Date pictures of the d/M/y kind, split into tokens so that literal text in quotes is never read
// as a field. Private to the library.
#include <string>
#include <vector>

namespace vlmimg::detail {

struct PictureToken {
  enum Kind { Field, Quoted, Literal } kind;
  std::string text;  // Field: the run of one letter ("dd"); Quoted: the text between the quotes
                     // (a doubled quote already made single); Literal: one byte
};

std::vector<PictureToken> TokenizePicture(const std::string& picture);
std::string JoinPicture(const std::vector<PictureToken>& tokens);

// The user's locale names (UTF-8), index 0 = January / Sunday.
struct LocaleNames {
  std::string shortMonths[12];
  std::string months[12];
  std::string shortDays[7];
  std::string days[7];
  std::string shortDateFormat;  // strftime form, D_FMT
};
LocaleNames ReadUserLocaleNames();

}  // namespace vlmimg::detail
