#pragma once
// The values of the album list's rows: ListItem (one row's values, one per column index) and
// ListItemStore (one per control: the items keyed by their rows' 32-bit item data, the texts of
// repetitive text columns interned once, and the set of columns the control has asked for).
// Also the row ids: what a row's item data says about the row.
//
// Ownership: the store owns its items; an item owns its per-row texts and its member list. Texts
// handed out (GetText, TextAt) stay valid until the item's value changes or the store is cleared.
// Window thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "albumlist/column_table.h"
#include "plat/types.h"

namespace tarvik {

// ---- Row ids ----
// A disc row's id is its record id. A disc set's row id has the low byte 0xFF: 255 + 256 n for
// the n-th set formed on a page. A track row's id is (i + 1) * 1024 + t, with i the index of its
// record in the page's record list and t the 0-based track index.
inline constexpr std::uint32_t kTrackRowIdStep = 1024;
inline constexpr std::uint32_t GroupRowId(std::uint32_t setIndex) { return 255u + 256u * setIndex; }
inline constexpr bool IsGroupRowId(std::uint32_t id) { return (id & 0xFFu) == 0xFFu; }
inline constexpr std::uint32_t TrackRowId(std::uint32_t recordIndex, std::uint32_t trackIndex) {
  return (recordIndex + 1u) * kTrackRowIdStep + (trackIndex & (kTrackRowIdStep - 1u));
}
// The page record list index of a track row (-1 for an id below the first track row).
inline constexpr int TrackRowRecordIndex(std::uint32_t id) { return static_cast<int>(id / kTrackRowIdStep) - 1; }
inline constexpr int TrackRowTrackIndex(std::uint32_t id) { return static_cast<int>(id % kTrackRowIdStep); }

class ListItemStore;

// ListItem::flags.
inline constexpr std::uint32_t kItemExpanded = 0x1;      // a group row shows its member rows
inline constexpr std::uint32_t kItemValuesLoaded = 0x2;  // values hold every requested column

class ListItem {
 public:
  ListItem() = default;
  ListItem(const ListItem&) = delete;
  ListItem& operator=(const ListItem&) = delete;
  // Per-row texts are freed by FreeValues (which needs the store); anything left is freed here.
  ~ListItem();

  // Group rows only: the record ids of the member discs in disc-number order (no terminator);
  // empty for every other row.
  std::vector<std::uint32_t> memberIds;
  std::uint32_t groupId = 0;  // member discs: their group's row id
  std::uint32_t flags = 0;
  std::int32_t discNumber = 0;
  std::int32_t discCount = 0;
  std::int32_t mediaType = 0;

  bool IsGroup() const { return !memberIds.empty(); }
  bool ValuesLoaded() const { return (flags & kItemValuesLoaded) != 0; }

  // Interned column: a null or empty text stores 0, else the text's index. Other text columns: a
  // private copy, or the shared empty text. The old per-row text must have been freed.
  void SetText(ListItemStore& store, int column, const char* text);
  void SetText(ListItemStore& store, int column, std::string_view text);
  // As SetText, but the item takes the text without copying it where it keeps per-row texts.
  void TakeText(ListItemStore& store, int column, std::string&& text);
  // The raw value of a number, yes/no or computed column.
  void SetValue(int column, std::int32_t value) { values_[Slot(column)] = static_cast<std::uint32_t>(value); }
  // Per-row texts: a private copy of the other item's text; every other column the raw value.
  void CopyValue(int column, const ListItem& other);
  // Text and long-text columns: the text, "" for none.
  const char* GetText(const ListItemStore& store, int column) const;
  std::int32_t GetValue(int column) const { return static_cast<std::int32_t>(values_[Slot(column)]); }
  // Per-row texts: frees the text and stores 0. Other columns: nothing.
  void FreeValue(int column);
  // FreeValue for every requested column, then the member list.
  void FreeValues(const ListItemStore& store);
  // Every value to 0 without freeing (a fresh or failed item).
  void ClearValues();

 private:
  static std::size_t Slot(int column);
  // A per-row text lives in texts_; its value is its 1-based slot there. Kept apart from the
  // 32-bit values so a row costs 472 bytes of values, not a pointer per column.
  std::uint32_t StoreRowText(std::string&& text);

  std::array<std::uint32_t, kListColumnCount> values_{};
  std::vector<std::string> texts_;      // per-row texts; slot k holds value k + 1
  std::vector<std::uint32_t> freeTexts_;  // slots of texts_ free for reuse
};

// The item answered for any id the store does not hold: all values 0, no members, values loaded,
// disc 1 of 1.
const ListItem& EmptyListItem();

// The side-start flags of the tracks of the last record whose track rows were loaded, by record
// id, so that the positions of a record's tracks read its flags once.
struct TrackSideCache {
  std::uint32_t recordId = 0;
  bool valid = false;
  std::vector<bool> sideStarts;
  void Forget() {
    valid = false;
    sideStarts.clear();
  }
};

class ListItemStore {
 public:
  ListItemStore();
  ~ListItemStore();
  ListItemStore(const ListItemStore&) = delete;
  ListItemStore& operator=(const ListItemStore&) = delete;

  // ---- Requested columns ----
  // Each entry a column index or its one's complement (a descending sort key). Columns not yet
  // requested get the next order number; when one was new every item's loaded flag is cleared and
  // the answer is TRUE. A count below 1, or entries outside the table, request nothing.
  plat::BOOL RequestColumns(int count, const int* columns);
  bool IsRequested(int column) const { return requestOrder_[static_cast<std::size_t>(column)] >= 0; }
  // -1 for a column not requested, else the order of its request.
  int RequestOrder(int column) const { return requestOrder_[static_cast<std::size_t>(column)]; }
  // The requested columns in ascending order, for loaders that fill every one of them.
  const std::vector<int>& RequestedColumns() const { return requested_; }

  // ---- Items ----
  // A new zeroed item stored under id; an item already stored there is freed first.
  ListItem& Create(std::uint32_t id);
  // Takes an item filled elsewhere (replacing one stored under id).
  ListItem& Insert(std::uint32_t id, std::unique_ptr<ListItem> item);
  // Takes the item only when nothing is stored under id yet: the stored item, or null (and the
  // item stays the caller's).
  ListItem* InsertIfAbsent(std::uint32_t id, std::unique_ptr<ListItem>& item);
  // The stored item, or null.
  ListItem* Find(std::uint32_t id);
  const ListItem* Find(std::uint32_t id) const;
  // The stored item, or EmptyListItem().
  const ListItem& Lookup(std::uint32_t id) const;
  // Frees and removes the item; a missing id does nothing.
  void DeleteItem(std::uint32_t id);
  // Every item, the text table and the text map; the requested columns stay.
  void Clear();
  std::size_t ItemCount() const { return items_.size(); }
  // Visits every item (in no defined order).
  template <typename Visit>
  void ForEachItem(Visit&& visit) {
    for (auto& [id, item] : items_) visit(id, *item);
  }

  // ---- Interned texts ----
  // The index of a text in the table, entering a new one; 0 for the empty text.
  std::uint32_t InternText(std::string_view text);
  // The text of an index; "" for 0 and for an index the table does not hold.
  const char* TextAt(std::uint32_t index) const;
  // Entries of the table (index 0 unused); grows by 1024 at a time.
  std::size_t TextTableSize() const { return table_.size(); }
  std::uint32_t NextTextIndex() const { return nextText_; }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
  };
  std::unordered_map<std::string_view, std::uint32_t, TextHash, std::equal_to<>> textIndex_;
  std::vector<std::unique_ptr<char[]>> table_;
  std::uint32_t nextText_ = 1;
  std::unordered_map<std::uint32_t, std::unique_ptr<ListItem>> items_;
  std::array<std::int32_t, kListColumnCount> requestOrder_;
  std::vector<int> requested_;
  std::int32_t nextOrder_ = 0;
};

}  // namespace tarvik
