#pragma once
// Views, columns, sorting and named layouts of the album list control: the pieces of
// list_ctrl_views.cpp that stand on their own (the row sort, the header menu as a menu tree, the
// layout combo's entries), so that the loading code and the tests reach them without a window.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "albumlist/column_layout.h"
#include "plat/resources/menu.h"
#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"
#include "views/field_values.h"

namespace tarvik {

class CTarvikListCtrl;

// Menu and command ids of the header's context menu.
inline constexpr plat::UINT kHeaderMenuId = 203;
inline constexpr std::size_t kHeaderSubMenu = 11;
inline constexpr int kCmdChooseColumns = 32123;
inline constexpr int kCmdRemoveColumn = 40003;
inline constexpr int kCmdShowColumnFirst = 32350;  // + column table row; 32350 is also the list's placeholder
inline constexpr int kCmdShowColumnLast = 32499;
// A long menu starts a new column at every this many items.
inline constexpr int kMenuItemsPerColumn = 32;

// The label of a column table row, with the catalog's names of its custom fields.
std::string ListColumnLabel(int column, ICatalogDatabase* database, CustomPageSetSlot* labels);

// Sorts rows (item data) by the control's sort keys, loading the values the keys need; the
// process-wide pointer that CompareRowsForSort reads is set for the length of the sort. Rows that
// are equal on every key keep their order.
void SortPageRows(CTarvikListCtrl& control, std::span<plat::DWORD> rows);

// The column list of the header menu: every item with an id in 32350..32499 is replaced by one
// item per column table row, ordered by label (case-insensitive), id 32350 + row, checked when
// shown; from the 33rd item on every 32nd starts a new menu column.
void FillColumnListMenu(plat::MenuItem& popup, const std::vector<std::string>& labels,
                        const std::vector<bool>& shown);
// Whether an item of a popup starts a new menu column.
inline bool StartsMenuColumn(const plat::MenuItem& item) {
  return (item.flags & (plat::MF_MENUBARBREAK | plat::MF_MENUBREAK)) != 0;
}

// The header's context menu for the control's state (its context column decides the remove
// item): submenu 11 of menu 203 with the remove command's text filled in, or removed when no
// column is under the menu, and the column list filled. Nothing when the menu cannot be loaded.
std::optional<plat::MenuItem> BuildHeaderMenu(CTarvikListCtrl& control);

// One entry of the layout combo: its text and item data (-1 the current state, 1..n a named
// layout, -2 save, -3 organize).
struct LayoutComboEntry {
  std::string text;
  int data = 0;
};
// The combo's entries for a list of named layouts, and the index of the entry to select: the
// first named layout equal to `current`, else 0.
std::vector<LayoutComboEntry> LayoutComboEntries(const ColumnLayoutList* layouts, const ColumnLayout& current,
                                                 int* selected);

}  // namespace tarvik
