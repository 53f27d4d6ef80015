#pragma once
// The rules of the date dialog (CDateEntryDlg), without widgets: what its controls show for a
// packed date, what a packed date their contents make, and what its buttons do to them. The
// dialog applies these; tests check them headless.
//
// The dialog shows one date (day edit, month list, year combo) or a range of two. Month list
// items: 0 empty, 1 to 12 the months, 13 to 18 partial dates that stand for {month code, day}:
// 13 {0, 20}, 14 {14, 10}, 15 {15, 10}, 16 {16, 10}, 17 {0, 10}, 18 {16, 20}.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

// Template and control ids of the date dialog.
inline constexpr plat::UINT IDD_DATE_ENTRY = 624;
inline constexpr int IDC_DATE_DAY = 2615;
inline constexpr int IDC_DATE_YEAR = 2613;
inline constexpr int IDC_DATE_MONTH = 2616;
inline constexpr int IDC_DATE_DAY_SPIN = 2618;
inline constexpr int IDC_DATE_END_DAY_SPIN = 2619;
inline constexpr int IDC_DATE_RANGE = 2617;
inline constexpr int IDC_DATE_END_YEAR = 2614;
inline constexpr int IDC_DATE_END_MONTH = 2612;
inline constexpr int IDC_DATE_END_DAY = 2620;
inline constexpr int IDC_DATE_FROM_LABEL = 2624;  // shown with the range part
inline constexpr int IDC_DATE_TO_LABEL = 2625;    // shown with the range part
inline constexpr int IDC_DATE_TODAY = 2621;
inline constexpr int IDC_DATE_NOTE = 2622;
inline constexpr int IDC_DATE_PARTIAL_NOTE = 2623;  // hidden when a full date is required

// Texts of the language library.
inline constexpr plat::UINT IDS_DATE_EMPTY_TEXT = 6890;      // the control's text for no date
inline constexpr plat::UINT IDS_DATE_MONTH_LIST = 5784;      // the month list, one item a line
inline constexpr plat::UINT IDS_DATE_INVALID = 5726;         // typed text is not a date
inline constexpr plat::UINT IDS_DATE_FULL_REQUIRED = 5730;   // day, month and year are needed
inline constexpr plat::UINT IDS_DATE_RANGE_REVERSED = 5725;  // the range ends before it starts
inline constexpr plat::UINT IDS_DATE_FULL_NOTE = 5731;       // the note in full-date mode
inline constexpr plat::UINT IDS_DATE_TITLE = 5762;           // the dialog's default title
inline constexpr plat::UINT IDS_DATE_RANGE_TOO_LONG = 24620;  // "%1": the longest span in years
inline constexpr plat::UINT IDS_DATE_OUTSIDE_SECONDS = 24621;  // a time a seconds field cannot hold
// The dialog's own labels and buttons: 24600 and up (see the language library's dates texts).
inline constexpr plat::UINT IDS_DATE_LABELS_BASE = 24600;

// The longest range a packed date holds: its end year at most 62 years after its start year.
inline constexpr int kMaxRangeYears = 62;

inline constexpr int kMonthItemEmpty = 0;
inline constexpr int kFirstPartialMonthItem = 13;
inline constexpr int kLastMonthItem = 18;

// {month code, day} of a month item that is not a real month (0 and 13 to 18); nullopt for the
// items 1 to 12 and for items outside the list.
struct MonthItemMeaning {
  int monthCode = 0;
  int day = 0;
  bool operator==(const MonthItemMeaning&) const = default;
};
VLMAPI_API std::optional<MonthItemMeaning> PartialMonthItem(int item);

// The list items of a month combo: an empty item, then the lines of the month list text (at most
// 18; in full-date mode only the twelve months).
VLMAPI_API std::vector<std::string> MonthItems(const std::string& monthList, bool fullDate);

// The years the year combos offer: from this year (the next one in December) down to 1950.
VLMAPI_API std::vector<int> YearItems(int currentYear, int currentMonth);

// One date as its three controls hold it.
struct DateControls {
  std::string day;     // the day edit's text
  int monthItem = -1;  // the month list's selection; -1 for none
  std::string year;    // the year combo's text
  bool operator==(const DateControls&) const = default;
};

// What the whole dialog holds.
struct DateEntryState {
  DateControls start;
  DateControls end;
  bool range = false;  // the range box
  bool operator==(const DateEntryState&) const = default;
};

// One date taken apart: year 0 = no date.
struct DatePart {
  int year = 0;
  int monthIndex = 0;
  int day = 0;
  bool operator==(const DatePart&) const = default;
};

// The controls for one date.
VLMAPI_API DateControls LoadDateControls(const DatePart& date);
// The dialog for a packed date. `flags` are the control's option bits (kDateNoRange leaves the
// range part alone).
VLMAPI_API DateEntryState LoadDateEntry(plat::DWORD packed, plat::DWORD flags);

// A refusal: which text to show, and which control gets the focus. For the standard range
// message, the limits.
struct DateEntryError {
  plat::UINT messageId = 0;
  int controlId = 0;
  int low = 0;
  int high = 0;
  bool operator==(const DateEntryError&) const = default;
};
// The text of a refusal (language library).
VLMAPI_API std::string DateEntryErrorText(const DateEntryError& error);

// The outcome of saving: the packed value, or the refusal; `shown` is the dialog as it should
// look afterwards (a partial-date month clears its day, an empty year clears the month and day).
struct DateEntrySave {
  std::optional<plat::DWORD> value;
  DateEntryError error;
  DateEntryState shown;
};
VLMAPI_API DateEntrySave SaveDateEntry(const DateEntryState& state, plat::DWORD flags);

// The range box was clicked: checking copies the start into the end, unchecking clears the end.
VLMAPI_API DateEntryState ToggleRange(const DateEntryState& state, bool checked);
// A month list changed: the day edit's text afterwards (cleared for item 0 and partial dates).
VLMAPI_API std::string DayAfterMonthChange(int monthItem, const std::string& day);
// A day spin moved by `delta`: the new day text, or nullopt when the day stays (outside 1 to
// 31). An empty day becomes 1.
VLMAPI_API std::optional<std::string> SpinDay(const std::string& day, int delta);
// Today's date in the controls of one date.
VLMAPI_API DateControls TodayControls(const std::tm& localToday);

}  // namespace vlmapi
