// What the personal page shows and writes, without a window.
#include "sheets/personal_rules.h"

#include <climits>
#include <cstdio>

#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/date_format.h"

namespace vlmapi::PersonalRules {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Strips spaces and tabs only, so a line break stays and makes the text unreadable as a price.
// Text of nothing but blanks comes back empty.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Digits from `at` on, as long as they stay within `limit`; nullopt when there are none or the
// number grows past it.
std::optional<long long> ReadDigits(const std::string& text, std::size_t* at, long long limit) {
  // On success `at` stands on the first character that is no digit, so the caller can go on
  // reading from there.
  const std::size_t start = *at;
  long long value = 0;
  while (*at < text.size() && IsDigit(text[*at])) {
    value = value * 10 + (text[*at] - '0');
    // Testing after each digit keeps value small, so a very long run of digits is refused long
    // before a long long could overflow.
    if (value > limit) return std::nullopt;
    ++*at;
  }
  if (*at == start) return std::nullopt;
  return value;
}

// The length of the decimal separator at `at`: '.' always, the locale's own as well.
std::size_t SeparatorAt(const std::string& text, std::size_t at, const std::string& decimalPoint) {
  if (at < text.size() && text[at] == '.') return 1;
  // The separator may be longer than one byte, so its length is returned for the caller to skip.
  // compare throws when `at` lies beyond the end of the text; ReadPrice never passes more than
  // text.size().
  if (!decimalPoint.empty() && text.compare(at, decimalPoint.size(), decimalPoint) == 0) return decimalPoint.size();
  return 0;
}

}  // namespace

std::string PriceText(int hundredths, const std::string& marker) {
  // -1 has to be caught before the division below: 1250 gives "12.50" and 5 gives "0.05", but -1
  // is no amount.
  if (hundredths == -1) return marker;
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
  return text;
}

// Reads whole units, then a separator, then up to two decimals, and refuses whatever is left over.
// For "12.5" units is 12, the single decimal 5 becomes 50 cents, and the value is 12 * 100 + 50 =
// 1250.
TypedPrice ReadPrice(const std::string& typed, const std::string& marker, const std::string& decimalPoint) {
  // The marker is compared with the text as typed, before trimming. An empty marker is skipped, so
  // that an empty edit reads as 0.
  if (!marker.empty() && typed == marker) return {TypedPrice::Kind::kMarker, 0};
  const std::string text = Trimmed(typed);
  if (text.empty()) return {TypedPrice::Kind::kValue, 0};
  const TypedPrice refused;
  std::size_t at = 0;
  long long units = 0;
  const bool whole = IsDigit(text[0]);
  if (whole) {
    // The limit is 21474836, the largest number of units whose hundredths can still fit an int.
    const std::optional<long long> read = ReadDigits(text, &at, INT_MAX / 100);
    if (!read) return refused;
    units = *read;
  }
  long long cents = 0;
  if (const std::size_t separator = SeparatorAt(text, at, decimalPoint)) {
    at += separator;
    // The digits after the separator are a fraction: "12.5" is twelve and a half.
    int decimals = 0;
    while (at < text.size() && IsDigit(text[at])) {
      if (++decimals > 2) return refused;
      cents = cents * 10 + (text[at++] - '0');
    }
    if (decimals == 1) cents *= 10;
    // "12." passes as 1200 and ".5" as 50; only a separator with no digit on either side is
    // refused.
    if (decimals == 0 && !whole) return refused;  // a separator alone
  } else if (!whole) {
    return refused;
  }
  if (at != text.size()) return refused;
  const long long value = units * 100 + cents;
  // The limit on the units does not cover the cents: 21474836.47 is exactly INT_MAX, 21474836.48
  // is one too many.
  if (value > INT_MAX) return refused;
  return {TypedPrice::Kind::kValue, static_cast<int>(value)};
}

QuantityShown QuantityFor(int stored, const std::string& marker) {
  if (stored == -2) return {marker, 0};
  if (stored < -2) return {"1", 1};
  // Widened before adding one, as INT_MAX + 1 would overflow an int. A stored -1 gives a count of
  // 0.
  const long long count = static_cast<long long>(stored) + 1;
  // Only the spin is capped: a stored 40000 shows the text "40001" with the spin at 32767.
  return {std::to_string(count), count > kMaxQuantity ? kMaxQuantity : static_cast<int>(count)};
}

// Returns the count as typed, not the stored form, which is one less. Blanks are not trimmed, so "
// 5" is refused.
TypedQuantity ReadQuantity(const std::string& text, const std::string& marker, bool severalRecords) {
  if (severalRecords && text == marker) return {TypedQuantity::Kind::kMarker, 0};
  std::size_t at = 0;
  const std::optional<long long> count = ReadDigits(text, &at, kMaxQuantity);
  if (!count || at != text.size()) return {};
  return {TypedQuantity::Kind::kCount, static_cast<int>(*count)};
}

std::optional<RatingWrite> RatingToWrite(int item, int loadedItem, int commonRating, std::time_t now) {
  // A rating between the steps (95 from elsewhere shows as ten steps) stays as it is unless the
  // user chose another step.
  if (item < 0 || item > 10 || item == loadedItem) return std::nullopt;
  // Covers a step that differs from the loaded one but equals the common rating: with a common
  // rating of 70, item 7 writes nothing.
  if (item * 10 == commonRating) return std::nullopt;
  if (item == 0) return RatingWrite{0, 0};
  const std::optional<std::uint32_t> stored = vlmimg::SecondsFieldOfTime(now);
  return RatingWrite{static_cast<int>(stored.value_or(0)), item * 10};
}

// Falls back to comparing the records one by one when the edit set reports no common value, so
// that times differing only within a day still show a date.
std::time_t DateAddedShown(const CDiscEditSet& set, plat::DWORD code) {
  const int common = set.GetInt(code, 0, -1, nullptr);
  if (common != -1) return vlmimg::TimeOfSecondsField(common);
  if (set.GetRecordCount() < 2) return -1;
  // A missing record reads as a stored 0, the same as a field that is not there.
  auto read = [code](const CRecordRef* record) {
    return vlmimg::TimeOfSecondsField(static_cast<std::int32_t>(record ? record->GetInt(code, 0, 0) : 0));
  };
  const std::time_t firstValue = read(set.GetRecord(0));
  // Comparing with the first record is enough, since falling on the same calendar day as it puts
  // the others on one day too.
  for (int i = 1; i < set.GetRecordCount(); ++i)
    if (IsDifferentDay(firstValue, read(set.GetRecord(i)))) return -1;
  return firstValue;
}

std::optional<int> StoredDate(std::time_t time) {
  if (time == -1) return -1;
  const std::optional<std::uint32_t> stored = vlmimg::SecondsFieldOfTime(time);
  if (!stored) return std::nullopt;
  // Seconds from 2147483648 on turn negative in the int; the bits are kept, and TimeOfSecondsField
  // reads them back as unsigned.
  return static_cast<int>(*stored);
}

bool NumberingEnabled(int recordCount, bool volumeSet, plat::DWORD sheetFlags) {
  return recordCount <= 1 || volumeSet || (sheetFlags & kDiscSheetVolumesPage) != 0;
}

// Expects the texts as the page shows them: a value counts when it is neither empty, nor the
// marker for differing records, nor the default of its kind. Quantities 0 and 1 and a price of
// exactly "0.00", as PriceText writes zero, are such defaults.
bool HasContent(const ContentValues& values, const std::string& marker) {
  for (const std::string& text : values.texts)
    if (!text.empty() && text != marker) return true;
  const std::string& quantity = values.quantity;
  if (!quantity.empty() && quantity != marker && quantity != "0" && quantity != "1") return true;
  for (plat::DWORD date : values.dates)
    if (date != 0) return true;
  for (const std::string& price : values.prices)
    if (!price.empty() && price != marker && price != "0.00") return true;
  // Neither -1 (nothing chosen) nor 0 (no rating) counts.
  return values.ratingItem > 0;
}

}  // namespace vlmapi::PersonalRules
