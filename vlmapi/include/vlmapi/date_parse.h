#pragma once
// Typed dates into packed dates (vlmimg/date_format.h describes the packed form).
//
// A typed date is up to three numbers separated by "/", "-" or "." ("1995", "3/1995",
// "3.4.1995"), read in the user's date order. Two-digit years 50 to 99 mean 1950 to 1999 and 0 to
// 30 mean 2000 to 2030; 31 to 49 are refused, as too unclear to guess. Years 1392 to 1900 become a
// bare year (month and day are dropped), years 1901 to 2155 a packed date; anything else is
// refused.
#include <optional>
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

// Option bits of the date control and its dialog (CDateComboBox::flags, CDateEntryDlg).
inline constexpr plat::DWORD kDateNoRange = 0x01;   // the dialog offers no date range
inline constexpr plat::DWORD kDateFullDate = 0x02;  // day, month and year are all required
inline constexpr plat::DWORD kDateShowToday = 0x04; // the dialog shows its today button

// Packed values that are not dates: nothing, and the "values differ" mark of a control.
inline constexpr plat::DWORD kPackedDateEmpty = 0;
inline constexpr plat::DWORD kPackedDateSpecial = 1;

// The order in which the user writes a day, a month and a year, with the numbers the system's
// date-order setting uses.
enum class DateOrder : int { MonthDayYear = 0, DayMonthYear = 1, YearMonthDay = 2 };

// The order of a short-date picture (d, M, y fields as vlmimg's pictures write them; quoted text
// skipped, day names "ddd" ignored): the first of day, month or year decides, month-day-year when
// the picture has none.
VLMAPI_API DateOrder DateOrderFromPicture(const std::string& picture);

// The user's date order. It follows the short-date picture that dates are shown with
// (vlmimg::ShortDatePicture), so that a date typed the way it is shown reads back as the same
// day. SetUserDateOrder fixes it (for settings and tests); std::nullopt returns to the picture's.
VLMAPI_API DateOrder UserDateOrder();
VLMAPI_API void SetUserDateOrder(std::optional<DateOrder> order);

// 50-99 -> 1950-1999, 0-30 -> 2000-2030; any other number is returned as it is.
VLMAPI_API int ExpandTwoDigitYear(int year);

// The bare-year value of a year 1392 to 1900 (year - 1390, 2 to 510); 0 for other years.
VLMAPI_API plat::DWORD BareYearValue(int year);

// Parses typed text (UTF-8) into *packed. `flags` are the control's option bits; only
// kDateFullDate matters here (fewer than three numbers are then refused). An empty text gives 0.
// Answers FALSE, leaving *packed alone, for text that is not a date. A null text or pointer is
// refused.
VLMAPI_API plat::BOOL ParseDateText(const char* text, plat::DWORD flags, plat::DWORD* packed);

}  // namespace vlmapi
