/*
 * Translates between strftime formats, date pictures and their tokens, and reads the month and day
 * names of the user's locale. DatePictureFromStrftime builds tokens and joins them into a picture;
 * RemoveDayFromPicture splits a picture, drops the day fields and joins the rest. Both rely on
 * TokenizePicture and JoinPicture agreeing on the quoting rules, which keep plain words from being
 * read as fields.
 */
#include "date_picture.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "plat/text/ascii.h"
#include "plat/text/text.h"
#include "vlmimg/date_format.h"

namespace vlmimg {
namespace detail {
namespace {
bool IsFieldLetter(char c) { return c == 'd' || c == 'M' || c == 'y' || c == 'g'; }
}  // namespace

// "dd 'of' MMMM" becomes Field "dd", Literal " ", Quoted "of", Literal " " and Field "MMMM". A
// UTF-8 character outside quotes is split into one Literal per byte, and joining them in order
// restores it.
std::vector<PictureToken> TokenizePicture(const std::string& picture) {
  std::vector<PictureToken> tokens;
  std::size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    if (c == '\'') {
      std::string quoted;
      ++i;
      while (i < picture.size()) {
        if (picture[i] == '\'') {
          // Inside quotes a doubled quote stands for one: 'o''clock' gives o'clock. A quote that
          // is not closed runs to the end of the picture.
          if (i + 1 < picture.size() && picture[i + 1] == '\'') {
            quoted += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        quoted += picture[i++];
      }
      tokens.push_back({PictureToken::Quoted, quoted});
    } else if (IsFieldLetter(c)) {
      std::size_t end = i;
      while (end < picture.size() && picture[end] == c) ++end;
      tokens.push_back({PictureToken::Field, picture.substr(i, end - i)});
      i = end;
    } else {
      tokens.push_back({PictureToken::Literal, std::string(1, c)});
      ++i;
    }
  }
  return tokens;
}

std::string JoinPicture(const std::vector<PictureToken>& tokens) {
  std::string out;
  for (const PictureToken& t : tokens) {
    if (t.kind != PictureToken::Quoted) {
      out += t.text;
      continue;
    }
    out += '\'';
    // Quotes inside the text are doubled again, or TokenizePicture would end the quoted part
    // there.
    for (char c : t.text) out += (c == '\'') ? std::string("''") : std::string(1, c);
    out += '\'';
  }
  return out;
}

namespace {
std::string ToUtf8(const char* text, const std::string& codeset) {
  if (!text) return {};
  // "ANSI_X3.4-1968" is glibc's name for ASCII, the codeset of the plain C locale.
  if (codeset.empty() || plat::EqualsNoCase(codeset, "UTF-8") ||
      plat::EqualsNoCase(codeset, "ANSI_X3.4-1968"))
    return plat::LegacyToUtf8(text);
  plat::CharsetResult r = plat::CharsetToUtf8(text, codeset);
  return r.ok() ? r.text : plat::LegacyToUtf8(text);
}
}  // namespace

LocaleNames ReadUserLocaleNames() {
  // The empty name takes the locale from the environment without changing the process's global
  // one. LC_CTYPE is needed too, because CODESET is read from it.
  locale_t loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0))
    loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  LocaleNames names;
  // With no locale at all the names stay empty, and just a numeric format is supplied.
  if (loc == static_cast<locale_t>(0)) {
    names.shortDateFormat = "%m/%d/%y";
    return names;
  }
  const std::string codeset = nl_langinfo_l(CODESET, loc);
  for (int m = 0; m < 12; ++m) {
    names.shortMonths[m] = ToUtf8(nl_langinfo_l(ABMON_1 + m, loc), codeset);
    names.months[m] = ToUtf8(nl_langinfo_l(MON_1 + m, loc), codeset);
  }
  for (int d = 0; d < 7; ++d) {
    // ABDAY_1 and DAY_1 stand for Sunday, which matches the 0 that DayOfWeek returns for it.
    names.shortDays[d] = ToUtf8(nl_langinfo_l(ABDAY_1 + d, loc), codeset);
    names.days[d] = ToUtf8(nl_langinfo_l(DAY_1 + d, loc), codeset);
  }
  names.shortDateFormat = ToUtf8(nl_langinfo_l(D_FMT, loc), codeset);
  // The strings of nl_langinfo_l belong to the locale, so all are copied before it is freed.
  freelocale(loc);
  return names;
}

}  // namespace detail

using detail::PictureToken;

// "%d.%m.%Y" gives "dd.MM.yyyy", and "%d de %B" gives "dd 'de' MMMM".
std::string DatePictureFromStrftime(const std::string& format) {
  std::vector<PictureToken> tokens;
  auto field = [&](const char* f) { tokens.push_back({PictureToken::Field, f}); };
  auto literal = [&](char c) {
    // Letters must be quoted, or the "d" of "de" would be read as a day. Letters in a row share
    // one Quoted token.
    if (plat::IsAsciiLetter(c) || c == '\'') {
      if (tokens.empty() || tokens.back().kind != PictureToken::Quoted)
        tokens.push_back({PictureToken::Quoted, ""});
      tokens.back().text += c;
    } else {
      tokens.push_back({PictureToken::Literal, std::string(1, c)});
    }
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      literal(format[i]);
      continue;
    }
    // Of the flags just "-" matters, as it selects the unpadded field. Widths and the E and O
    // modifiers are skipped, so "%Ey" is treated like "%y".
    bool noPad = false;
    while (i + 1 < format.size() && std::strchr("-_0^#", format[i + 1])) noPad |= format[++i] == '-';
    while (i + 1 < format.size() && (plat::IsAsciiDigit(format[i + 1]) ||
                                     format[i + 1] == 'E' || format[i + 1] == 'O'))
      ++i;
    if (i + 1 >= format.size()) break;
    switch (format[++i]) {
      case 'd': field(noPad ? "d" : "dd"); break;
      case 'e': field("d"); break;
      case 'm': field(noPad ? "M" : "MM"); break;
      case 'y': field(noPad ? "y" : "yy"); break;
      case 'Y': field("yyyy"); break;
      case 'b': case 'h': field("MMM"); break;
      case 'B': field("MMMM"); break;
      case 'a': field("ddd"); break;
      case 'A': field("dddd"); break;
      case 'D': field("MM"); literal('/'); field("dd"); literal('/'); field("yy"); break;
      case 'F': field("yyyy"); literal('-'); field("MM"); literal('-'); field("dd"); break;
      case '%': literal('%'); break;
      case 'n': literal('\n'); break;
      case 't': literal('\t'); break;
      default: break;  // time fields and the like have no place in a date
    }
  }
  return detail::JoinPicture(tokens);
}

// Drops each day field with the text up to the next field, and keeps what stood before it:
// "M/d/yyyy" becomes "M/yyyy" and "dddd, d. MMMM yyyy" becomes "MMMM yyyy". With the day last, the
// text before it goes instead: "yyyy-MM-dd" becomes "yyyy-MM".
std::string RemoveDayFromPicture(const std::string& picture) {
  const std::vector<PictureToken> tokens = detail::TokenizePicture(picture);
  std::vector<PictureToken> out;
  auto isLetterRun = [](const PictureToken& t) {
    return t.kind == PictureToken::Field ||
           (t.kind == PictureToken::Literal && plat::IsAsciiLetter(t.text[0]));
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!(tokens[i].kind == PictureToken::Field && tokens[i].text[0] == 'd')) {
      out.push_back(tokens[i]);
      continue;
    }
    std::size_t next = i + 1;
    while (next < tokens.size() && !isLetterRun(tokens[next])) ++next;
    if (next == tokens.size()) {
      // The day stood at the end: its separator goes with it.
      while (!out.empty() && !isLetterRun(out.back())) out.pop_back();
      break;
    }
    // The loop's own increment then lands on the field that follows.
    i = next - 1;
  }
  return detail::JoinPicture(out);
}

}  // namespace vlmimg
