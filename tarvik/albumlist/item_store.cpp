// The album list's row values and their store.
#include "albumlist/item_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/field_codes.h"

namespace tarvik {
namespace {

constexpr std::size_t kTextTableGrowth = 1024;

bool IsColumn(int column) { return column >= 0 && column < kListColumnCount; }

}  // namespace

// ---- ListItem ----

ListItem::~ListItem() = default;

std::size_t ListItem::Slot(int column) {
  if (!IsColumn(column)) throw std::out_of_range("album list column index");
  return static_cast<std::size_t>(column);
}

std::uint32_t ListItem::StoreRowText(std::string&& text) {
  if (text.empty()) return 0;
  if (!freeTexts_.empty()) {
    const std::uint32_t slot = freeTexts_.back();
    freeTexts_.pop_back();
    texts_[slot] = std::move(text);
    return slot + 1;
  }
  texts_.push_back(std::move(text));
  return static_cast<std::uint32_t>(texts_.size());
}

void ListItem::SetText(ListItemStore& store, int column, const char* text) {
  SetText(store, column, text == nullptr ? std::string_view() : std::string_view(text));
}

void ListItem::SetText(ListItemStore& store, int column, std::string_view text) {
  const std::size_t slot = Slot(column);
  if (ListColumn(column).IsInterned())
    values_[slot] = store.InternText(text);
  else
    values_[slot] = StoreRowText(std::string(text));
}

void ListItem::TakeText(ListItemStore& store, int column, std::string&& text) {
  const std::size_t slot = Slot(column);
  if (ListColumn(column).IsInterned())
    values_[slot] = store.InternText(text);
  else
    values_[slot] = StoreRowText(std::move(text));
}

void ListItem::CopyValue(int column, const ListItem& other) {
  const std::size_t slot = Slot(column);
  if (ListColumn(column).HasRowText()) {
    const std::uint32_t ref = other.values_[slot];
    values_[slot] = ref == 0 || ref > other.texts_.size() ? 0 : StoreRowText(std::string(other.texts_[ref - 1]));
  } else {
    values_[slot] = other.values_[slot];
  }
}

const char* ListItem::GetText(const ListItemStore& store, int column) const {
  const std::size_t slot = Slot(column);
  const std::uint32_t ref = values_[slot];
  if (ListColumn(column).IsInterned()) return store.TextAt(ref);
  if (!ListColumn(column).HasRowText() || ref == 0 || ref > texts_.size()) return "";
  return texts_[ref - 1].c_str();
}

void ListItem::FreeValue(int column) {
  const std::size_t slot = Slot(column);
  if (!ListColumn(column).HasRowText()) return;
  const std::uint32_t ref = values_[slot];
  values_[slot] = 0;
  if (ref == 0 || ref > texts_.size()) return;
  std::string().swap(texts_[ref - 1]);
  freeTexts_.push_back(ref - 1);
}

void ListItem::FreeValues(const ListItemStore& store) {
  for (int column = 0; column < kListColumnCount; ++column)
    if (store.IsRequested(column)) FreeValue(column);
  std::vector<std::uint32_t>().swap(memberIds);
}

void ListItem::ClearValues() {
  values_.fill(0);
  // Nothing refers to the per-row texts any more: drop them with the values.
  texts_.clear();
  freeTexts_.clear();
}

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

std::size_t ListItemStore::TextHash::operator()(std::string_view text) const { return HashFieldName(text); }

ListItemStore::ListItemStore() { requestOrder_.fill(-1); }

ListItemStore::~ListItemStore() { Clear(); }

plat::BOOL ListItemStore::RequestColumns(int count, const int* columns) {
  if (count < 1 || columns == nullptr) return plat::FALSE;
  bool added = false;
  for (int i = 0; i < count; ++i) {
    const int column = columns[i] < 0 ? ~columns[i] : columns[i];
    if (!IsColumn(column) || IsRequested(column)) continue;
    requestOrder_[static_cast<std::size_t>(column)] = nextOrder_++;
    requested_.insert(std::upper_bound(requested_.begin(), requested_.end(), column), column);
    added = true;
  }
  if (!added) return plat::FALSE;
  for (auto& entry : items_) entry.second->flags &= ~kItemValuesLoaded;
  return plat::TRUE;
}

ListItem& ListItemStore::Create(std::uint32_t id) { return Insert(id, std::make_unique<ListItem>()); }

ListItem& ListItemStore::Insert(std::uint32_t id, std::unique_ptr<ListItem> item) {
  auto [it, inserted] = items_.try_emplace(id);
  if (!inserted && it->second) it->second->FreeValues(*this);
  it->second = std::move(item);
  return *it->second;
}

ListItem* ListItemStore::InsertIfAbsent(std::uint32_t id, std::unique_ptr<ListItem>& item) {
  auto [it, inserted] = items_.try_emplace(id);
  if (!inserted) return nullptr;
  it->second = std::move(item);
  return it->second.get();
}

ListItem* ListItemStore::Find(std::uint32_t id) {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second.get();
}

const ListItem* ListItemStore::Find(std::uint32_t id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second.get();
}

const ListItem& ListItemStore::Lookup(std::uint32_t id) const {
  const ListItem* item = Find(id);
  return item != nullptr ? *item : EmptyListItem();
}

void ListItemStore::DeleteItem(std::uint32_t id) {
  auto it = items_.find(id);
  if (it == items_.end()) return;
  it->second->FreeValues(*this);
  items_.erase(it);
}

void ListItemStore::Clear() {
  for (auto& entry : items_) entry.second->FreeValues(*this);
  items_.clear();
  textIndex_.clear();
  table_.clear();
  table_.shrink_to_fit();
  nextText_ = 1;
}

std::uint32_t ListItemStore::InternText(std::string_view text) {
  if (text.empty()) return 0;
  if (auto it = textIndex_.find(text); it != textIndex_.end()) return it->second;
  // Index 0 is never used, so the first growth makes room for indexes 0..1024.
  if (table_.empty())
    table_.resize(kTextTableGrowth + 1);
  else if (nextText_ >= table_.size())
    table_.resize(table_.size() + kTextTableGrowth);
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  const std::uint32_t index = nextText_++;
  // The map's key views the table's copy, never the caller's text.
  textIndex_.emplace(std::string_view(copy.get(), text.size()), index);
  table_[index] = std::move(copy);
  return index;
}

const char* ListItemStore::TextAt(std::uint32_t index) const {
  if (index == 0 || index >= table_.size() || !table_[index]) return "";
  return table_[index].get();
}

}  // namespace tarvik
