// What the personal page shows and writes, without a window: prices in hundredths and what a typed
// price comes to (with either decimal separator, refusing what would be stored wrong), the quantity
// shown for a stored count and what a typed one comes to, which rating choice writes what, when
// the numbering command is offered and what counts as content for the tab's mark.
#include <gtest/gtest.h>

#include <climits>

#include "sheets/personal_rules.h"

namespace {

using namespace vlmapi::PersonalRules;

// Each test walks a table of cases through one or two free functions of PersonalRules and streams
// the row's label or input, so a failure names the row that broke. The functions keep no state
// between calls: the marker, the decimal separator and the clock are all passed in, which lets the
// tests fix them. Prices and quantities are checked in both directions, from the stored number to
// the shown text and from typed text to a kind with a number. Negative stored numbers carry
// meanings of their own, such as a price of -1 for records that differ.
constexpr char kPersonalMarker[] = "(various)";

// The fraction is padded to two digits, so 5 shows as 0.05 and not 0.5. The value -1 is not a
// price but the sign that the records differ. INT_MAX, 2147483647, must come out whole as
// 21474836.47.
TEST(PersonalRules, APriceInHundredthsShowsWithTwoDecimalsAndRecordsThatDifferShowTheMarker) {
  struct Case {
    int hundredths;
    const char* shown;
  } cases[] = {{0, "0.00"},     {5, "0.05"},   {50, "0.50"}, {1234, "12.34"},
               {1200, "12.00"}, {-1, "(various)"}, {INT_MAX, "21474836.47"}};
  for (const Case& c : cases) EXPECT_EQ(PriceText(c.hundredths, kPersonalMarker), c.shown) << c.hundredths;
}

// A result is a value, the marker or a refusal, and the marker has its own kind so that it can't
// be taken for a price of zero. Blanks around the number are dropped and an empty text is a valid
// zero, but a lone separator is refused.
TEST(PersonalRules, ATypedPriceIsReadAsHundredthsWithUpToTwoDecimalsAndTheRestIsRefused) {
  using Kind = TypedPrice::Kind;
  struct Case {
    const char* what;
    const char* typed;
    // A point is accepted under either locale, a comma only where it is the separator: 12,50 gives
    // 1250 with a comma locale and is refused with a point locale. Grouping is never guessed at,
    // so 1,234 under a comma locale counts as three decimals and is refused instead of becoming
    // 1234.
    const char* decimalPoint;  // the locale's
    Kind kind;
    // Compared only for rows of kind kValue; the zeros in the other rows are filler.
    int hundredths;
  } cases[] = {
      {"one decimal is tenths", "12.5", ".", Kind::kValue, 1250},
      {"no decimals", "12", ".", Kind::kValue, 1200},
      {"two decimals", "12.34", ".", Kind::kValue, 1234},
      {"the shown form reads back", "0.05", ".", Kind::kValue, 5},
      {"a point with nothing after it", "12.", ".", Kind::kValue, 1200},
      {"no whole part", ".5", ".", Kind::kValue, 50},
      {"blanks around it", "  7.25\t", ".", Kind::kValue, 725},
      {"empty is nothing paid", "", ".", Kind::kValue, 0},
      {"blank is nothing paid", "   ", ".", Kind::kValue, 0},
      {"the largest the field holds", "21474836.47", ".", Kind::kValue, INT_MAX},
      {"the comma of a comma locale", "12,50", ",", Kind::kValue, 1250},
      {"a point under a comma locale", "12.50", ",", Kind::kValue, 1250},
      {"the marker", "(various)", ".", Kind::kMarker, 0},
      {"negative: would read as the differs value", "-1", ".", Kind::kRefused, 0},
      {"a plus sign", "+3", ".", Kind::kRefused, 0},
      {"an exponent", "1e9", ".", Kind::kRefused, 0},
      {"three decimals", "12.345", ".", Kind::kRefused, 0},
      {"letters", "abc", ".", Kind::kRefused, 0},
      {"digit grouping", "1,234.5", ".", Kind::kRefused, 0},
      {"digit grouping under a comma locale", "1.234,5", ",", Kind::kRefused, 0},
      {"three decimals under a comma locale", "1,234", ",", Kind::kRefused, 0},
      {"a comma where the locale has none", "12,50", ".", Kind::kRefused, 0},
      {"one hundredth over the field", "21474836.48", ".", Kind::kRefused, 0},
      {"far over the field", "99999999999999999999", ".", Kind::kRefused, 0},
      {"a separator alone", ".", ".", Kind::kRefused, 0},
      {"two separators", "1.2.3", ".", Kind::kRefused, 0},
      {"a blank inside", "12 50", ".", Kind::kRefused, 0},
      {"a currency sign", "$12", ".", Kind::kRefused, 0},
  };
  for (const Case& c : cases) {
    const TypedPrice typed = ReadPrice(c.typed, kPersonalMarker, c.decimalPoint);
    EXPECT_EQ(typed.kind, c.kind) << c.what;
    if (c.kind == Kind::kValue) {
      EXPECT_EQ(typed.hundredths, c.hundredths) << c.what;
    }
  }
}

// The stored number is the count minus one, so 2 shows as 3 and -1 as 0. The value -2 means the
// records differ, and anything below it falls back to a count of one. INT_MAX shows as 2147483648,
// a sum that does not fit an int. The spin stops at 32767 while the text keeps the full count:
// 40000 gives the text 40001 beside a spin of 32767.
TEST(PersonalRules, AStoredQuantityShowsAsTheCountHeldWithTheSpinBeside) {
  struct Case {
    int stored;
    const char* text;
    int spin;
  } cases[] = {{0, "1", 1},       {-1, "0", 0},      {2, "3", 3},           {32766, "32767", 32767},
               {-2, "(various)", 0}, {-3, "1", 1},   {INT_MIN, "1", 1},     {40000, "40001", 32767},
               {INT_MAX, "2147483648", 32767}};
  for (const Case& c : cases) {
    const QuantityShown shown = QuantityFor(c.stored, kPersonalMarker);
    EXPECT_EQ(shown.text, c.text) << c.stored;
    EXPECT_EQ(shown.spin, c.spin) << c.stored;
  }
}

// The result is the count as typed, not the stored form that is one less. The reading is stricter
// than for prices: an empty text and blanks on either side are refused. Leading zeros pass, so 007
// is 7.
TEST(PersonalRules, ATypedQuantityIsDigitsWithinTheSpinsRangeOrTheMarkerWithSeveralRecords) {
  using Kind = TypedQuantity::Kind;
  struct Case {
    const char* typed;
    // The marker is an answer only when several records are open; with one record the same text is
    // refused.
    bool several;
    Kind kind;
    int count;
  } cases[] = {
      {"3", false, Kind::kCount, 3},         {"0", false, Kind::kCount, 0},
      {"32767", false, Kind::kCount, 32767}, {"007", false, Kind::kCount, 7},
      {"(various)", true, Kind::kMarker, 0}, {"(various)", false, Kind::kRefused, 0},
      {"", false, Kind::kRefused, 0},        {"", true, Kind::kRefused, 0},
      {"32768", false, Kind::kRefused, 0},   {"99999999999", false, Kind::kRefused, 0},
      {"-1", false, Kind::kRefused, 0},      {"+2", false, Kind::kRefused, 0},
      {"1.5", false, Kind::kRefused, 0},     {" 3", false, Kind::kRefused, 0},
      {"3 ", false, Kind::kRefused, 0},      {"abc", true, Kind::kRefused, 0},
      {"2x", false, Kind::kRefused, 0},
  };
  for (const Case& c : cases) {
    const TypedQuantity typed = ReadQuantity(c.typed, kPersonalMarker, c.several);
    EXPECT_EQ(typed.kind, c.kind) << '"' << c.typed << '"' << (c.several ? " several" : " one");
    if (c.kind == Kind::kCount) {
      EXPECT_EQ(typed.count, c.count) << c.typed;
    }
  }
}

// Item n of the list stands for a rating of ten times n, so item 4 writes 40, and item 0 clears
// the rating together with its date. Choosing the loaded item again must write nothing: 95 is
// shown as item 10, and a write would turn it into 100.
TEST(PersonalRules, OnlyAnotherRatingStepWritesTheDateOfTheChangeAndTheRating) {
  constexpr std::time_t kNow = 1765800000;
  struct Case {
    const char* what;
    int item;
    int loadedItem;
    // The rating the records share, or -1 when they differ. It is compared as well as the loaded
    // item: item 7 over a common 70 writes nothing even though the loaded item is -1.
    int common;
    bool writes;
    int date;
    int rating;
  } cases[] = {
      {"one step up", 4, 3, 30, true, static_cast<int>(kNow), 40},
      {"cleared", 0, 3, 30, true, 0, 0},
      {"the loaded step again (95 shows as ten)", 10, 10, 95, false, 0, 0},
      {"the loaded step again (5 shows as one)", 1, 1, 5, false, 0, 0},
      {"the step the records hold", 7, -1, 70, false, 0, 0},
      {"records that differ get one rating", 6, -1, -1, true, static_cast<int>(kNow), 60},
      {"nothing chosen", -1, 4, 40, false, 0, 0},
      {"no rating left as it was", 0, 0, 0, false, 0, 0},
      {"outside the steps", 11, 3, 30, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::optional<RatingWrite> write = RatingToWrite(c.item, c.loadedItem, c.common, kNow);
    ASSERT_EQ(write.has_value(), c.writes) << c.what;
    // Rows that expect no write stop here, so their date and rating columns are never read.
    if (!write) continue;
    EXPECT_EQ(write->date, c.date) << c.what;
    EXPECT_EQ(write->rating, c.rating) << c.what;
  }
}

// The field is an int that holds the bits of an unsigned 32-bit count of seconds. Of the negative
// times only -1 is taken, as the value for records that differ; a real date before 1970 is
// refused.
TEST(PersonalRules, DatesAreStoredAsUnsignedSecondsAndOneTheFieldCannotHoldIsNeverWrapped) {
  struct Case {
    const char* what;
    std::time_t time;
    std::optional<std::uint32_t> stored;  // the field's bits, nothing when refused
  } cases[] = {
      {"records that differ", -1, 0xFFFFFFFFu},
      {"no date", 0, 0u},
      {"1999", 915148800, 915148800u},
      {"2040, past bit 31", 2214172800, 2214172800u},
      {"the field's last second", 4294967295, 4294967295u},
      {"one second more", 4294967296, std::nullopt},
      {"2107", 4323283200, std::nullopt},
      {"before 1970", -631152000, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<int> stored = StoredDate(c.time);
    ASSERT_EQ(stored.has_value(), c.stored.has_value()) << c.what;
    if (stored) {
      // Compared as unsigned because dates past bit 31 come back negative: 2214172800 is held in
      // the int as -2080794496.
      EXPECT_EQ(static_cast<std::uint32_t>(*stored), *c.stored) << c.what;
    }
  }
  // The rating's date is the clock's time; a clock the field cannot hold gives no date, never a
  // wrapped one, and the rating is still written.
  const std::optional<RatingWrite> in2040 = RatingToWrite(4, 3, 30, 2214172800);
  ASSERT_TRUE(in2040.has_value());
  EXPECT_EQ(static_cast<std::uint32_t>(in2040->date), 2214172800u);
  const std::optional<RatingWrite> in2107 = RatingToWrite(4, 3, 30, 4323283200);
  ASSERT_TRUE(in2107.has_value());
  // Cut to 32 bits, this clock would leave 28315904, a day in 1970; zero shows that the date was
  // dropped instead.
  EXPECT_EQ(in2107->date, 0);
  EXPECT_EQ(in2107->rating, 40);
}

// With no record or one, the command is offered whatever the other arguments are. With more,
// either the volume set or the 0x200 flag is enough; 0x100 and 0x8 don't count.
TEST(PersonalRules, NumberingIsOfferedForOneRecordTheVolumesOfOneSetOrASheetThatTreatsItsRecordsAsASet) {
  struct Case {
    int records;
    bool volumeSet;
    plat::DWORD flags;
    bool offered;
  } cases[] = {{1, false, 0, true},     {0, false, 0, true},      {2, false, 0, false},   {2, true, 0, true},
               {5, false, 0x200, true}, {5, false, 0x100, false}, {3, false, 0x8, false}};
  for (const Case& c : cases)
    EXPECT_EQ(NumberingEnabled(c.records, c.volumeSet, c.flags), c.offered)
        << c.records << " records, set " << c.volumeSet << ", flags " << c.flags;
}

TEST(PersonalRules, ContentIsAnyTextOtherThanTheMarkerACountOtherThanOneAPriceADateOrARating) {
  // Starts from fresh values and applies one change, so each expectation shows what that change
  // alone does.
  auto with = [](auto change) {
    ContentValues v;
    change(v);
    return HasContent(v, kPersonalMarker);
  };
  EXPECT_FALSE(with([](ContentValues&) {})) << "nothing";
  // Sets all of these at once, so a single one wrongly taken for content fails the check.
  EXPECT_FALSE(with([](ContentValues& v) {
    for (std::string& text : v.texts) text = kPersonalMarker;
    v.quantity = kPersonalMarker;
    v.prices[0] = kPersonalMarker;
    v.prices[1] = "0.00";
    v.ratingItem = 0;
  })) << "markers, a zero price and no rating";
  // A quantity of 1 is what a stored zero shows as, so it can't count as something the owner
  // entered.
  for (const char* quantity : {"", "0", "1"})
    EXPECT_FALSE(with([&](ContentValues& v) { v.quantity = quantity; })) << quantity;
  EXPECT_TRUE(with([](ContentValues& v) { v.quantity = "2"; }));
  // Each index is tried alone, so a text left out of the rule fails under its own number.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(with([&](ContentValues& v) { v.texts[i] = "x"; })) << "text " << i;
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(with([&](ContentValues& v) { v.prices[i] = "0.01"; })) << "price " << i;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(with([&](ContentValues& v) { v.dates[i] = 1; })) << "date " << i;
  EXPECT_TRUE(with([](ContentValues& v) { v.ratingItem = 1; }));
}

}  // namespace
