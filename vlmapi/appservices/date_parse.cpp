#include "vlmapi/date_parse.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "vlmimg/date_format.h"

namespace vlmapi {
namespace {

// -1: follow the picture; otherwise a fixed DateOrder.
std::atomic<int> g_fixedOrder{-1};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads up to three unsigned numbers joined by `sep`, the way "%u<sep>%u<sep>%u" reads them:
// blanks may stand before a number, an optional "+" sign, and whatever follows the last number
// read is ignored. A value too large for 32 bits is held at the limit, which no check accepts.
int ReadNumbers(const char* p, char sep, std::array<std::uint32_t, 3>& out) {
  int count = 0;
  while (count < 3) {
    if (count > 0) {
      if (*p != sep) break;
      ++p;
    }
    while (IsBlank(*p)) ++p;
    if (*p == '+') ++p;
    if (!IsDigit(*p)) break;
    std::uint64_t v = 0;
    for (; IsDigit(*p); ++p) v = v > 0xFFFFFFFFu ? v : v * 10 + static_cast<std::uint64_t>(*p - '0');
    out[static_cast<std::size_t>(count++)] = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
  }
  return count;
}

// The separator: "/" when the first "/" stands after the first character, else "-" likewise,
// else ".". A leading separator does not count, so "-5" is not read as a date with a minus.
char SeparatorOf(const char* text) {
  for (char sep : {'/', '-'}) {
    const char* at = std::strchr(text, sep);
    if (at && at > text) return sep;
  }
  return '.';
}

}  // namespace

DateOrder DateOrderFromPicture(const std::string& picture) {
  bool quoted = false;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == 'y' || c == 'Y') return DateOrder::YearMonthDay;
    if (c == 'M') return DateOrder::MonthDayYear;
    if (c == 'd') {
      std::size_t run = 0;
      while (i + run < picture.size() && picture[i + run] == 'd') ++run;
      if (run <= 2) return DateOrder::DayMonthYear;
      i += run - 1;  // a day name says nothing about the order
    }
  }
  return DateOrder::MonthDayYear;
}

DateOrder UserDateOrder() {
  const int fixed = g_fixedOrder.load();
  if (fixed >= 0) return static_cast<DateOrder>(fixed);
  return DateOrderFromPicture(vlmimg::ShortDatePicture());
}

void SetUserDateOrder(std::optional<DateOrder> order) {
  g_fixedOrder.store(order ? static_cast<int>(*order) : -1);
}

int ExpandTwoDigitYear(int year) {
  if (year >= 50 && year <= 99) return year + 1900;
  if (year >= 0 && year <= 30) return year + 2000;
  return year;
}

plat::DWORD BareYearValue(int year) {
  return year >= 1392 && year <= 1900 ? static_cast<plat::DWORD>(year - 1390) : 0;
}

plat::BOOL ParseDateText(const char* text, plat::DWORD flags, plat::DWORD* packed) {
  if (!text || !packed) return plat::FALSE;
  std::array<std::uint32_t, 3> n{};
  const int count = ReadNumbers(text, SeparatorOf(text), n);
  if (count == 0) {
    if (*text != '\0') return plat::FALSE;
    *packed = kPackedDateEmpty;
    return plat::TRUE;
  }
  if ((flags & kDateFullDate) && count < 3) return plat::FALSE;

  std::uint32_t day = 0, month = 0, year = 0;
  const DateOrder order = count == 1 ? DateOrder::MonthDayYear : UserDateOrder();
  if (count == 1) {
    year = n[0];
  } else if (count == 2) {
    if (order == DateOrder::YearMonthDay) {
      year = n[0], month = n[1];
    } else {
      month = n[0], year = n[1];
    }
  } else {
    switch (order) {
      case DateOrder::DayMonthYear: day = n[0], month = n[1], year = n[2]; break;
      case DateOrder::YearMonthDay: year = n[0], month = n[1], day = n[2]; break;
      default: month = n[0], day = n[1], year = n[2]; break;
    }
  }
  if (year < 100) year = static_cast<std::uint32_t>(ExpandTwoDigitYear(static_cast<int>(year)));
  if (year >= 1392 && year <= 1900) {
    *packed = BareYearValue(static_cast<int>(year));
    return plat::TRUE;
  }
  if (day > 31 || month > 12 || year < static_cast<std::uint32_t>(vlmimg::kFirstPackedYear) ||
      year > static_cast<std::uint32_t>(vlmimg::kLastPackedYear)) {
    return plat::FALSE;
  }
  const plat::DWORD value = vlmimg::PackDate(static_cast<int>(day), static_cast<int>(month), static_cast<int>(year));
  if (value == 0) return plat::FALSE;
  *packed = value;
  return plat::TRUE;
}

}  // namespace vlmapi
