/*
 * Holds the date dialog's rules without any widgets: it turns a packed date into the texts and
 * rows of the controls, and checks and packs them again. LoadDateEntry and SaveDateEntry are the
 * two ends and must agree on the bit layout, as LoadDateControls and PartialMonthItem must agree
 * on the month rows. A refusal carries a message id and the control at fault, which
 * DateEntryErrorText turns into text. The smaller functions answer single user actions such as a
 * spin step or a month change.
 */
#include "vlmapi/date_entry_model.h"

#include <algorithm>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/date_parse.h"
#include "vlmimg/date_format.h"

namespace vlmapi {
namespace {

// The controls of one date in the dialog.
struct DateIds {
  int day, month, year;
};
constexpr DateIds kStartIds{IDC_DATE_DAY, IDC_DATE_MONTH, IDC_DATE_YEAR};
constexpr DateIds kEndIds{IDC_DATE_END_DAY, IDC_DATE_END_MONTH, IDC_DATE_END_YEAR};

// Strips blanks and tabs at both ends; text of nothing else gives an empty string. For "  12 " the
// first kept position is 2 and the last 3, which leaves "12".
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

DateEntryError Refuse(plat::UINT messageId, int controlId, int low = 0, int high = 0) {
  return DateEntryError{messageId, controlId, low, high};
}

// One date saved: the date, or a refusal; `shown` is the controls afterwards.
struct SavedDate {
  DatePart date;
  std::optional<DateEntryError> error;
  DateControls shown;
};

// Checks one row in the order year, month, day and stops at the first refusal. A blank year means
// no date, reported as year 0 without an error. The caller must look at error first, since date
// may be partly filled by then.
SavedDate SaveOneDate(const DateControls& controls, plat::DWORD flags, const DateIds& ids) {
  SavedDate out;
  out.shown = controls;
  const std::string yearText = Trim(controls.year);
  if (yearText.empty()) {
    // Without a year the day and month mean nothing, so they are cleared on screen too.
    out.shown = DateControls{"", kMonthItemEmpty, controls.year};
    return out;  // no date
  }
  const auto typedYear = plat::ParseDialogInt(yearText);
  if (!typedYear) {
    out.error = Refuse(plat::IDS_PARSE_INT, ids.year);
    return out;
  }
  const int year = ExpandTwoDigitYear(*typedYear);
  if (year < vlmimg::kFirstPackedYear || year > vlmimg::kLastPackedYear) {
    out.error = Refuse(plat::IDS_PARSE_INT_RANGE, ids.year, vlmimg::kFirstPackedYear, vlmimg::kLastPackedYear);
    return out;
  }
  const bool fullDate = (flags & kDateFullDate) != 0;
  const int item = controls.monthItem;
  // A full date needs one of the twelve real months; no selection, the empty row and the partial
  // rows are refused.
  if (fullDate && (item <= kMonthItemEmpty || item >= kFirstPartialMonthItem)) {
    out.error = Refuse(IDS_DATE_FULL_REQUIRED, ids.month);
    return out;
  }
  out.date.year = year;
  if (item >= 1 && item <= 12) {
    out.date.monthIndex = vlmimg::MonthIndexFromCode(item);
    const std::string dayText = Trim(controls.day);
    if (dayText.empty()) {
      if (fullDate) out.error = Refuse(IDS_DATE_FULL_REQUIRED, ids.day);
      return out;
    }
    const auto day = plat::ParseDialogInt(dayText);
    if (!day) {
      out.error = Refuse(plat::IDS_PARSE_INT, ids.day);
    } else if (*day < 1 || *day > 31) {
      out.error = Refuse(plat::IDS_PARSE_INT_RANGE, ids.day, 1, 31);
    } else {
      out.date.day = *day;
    }
    return out;
  }
  // These rows store a fixed 10 or 20, or 0, in the day bits as part of their meaning, so a typed
  // day has no place and is cleared from the controls.
  const MonthItemMeaning meaning = PartialMonthItem(item).value_or(MonthItemMeaning{});
  out.date.monthIndex = vlmimg::MonthIndexFromCode(meaning.monthCode);
  out.date.day = meaning.day;
  out.shown.day.clear();
  return out;
}

// Puts the year in bits 24 to 31, the month index in 20 to 23 and the day in 15 to 19, leaving the
// low 15 bits for a range end. Year 2004, index 3 and day 15 give 0x68378000. The year must lie
// between 1901 and 2155 so that it fills the byte without being 0, which marks a value with no
// packed year.
plat::DWORD Pack(const DatePart& d) {
  return (static_cast<plat::DWORD>(d.year - 1900) << 24) | (static_cast<plat::DWORD>(d.monthIndex & 15) << 20) |
         (static_cast<plat::DWORD>(d.day & 0x1F) << 15);
}

// Compares month indexes rather than month codes, so partial months sort by their place in the
// index order and then by their day mark.
bool Before(const DatePart& a, const DatePart& b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.monthIndex != b.monthIndex) return a.monthIndex < b.monthIndex;
  return a.day < b.day;
}

}  // namespace

// Gives the stored month code and day mark of a row that is not a real month. LoadDateControls
// does the reverse, so a changed row must be changed in both.
std::optional<MonthItemMeaning> PartialMonthItem(int item) {
  switch (item) {
    case 0: return MonthItemMeaning{vlmimg::kMonthCodeNone, 0};
    case 13: return MonthItemMeaning{vlmimg::kMonthCodeNone, 20};
    case 14: return MonthItemMeaning{vlmimg::kMonthCodePeriod1, 10};
    case 15: return MonthItemMeaning{vlmimg::kMonthCodePeriod2, 10};
    case 16: return MonthItemMeaning{vlmimg::kMonthCodePeriod3, 10};
    case 17: return MonthItemMeaning{vlmimg::kMonthCodeNone, 10};
    case 18: return MonthItemMeaning{vlmimg::kMonthCodePeriod3, 20};
    default: return std::nullopt;
  }
}

// Splits the list into rows behind a leading empty row, so row 3 is the third line. A blank line
// still takes a row, which keeps the later numbers right. Full dates stop after 12 lines.
std::vector<std::string> MonthItems(const std::string& monthList, bool fullDate) {
  std::vector<std::string> items{""};
  const std::size_t limit = fullDate ? 12 : kLastMonthItem;
  std::size_t start = 0;
  while (start < monthList.size() && items.size() <= limit) {
    std::size_t end = monthList.find('\n', start);
    if (end == std::string::npos) end = monthList.size();
    std::string line = monthList.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    items.push_back(line);
    start = end + 1;
  }
  return items;
}

std::vector<int> YearItems(int currentYear, int currentMonth) {
  std::vector<int> years;
  // In December the coming year is offered too: December 2020 gives 2021 down to 1950, newest
  // first.
  for (int y = currentYear + (currentMonth == 12 ? 1 : 0); y >= 1950; --y) years.push_back(y);
  return years;
}

DateControls LoadDateControls(const DatePart& date) {
  if (date.year == 0) return DateControls{"", kMonthItemEmpty, ""};
  DateControls c;
  c.year = std::to_string(date.year);
  const int code = vlmimg::MonthCodeFromIndex(date.monthIndex);
  if (code == vlmimg::kMonthCodeNone) {
    // With no month code only the marks 10 and 20 have rows; another day falls back to the empty
    // row.
    c.monthItem = date.day == 10 ? 17 : date.day == 20 ? 13 : kMonthItemEmpty;
  } else if (code == vlmimg::kMonthCodePeriod3) {
    c.monthItem = date.day == 20 ? 18 : 16;
  } else {
    // For the remaining codes the code is the row number itself, and only a real month shows its
    // day.
    c.monthItem = code;
    if (code >= 1 && code <= 12 && date.day >= 1) c.day = std::to_string(date.day);
  }
  return c;
}

DateEntryState LoadDateEntry(plat::DWORD packed, plat::DWORD flags) {
  DateEntryState state;
  state.end = DateControls{"", -1, ""};
  const int yearBits = static_cast<int>(packed >> 24);
  if (yearBits == 0) {
    const plat::DWORD bare = packed;
    // A value without year bits may be a bare early year: 2 stands for 1392 and 510 for 1900.
    // Others show as empty.
    state.start = DateControls{"", kMonthItemEmpty, bare >= 2 && bare <= 510 ? std::to_string(bare + 1390) : ""};
    return state;
  }
  const DatePart start{yearBits + 1900, static_cast<int>((packed >> 20) & 15), static_cast<int>((packed >> 15) & 0x1F)};
  state.start = LoadDateControls(start);
  const int span = static_cast<int>((packed >> 9) & 0x3F);
  if (!(flags & kDateNoRange) && span != 0) {
    state.range = true;
    // The span holds the difference in years plus one, so that 0 can mean no range. A start in
    // 2004 with span 3 ends in 2006.
    state.end = LoadDateControls(
        DatePart{start.year + span - 1, static_cast<int>((packed >> 5) & 15), static_cast<int>(packed & 0x1F)});
  }
  return state;
}

std::string DateEntryErrorText(const DateEntryError& error) {
  const std::string text = plat::LoadString(error.messageId);
  if (error.messageId == plat::IDS_PARSE_INT_RANGE) {
    return plat::FormatPlaceholders(text, std::to_string(error.low), std::to_string(error.high));
  }
  if (error.messageId == IDS_DATE_RANGE_TOO_LONG) return plat::FormatPlaceholders(text, std::to_string(error.high));
  return text;
}

// Returns either a packed value or a refusal with value left empty, which is how the dialog tells
// them apart. The shown state is filled in both cases.
DateEntrySave SaveDateEntry(const DateEntryState& state, plat::DWORD flags) {
  DateEntrySave out;
  out.shown = state;
  const std::string yearText = Trim(state.start.year);
  if (!yearText.empty()) {
    const auto year = plat::ParseDialogInt(yearText);
    if (!year) {
      out.error = Refuse(plat::IDS_PARSE_INT, IDC_DATE_YEAR);
      return out;
    }
    // A year with a bare value is stored as that alone; month, day and range are not looked at. It
    // must be tried before SaveOneDate, which refuses years outside the packed span.
    if (const plat::DWORD bare = BareYearValue(*year)) {
      out.value = bare;
      return out;
    }
  }
  const SavedDate start = SaveOneDate(state.start, flags, kStartIds);
  out.shown.start = start.shown;
  if (start.error) {
    out.error = *start.error;
    return out;
  }
  if (start.date.year == 0) {
    // Without a start there is no date, whatever the range part holds.
    out.value = kPackedDateEmpty;
    return out;
  }
  plat::DWORD value = Pack(start.date);
  if (!(flags & kDateNoRange) && state.range) {
    const SavedDate end = SaveOneDate(state.end, flags, kEndIds);
    out.shown.end = end.shown;
    if (end.error) {
      out.error = *end.error;
      return out;
    }
    // An end row without a year has year 0 and is therefore refused here as well.
    if (Before(end.date, start.date)) {
      out.error = Refuse(IDS_DATE_RANGE_REVERSED, IDC_DATE_END_DAY);
      return out;
    }
    // An end equal to the start is stored as a single date, with the range bits left at 0.
    if (!(end.date == start.date)) {
      // The span is kept in six bits; a longer range would turn into another one.
      if (end.date.year - start.date.year > kMaxRangeYears) {
        out.error = Refuse(IDS_DATE_RANGE_TOO_LONG, IDC_DATE_END_YEAR, 0, kMaxRangeYears);
        return out;
      }
      // An end in 2006 with month index 3 and day 15, for a start in 2004, adds 0x66F: span 3 from
      // bit 9, the index from bit 5 and the day below.
      value |= static_cast<plat::DWORD>(end.date.day & 0x1F) | (static_cast<plat::DWORD>(end.date.monthIndex & 15) << 5) |
               (static_cast<plat::DWORD>(end.date.year - start.date.year + 1) << 9);
    }
  }
  out.value = value;
  return out;
}

DateEntryState ToggleRange(const DateEntryState& state, bool checked) {
  DateEntryState out = state;
  out.range = checked;
  out.end = checked ? state.start : DateControls{"", -1, ""};
  return out;
}

// The empty row and the partial months take no day; with nothing selected, -1, the day stays.
std::string DayAfterMonthChange(int monthItem, const std::string& day) {
  return monthItem == kMonthItemEmpty || monthItem >= kFirstPartialMonthItem ? std::string() : day;
}

// An empty field starts at 1 whichever way the step goes, and text that is no number counts as 0.
// Stepping up from 31 or down from 1 gives nullopt, so the day does not wrap. The sum is made in
// long long so that a huge typed number cannot overflow.
std::optional<std::string> SpinDay(const std::string& day, int delta) {
  if (Trim(day).empty()) return std::string("1");
  const long long next = static_cast<long long>(plat::ParseDialogInt(day).value_or(0)) + delta;
  if (next < 1 || next > 31) return std::nullopt;
  return std::to_string(next);
}

// Month rows start at 1 for January while tm_mon starts at 0, so tm_mon 2 selects row 3.
DateControls TodayControls(const std::tm& localToday) {
  return DateControls{std::to_string(localToday.tm_mday), localToday.tm_mon + 1,
                      std::to_string(localToday.tm_year + 1900)};
}

}  // namespace vlmapi
