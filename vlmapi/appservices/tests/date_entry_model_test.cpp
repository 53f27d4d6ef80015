// The date dialog's rules without widgets: loading a packed date into the controls, saving the
// controls into a packed date or a refusal, the range part, the month list and the day spin.
#include <gtest/gtest.h>

#include <string>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/date_entry_model.h"
#include "vlmapi/date_parse.h"
#include "vlmimg/date_format.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
using plat::DWORD;

namespace {

// Takes year first, the reverse of vlmimg::PackDate, which wants day, month code, year. A day of 0
// means the date has no day, and a month code of 0 means it has no month.
DWORD PackedDate(int year, int monthCode, int day = 0) { return vlmimg::PackDate(day, monthCode, year); }

// A range on top of a packed start: the end's day, month code and year.
DWORD WithEnd(DWORD start, int endYear, int endMonthCode, int endDay) {
  // The start's top byte holds its year less 1900, so 0x5A (90) reads back as 1990. A bare year
  // such as 460 has nothing in that byte, so it cannot serve as a start here.
  const int startYear = static_cast<int>(start >> 24) + 1900;
  // The end sits in the low bits: day from bit 0, month index from bit 5, year count from bit 9.
  // They are OR-ed in, so the start must not carry an end already. The month code has to become an
  // index first, because a raw 16 shifted by 5 would land on bit 9, inside the year count. The
  // count is one more than the years between, so an end in the start's own year stores 1 and
  // differs from 0, no end: 1990 to 1992 stores 3.
  return start | static_cast<DWORD>(endDay) | (static_cast<DWORD>(vlmimg::MonthIndexFromCode(endMonthCode)) << 5) |
         (static_cast<DWORD>(endYear - startYear + 1) << 9);
}

// The month here is the position in the month list, not a month code: item 17 is saved as month
// code 0 with day 10.
DateControls C(const char* day, int month, const char* year) { return DateControls{day, month, year}; }
// Month -1 means nothing is selected, which is not the same as item 0, the empty item. Loading a
// date without a range and unchecking the range box both have to give exactly this.
const DateControls kNoEnd{"", -1, ""};

}  // namespace

// Items 13 and 17 share month code 0, and items 16 and 18 share month code 16, so only the day of
// 10 or 20 tells them apart. That day is a marker and must never appear in the day box.
TEST(DateEntryModel, PartialMonthItemsStandForMonthCodeAndDay) {
  const struct {
    int item;
    // Month code, then marker day. It is nullopt for plain months, whose day comes from the day
    // box, and for positions outside the list.
    std::optional<MonthItemMeaning> meaning;
  } cases[] = {
      {0, MonthItemMeaning{0, 0}},   {13, MonthItemMeaning{0, 20}},  {14, MonthItemMeaning{14, 10}},
      {15, MonthItemMeaning{15, 10}}, {16, MonthItemMeaning{16, 10}}, {17, MonthItemMeaning{0, 10}},
      {18, MonthItemMeaning{16, 20}}, {1, std::nullopt},              {12, std::nullopt},
      {19, std::nullopt},            {-1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PartialMonthItem(c.item), c.meaning) << "item " << c.item;
  // Every partial item shows itself again once its date is loaded.
  for (int item = kFirstPartialMonthItem; item <= kLastMonthItem; ++item) {
    // The dereference relies on there being a meaning for each item between the two constants; an
    // item added to that span without one would break this loop.
    const MonthItemMeaning m = *PartialMonthItem(item);
    // DatePart wants a month index while the meaning holds a month code, hence the conversion.
    const DateControls shown = LoadDateControls(DatePart{1990, vlmimg::MonthIndexFromCode(m.monthCode), m.day});
    EXPECT_EQ(shown.monthItem, item);
    EXPECT_EQ(shown.day, "") << "a partial date has no day to show";
  }
}

// Loading must undo the packing. In 0x5A000C00 the top byte 90 gives 1990; 0xC00 shifted right by
// 9 is 6, less 1 is 5, so the end is 1995, with no end month or day. With kDateNoRange the end is
// ignored and the start is still shown.
TEST(DateEntryModel, LoadsPackedDatesIntoTheControls) {
  const struct {
    const char* what;
    DWORD packed;
    DWORD flags;
    DateEntryState expected;
  } cases[] = {
      {"no date", 0, 0, {C("", 0, ""), kNoEnd, false}},
      {"the special value shows nothing", 1, 0, {C("", 0, ""), kNoEnd, false}},
      {"a bare year shows only its year", 460, 0, {C("", 0, "1850"), kNoEnd, false}},
      {"a full date", PackedDate(1995, 3, 14), 0, {C("14", 3, "1995"), kNoEnd, false}},
      {"a month and year", PackedDate(1995, 3), 0, {C("", 3, "1995"), kNoEnd, false}},
      {"a year", PackedDate(1995, 0), 0, {C("", 0, "1995"), kNoEnd, false}},
      {"early in the year", PackedDate(1995, 0, 10), 0, {C("", 17, "1995"), kNoEnd, false}},
      {"late in the year", PackedDate(1995, 0, 20), 0, {C("", 13, "1995"), kNoEnd, false}},
      {"period after February", PackedDate(1995, 14, 10), 0, {C("", 14, "1995"), kNoEnd, false}},
      {"period after May", PackedDate(1995, 15, 10), 0, {C("", 15, "1995"), kNoEnd, false}},
      {"period after August", PackedDate(1995, 16, 10), 0, {C("", 16, "1995"), kNoEnd, false}},
      {"period after August, day 20", PackedDate(1995, 16, 20), 0, {C("", 18, "1995"), kNoEnd, false}},
      {"a year past 2027", PackedDate(2150, 12, 1), 0, {C("1", 12, "2150"), kNoEnd, false}},
      {"a range", WithEnd(PackedDate(1990, 3, 5), 1992, 7, 9), 0, {C("5", 3, "1990"), C("9", 7, "1992"), true}},
      {"a range of whole years", 0x5A000C00, 0, {C("", 0, "1990"), C("", 0, "1995"), true}},
      {"a range in a dialog without ranges", WithEnd(PackedDate(1990, 3, 5), 1992, 7, 9), kDateNoRange,
       {C("5", 3, "1990"), kNoEnd, false}},
  };
  // Compares the start, the end and the range flag together, so an end left filled in on a single
  // date fails too.
  for (const auto& c : cases) EXPECT_EQ(LoadDateEntry(c.packed, c.flags), c.expected) << c.what;
}

// The start's year decides first: when it is empty the result is 0, whatever the month, day or
// range hold. A day survives only beside a plain month, and an end equal to the start collapses to
// a single date. The longest range, 1901 to 1963, stores 62 + 1 = 63, which fills the six bits
// from bit 9.
TEST(DateEntryModel, SavesTheControlsIntoAPackedDate) {
  const struct {
    const char* what;
    DateEntryState state;
    DWORD flags;
    DWORD expected;
  } cases[] = {
      {"a full date", {C("14", 3, "1995"), kNoEnd, false}, 0, PackedDate(1995, 3, 14)},
      {"a month without a day", {C("", 3, "1995"), kNoEnd, false}, 0, PackedDate(1995, 3)},
      {"a year", {C("", 0, "1995"), kNoEnd, false}, 0, PackedDate(1995, 0)},
      {"no month selected counts as the empty item", {C("", -1, "1995"), kNoEnd, false}, 0, PackedDate(1995, 0)},
      {"a day without a month is dropped", {C("5", 0, "1995"), kNoEnd, false}, 0, PackedDate(1995, 0)},
      {"late in the year", {C("", 13, "1995"), kNoEnd, false}, 0, PackedDate(1995, 0, 20)},
      {"spring", {C("", 14, "1995"), kNoEnd, false}, 0, PackedDate(1995, 14, 10)},
      {"early in the year", {C("7", 17, "1995"), kNoEnd, false}, 0, PackedDate(1995, 0, 10)},
      {"winter", {C("", 18, "1995"), kNoEnd, false}, 0, PackedDate(1995, 16, 20)},
      {"a two-digit year", {C("", 0, "95"), kNoEnd, false}, 0, PackedDate(1995, 0)},
      {"27 is 2027", {C("", 0, "27"), kNoEnd, false}, 0, PackedDate(2027, 0)},
      {"2100 fits", {C("1", 1, "2100"), kNoEnd, false}, 0, PackedDate(2100, 1, 1)},
      {"a bare year, whatever the month", {C("3", 5, "1850"), kNoEnd, false}, 0, DWORD{460}},
      {"blanks around the year", {C("", 0, " 1995 "), kNoEnd, false}, 0, PackedDate(1995, 0)},
      {"no year is no date", {C("5", 3, ""), kNoEnd, false}, 0, DWORD{0}},
      {"no start is no date, whatever the range holds", {C("", 0, ""), C("", 0, "1999"), true}, 0, DWORD{0}},
      {"the same start and end make no range", {C("5", 3, "1990"), C("5", 3, "1990"), true}, 0, PackedDate(1990, 3, 5)},
      {"the same month and year make no range", {C("", 3, "1990"), C("", 3, "1990"), true}, 0, PackedDate(1990, 3)},
      {"whole years", {C("", 0, "1990"), C("", 0, "1995"), true}, 0, DWORD{0x5A000C00}},
      {"a range of days", {C("5", 3, "1990"), C("9", 7, "1992"), true}, 0, WithEnd(PackedDate(1990, 3, 5), 1992, 7, 9)},
      {"the longest range", {C("", 0, "1901"), C("", 0, "1963"), true}, 0, WithEnd(PackedDate(1901, 0), 1963, 0, 0)},
      {"an unchecked range is not read", {C("", 0, "1990"), C("x", 0, "junk"), false}, 0, PackedDate(1990, 0)},
      {"no range part in this dialog", {C("", 0, "1990"), C("", 0, "1995"), true}, kDateNoRange, PackedDate(1990, 0)},
      {"full date given in full", {C("3", 4, "1995"), kNoEnd, false}, kDateFullDate, PackedDate(1995, 4, 3)},
  };
  for (const auto& c : cases) {
    const DateEntrySave saved = SaveDateEntry(c.state, c.flags);
    // Must come before the dereference below, as a refusal leaves value empty. It also ends the
    // test at the first refused row, so later rows are not run.
    ASSERT_TRUE(saved.value.has_value()) << c.what << ": refused with " << saved.error.messageId;
    EXPECT_EQ(*saved.value, c.expected) << c.what;
  }
}

// A save also hands back the controls as they should now look, so that what is shown agrees with
// what was stored.
TEST(DateEntryModel, SavingShowsWhatWasTaken) {
  // A partial-date month drops the day it cannot hold; an empty year empties the date.
  EXPECT_EQ(SaveDateEntry({C("7", 17, "1995"), kNoEnd, false}, 0).shown.start, C("", 17, "1995"));
  // The empty month item cannot hold a day either, so the 7 goes.
  EXPECT_EQ(SaveDateEntry({C("7", 0, "1995"), kNoEnd, false}, 0).shown.start, C("", 0, "1995"));
  // Without a year the month goes as well, back to item 0 rather than to -1.
  EXPECT_EQ(SaveDateEntry({C("7", 5, ""), kNoEnd, false}, 0).shown.start, C("", 0, ""));
  EXPECT_EQ(SaveDateEntry({C("7", 5, "1995"), kNoEnd, false}, 0).shown.start, C("7", 5, "1995"));
}

// A refusal names the message, the control at fault and, for range messages, the bounds to print.
// A reversed range points at the end's day box, even when the year or month is what is wrong,
// while a range that is too long points at the end's year. An empty end counts as reversed.
// Two-digit 95 and 27 are accepted elsewhere, but 49 is refused.
TEST(DateEntryModel, RefusesWhatIsNoDate) {
  using plat::IDS_PARSE_INT;
  using plat::IDS_PARSE_INT_RANGE;
  const struct {
    const char* what;
    DateEntryState state;
    DWORD flags;
    DateEntryError expected;
  } cases[] = {
      {"a year that is no number", {C("", 0, "abc"), kNoEnd, false}, 0, {IDS_PARSE_INT, IDC_DATE_YEAR}},
      {"two-digit 49", {C("", 0, "49"), kNoEnd, false}, 0, {IDS_PARSE_INT_RANGE, IDC_DATE_YEAR, 1901, 2155}},
      {"past 2155", {C("", 0, "2156"), kNoEnd, false}, 0, {IDS_PARSE_INT_RANGE, IDC_DATE_YEAR, 1901, 2155}},
      {"a three-digit year", {C("", 0, "150"), kNoEnd, false}, 0, {IDS_PARSE_INT_RANGE, IDC_DATE_YEAR, 1901, 2155}},
      {"a day that is no number", {C("x", 3, "1995"), kNoEnd, false}, 0, {IDS_PARSE_INT, IDC_DATE_DAY}},
      {"day 32", {C("32", 3, "1995"), kNoEnd, false}, 0, {IDS_PARSE_INT_RANGE, IDC_DATE_DAY, 1, 31}},
      {"day 0", {C("0", 3, "1995"), kNoEnd, false}, 0, {IDS_PARSE_INT_RANGE, IDC_DATE_DAY, 1, 31}},
      {"full date without a day", {C("", 3, "1995"), kNoEnd, false}, kDateFullDate,
       {IDS_DATE_FULL_REQUIRED, IDC_DATE_DAY}},
      {"full date without a month", {C("3", 0, "1995"), kNoEnd, false}, kDateFullDate,
       {IDS_DATE_FULL_REQUIRED, IDC_DATE_MONTH}},
      {"full date with no month selected", {C("3", -1, "1995"), kNoEnd, false}, kDateFullDate,
       {IDS_DATE_FULL_REQUIRED, IDC_DATE_MONTH}},
      {"full date with a partial month", {C("3", 14, "1995"), kNoEnd, false}, kDateFullDate,
       {IDS_DATE_FULL_REQUIRED, IDC_DATE_MONTH}},
      {"an end year before the start", {C("", 0, "1995"), C("", 0, "1990"), true}, 0,
       {IDS_DATE_RANGE_REVERSED, IDC_DATE_END_DAY}},
      {"an end month before the start", {C("", 5, "1995"), C("", 4, "1995"), true}, 0,
       {IDS_DATE_RANGE_REVERSED, IDC_DATE_END_DAY}},
      {"an end day before the start", {C("9", 5, "1995"), C("8", 5, "1995"), true}, 0,
       {IDS_DATE_RANGE_REVERSED, IDC_DATE_END_DAY}},
      {"an empty end", {C("9", 5, "1995"), C("", 0, ""), true}, 0, {IDS_DATE_RANGE_REVERSED, IDC_DATE_END_DAY}},
      {"an end past 2155", {C("", 0, "2150"), C("", 0, "2160"), true}, 0,
       {IDS_PARSE_INT_RANGE, IDC_DATE_END_YEAR, 1901, 2155}},
      {"an end day that is no number", {C("", 0, "1990"), C("z", 2, "1991"), true}, 0,
       {IDS_PARSE_INT, IDC_DATE_END_DAY}},
      {"a range of 63 years does not fit", {C("", 0, "1901"), C("", 0, "1964"), true}, 0,
       {IDS_DATE_RANGE_TOO_LONG, IDC_DATE_END_YEAR, 0, kMaxRangeYears}},
      {"a range from 2000 to 2100", {C("", 0, "2000"), C("", 0, "2100"), true}, 0,
       {IDS_DATE_RANGE_TOO_LONG, IDC_DATE_END_YEAR, 0, kMaxRangeYears}},
  };
  for (const auto& c : cases) {
    const DateEntrySave saved = SaveDateEntry(c.state, c.flags);
    EXPECT_FALSE(saved.value.has_value()) << c.what << " gave " << saved.value.value_or(0);
    // Compares the bounds as well; rows that list none expect the defaults of DateEntryError.
    EXPECT_EQ(saved.error, c.expected) << c.what;
  }
}

// Opening a date and pressing on without a change must not alter it, including partial dates, bare
// years and ranges at the 62-year limit such as 2093 to 2155.
TEST(DateEntryModel, LoadingThenSavingKeepsTheValue) {
  // The special value 1 is left out because it cannot survive: it loads as empty controls, and
  // those save as 0.
  const DWORD values[] = {
      0,
      460,
      2,
      510,
      PackedDate(1901, 0),
      PackedDate(1995, 3, 14),
      PackedDate(1995, 12),
      PackedDate(2155, 12, 31),
      PackedDate(1995, 0, 10),
      PackedDate(1995, 0, 20),
      PackedDate(1995, 14, 10),
      PackedDate(1995, 15, 10),
      PackedDate(1995, 16, 10),
      PackedDate(1995, 16, 20),
      0x5A000C00,
      WithEnd(PackedDate(1990, 3, 5), 1992, 7, 9),
      WithEnd(PackedDate(1990, 14, 10), 1990, 16, 20),
      WithEnd(PackedDate(2093, 1, 1), 2155, 12, 31),
  };
  for (DWORD v : values) {
    const DateEntrySave saved = SaveDateEntry(LoadDateEntry(v, 0), 0);
    ASSERT_TRUE(saved.value.has_value()) << std::hex << v;
    EXPECT_EQ(*saved.value, v) << std::hex << v;
  }
}

TEST(DateEntryModel, RangeBoxMonthChangeAndDaySpin) {
  // The end is filled with an unrelated date on purpose, so both calls below must overwrite it
  // rather than leave it as it was.
  const DateEntryState start{C("5", 3, "1990"), C("1", 1, "2000"), false};
  EXPECT_EQ(ToggleRange(start, true), (DateEntryState{C("5", 3, "1990"), C("5", 3, "1990"), true}))
      << "checking copies the start";
  EXPECT_EQ(ToggleRange(start, false), (DateEntryState{C("5", 3, "1990"), kNoEnd, false})) << "unchecking clears";

  // Plain months keep the typed day; the empty item and the partial dates clear it. With nothing
  // selected (-1) the day stays.
  const struct {
    int item;
    const char* expected;
  } months[] = {{0, ""}, {1, "9"}, {12, "9"}, {13, ""}, {18, ""}, {-1, "9"}};
  for (const auto& m : months) EXPECT_EQ(DayAfterMonthChange(m.item, "9"), m.expected) << "item " << m.item;

  // nullopt means the spin yields no new day: it stops at 1 and 31 and does not wrap. An empty or
  // unreadable day becomes 1 in either direction. The last row is the largest 32-bit int, where
  // adding 1 before checking the limits would overflow.
  const struct {
    const char* day;
    int delta;
    std::optional<std::string> expected;
  } spins[] = {
      {"", 1, "1"},   {"", -1, "1"},   {"5", 1, "6"},           {"5", -1, "4"},
      {"30", 1, "31"}, {"31", 1, std::nullopt}, {"1", -1, std::nullopt}, {"x", 1, "1"},
      {"2147483647", 1, std::nullopt},
  };
  for (const auto& s : spins) EXPECT_EQ(SpinDay(s.day, s.delta), s.expected) << s.day << " " << s.delta;

  std::tm today{};
  // std::tm counts years from 1900 and months from 0, so 124 and 1 mean February 2024, which is
  // month item 2.
  today.tm_year = 124, today.tm_mon = 1, today.tm_mday = 29;
  EXPECT_EQ(TodayControls(today), C("29", 2, "2024"));
}

TEST(DateEntryModel, MonthAndYearLists) {
  vlmtest::EnglishLibrary english;
  ASSERT_TRUE(english.ok());
  const std::string list = plat::LoadString(IDS_DATE_MONTH_LIST);
  const auto items = MonthItems(list, false);
  // Stops the test on a wrong count, since items[12] and items[18] below would otherwise read past
  // the end.
  ASSERT_EQ(items.size(), 19u) << "an empty item, twelve months and six partial dates";
  EXPECT_EQ(items[0], "");
  // Positions must match the month numbers, because the controls store the position as the month.
  EXPECT_EQ(items[3], "March");
  EXPECT_EQ(items[12], "December");
  EXPECT_FALSE(items[18].empty());
  EXPECT_EQ(MonthItems(list, true).size(), 13u) << "full-date mode has only the months";
  // The list text is split at line ends, without keeping the \r, and an empty item is put in
  // front. Empty text gives just that one item, not two.
  EXPECT_EQ(MonthItems("A\r\nB", false), (std::vector<std::string>{"", "A", "B"}));
  EXPECT_EQ(MonthItems("", false), (std::vector<std::string>{""}));

  // Years run downwards from the current one to 1950: 2024 - 1950 + 1 = 75 items.
  const auto june = YearItems(2024, 6);
  EXPECT_EQ(june.front(), 2024);
  EXPECT_EQ(june.back(), 1950);
  EXPECT_EQ(june.size(), 75u);
  EXPECT_EQ(YearItems(2024, 12).front(), 2025) << "in December next year is offered";
}

TEST(DateEntryModel, RefusalTextsComeFromTheLanguageLibrary) {
  vlmtest::EnglishLibrary english;
  ASSERT_TRUE(english.ok());
  // Both bounds have to appear in the text, so the user sees which years are accepted.
  const std::string range = DateEntryErrorText({plat::IDS_PARSE_INT_RANGE, IDC_DATE_YEAR, 1901, 2155});
  EXPECT_NE(range.find("1901"), std::string::npos) << range;
  EXPECT_NE(range.find("2155"), std::string::npos) << range;
  const std::string tooLong = DateEntryErrorText({IDS_DATE_RANGE_TOO_LONG, IDC_DATE_END_YEAR, 0, kMaxRangeYears});
  EXPECT_NE(tooLong.find("62"), std::string::npos) << tooLong;
  // A leftover %1 would mean the limit was not filled into the message.
  EXPECT_EQ(tooLong.find("%1"), std::string::npos) << tooLong;
  for (plat::UINT id : {IDS_DATE_RANGE_REVERSED, IDS_DATE_FULL_REQUIRED, IDS_DATE_INVALID, IDS_DATE_FULL_NOTE,
                        IDS_DATE_EMPTY_TEXT, IDS_DATE_TITLE}) {
    EXPECT_FALSE(plat::LoadString(id).empty()) << id;
  }
  // A refusal without bounds shows the library's text unchanged.
  EXPECT_EQ(DateEntryErrorText({IDS_DATE_RANGE_REVERSED, IDC_DATE_END_DAY}), plat::LoadString(IDS_DATE_RANGE_REVERSED));
}
