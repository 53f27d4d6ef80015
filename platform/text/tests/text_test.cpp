// Expected bytes below were produced with Python's codecs and iconv(1) and written out by hand.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "plat/text/text.h"

namespace {

using plat::CharsetStatus;

// Every test that changes the process-wide legacy page puts the default back.
class LegacyPageTest : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT has ended the test body early, so a page set halfway through a
  // test does not reach the tests that count on Windows-1252.
  void TearDown() override { ASSERT_TRUE(plat::SetLegacyCodePage("WINDOWS-1252")); }
};

struct Utf8To16Case {
  const char* name;
  std::string in;
  std::u16string out;
};

// A plain TEST, so it depends on the page being the default when it starts. Input that is not
// valid UTF-8 is expected to be read byte by byte as Windows-1252: the cut-off E2 82 becomes
// U+00E2 and U+201A, not one replacement character.
TEST(Utf8ToUtf16, ValidUtf8AndLegacyFallbackWithDefaultPage) {
  // The pair for U+1D11E comes from 0x1D11E - 0x10000 = 0xD11E: the upper bits 0x34 give D834 and
  // the lower ten bits 0x11E give DD1E. The literal "a\x81" "b" is split because b would otherwise
  // be read as another hex digit.
  const Utf8To16Case cases[] = {
      {"empty", "", u""},
      {"ascii", "Abc", u"Abc"},
      {"latin1", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"euro", "\xE2\x82\xAC", u"\u20AC"},
      {"astral", "\xF0\x9D\x84\x9E", std::u16string{char16_t(0xD834), char16_t(0xDD1E)}},
      {"cp1252 text", "\xE9t\xE9", u"\u00E9t\u00E9"},
      {"cp1252 euro", "\x80", u"\u20AC"},
      {"cp1252 undefined byte", "a\x81" "b", u"a\uFFFDb"},
      {"overlong slash", "\xC0\xAF", u"\u00C0\u00AF"},
      {"encoded surrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
      {"cut-off sequence", "\xE2\x82", u"\u00E2\u201A"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::Utf8ToUtf16(c.in), c.out) << c.name;
}

// Each unpaired surrogate becomes one U+FFFD, the bytes EF BF BD. In the last case the first D800
// has no partner, but the second must still join DC00 to make U+10000, so a decoder may not
// swallow the unit after a lone high surrogate.
TEST(Utf16ToUtf8, PairsAndUnpairedSurrogates) {
  const struct {
    const char* name;
    std::u16string in;
    std::string out;
  } cases[] = {
      {"bmp", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {"pair", {char16_t(0xD834), char16_t(0xDD1E)}, "\xF0\x9D\x84\x9E"},
      {"lone high", {char16_t(0xD800)}, "\xEF\xBF\xBD"},
      {"lone low then a", {char16_t(0xDC00), u'a'}, "\xEF\xBF\xBD" "a"},
      {"high high low", {char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)},
       "\xEF\xBF\xBD\xF0\x90\x80\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::Utf16ToUtf8(c.in), c.out) << c.name;
}

// The cases sit on both sides of each limit. C1 BF would spell U+007F in two bytes and is refused
// as overlong, while C2 80 is the lowest two-byte sequence; F4 90 80 80 would be U+110000, one
// past the last code point.
TEST(IsValidUtf8, BoundariesOfTheEncoding) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"\x7F", true},
      {"\xC2\x80", true},
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x80\x80", false},      // overlong
      {"\xED\x9F\xBF", true},       // last before surrogates
      {"\xED\xA0\x80", false},      // surrogate
      {"\xEE\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xC2", false},              // cut off
      {"a\x80", false},             // stray continuation
  };
  for (const auto& c : cases) EXPECT_EQ(plat::IsValidUtf8(c.bytes), c.valid) << c.bytes.size();
}

TEST(IsValidUtf8, AFaultIsFoundWhereverItStandsInALongText) {
  // Long ASCII runs are checked a word at a time: a bad byte in any place of a word, and a
  // sequence cut at the end, must still be seen.
  const std::string ascii(40, 'a');
  // Forty letters span several machine words, so moving the fault through each index puts it at
  // every offset within a word.
  for (std::size_t at = 0; at < ascii.size(); ++at) {
    std::string bad = ascii;
    // FF occurs nowhere in UTF-8, so this one byte is enough to make the text invalid.
    bad[at] = '\xFF';
    EXPECT_FALSE(plat::IsValidUtf8(bad)) << at;
    std::string good = ascii;
    // One letter gives way to two bytes, so the text grows to 41 and the letters after it shift by
    // one. This shows that the check finds its way back to the ASCII run after a longer character.
    good.replace(at, 1, "\xC3\xA9");
    EXPECT_TRUE(plat::IsValidUtf8(good)) << at;
    // Puts the first two bytes of a three-byte sequence after at letters, so the text ends in the
    // middle of a character at lengths from 2 to 41.
    EXPECT_FALSE(plat::IsValidUtf8(ascii.substr(0, at) + "\xE2\x82")) << at;
  }
}

// The same byte E8 reads as U+00E8 or U+010D depending on the page. The bare "1251" works because
// SetLegacyCodePage puts CP before a name made only of digits, and the SHIFT_JIS case needs its
// bytes converted together, since each character takes two.
TEST_F(LegacyPageTest, ConfiguredPageDecidesHowNonUtf8BytesRead) {
  const struct {
    const char* page;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"WINDOWS-1252", "\xE8", "\xC3\xA8"},                 // è
      {"CP1250", "\xE8", "\xC4\x8D"},                       // č
      {"1251", "\xC0", "\xD0\x90"},                         // А, bare code page number
      {"SHIFT_JIS", "\x82\xA0\x82\xA2", "\xE3\x81\x82\xE3\x81\x84"},  // あい read as a whole
  };
  for (const auto& c : cases) {
    // Fatal on failure, because the checks below would otherwise read through the page left by the
    // previous case.
    ASSERT_TRUE(plat::SetLegacyCodePage(c.page)) << c.page;
    EXPECT_EQ(plat::LegacyToUtf8(c.bytes), c.utf8) << c.page;
    // Valid UTF-8 never goes through the page.
    EXPECT_EQ(plat::LegacyToUtf8("\xC3\xA8"), "\xC3\xA8") << c.page;
  }
}

TEST_F(LegacyPageTest, UnknownPageIsRefusedAndTheOldOneStays) {
  // Starts from a page that is not the default, so that a refused call falling back to
  // Windows-1252 would show: E8 would then read as U+00E8 instead of U+010D.
  ASSERT_TRUE(plat::SetLegacyCodePage("CP1250"));
  EXPECT_FALSE(plat::SetLegacyCodePage("NO-SUCH-CHARSET"));
  // The empty name is not a row of digits, so it gets no CP prefix, and IconvHandle refuses to
  // open it.
  EXPECT_FALSE(plat::SetLegacyCodePage(""));
  EXPECT_EQ(plat::LegacyCodePage(), "CP1250");
  EXPECT_EQ(plat::LegacyToUtf8("\xE8"), "\xC4\x8D");
}

// Utf8ToLegacy names no substitute of its own, so the question mark expected here comes from the
// default argument of Utf8ToCharset. The Cyrillic letter is lost under Windows-1252 and becomes C0
// once the page is CP1251.
TEST_F(LegacyPageTest, Utf8ToLegacyWritesThePageAndSubstitutes) {
  EXPECT_EQ(plat::Utf8ToLegacy("\xC3\xA9\xE2\x82\xAC"), "\xE9\x80");
  EXPECT_EQ(plat::Utf8ToLegacy("\xD0\x90"), "?");  // Cyrillic А is not in Windows-1252
  ASSERT_TRUE(plat::SetLegacyCodePage("CP1251"));
  EXPECT_EQ(plat::Utf8ToLegacy("\xD0\x90"), "\xC0");
}

// Bad bytes do not make the conversion fail: the status stays Ok and U+FFFD stands in their place.
// For a, FF, b the loop converts a, adds the replacement, skips one byte and goes on with b. The
// cut-off E2 82 gives a single replacement, because the loop ends there.
TEST(CharsetToUtf8, NamedSetsAndBadInput) {
  const struct {
    // The UTF-16 row passes its length of 4 explicitly, as a std::string made from the literal
    // alone would stop at the zero byte after A.
    const char* charset;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"ISO-8859-1", "\xE4\xF6\xFC", "\xC3\xA4\xC3\xB6\xC3\xBC"},
      {"ISO-8859-15", "\xA4", "\xE2\x82\xAC"},
      {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"utf-16le", std::string("A\0\xAC\x20", 4), "A\xE2\x82\xAC"},
      {"UTF-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},     // invalid byte
      {"UTF-8", "a\xE2\x82", "a\xEF\xBF\xBD"},         // cut off at the end
      {"WINDOWS-1252", "x\x81y", "x\xEF\xBF\xBDy"},    // byte the page leaves undefined
  };
  for (const auto& c : cases) {
    const plat::CharsetResult r = plat::CharsetToUtf8(c.bytes, c.charset);
    EXPECT_TRUE(r.ok()) << c.charset;
    EXPECT_EQ(r.text, c.utf8) << c.charset;
  }
}

TEST(CharsetConversion, UnknownSetIsAClearError) {
  // The empty name is tested beside the unknown one because iconv could take it for the character
  // set of the locale; IconvHandle never passes it on.
  for (const char* name : {"NO-SUCH-CHARSET", ""}) {
    const plat::CharsetResult in = plat::CharsetToUtf8("abc", name);
    EXPECT_EQ(in.status, CharsetStatus::UnknownCharset) << name;
    EXPECT_TRUE(in.text.empty());
    EXPECT_EQ(plat::Utf8ToCharset("abc", name).status, CharsetStatus::UnknownCharset) << name;
    EXPECT_FALSE(plat::IsKnownCharset(name));
  }
  EXPECT_STREQ(plat::CharsetStatusText(CharsetStatus::UnknownCharset), "unknown character set");
  EXPECT_TRUE(plat::IsKnownCharset("ISO-8859-1"));
}

// Covers the three outcomes: written as it is, written with the substitute, and refused when the
// substitute is empty. The euro sign is three bytes of input but yields one question mark, since
// the loop steps over a whole sequence and not a byte.
TEST(Utf8ToCharset, WritesTheSetAndHandlesUnmappableCharacters) {
  const struct {
    const char* name;
    std::string utf8;
    const char* charset;
    std::string substitute;
    CharsetStatus status;
    std::string bytes;
    // Counts bytes of the UTF-8 text up to the character that could not be written: 2 for the euro
    // sign after "ab". It stays 0 when the conversion succeeds, and a refusal also clears the text
    // already converted.
    size_t offset;
  } cases[] = {
      {"latin1", "\xC3\xA4\xC3\xB6\xC3\xBC", "ISO-8859-1", "?", CharsetStatus::Ok, "\xE4\xF6\xFC", 0},
      {"euro in cp1252", "\xE2\x82\xAC", "CP1252", "?", CharsetStatus::Ok, "\x80", 0},
      {"utf16", "A\xE2\x82\xAC", "UTF-16LE", "?", CharsetStatus::Ok, std::string("A\0\xAC\x20", 4), 0},
      {"substituted", "a\xE2\x82\xAC" "b", "ISO-8859-1", "?", CharsetStatus::Ok, "a?b", 0},
      {"substitute in the set", "\xF0\x9D\x84\x9E", "UCS-2LE", "?", CharsetStatus::Ok,
       std::string("?\0", 2), 0},
      {"refused", "ab\xE2\x82\xAC", "ISO-8859-1", "", CharsetStatus::Unmappable, "", 2},
      {"legacy input", "\xE9", "ISO-8859-1", "?", CharsetStatus::Ok, "\xE9", 0},
  };
  // The UCS-2LE row expects 3F 00, which shows that the substitute itself goes through the target
  // set; a raw 3F would leave half a unit.
  for (const auto& c : cases) {
    const plat::CharsetResult r = plat::Utf8ToCharset(c.utf8, c.charset, c.substitute);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.text, c.bytes) << c.name;
    EXPECT_EQ(r.errorOffset, c.offset) << c.name;
  }
}

// Both forms of sigma meet at U+03C3, the capital by +32 and the final one by +1. U+0130 is in no
// fold run, so it stays above i and the result is 1. The sharp s remains one character, 0xDF, and
// compares greater than the folded s, 0x73.
TEST(CompareNoCase, FoldsLatinGreekAndCyrillic) {
  const struct {
    std::string a, b;
    int sign;
  } cases[] = {
      {"", "", 0},
      {"abc", "ABC", 0},
      {"\xC3\x84rger", "\xC3\xA4rger", 0},                        // Ärger / ärger
      {"\xC5\x81\xC3\x93\x44\xC5\xB9", "\xC5\x82\xC3\xB3\x64\xC5\xBA", 0},  // ŁÓDŹ / łódź
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", 0},  // ΟΔΟΣ / οδος
      {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90",
       "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", 0},  // МОСКВА / москва
      {"\xD0\x81\xD0\xB6", "\xD1\x91\xD0\xB6", 0},               // Ёж / ёж
      {"\xC7\x84", "\xC7\x85", 0},                                // Ǆ / ǅ
      {"\xC5\xBF", "S", 0},                                       // ſ / S
      {"\xC2\xB5", "\xCE\xBC", 0},                                // µ / μ
      {"\xC4\xB0", "i", 1},                                       // İ has no simple folding
      {"stra\xC3\x9F" "e", "STRASSE", 1},                         // ß is not expanded
      {"a", "B", -1},
      {"B", "a", 1},
      {"abc", "AB", 1},
      {"AB", "abc", -1},
      {"\xC4rger", "\xC3\xA4RGER", 0},                            // legacy Ärger
  };
  for (const auto& c : cases) {
    const int r = plat::CompareNoCase(c.a, c.b);
    // Reduces the result to -1, 0 or 1, so the table fixes only the sign and not the size of the
    // number.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ(plat::EqualsNoCase(c.a, c.b), c.sign == 0) << c.a << " / " << c.b;
  }
  EXPECT_EQ(plat::FoldCaseUtf8("\xC5\x81\xC3\x93\x44\xC5\xB9 ABC"), "\xC5\x82\xC3\xB3\x64\xC5\xBA abc");
}

// Python's str.casefold is Unicode's case folding; where it gives one character it is the
// simple folding, so over the covered range it must agree with FoldCase everywhere.
TEST(FoldCase, AgreesWithPythonOverTheCoveredRange) {
  // Python prints each code point with its folding, or with itself when the folding is longer than
  // one character. The sharp s folds to "ss" there and is printed as 223 223, which matches
  // FoldCase leaving it alone. The C escape \n puts real line breaks into the script, while \\n
  // reaches Python as its own escape.
  const char* cmd =
      "python3 -c \"import sys\nfor c in range(0x530):\n"
      "  f = chr(c).casefold()\n"
      "  sys.stdout.write('%d %d\\n' % (c, ord(f) if len(f) == 1 else c))\" 2>/dev/null";
  // popen succeeds as long as a shell starts, even if python3 cannot be run. The count of lines
  // after the loop is what catches that, since no output would mean no comparisons.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd, "r"), pclose);
  ASSERT_TRUE(pipe) << "python3 is one of the test oracles (tools/setup installs it)";
  unsigned c = 0, f = 0;
  int lines = 0;
  while (std::fscanf(pipe.get(), "%u %u", &c, &f) == 2) {
    ++lines;
    EXPECT_EQ(static_cast<unsigned>(plat::FoldCase(c)), f) << "U+" << std::hex << c;
  }
  // 0x530 is 1328 lines, one for each code point from 0 to 0x52F; fewer means the script stopped
  // early.
  EXPECT_EQ(lines, 0x530);
}

TEST(Format, GrowsToTheResult) {
  EXPECT_EQ(plat::Format("%ld", 42L), "42");
  EXPECT_EQ(plat::Format("%s-%04d %d%%", "ab", 7, 5), "ab-0007 5%");
  // With its brackets the result has 1002 characters, more than the 256-byte buffer in FormatV, so
  // this takes the second formatting pass.
  const std::string longText(1000, 'x');
  EXPECT_EQ(plat::Format("[%s]", longText.c_str()), "[" + longText + "]");
  EXPECT_EQ(plat::Format("%s", ""), "");
}

// Size counts the terminator, so "hello" fits in 6 and loses its last letter in 5. For a and the
// euro sign in 4 bytes the cut starts at index 3, steps back over AC and 82 to the lead byte at
// index 1, and keeps only a.
TEST(CopyBounded, AlwaysTerminatesAndNeverCutsACharacter) {
  const struct {
    std::string src;
    size_t size;
    std::string expect;
    bool fits;
  } cases[] = {
      {"hello", 6, "hello", true},
      {"hello", 5, "hell", false},
      {"hello", 1, "", false},
      {"", 1, "", true},
      {"a\xC3\xA9", 3, "a", false},                // é would be cut
      {"a\xE2\x82\xAC", 4, "a", false},            // € would be cut
      {"a\xE2\x82\xAC", 5, "a\xE2\x82\xAC", true},
      {"a\xF0\x9D\x84\x9E", 5, "a", false},
  };
  for (const auto& c : cases) {
    char buf[16];
    // The filler makes a write past c.size visible in the loop below; a size in the table may not
    // exceed the 16 bytes of buf.
    std::memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(plat::CopyBounded(buf, c.size, c.src), c.fits) << c.src << " " << c.size;
    EXPECT_STREQ(buf, c.expect.c_str()) << c.src << " " << c.size;
    for (size_t i = c.size; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0x55) << "wrote past the end";
  }
  char untouched = 0x55;
  // With size 0 there is no room even for a terminator, so nothing is written; only an empty
  // source would count as fitting.
  EXPECT_FALSE(plat::CopyBounded(&untouched, 0, "x"));
  EXPECT_EQ(untouched, 0x55);
}

TEST(CopyBounded, Utf16KeepsSurrogatePairsWhole) {
  char16_t buf[8];
  std::fill(std::begin(buf), std::end(buf), u'#');
  const std::u16string src = {u'a', u'b', char16_t(0xD834), char16_t(0xDD1E)};
  // Three units are left beside the terminator, which would keep D834 without DD1E. The copy drops
  // both and ends after "ab"; with room for 5 the whole text fits.
  EXPECT_FALSE(plat::CopyBounded(buf, 4, src));
  EXPECT_EQ(std::u16string(buf), u"ab");
  EXPECT_EQ(buf[4], u'#');
  EXPECT_TRUE(plat::CopyBounded(buf, 5, src));
  EXPECT_EQ(std::u16string(buf), src);
}

// Pairs the last code point of each length with the first of the next: 7F and 80, 7FF and 800,
// FFFF and 10000.
TEST(AppendUtf8, WritesTheShortestSequenceOfEachLength) {
  const struct {
    char32_t codePoint;
    const char* bytes;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "x";  // appends, keeping what is there
    plat::AppendUtf8(out, c.codePoint);
    EXPECT_EQ(out, std::string("x") + c.bytes) << "U+" << std::hex << static_cast<unsigned>(c.codePoint);
    EXPECT_TRUE(plat::IsValidUtf8(out)) << "U+" << std::hex << static_cast<unsigned>(c.codePoint);
  }
}

// Arguments go to the output without being scanned again, so "%2" given for %1 stays as text. A
// marker is one digit, which makes %10 the first argument followed by a zero.
TEST(FormatPlaceholders, FillsEachMarkerOnceFromLeftToRight) {
  const struct {
    const char* what;
    const char* pattern;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"no markers", "Nothing to fill.", {"a"}, "Nothing to fill."},
      {"in order", "between %1 and %2", {"1", "10"}, "between 1 and 10"},
      {"out of order and repeated", "%2 %1 %2", {"a", "b"}, "b a b"},
      {"an argument holding a marker is not filled again", "%1 and %2", {"%2", "two"}, "%2 and two"},
      {"an argument holding its own marker", "[%1]", {"%1%1"}, "[%1%1]"},
      {"a marker without an argument stays", "%1, %2 and %3", {"a"}, "a, %2 and %3"},
      {"no arguments at all", "%1 stays", {}, "%1 stays"},
      {"the ninth argument", "%9%1", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "ia"},
      {"one digit only", "%10", {"a"}, "a0"},
      {"other percent signs stay", "100% of %0, %d and %s", {"a"}, "100% of %0, %d and %s"},
      {"a percent sign at the end stays", "done %", {"a"}, "done %"},
      {"empty arguments remove their markers", "<%1|%2>", {"", ""}, "<|>"},
      {"UTF-8 arguments", "Hallo %1", {"B\xC3\xA4ren"}, "Hallo B\xC3\xA4ren"},
      {"an empty pattern", "", {"a"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> views(c.args.begin(), c.args.end());
    std::string out;
    // Only lists of 0, 1, 2 and 9 arguments have a branch, so a new row with another count fails
    // the ASSERT until it gets its own.
    switch (views.size()) {  // the argument list as callers write it
      case 0: out = plat::FormatPlaceholders(c.pattern, {}); break;
      case 1: out = plat::FormatPlaceholders(c.pattern, c.args[0]); break;
      case 2: out = plat::FormatPlaceholders(c.pattern, c.args[0], c.args[1]); break;
      default:
        ASSERT_EQ(views.size(), 9u) << c.what;
        out = plat::FormatPlaceholders(c.pattern, {views[0], views[1], views[2], views[3], views[4], views[5], views[6],
                                                   views[7], views[8]});
    }
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

// Only the first %s is replaced, and nothing else is read as a format. "100% sure" keeps its
// percent sign, which printf would take together with the space and the s as a conversion.
TEST(FillStringMarker, PutsTheArgumentInPlaceOfTheFirstStringMarker) {
  const struct {
    const char* pattern;
    const char* argument;
    const char* expected;
  } cases[] = {
      {"Log in to %s:", "host:80", "Log in to host:80:"},
      {"%s and %s", "a", "a and %s"},
      {"no marker", "a", "no marker"},
      {"100% sure, %d and %1 stay: %s", "x", "100% sure, %d and %1 stay: x"},
      {"%s", "%s", "%s"},
      {"", "a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::FillStringMarker(c.pattern, c.argument), c.expected) << c.pattern;
}

TEST(FormatBounded, CutsTheFormattedText) {
  char buf[8];
  // The full text "count=12345" has 11 characters; 8 bytes hold 7 of them and the terminator,
  // which leaves "count=1".
  EXPECT_FALSE(plat::FormatBounded(buf, sizeof buf, "%s=%d", "count", 12345));
  EXPECT_STREQ(buf, "count=1");
  EXPECT_TRUE(plat::FormatBounded(buf, sizeof buf, "%d", 7));
  EXPECT_STREQ(buf, "7");
}

}  // namespace
