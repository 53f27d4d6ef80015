// The editable grid's rules without windows: rows of pasted text, case-blind prefixes, where the
// drop-down stands and how big it is, and the last column's fit.
#include <gtest/gtest.h>

#include "vlmapi/grid_list_ctrl.h"

using vlmapi::GridPasteRow;

namespace {

struct PasteCase {
  const char* name;
  std::string text;
  std::vector<GridPasteRow> rows;
};
// Found by gtest through the parameter's namespace; it prints the case name where gtest would
// otherwise dump the raw bytes of the struct.
void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

class GridPasteSplit : public testing::TestWithParam<PasteCase> {};

TEST_P(GridPasteSplit, LinesBecomeRowsOfTwoFields) {
  // The comparison covers the number of rows as well as both fields of each, so an extra empty row
  // at the end fails too.
  EXPECT_EQ(vlmapi::SplitGridPasteText(GetParam().text), GetParam().rows) << GetParam().name;
}

// A line end closes a row and does not open a new one: empty text gives no rows, while a single CR
// LF gives one row with two empty fields. The generator at the end names tests by index, because
// gtest allows no spaces or punctuation in a parameter name.
INSTANTIATE_TEST_SUITE_P(
    Texts, GridPasteSplit,
    testing::Values(
        PasteCase{"third field dropped, missing second empty", "a\tb\tc\r\nd", {{"a", "b"}, {"d", ""}}},
        // Programs on this desktop end lines with a bare LF.
        PasteCase{"bare LF ends a row", "a\tb\nd", {{"a", "b"}, {"d", ""}}},
        PasteCase{"mixed line ends", "a\r\nb\nc", {{"a", ""}, {"b", ""}, {"c", ""}}},
        PasteCase{"a final line end adds no row", "a\tb\r\n", {{"a", "b"}}},
        PasteCase{"empty lines inside are rows", "a\r\n\r\nb", {{"a", ""}, {"", ""}, {"b", ""}}},
        PasteCase{"a lone CR stays in the field", "a\rb\tc", {{"a\rb", "c"}}},
        PasteCase{"empty first field", "\tx", {{"", "x"}}},
        PasteCase{"empty text", "", {}},
        PasteCase{"only a line end", "\r\n", {{"", ""}}},
        PasteCase{"UTF-8 kept whole", "Édith\tPiaf\n", {{"Édith", "Piaf"}}}),
    [](const testing::TestParamInfo<PasteCase>& info) { return "Case" + std::to_string(info.index); });

struct PrefixCase {
  const char* text;
  const char* prefix;
  bool starts;
};

TEST(GridPrefix, IgnoresCaseByCodePointNotByByte) {
  // Accented, Greek and Cyrillic letters match across case although their UTF-8 bytes differ, yet
  // an accent still counts: "e" does not begin "Éric". Folding goes letter by letter, so "ß" does
  // not match "SS". An empty prefix begins any text.
  const PrefixCase cases[] = {
      {"Édith", "é", true},       {"édith", "É", true},     {"Élan", "éL", true},
      {"Abba", "ab", true},       {"abc", "ABC", true},     {"ab", "abc", false},
      {"Ebba", "é", false},       {"Éric", "e", false},     {"Straße", "STRASSE", false},
      {"Ωmega", "ω", true},       {"Дом", "до", true},      {"x", "", true},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T", true},
  };
  for (const PrefixCase& c : cases)
    EXPECT_EQ(vlmapi::StartsWithNoCase(c.text, c.prefix), c.starts) << c.text << " / " << c.prefix;
}

TEST(GridPrefix, FindsTheFirstItemThatBeginsWithTheText) {
  const std::vector<std::string> items = {"Abba", "abc", "Édith", "édition", "Zappa"};
  EXPECT_EQ(vlmapi::FindPrefixNoCase(items, "ab"), 0);
  // "Abba" comes first but differs from "ABC" at the third letter, so the answer is index 1.
  EXPECT_EQ(vlmapi::FindPrefixNoCase(items, "ABC"), 1);
  EXPECT_EQ(vlmapi::FindPrefixNoCase(items, "édi"), 2);
  EXPECT_EQ(vlmapi::FindPrefixNoCase(items, "ÉDITI"), 3);
  EXPECT_EQ(vlmapi::FindPrefixNoCase(items, "q"), -1);
  // Differs on purpose from StartsWithNoCase, where an empty prefix matches; without this rule the
  // search would return item 0.
  EXPECT_EQ(vlmapi::FindPrefixNoCase(items, ""), -1) << "an empty text selects nothing";
  EXPECT_EQ(vlmapi::FindPrefixNoCase({}, "a"), -1);
}

struct DropCase {
  int items;
  int measured;
  int rowsShown;
  bool scrollBar;
  int width;
  int height;
};

TEST(GridDropGeometry, ShowsAtMostSixteenRowsAndThenAScrollBar) {
  // A cell of 100 x 20 at (200, 300); rows 15 high; scroll bar 17 wide.
  const vlmimg::RECT cell{200, 300, 300, 320};
  // Width is the larger of the cell's 100 and the measured text, plus 2, plus 17 once there are
  // more than 16 items. Height is 15 for each row shown, plus 2: three items give 3 * 15 + 2 = 47.
  const DropCase cases[] = {
      {0, 10, 1, false, 102, 17},   // no items: one row high
      {1, 10, 1, false, 102, 17},
      {16, 10, 16, false, 102, 16 * 15 + 2},
      {17, 10, 16, true, 102 + 17, 16 * 15 + 2},
      {500, 10, 16, true, 102 + 17, 16 * 15 + 2},
      {3, 300, 3, false, 302, 3 * 15 + 2},  // wide items widen the list
      {20, 300, 16, true, 302 + 17, 16 * 15 + 2},
  };
  for (const DropCase& c : cases) {
    const vlmapi::GridDropGeometry g = vlmapi::ComputeGridDropGeometry(cell, c.measured, 15, c.items, 17);
    // One pixel inside the cell's left edge at 200; the top at 319 is likewise one above the
    // cell's bottom at 320.
    EXPECT_EQ(g.frame.left, 201) << c.items;
    EXPECT_EQ(g.frame.top, 319) << "overlaps the cell's bottom line";
    EXPECT_EQ(g.rowsShown, c.rowsShown) << c.items;
    EXPECT_EQ(g.scrollBar, c.scrollBar) << c.items;
    EXPECT_EQ(g.frame.Width(), c.width) << c.items << " items, measured " << c.measured;
    EXPECT_EQ(g.frame.Height(), c.height) << c.items;
  }
}

TEST(GridLastColumnFit, FollowsTheScrollBarOnlyWhenColumnsFillTheClientArea) {
  struct Case {
    int columns, client, scroll, delta;
  } const cases[] = {
      {317, 300, 17, -17},  // the scroll bar came: shrink
      {283, 300, 17, 17},   // the scroll bar went: grow
      {300, 300, 17, 0},    // fits
      {250, 300, 17, 0},    // columns that never filled the client stay
      {300, 300, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vlmapi::GridLastColumnFit(c.columns, c.client, c.scroll), c.delta) << c.columns << " in " << c.client;
}

}  // namespace
