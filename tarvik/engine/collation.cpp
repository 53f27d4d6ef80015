#include "engine/collation.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "plat/text/compare.h"
#include "plat/text/text.h"

namespace tarvik {
namespace {

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Case folding with the ASCII letters inline: they are nearly every character compared.
inline char32_t Fold(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  return plat::FoldCase(c);
}

// Unicode's White_Space property: the same set whatever the process locale says.
bool IsWhiteSpace(char32_t c) {
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return true;
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A NUL-terminated UTF-16 text read by code points (an unpaired surrogate stands for itself).
struct Utf16Text {
  const char16_t* p;
  char32_t Peek() const {
    const char32_t u = p[0];
    if (IsHighSurrogate(u) && IsLowSurrogate(p[1])) return 0x10000 + ((u - 0xD800) << 10) + (p[1] - 0xDC00);
    return u;
  }
  void Next() { p += (IsHighSurrogate(p[0]) && IsLowSurrogate(p[1])) ? 2 : 1; }
};

// A NUL-terminated text of valid UTF-8 read by code points.
struct Utf8Text {
  const unsigned char* p;
  static int Length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }
  char32_t Peek() const {
    switch (Length(p[0])) {
      case 1: return p[0];
      case 2: return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      case 3: return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      default: return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    }
  }
  void Next() { p += Length(p[0]); }
};

template <class Text>
void SkipQuote(Text& t) {
  if (t.Peek() == U'"') t.Next();
}

// Skips the first word of the list that starts the text and is followed by white space, with
// all the white space after it. At most one word, and only at the start.
template <class Text>
void SkipIgnoredWord(Text& t, const IgnoredWordSet* words) {
  if (!words) return;
  const char32_t first = Fold(t.Peek());
  for (const IgnoredWord& w : words->Words()) {
    if (w.folded.empty() || w.folded[0] != first) continue;
    Text q = t;
    bool match = true;
    for (char32_t wc : w.folded) {
      const char32_t c = q.Peek();
      if (c == 0 || Fold(c) != wc) {
        match = false;
        break;
      }
      q.Next();
    }
    if (!match || !IsWhiteSpace(q.Peek())) continue;
    while (IsWhiteSpace(q.Peek())) q.Next();
    t = q;
    return;
  }
}

// Compares two runs of digits by value, exactly, however long they are (a longer run of
// significant digits is the larger number), and moves both texts past their runs.
template <class Text>
int CompareDigitRuns(Text& a, Text& b) {
  while (a.Peek() == U'0') a.Next();
  while (b.Peek() == U'0') b.Next();
  Text sa = a, sb = b;
  std::size_t la = 0, lb = 0;
  for (; IsDigit(a.Peek()); ++la) a.Next();
  for (; IsDigit(b.Peek()); ++lb) b.Next();
  if (la != lb) return la < lb ? -1 : 1;
  for (; la > 0; --la, sa.Next(), sb.Next()) {
    if (sa.Peek() != sb.Peek()) return sa.Peek() < sb.Peek() ? -1 : 1;
  }
  return 0;
}

// The shelf order, in one pass. Text before a digit run is compared after case folding; where
// both texts reach a digit run at the same place after equal text, the runs compare by value and
// the comparison goes on after them. Anywhere else the first pair that differs after folding
// decides, which is what comparing "the rest" gives when the texts before their first digits
// differ in length or in content, or when a text has no digit left.
template <class Text>
int CompareTexts(Text a, Text b, std::uint32_t flags, const IgnoredWordSet* words) {
  SkipQuote(a);
  SkipQuote(b);
  if (!(flags & kCollateKeepIgnoredWords)) {
    SkipIgnoredWord(a, words);
    SkipIgnoredWord(b, words);
  }
  for (;;) {
    const char32_t ca = a.Peek(), cb = b.Peek();
    if (IsDigit(ca) && IsDigit(cb)) {
      if (int r = CompareDigitRuns(a, b)) return r;
      continue;
    }
    const char32_t fa = Fold(ca), fb = Fold(cb);
    if (fa != fb) return static_cast<int>(fa) - static_cast<int>(fb);
    if (fa == 0) return 0;
    a.Next();
    b.Next();
  }
}

// Unicode letters and their upper case, whatever locale the process runs in.
locale_t UnicodeCtype() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

bool IsLetter(char16_t c) {
  if (locale_t loc = UnicodeCtype()) return iswalpha_l(c, loc) != 0;
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t ToUpper(char16_t c) {
  if (locale_t loc = UnicodeCtype()) {
    const wint_t u = towupper_l(c, loc);
    return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
  }
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

std::u32string FoldedCodePoints(const std::u16string& word) {
  std::u32string out;
  Utf16Text t{word.c_str()};
  // A word may hold a NUL unit; it then matches only up to there, like a terminated text.
  for (char32_t c = t.Peek(); c != 0; c = t.Peek()) {
    out.push_back(plat::FoldCase(c));
    t.Next();
  }
  return out;
}

}  // namespace

IgnoredWordSet::IgnoredWordSet(const std::vector<std::u16string>& words, bool builtIn) : builtIn_(builtIn) {
  words_.reserve(words.size());
  for (const std::u16string& w : words) words_.push_back({w, plat::Utf16ToUtf8(w), FoldedCodePoints(w)});
}

std::shared_ptr<const IgnoredWordSet> IgnoredWordSet::BuiltIn() {
  static const std::shared_ptr<const IgnoredWordSet> builtIn =
      std::make_shared<const IgnoredWordSet>(std::vector<std::u16string>{u"a", u"an", u"the"}, true);
  return builtIn;
}

bool IgnoredWordSet::SameWords(const std::vector<std::u16string>& words) const {
  if (words.size() != words_.size()) return false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != words_[i].wide) return false;
  }
  return true;
}

namespace collation {

int CompareW(const char16_t* a, const char16_t* b, std::uint32_t flags, const IgnoredWordSet* words) {
  if (!a) return (b && *b) ? -1 : 0;
  if (!b) return *a ? 1 : 0;
  return CompareTexts(Utf16Text{a}, Utf16Text{b}, flags, words);
}

int CompareA(const char* a, const char* b, std::uint32_t flags, const IgnoredWordSet* words) {
  if (!a) a = "";
  if (!b) b = "";
  if (plat::IsValidUtf8(a) && plat::IsValidUtf8(b)) {
    return CompareTexts(Utf8Text{reinterpret_cast<const unsigned char*>(a)},
                        Utf8Text{reinterpret_cast<const unsigned char*>(b)}, flags, words);
  }
  // Bytes from older programs: read through the legacy code page, as everywhere in the suite.
  const std::u16string wa = plat::Utf8ToUtf16(a);
  const std::u16string wb = plat::Utf8ToUtf16(b);
  return CompareTexts(Utf16Text{wa.c_str()}, Utf16Text{wb.c_str()}, flags, words);
}

char16_t GetSortInitial(const plat::VARIANT* value, const IgnoredWordSet* words) {
  if (!value) return 0;
  if (value->vt == plat::VT_I4) return u'0';
  if (value->vt != plat::VT_BSTR || plat::SysStringLen(value->bstrVal) == 0) return 0;
  Utf16Text t{value->bstrVal};
  SkipQuote(t);
  SkipIgnoredWord(t, words);
  const char16_t c = *t.p;
  if (IsDigit(c)) return u'0';
  if (c != 0 && IsLetter(c)) return ToUpper(c);
  return kSortInitialOther;
}

std::uint32_t CollationIdFromLanguageCode(std::string_view code) {
  const auto at = [&](std::size_t i) -> std::int32_t {
    return i < code.size() ? static_cast<signed char>(code[i]) : 0;
  };
  std::int32_t id = at(0) | (at(1) << 8);
  if (at(2) != 0) id |= (at(2) | (at(3) << 8)) << 16;
  return static_cast<std::uint32_t>(id);
}

}  // namespace collation
}  // namespace tarvik
