#pragma once
// Dates as the catalog stores and shows them.
//
// A packed date is a 32-bit value: bits 24-31 year - 1900 (years 1901 to 2155), bits 20-23 an index
// into the month-code table, bits 15-19 the day (0 = none), and for a range bits 9-14 end year -
// start year + 1 (0 = no range), bits 5-8 the end's month index, bits 0-4 the end's day. Without
// year bits, 0 and 1 mean no date and 2 to 510 a bare year 1392 to 1900 (value + 1390).
//
// Catalogs written before 2028 never set bit 31, so every stored value keeps its meaning. Since
// bit 31 is a year bit, packed dates order as unsigned numbers: compare them as plat::DWORD, never
// as a signed 32-bit value, or every year from 2028 on sorts before 1901.
//
// Month codes: 0 no month, 1 to 12 January to December, 14, 15 and 16 three periods of the year
// that sort after February, May and August.
//
// Locale dates follow the user's LC_TIME locale: its short-date form (nl_langinfo D_FMT) is turned
// into a date picture of the d/M/y kind ("%d.%m.%Y" becomes "dd.MM.yyyy") and formatted with that
// locale's month and day names.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

inline constexpr int kMonthCodeNone = 0;
inline constexpr int kMonthCodePeriod1 = 14;  // after February
inline constexpr int kMonthCodePeriod2 = 15;  // after May
inline constexpr int kMonthCodePeriod3 = 16;  // after August

// The first and last years a packed date holds with its year bits.
inline constexpr int kFirstPackedYear = 1901;
inline constexpr int kLastPackedYear = 1900 + 255;

// The month code of a month index (0 to 15); -1 for an index outside that range.
VLMIMG_API int MonthCodeFromIndex(int index);
// The month index of a month code; -1 for a code that has none (13, 17...).
VLMIMG_API int MonthIndexFromCode(int code);

// A packed date without range; 0 when the year is not 1901 to 2155 or the month code is unknown,
// so a year that does not fit is never stored as another year. Only the low five bits of the day
// are kept.
VLMIMG_API plat::DWORD PackDate(int day, int monthCode, int year);

// Display text of a packed date or range ("" for no date).
VLMIMG_API void FormatPackedDate(plat::DWORD packed, std::string& out);

// The texts of the special forms, each with a single "%d" for the year, in this order: no month
// with day 20; code 14; code 15; code 16 with a day other than 20; no month with day 10; code 16
// with day 20. A null pointer leaves that form empty. A text with any other conversion than one
// "%d" (and "%%") is refused and that form stays empty, because these texts come from a language
// library and are applied as a format. Set once at start-up, before dates are formatted on other
// threads.
VLMIMG_API void SetDateFormats(const char* noMonthDay20, const char* code14, const char* code15,
                               const char* code16, const char* noMonthDay10,
                               const char* code16Day20);

// The user's short date of a day into `buffer`. Returns the characters written including the NUL;
// with a buffer size of 0 the size needed; 0 when the date is not a real day (and the buffer, when
// it has room, holds "") or the buffer is too small.
VLMIMG_API int FormatLocaleDate(int day, int month, int year, char* buffer, int bufferSize);

// The local short date of a time. A time of 0 leaves the buffer empty.
VLMIMG_API void FormatTimeAsDate(std::time_t time, char* buffer, int bufferSize);

// --- Seconds fields ----------------------------------------------------------------------------
// Date added, last played, date changed and the rating date keep seconds since 1970 in a 32-bit
// field read as unsigned, so they hold every time up to 2106-02-07 06:28:15 UTC. Read as a signed
// value, every time from 2038-01-19 on would come back as one before 1970.
inline constexpr std::time_t kLastSecondsFieldTime = 0xFFFFFFFF;

// The time a stored value stands for, whichever 32-bit type the accessor handed it back in.
inline std::time_t TimeOfSecondsField(std::uint32_t stored) { return static_cast<std::time_t>(stored); }
inline std::time_t TimeOfSecondsField(std::int32_t stored) {
  return TimeOfSecondsField(static_cast<std::uint32_t>(stored));
}

// The stored value of a time; nothing for a time before 1970 or after kLastSecondsFieldTime,
// which the field cannot hold and must never be wrapped into another date.
inline std::optional<std::uint32_t> SecondsFieldOfTime(std::time_t time) {
  if (time < 0 || time > kLastSecondsFieldTime) return std::nullopt;
  return static_cast<std::uint32_t>(time);
}

// --- Date pictures -----------------------------------------------------------------------------
// A picture uses d, dd (day), ddd, dddd (day name), M, MM (month), MMM, MMMM (month name), y, yy,
// yyyy (year), '...' for literal text ('' for a quote); other characters are copied.

// Formats a real date with a picture and the user's locale names; false for a day that does not
// exist. `out` is UTF-8.
VLMIMG_API bool FormatDatePicture(const std::string& picture, int day, int month, int year,
                                  std::string& out);

// A strftime date format (as nl_langinfo D_FMT gives it) as a date picture.
VLMIMG_API std::string DatePictureFromStrftime(const std::string& format);

// A short-date picture without its day part ("M/d/yyyy" -> "M/yyyy", "yyyy-MM-dd" -> "yyyy-MM").
VLMIMG_API std::string RemoveDayFromPicture(const std::string& picture);

// The user's short-date picture, from LC_TIME unless one was set. An empty text returns to the
// locale's. Setting it also re-derives the month-year picture. For settings and tests.
VLMIMG_API void SetShortDatePicture(const char* picture);
VLMIMG_API std::string ShortDatePicture();

}  // namespace vlmimg
