// Packed dates and locale dates. Packed values are worked out by hand from the bit layout; locale
// texts are compared with what date(1) prints for the same locale and time zone.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "vlmimg/date_format.h"
#include "vlmtest/child_process.h"

using namespace vlmimg;

namespace {

// Locale texts are compared with date(1) under the same locale: the C locale, which every system
// has; set before anything reads the locale, and inherited by the date processes.
const bool kCLocale = setenv("LC_ALL", "C", 1) == 0;

std::string DateCommand(const std::vector<std::string>& args) {
  EXPECT_TRUE(kCLocale);
  std::vector<std::string> argv = {"date"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = vlmtest::ChildProcess::Spawn(argv);
  EXPECT_EQ(0, child.Wait(30000));
  std::string out = child.output();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Packed(plat::DWORD value) {
  std::string out = "stale";
  FormatPackedDate(value, out);
  return out;
}

// Puts the special forms back as a new process has them (no texts), whatever a test set, so that
// the tests pass in any order in one process.
struct NoDateFormatsAfterwards {
  ~NoDateFormatsAfterwards() { SetDateFormats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }
};

// The special forms have no text until the formats are set.
TEST(PackedDate, SpecialFormsAreEmptyBeforeTheFormatsAreSet) {
  SetShortDatePicture("M/d/yyyy");
  for (plat::DWORD value : {0x630A0000u, 0x63050000u, 0x63300000u, 0x63700000u, 0x63B00000u,
                            0x63BA0000u})
    EXPECT_EQ("", Packed(value)) << std::hex << value;
  EXPECT_EQ("1999", Packed(0x63000000));
}

TEST(PackedDate, PacksDayMonthCodeAndYear) {
  struct Case { int day, code, year; plat::DWORD packed; } cases[] = {
      {15, 3, 1999, 0x63478000},
      {0, 14, 1901, 0x01300000},
      {1, 1, 2027, 0x7F108000},
      {1, 1, 2028, 0x80108000},  // the first year that needs bit 31
      {31, 12, 2100, 0xC8FF8000},
      {0, 0, 2155, 0xFF000000},
      {33, 12, 2000, 0x64F08000},  // only the day's low five bits
      {20, 16, 1999, 0x63BA0000},
      {0, 0, 1950, 0x32000000},
      {1, 1, 2156, 0},  // one past the last year that fits
      {1, 1, 9999, 0},
      {1, 1, 1900, 0},
      {1, 13, 1999, 0},
      {1, 17, 1999, 0},
      {1, -1, 1999, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.packed, PackDate(c.day, c.code, c.year)) << c.day << "/" << c.code << "/" << c.year;
}

TEST(PackedDate, FormatsDatesBareYearsAndRanges) {
  SetShortDatePicture("M/d/yyyy");
  struct Case { plat::DWORD value; const char* text; } cases[] = {
      {0x63478000, "3/15/1999"},
      {0x63400000, "3/1999"},      // a month without a day
      {0x63000000, "1999"},
      {0x63028000, "1999"},        // day 5 without a month is just the year
      {1000, ""},
      {510, "1900"},
      {2, "1392"},
      {511, ""},
      {1, ""},
      {0, ""},
      {0x5A000C00, "1990 - 1995"},
      {0x5A000200, "1990 - 1990"},
      {0x634782A2, "3/15/1999 - 4/2/1999"},
      {0x63400000 | (2u << 9) | (15u << 5), "3/1999 - 12/2000"},
      {0x631F8000 | (1u << 20), "1/31/1999"},
      {0x63270000 | (2u << 20), "2/14/1999"},
      {0x63000000 | (2u << 20) | (30u << 15), ""},  // 30 February is no day
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, Packed(c.value)) << std::hex << c.value;
}

TEST(PackedDate, YearsUpTo2155SurvivePackingAndFormatting) {
  SetShortDatePicture("M/d/yyyy");
  for (int year : {1901, 2027, 2028, 2100, 2155}) {
    const std::string y = std::to_string(year);
    EXPECT_EQ("3/15/" + y, Packed(PackDate(15, 3, year))) << year;
    EXPECT_EQ("3/" + y, Packed(PackDate(0, 3, year))) << year;
    EXPECT_EQ(y, Packed(PackDate(0, 0, year))) << year;
  }
  // A range over the old end of the year bits, and one that ends in the last year.
  EXPECT_EQ("2027 - 2028", Packed(0x7F000000u | (2u << 9)));
  EXPECT_EQ("12/31/2150 - 1/1/2155", Packed(0xFAFF8000u | (6u << 9) | (1u << 5) | 1u));
}

TEST(PackedDate, LaterDatesAreLargerAsUnsignedValues) {
  // Catalog indexes and sorts order packed dates by value; from 2028 on that holds only unsigned.
  const plat::DWORD ordered[] = {PackDate(0, 0, 1901), PackDate(31, 12, 1999), PackDate(31, 12, 2027),
                                 PackDate(0, 0, 2028),  PackDate(1, 1, 2028),   PackDate(0, 14, 2028),
                                 PackDate(1, 3, 2028),  PackDate(31, 12, 2155)};
  for (std::size_t i = 1; i < std::size(ordered); ++i)
    EXPECT_LT(ordered[i - 1], ordered[i]) << i;
}

TEST(PackedDate, SpecialFormsUseTheHandedOverTexts) {
  const NoDateFormatsAfterwards reset;
  SetDateFormats("Late %d", "Spring %d", "Summer %d", "Autumn %d", "Early %d", "Winter %d");
  struct Case { plat::DWORD value; const char* text; } cases[] = {
      {0x630A0000, "Late 1999"},    // no month, day 20
      {0x63050000, "Early 1999"},   // no month, day 10
      {0x63300000, "Spring 1999"},  // code 14
      {0x63700000, "Summer 1999"},  // code 15
      {0x63B00000, "Autumn 1999"},  // code 16
      {0x63B28000, "Autumn 1999"},  // code 16, day 5
      {0x63BA0000, "Winter 1999"},  // code 16, day 20
      {0x63300000 | (3u << 9) | (7u << 5), "Spring 1999 - Summer 2001"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, Packed(c.value)) << std::hex << c.value;
}

TEST(PackedDate, FormatsWithOtherConversionsThanOneYearAreRefused) {
  const NoDateFormatsAfterwards reset;
  SetDateFormats("%s", "%d %d", "%n", "100%% %d", "%x", "%5d");
  EXPECT_EQ("", Packed(0x630A0000));
  EXPECT_EQ("", Packed(0x63300000));
  EXPECT_EQ("", Packed(0x63700000));
  EXPECT_EQ("100% 1999", Packed(0x63B00000));
  EXPECT_EQ("", Packed(0x63050000));
  EXPECT_EQ("", Packed(0x63BA0000));
  SetDateFormats("Late", nullptr, nullptr, nullptr, nullptr, nullptr);  // no year at all is fine
  EXPECT_EQ("Late", Packed(0x630A0000));
  EXPECT_EQ("", Packed(0x63300000));
}

TEST(DatePicture, StrftimeFormsBecomePictures) {
  struct Case { const char* format; const char* picture; } cases[] = {
      {"%m/%d/%y", "MM/dd/yy"},
      {"%d.%m.%Y", "dd.MM.yyyy"},
      {"%Y-%m-%d", "yyyy-MM-dd"},
      {"%F", "yyyy-MM-dd"},
      {"%D", "MM/dd/yy"},
      {"%e/%-m/%Y", "d/M/yyyy"},
      {"%d de %B de %Y", "dd 'de' MMMM 'de' yyyy"},
      {"%A, %d %b %Y", "dddd, dd MMM yyyy"},
      {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "yyyy\xE5\xB9\xB4MM\xE6\x9C\x88" "dd\xE6\x97\xA5"},
      {"%d/%m/%Ey", "dd/MM/yy"},
      {"100%% %Y", "100% yyyy"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.picture, DatePictureFromStrftime(c.format)) << c.format;
}

TEST(DatePicture, DayPartIsRemovedForMonthAndYear) {
  struct Case { const char* picture; const char* monthYear; } cases[] = {
      {"M/d/yyyy", "M/yyyy"},
      {"dd.MM.yyyy", "MM.yyyy"},
      {"yyyy-MM-dd", "yyyy-MM"},
      {"MM/dd/yy", "MM/yy"},
      {"d' de 'MMMM' de 'yyyy", "MMMM' de 'yyyy"},
      {"yyyy'/'MM'/'dd", "yyyy'/'MM"},
      {"yyyy\xE5\xB9\xB4MM\xE6\x9C\x88" "dd\xE6\x97\xA5", "yyyy\xE5\xB9\xB4MM"},
      {"MM/yyyy", "MM/yyyy"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.monthYear, RemoveDayFromPicture(c.picture)) << c.picture;
}

TEST(DatePicture, FieldsAndNamesMatchDateCommand) {
  // Run both under the C locale's names, which the test process has as well.
  struct Case { const char* picture; const char* dateFormat; int d, m, y; } cases[] = {
      {"dddd d MMMM yyyy", "+%A %-d %B %Y", 15, 3, 1999},
      {"ddd dd MMM yy", "+%a %d %b %y", 5, 1, 2004},
      {"d/M/y", "+%-d/%-m/%-y", 9, 9, 2009},
      {"dddd", "+%A", 29, 2, 2000},
      {"'It''s' dddd", "+It's %A", 1, 7, 2024},
      {"dd.MM.yy", "+%d.%m.%y", 5, 3, 2007},
      {"dd MM yy", "+%d %m %y", 31, 12, 1999},
  };
  for (const Case& c : cases) {
    std::string text;
    ASSERT_TRUE(FormatDatePicture(c.picture, c.d, c.m, c.y, text));
    const std::string day = std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d);
    EXPECT_EQ(DateCommand({"-d", day, c.dateFormat}), text) << c.picture;
  }
  std::string text;
  EXPECT_FALSE(FormatDatePicture("d", 29, 2, 1900, text));
  EXPECT_FALSE(FormatDatePicture("d", 31, 4, 2001, text));
  EXPECT_FALSE(FormatDatePicture("d", 1, 13, 2001, text));
  EXPECT_FALSE(FormatDatePicture("d", 0, 1, 2001, text));
}

TEST(LocaleDate, FollowsTheLocaleShortDateAndBufferRules) {
  SetShortDatePicture(nullptr);  // back to the locale's own
  const std::string expected = DateCommand({"-d", "1999-03-15", "+%x"});
  char buffer[64];
  ASSERT_EQ(static_cast<int>(expected.size()) + 1, FormatLocaleDate(15, 3, 1999, buffer, sizeof buffer));
  EXPECT_EQ(expected, buffer);
  const int needed = FormatLocaleDate(15, 3, 1999, nullptr, 0);
  EXPECT_EQ(static_cast<int>(expected.size()) + 1, needed);
  EXPECT_EQ(needed, FormatLocaleDate(15, 3, 1999, buffer, needed));
  EXPECT_EQ(0, FormatLocaleDate(15, 3, 1999, buffer, needed - 1));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(0, FormatLocaleDate(31, 6, 1999, buffer, sizeof buffer));
}

TEST(LocaleDate, TimesAreShownAsTheirLocalDay) {
  SetShortDatePicture(nullptr);
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  FormatTimeAsDate(0, buffer, sizeof buffer);
  EXPECT_STREQ("", buffer);
  for (std::time_t t : {std::time_t{921456000}, std::time_t{946684799}, std::time_t{1709251200},
                        std::time_t{4102444800}}) {
    FormatTimeAsDate(t, buffer, sizeof buffer);
    EXPECT_EQ(DateCommand({"-d", "@" + std::to_string(t), "+%x"}), buffer) << t;
  }
  FormatTimeAsDate(921456000, buffer, 3);  // too small: stays empty
  EXPECT_STREQ("", buffer);
}

TEST(LocaleDate, MonthWithoutDayUsesTheShortDateWithoutItsDay) {
  SetShortDatePicture("dd.MM.yyyy");
  EXPECT_EQ("03.1999", Packed(0x63400000));
  EXPECT_EQ("15.03.1999", Packed(0x63478000));
  SetShortDatePicture("yyyy-MM-dd");
  EXPECT_EQ("1999-03", Packed(0x63400000));
  SetShortDatePicture(nullptr);
  // The C locale's short date is "%m/%d/%y", so its month and year read "MM/yy".
  EXPECT_EQ(DateCommand({"-d", "1999-03-01", "+%m/%y"}), Packed(0x63400000));
}

}  // namespace
