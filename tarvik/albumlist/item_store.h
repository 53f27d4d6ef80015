#pragma once
// The values of the album list's rows: ListItem (one row's values, one per column index) and
// ListItemStore (one per control: the items keyed by their rows' 32-bit item data, the texts of
// repetitive text columns interned once, and the set of columns the control has asked for).
// Also the row ids: what a row's item data says about the row.
//
// Ownership: the store owns its items and every text (interned or per row); an item owns its member
// list and frees its per-row texts. Texts handed out (GetText, TextAt) stay valid until the item's
// value changes or the store is cleared.
// Window thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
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

// One row's values. An item made by a store (or with one) keeps a 32-bit slot for each column the
// store gave a slot, in the order the store gave them (requested columns first), so a row costs a
// few dozen bytes whatever the size of the column table; an item made alone keeps its values by
// column index until it is handed to a store. Per-row texts live in the store's text table; a slot
// holds their 1-based place there.
class ListItem {
 public:
  ListItem() = default;
  explicit ListItem(ListItemStore& store) : store_(&store) {}
  ListItem(const ListItem&) = delete;
  ListItem& operator=(const ListItem&) = delete;
  // Frees the per-row texts of an item made by or with a store.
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
  // As SetText; kept for callers that hand over a text they no longer need.
  void TakeText(ListItemStore& store, int column, std::string&& text);
  // The raw value of a number, yes/no or computed column.
  void SetValue(int column, std::int32_t value) { Slot(column) = static_cast<std::uint32_t>(value); }
  // Per-row texts: a private copy of the other item's text; every other column the raw value.
  void CopyValue(int column, const ListItem& other);
  // Text and long-text columns: the text, "" for none.
  const char* GetText(const ListItemStore& store, int column) const;
  inline std::int32_t GetValue(int column) const;
  // Per-row texts: frees the text and stores 0. Other columns: nothing.
  void FreeValue(int column);
  // Every per-row text, then the member list.
  void FreeValues(const ListItemStore& store);
  // Every value to 0, the per-row texts freed with them (a fresh or failed item).
  void ClearValues();
  // Takes an item made alone into the store's layout (nothing for an item of the store already).
  void Bind(ListItemStore& store);

 private:
  friend class ListItemStore;
  // The slot of a column, -1 for a column that has none; throws for a column outside the table.
  inline int SlotOf(int column) const;
  // The slot of a column for writing: given one by the store when it had none, the values grown.
  std::uint32_t& Slot(int column);
  void Grow(std::size_t count);
  // The column of slot s.
  inline int ColumnOfSlot(std::size_t s) const;
  // Frees every per-row text and every value; the item keeps its store.
  void FreeRowTexts();
  // Gives the values' block back (to the store, or to the heap when the item owns it).
  void ReleaseValues();
  // Moves the values, members and fields of `other` (of the same store, or made alone) here.
  void TakeFrom(ListItem& other);

  // Declared in this order so that the item takes 64 bytes. An item of a store keeps its values in
  // the store's blocks; an item made alone owns them.
  std::uint16_t count_ = 0;  // slots in values_
  bool ownsValues_ = false;
  ListItemStore* store_ = nullptr;
  std::uint32_t* values_ = nullptr;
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
  // Items live in the store's pool: a stored item stays where it is until it is deleted or the
  // store cleared.
  // A new zeroed item stored under id; an item already stored there is freed first.
  ListItem& Create(std::uint32_t id);
  // A new zeroed item stored under id, or null (and nothing changed) when id holds one already.
  ListItem* CreateIfAbsent(std::uint32_t id);
  // Takes an item filled elsewhere (replacing one stored under id); answers the stored item.
  ListItem& Insert(std::uint32_t id, std::unique_ptr<ListItem> item);
  // Takes the item only when nothing is stored under id yet: the stored item, or null (and the
  // item stays the caller's).
  ListItem* InsertIfAbsent(std::uint32_t id, std::unique_ptr<ListItem>& item);
  // The stored item, or null.
  ListItem* Find(std::uint32_t id) { return ItemAt(FindRef(id)); }
  const ListItem* Find(std::uint32_t id) const { return ItemAt(FindRef(id)); }
  // The stored item, or EmptyListItem().
  const ListItem& Lookup(std::uint32_t id) const;
  // Frees and removes the item; a missing id does nothing.
  void DeleteItem(std::uint32_t id);
  // Every item, the text table and the text map; the requested columns stay.
  void Clear();
  std::size_t ItemCount() const { return live_; }
  // Visits every item (in no defined order).
  template <typename Visit>
  void ForEachItem(Visit&& visit) {
    for (const Entry& entry : entries_)
      if (entry.ref != 0 && entry.ref != kDeleted) visit(entry.id, *ItemAt(entry.ref));
  }

  // ---- Interned texts ----
  // The index of a text in the table, entering a new one; 0 for the empty text.
  std::uint32_t InternText(std::string_view text);
  // The same for a text of a column (SetText's way): the column's last text is tried first.
  std::uint32_t InternColumnText(int column, std::string_view text);
  // The text of an index; "" for 0 and for an index the table does not hold.
  const char* TextAt(std::uint32_t index) const;
  // Entries of the table (index 0 unused); grows by 1024 at a time.
  std::size_t TextTableSize() const { return table_.size(); }
  std::uint32_t NextTextIndex() const { return nextText_; }

 private:
  friend class ListItem;
  // The id map: open addressing over a power-of-two table, ref 0 an empty entry, kDeleted a
  // removed one, else the item's place in the pool + 1.
  struct Entry {
    std::uint32_t id;
    std::uint32_t ref;
  };
  static constexpr std::uint32_t kDeleted = 0xFFFFFFFFu;
  static constexpr std::size_t kChunkBits = 10;
  static constexpr std::size_t kChunkItems = std::size_t{1} << kChunkBits;

  std::uint32_t FindRef(std::uint32_t id) const;
  ListItem* ItemAt(std::uint32_t ref) const {
    if (ref == 0) return nullptr;
    const std::size_t place = ref - 1;
    return &chunks_[place >> kChunkBits][place & (kChunkItems - 1)];
  }
  // The entry for id: its entry when stored, else where it would go (*found false).
  std::size_t Probe(std::uint32_t id, bool* found) const;
  // Makes room for one more item (removed entries dropped).
  void GrowMap();
  // A fresh item of the pool, bound to the store; its ref.
  std::uint32_t NewItem();
  // Gives the item back to the pool, its texts freed.
  void ReleaseItem(std::uint32_t ref);
  // The ref of the item stored under id (*existed true), else of a new one stored there.
  std::uint32_t Place(std::uint32_t id, bool* existed);
  // Stores a new item under id, or the one there freed and reset: its ref.
  std::uint32_t CreateRef(std::uint32_t id);

  // The slot of a column (-1: none yet), and the column of each slot.
  int SlotOfColumn(int column) const { return slotOf_[static_cast<std::size_t>(column)]; }
  int GiveSlot(int column);

  // Per-row texts: 1-based places; freed places are reused. Texts up to kSmallText bytes are cut
  // from large blocks, and a freed one's bytes serve the next text of their size class; longer
  // texts have an allocation of their own.
  std::uint32_t AddRowText(std::string_view text);
  const char* RowText(std::uint32_t place) const;
  void FreeRowText(std::uint32_t place);

  // Zeroed blocks of item values, cut from large ones; a block given back serves the next item
  // that asks for one of its size.
  std::uint32_t* TakeValues(std::size_t count);
  void GiveBackValues(std::uint32_t* values, std::size_t count);

  // The interned texts' index: open addressing over a power-of-two table (index 0 an empty
  // entry). An entry holds the text's hash beside its index, so that a probe compares hashes in
  // the table itself and looks at a text only when its hash matches. The texts are cut from
  // large blocks, each after its 32-bit length and ending in a NUL.
  struct TextEntry {
    std::uint32_t hash;
    std::uint32_t index;
  };
  std::size_t FindText(std::string_view text, std::uint32_t hash) const;
  void GrowTextIndex();
  // A copy of the text in the interned blocks, after its length.
  const char* CopyInterned(std::string_view text);
  std::vector<TextEntry> textIndex_;
  std::vector<const char*> table_;  // by text index
  std::vector<std::unique_ptr<char[]>> internBlocks_;
  char* internNext_ = nullptr;
  std::size_t internLeft_ = 0;
  std::uint32_t nextText_ = 1;
  // By column: its last interned text (index 0: none).
  struct LastText {
    const char* text;
    std::uint32_t length;
    std::uint32_t index;
  };
  std::array<LastText, kListColumnCount> lastText_;
  std::vector<const char*> rowTexts_;
  std::vector<std::uint32_t> freeRowTexts_;
  static constexpr std::size_t kSmallText = 256;
  std::vector<std::vector<char*>> freeTextBytes_;  // by size class (8 bytes each)
  std::vector<std::unique_ptr<char[]>> textBlocks_;
  char* textNext_ = nullptr;
  std::size_t textLeft_ = 0;

  std::vector<std::unique_ptr<std::uint32_t[]>> valueBlocks_;
  std::uint32_t* valueNext_ = nullptr;
  std::size_t valueLeft_ = 0;
  std::vector<std::vector<std::uint32_t*>> freeValues_;  // by size

  std::vector<Entry> entries_;
  std::size_t used_ = 0;  // entries not empty (items and removed ones)
  std::size_t live_ = 0;
  std::vector<std::unique_ptr<ListItem[]>> chunks_;
  std::uint32_t pooled_ = 0;  // pool places handed out so far
  std::vector<std::uint32_t> freeItems_;

  std::array<std::int32_t, kListColumnCount> requestOrder_;
  std::array<std::int16_t, kListColumnCount> slotOf_;
  std::vector<std::uint8_t> slotColumns_;
  std::vector<int> requested_;
  std::int32_t nextOrder_ = 0;
};

inline int ListItem::SlotOf(int column) const {
  if (column < 0 || column >= kListColumnCount) throw std::out_of_range("album list column index");
  return store_ != nullptr ? store_->SlotOfColumn(column) : column;
}

inline std::int32_t ListItem::GetValue(int column) const {
  const int slot = SlotOf(column);
  return slot >= 0 && static_cast<std::uint32_t>(slot) < count_ ? static_cast<std::int32_t>(values_[static_cast<std::size_t>(slot)]) : 0;
}

inline int ListItem::ColumnOfSlot(std::size_t s) const {
  return store_ != nullptr ? store_->slotColumns_[s] : static_cast<int>(s);
}

}  // namespace tarvik
