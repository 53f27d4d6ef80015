// The catalog collation against orders worked out by hand from the shelf rules: quotation mark,
// one ignored word, numeric digit runs, case-insensitive rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/collation.h"
#include "plat/com/bstr.h"
#include "plat/com/oleauto.h"
#include "plat/text/text.h"

namespace tarvik {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

enum class Words { kNone, kBuiltIn, kGerman, kAThenAB, kABThenA };

const IgnoredWordSet* WordsOf(Words w) {
  static const auto german = std::make_shared<IgnoredWordSet>(std::vector<std::u16string>{u"Die", u"Der", u"Das"});
  static const auto aThenAb = std::make_shared<IgnoredWordSet>(std::vector<std::u16string>{u"a", u"a b"});
  static const auto abThenA = std::make_shared<IgnoredWordSet>(std::vector<std::u16string>{u"a b", u"a"});
  switch (w) {
    case Words::kNone: return nullptr;
    case Words::kBuiltIn: return IgnoredWordSet::BuiltIn().get();
    case Words::kGerman: return german.get();
    case Words::kAThenAB: return aThenAb.get();
    case Words::kABThenA: return abThenA.get();
  }
  return nullptr;
}

struct CompareCase {
  const char* a;  // UTF-8; compared as UTF-16 by CompareW and as is by CompareA
  const char* b;
  std::uint32_t flags;
  Words words;
  int expected;  // sign
};

const CompareCase kCompareCases[] = {
    // Ignored words
    {"The Beatles", "Beatles", 0, Words::kBuiltIn, 0},
    {"THE beatles", "beatles", 0, Words::kBuiltIn, 0},
    {"The  \tBeatles", "Beatles", 0, Words::kBuiltIn, 0},
    {"An Album", "Album", 0, Words::kBuiltIn, 0},
    {"An Album", "Alpha", 0, Words::kBuiltIn, -1},    // sorts under "Album"
    {"A Day", "Day", 0, Words::kBuiltIn, 0},
    {"A-ha", "-ha", 0, Words::kBuiltIn, 1},           // no white space after "A": nothing skipped
    {"Them", "m", 0, Words::kBuiltIn, 1},             // "the" must be followed by white space
    {"The", "", 0, Words::kBuiltIn, 1},               // "the" alone stays
    {"The A Team", "A Team", 0, Words::kBuiltIn, -1}, // one word at most: "A Team" against "Team"
    {"Meet the Beatles", "Meet Beatles", 0, Words::kBuiltIn, 1},  // only at the start
    {"The Beatles", "Beatles", kCollateKeepIgnoredWords, Words::kBuiltIn, 1},
    {"The Beatles", "Beatles", 0, Words::kNone, 1},
    {"The Beatles", "Beatles", 0, Words::kGerman, 1},
    {"Die \xC3\x84rzte", "\xC3\xA4rzte", 0, Words::kGerman, 0},
    {"A B C", "B C", 0, Words::kAThenAB, 0},          // the first word of the list that fits wins
    {"A B C", "C", 0, Words::kABThenA, 0},
    // Quotation marks
    {"\"Heroes", "Heroes", 0, Words::kBuiltIn, 0},
    {"\"Heroes\"", "Heroes", 0, Words::kBuiltIn, 1},
    {"\"\"X", "X", 0, Words::kBuiltIn, -1},           // one mark only: '"' sorts before 'x'
    {"\"The Wall", "Wall", 0, Words::kBuiltIn, 0},
    {"The \"Wall", "Wall", 0, Words::kBuiltIn, -1},   // the mark comes first or not at all
    // Digit runs
    {"Track 9", "Track 10", 0, Words::kNone, -1},
    {"Vol. 2", "Vol. 10", 0, Words::kNone, -1},
    {"track 10", "Track 10", 0, Words::kNone, 0},
    {"TRACK 2", "track 10", 0, Words::kNone, -1},
    {"Track 010", "Track 10", 0, Words::kNone, 0},
    {"Track 010b", "Track 10a", 0, Words::kNone, 1},  // equal numbers: the rest decides
    {"Disc 02", "Disc 2", 0, Words::kNone, 0},
    {"Disc 9 b", "Disc 9 a", 0, Words::kNone, 1},
    {"1.2.10", "1.2.9", 0, Words::kNone, 1},
    {"10", "9", 0, Words::kNone, 1},
    {"a10", "ab1", 0, Words::kNone, -1},              // prefixes of different length: plain '1' < 'b'
    {"abc1", "ab1", 0, Words::kNone, 1},              // plain: 'c' > '1'
    {"abc", "ab1", 0, Words::kNone, 1},
    {"Track", "Track 1", 0, Words::kNone, -1},
    {"Part 2147483648", "Part 2147483647", 0, Words::kNone, 1},   // past 32-bit signed
    {"Part 4294967296", "Part 4294967295", 0, Words::kNone, 1},   // past 32-bit unsigned
    {"Part 18446744073709551616", "Part 18446744073709551615", 0, Words::kNone, 1},  // past 64 bits
    {"Part 123456789012345678901234", "Part 123456789012345678901235", 0, Words::kNone, -1},
    {"Part 99999999999999999999999", "Part 100", 0, Words::kNone, 1},
    {"Part 0000000000000000000000000007", "Part 7", 0, Words::kNone, 0},
    {"Part 0000000000000000000000000007 b", "Part 7 a", 0, Words::kNone, 1},
    {"Part 00", "Part 0", 0, Words::kNone, 0},
    // Case-insensitive rest, beyond ASCII
    {"\xC3\x89LAN", "\xC3\xA9lan", 0, Words::kNone, 0},                       // ÉLAN, élan
    {"\xCE\x91\xCE\x92\xCE\x93", "\xCE\xB1\xCE\xB2\xCE\xB3", 0, Words::kNone, 0},  // ΑΒΓ, αβγ
    {"abc", "abd", 0, Words::kNone, -1},
    {"ab", "abc", 0, Words::kNone, -1},
    {"\xF0\x9D\x84\x9E" "a", "\xF0\x9D\x84\x9E" "b", 0, Words::kNone, -1},   // after a non-BMP character
    {"\xEF\xBC\xA1", "\xF0\x9D\x84\x9E", 0, Words::kNone, -1},  // U+FF21 before U+1D11E, by code point
    {"", "", 0, Words::kBuiltIn, 0},
};

class CompareTable : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareTable, WideAndUtf8FormsSortAsTheShelfRulesSay) {
  const CompareCase& c = GetParam();
  const std::u16string wa = plat::Utf8ToUtf16(c.a), wb = plat::Utf8ToUtf16(c.b);
  const IgnoredWordSet* words = WordsOf(c.words);
  EXPECT_EQ(Sign(collation::CompareW(wa.c_str(), wb.c_str(), c.flags, words)), c.expected);
  EXPECT_EQ(Sign(collation::CompareW(wb.c_str(), wa.c_str(), c.flags, words)), -c.expected);
  EXPECT_EQ(Sign(collation::CompareA(c.a, c.b, c.flags, words)), c.expected);
  EXPECT_EQ(Sign(collation::CompareA(c.b, c.a, c.flags, words)), -c.expected);
}

INSTANTIATE_TEST_SUITE_P(Collation, CompareTable, ::testing::ValuesIn(kCompareCases));

TEST(Collation, NullTexts) {
  // CompareW: a null text equals an empty one and is below any non-empty one.
  EXPECT_EQ(collation::CompareW(nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(collation::CompareW(nullptr, u"", 0, nullptr), 0);
  EXPECT_EQ(collation::CompareW(u"", nullptr, 0, nullptr), 0);
  EXPECT_LT(collation::CompareW(nullptr, u"a", 0, nullptr), 0);
  EXPECT_GT(collation::CompareW(u"a", nullptr, 0, nullptr), 0);
  EXPECT_LT(collation::CompareW(nullptr, u"\"", 0, nullptr), 0);  // non-empty, whatever it holds
  // CompareA: a null text is an empty text, then the rules apply.
  EXPECT_EQ(collation::CompareA(nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(collation::CompareA(nullptr, "", 0, nullptr), 0);
  EXPECT_LT(collation::CompareA(nullptr, "a", 0, nullptr), 0);
  EXPECT_GT(collation::CompareA("a", nullptr, 0, nullptr), 0);
  EXPECT_EQ(collation::CompareA(nullptr, "\"", 0, nullptr), 0);
}

TEST(Collation, LegacyBytesReadThroughTheLegacyCodePage) {
  // 0xC9 alone is not UTF-8: read as Windows-1252 it is É.
  EXPECT_EQ(collation::CompareA("\xC9LAN", "\xC3\xA9lan", 0, nullptr), 0);
  EXPECT_EQ(collation::CompareA("The \xC9LAN", "\xC3\xA9lan", 0, IgnoredWordSet::BuiltIn().get()), 0);
}

TEST(Collation, ShelfOrderOfAList) {
  std::vector<std::string> titles = {"Track 10", "The Track 9", "\"Track 1\"", "track 2", "A Track 100", "Track"};
  std::sort(titles.begin(), titles.end(), [](const std::string& x, const std::string& y) {
    return collation::CompareA(x.c_str(), y.c_str(), 0, IgnoredWordSet::BuiltIn().get()) < 0;
  });
  const std::vector<std::string> shelf = {"Track", "\"Track 1\"", "track 2", "The Track 9", "Track 10", "A Track 100"};
  EXPECT_EQ(titles, shelf);
}

struct InitialCase {
  plat::VARTYPE vt;
  plat::LONG number;
  const char* text;  // UTF-8, or null for a null BSTR
  Words words;
  char16_t expected;
};

const InitialCase kInitialCases[] = {
    {plat::VT_I4, 0, nullptr, Words::kBuiltIn, u'0'},
    {plat::VT_I4, -7, nullptr, Words::kBuiltIn, u'0'},
    {plat::VT_I4, 65, nullptr, Words::kBuiltIn, u'0'},
    {plat::VT_BSTR, 0, "Beatles", Words::kBuiltIn, u'B'},
    {plat::VT_BSTR, 0, "beatles", Words::kBuiltIn, u'B'},
    {plat::VT_BSTR, 0, "The Beatles", Words::kBuiltIn, u'B'},
    {plat::VT_BSTR, 0, "The Beatles", Words::kNone, u'T'},
    {plat::VT_BSTR, 0, "an album", Words::kBuiltIn, u'A'},
    {plat::VT_BSTR, 0, "\"Heroes\"", Words::kBuiltIn, u'H'},
    {plat::VT_BSTR, 0, "\"the end", Words::kBuiltIn, u'E'},
    {plat::VT_BSTR, 0, "2 Unlimited", Words::kBuiltIn, u'0'},
    {plat::VT_BSTR, 0, "The 4 Seasons", Words::kBuiltIn, u'0'},
    {plat::VT_BSTR, 0, "...And Justice", Words::kBuiltIn, kSortInitialOther},
    {plat::VT_BSTR, 0, "The ", Words::kBuiltIn, kSortInitialOther},  // only an ignored word and space
    {plat::VT_BSTR, 0, "\"", Words::kBuiltIn, kSortInitialOther},
    {plat::VT_BSTR, 0, "The", Words::kBuiltIn, u'T'},
    {plat::VT_BSTR, 0, " Space", Words::kBuiltIn, kSortInitialOther},
    {plat::VT_BSTR, 0, "\xC3\xA9lan", Words::kBuiltIn, u'\u00C9'},          // élan -> É
    {plat::VT_BSTR, 0, "\xCF\x89mega", Words::kBuiltIn, u'\u03A9'},         // ω -> Ω
    {plat::VT_BSTR, 0, "\xD0\xB6", Words::kBuiltIn, u'\u0416'},             // ж -> Ж
    {plat::VT_BSTR, 0, "\xE6\x97\xA5\xE6\x9C\xAC", Words::kBuiltIn, u'\u65E5'},  // 日本: a letter without case
    {plat::VT_BSTR, 0, "\xF0\x9D\x84\x9E", Words::kBuiltIn, kSortInitialOther},  // beyond 16 bits
    {plat::VT_BSTR, 0, "Die \xC3\xA4rzte", Words::kGerman, u'\u00C4'},
    {plat::VT_BSTR, 0, "", Words::kBuiltIn, 0},
    {plat::VT_BSTR, 0, nullptr, Words::kBuiltIn, 0},
    {plat::VT_EMPTY, 0, nullptr, Words::kBuiltIn, 0},
    {plat::VT_I2, 5, nullptr, Words::kBuiltIn, 0},
    {plat::VT_UI4, 5, nullptr, Words::kBuiltIn, 0},
};

class InitialTable : public ::testing::TestWithParam<InitialCase> {};

TEST_P(InitialTable, SortInitial) {
  const InitialCase& c = GetParam();
  plat::VARIANT v;
  plat::VariantInit(&v);
  v.vt = c.vt;
  if (c.vt == plat::VT_BSTR) {
    v.bstrVal = c.text ? plat::SysAllocStringUtf8(c.text) : nullptr;
  } else {
    v.lVal = c.number;
  }
  EXPECT_EQ(static_cast<int>(collation::GetSortInitial(&v, WordsOf(c.words))), static_cast<int>(c.expected))
      << (c.text ? c.text : "(no text)");
  plat::VariantClear(&v);
}

INSTANTIATE_TEST_SUITE_P(Collation, InitialTable, ::testing::ValuesIn(kInitialCases));

TEST(Collation, SortInitialOfNoValue) { EXPECT_EQ(collation::GetSortInitial(nullptr, nullptr), 0); }

TEST(Collation, CollationIdFromLanguageCode) {
  struct {
    const char* code;
    std::uint32_t id;
  } const cases[] = {
      {"en", 0x00006E65}, {"de", 0x00006564}, {"ptbr", 0x72627470}, {"chs", 0x00736863}, {"e", 0x00000065}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(collation::CollationIdFromLanguageCode(c.code), c.id) << c.code;
}

TEST(Collation, WordSetKeepsEveryForm) {
  const IgnoredWordSet set({u"Die", u"\u00DCber"});
  ASSERT_EQ(set.Size(), 2u);
  EXPECT_EQ(set.Words()[1].wide, u"\u00DCber");
  EXPECT_EQ(set.Words()[1].ansi, "\xC3\x9C" "ber");
  EXPECT_FALSE(set.IsBuiltIn());
  EXPECT_TRUE(set.SameWords({u"Die", u"\u00DCber"}));
  EXPECT_FALSE(set.SameWords({u"die", u"\u00DCber"}));  // case counts when lists are compared
  EXPECT_FALSE(set.SameWords({u"Die"}));
  const auto builtIn = IgnoredWordSet::BuiltIn();
  EXPECT_TRUE(builtIn->IsBuiltIn());
  EXPECT_TRUE(builtIn->SameWords({u"a", u"an", u"the"}));
}

}  // namespace
}  // namespace tarvik
