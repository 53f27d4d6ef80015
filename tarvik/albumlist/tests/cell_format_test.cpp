// Cell texts of the album list: value formatting with the English texts, shelf id ranges, the
// values of a set derived from its discs, and the small row-value helpers.
#include <gtest/gtest.h>

#include "albumlist_fixture.h"
#include "albumlist/cell_format.h"
#include "albumlist/row_values.h"
#include "engine/field_codes.h"
#include "plat/resources/resources.h"
#include "vlmimg/date_format.h"
#include "vlmtest/ui_support.h"

namespace tarvik {
namespace {

// Drives the functions that turn stored numbers and texts into cell texts, comparing results with
// literals, with resource strings, or with the date formatters the cells should agree with.
// CellFormatTest loads the English library and the mixed marker before its tests run.
// SetValuesTest builds on it: its Set helper makes one row per disc in a ListItemStore, merges
// them with MergeSetValues and returns the set's row for the test to inspect. The tests of shelf
// id ranges, suffixes, track positions and first lines need no texts and run without a fixture.
constexpr int kColumnMono = 14;
using namespace albumtest::columns;
constexpr int kColumnReleaseDate = 11;
constexpr int kColumnLastPlayed = 32;
constexpr int kColumnQuantity = 108;
constexpr int kColumnBookletPages = 107;
constexpr int kColumnPlayCount = 114;

class CellFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    mixed_ = plat::LoadString(kStrCellMixed);
    // An empty marker would make the mixed cases look the same as the blank ones, so the test
    // stops here rather than pass for nothing.
    ASSERT_FALSE(mixed_.empty());
  }
  std::string mixed_;
};

TEST_F(CellFormatTest, ValuesFormatByTheirField) {
  struct Case {
    // The raw number means something else for each field: seconds for times, kilobytes for sizes
    // (1536 gives 1.5M), cents for prices (1999 gives 19.99). Some fields pack two numbers: a
    // track position holds the side above bit 16 and the track below it, so (2 << 16) + 5 is B5,
    // and a cover size packs its two sides alike.
    std::int32_t value;
    // Zero depends on the field: a track time shows 0:00, while a total played, a play count or a
    // date stays blank. For a quantity 0 shows 1, -1 shows 0, -2 is the mixed marker and -3 is
    // blank. A text field such as the artist has no number to show and gives an empty text.
    std::uint32_t code;
    // Switches sizes from "M" and "G" to " MB" and " GB". It also changes what zero gives: blank
    // in the short form, "0.0 MB" in the long one.
    bool longUnits;
    // Sizes are cut, not rounded: 102399 / 1024 is 99.999 and shows 99.9M, and from 100 on the
    // decimal goes. Hours appear only above 3600 seconds, so 3600 is still 60:00. A bitrate is
    // stored doubled with the low bit meaning approximate: 257 is 128 with a tilde, 256 plain 128,
    // and 1 alone is the mixed marker.
    std::string text;
  } cases[] = {
      {3600, kFieldTrackTime, false, "60:00"},
      {3661, kFieldTrackTime, false, "1:01:01"},
      {59, kFieldTrackTime, false, "0:59"},
      {0, kFieldTrackTime, false, "0:00"},
      {102399, kFieldTrackSize, false, "99.9M"},
      {102400, kFieldTrackSize, false, "100M"},
      {1048576, kFieldTrackSize, false, "1.00G"},
      {1536, kFieldTrackSize, false, "1.5M"},
      {0, kFieldTrackSize, false, ""},
      {0, kFieldTrackSize, true, "0.0 MB"},
      {102399, kFieldTrackSize, true, "99.9 MB"},
      {1048576, kFieldTrackSize, true, "1.00 GB"},
      {1999, kFieldPrice, false, "19.99"},
      {5, kFieldOrigPrice, false, "0.05"},
      {-150, kFieldPrice, false, "-1.50"},
      {(2 << 16) + 5, kColumnCodeTrackPosition, false, "B5"},
      {3 << 16, kColumnCodeTrackPosition, false, "C"},
      {7, kColumnCodeTrackPosition, false, "7"},
      {0, kColumnCodeTrackPosition, false, ""},
      {257, kColumnCodeBitrate, false, "~128"},
      {256, kColumnCodeBitrate, false, "128"},
      {1, kColumnCodeBitrate, false, mixed_},
      {0, kColumnCodeBitrate, false, ""},
      {(600 << 16) + 300, kColumnCodeCoverSize, false, "600 x 300"},
      {0, kColumnCodeCoverSize, false, ""},
      {0, kFieldTrackCount, false, ""},
      {12, kFieldTrackCount, false, "12"},
      {-1, kFieldQuantity, false, "0"},
      {0, kFieldQuantity, false, "1"},
      {-2, kFieldQuantity, false, mixed_},
      {-3, kFieldQuantity, false, ""},
      {2147483647, kFieldBookletPages, false, mixed_},
      {24, kFieldBookletPages, false, "24"},
      {0, kFieldPlayCount, false, ""},
      {128, kFieldBpm, false, "128"},
      {1, kFieldRecordingDate, false, mixed_},
      {1, kFieldDate3, false, mixed_},
      {0, kFieldReleaseDate, false, ""},
      {3661, kFieldTotalPlayed, false, "1:01:01"},
      {0, kFieldTotalPlayed, false, ""},
      {0, kFieldDateAdded, false, ""},
      {42, kFieldArtist, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatListValue(c.value, c.code, c.longUnits, mixed_), c.text) << c.value << " code " << std::hex << c.code;
}

TEST_F(CellFormatTest, DatesShowAsTheCatalogShowsThem) {
  const std::int32_t packed = static_cast<std::int32_t>(vlmimg::PackDate(14, 3, 1999));
  std::string expected;
  // The expected text comes from the formatter itself, so the test holds the cell to that
  // function's spelling and not to one date format written here.
  vlmimg::FormatPackedDate(static_cast<plat::DWORD>(packed), expected);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(FormatListValue(packed, kFieldReleaseDate, false, mixed_), expected);
  EXPECT_FALSE(FormatListValue(1000000000, kFieldDateAdded, false, mixed_).empty());
}

TEST_F(CellFormatTest, TimesPast2038ShowTheirOwnDayNotOneBefore1970) {
  // Seconds since 1970 as the fields store them: unsigned 32 bits, past bit 31 from 2038 on.
  const std::uint32_t times[] = {915148800u, 2127427200u, 2151014400u, 2214172800u, 4292956800u};
  for (const std::uint32_t seconds : times) {
    char expected[64] = {};
    vlmimg::FormatTimeAsDate(static_cast<std::time_t>(seconds), expected, sizeof expected);
    ASSERT_NE(expected[0], '\0') << seconds;
    // The cast turns the last three times negative: 2151014400 becomes -2143952896. The formatter
    // has to read the value as unsigned again, since a sign-extended time would land before 1970.
    for (const std::uint32_t code : {kFieldDateAdded, kFieldLastPlayed, kFieldModDate})
      EXPECT_EQ(FormatListValue(static_cast<std::int32_t>(seconds), code, false, mixed_), expected) << seconds;
  }
}

TEST_F(CellFormatTest, RatingsUseTheStarTexts) {
  struct Case {
    std::int32_t value;
    // 1 and 10 share a text and 11 has the next one, so a step includes its ten. Anything at or
    // below zero gives the text for 0, and 250 gives the same text as 95. The ids don't rise with
    // the rating, so they can't be computed from it.
    unsigned id;
  } cases[] = {{0, 6083}, {-5, 6083}, {1, 6209}, {10, 6209}, {11, 6088}, {31, 6092}, {50, 6225}, {95, 6214}, {250, 6214}};
  for (const Case& c : cases) {
    const std::string expected = plat::LoadString(c.id);
    ASSERT_FALSE(expected.empty()) << c.id;
    EXPECT_EQ(FormatListValue(c.value, kFieldRating, false, mixed_), expected) << c.value;
  }
}

TEST_F(CellFormatTest, SelectionTotalsAreSixtyFourBitSums) {
  // The first argument picks the unit: 0 sums cents, 1 seconds and 2 kilobytes. Another kind, such
  // as 3 below, gives an empty text.
  EXPECT_EQ(FormatSelectionTotal(2, 3072), "3.0 MB");
  EXPECT_EQ(FormatSelectionTotal(2, 1048576), "1.00 GB");
  EXPECT_EQ(FormatSelectionTotal(1, 3600), "60:00");
  EXPECT_EQ(FormatSelectionTotal(1, 3601), "1:00:01");
  EXPECT_EQ(FormatSelectionTotal(0, 2500), "25.00");
  // Beyond what 32 bits hold: 3,000,000,000 cents and 5 TiB.
  EXPECT_EQ(FormatSelectionTotal(0, 3000000000LL), "30000000.00");
  // The LL on the first factor makes the whole product 64-bit; in plain int it would overflow.
  // Gigabytes are the largest unit, so the total reads 5120 GB.
  EXPECT_EQ(FormatSelectionTotal(2, 5LL * 1024 * 1048576), "5120.00 GB");
  EXPECT_EQ(FormatSelectionTotal(3, 10), "");
}

TEST(ShelfIdRangesTest, NumbersJoinIntoRuns) {
  struct Case {
    // Ids are separated by the byte 1. The literals are split after each \x01 because a following
    // digit would otherwise be read as part of the hex escape.
    const char* text;
    // Limits how many numbers are taken, not how many runs: with 2 allowed, 1, 2, 3 and 9 give
    // "1-2", where a limit on runs would give "1-3,9".
    int allowed;
    // The numbers are sorted first, so 12, 10, 11 become one run. Duplicates count once, empty
    // pieces are skipped, and leading zeros survive, as in 007-008.
    const char* ranges;
  } cases[] = {
      {"12\x01" "10\x01" "11", 10, "10-12"},
      {"5\x01" "7\x01" "8", 10, "5,7-8"},
      {"5\x01" "5\x01" "6", 10, "5-6"},
      {"4\x01" "4", 10, "4"},
      {"007\x01" "008", 10, "007-008"},
      {"\x01" "3\x01\x01" "1", 10, "1,3"},
      {"1\x01" "2\x01" "3\x01" "9", 2, "1-2"},
      {"", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatShelfIdRanges(c.text, c.allowed), c.ranges) << c.ranges;
}

class SetValuesTest : public CellFormatTest {
 protected:
  void SetUp() override {
    // The base loads mixed_, which Set hands to MergeSetValues.
    CellFormatTest::SetUp();
    const int columns[] = {kColumnTitle,  kColumnArtist,      kColumnGenre,       kColumnShelfId,
                           kColumnPath,   kColumnPrice,       kColumnTrackTime,   kColumnMono,
                           kColumnReleaseDate, kColumnLastPlayed, kColumnQuantity, kColumnBookletPages,
                           kColumnRating, kColumnBitrate,     kColumnPlayCount};
    // These are the columns that Set writes; one added there belongs in this list as well.
    store_.RequestColumns(static_cast<int>(std::size(columns)), columns);
  }
  struct Disc {
    const char* title;
    const char* shelf;
    const char* path;
    const char* genre;
    std::int32_t price, seconds, mono, date, lastPlayed, quantity, pages, rating, bitrate;
  };
  // Builds a set from the given discs, with record ids counting from 1, and returns its merged
  // row. The row lives in store_, so the reference is good only as long as the fixture. Artist and
  // play count are the same for each disc.
  ListItem& Set(std::initializer_list<Disc> discs) {
    std::uint32_t id = 1;
    std::vector<const ListItem*> items;
    // This reference and the pointers in items are held while more rows are created, so the store
    // must not move a row once it is made.
    ListItem& set = store_.Create(GroupRowId(0));
    for (const Disc& d : discs) {
      set.memberIds.push_back(id);
      ListItem& item = store_.Create(id++);
      item.SetText(store_, kColumnTitle, d.title);
      item.SetText(store_, kColumnArtist, "Kestrel");
      item.SetText(store_, kColumnGenre, d.genre);
      item.SetText(store_, kColumnShelfId, d.shelf);
      item.SetText(store_, kColumnPath, d.path);
      const std::pair<int, std::int32_t> numbers[] = {
          {kColumnPrice, d.price},       {kColumnTrackTime, d.seconds},  {kColumnMono, d.mono},
          {kColumnReleaseDate, d.date},  {kColumnLastPlayed, d.lastPlayed}, {kColumnQuantity, d.quantity},
          {kColumnBookletPages, d.pages}, {kColumnRating, d.rating},      {kColumnBitrate, d.bitrate},
          {kColumnPlayCount, 3}};
      for (auto [column, value] : numbers) item.SetValue(column, value);
      item.flags = kItemValuesLoaded;
      items.push_back(&item);
    }
    // The order of items matters: the first disc supplies the bitrate and is what the others are
    // compared with.
    MergeSetValues(store_, set, items, mixed_);
    return set;
  }
  std::string Text(const ListItem& item, int column) { return item.GetText(store_, column); }
  ListItemStore store_;
};

TEST_F(SetValuesTest, DiscsThatAgreeShowTheirValueAndNumbersAddUp) {
  const ListItem& set = Set({{"A", "12", "C:\\Music\\A\\", "Rock", 1000, 600, 1, 5000, 100, 0, 8, 60, 256},
                             {"A", "10", "C:\\Music\\B\\", "Rock", 1500, 700, 1, 5000, 300, 0, 8, 80, 320},
                             {"A", "11", "C:\\Music\\C\\", "Rock", 500, 100, 1, 5000, 200, 0, 8, 20, 1}});
  EXPECT_TRUE(set.ValuesLoaded());
  EXPECT_EQ(Text(set, kColumnTitle), "A");
  EXPECT_EQ(Text(set, kColumnArtist), "Kestrel");
  EXPECT_EQ(Text(set, kColumnShelfId), "10-12");
  // The paths differ only in their last folder, so the shared part stays and the rest becomes
  // "...".
  EXPECT_EQ(Text(set, kColumnPath), "C:\\Music\\...");
  // Prices, times and play counts are summed: 1000 + 1500 + 500 here, 600 + 700 + 100 for the time
  // and 3 x 3 for the plays. Last played and rating take the highest value instead, 300 and 80.
  EXPECT_EQ(set.GetValue(kColumnPrice), 3000);
  EXPECT_EQ(set.GetValue(kColumnTrackTime), 1400);
  EXPECT_EQ(set.GetValue(kColumnPlayCount), 9);
  EXPECT_EQ(set.GetValue(kColumnMono), 1);
  EXPECT_EQ(set.GetValue(kColumnReleaseDate), 5000);
  EXPECT_EQ(set.GetValue(kColumnLastPlayed), 300);
  EXPECT_EQ(set.GetValue(kColumnRating), 80);
  EXPECT_EQ(set.GetValue(kColumnQuantity), 0);
  EXPECT_EQ(set.GetValue(kColumnBookletPages), 8);
  EXPECT_EQ(set.GetValue(kColumnBitrate), 256);  // the first disc's rate stands for the set
}

TEST_F(SetValuesTest, ASetWasLastPlayedWhenItsLatestDiscWasEvenPast2038) {
  // 2037-06-01 and 2040-03-01 in seconds since 1970; the second has bit 31 set.
  const auto played2037 = static_cast<std::int32_t>(2127427200u);
  const auto played2040 = static_cast<std::int32_t>(2214172800u);
  // As a signed number the 2040 time is -2080794496, so a signed comparison would choose 2037.
  // Putting the later disc first also catches a merge that simply keeps the last value.
  const ListItem& set = Set({{"A", "1", "", "Rock", 0, 0, 0, 0, played2040, 0, 0, 0, 0},
                             {"A", "2", "", "Rock", 0, 0, 0, 0, played2037, 0, 0, 0, 0}});
  EXPECT_EQ(static_cast<std::uint32_t>(set.GetValue(kColumnLastPlayed)), 2214172800u);
}

TEST_F(SetValuesTest, DiscsThatDisagreeShowTheMixedMarkers) {
  const ListItem& set = Set({{"A", "5", "D:\\X", "Rock", 0, 0, 0, 5000, 0, 0, 8, 0, 0},
                             {"B", "7", "E:\\Y", "Pop", 0, 0, 1, 6000, 0, 1, 12, 0, 0},
                             {"A", "8", "D:\\X", "Rock", 0, 0, 0, 5000, 0, 0, 8, 0, 0}});
  EXPECT_EQ(Text(set, kColumnTitle), mixed_);
  EXPECT_EQ(Text(set, kColumnGenre), mixed_);
  EXPECT_EQ(Text(set, kColumnShelfId), "5,7-8");
  EXPECT_EQ(Text(set, kColumnPath), mixed_);
  // A flag once mixed stays mixed although the last disc agrees with the first.
  EXPECT_EQ(set.GetValue(kColumnMono), kMixedFlag);
  EXPECT_EQ(set.GetValue(kColumnReleaseDate), kMixedDate);
  EXPECT_EQ(set.GetValue(kColumnQuantity), kMixedQuantity);
  EXPECT_EQ(set.GetValue(kColumnBookletPages), kMixedCount);
  // Closes the loop between merging and formatting: the marker the merge stores has to be one that
  // FormatListValue recognises.
  EXPECT_EQ(FormatListValue(set.GetValue(kColumnQuantity), kFieldQuantity, false, mixed_), mixed_);
}

TEST_F(SetValuesTest, ShelfIdsThatAreNotNumbersAreListed) {
  // One id that isn't a number turns off the joining into runs, and the ids are listed with
  // commas.
  EXPECT_EQ(Text(Set({{"A", "3", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0}, {"A", "A4", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
                 kColumnShelfId),
            "3,A4");
  // An empty id adds neither an entry nor a comma.
  EXPECT_EQ(Text(Set({{"A", "A4", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0}, {"A", "", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
                 kColumnShelfId),
            "A4");
}

TEST_F(SetValuesTest, APathStartsFromTheFirstDiscThatHasOne) {
  const ListItem& set = Set({{"A", "", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
                             {"A", "", "C:\\Music\\Kestrel\\Disc 2", "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
                             {"A", "", "C:\\Music\\Kestrel\\Disc 3", "", 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  // The texts agree up to "Disc ", but the shared part is cut back to the last backslash so that
  // no half folder name shows.
  EXPECT_EQ(Text(set, kColumnPath), "C:\\Music\\Kestrel\\...");
}

TEST(DiscOfSetSuffixTest, NumberAndCountOrJustTheNumber) {
  ListItem item;
  item.discNumber = 2;
  item.discCount = 3;
  EXPECT_EQ(DiscOfSetSuffix(item), " [2/3]");
  item.discCount = 256;
  EXPECT_EQ(DiscOfSetSuffix(item), " [2]");
}

TEST(TrackPositionTest, SidesNumberTheirTracks) {
  // Element t - 1 tells whether track t starts a side. With no side starts at all the value is the
  // plain track number.
  const std::vector<bool> none(10, false);
  EXPECT_EQ(TrackPositionValue(none, 7), 7);
  std::vector<bool> two(10, false);
  // Sides start at tracks 1 and 6, and numbering restarts on each. Track 7 becomes 2 * 65536 + 2,
  // which FormatListValue shows as B2.
  two[0] = two[5] = true;
  for (int t = 1; t <= 5; ++t) EXPECT_EQ(TrackPositionValue(two, t), 65536 + t) << t;
  for (int t = 6; t <= 10; ++t) EXPECT_EQ(TrackPositionValue(two, t), 2 * 65536 + t - 5) << t;
  // Every side of one track has position 0.
  const std::vector<bool> single(3, true);
  for (int t = 1; t <= 3; ++t) EXPECT_EQ(TrackPositionValue(single, t), t * 65536) << t;
  // A side start on the last track of a record.
  std::vector<bool> lastAlone(4, false);
  lastAlone[0] = lastAlone[3] = true;
  // Track 4 is alone on the second side and so gets position 0, while track 3 keeps its number on
  // the first.
  EXPECT_EQ(TrackPositionValue(lastAlone, 4), 2 * 65536);
  EXPECT_EQ(TrackPositionValue(lastAlone, 3), 65536 + 3);
}

TEST(FirstLineTest, LongTextsKeepTheirFirstLine) {
  struct Case {
    const char* text;
    // The dots appear only when text follows the line break: "first\r\n" gives "first" alone. An
    // empty first line still gets them, and a carriage return before the break is dropped.
    const char* line;
  } cases[] = {{"one line", "one line"},
               {"first\r\nsecond", "first ..."},
               {"first\nsecond", "first ..."},
               {"first\r\n", "first"},
               {"\nsecond", " ..."},
               {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(FirstLineOf(c.text), c.line) << c.text;
}

}  // namespace
}  // namespace tarvik
