#pragma once
// What the personal page shows and writes, without a window: prices in hundredths, the quantity
// held (stored as the count minus one), the rating step and the time of its change, the date an
// album was added compared by calendar day, whether the numbering command is offered, and whether
// the page holds anything worth a mark on its tab.
#include <ctime>
#include <optional>
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

class CDiscEditSet;

namespace PersonalRules {

// The largest quantity the spin offers; the count typed is stored minus one.
inline constexpr int kMaxQuantity = 32767;

// A price in hundredths as shown: "%d.%02d", or the marker for -1 (records that differ).
VLMAPI_API std::string PriceText(int hundredths, const std::string& marker);

// What a typed price is. Blanks around it are ignored; empty is 0. Up to two decimals after '.'
// or the locale's decimal separator count as hundredths ("12.5" is 12.50). Refused: a sign,
// exponents, digit grouping, a third decimal, letters, and a value the stored 32-bit field cannot
// hold (a negative one would read as the "differs" value).
struct TypedPrice {
  enum class Kind { kValue, kMarker, kRefused };
  Kind kind = Kind::kRefused;
  int hundredths = 0;
};
VLMAPI_API TypedPrice ReadPrice(const std::string& text, const std::string& marker, const std::string& decimalPoint);

// The edit's text and the spin's position for a stored quantity c (the edit set's read with the
// differs value -2): "1" and 1 below -2 (never stored), the marker and 0 for -2, else c + 1.
struct QuantityShown {
  std::string text;
  int spin = 0;
};
VLMAPI_API QuantityShown QuantityFor(int stored, const std::string& marker);

// What a typed quantity is: digits only, 0 to kMaxQuantity; the marker only where several records
// are edited. Anything else (empty too) is refused.
struct TypedQuantity {
  enum class Kind { kCount, kMarker, kRefused };
  Kind kind = Kind::kRefused;
  int count = 0;
};
VLMAPI_API TypedQuantity ReadQuantity(const std::string& text, const std::string& marker, bool severalRecords);

// The rating date and the rating to write when the user chose `item` (0 no rating, 1 to 10 the
// steps, -1 nothing chosen); nothing when the choice is the step the page loaded or the rating
// the records hold already. The date is 0 for no rating, else `now` as the seconds field stores it
// (the accessor's int carries the field's unsigned bits). A clock the field cannot hold gives no
// date (0) rather than another one: the rating is the user's choice, its date only bookkeeping.
struct RatingWrite {
  int date = 0;
  int rating = 0;
};
VLMAPI_API std::optional<RatingWrite> RatingToWrite(int item, int loadedItem, int commonRating, std::time_t now);

// The date-added value shown for the records: their common value; where the values differ but
// all fall on one calendar day (local time), the first record's value; else -1. Stored values are
// read as unsigned seconds, so a date after 2038 stays that date.
VLMAPI_API std::time_t DateAddedShown(const CDiscEditSet& set, plat::DWORD code);

// Whether the numbering command is offered: one record, the volumes of one set, or a sheet told to
// treat its records as a set (flag 0x200).
// The value that stores a date the page holds (`time` from the date exchange: -1 for records that
// differ, 0 for none, else a time); nothing for a date the seconds field cannot hold.
VLMAPI_API std::optional<int> StoredDate(std::time_t time);

VLMAPI_API bool NumberingEnabled(int recordCount, bool volumeSet, plat::DWORD sheetFlags);

// The page's values as the content mark sees them.
struct ContentValues {
  // location, genre, second genre, catalog number, status, store, borrower, condition
  std::string texts[8];
  std::string quantity;
  std::string prices[2];
  plat::DWORD dates[3] = {};  // added, lent out, returned (any non-zero value counts)
  int ratingItem = -1;
};
VLMAPI_API bool HasContent(const ContentValues& values, const std::string& marker);

}  // namespace PersonalRules
}  // namespace vlmapi
