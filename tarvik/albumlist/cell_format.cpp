// Cell texts of the album list: value formatting, set values, shelf id ranges.
#include "albumlist/cell_format.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "engine/field_codes.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "vlmimg/date_format.h"

namespace tarvik {
namespace {

// Times of day stored as time_t: a set shows its latest.
bool IsTimeCode(std::uint32_t code) {
  return code == kFieldDateAdded || code == kFieldModDate || code == kFieldLastPlayed;
}

// Fields shown as a plain count, blank at 0 or below. MergeSetValues does not treat them alike:
// differing booklet pages and BPM become mixed, while play counts are added up.
bool IsCountCode(std::uint32_t code) {
  return code == kFieldBookletPages || code == kFieldPlayCount || code == kFieldBpm;
}

// Cents as "12.34", the sign in front of the whole amount.
std::string FormatCents(std::int64_t cents) {
  // The sign comes off first, as division and remainder would both carry it: -1234 gives "-12.34"
  // and -5 gives "-0.05".
  const std::int64_t magnitude = cents < 0 ? -cents : cents;
  return plat::Format("%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(magnitude / 100),
                      static_cast<long long>(magnitude % 100));
}

std::string FormatSeconds(std::int64_t s) {
  // The limit is inclusive: 3600 gives "60:00" and 3601 gives "1:00:01".
  if (s <= 3600) return plat::Format("%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return plat::Format("%lld:%02lld:%02lld", static_cast<long long>(s / 3600), static_cast<long long>((s / 60) % 60),
                      static_cast<long long>(s % 60));
}

// Kilobytes in megabytes with a tenth, whole megabytes, or gigabytes with hundredths.
std::string FormatKilobytes(std::int64_t kb, bool longUnits) {
  // A cell with nothing to show stays blank, while a selection total, which uses long units, reads
  // "0.0 MB".
  if (!longUnits && kb < 1) return {};
  const auto ll = [](std::int64_t v) { return static_cast<long long>(v); };
  // Digits after the point are cut, not rounded: 1536 gives "1.5M", 102400 gives "100M" and
  // 1572864 gives "1.50G".
  if (kb < 102400) return plat::Format(longUnits ? "%lld.%01lld MB" : "%lld.%01lldM", ll(kb / 1024), ll((kb % 1024) * 10 / 1024));
  if (kb < 1048576) return plat::Format(longUnits ? "%lld MB" : "%lldM", ll(kb / 1024));
  return plat::Format(longUnits ? "%lld.%02lld GB" : "%lld.%02lldG", ll(kb / 1048576), ll((kb % 1048576) * 100 / 1048576));
}

std::string FormatRating(std::int32_t v) {
  static constexpr std::array<unsigned, 10> kTenths = {6209, 6088, 6217, 6092, 6225, 6164, 6227, 6210, 6230, 6214};
  if (v <= 0) return plat::LoadString(kStrNoRating);
  // Steps of ten: 1 to 10 take the first id, 91 to 100 the last, and larger values count as 100.
  // Without the -1, 100 would index past the table.
  return plat::LoadString(kTenths[static_cast<std::size_t>((std::min(v, 100) - 1) / 10)]);
}

std::string FormatTotalPlayed(std::int32_t v) {
  if (v == 0) return {};
  // 3725 seconds fill the placeholders with "1", "02" and "05".
  return plat::FormatPlaceholders(plat::LoadString(kStrTotalPlayed),
                                  {plat::Format("%d", v / 3600), plat::Format("%02d", (v / 60) % 60),
                                   plat::Format("%02d", v % 60)});
}

bool AllDigits(std::string_view text) {
  // True for an empty text as well, so a first disc without a shelf id does not rule out number
  // ranges for the set.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string FormatListValue(std::int32_t v, std::uint32_t code, bool longUnits, const std::string& mixedText) {
  switch (code) {
    case kColumnCodeBitrate:
      if (v == 1) return mixedText;
      if (v <= 0) return {};
      // The low bit asks for the "~" and the bits above it hold the number: 256 gives "128" and
      // 257 gives "~128".
      return plat::Format((v & 1) ? "~%d" : "%d", v >> 1);
    case kColumnCodeCoverSize:
      if (v == 0) return {};
      // The two numbers sit in the upper and lower 16 bits: 32768400 is 500 * 65536 + 400 and
      // gives "500 x 400".
      return plat::Format("%u x %d", static_cast<std::uint32_t>(v) >> 16, v & 0xFFFF);
    case kColumnCodeTrackPosition: {
      if (v == 0) return {};
      const int side = v >> 16;
      if (side == 0) return plat::Format("%d", v);
      const int number = v & 0xFFFF;
      // Side 1 becomes 'A': 65539 is side 1, number 3 and gives "A3", while 65536 has no number
      // and gives "A".
      const char letter = static_cast<char>(side + 64);
      return number > 0 ? plat::Format("%c%d", letter, number) : plat::Format("%c", letter);
    }
    case kFieldTrackTime: return FormatSeconds(v);
    case kFieldPrice:
    case kFieldOrigPrice: return FormatCents(v);
    case kFieldTrackSize: return FormatKilobytes(v, longUnits);
    case kFieldTotalPlayed: return FormatTotalPlayed(v);
    case kFieldTrackCount: return v == 0 ? std::string() : plat::Format("%d", v);
    case kFieldRating: return FormatRating(v);
    case kFieldQuantity:
      if (v == kMixedQuantity) return mixedText;
      // The stored value is one below the shown one: -1 gives "0" and 0 gives "1". Anything lower
      // is blank.
      return v >= -1 ? plat::Format("%d", v + 1) : std::string();
    default: break;
  }
  if (IsTimeCode(code)) {
    char buffer[64];
    vlmimg::FormatTimeAsDate(vlmimg::TimeOfSecondsField(v), buffer, sizeof buffer);
    return buffer;
  }
  if (IsPackedDateField(code)) {
    if (v == kMixedDate) return mixedText;
    std::string text;
    vlmimg::FormatPackedDate(static_cast<plat::DWORD>(v), text);
    return text;
  }
  if (IsCountCode(code)) {
    if (v == kMixedCount) return mixedText;
    return v > 0 ? plat::Format("%d", v) : std::string();
  }
  return {};
}

std::string FormatSelectionTotal(int kind, std::int64_t sum) {
  switch (kind) {
    case 0: return FormatCents(sum);
    case 1: return FormatSeconds(sum);
    case 2: return FormatKilobytes(sum, true);
    default: return {};
  }
}

std::string FormatShelfIdRanges(std::string_view text, int maxPieces) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start <= text.size() && static_cast<int>(pieces.size()) < maxPieces;) {
    std::size_t end = text.find(kShelfIdSeparator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto number = [](std::string_view piece) { return std::atol(std::string(piece).c_str()); };
  // Sorting by number brings runs together; being stable, it keeps pieces with equal numbers in
  // their given order.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [&](std::string_view a, std::string_view b) { return number(a) < number(b); });
  std::string out;
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t last = i;
    while (last + 1 < pieces.size()) {
      // A repeated number or the next one continues the run, so 7, 1, 2, 2, 3 come out as "1-3,7".
      const long step = number(pieces[last + 1]) - number(pieces[last]);
      if (step != 0 && step != 1) break;
      ++last;
    }
    if (!out.empty()) out += ',';
    out += pieces[i];
    // A run of one number (even when several discs share it) is written once.
    if (number(pieces[last]) != number(pieces[i])) {
      out += '-';
      out += pieces[last];
    }
    i = last + 1;
  }
  return out;
}

void MergeSetValues(ListItemStore& store, ListItem& set, std::span<const ListItem* const> discs,
                    const std::string& mixedText) {
  // front() below needs at least one disc. An empty set keeps its values and still counts as
  // loaded.
  if (discs.empty()) {
    set.flags |= kItemValuesLoaded;
    return;
  }
  const ListItem& first = *discs.front();
  std::array<bool, kListColumnCount> settled{};
  bool shelfIdsNumeric = AllDigits(first.GetText(store, kColumnShelfId));
  bool pathCut = false;
  for (int c = 0; c < kListColumnCount; ++c) {
    if (!store.IsRequested(c)) continue;
    // The set starts as a copy of the first disc, its own old value freed beforehand; the loop
    // below folds in the other discs.
    set.FreeValue(c);
    if (ListColumn(c).IsInterned())
      set.SetValue(c, first.GetValue(c));
    else
      set.CopyValue(c, first);
  }
  for (std::size_t d = 1; d < discs.size(); ++d) {
    const ListItem& disc = *discs[d];
    for (int c = 0; c < kListColumnCount; ++c) {
      if (!store.IsRequested(c) || settled[static_cast<std::size_t>(c)]) continue;
      const ListColumnDef& def = ListColumn(c);
      bool& done = settled[static_cast<std::size_t>(c)];
      if (def.kind == kColumnKindNumber) {
        const std::int32_t mine = set.GetValue(c);
        const std::int32_t theirs = disc.GetValue(c);
        if (def.code == kColumnCodeBitrate || def.code == kColumnCodeCoverSize) {
          // Settled at once, so the set keeps the first disc's value.
          done = true;
        } else if (IsTimeCode(def.code) || def.code == kFieldRating) {
          set.SetValue(c, CompareFieldNumbers(def.code, mine, theirs) < 0 ? theirs : mine);
        } else if (IsPackedDateField(def.code)) {
          if (mine != theirs) set.SetValue(c, kMixedDate);
        } else if (def.code == kFieldBookletPages || def.code == kFieldBpm) {
          if (mine != theirs) set.SetValue(c, kMixedCount);
        } else if (def.code == kFieldQuantity) {
          if (mine != theirs) set.SetValue(c, kMixedQuantity);
        } else {
          // Added as unsigned, where an overflow wraps; signed overflow would be undefined
          // behaviour.
          set.SetValue(c, static_cast<std::int32_t>(static_cast<std::uint32_t>(mine) + static_cast<std::uint32_t>(theirs)));
        }
      } else if (def.kind == kColumnKindFlag) {
        if (set.GetValue(c) == kMixedFlag || disc.GetValue(c) != set.GetValue(c)) {
          set.SetValue(c, kMixedFlag);
          done = true;
        }
      } else if (def.IsText()) {
        // Both texts are copies, so they stay usable after FreeValue.
        const std::string mine = set.GetText(store, c);
        const std::string theirs = disc.GetText(store, c);
        if (mine == theirs) continue;
        set.FreeValue(c);
        if (c == kColumnShelfId) {
          std::string joined = mine;
          if (!theirs.empty()) {
            if (!joined.empty()) joined += kShelfIdSeparator;
            joined += theirs;
            if (!AllDigits(theirs)) shelfIdsNumeric = false;
          }
          set.SetText(store, c, joined);
        } else if (c == kColumnPath) {
          if (mine.empty()) {
            set.SetText(store, c, theirs);
            continue;
          }
          std::size_t common = 0;
          while (common < mine.size() && common < theirs.size() && mine[common] == theirs[common]) ++common;
          // Cuts back to a whole folder: "C:\Music\Rock\" and "C:\Music\Roll\" share "C:\Music\Ro"
          // and leave "C:\Music\". With no shared backslash the column becomes mixed.
          const std::size_t slash = mine.substr(0, common).rfind('\\');
          if (common == 0 || slash == std::string::npos) {
            set.SetText(store, c, mixedText);
            done = true;
          } else {
            set.SetText(store, c, mine.substr(0, slash + 1));
            pathCut = true;
          }
        } else {
          set.SetText(store, c, mixedText);
          done = true;
        }
      }
    }
  }
  if (store.IsRequested(kColumnShelfId)) {
    std::string shelf = set.GetText(store, kColumnShelfId);
    // Without a separator there is no list to rewrite. Ranges need digits throughout; one id with
    // other characters turns the separators into commas instead.
    if (shelf.find(kShelfIdSeparator) != std::string::npos) {
      if (shelfIdsNumeric)
        shelf = FormatShelfIdRanges(shelf, static_cast<int>(discs.size()));
      else
        std::replace(shelf.begin(), shelf.end(), kShelfIdSeparator, ',');
      set.FreeValue(kColumnShelfId);
      set.SetText(store, kColumnShelfId, shelf);
    }
  }
  // The dots go on after the last disc, since inside the loop they would take part in the next
  // comparison. A settled path holds the mixed text and gets none.
  if (pathCut && store.IsRequested(kColumnPath) && !settled[kColumnPath]) {
    std::string path = set.GetText(store, kColumnPath);
    if (!path.empty() && path.back() == '\\') {
      set.FreeValue(kColumnPath);
      set.SetText(store, kColumnPath, path + "...");
    }
  }
  set.flags |= kItemValuesLoaded;
}

std::string DiscOfSetSuffix(const ListItem& item) {
  // A count of 256 leaves the total out: disc 2 gives " [2]", but " [2/3]" when the count is 3.
  if (item.discCount == 256) return plat::Format(" [%d]", item.discNumber);
  return plat::Format(" [%d/%d]", item.discNumber, item.discCount);
}

}  // namespace tarvik
