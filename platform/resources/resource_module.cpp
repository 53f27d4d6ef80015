/*
 * Makes a library's exported resource table searchable by id. Open fetches the table through the
 * module's entry point and has IsSound check it once. The Find methods rely on that check, because
 * their binary searches are right only over strictly ascending rows. The rows they return point
 * into the library's own table, so they hold only while the library stays loaded. Menu items are
 * not checked until BuildMenu walks them into a tree.
 */
#include "resource_module.h"

#include <algorithm>
#include <cstring>

#include "plat/resources/resources.h"
#include "plat/module/version_info.h"

namespace plat::detail {
namespace {

constexpr int kMaxMenuDepth = 16;

// Types are compared first, byte by byte, and ids only within one type: BITMAP 205 comes before
// PNG 125.
bool BinaryBefore(const VlmBinaryResource& a, const std::string& type, UINT id) {
  int order = std::strcmp(a.type, type.c_str());
  return order < 0 || (order == 0 && a.id < id);
}

template <class Row>
bool IdsAscending(const Row* rows, uint32_t count) {
  // Starting at 1 lets empty and one-row tables pass; equal neighbours fail, so an id stands once.
  for (uint32_t i = 1; i < count; ++i)
    if (rows[i - 1].id >= rows[i].id) return false;
  return true;
}

bool BinariesSound(const VlmBinaryResource* rows, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const auto& row = rows[i];
    // FindBinary upper-cases what it looks for, so a type stored with small letters could never be
    // found.
    if (!row.type || (!row.data && row.size) || UpperAscii(row.type) != row.type) return false;
    if (i > 0 && !BinaryBefore(rows[i - 1], row.type, row.id)) return false;
  }
  return true;
}

template <class Row>
const Row* FindById(const Row* rows, uint32_t count, UINT id) {
  const Row* end = rows + count;
  const Row* it = std::lower_bound(rows, end, id, [](const Row& row, UINT v) { return row.id < v; });
  // lower_bound stops at the first id not below the wanted one: among 1, 5 and 9, asking for 6
  // lands on 9.
  return it != end && it->id == id ? it : nullptr;
}

bool AppendItems(const VlmMenuItemResource* rows, uint32_t count, int depth, std::vector<MenuItem>& out) {
  if (count && !rows) return false;
  // Even a leaf recurses with depth + 1, so an item at depth 16 is refused: items can stand at
  // depths 0 to 15.
  if (depth > kMaxMenuDepth) return false;
  for (uint32_t i = 0; i < count; ++i) {
    MenuItem item;
    item.id = rows[i].id;
    item.flags = rows[i].flags;
    item.text = rows[i].text ? rows[i].text : "";
    if (!AppendItems(rows[i].children, rows[i].childCount, depth + 1, item.children)) return false;
    out.push_back(std::move(item));
  }
  return true;
}

}  // namespace

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

bool ResourceModule::IsSound(const VlmResourceTable& t) {
  if (t.layout != VLM_RESOURCE_LAYOUT) return false;
  if ((t.stringCount && !t.strings) || (t.menuCount && !t.menus) || (t.binaryCount && !t.binaries)) return false;
  for (uint32_t i = 0; i < t.stringCount; ++i)
    if (!t.strings[i].text) return false;
  return IdsAscending(t.strings, t.stringCount) && IdsAscending(t.menus, t.menuCount) &&
         BinariesSound(t.binaries, t.binaryCount);
}

std::optional<ResourceModule> ResourceModule::Open(HMODULE module, DWORD& error) {
  auto entry = reinterpret_cast<VlmGetResourcesFn>(GetProcAddress(module, VLM_RESOURCE_ENTRY_NAME));
  const VlmResourceTable* table = entry ? entry() : nullptr;
  if (!table) {
    error = ERROR_RESOURCE_DATA_NOT_FOUND;
    return std::nullopt;
  }
  if (!IsSound(*table)) {
    error = ERROR_INVALID_DATA;
    return std::nullopt;
  }
  return ResourceModule(module, table);
}

const char* ResourceModule::languageCode() const {
  return table_->languageCode ? table_->languageCode : "";
}

const VlmStringResource* ResourceModule::FindString(UINT id) const {
  return FindById(table_->strings, table_->stringCount, id);
}

const VlmMenuResource* ResourceModule::FindMenu(UINT id) const {
  return FindById(table_->menus, table_->menuCount, id);
}

const VlmBinaryResource* ResourceModule::FindBinary(const std::string& type, UINT id) const {
  std::string wanted = UpperAscii(type);
  const VlmBinaryResource* end = table_->binaries + table_->binaryCount;
  // The 0 is only a placeholder; the lambda compares each row with the captured type and id.
  const VlmBinaryResource* it = std::lower_bound(
      table_->binaries, end, 0, [&](const VlmBinaryResource& row, int) { return BinaryBefore(row, wanted, id); });
  return it != end && wanted == it->type && it->id == id ? it : nullptr;
}

std::optional<Menu> ResourceModule::BuildMenu(const VlmMenuResource& row) {
  Menu menu;
  menu.id = row.id;
  if (!AppendItems(row.items, row.itemCount, 0, menu.items)) return std::nullopt;
  return menu;
}

}  // namespace plat::detail
