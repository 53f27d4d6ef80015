// The album list's row values and their store.
#include "albumlist/item_store.h"

#include <algorithm>
#include <cstring>


namespace tarvik {
namespace {

constexpr std::size_t kTextTableGrowth = 1024;
// The map's size must be a power of two, because Probe and GrowMap wrap with size - 1 as a mask;
// doubling from 64 keeps it so.
constexpr std::size_t kFirstMapSize = 64;

bool IsColumn(int column) { return column >= 0 && column < kListColumnCount; }

// A text that needs more than this gets a block of exactly its own size in CopyInterned.
constexpr std::size_t kInternBlock = 16 * 1024;

// Valid only for pointers made by CopyInterned, which puts the 4-byte length directly before the
// characters.
std::uint32_t InternedLength(const char* text) {
  std::uint32_t length;
  std::memcpy(&length, text - sizeof length, sizeof length);
  return length;
}

// The interned texts' hash: eight bytes at a time (the short texts of a list's columns take one or
// two steps), each step a multiply.
std::uint32_t HashText(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t left = text.size();
  // The length is part of the seed because the tail below is padded with zeros: without it "A" and
  // "A" followed by a NUL would hash alike.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ left;
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  }
  if (left > 0) {
    // The last 1 to 7 bytes in at most three loads of fixed size.
    std::uint64_t word = 0;
    std::size_t at = 0;
    // With 7 bytes left, four are loaded at offset 0, two at offset 4 shifted by 32 bits, and the
    // last at offset 6 shifted by 48.
    if (left & 4) {
      std::uint32_t four;
      std::memcpy(&four, p, 4);
      word = four;
      at = 4;
    }
    if (left & 2) {
      std::uint16_t two;
      std::memcpy(&two, p + at, 2);
      word |= static_cast<std::uint64_t>(two) << (8 * at);
      at += 2;
    }
    if (left & 1) word |= static_cast<std::uint64_t>(p[at]) << (8 * at);
    h = (h ^ word) * 0x94D049BB133111EBull;
    h ^= h >> 31;
  }
  return static_cast<std::uint32_t>(h >> 32) ^ static_cast<std::uint32_t>(h);
}

// Takes the product's bits from 32 up, where neighbouring ids are well spread; `mask` must be a
// power of two less one. The text index uses it too, with a text's hash as the id.
std::size_t HashId(std::uint32_t id, std::size_t mask) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

// ---- ListItem ----

// A row's item in the pool; its values and texts lie in the store's blocks.
static_assert(sizeof(ListItem) <= 64);

// The texts go first, since their places are read from the values that ReleaseValues then gives
// up. After ListItemStore::Clear has unset store_, nothing here reaches back into the store.
ListItem::~ListItem() {
  if (store_ != nullptr) FreeRowTexts();
  ReleaseValues();
}

// Gives up the block only: an own array is deleted, a store's block goes back to its free lists.
// Per-row texts named in it are not freed, so a caller must have freed them or copied their places
// elsewhere, as Grow does.
void ListItem::ReleaseValues() {
  if (ownsValues_)
    delete[] values_;
  else if (store_ != nullptr && values_ != nullptr)
    store_->GiveBackValues(values_, count_);
  values_ = nullptr;
  count_ = 0;
  ownsValues_ = false;
}

// `count` must be above count_, as all the old values are copied over. Places beyond them read 0,
// since both sources of a new block hand it out zeroed. An item at 3 values that needs a 4th in a
// store with 12 slots goes straight to 12.
void ListItem::Grow(std::size_t count) {
  // Room for every column the store has given a slot, so the next few columns fit too.
  if (store_ != nullptr) count = std::max(count, store_->slotColumns_.size());
  std::uint32_t* grown = store_ != nullptr ? store_->TakeValues(count) : new std::uint32_t[count]();
  if (count_ > 0) std::memcpy(grown, values_, count_ * sizeof(std::uint32_t));
  ReleaseValues();
  values_ = grown;
  count_ = static_cast<std::uint16_t>(count);
  ownsValues_ = store_ == nullptr;
}

// Makes room on demand, so the reference holds only until the next call that may grow or release
// this item's block. A column without a slot gets one from the store, which must be set by then.
std::uint32_t& ListItem::Slot(int column) {
  int slot = SlotOf(column);
  if (slot < 0) slot = store_->GiveSlot(column);
  if (static_cast<std::uint32_t>(slot) >= count_) Grow(static_cast<std::size_t>(slot) + 1);
  return values_[static_cast<std::size_t>(slot)];
}

// Three cases: already in this store, nothing happens; in another store, the item is emptied and
// rebound; in none, its values are moved from column order to slot order.
void ListItem::Bind(ListItemStore& store) {
  if (store_ == &store) return;
  if (store_ != nullptr) {
    // An item of another store: its per-row texts and values are not this store's.
    FreeRowTexts();
    ReleaseValues();
    store_ = &store;
    return;
  }
  // Values kept by column move to the store's slots; per-row texts were entered in a store's
  // table already (SetText takes the store), which can only be this one.
  std::uint32_t* const old = values_;
  const std::uint32_t oldCount = count_;
  // The fields are emptied before Slot runs, otherwise Grow would copy the values kept by column
  // into places that now mean slots.
  values_ = nullptr;
  count_ = 0;
  ownsValues_ = false;
  store_ = &store;
  // Without a store the index is the column itself. Zeros are skipped, so unset columns take no
  // slot.
  for (std::uint32_t c = 0; c < oldCount; ++c)
    if (old[c] != 0) Slot(static_cast<int>(c)) = old[c];
  delete[] old;
}

void ListItem::SetText(ListItemStore& store, int column, const char* text) {
  SetText(store, column, text == nullptr ? std::string_view() : std::string_view(text));
}

// Stores a reference, not the text: an index into the shared interned texts or a place in the
// per-row table. Both are 0 for an empty text, so a null pointer and "" end up the same.
void ListItem::SetText(ListItemStore& store, int column, std::string_view text) {
  // An item with no values yet can join the store at once. One that already keeps values by column
  // stays that way until Bind moves them.
  if (store_ == nullptr && count_ == 0) store_ = &store;
  std::uint32_t& slot = Slot(column);
  if (ListColumn(column).IsInterned())
    slot = store.InternColumnText(column, text);
  else
    slot = store.AddRowText(text);
}

void ListItem::TakeText(ListItemStore& store, int column, std::string&& text) {
  SetText(store, column, std::string_view(text));
}

// A per-row text is duplicated because each place is freed by the item that holds it; two items
// sharing one would free it twice. Numbers, flags and interned indexes are copied as they are.
void ListItem::CopyValue(int column, const ListItem& other) {
  const std::int32_t value = other.GetValue(column);
  if (ListColumn(column).HasRowText()) {
    ListItemStore* store = store_ != nullptr ? store_ : other.store_;
    if (store == nullptr) return;
    if (store_ == nullptr && count_ == 0) store_ = store;
    const char* text = other.store_ != nullptr ? other.store_->RowText(static_cast<std::uint32_t>(value)) : "";
    Slot(column) = *text == '\0' ? 0 : store->AddRowText(text);
  } else {
    SetValue(column, value);
  }
}

// Reads from the store passed in, so it also serves an item that has no store_ yet. Number and
// flag columns give "".
const char* ListItem::GetText(const ListItemStore& store, int column) const {
  const auto ref = static_cast<std::uint32_t>(GetValue(column));
  if (ListColumn(column).IsInterned()) return store.TextAt(ref);
  if (!ListColumn(column).HasRowText()) return "";
  return store.RowText(ref);
}

// Touches per-row texts only; an interned text stays, as other rows may refer to it. The reference
// is zeroed so that a later pass can't free a place that has since gone to another text.
void ListItem::FreeValue(int column) {
  const int slot = SlotOf(column);
  if (!ListColumn(column).HasRowText() || slot < 0 || static_cast<std::uint32_t>(slot) >= count_) return;
  std::uint32_t& ref = values_[static_cast<std::size_t>(slot)];
  if (store_ != nullptr) store_->FreeRowText(ref);
  ref = 0;
}

// Despite the narrower name every value is zeroed, numbers and interned references too, while the
// block itself stays. ReleaseItem relies on this to leave a clean block for the next item in that
// place.
void ListItem::FreeRowTexts() {
  for (std::uint32_t s = 0; s < count_; ++s) {
    if (values_[s] != 0 && ListColumn(ColumnOfSlot(s)).HasRowText() && store_ != nullptr)
      store_->FreeRowText(values_[s]);
    values_[s] = 0;
  }
}

// Unlike FreeRowTexts this keeps numbers, flags and interned references and drops just the per-row
// texts and the member list.
void ListItem::FreeValues(const ListItemStore&) {
  for (std::uint32_t s = 0; s < count_; ++s) {
    if (values_[s] == 0 || !ListColumn(ColumnOfSlot(s)).HasRowText()) continue;
    if (store_ != nullptr) store_->FreeRowText(values_[s]);
    values_[s] = 0;
  }
  // Swapping with a temporary returns the memory; clear() would keep the capacity.
  std::vector<std::uint32_t>().swap(memberIds);
}

// Leaves flags alone, so an item marked as loaded stays marked although its values are now 0.
void ListItem::ClearValues() { FreeRowTexts(); }

// Expects this item to hold no values, as after Create or CreateIfAbsent: texts it already had
// would not be freed, and values beyond the other's count would remain.
void ListItem::TakeFrom(ListItem& other) {
  memberIds = std::move(other.memberIds);
  groupId = other.groupId;
  flags = other.flags;
  discNumber = other.discNumber;
  discCount = other.discCount;
  mediaType = other.mediaType;
  // Within one store slots mean the same in both items, so a larger block can change hands whole.
  // If this item has 8 values and the other 12, the 8 go back to the store and the 12 are adopted
  // uncopied.
  if (other.store_ == store_ && other.count_ > count_) {
    ReleaseValues();
    values_ = other.values_;
    count_ = other.count_;
    ownsValues_ = other.ownsValues_;
    other.values_ = nullptr;
    other.count_ = 0;
    other.ownsValues_ = false;
    return;
  }
  // Into this item's own block: by slot from an item of the store, else by column (an item made
  // alone) through this store's slots. The texts are this item's now: the other frees none.
  if (other.store_ == store_) {
    if (other.count_ > 0) std::memcpy(values_, other.values_, other.count_ * sizeof(std::uint32_t));
  } else {
    for (std::uint32_t s = 0; s < other.count_; ++s)
      if (other.values_[s] != 0) Slot(other.ColumnOfSlot(s)) = other.values_[s];
  }
  // Without this the other item's destructor would free per-row texts that this item now refers
  // to.
  if (other.count_ > 0) std::memset(other.values_, 0, other.count_ * sizeof(std::uint32_t));
}

// One shared item stands in for every absent id. It is never deleted, so references to it stay
// valid even while static objects are being destroyed.
const ListItem& EmptyListItem() {
  static const ListItem* const empty = [] {
    auto* item = new ListItem;
    item->flags = kItemValuesLoaded;
    item->discNumber = 1;
    item->discCount = 1;
    return item;
  }();
  return *empty;
}

// ---- ListItemStore ----

ListItemStore::ListItemStore() {
  // Index 0 marks a column with no remembered text; -1 below marks a column not requested and one
  // without a slot.
  lastText_.fill(LastText{nullptr, 0, 0});
  requestOrder_.fill(-1);
  slotOf_.fill(-1);
}

ListItemStore::~ListItemStore() { Clear(); }

// Slots are numbered in the order columns first need them, so an item stores only columns in use:
// if 7, 0 and 81 come first they get slots 0, 1 and 2. slotColumns_ is the reverse mapping. Clear
// keeps both, so slots survive a reload.
int ListItemStore::GiveSlot(int column) {
  std::int16_t& slot = slotOf_[static_cast<std::size_t>(column)];
  if (slot < 0) {
    slot = static_cast<std::int16_t>(slotColumns_.size());
    slotColumns_.push_back(static_cast<std::uint8_t>(column));
  }
  return slot;
}

// TRUE means at least one column was new and the items must be loaded again; repeated and
// out-of-range columns are skipped.
plat::BOOL ListItemStore::RequestColumns(int count, const int* columns) {
  if (count < 1 || columns == nullptr) return plat::FALSE;
  bool added = false;
  for (int i = 0; i < count; ++i) {
    // A negative entry is the complement of a column: -6 stands for column 5, and -1 for column 0.
    const int column = columns[i] < 0 ? ~columns[i] : columns[i];
    if (!IsColumn(column) || IsRequested(column)) continue;
    requestOrder_[static_cast<std::size_t>(column)] = nextOrder_++;
    // requested_ stays sorted by column, while requestOrder_ remembers the order of asking.
    requested_.insert(std::upper_bound(requested_.begin(), requested_.end(), column), column);
    GiveSlot(column);
    added = true;
  }
  if (!added) return plat::FALSE;
  // Items loaded earlier have no value for the new columns, so all of them lose their loaded mark.
  ForEachItem([](std::uint32_t, ListItem& item) { item.flags &= ~kItemValuesLoaded; });
  return plat::TRUE;
}

// Linear probing that ends only at a never-used entry, so the map must not be empty or full; Place
// grows it in time. When the id is absent, the result is where it should be inserted.
std::size_t ListItemStore::Probe(std::uint32_t id, bool* found) const {
  const std::size_t mask = entries_.size() - 1;
  std::size_t at = HashId(id, mask);
  std::size_t firstRemoved = entries_.size();
  for (;; at = (at + 1) & mask) {
    const Entry& entry = entries_[at];
    if (entry.ref == 0) break;
    // A removed entry doesn't end the search, because the id may lie behind it; the first one is
    // only remembered for reuse.
    if (entry.ref == kDeleted) {
      if (firstRemoved == entries_.size()) firstRemoved = at;
    } else if (entry.id == id) {
      *found = true;
      return at;
    }
  }
  *found = false;
  return firstRemoved != entries_.size() ? firstRemoved : at;
}

// 0 means absent, which works because references start at 1. The live_ test also keeps Probe away
// from an empty map, whose mask would be meaningless.
std::uint32_t ListItemStore::FindRef(std::uint32_t id) const {
  if (live_ == 0) return 0;
  bool found = false;
  const std::size_t at = Probe(id, &found);
  return found ? entries_[at].ref : 0;
}

// Sized by live items, so it may rebuild without growing. With 64 entries used up and 32 live, 4 *
// 33 = 132 leads to 256; with only 10 live, 44 fits, the size stays 64 and just the removed marks
// disappear.
void ListItemStore::GrowMap() {
  // At most half the entries in use (removed ones count), so every probe ends soon.
  std::size_t size = entries_.empty() ? kFirstMapSize : entries_.size();
  while (size < 4 * (live_ + 1)) size *= 2;
  std::vector<Entry> old = std::move(entries_);
  entries_.assign(size, Entry{0, 0});
  used_ = live_;
  const std::size_t mask = size - 1;
  for (const Entry& entry : old) {
    if (entry.ref == 0 || entry.ref == kDeleted) continue;
    std::size_t at = HashId(entry.id, mask);
    while (entries_[at].ref != 0) at = (at + 1) & mask;
    entries_[at] = entry;
  }
}

// Reuses the last freed place before opening a new one. Chunks are never moved or resized, so
// pointers to items stay valid while the pool grows. The result is the place plus one, leaving 0
// for "none".
std::uint32_t ListItemStore::NewItem() {
  std::uint32_t place;
  if (!freeItems_.empty()) {
    place = freeItems_.back();
    freeItems_.pop_back();
  } else {
    place = pooled_++;
    if ((place >> kChunkBits) >= chunks_.size()) chunks_.push_back(std::make_unique<ListItem[]>(kChunkItems));
  }
  ListItem* item = ItemAt(place + 1);
  item->store_ = this;
  return place + 1;
}

void ListItemStore::ReleaseItem(std::uint32_t ref) {
  // The item keeps its zeroed block for the next item made in its place.
  ListItem& item = *ItemAt(ref);
  item.FreeRowTexts();
  std::vector<std::uint32_t>().swap(item.memberIds);
  item.groupId = item.flags = 0;
  item.discNumber = item.discCount = item.mediaType = 0;
  freeItems_.push_back(ref - 1);
}

std::uint32_t ListItemStore::Place(std::uint32_t id, bool* existed) {
  // One probe: where the id is found, or where it goes.
  if (2 * (used_ + 1) > entries_.size()) GrowMap();
  // The probe must come after any growth, since rebuilding the map moves entries and would make an
  // earlier position wrong.
  const std::size_t at = Probe(id, existed);
  if (*existed) return entries_[at].ref;
  const std::uint32_t ref = NewItem();
  // A reused removed entry was already counted in used_; only a never-used one adds to it.
  if (entries_[at].ref == 0) ++used_;
  entries_[at] = Entry{id, ref};
  ++live_;
  return ref;
}

// Always ends with a blank item under the id. A stored one is reset in its place, so pointers to
// it stay valid but now see the new contents.
std::uint32_t ListItemStore::CreateRef(std::uint32_t id) {
  bool existed = false;
  const std::uint32_t ref = Place(id, &existed);
  if (existed) {
    // The stored item freed and made fresh in place.
    ReleaseItem(ref);
    // ReleaseItem has just pushed this place on the free list; it is taken off again because the
    // map still refers to it. Otherwise the next new item would share it.
    freeItems_.pop_back();
    ItemAt(ref)->store_ = this;
  }
  return ref;
}

ListItem& ListItemStore::Create(std::uint32_t id) { return *ItemAt(CreateRef(id)); }

// Null means that the id is already stored; that item is left untouched.
ListItem* ListItemStore::CreateIfAbsent(std::uint32_t id) {
  bool existed = false;
  const std::uint32_t ref = Place(id, &existed);
  return existed ? nullptr : ItemAt(ref);
}

// Replaces what is stored under the id; a null `item` leaves a blank one.
ListItem& ListItemStore::Insert(std::uint32_t id, std::unique_ptr<ListItem> item) {
  ListItem& stored = Create(id);
  if (item) stored.TakeFrom(*item);
  return stored;
}

// When the id is already stored, the caller keeps `item` unchanged; on success its contents are
// moved and the pointer is reset.
ListItem* ListItemStore::InsertIfAbsent(std::uint32_t id, std::unique_ptr<ListItem>& item) {
  ListItem* stored = CreateIfAbsent(id);
  if (stored == nullptr) return nullptr;
  if (item) stored->TakeFrom(*item);
  item.reset();
  return stored;
}

const ListItem& ListItemStore::Lookup(std::uint32_t id) const {
  const ListItem* item = Find(id);
  return item != nullptr ? *item : EmptyListItem();
}

void ListItemStore::DeleteItem(std::uint32_t id) {
  if (live_ == 0) return;
  bool found = false;
  const std::size_t at = Probe(id, &found);
  if (!found) return;
  ReleaseItem(entries_[at].ref);
  // Setting 0 here would cut the probe chain and hide ids placed further along. used_ is not
  // lowered, as the mark still lengthens probes until GrowMap drops it.
  entries_[at].ref = kDeleted;
  --live_;
}

void ListItemStore::Clear() {
  // The per-row texts go with their table below: the items need not free them one by one.
  // The pool's blocks go below with their store's blocks, not one by one.
  for (auto& chunk : chunks_) {
    for (std::size_t i = 0; i < kChunkItems; ++i) {
      ListItem& item = chunk[i];
      // Unbinding comes before the chunks are destroyed, so the item destructors leave the store's
      // tables alone. Arrays an item owns itself are still deleted by its destructor.
      item.store_ = nullptr;
      if (!item.ownsValues_) {
        item.values_ = nullptr;
        item.count_ = 0;
      }
    }
  }
  chunks_.clear();
  chunks_.shrink_to_fit();
  pooled_ = 0;
  std::vector<std::uint32_t>().swap(freeItems_);
  std::vector<Entry>().swap(entries_);
  used_ = live_ = 0;
  // Short texts lie in textBlocks_ and go with them; only texts above kSmallText have an
  // allocation of their own. The test must match the one in AddRowText.
  for (const char* text : rowTexts_)
    if (text != nullptr && std::strlen(text) + 1 > kSmallText) delete[] text;
  std::vector<const char*>().swap(rowTexts_);
  std::vector<std::uint32_t>().swap(freeRowTexts_);
  std::vector<std::vector<char*>>().swap(freeTextBytes_);
  textBlocks_.clear();
  textBlocks_.shrink_to_fit();
  textNext_ = nullptr;
  textLeft_ = 0;
  valueBlocks_.clear();
  valueBlocks_.shrink_to_fit();
  valueNext_ = nullptr;
  valueLeft_ = 0;
  std::vector<std::vector<std::uint32_t*>>().swap(freeValues_);
  // The remembered texts point into the interned blocks, so they must be forgotten along with
  // them.
  lastText_.fill(LastText{nullptr, 0, 0});
  std::vector<TextEntry>().swap(textIndex_);
  std::vector<const char*>().swap(table_);
  internBlocks_.clear();
  internBlocks_.shrink_to_fit();
  internNext_ = nullptr;
  internLeft_ = 0;
  nextText_ = 1;
}

// Returns a 1-based place, or 0 for an empty text. The text must contain no NUL, because
// FreeRowText and Clear find its size again with strlen.
std::uint32_t ListItemStore::AddRowText(std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t need = text.size() + 1;
  char* copy = nullptr;
  if (need > kSmallText) {
    copy = new char[need];
  } else {
    // Small texts take multiples of 8 bytes: 9 characters need 10 bytes, so class 2, which is 16.
    // Any freed piece of a class therefore fits every text of that class.
    const std::size_t sizeClass = (need + 7) / 8;
    if (sizeClass < freeTextBytes_.size() && !freeTextBytes_[sizeClass].empty()) {
      copy = freeTextBytes_[sizeClass].back();
      freeTextBytes_[sizeClass].pop_back();
    } else {
      if (sizeClass * 8 > textLeft_) {
        constexpr std::size_t kBlock = 64 * 1024;
        textBlocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
        textNext_ = textBlocks_.back().get();
        textLeft_ = kBlock;
      }
      copy = textNext_;
      textNext_ += sizeClass * 8;
      textLeft_ -= sizeClass * 8;
    }
  }
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  if (!freeRowTexts_.empty()) {
    const std::uint32_t place = freeRowTexts_.back();
    freeRowTexts_.pop_back();
    rowTexts_[place - 1] = copy;
    return place;
  }
  rowTexts_.push_back(copy);
  return static_cast<std::uint32_t>(rowTexts_.size());
}

// The pointer stays good while the table grows, since only the table moves and not the characters;
// it ends with FreeRowText or Clear.
const char* ListItemStore::RowText(std::uint32_t place) const {
  if (place == 0 || place > rowTexts_.size() || rowTexts_[place - 1] == nullptr) return "";
  return rowTexts_[place - 1];
}

void ListItemStore::FreeRowText(std::uint32_t place) {
  if (place == 0 || place > rowTexts_.size() || rowTexts_[place - 1] == nullptr) return;
  char* const text = const_cast<char*>(rowTexts_[place - 1]);
  // The null entry makes a repeated free harmless until the place is given to a new text.
  rowTexts_[place - 1] = nullptr;
  freeRowTexts_.push_back(place);
  const std::size_t need = std::strlen(text) + 1;
  if (need > kSmallText) {
    delete[] text;
    return;
  }
  const std::size_t sizeClass = (need + 7) / 8;
  if (freeTextBytes_.size() <= sizeClass) freeTextBytes_.resize(sizeClass + 1);
  freeTextBytes_[sizeClass].push_back(text);
}

// Hands out zeroed values, on which Slot and Grow depend: new blocks are value-initialized and
// returned ones were cleared in GiveBackValues. Free blocks are kept by exact count, so none is
// split or joined.
std::uint32_t* ListItemStore::TakeValues(std::size_t count) {
  if (count < freeValues_.size() && !freeValues_[count].empty()) {
    std::uint32_t* values = freeValues_[count].back();
    freeValues_[count].pop_back();
    return values;
  }
  if (count > valueLeft_) {
    const std::size_t size = std::max<std::size_t>(16 * 1024, count);
    valueBlocks_.push_back(std::make_unique<std::uint32_t[]>(size));
    valueNext_ = valueBlocks_.back().get();
    valueLeft_ = size;
  }
  std::uint32_t* values = valueNext_;
  valueNext_ += count;
  valueLeft_ -= count;
  return values;
}

// `count` must be the one the block was taken with, as it selects the free list; a larger one
// would let the next user write past the end.
void ListItemStore::GiveBackValues(std::uint32_t* values, std::size_t count) {
  std::memset(values, 0, count * sizeof(std::uint32_t));
  if (freeValues_.size() <= count) freeValues_.resize(count + 1);
  freeValues_[count].push_back(values);
}

// Gives the entry of the text or, when it is unknown, the empty entry where it belongs. It needs a
// non-empty index with a free entry, which InternText ensures. Hash and length are compared before
// the bytes to spare most comparisons.
std::size_t ListItemStore::FindText(std::string_view text, std::uint32_t hash) const {
  const std::size_t mask = textIndex_.size() - 1;
  for (std::size_t at = HashId(hash, mask);; at = (at + 1) & mask) {
    const TextEntry entry = textIndex_[at];
    if (entry.index == 0) return at;
    if (entry.hash != hash) continue;
    const char* const known = table_[entry.index];
    if (InternedLength(known) == text.size() && std::memcmp(known, text.data(), text.size()) == 0) return at;
  }
}

// Entries are placed again by their stored hash. The texts are all different, so none has to be
// read or compared.
void ListItemStore::GrowTextIndex() {
  std::vector<TextEntry> old = std::move(textIndex_);
  textIndex_.assign(old.empty() ? 256 : 2 * old.size(), TextEntry{0, 0});
  const std::size_t mask = textIndex_.size() - 1;
  for (const TextEntry& entry : old) {
    if (entry.index == 0) continue;
    std::size_t at = HashId(entry.hash, mask);
    while (textIndex_[at].index != 0) at = (at + 1) & mask;
    textIndex_[at] = entry;
  }
}

// Five characters take 4 + 5 + 1 = 10 bytes, rounded up to 12. The result points at the
// characters, past the length, and stays valid until Clear because blocks are never moved.
const char* ListItemStore::CopyInterned(std::string_view text) {
  // The length, the bytes and a NUL, the next text 4-byte aligned after them.
  const std::size_t need = (sizeof(std::uint32_t) + text.size() + 1 + 3) & ~std::size_t{3};
  if (need > internLeft_) {
    const std::size_t size = std::max(kInternBlock, need);
    internBlocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    internNext_ = internBlocks_.back().get();
    internLeft_ = size;
  }
  char* const at = internNext_;
  internNext_ += need;
  internLeft_ -= need;
  const auto length = static_cast<std::uint32_t>(text.size());
  std::memcpy(at, &length, sizeof length);
  char* const copy = at + sizeof length;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

std::uint32_t ListItemStore::InternColumnText(int column, std::string_view text) {
  // Rows loaded one after the other often repeat a column's text (a format, a genre, the albums
  // of one artist): the column's last text is compared first.
  LastText& last = lastText_[static_cast<std::size_t>(column)];
  if (last.index != 0 && last.length == text.size() && std::memcmp(last.text, text.data(), text.size()) == 0)
    return last.index;
  const std::uint32_t index = InternText(text);
  // An empty text is not remembered, so a row without a value doesn't displace the column's last
  // real text.
  if (index != 0) last = LastText{table_[index], static_cast<std::uint32_t>(text.size()), index};
  return index;
}

// Equal texts share one index across all columns, and it lasts until Clear; single texts are never
// removed, so rows may hold indexes without counting references.
std::uint32_t ListItemStore::InternText(std::string_view text) {
  if (text.empty()) return 0;
  const std::uint32_t hash = HashText(text);
  std::size_t at = 0;
  if (!textIndex_.empty()) {
    at = FindText(text, hash);
    if (const std::uint32_t found = textIndex_[at].index; found != 0) return found;
  }
  // Index 0 is never used, so the first growth makes room for indexes 0..1024.
  if (table_.empty())
    table_.resize(kTextTableGrowth + 1);
  else if (nextText_ >= table_.size())
    table_.resize(table_.size() + kTextTableGrowth);
  const std::uint32_t index = nextText_++;
  const char* const copy = CopyInterned(text);
  table_[index] = copy;
  // At most half the index in use.
  if (2 * nextText_ > textIndex_.size()) {
    // Growth moves the entries, so the position found earlier is void and must be looked up again.
    // The first text makes 256 entries; the 128th brings nextText_ to 129, and 258 > 256 doubles
    // them to 512.
    GrowTextIndex();
    at = FindText(text, hash);
  }
  textIndex_[at] = TextEntry{hash, index};
  return index;
}

// The table is longer than the texts in use, so an index in its unfilled tail also reads as "".
const char* ListItemStore::TextAt(std::uint32_t index) const {
  if (index == 0 || index >= table_.size() || !table_[index]) return "";
  return table_[index];
}

}  // namespace tarvik
