#pragma once
// Column layouts of the album list: which columns a report view shows, in which order and width,
// and how its rows are sorted, together with the view they belong to.
//
// Inside the control a column is its index in ListColumnTable and a sort key is a column index,
// or its complement (~index) for a descending key. Stored layouts never hold indexes: they name
// columns by field code, so a layout survives changes of the table's order. Three blobs make a
// layout (all integers little-endian):
//   column codes  n x u32, display order left to right          registry "ColumnIDs"
//   column widths n x i32, the same columns in the same order     registry "ColumnSizes"
//   sort keys     k x {u32 code, u32 direction (0 up, else down)} registry "SortFields"
// The album views (0, 1, 3) share one set of registry values, the track view (2) has its own with
// the prefix "Tracks_". Named layouts travel to the host as one blob (ColumnLayoutList::Store).
//
// Everything read from the registry or the host is outside input: lengths are checked against
// the bytes there before anything is allocated, and a damaged layout gives the defaults.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "albumlist/column_table.h"
#include "plat/types.h"

namespace plat {
class Archive;
}

namespace tarvik {

// The control's views.
inline constexpr int kViewThumbnails = 0;
inline constexpr int kViewAlbums = 1;
inline constexpr int kViewTracks = 2;
inline constexpr int kViewAlbumsWithThumbnails = 3;
inline constexpr int kViewCount = 4;

// A stored layout holds at most one entry per column of the table.
inline constexpr std::size_t kMaxLayoutColumnBytes = 4u * kListColumnCount;  // 472
inline constexpr std::size_t kSortKeyBytes = 8;

// The registry section of the control's settings, in the library's profile (current user).
inline constexpr const char* kAlbumListSection = "AlbumList";

struct SortKey {
  std::uint32_t code = 0;
  std::uint32_t direction = 0;  // 0 ascending; any other value descending
};

// One layout. A blob of length 0 counts as absent.
class ColumnLayout {
 public:
  std::optional<std::string> name;  // none for a captured current layout
  std::int32_t view = -1;            // -1 until set
  std::vector<std::uint8_t> widths;
  std::vector<std::uint8_t> codes;
  std::vector<std::uint8_t> sortKeys;

  // Reads or writes one entry of the named-layout blob: view, name (archive string; an absent
  // name is written empty), then each blob as u32 length + bytes in the order widths, codes, sort
  // keys. Reading always sets the name and raises plat::ArchiveEofError when the entry runs short.
  void Serialize(plat::Archive& ar);
  // Same view and byte-equal blobs; names are not compared.
  bool IsSameLayout(const ColumnLayout& other) const;
};

// The named layouts of one control, in the order the insertion rule keeps.
class ColumnLayoutList {
 public:
  // Parses a named-layout blob into the list (which is emptied first). A negative count, or a
  // blob that ends before its last entry is complete, leaves the list empty; answers whether the
  // blob was whole.
  bool Load(const std::uint8_t* bytes, std::size_t length);
  // The count and every entry. Empty optional when the bytes could not be made (memory), so that
  // the caller never hands the host an empty list in place of the real one.
  std::optional<std::vector<std::uint8_t>> Store() const;
  void RemoveAll() { layouts_.clear(); }

  // Inserts before the first layout whose name is not less than the new one's (case-insensitive),
  // so a name equal to an existing one goes before it. Answers the position.
  std::size_t InsertByName(std::unique_ptr<ColumnLayout> layout);
  // Removes the first occurrence of `layout` (the later ones move up); false when absent.
  bool Remove(const ColumnLayout* layout);
  // Takes the layout at `index` out of the list; null when out of range.
  std::unique_ptr<ColumnLayout> Take(std::size_t index);

  std::size_t Count() const { return layouts_.size(); }
  ColumnLayout& At(std::size_t index) { return *layouts_[index]; }
  const ColumnLayout& At(std::size_t index) const { return *layouts_[index]; }

 private:
  std::vector<std::unique_ptr<ColumnLayout>> layouts_;
};

// ---- Registry ----
// The three values of the view's family ("Tracks_" ones for view 2); a missing value leaves its
// blob absent, a value longer than any valid one (or of another type) counts as missing.
ColumnLayout LoadColumnLayout(int view);
// Which halves of a layout SaveColumnLayout writes.
enum LayoutParts : unsigned { kLayoutColumns = 1, kLayoutSortKeys = 2, kLayoutAll = 3 };
// Writes the layout's family values. Column blobs that are absent are not written, so the stored
// columns stay (the thumbnail view has none). The sort keys are always written when asked for:
// an empty value records that the user cleared the sort, which then stays cleared.
void SaveColumnLayout(const ColumnLayout& layout, unsigned parts = kLayoutAll);

// ---- Encoding the control's state ----
// One shown column at its display position, with its current width.
struct ShownColumn {
  int column = 0;
  int width = 0;
};
// The column blobs of the shown columns; columns of width 0 or less are left out of both.
void EncodeLayoutColumns(const std::vector<ShownColumn>& shown, ColumnLayout* layout);
// The sort-key blob of the control's keys (~index = descending); length 0 without keys.
std::vector<std::uint8_t> EncodeSortKeys(const std::vector<int>& keys);
// A layout of the current state: the view, the shown columns (report views only) and the keys.
ColumnLayout CaptureLayout(int view, const std::vector<ShownColumn>& shown, const std::vector<int>& keys);

// ---- Reading a layout back ----
// The columns the list gets for a layout: the stored ones when the codes blob is present, a
// multiple of 4, at most 472 bytes, names only known columns and the widths blob has the same
// length; else the view's defaults, fitted to `listWidth` (the list window's width net of the
// vertical scroll bar). `storedUsed` tells which it was.
std::vector<ShownColumn> LayoutColumns(const ColumnLayout& layout, int listWidth, bool* storedUsed = nullptr);
// The default columns of a view, fitted when listWidth exceeds 200 pixels: the rating column
// gets 92 pixels and the others share the rest in proportion to their default widths.
std::vector<ShownColumn> DefaultLayoutColumns(int view, int listWidth);
// The keys of a layout (~index for descending): all of them when the blob is a whole number of
// keys, 1 to 118 of them, and every code names a column; none otherwise.
std::vector<int> LayoutSortKeys(const ColumnLayout& layout);
// The columns a view loads besides the shown ones (the totals and the grouping need them).
std::vector<int> ViewExtraColumns(int view);

// The registry value names of a view's family.
struct LayoutValueNames {
  const char* codes;
  const char* widths;
  const char* sortKeys;
};
LayoutValueNames LayoutValueNamesOf(int view);

}  // namespace tarvik
