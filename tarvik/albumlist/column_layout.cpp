/*
 * Converts the album list's columns and sort keys to byte blobs and back, and keeps those blobs in
 * the registry or in a list of named layouts. Going out, CaptureLayout encodes the control's state
 * and SaveColumnLayout writes it. Coming back, LoadColumnLayout checks only type and size, while
 * LayoutColumns and LayoutSortKeys check the contents when they decode. The two halves fail
 * separately: unusable columns give the view's defaults, unusable sort keys give no sorting. The
 * functions share no mutable state, and each registry call opens and closes its own key.
 */
#include "albumlist/column_layout.h"

#include <algorithm>
#include <new>

#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/bytes.h"
#include "plat/guard.h"
#include "plat/registry/registry.h"
#include "plat/text/compare.h"

namespace tarvik {

namespace {

constexpr const char* kAlbumListKey = "SOFTWARE\\Halvorne\\Tarvik\\AlbumList";

// The longest value any layout blob can validly have: 118 sort keys of 8 bytes.
constexpr plat::DWORD kMaxLayoutValueBytes = kListColumnCount * kSortKeyBytes;

// The length is written even for an empty blob, so the reader always finds the next field. An
// empty vector may have a null data pointer, so Write is skipped for it.
void WriteBlob(plat::Archive& ar, const std::vector<std::uint8_t>& blob) {
  ar.WriteU32(static_cast<std::uint32_t>(blob.size()));
  if (!blob.empty()) ar.Write(blob.data(), blob.size());
}

std::vector<std::uint8_t> ReadBlob(plat::Archive& ar) {
  const std::uint32_t length = ar.ReadU32();
  return ar.ReadBytes(length);  // checked against the bytes left before allocating
}

// Asks for the size first and checks it before allocating. The limit is the 944 bytes of a full
// sort-key blob, for column blobs too; LayoutColumns applies their tighter limit of 472.
std::vector<std::uint8_t> ReadValue(plat::HKEY key, const char* name) {
  plat::DWORD type = 0, size = 0;
  if (plat::RegQueryValueEx(key, name, &type, nullptr, &size) != plat::ERROR_SUCCESS) return {};
  if (type != plat::REG_BINARY || size == 0 || size > kMaxLayoutValueBytes) return {};
  std::vector<std::uint8_t> bytes(size);
  // The value may change between the two queries, so the type is checked again and the buffer is
  // cut to the size the second query reports.
  if (plat::RegQueryValueEx(key, name, &type, bytes.data(), &size) != plat::ERROR_SUCCESS || type != plat::REG_BINARY)
    return {};
  bytes.resize(size);
  return bytes;
}

// An empty blob is written as a zero-length value, with a dummy byte supplying a non-null pointer.
// The result is dropped, so callers never learn of a failed write.
void WriteValue(plat::HKEY key, const char* name, const std::vector<std::uint8_t>& bytes) {
  static const std::uint8_t kNothing = 0;
  (void)plat::RegSetValueEx(key, name, plat::REG_BINARY, bytes.empty() ? &kNothing : bytes.data(),
                            static_cast<plat::DWORD>(bytes.size()));
}

// `column` is a row of the column table, as are the bare numbers in the lists below; `width` is in
// pixels before fitting.
struct DefaultColumn {
  int column;
  int width;
};
constexpr DefaultColumn kTrackDefaults[] = {{kColumnArtist, 180}, {kColumnTrackTitle, 180}, {kColumnTitle, 180},
                                            {3, 80}, {kColumnTrackTime, 80}};
constexpr DefaultColumn kAlbumDefaults[] = {{kColumnTitle, 240}, {kColumnArtist, 220}, {3, 80}, {5, 120},
                                            {kColumnRating, 120}};
// The rating column's stars need this much whatever the list's width.
constexpr int kFittedRatingWidth = 92;
constexpr int kMinFittedListWidth = 200;

}  // namespace

// ---- ColumnLayout ----

void ColumnLayout::Serialize(plat::Archive& ar) {
  // Entries carry no tags or version, so the two halves must keep the same field order. Changing
  // it would make named layouts stored earlier unreadable.
  if (ar.IsStoring()) {
    ar.WriteI32(view);
    ar.WriteString(name.value_or(std::string()));
    WriteBlob(ar, widths);
    WriteBlob(ar, codes);
    WriteBlob(ar, sortKeys);
    return;
  }
  view = ar.ReadI32();
  name = ar.ReadString();
  widths = ReadBlob(ar);
  codes = ReadBlob(ar);
  sortKeys = ReadBlob(ar);
}

// Widths count as well, so resizing one column is enough to make two layouts differ.
bool ColumnLayout::IsSameLayout(const ColumnLayout& other) const {
  return view == other.view && widths == other.widths && codes == other.codes && sortKeys == other.sortKeys;
}

// ---- ColumnLayoutList ----

bool ColumnLayoutList::Load(const std::uint8_t* bytes, std::size_t length) {
  // The old entries go first, even if the new blob turns out to be damaged. New ones collect in
  // `read` and move into the list only when all were read, so a partly read blob leaves nothing
  // behind.
  RemoveAll();
  if (!bytes || length == 0) return false;
  std::vector<std::unique_ptr<ColumnLayout>> read;
  const bool whole = plat::GuardedAlloc(false, [&] {
    try {
      plat::MemoryFile file(std::span<const std::uint8_t>(bytes, length));
      plat::Archive ar(file, plat::Archive::Mode::kLoad);
      const std::int32_t count = ar.ReadI32();
      // A count of 0 is valid: Load then answers true with an empty list.
      if (count < 0) return false;
      // No room is reserved from the count: a damaged count must not allocate, and every entry is
      // read against the bytes that are really there.
      for (std::int32_t i = 0; i < count; ++i) {
        auto layout = std::make_unique<ColumnLayout>();
        layout->Serialize(ar);
        read.push_back(std::move(layout));
      }
      return true;
    } catch (const plat::ArchiveError&) {
      return false;
    }
  });
  if (!whole) return false;
  layouts_ = std::move(read);
  return true;
}

// An empty list still stores its count, a 4-byte zero, so it stays distinct from the empty
// optional that reports failure.
std::optional<std::vector<std::uint8_t>> ColumnLayoutList::Store() const {
  using Stored = std::optional<std::vector<std::uint8_t>>;
  return plat::GuardedAlloc(Stored(), [&]() -> Stored {
    try {
      plat::MemoryFile file;
      plat::Archive ar(file, plat::Archive::Mode::kStore);
      ar.WriteI32(static_cast<std::int32_t>(layouts_.size()));
      for (const auto& layout : layouts_) layout->Serialize(ar);
      return file.Detach();
    } catch (const plat::ArchiveError&) {
      return std::nullopt;
    }
  });
}

// `layout` must not be null. The scan stops at the first name that is not less, so the list stays
// sorted only if it was sorted before; Load keeps the stored order and does not sort. With "Jazz"
// and "Rock" present, "rock" goes to position 1.
std::size_t ColumnLayoutList::InsertByName(std::unique_ptr<ColumnLayout> layout) {
  const std::string name = layout->name.value_or(std::string());
  std::size_t at = 0;
  while (at < layouts_.size() && plat::CompareNoCase(layouts_[at]->name.value_or(std::string()), name) < 0) ++at;
  layouts_.insert(layouts_.begin() + static_cast<std::ptrdiff_t>(at), std::move(layout));
  return at;
}

// Compares addresses, not contents. Erasing destroys the layout, so the caller's pointer is
// dangling after a true result.
bool ColumnLayoutList::Remove(const ColumnLayout* layout) {
  const auto it = std::find_if(layouts_.begin(), layouts_.end(), [&](const auto& p) { return p.get() == layout; });
  if (it == layouts_.end()) return false;
  layouts_.erase(it);
  return true;
}

std::unique_ptr<ColumnLayout> ColumnLayoutList::Take(std::size_t index) {
  if (index >= layouts_.size()) return nullptr;
  // Ownership moves out before the emptied slot is erased, so the layout survives the erase.
  std::unique_ptr<ColumnLayout> layout = std::move(layouts_[index]);
  layouts_.erase(layouts_.begin() + static_cast<std::ptrdiff_t>(index));
  return layout;
}

// ---- Registry ----

LayoutValueNames LayoutValueNamesOf(int view) {
  if (view == kViewTracks) return {"Tracks_ColumnIDs", "Tracks_ColumnSizes", "Tracks_SortFields"};
  return {"ColumnIDs", "ColumnSizes", "SortFields"};
}

ColumnLayout LoadColumnLayout(int view) {
  ColumnLayout layout;
  // The view is set before the registry is opened, so even a failed open yields a layout from
  // which LayoutColumns can choose the right defaults.
  layout.view = view;
  plat::HKEY key = nullptr;
  if (plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, kAlbumListKey, plat::KEY_READ, &key) != plat::ERROR_SUCCESS)
    return layout;
  const LayoutValueNames names = LayoutValueNamesOf(view);
  layout.codes = ReadValue(key, names.codes);
  layout.widths = ReadValue(key, names.widths);
  layout.sortKeys = ReadValue(key, names.sortKeys);
  plat::RegCloseKey(key);
  return layout;
}

void SaveColumnLayout(const ColumnLayout& layout, unsigned parts) {
  plat::HKEY key = nullptr;
  if (plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, kAlbumListKey, plat::KEY_READ | plat::KEY_WRITE, &key) !=
      plat::ERROR_SUCCESS)
    return;
  const LayoutValueNames names = LayoutValueNamesOf(layout.view);
  if (parts & kLayoutColumns) {
    // EncodeLayoutColumns fills both blobs in step, so for its layouts either both are written or
    // neither. LayoutColumns refuses a pair of unequal length.
    if (!layout.codes.empty()) WriteValue(key, names.codes, layout.codes);
    if (!layout.widths.empty()) WriteValue(key, names.widths, layout.widths);
  }
  if (parts & kLayoutSortKeys) WriteValue(key, names.sortKeys, layout.sortKeys);
  plat::RegCloseKey(key);
}

// ---- Encoding ----

void EncodeLayoutColumns(const std::vector<ShownColumn>& shown, ColumnLayout* layout) {
  layout->codes.clear();
  layout->widths.clear();
  for (const ShownColumn& c : shown) {
    // A skipped column is left out of both blobs, so entry n of the codes always belongs to entry
    // n of the widths.
    if (c.width <= 0 || c.column < 0 || c.column >= kListColumnCount) continue;
    plat::AppendLe32(layout->codes, ListColumn(c.column).code);
    plat::AppendLe32(layout->widths, static_cast<std::uint32_t>(c.width));
  }
}

// Each key takes 8 bytes: -6 is stored as the code of row 5 followed by 1. A key outside the table
// is dropped alone, whereas LayoutSortKeys rejects the whole blob for one unknown code.
std::vector<std::uint8_t> EncodeSortKeys(const std::vector<int>& keys) {
  std::vector<std::uint8_t> blob;
  for (int key : keys) {
    const bool descending = key < 0;
    const int column = descending ? ~key : key;
    if (column < 0 || column >= kListColumnCount) continue;
    plat::AppendLe32(blob, ListColumn(column).code);
    plat::AppendLe32(blob, descending ? 1u : 0u);
  }
  return blob;
}

ColumnLayout CaptureLayout(int view, const std::vector<ShownColumn>& shown, const std::vector<int>& keys) {
  ColumnLayout layout;
  layout.view = view;
  // The thumbnail view shares its registry values with the other album views. Leaving its column
  // blobs empty keeps SaveColumnLayout from replacing their columns.
  if (view != kViewThumbnails) EncodeLayoutColumns(shown, &layout);
  layout.sortKeys = EncodeSortKeys(keys);
  return layout;
}

// ---- Reading back ----

std::vector<ShownColumn> DefaultLayoutColumns(int view, int listWidth) {
  std::vector<ShownColumn> columns;
  if (view == kViewTracks)
    for (const DefaultColumn& d : kTrackDefaults) columns.push_back({d.column, d.width});
  else
    for (const DefaultColumn& d : kAlbumDefaults) columns.push_back({d.column, d.width});
  if (listWidth <= kMinFittedListWidth) return columns;
  // The first pass sets aside the rating width and sums the others, because the scaling below
  // needs the complete sum.
  int available = listWidth;
  int others = 0;
  for (const ShownColumn& c : columns) {
    if (c.column == kColumnRating) available -= kFittedRatingWidth;
    else others += c.width;
  }
  for (ShownColumn& c : columns) {
    // For an album list 422 wide, 330 remain after the rating column and the other defaults sum to
    // 660, so 240 becomes 120 and 220 becomes 110. Division rounds down, so the columns may end a
    // few pixels short but never exceed the list. The product is 64-bit to avoid overflow.
    if (c.column == kColumnRating) c.width = kFittedRatingWidth;
    else if (others > 0) c.width = static_cast<int>(static_cast<long long>(c.width) * available / others);
  }
  return columns;
}

std::vector<ShownColumn> LayoutColumns(const ColumnLayout& layout, int listWidth, bool* storedUsed) {
  if (storedUsed) *storedUsed = false;
  const std::size_t length = layout.codes.size();
  // Five columns, for example, need exactly 20 bytes in each blob.
  const bool shapeOk = length != 0 && length % 4 == 0 && length <= kMaxLayoutColumnBytes &&
                       layout.widths.size() == length;
  if (shapeOk) {
    std::vector<ShownColumn> columns;
    bool known = true;
    for (std::size_t at = 0; at < length && known; at += 4) {
      // An unknown code ends the loop and discards all stored columns, so the -1 pushed here never
      // reaches the caller.
      const int column = ListColumnIndexOfCode(plat::LoadLe32(layout.codes.data() + at));
      known = column >= 0;
      columns.push_back({column, static_cast<int>(plat::LoadLe32(layout.widths.data() + at))});
    }
    if (known) {
      if (storedUsed) *storedUsed = true;
      return columns;
    }
  }
  return DefaultLayoutColumns(layout.view, listWidth);
}

// An empty result stands for both an absent and a rejected blob. Any nonzero direction means
// descending, so row 5 with direction 1 comes back as -6.
std::vector<int> LayoutSortKeys(const ColumnLayout& layout) {
  const std::size_t length = layout.sortKeys.size();
  if (length == 0 || length % kSortKeyBytes != 0 || length / kSortKeyBytes > kListColumnCount) return {};
  std::vector<int> keys;
  for (std::size_t at = 0; at < length; at += kSortKeyBytes) {
    const int column = ListColumnIndexOfCode(plat::LoadLe32(layout.sortKeys.data() + at));
    if (column < 0) return {};
    keys.push_back(plat::LoadLe32(layout.sortKeys.data() + at + 4) != 0 ? ~column : column);
  }
  return keys;
}

// These are table rows and can overlap the shown columns: the artist and title columns are also in
// the album defaults.
std::vector<int> ViewExtraColumns(int view) {
  if (view == kViewTracks) return {kColumnTrackTime, kColumnPrice, kColumnTrackSize};
  return {kColumnFormat, kColumnArtist, kColumnTitle, kColumnTrackTime, kColumnPrice, kColumnTrackSize, 3, 5, 6};
}

}  // namespace tarvik
