// Character-set table, HTML escaping, percent-encoding, the text buffer and the generated-comment
// test, checked against hand-written expectations and iconv's knowledge of the set names.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "vlmimg/text_buffer.h"
#include "vlmimg/text_utils.h"

using namespace vlmimg;

namespace {

TEST(HtmlCharsetTable, HasTheFixedRowsAtTheirPositions) {
  int count = 0;
  const HtmlCharset* rows = GetHtmlCharsets(&count);
  ASSERT_EQ(76, count);
  struct Row { int number; const char* display; const char* mime; int codePage; int flags; };
  const Row expected[] = {
      {1, "US-ASCII", "us-ascii", 0, 3},
      {13, "Central European (Windows)", "windows-1250", 1250, 1},
      {28, "German (IA5)", "x-IA5-German", 1252, 2},
      {33, "Greek, Modern (DOS)", "ibm869", 1253, 0},
      {41, "ISCII Assamese", "x-iscii-as", 0, 0},
      {50, "ISCII Telugu", "x-iscii-te", 0, 0},
      {52, "Japanese (JIS)", "iso-2022-jp", 932, 0},
      {53, "Japanese (JIS-Allow 1 byte Kana - SO/SI)", "iso-2022-jp", 932, 0},
      {60, "Korean (Johab)", "Johab", 1361, 0},
      {66, "Thai (Windows)", "windows-874", 874, 1},
      {73, "Western European (IA5)", "x-IA5", 1252, 2},
      {76, "Western European (Windows)", "Windows-1252", 1252, 1},
  };
  for (const Row& r : expected) {
    SCOPED_TRACE(r.number);
    const HtmlCharset& row = rows[r.number - 1];
    EXPECT_STREQ(r.display, row.displayName);
    EXPECT_STREQ(r.mime, row.mimeName);
    EXPECT_EQ(r.codePage, row.codePage);
    EXPECT_EQ(r.flags, row.flags);
  }
}

TEST(HtmlCharsetTable, WindowsRowsNameTheirOwnCodePage) {
  int count = 0;
  const HtmlCharset* rows = GetHtmlCharsets(&count);
  int windows = 0, sevenBit = 0;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].displayName);
    if (rows[i].flags & kCharsetSevenBit) ++sevenBit;
    if (!(rows[i].flags & kCharsetWindows) || i == 0) continue;
    ++windows;
    EXPECT_EQ("windows-" + std::to_string(rows[i].codePage),
              std::string(rows[i].mimeName).replace(0, 1, "w"));
  }
  EXPECT_EQ(10, windows);  // 1250 to 1258 and 874
  EXPECT_EQ(5, sevenBit);  // US-ASCII and four IA5 variants
}

TEST(HtmlCharsetTable, CommonMimeNamesAreKnownToIconv) {
  int count = 0;
  const HtmlCharset* rows = GetHtmlCharsets(&count);
  for (int number : {1, 4, 6, 11, 15, 18, 22, 24, 25, 51, 52, 56, 58, 68, 74, 75, 76}) {
    const char* name = rows[number - 1].mimeName;
    iconv_t cd = iconv_open("UTF-8", name);
    EXPECT_NE(reinterpret_cast<iconv_t>(-1), cd) << name;
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
}

TEST(HtmlEscape, TurnsLineBreaksAndMarkupCharacters) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"a\r\nb", "a<br />b"},
      {"a\rb", "a<br />b"},
      {"a\nb", "a<br />b"},
      {"\r\r\n\n", "<br /><br /><br />"},
      {"<\"&>", "&lt;&quot;&amp;&gt;"},
      {"it's caf\xC3\xA9", "it's caf\xC3\xA9"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, HtmlEscape(c.in)) << c.in;
  EXPECT_EQ("", HtmlEscape(nullptr));
}

TEST(UrlEncode, KeepsOnlyLettersDigitsDashAndUnderscore) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"a b", "a%20b"},
      {"/", "%2F"},
      {"A-z_09", "A-z_09"},
      {".~*'()", "%2E%7E%2A%27%28%29"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"100%", "100%25"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    std::memset(out, 'x', sizeof out);
    UrlEncode(out, c.in);
    EXPECT_STREQ(c.out, out) << c.in;
    EXPECT_EQ(c.out, UrlEncode(std::string(c.in)));
  }
}

TEST(UrlEncode, WorstCaseFitsTheAnnouncedSize) {
  const std::string all(255, '\xFF');
  std::string out(UrlEncodedSize(all.c_str()), '\x01');
  UrlEncode(out.data(), all.c_str());
  EXPECT_EQ(out.size() - 1, std::strlen(out.c_str()));
}

TEST(TextBuffer, GrowsByDoublingFromOneKilobyte) {
  CTextBuffer buffer;
  EXPECT_EQ(nullptr, buffer.Data());
  buffer.Append("");
  buffer.AppendBytes("x", 0);
  buffer.AppendBytes(nullptr, 5);
  EXPECT_EQ(0u, buffer.Capacity());
  const std::string first(600, 'a'), second(500, 'b');
  buffer.AppendBytes(first.data(), 600);
  EXPECT_EQ(1024u, buffer.Capacity());
  buffer.Append(second.c_str());
  EXPECT_EQ(2048u, buffer.Capacity());
  EXPECT_EQ(1100u, buffer.Length());
  EXPECT_EQ(first + second, std::string(buffer.Data()));  // NUL right after the length
}

TEST(TextBuffer, DoublesUpToAMegabyteThenGrowsByAMegabyte) {
  CTextBuffer buffer;
  const std::string block(1000, 'c');
  std::vector<std::size_t> capacities;
  while (buffer.Length() < 2200000) {
    buffer.AppendBytes(block.data(), 1000);
    if (capacities.empty() || capacities.back() != buffer.Capacity())
      capacities.push_back(buffer.Capacity());
  }
  std::vector<std::size_t> expected;
  for (std::size_t c = 1024; c <= 1048576; c *= 2) expected.push_back(c);
  expected.push_back(2097152);  // 1 MiB + 1 MiB
  expected.push_back(3145728);  // not 4 MiB: linear from here
  EXPECT_EQ(expected, capacities);
  EXPECT_EQ(2200000u, std::string(buffer.Data()).size());
}

TEST(TextBuffer, OneLargeAppendGetsAtLeastWhatItNeeds) {
  CTextBuffer buffer;
  const std::string big(5000, 'd');
  buffer.Append(big.c_str());
  EXPECT_EQ(5001u, buffer.Capacity());
  EXPECT_EQ(big, buffer.Data());
}

TEST(IsGeneratedComment, FindsYearAndGenreMarkersInShortTexts) {
  struct Case { const char* text; int expected; } cases[] = {
      {"YEAR: 1999", 1},
      {"YEAR: 2001 ID3G: 17", 1},
      {"x YEAR: 1900", 1},
      {"YEAR: 2099", 1},
      {"YEAR: 1899", 0},
      {"YEAR: 2100", 0},
      {"YEAR: 99", 0},
      {"YEAR: 19x9", 0},
      {"YEAR:1999", 0},
      {"year: 1999", 0},
      {"ID3G: 12", 1},
      {"ID3G:", 0},
      {"YEAR: 99 YEAR: 1987", 1},
      {"A comment about YEAR: 1999 ok", 1},      // 29 bytes
      {"A longer comment, YEAR: 1999 ab", 1},    // 31 bytes
      {"A longer comment, YEAR: 1999 abc", 0},   // 32 bytes
      {"ID3G: 4 and a good deal more text", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, IsGeneratedComment(c.text)) << c.text;
  EXPECT_EQ(0, IsGeneratedComment(nullptr));
}

}  // namespace
