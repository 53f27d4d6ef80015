/*
 * Formats dates as text from pictures such as "M/d/yyyy", with month and day names from the user's
 * locale, and converts dates to and from a packed 32-bit form. A picture is split into tokens and
 * each field run is replaced by its part of the date. Locale data, the picture override and the
 * year texts share one state behind a mutex. Formatters take a shared pointer to the locale data
 * and work without the lock, so a new picture can be set meanwhile. Packed dates go through
 * FormatDatePart, which chooses between a full date, month and year, and a year text.
 */
#include "vlmimg/date_format.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "date_picture.h"
#include "plat/text/format.h"

namespace vlmimg {
namespace {

// The position is the four-bit month number of a packed date and the value is the month code:
// index 3 gives 14, index 4 gives 3. Packed dates depend on this order, and the values must stay
// distinct for MonthIndexFromCode to invert it.
constexpr std::array<int, 16> kMonthCodes = {0, 1, 2, 14, 3, 4, 5, 15, 6, 7, 8, 16, 9, 10, 11, 12};

// Everything a locale date needs, swapped as a whole so that a reader never sees a half-built one.
struct LocaleDates {
  detail::LocaleNames names;
  std::string shortPicture;
  std::string monthYearPicture;
};

struct DateState {
  // Guards all the members below. Readers copy a pointer or a string out under it and format after
  // releasing it.
  std::mutex lock;
  std::shared_ptr<const LocaleDates> locale;  // built on first use
  std::string overridePicture;
  std::array<std::string, 6> formats;
};

DateState& State() {
  static DateState* state = new DateState;  // outlives every static destructor that formats
  return *state;
}

// Runs with the state lock held, so it must not call CurrentLocale: the mutex is not recursive. An
// override is taken as a finished picture, not as a strftime format. A picture of days alone, such
// as "dd", leaves nothing for month and year, hence the second fallback.
std::shared_ptr<const LocaleDates> BuildLocaleDates(const std::string& overridePicture) {
  auto dates = std::make_shared<LocaleDates>();
  dates->names = detail::ReadUserLocaleNames();
  dates->shortPicture = overridePicture.empty()
                            ? DatePictureFromStrftime(dates->names.shortDateFormat)
                            : overridePicture;
  if (dates->shortPicture.empty()) dates->shortPicture = "M/d/yyyy";
  dates->monthYearPicture = RemoveDayFromPicture(dates->shortPicture);
  if (dates->monthYearPicture.empty()) dates->monthYearPicture = "M/yyyy";
  return dates;
}

std::shared_ptr<const LocaleDates> CurrentLocale() {
  DateState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.locale) s.locale = BuildLocaleDates(s.overridePicture);
  return s.locale;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; IsRealDate tests that first.
int DaysInMonth(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
}

// 0 = Sunday (Sakamoto's method).
int DayOfWeek(int day, int month, int year) {
  static const int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, which puts the leap day at the end. For 1
  // March 2024 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5, a Friday.
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// The range the system date formatter takes.
bool IsRealDate(int day, int month, int year) {
  return year >= 1601 && year <= 30827 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(month, year);
}

// "%02d" of 0..99, without a format run for each date of a page.
std::string TwoDigits(int value) {
  const char digits[2] = {char('0' + value / 10 % 10), char('0' + value % 10)};
  return std::string(digits, 2);
}

// Takes a run of one repeated letter and a date that IsRealDate has passed, since month and
// weekday index the name arrays. Runs longer than four act like four. For 2005, "y" gives 5, "yy"
// gives 05 and "yyy" or more gives 2005.
std::string FormatField(const std::string& run, int day, int month, int year,
                        const detail::LocaleNames& names) {
  const std::size_t n = run.size();
  switch (run[0]) {
    case 'd':
      if (n == 1) return std::to_string(day);
      if (n == 2) return TwoDigits(day);
      return n == 3 ? names.shortDays[DayOfWeek(day, month, year)]
                    : names.days[DayOfWeek(day, month, year)];
    case 'M':
      if (n == 1) return std::to_string(month);
      if (n == 2) return TwoDigits(month);
      return n == 3 ? names.shortMonths[month - 1] : names.months[month - 1];
    case 'y':
      if (n == 1) return std::to_string(year % 100);
      if (n == 2) return TwoDigits(year % 100);
      return std::to_string(year);
    default:
      return {};  // eras: the Gregorian calendar has one, and it is not shown
  }
}

bool FormatWithNames(const std::string& picture, int day, int month, int year,
                     const detail::LocaleNames& names, std::string& out) {
  out.clear();
  if (!IsRealDate(day, month, year)) return false;
  // A page formats its dates through the same picture: the last one is kept taken apart.
  thread_local std::string lastPicture;
  thread_local std::vector<detail::PictureToken> lastTokens;
  thread_local bool lastValid = false;
  // The tokens depend on the picture text alone, so a change of locale names does not make them
  // stale. Each thread has its own copy, which needs no lock.
  if (!lastValid || lastPicture != picture) {
    lastTokens = detail::TokenizePicture(picture);
    lastPicture = picture;
    lastValid = true;
  }
  for (const detail::PictureToken& t : lastTokens)
    out += t.kind == detail::PictureToken::Field ? FormatField(t.text, day, month, year, names)
                                                 : t.text;
  return true;
}

// Copies with the system formatter's size rules: count with the NUL, 0 when it does not fit.
int CopyOut(const std::string& text, char* buffer, int bufferSize) {
  const int needed = static_cast<int>(text.size()) + 1;
  // Size 0 asks for the space needed, and the buffer may then be null.
  if (bufferSize == 0) return needed;
  if (!buffer || bufferSize < 0) return 0;
  // Text is not cut short: "1/2/2024" needs 9 bytes, and with 8 the caller gets an empty string
  // and 0.
  if (needed > bufferSize) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, text.c_str(), static_cast<std::size_t>(needed));
  return needed;
}

// A language text is applied as a format with the year; only "%d" and "%%" are allowed in it.
bool IsYearFormat(const char* text) {
  // One "%d" at most: "in %d" passes, while "%d-%d", "%s" and a "%" at the end fail. Reading p[1]
  // after a final "%" meets the terminating NUL.
  int years = 0;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
    } else if (p[1] == 'd' && ++years == 1) {
      ++p;
    } else {
      return false;
    }
  }
  return true;
}

// Replaces the placeholders by hand, without printf: "100%% %d" with 1999 gives "100% 1999".
std::string ApplyYearFormat(const std::string& format, int year) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      out += format[i + 1] == 'd' ? std::to_string(year) : std::string(1, format[i + 1]);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// The number is 1 to 6, in the parameter order of SetDateFormats. A text that is not set gives an
// empty result.
std::string YearForm(int which, int year) {
  DateState& s = State();
  std::string format;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    format = s.formats[static_cast<std::size_t>(which - 1)];
  }
  return format.empty() ? std::string() : ApplyYearFormat(format, year);
}

std::string FormatMonthYear(int month, int year) {
  const auto dates = CurrentLocale();
  std::string out;
  // Day 1 merely satisfies the date check; the day fields have been taken out of this picture.
  FormatWithNames(dates->monthYearPicture, 1, month, year, dates->names, out);
  return out;
}

std::string FormatDatePart(int day, int monthIndex, int year) {
  const int code = kMonthCodes[static_cast<std::size_t>(monthIndex & 15)];
  switch (code) {
    // Without a month the day field serves as a marker: 10 and 20 select year texts, and other
    // values give the bare year.
    case kMonthCodeNone:
      if (day == 10) return YearForm(5, year);
      if (day == 20) return YearForm(1, year);
      return std::to_string(year);
    case kMonthCodePeriod1: return YearForm(2, year);
    case kMonthCodePeriod2: return YearForm(3, year);
    case kMonthCodePeriod3: return YearForm(day == 20 ? 6 : 4, year);
    default: break;
  }
  // Day 0 means that just the month and year are known.
  if (day <= 0) return FormatMonthYear(code, year);
  char buffer[256];
  // An impossible date, such as 31 April, comes out as empty text.
  return FormatLocaleDate(day, code, year, buffer, sizeof buffer) > 0 ? std::string(buffer)
                                                                      : std::string();
}

}  // namespace

int MonthCodeFromIndex(int index) {
  return index >= 0 && index < 16 ? kMonthCodes[static_cast<std::size_t>(index)] : -1;
}

int MonthIndexFromCode(int code) {
  for (std::size_t i = 0; i < kMonthCodes.size(); ++i)
    if (kMonthCodes[i] == code) return static_cast<int>(i);
  return -1;
}

plat::DWORD PackDate(int day, int monthCode, int year) {
  if (year < kFirstPackedYear || year > kLastPackedYear) return 0;
  const int index = MonthIndexFromCode(monthCode);
  if (index < 0) return 0;
  // The year less 1900 fills the top byte, the month index bits 20 to 23 and the day bits 15 to
  // 19. 5 March 1999 has index 4 and becomes 0x63428000. The low 15 bits, which hold an end date,
  // stay 0. A result of 0 means that the year or month code cannot be packed.
  return (static_cast<plat::DWORD>(year - 1900) << 24) | (static_cast<plat::DWORD>(index) << 20) |
         ((static_cast<plat::DWORD>(day) & 0x1F) << 15);
}

void FormatPackedDate(plat::DWORD packed, std::string& out) {
  out.clear();
  if (packed == 1) return;
  const int yearBits = static_cast<int>(packed >> 24);
  if (yearBits == 0) {
    // With an empty year byte the whole number stands for a year: 2 gives 1392 and 510 gives 1900,
    // just below the first year the byte can express.
    if (packed >= 2 && packed <= 510) out = std::to_string(packed + 1390);
    return;
  }
  const int year = yearBits + 1900;
  out = FormatDatePart(static_cast<int>((packed >> 15) & 0x1F), static_cast<int>((packed >> 20) & 15),
                       year);
  // The span is one more than the difference in years, so that 0 can mean no end date. A start in
  // 1999 with span 3 ends in 2001; span 1 ends in the same year.
  const int span = static_cast<int>((packed >> 9) & 0x3F);
  if (span == 0) return;
  out += " - ";
  out += FormatDatePart(static_cast<int>(packed & 0x1F), static_cast<int>((packed >> 5) & 15),
                        year + span - 1);
}

void SetDateFormats(const char* noMonthDay20, const char* code14, const char* code15,
                    const char* code16, const char* noMonthDay10, const char* code16Day20) {
  const char* given[6] = {noMonthDay20, code14, code15, code16, noMonthDay10, code16Day20};
  DateState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // A null text or one that IsYearFormat refuses is stored as empty, so its form prints nothing.
  for (std::size_t i = 0; i < 6; ++i)
    s.formats[i] = (given[i] && IsYearFormat(given[i])) ? given[i] : "";
}

bool FormatDatePicture(const std::string& picture, int day, int month, int year, std::string& out) {
  // The temporary shared pointer lives until the call returns, which keeps the names valid.
  return FormatWithNames(picture, day, month, year, CurrentLocale()->names, out);
}

int FormatLocaleDate(int day, int month, int year, char* buffer, int bufferSize) {
  const auto dates = CurrentLocale();
  std::string text;
  if (!FormatWithNames(dates->shortPicture, day, month, year, dates->names, text)) {
    if (buffer && bufferSize > 0) buffer[0] = '\0';
    return 0;
  }
  return CopyOut(text, buffer, bufferSize);
}

void FormatTimeAsDate(std::time_t time, char* buffer, int bufferSize) {
  if (!buffer || bufferSize <= 0) return;
  buffer[0] = '\0';
  // Time 0 counts as no date and gives an empty string.
  if (time == 0) return;
  std::tm local{};
  if (!localtime_r(&time, &local)) return;
  FormatLocaleDate(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, buffer, bufferSize);
}

void SetShortDatePicture(const char* picture) {
  DateState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.overridePicture = picture ? picture : "";
  // Builds a new object instead of changing the old one, so formatters that hold the previous one
  // can finish. Null or empty text goes back to the locale's own picture.
  s.locale = BuildLocaleDates(s.overridePicture);
}

std::string ShortDatePicture() { return CurrentLocale()->shortPicture; }

}  // namespace vlmimg
