#pragma once
// How the album list turns row values into cell texts: numbers and dates by field, the values of
// a disc set derived from its discs, and shelf ids compressed into ranges. The control's cell
// routines (CTarvikListCtrl::GetCellText, FormatValue, LoadSetValues) are thin shells over these.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "albumlist/item_store.h"

namespace tarvik {

// String ids of the cell texts.
inline constexpr unsigned kStrCellYes = 5166;
inline constexpr unsigned kStrCellNo = 5167;
inline constexpr unsigned kStrCellMixed = 5360;  // discs of a set disagree
inline constexpr unsigned kStrNoRating = 6083;
inline constexpr unsigned kStrTotalPlayed = 6985;  // %1 hours, %2 minutes, %3 seconds

// A stored quantity of -2 and these other markers say the discs of a set disagree.
inline constexpr std::int32_t kMixedDate = 1;
inline constexpr std::int32_t kMixedFlag = 2;
inline constexpr std::int32_t kMixedCount = 2147483647;
inline constexpr std::int32_t kMixedQuantity = -2;

// The byte that separates the shelf ids of a set's discs until they are joined.
inline constexpr char kShelfIdSeparator = '\x01';

// The text of a number, date or computed value of the field `code`; "" when the rules give none.
// Short units ("99.9M") fit a cell; long units ("99.9 MB") are for totals.
std::string FormatListValue(std::int32_t value, std::uint32_t code, bool longUnits, const std::string& mixedText);

// Selection totals (kind 0 prices in cents, 1 times in seconds, 2 sizes in KiB) summed in 64 bits,
// in long units; "" for another kind.
std::string FormatSelectionTotal(int kind, std::int64_t sum);

// The shelf ids of a text whose pieces are separated by kShelfIdSeparator, sorted by number and
// joined into runs: "12", "10", "11" give "10-12"; "5", "7", "8" give "5,7-8". At most maxPieces
// pieces are used.
std::string FormatShelfIdRanges(std::string_view text, int maxPieces);

// Fills a set's item from its discs' items (every one already loaded): texts that differ become
// `mixedText`, numbers add up or keep the latest date, flags that differ become kMixedFlag, shelf
// ids join into ranges and paths keep their common folder. Requested columns only; sets the
// values-loaded flag.
void MergeSetValues(ListItemStore& store, ListItem& set, std::span<const ListItem* const> discs,
                    const std::string& mixedText);

// The title suffix of a disc of a set: " [2/3]", or " [2]" when the set's size is open (256).
std::string DiscOfSetSuffix(const ListItem& item);

}  // namespace tarvik
