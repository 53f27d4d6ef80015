// Typed dates: numbers in the user's order, two-digit years, bare years and the packed range.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vlmapi/date_parse.h"
#include "vlmimg/date_format.h"

using namespace vlmapi;
using plat::DWORD;

namespace {

// Packs a date the way the catalog stores it, for the expectations.
DWORD Packed(int year, int monthCode, int day = 0) { return vlmimg::PackDate(day, monthCode, year); }

// Fixes the date order for one test and returns to the locale's afterwards.
class OrderScope {
 public:
  // The order set here is shared by the whole process, not held by this object.
  // FollowsThePictureDatesAreShownWith expects the order to follow the picture without first
  // lifting a fixed one, so an order left behind by another test would make it fail.
  explicit OrderScope(DateOrder order) { SetUserDateOrder(order); }
  // Passing nullopt lifts the fixed order instead of restoring an earlier one, so scopes must not
  // be nested. As a destructor it also runs when a test returns early.
  ~OrderScope() { SetUserDateOrder(std::nullopt); }
};

// One typed text with its expected outcome. An expected value of zero differs from nullopt: the
// empty text is accepted and yields 0, while a refused text yields no value at all.
struct ParseCase {
  const char* what;
  DateOrder order;
  const char* text;
  // Handed to ParseDateText unchanged. With 0 a year alone or a month and year will do; with
  // kDateFullDate a text that is not empty must give all three numbers.
  DWORD flags;
  std::optional<DWORD> expected;  // nullopt: refused
};

}  // namespace

// With three numbers the order settles which is the day: "3.4.1995" is 3 April in day-month-year
// and 4 March in month-day-year. With two numbers there is no day, and the order only tells
// whether the year comes first ("1995/3") or last ("3/1995").
TEST(ParseDateText, ReadsTypedDatesInTheUsersOrder) {
  // Day and month are checked against fixed limits, not the calendar: 30 February passes, while
  // month 13 and day 32 are refused.
  const ParseCase cases[] = {
      {"a year alone", DateOrder::MonthDayYear, "1995", 0, Packed(1995, 0)},
      {"month and year, month-day-year", DateOrder::MonthDayYear, "3/1995", 0, Packed(1995, 3)},
      {"month and year, day-month-year", DateOrder::DayMonthYear, "3/1995", 0, Packed(1995, 3)},
      {"year and month, year-month-day", DateOrder::YearMonthDay, "1995/3", 0, Packed(1995, 3)},
      {"dots, day-month-year", DateOrder::DayMonthYear, "3.4.1995", 0, Packed(1995, 4, 3)},
      {"dots, month-day-year", DateOrder::MonthDayYear, "3.4.1995", 0, Packed(1995, 3, 4)},
      {"dashes, year-month-day", DateOrder::YearMonthDay, "1995-04-03", 0, Packed(1995, 4, 3)},
      {"slashes, month-day-year", DateOrder::MonthDayYear, "12/31/1999", 0, Packed(1999, 12, 31)},
      {"day 30 in February is taken as typed", DateOrder::MonthDayYear, "2/30/2001", 0, Packed(2001, 2, 30)},
      {"month 13 is refused", DateOrder::MonthDayYear, "13/1/2001", 0, std::nullopt},
      {"day 32 is refused", DateOrder::MonthDayYear, "1/32/2001", 0, std::nullopt},
      {"month 0 means no month", DateOrder::MonthDayYear, "0/1995", 0, Packed(1995, 0)},
      {"blanks before the numbers", DateOrder::MonthDayYear, " 3/ 1995", 0, Packed(1995, 3)},
      {"text after the last number is ignored", DateOrder::MonthDayYear, "1995 (about)", 0, Packed(1995, 0)},
      {"a first slash at the start falls back to dots", DateOrder::MonthDayYear, "/1995", 0, std::nullopt},
      {"a leading minus is no number", DateOrder::MonthDayYear, "-5", 0, std::nullopt},
      {"letters are refused", DateOrder::MonthDayYear, "March", 0, std::nullopt},
      {"blanks alone are refused", DateOrder::MonthDayYear, "  ", 0, std::nullopt},
      {"an empty text is no date", DateOrder::MonthDayYear, "", 0, DWORD{0}},
      {"a number too long for 32 bits", DateOrder::MonthDayYear, "99999999999", 0, std::nullopt},
      {"full date: a year alone is refused", DateOrder::MonthDayYear, "1995", kDateFullDate, std::nullopt},
      {"full date: month and year are refused", DateOrder::MonthDayYear, "3/1995", kDateFullDate, std::nullopt},
      {"full date: all three", DateOrder::MonthDayYear, "3/4/1995", kDateFullDate, Packed(1995, 3, 4)},
      {"full date: the empty text still clears", DateOrder::MonthDayYear, "", kDateFullDate, DWORD{0}},
  };
  for (const ParseCase& c : cases) {
    // Constructed anew for each row, so the order is lifted at the end of every pass before the
    // next row fixes its own.
    OrderScope order(c.order);
    // A marker that no row expects. Zero would not do, because it is the proper result for an
    // empty text and an untouched value could not be told from a cleared one.
    DWORD packed = 0xDEADBEEF;
    const plat::BOOL ok = ParseDateText(c.text, c.flags, &packed);
    // Asks whether a value is present, not whether it is nonzero, so the rows expecting DWORD{0}
    // are checked as accepted.
    if (c.expected) {
      EXPECT_TRUE(ok) << c.what;
      EXPECT_EQ(packed, *c.expected) << c.what;
    } else {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_EQ(packed, 0xDEADBEEFu) << c.what << ": a refused text leaves the value alone";
    }
  }
}

// Years 0 to 30 count from 2000, 50 to 99 from 1900, and 31 to 49 are refused. A year from 1392 to
// 1900 is stored as the year less 1390, without month or day: 1850 gives 460 and 1900 gives 510.
// From 1901 to 2155 the date is packed with its year in the top eight bits.
TEST(ParseDateText, TwoDigitAndOutOfRangeYears) {
  // One scope serves the whole table, since this loop does not read the order stored in the rows.
  OrderScope order(DateOrder::MonthDayYear);
  const ParseCase cases[] = {
      {"27 is 2027", DateOrder::MonthDayYear, "12/5/27", 0, Packed(2027, 12, 5)},
      {"28 is 2028, which a packed date holds", DateOrder::MonthDayYear, "12/5/28", 0, Packed(2028, 12, 5)},
      {"30 is 2030", DateOrder::MonthDayYear, "12/5/30", 0, Packed(2030, 12, 5)},
      {"31 is too unclear", DateOrder::MonthDayYear, "12/5/31", 0, std::nullopt},
      {"49 is too unclear", DateOrder::MonthDayYear, "12/5/49", 0, std::nullopt},
      {"50 is 1950", DateOrder::MonthDayYear, "12/5/50", 0, Packed(1950, 12, 5)},
      {"99 is 1999", DateOrder::MonthDayYear, "99", 0, Packed(1999, 0)},
      {"0 is 2000", DateOrder::MonthDayYear, "0", 0, Packed(2000, 0)},
      {"a bare year", DateOrder::MonthDayYear, "1850", 0, DWORD{460}},
      {"a bare year drops month and day", DateOrder::MonthDayYear, "1/2/1850", 0, DWORD{460}},
      {"the first bare year", DateOrder::MonthDayYear, "1392", 0, DWORD{2}},
      {"the last bare year", DateOrder::MonthDayYear, "1900", 0, DWORD{510}},
      {"before the bare years", DateOrder::MonthDayYear, "1391", 0, std::nullopt},
      {"a three-digit year", DateOrder::MonthDayYear, "150", 0, std::nullopt},
      {"the first packed year", DateOrder::MonthDayYear, "1901", 0, Packed(1901, 0)},
      {"the last packed year", DateOrder::MonthDayYear, "12/31/2155", 0, Packed(2155, 12, 31)},
      {"past the last packed year", DateOrder::MonthDayYear, "2156", 0, std::nullopt},
  };
  for (const ParseCase& c : cases) {
    // Set again for each row, so a result left by the row before cannot satisfy this one.
    DWORD packed = 0xDEADBEEF;
    const plat::BOOL ok = ParseDateText(c.text, c.flags, &packed);
    // The BOOL is turned into a bool before the comparison, so any nonzero answer counts as
    // success.
    EXPECT_EQ(ok != 0, c.expected.has_value()) << c.what;
    if (c.expected) {
      EXPECT_EQ(packed, *c.expected) << c.what;
    }
  }
  // The year is kept as its distance from 1900: 2155 - 1900 = 255, the largest value eight bits
  // hold. That is why 2156 is refused above.
  EXPECT_EQ(Packed(2155, 12, 31) >> 24, 255u) << "the year 2155 fills all eight year bits";
}

// A null text is an error, unlike an empty one, which succeeds and gives 0. The 7 must therefore
// survive the first call.
TEST(ParseDateText, RefusesNullArguments) {
  DWORD packed = 7;
  EXPECT_FALSE(ParseDateText(nullptr, 0, &packed));
  EXPECT_EQ(packed, 7u);
  EXPECT_FALSE(ParseDateText("1995", 0, nullptr));
}

// The order follows from which of day, month and year comes first, with month-day-year for an
// empty picture. Quoted text is skipped, or the y in 'Day' would pass for a year, and "dddd" is
// the weekday's name, so "dddd, MMMM d, yyyy" starts with the month.
TEST(DateOrder, ComesFromTheShortDatePicture) {
  const struct {
    const char* picture;
    DateOrder expected;
  } cases[] = {
      {"M/d/yyyy", DateOrder::MonthDayYear}, {"dd.MM.yyyy", DateOrder::DayMonthYear},
      {"yyyy-MM-dd", DateOrder::YearMonthDay}, {"d MMM yyyy", DateOrder::DayMonthYear},
      {"'Day' d/M/yy", DateOrder::DayMonthYear}, {"dddd, MMMM d, yyyy", DateOrder::MonthDayYear},
      {"", DateOrder::MonthDayYear},
  };
  for (const auto& c : cases) EXPECT_EQ(DateOrderFromPicture(c.picture), c.expected) << c.picture;
}

TEST(DateOrder, FollowsThePictureDatesAreShownWith) {
  // A date typed the way it is shown must read back as the same day.
  vlmimg::SetShortDatePicture("dd.MM.yyyy");
  EXPECT_EQ(UserDateOrder(), DateOrder::DayMonthYear);
  std::string shown;
  // Day 3 and month 4 are both valid as either part, so parsing in the wrong order would still
  // succeed but give 4 March. Only the comparison of the packed values reveals a swap.
  vlmimg::FormatPackedDate(Packed(1995, 4, 3), shown);
  DWORD packed = 0;
  EXPECT_TRUE(ParseDateText(shown.c_str(), 0, &packed)) << shown;
  EXPECT_EQ(packed, Packed(1995, 4, 3)) << shown;

  vlmimg::SetShortDatePicture("M/d/yyyy");
  EXPECT_EQ(UserDateOrder(), DateOrder::MonthDayYear);
  SetUserDateOrder(DateOrder::YearMonthDay);
  EXPECT_EQ(UserDateOrder(), DateOrder::YearMonthDay) << "a fixed order wins over the picture";
  // Lifting the fixed order brings back the picture set last, "M/d/yyyy", and not the order in
  // force when the test began.
  SetUserDateOrder(std::nullopt);
  EXPECT_EQ(UserDateOrder(), DateOrder::MonthDayYear);
  // The picture outlives the test, so the one set above must not stay in force for the tests that
  // follow.
  vlmimg::SetShortDatePicture("");
}
