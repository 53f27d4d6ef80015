// The album list control's views, columns, sorting and named layouts: switching the view (the list
// window is made anew), choosing, adding and removing columns, sorting by the header or the sort
// order dialog, the header's context menu, the layout combo and the named layouts the host keeps,
// the remembered page state, and the control's teardown.
#include "albumlist/list_ctrl_views.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "albumlist/album_list_widget.h"
#include "albumlist/column_dialogs.h"
#include "albumlist/column_layout.h"
#include "albumlist/layout_dialogs.h"
#include "albumlist/list_ctrl.h"
#include "engine/catalog_server_app.h"
#include "plat/com/bstr.h"
#include "plat/resources/resources.h"
#include "plat/text/compare.h"
#include "plat/text/format.h"
#include "plat/ui/dialog_codes.h"
#include "vlmimg/host_app.h"

namespace tarvik {

using plat::BOOL;
using plat::BSTR;
using plat::DWORD;
using plat::HRESULT;
using plat::LONG;

namespace {

constexpr plat::UINT kStringCurrentLayout = 5205;
constexpr plat::UINT kStringSaveLayout = 5208;
constexpr plat::UINT kStringOrganizeLayouts = 5209;
constexpr plat::UINT kStringSorting = 5559;
constexpr plat::UINT kStringRemoveColumn = 6838;

// ---- Sorting ----

// The state of one sort: the keys, and for each key on an interned text column the rank of every
// text of the store's table under the catalog's collation, so that most comparisons of the sort
// compare two integers instead of two texts.
struct SortContext {
  CTarvikListCtrl* control = nullptr;
  std::vector<int> keys;
  std::vector<std::vector<std::uint32_t>> ranks;  // per key; empty when the key compares texts
};

// The control being sorted and its context, for the comparisons that only get two rows.
CTarvikListCtrl* g_sortingControl = nullptr;
// Points at a context on the sorting function's stack, so it is valid only while the SortScope
// that set it lives.
const SortContext* g_sortContext = nullptr;

// Texts compare under the catalog's collation. Without a database, or when the call fails, the
// plain byte order of strcmp takes over, so a sort always gets an answer.
int CompareTexts(ICatalogDatabase* database, const char* a, const char* b) {
  if (database) {
    int result = 0;
    if (plat::SUCCEEDED(database->CompareA(a, b, 0, &result))) return result;
  }
  return std::strcmp(a, b);
}

// The row's item with its values loaded; the empty item for a row the store does not hold.
const ListItem& LoadedItem(CTarvikListCtrl& control, DWORD row) {
  ListItem* item = control.itemStore.Find(row);
  if (!item) return EmptyListItem();
  if (!item->ValuesLoaded()) control.LoadSetValues(row, *item);
  return *item;
}

// The keys are tried in order and the first one that tells the rows apart decides. A descending
// key is stored as the complement of its column, so that column 0 can be descending too: ~0 is -1,
// and -3 stands for column 2 descending. Returns 0 when no key tells them apart.
int CompareByKeys(CTarvikListCtrl& control, DWORD a, DWORD b, const SortContext* context) {
  const ListItem& itemA = LoadedItem(control, a);
  const ListItem& itemB = LoadedItem(control, b);
  for (int k = 0; k < control.sortKeyCount; ++k) {
    const int key = control.sortKeys[static_cast<std::size_t>(k)];
    const int column = key < 0 ? ~key : key;
    if (column < 0 || column >= kListColumnCount) continue;
    const ListColumnDef& def = ListColumn(column);
    int outcome = 0;
    if (!def.IsText()) {
      outcome = CompareFieldNumbers(def.code, itemA.GetValue(column), itemB.GetValue(column));
    } else if (context && k < static_cast<int>(context->ranks.size()) && !context->ranks[static_cast<std::size_t>(k)].empty()) {
      // For an interned column the item's value is the index of its text in the store's table, so
      // the rank is found by that index. An index past the ranked table counts as rank 0.
      const auto& rank = context->ranks[static_cast<std::size_t>(k)];
      const std::uint32_t ia = static_cast<std::uint32_t>(itemA.GetValue(column));
      const std::uint32_t ib = static_cast<std::uint32_t>(itemB.GetValue(column));
      const std::uint32_t ra = ia < rank.size() ? rank[ia] : 0, rb = ib < rank.size() ? rank[ib] : 0;
      outcome = ra < rb ? -1 : ra > rb ? 1 : 0;
    } else {
      outcome = CompareTexts(control.database.Get(), itemA.GetText(control.itemStore, column),
                             itemB.GetText(control.itemStore, column));
    }
    if (outcome != 0) return key < 0 ? -outcome : outcome;
  }
  return 0;
}

// Ranks of the interned texts that the rows show in `column`: equal texts (under the collation)
// share a rank; index 0, no text, ranks with the texts that compare equal to "". Only the texts of
// the column are ranked, not every text of the table: a column of 2,000 artists costs a sort of
// 2,000 texts however many titles the list holds.
std::vector<std::uint32_t> RankInternedTexts(CTarvikListCtrl& control, std::span<const DWORD> rows, int column) {
  // The table's size is taken once and fixes the size of both vectors below, so no text may be
  // interned while the ranks are made. PrepareSort loads every row beforehand for this reason.
  const std::uint32_t count = control.itemStore.NextTextIndex();
  std::vector<bool> used(count, false);
  std::vector<std::uint32_t> order;
  const auto use = [&](std::uint32_t index) {
    if (index < count && !used[index]) {
      used[index] = true;
      order.push_back(index);
    }
  };
  use(0);
  for (DWORD row : rows) {
    const ListItem* item = control.itemStore.Find(row);
    if (item) use(static_cast<std::uint32_t>(item->GetValue(column)));
  }
  ICatalogDatabase* database = control.database.Get();
  const ListItemStore& store = control.itemStore;
  std::sort(order.begin(), order.end());
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    return CompareTexts(database, store.TextAt(x), store.TextAt(y)) < 0;
  });
  // Indexed by text index, not by place in the order. Texts that no row shows in this column keep
  // 0, and no comparison of these rows asks for them.
  std::vector<std::uint32_t> rank(count, 0);
  std::uint32_t current = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The rank grows only where the text differs from its neighbour. If the collation takes "Abba"
    // and "ABBA" as equal, the order "", "Abba", "ABBA", "Cure" gets the ranks 0, 1, 1, 2, and the
    // two spellings then compare equal as integers as well.
    if (i > 0 && CompareTexts(database, store.TextAt(order[i - 1]), store.TextAt(order[i])) != 0) ++current;
    rank[order[i]] = current;
  }
  return rank;
}

SortContext PrepareSort(CTarvikListCtrl& control, std::span<const DWORD> rows) {
  SortContext context;
  context.control = &control;
  for (DWORD row : rows) (void)LoadedItem(control, row);  // may intern new texts: before the ranks
  for (int k = 0; k < control.sortKeyCount; ++k) {
    const int key = control.sortKeys[static_cast<std::size_t>(k)];
    const int column = key < 0 ? ~key : key;
    context.keys.push_back(key);
    if (column >= 0 && column < kListColumnCount && ListColumn(column).IsInterned()) {
      context.ranks.push_back(RankInternedTexts(control, rows, column));
    } else {
      // An empty entry keeps ranks[k] in step with keys[k]. It also tells the comparisons to read
      // the number or the text itself for this key.
      context.ranks.emplace_back();
    }
  }
  return context;
}

// The sort keys of every row, taken once before a sort, so that a comparison reads two small
// arrays instead of looking both items up for every key. Compares as CompareByKeys does.
class KeyedRows {
 public:
  // Values and texts lie in flat arrays, row after row: key k of row r is at r * stride_ + k, so
  // with three keys the second key of the third row is slot 2 * 3 + 1 = 7. The key specs point
  // into context.ranks, so the context must outlive this object.
  KeyedRows(CTarvikListCtrl& control, const SortContext& context, std::span<const DWORD> rows, bool membersLast)
      : control_(control), stride_(context.keys.size()) {
    for (std::size_t k = 0; k < stride_; ++k) {
      const int key = context.keys[k];
      const int column = key < 0 ? ~key : key;
      // A key whose column is out of range stays kSkip: it keeps its slot, so the strides hold,
      // but takes no part in a comparison.
      Key spec{key, column, 0, KeyKind::kSkip, nullptr};
      if (column >= 0 && column < kListColumnCount) {
        const ListColumnDef& def = ListColumn(column);
        spec.code = def.code;
        if (!def.IsText()) {
          spec.kind = KeyKind::kNumber;
        } else if (k < context.ranks.size() && !context.ranks[k].empty()) {
          spec.kind = KeyKind::kRank;
          spec.ranks = &context.ranks[k];
        } else {
          spec.kind = KeyKind::kText;
        }
      }
      keys_.push_back(spec);
    }
    values_.resize(rows.size() * stride_);
    texts_.resize(rows.size() * stride_, nullptr);
    members_.resize(rows.size(), false);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const ListItem& item = LoadedItem(control, rows[r]);
      members_[r] = membersLast && control.itemStore.Lookup(rows[r]).groupId != 0;
      for (std::size_t k = 0; k < stride_; ++k) {
        const Key& spec = keys_[k];
        if (spec.kind == KeyKind::kSkip) continue;
        const std::int32_t value = item.GetValue(spec.column);
        std::int32_t& slot = values_[r * stride_ + k];
        if (spec.kind == KeyKind::kRank) {
          const auto index = static_cast<std::uint32_t>(value);
          // The rank passes through a signed slot and Compare casts it back to unsigned, so
          // nothing is lost on the way.
          slot = static_cast<std::int32_t>(index < spec.ranks->size() ? (*spec.ranks)[index] : 0);
        } else {
          slot = value;
        }
        // Only the pointer is kept, not a copy, so the items and the store's texts must stay as
        // they are until Order() has finished.
        if (spec.kind == KeyKind::kText) texts_[r * stride_ + k] = item.GetText(control.itemStore, spec.column);
      }
    }
  }

  // Negative, zero or positive as row `a` (an index into the rows) sorts before, with or after `b`.
  int Compare(std::size_t a, std::size_t b) const {
    // Member rows go behind all others whatever the keys say, also when the first key is
    // descending, because this test comes before the keys. Two member rows count as equal and so
    // keep the order they had.
    if (members_[a] != members_[b]) return members_[a] ? 1 : -1;
    if (members_[a]) return 0;
    for (std::size_t k = 0; k < stride_; ++k) {
      const Key& spec = keys_[k];
      const std::int32_t va = values_[a * stride_ + k], vb = values_[b * stride_ + k];
      int outcome = 0;
      switch (spec.kind) {
        case KeyKind::kSkip: continue;
        case KeyKind::kNumber: outcome = CompareFieldNumbers(spec.code, va, vb); break;
        case KeyKind::kRank: {
          const auto ra = static_cast<std::uint32_t>(va), rb = static_cast<std::uint32_t>(vb);
          outcome = ra < rb ? -1 : ra > rb ? 1 : 0;
          break;
        }
        case KeyKind::kText:
          outcome = CompareTexts(control_.database.Get(), texts_[a * stride_ + k], texts_[b * stride_ + k]);
          break;
      }
      if (outcome != 0) return spec.key < 0 ? -outcome : outcome;
    }
    return 0;
  }

  // The order of the rows (indexes), stable for rows that compare equal.
  std::vector<std::size_t> Order() const {
    std::vector<std::size_t> order(members_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return Compare(a, b) < 0; });
    return order;
  }

 private:
  enum class KeyKind { kSkip, kNumber, kRank, kText };
  struct Key {
    int key;
    int column;
    std::uint32_t code;
    KeyKind kind;
    const std::vector<std::uint32_t>* ranks;
  };
  CTarvikListCtrl& control_;
  std::size_t stride_;
  std::vector<Key> keys_;
  std::vector<std::int32_t> values_;
  std::vector<const char*> texts_;
  std::vector<bool> members_;
};

// Sets the process-wide pointers for the length of a sort.
class SortScope {
 public:
  // The destructor clears the pointers instead of putting earlier values back, so one scope must
  // end before the next begins.
  SortScope(CTarvikListCtrl& control, const SortContext& context) {
    g_sortingControl = &control;
    g_sortContext = &context;
  }
  ~SortScope() {
    g_sortingControl = nullptr;
    g_sortContext = nullptr;
  }
  SortScope(const SortScope&) = delete;
  SortScope& operator=(const SortScope&) = delete;
};

// ---- Columns ----

bool ValidListColumn(const CTarvikListCtrl& c, int index) { return index >= 0 && index < c.columnCount; }

// The list view column index that shows a column table row, or -1.
int ListIndexOfRow(const CTarvikListCtrl& c, int row) {
  for (int i = 0; i < c.columnCount; ++i)
    if (c.columns[static_cast<std::size_t>(i)] == row) return i;
  return -1;
}

// The shown columns in display order with their current widths; every width is remembered.
std::vector<ShownColumn> CaptureShownColumns(CTarvikListCtrl& c) {
  std::vector<ShownColumn> shown;
  // The smaller of the two counts is used, so that neither the control's arrays nor the list view
  // is asked for a column it does not have.
  const int count = std::min(c.columnCount, c.listView.GetColumnCount());
  for (int position = 0; position < count; ++position) {
    // Position is the place on screen, index the place in the control's arrays, and they part once
    // a header is dragged. With the second column dragged to the front, position 0 gives index 1:
    // its width goes to widths[1], but it comes first in the result.
    const int index = c.listView.ColumnAtPosition(position);
    if (!ValidListColumn(c, index)) continue;
    const int width = c.listView.GetColumnWidth(index);
    c.widths[static_cast<std::size_t>(index)] = width;
    shown.push_back({c.columns[static_cast<std::size_t>(index)], width});
  }
  return shown;
}

std::vector<int> CurrentSortKeys(const CTarvikListCtrl& c) {
  return std::vector<int>(c.sortKeys.begin(), c.sortKeys.begin() + c.sortKeyCount);
}

ColumnLayout CaptureCurrentLayout(CTarvikListCtrl& c) {
  std::vector<ShownColumn> shown;
  // The thumbnail view shows no columns, so its layout is captured with an empty list and only the
  // view and the sort keys say something.
  if (c.view != kViewThumbnails) shown = CaptureShownColumns(c);
  return CaptureLayout(c.view, shown, CurrentSortKeys(c));
}

// Appends a column of the row at the end (list view and column arrays); answers its index.
int AppendColumn(CTarvikListCtrl& c, int row) {
  if (c.columnCount >= kListColumnCount || row < 0 || row >= kListColumnCount) return -1;
  const ListColumnDef& def = ListColumn(row);
  CustomPageSetSlot labels;
  ListViewColumn column;
  column.title = ListColumnLabel(row, c.database.Get(), &labels);
  column.width = static_cast<int>(def.width);
  column.format = def.IsRightAligned() ? LVCFMT_RIGHT : LVCFMT_LEFT;
  // The new index is the old count in the list view and in both arrays alike. All three must grow
  // together, since every other method uses one index for all of them.
  const int index = c.columnCount;
  c.listView.InsertColumn(index, column);
  c.columns[static_cast<std::size_t>(index)] = row;
  c.widths[static_cast<std::size_t>(index)] = column.width;
  ++c.columnCount;
  return index;
}

void RemoveColumn(CTarvikListCtrl& c, int index) {
  if (!ValidListColumn(c, index)) return;
  c.listView.DeleteColumn(index);
  // The list view renumbers the columns behind the deleted one, so both arrays close the gap in
  // the same way: with index 1 of four removed, the old 2 and 3 become 1 and 2. Indexes that
  // callers still hold are out of date after this.
  for (int i = index; i + 1 < c.columnCount; ++i) {
    c.columns[static_cast<std::size_t>(i)] = c.columns[static_cast<std::size_t>(i) + 1];
    c.widths[static_cast<std::size_t>(i)] = c.widths[static_cast<std::size_t>(i) + 1];
  }
  --c.columnCount;
}

// Asks the store for the shown columns; a column it did not carry yet needs the rows repainted.
void RequestShownColumns(CTarvikListCtrl& c) {
  if (c.columnCount > 0 && c.itemStore.RequestColumns(c.columnCount, c.columns.data())) c.listView.InvalidateAll();
}

void RepaintHeader(CTarvikListCtrl& c) {
  if (c.widget && c.widget->Header()) c.widget->Header()->update();
}

QWidget* DialogParent(CTarvikListCtrl& c, QWidget* parent) {
  if (parent) return parent;
  if (c.widget) return c.widget;
  return c.parentWidget;
}

// ---- Views ----

void ChangeView(CTarvikListCtrl& c, int newView, const ColumnLayout* layout) {
  if (c.shownListId != 0) c.hostListLoaded = plat::FALSE;
  // The old window must go first, because its page state and columns are saved on the way, under
  // the view they belong to. This also frees c.layouts, so `layout` must not point into that list;
  // ApplyLayout passes a copy of its own.
  c.DestroyListWindow();
  c.CreateListView(newView, layout);
  if (c.widget) c.widget->setFocus();
  WriteTarvikProfileDword(plat::TRUE, kAlbumListSection, "Style", static_cast<DWORD>(newView));
}

// ---- Named layouts ----

void EnsureLayoutsLoaded(CTarvikListCtrl& c) {
  if (c.layouts) return;
  // The list exists from here on even if there is no host or it gives nothing, so callers may use
  // c.layouts without a test, and the host is not asked again until DestroyListWindow drops the
  // list.
  c.layouts = std::make_unique<ColumnLayoutList>();
  if (!c.host) return;
  plat::BYTE* buffer = nullptr;
  DWORD size = 0;
  if (plat::SUCCEEDED(c.host->GetLayouts(&buffer, &size)) && buffer && size > 0) c.layouts->Load(buffer, size);
  // The buffer becomes ours with the call and is freed on every path, also when the call failed or
  // gave no bytes; free accepts null.
  std::free(buffer);
}

void StoreLayouts(CTarvikListCtrl& c) {
  if (!c.layouts || !c.host) return;
  // A list that cannot be written is not stored: the host keeps the copy it has.
  const std::optional<std::vector<std::uint8_t>> bytes = c.layouts->Store();
  if (!bytes) return;
  c.host->SetLayouts(bytes->data(), static_cast<DWORD>(bytes->size()));
}

// ---- Menus on screen ----

QString MenuText(const std::string& text) { return QString::fromStdString(text); }

// A popup whose items break into columns: its items as flat buttons in columns, in one widget.
void AddColumnedItems(QMenu* menu, const std::vector<plat::MenuItem>& items, int* chosen, QMenu* root) {
  auto* action = new QWidgetAction(menu);
  auto* panel = new QWidget(menu);
  auto* columns = new QHBoxLayout(panel);
  columns->setContentsMargins(2, 2, 2, 2);
  columns->setSpacing(2);
  QVBoxLayout* column = nullptr;
  for (const plat::MenuItem& item : items) {
    // A column is opened before separators and popups are skipped below, so an item that is not
    // shown itself can still start one. The stretch under a finished column keeps its buttons at
    // the top.
    if (!column || StartsMenuColumn(item)) {
      if (column) column->addStretch(1);
      column = new QVBoxLayout;
      column->setSpacing(0);
      columns->addLayout(column);
    }
    if (item.IsSeparator() || item.IsPopup()) continue;
    auto* button = new QPushButton(panel);
    QString text = MenuText(item.text);
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QChar(1), QLatin1Char('&'));
    // The check mark is part of the button's text, as a flat button has no check column. Items
    // without it get spaces in its place, so that the labels roughly line up.
    button->setText(((item.flags & plat::MF_CHECKED) ? QStringLiteral("\u2713 ") : QStringLiteral("     ")) + text);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; padding: 2px 12px 2px 6px; border: none; }"
        "QPushButton:hover { background: palette(highlight); color: palette(highlighted-text); }"));
    button->setEnabled((item.flags & (plat::MF_GRAYED | plat::MF_DISABLED)) == 0);
    const int id = static_cast<int>(item.id);
    // A click on a button inside a widget action does not make QMenu::exec return that action. The
    // id is therefore written through `chosen`, and closing the root menu ends exec; `chosen` must
    // live until then, as the local of TrackPopupMenu does.
    QObject::connect(button, &QPushButton::clicked, root, [chosen, root, id] {
      *chosen = id;
      root->close();
    });
    column->addWidget(button);
  }
  if (column) column->addStretch(1);
  action->setDefaultWidget(panel);
  menu->addAction(action);
}

void AddMenuItems(QMenu* menu, const std::vector<plat::MenuItem>& items, int* chosen, QMenu* root) {
  // One item that starts a column is enough to turn the whole popup into the columned panel,
  // because a QMenu cannot be told where to break.
  const bool columned = std::any_of(items.begin(), items.end(), StartsMenuColumn);
  if (columned) {
    AddColumnedItems(menu, items, chosen, root);
    return;
  }
  for (const plat::MenuItem& item : items) {
    if (item.IsSeparator()) {
      menu->addSeparator();
    } else if (item.IsPopup()) {
      QMenu* sub = menu->addMenu(MenuText(item.text));
      // The root is passed down unchanged, so that a button in a submenu closes the whole menu and
      // not just its own popup.
      AddMenuItems(sub, item.children, chosen, root);
    } else {
      QAction* action = menu->addAction(MenuText(item.text));
      action->setData(static_cast<int>(item.id));
      action->setCheckable((item.flags & plat::MF_CHECKED) != 0);
      action->setChecked((item.flags & plat::MF_CHECKED) != 0);
      action->setEnabled((item.flags & (plat::MF_GRAYED | plat::MF_DISABLED)) == 0);
    }
  }
}

// Shows the popup at a screen position; answers the chosen command, 0 for none.
int TrackPopupMenu(const plat::MenuItem& popup, QPoint at, QWidget* parent) {
  // Widgets need a QApplication; when the process runs with a plain QCoreApplication, or with
  // none, no menu can be shown and the answer is "no command".
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  QMenu menu(parent);
  menu.setObjectName(QStringLiteral("AlbumListHeaderMenu"));
  int chosen = 0;
  AddMenuItems(&menu, popup.children, &chosen, &menu);
  QAction* action = menu.exec(at);
  // The choice arrives in one of two ways. An ordinary item is returned by exec and carries its id
  // as data; a button of a columned panel has already written `chosen`, and then exec gives no
  // action with data, so the value stays.
  if (action && action->data().isValid()) chosen = action->data().toInt();
  return chosen;
}

// Removes every item with the id, at any depth.
void RemoveMenuItem(std::vector<plat::MenuItem>& items, plat::UINT id) {
  // Popups are kept even if they carry the same id; the search goes on inside them below. An id
  // that occurs nowhere changes nothing.
  items.erase(std::remove_if(items.begin(), items.end(), [id](const plat::MenuItem& m) { return !m.IsPopup() && m.id == id; }),
              items.end());
  for (plat::MenuItem& item : items)
    if (item.IsPopup()) RemoveMenuItem(item.children, id);
}

// Searches depth first and answers the first match. The pointer leads into the vectors themselves,
// so it must be used before items are added to or removed from the menu, as BuildHeaderMenu does.
plat::MenuItem* FindMenuItem(std::vector<plat::MenuItem>& items, plat::UINT id) {
  for (plat::MenuItem& item : items) {
    if (!item.IsPopup() && item.id == id) return &item;
    if (item.IsPopup())
      if (plat::MenuItem* found = FindMenuItem(item.children, id)) return found;
  }
  return nullptr;
}

bool HoldsColumnList(const plat::MenuItem& popup) {
  return std::any_of(popup.children.begin(), popup.children.end(), [](const plat::MenuItem& m) {
    return !m.IsPopup() && m.id >= static_cast<plat::UINT>(kCmdShowColumnFirst) &&
           m.id <= static_cast<plat::UINT>(kCmdShowColumnLast);
  });
}

void FillColumnLists(plat::MenuItem& popup, const std::vector<std::string>& labels, const std::vector<bool>& shown) {
  // The menu resource marks the place of the column list by holding at least one show-column
  // command there; a popup without one is left as it is. The fill comes before the walk over the
  // children, because it changes the very vector the loop runs over.
  if (HoldsColumnList(popup)) FillColumnListMenu(popup, labels, shown);
  for (plat::MenuItem& item : popup.children)
    if (item.IsPopup()) FillColumnLists(item, labels, shown);
}

std::string EscapeMenuText(const std::string& text) {
  std::string out;
  for (char ch : text) {
    // A literal ampersand is written twice in menu text, since a single one marks the mnemonic:
    // "R&B" becomes "R&&B".
    if (ch == '&') out += '&';
    out += ch;
  }
  return out;
}

}  // namespace

// ======== Free functions ========

std::string ListColumnLabel(int column, ICatalogDatabase* database, CustomPageSetSlot* labels) {
  std::string label;
  if (column >= 0 && column < kListColumnCount) GetViewFieldLabel(&label, ListColumn(column).labelId, database, labels);
  return label;
}

// Sorts the ids in place and leaves the list view alone. Without keys, or with fewer than two
// rows, the order stays as it is. Member rows of sets get no special place here, unlike in Resort,
// which passes true for the last argument of KeyedRows.
void SortPageRows(CTarvikListCtrl& control, std::span<DWORD> rows) {
  if (control.sortKeyCount <= 0 || rows.size() < 2) return;
  const SortContext context = PrepareSort(control, rows);
  SortScope scope(control, context);
  const std::vector<std::size_t> order = KeyedRows(control, context, rows, false).Order();
  // The order holds indexes into the old arrangement, so the ids are gathered in a second vector
  // first; writing straight into `rows` would overwrite ids still to be read.
  std::vector<DWORD> sorted;
  sorted.reserve(rows.size());
  for (std::size_t i : order) sorted.push_back(rows[i]);
  std::copy(sorted.begin(), sorted.end(), rows.begin());
}

int CompareRowsForSort(DWORD a, DWORD b) {
  // The two ids alone do not say which control they belong to, so outside a SortScope there is
  // nothing to compare by and every pair counts as equal.
  if (!g_sortingControl) return 0;
  return CompareByKeys(*g_sortingControl, a, b, g_sortContext);
}

int CompareRowsInPlace(DWORD a, DWORD b, CTarvikListCtrl* control) {
  if (!control) return 0;
  // Member rows of expanded sets go after every other row. Two member rows compare equal, so
  // the comparison stays a consistent order for the sort.
  const bool memberA = control->itemStore.Lookup(a).groupId != 0;
  const bool memberB = control->itemStore.Lookup(b).groupId != 0;
  if (memberA != memberB) return memberA ? 1 : -1;
  if (memberA) return 0;
  // The ranks are indexed by the text table of one control's store. They are used only if the
  // running sort belongs to this same control; otherwise the texts themselves are compared.
  return CompareByKeys(*control, a, b, g_sortingControl == control ? g_sortContext : nullptr);
}

void FillColumnListMenu(plat::MenuItem& popup, const std::vector<std::string>& labels, const std::vector<bool>& shown) {
  auto& items = popup.children;
  // What an earlier fill or the menu resource left in the command range goes first, so filling
  // twice does not list a column twice.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [](const plat::MenuItem& m) {
                               return !m.IsPopup() && m.id >= static_cast<plat::UINT>(kCmdShowColumnFirst) &&
                                      m.id <= static_cast<plat::UINT>(kCmdShowColumnLast);
                             }),
              items.end());
  std::vector<int> order(kListColumnCount);
  std::iota(order.begin(), order.end(), 0);
  auto label = [&](int row) -> const std::string& {
    static const std::string kNone;
    return row < static_cast<int>(labels.size()) ? labels[static_cast<std::size_t>(row)] : kNone;
  };
  // Sorted by label without regard to case; a stable sort keeps columns with equal labels in table
  // order.
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return plat::CompareNoCase(label(x), label(y)) < 0; });
  for (int k = 0; k < kListColumnCount; ++k) {
    const int row = order[static_cast<std::size_t>(k)];
    plat::MenuItem item;
    // The id is made from the table row and not from the place in the sorted menu, so OnCommand
    // gets the row back by subtracting kCmdShowColumnFirst, however the labels are sorted.
    item.id = static_cast<plat::UINT>(kCmdShowColumnFirst + row);
    item.text = EscapeMenuText(label(row));
    item.flags = plat::MF_STRING;
    if (row < static_cast<int>(shown.size()) && shown[static_cast<std::size_t>(row)]) item.flags |= plat::MF_CHECKED;
    // k counts from 0, so the items at kMenuItemsPerColumn, at twice that number and so on open a
    // new column. The first item needs no break, which is why k = 0 is left out.
    if (k >= kMenuItemsPerColumn && k % kMenuItemsPerColumn == 0) item.flags |= plat::MF_MENUBARBREAK;
    items.push_back(std::move(item));
  }
}

std::optional<plat::MenuItem> BuildHeaderMenu(CTarvikListCtrl& control) {
  const std::optional<plat::Menu> menu = plat::LoadMenu(kHeaderMenuId);
  if (!menu) return std::nullopt;
  const plat::MenuItem* sub = menu->SubMenu(kHeaderSubMenu);
  if (!sub) return std::nullopt;
  // The popup is copied, so that the edits below touch only this one showing of the menu.
  plat::MenuItem popup = *sub;
  CustomPageSetSlot labels;  // the custom field names are read once for the whole menu
  // contextColumn is -1 after a click beside the columns. There is then nothing to remove, and the
  // command leaves the menu instead of naming no column.
  if (!ValidListColumn(control, control.contextColumn)) {
    RemoveMenuItem(popup.children, kCmdRemoveColumn);
  } else if (plat::MenuItem* remove = FindMenuItem(popup.children, kCmdRemoveColumn)) {
    const std::string label =
        ListColumnLabel(control.columns[static_cast<std::size_t>(control.contextColumn)], control.database.Get(), &labels);
    remove->text = plat::FormatPlaceholders(plat::LoadString(kStringRemoveColumn), EscapeMenuText(label));
  }
  std::vector<std::string> names(kListColumnCount);
  std::vector<bool> shown(kListColumnCount, false);
  for (int row = 0; row < kListColumnCount; ++row)
    names[static_cast<std::size_t>(row)] = ListColumnLabel(row, control.database.Get(), &labels);
  // Each shown column's table row is used as an index here, so the entries of `columns` below
  // columnCount must lie between 0 and kListColumnCount - 1.
  for (int i = 0; i < control.columnCount; ++i) shown[static_cast<std::size_t>(control.columns[static_cast<std::size_t>(i)])] = true;
  FillColumnLists(popup, names, shown);
  return popup;
}

std::vector<LayoutComboEntry> LayoutComboEntries(const ColumnLayoutList* layouts, const ColumnLayout& current,
                                                 int* selected) {
  std::vector<LayoutComboEntry> entries;
  // The number beside each text is what ApplyLayout takes: -1 for the current state, which it
  // ignores, 1 and up for the stored layouts, -2 to save and -3 to organize. Since this entry
  // stands at index 0, stored layout i has both the combo index and the number i + 1, so `select`
  // serves as a combo index.
  entries.push_back({plat::LoadString(kStringCurrentLayout), -1});
  int select = 0;
  const std::size_t count = layouts ? layouts->Count() : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ColumnLayout& layout = layouts->At(i);
    entries.push_back({layout.name.value_or(std::string()), static_cast<int>(i) + 1});
    // The first stored layout equal to the current one wins; a second with the same columns under
    // another name is not selected. Without a match, index 0 stays selected.
    if (select == 0 && layout.IsSameLayout(current)) select = static_cast<int>(i) + 1;
  }
  entries.push_back({plat::LoadString(kStringSaveLayout), -2});
  entries.push_back({plat::LoadString(kStringOrganizeLayouts), -3});
  if (selected) *selected = select;
  return entries;
}

// ======== The control's interface ========

HRESULT CTarvikListCtrl::GetView(short* out) {
  if (!out) return plat::E_POINTER;
  *out = static_cast<short>(view);
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::SetView(short newView) {
  // A view number out of range changes nothing and still answers S_OK; the caller can tell only by
  // asking GetView.
  if (newView < 0 || newView >= kViewCount) return plat::S_OK;
  ChangeView(*this, newView, nullptr);
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::GetColumnCount(LONG* count) {
  if (!count) return plat::E_POINTER;
  *count = columnCount;
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::GetSortColumn(LONG* position) {
  // There are two kinds of "no column": -2 says that nothing is sorted, while -1 from
  // SortColumnPosition says that there is a sort, but by several keys or by a column that is not
  // shown.
  if (!position) return plat::E_POINTER;
  *position = sortKeyCount == 0 ? -2 : SortColumnPosition();
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::SetSortColumn(LONG position) {
  const int index = listView.ColumnAtPosition(static_cast<int>(position));
  if (!ValidListColumn(*this, index)) return plat::S_OK;
  const int row = columns[static_cast<std::size_t>(index)];
  // Asking for the column that already sorts ascending costs no new sort. If it sorts descending,
  // the stored key is ~row and not row, so the call goes on and turns it to ascending.
  if (sortKeyCount == 1 && sortKeys[0] == row) return plat::S_OK;
  sortKeys[0] = row;
  sortKeyCount = 1;
  Resort();
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::GetListWindow(QWidget** window) {
  if (!window) return plat::E_POINTER;
  *window = widget;
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::GetItemText(LONG position, LONG item, BSTR* text) {
  if (!text) return plat::E_POINTER;
  const int index = listView.ColumnAtPosition(static_cast<int>(position));
  // Stays empty for a column or row out of range, so the caller still gets a string of its own
  // rather than an error.
  std::string cell;
  if (ValidListColumn(*this, index) && item >= 0 && item < listView.GetItemCount()) {
    std::vector<char> buffer(4096, 0);
    OnGetDispInfo(static_cast<int>(item), index, buffer.data(), static_cast<int>(buffer.size()));
    // Ends the text inside the buffer whatever was written to it, so a cell yields at most 4095
    // bytes.
    buffer.back() = 0;
    cell = buffer.data();
  }
  *text = plat::SysAllocStringUtf8(cell);
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::GetColumnTitle(LONG position, BSTR* title) {
  if (!title) return plat::E_POINTER;
  *title = nullptr;
  const int index = listView.ColumnAtPosition(static_cast<int>(position));
  if (!ValidListColumn(*this, index)) return plat::S_OK;
  CustomPageSetSlot labels;
  *title = plat::SysAllocStringUtf8(ListColumnLabel(columns[static_cast<std::size_t>(index)], database.Get(), &labels));
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::GetColumnWidth(LONG position, LONG* width) {
  if (!width) return plat::E_POINTER;
  const int index = listView.ColumnAtPosition(static_cast<int>(position));
  *width = ValidListColumn(*this, index) ? listView.GetColumnWidth(index) : 0;
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::ChooseColumns(QWidget* parent) {
  std::vector<int> shown;
  for (const ShownColumn& c : CaptureShownColumns(*this)) shown.push_back(c.column);
  CColumnChooserDlg dialog(database.Get(), shown, DialogParent(*this, parent));
  if (dialog.DoModal() == plat::IDOK) {
    const std::vector<int> chosen(dialog.chosenColumns.begin(), dialog.chosenColumns.begin() + dialog.chosenCount);
    auto isChosen = [&](int row) { return std::find(chosen.begin(), chosen.end(), row) != chosen.end(); };
    // Goes from the back, because RemoveColumn shifts the columns behind the removed one; this way
    // the shift touches only indexes already dealt with.
    for (int i = columnCount - 1; i >= 0; --i)
      if (!isChosen(columns[static_cast<std::size_t>(i)])) RemoveColumn(*this, i);
    // Columns that stay keep their widths, as only missing ones are appended, and always after the
    // removal, which has made room in the arrays.
    for (int row : chosen)
      if (ListIndexOfRow(*this, row) < 0) AppendColumn(*this, row);
    // The list view's order names its own indexes in display order. With table rows 4, 7, 9 shown
    // and 9, 4, 2 chosen, 7 is removed, 2 is appended, the arrays read 4, 9, 2, and the order
    // becomes 1, 0, 2.
    std::vector<int> order;
    for (int row : chosen) order.push_back(ListIndexOfRow(*this, row));
    const bool allShown = std::none_of(order.begin(), order.end(), [](int i) { return i < 0; });
    // The order is set only if it is a full arrangement of the columns in the list. If a column
    // could not be appended, the order the list has is kept.
    if (columnCount == static_cast<int>(chosen.size()) && allShown) {
      listView.SetColumnOrder(order);
      listView.InvalidateAll();
      RepaintHeader(*this);
    }
  }
  RequestShownColumns(*this);
  SaveCurrentColumnLayout();
  layoutCombo = nullptr;
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::ChooseSortOrder(QWidget* parent) {
  // The dialog works on a copy of the keys, so cancelling leaves the sort as it was; the caller
  // sees that as S_FALSE.
  std::vector<int> keys = CurrentSortKeys(*this);
  CSortOrderDlg dialog(DialogParent(*this, parent), database.Get(), &keys);
  if (dialog.DoModal() != plat::IDOK) return plat::S_FALSE;
  sortKeyCount = static_cast<int>(std::min<std::size_t>(keys.size(), kListColumnCount));
  std::copy_n(keys.begin(), sortKeyCount, sortKeys.begin());
  // A sort key need not be a shown column. The store is asked to carry it before Resort, which
  // would otherwise compare values it never read.
  if (sortKeyCount > 0) itemStore.RequestColumns(sortKeyCount, sortKeys.data());
  Resort();
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::FillLayoutCombo(QComboBox* combo) {
  // A combo that is already filled is not filled again. For this reason every change of columns,
  // widths, sort keys or stored layouts sets layoutCombo to null: the next call then rebuilds the
  // entries and selects the matching layout anew.
  if (!combo || combo == layoutCombo) return plat::S_OK;
  EnsureLayoutsLoaded(*this);
  const ColumnLayout current = CaptureCurrentLayout(*this);
  int selected = 0;
  const std::vector<LayoutComboEntry> entries = LayoutComboEntries(layouts.get(), current, &selected);
  combo->clear();
  for (const LayoutComboEntry& e : entries) combo->addItem(QString::fromStdString(e.text), e.data);
  combo->setCurrentIndex(selected);
  layoutCombo = combo;
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::ApplyLayout(LONG n) {
  QWidget* parent = DialogParent(*this, nullptr);
  if (n == -2) {
    // The layout is captured before the dialog opens, so what is stored is the state the user
    // chose to save. Cancelling or leaving the name empty stores nothing.
    auto layout = std::make_unique<ColumnLayout>(CaptureCurrentLayout(*this));
    CSaveLayoutDlg dialog(database.Get(), layout.get(), parent);
    if (dialog.DoModal() != plat::IDOK || dialog.name.empty()) return plat::S_OK;
    EnsureLayoutsLoaded(*this);
    layout->name = dialog.name;
    layouts->InsertByName(std::move(layout));
    StoreLayouts(*this);
    layoutCombo = nullptr;
    return plat::S_OK;
  }
  if (n == -3) {
    EnsureLayoutsLoaded(*this);
    COrganizeLayoutsDlg dialog(layouts.get(), parent);
    if (dialog.DoModal() == plat::IDOK) {
      StoreLayouts(*this);
      layoutCombo = nullptr;
    }
    return plat::S_OK;
  }
  if (n < 1) return plat::S_OK;
  EnsureLayoutsLoaded(*this);
  // Stored layouts count from 1. A number beyond the list, such as one from a combo filled before
  // layouts were deleted, is ignored.
  if (static_cast<std::size_t>(n) > layouts->Count()) return plat::S_OK;
  // A copy: the list itself stays whole, so that a later store cannot lose the applied layout.
  const ColumnLayout layout = layouts->At(static_cast<std::size_t>(n) - 1);
  if (layout.view < 0 || layout.view >= kViewCount) return plat::S_OK;
  ChangeView(*this, layout.view, &layout);
  // Tearing down the old window has saved the old view's columns. Now the applied columns and sort
  // keys become the stored ones of the new view, so both saves must follow ChangeView.
  SaveCurrentColumnLayout();
  SaveSortKeys();
  return plat::S_OK;
}

// ======== Layouts, sorting and the header ========

void CTarvikListCtrl::ApplyLayoutColumns(const ColumnLayout& layout) {
  // The width the columns may share: the widget's own less a vertical scroll bar, else the
  // parent's, else the list view's client area. Taking the scroll bar off leaves room for it
  // beside the columns.
  int listWidth = listView.ClientSize().width();
  if (widget) {
    listWidth = widget->width();
    if (QStyle* style = widget->style()) listWidth -= style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, widget);
  } else if (parentWidget) {
    listWidth = parentWidget->width();
  }
  const std::vector<ShownColumn> shown = LayoutColumns(layout, listWidth);
  // Only the arrays and the store's requests are set here; no column is inserted into the list
  // view.
  columnCount = static_cast<int>(std::min<std::size_t>(shown.size(), kListColumnCount));
  for (int i = 0; i < columnCount; ++i) {
    columns[static_cast<std::size_t>(i)] = shown[static_cast<std::size_t>(i)].column;
    widths[static_cast<std::size_t>(i)] = shown[static_cast<std::size_t>(i)].width;
  }
  if (columnCount > 0) itemStore.RequestColumns(columnCount, columns.data());
  // Some views show values that are no columns of theirs, so the store is asked for these as well.
  const std::vector<int> extra = ViewExtraColumns(layout.view);
  itemStore.RequestColumns(static_cast<int>(extra.size()), extra.data());
}

void CTarvikListCtrl::ApplyLayoutSortKeys(const ColumnLayout& layout) {
  const std::vector<int> keys = LayoutSortKeys(layout);
  sortKeyCount = static_cast<int>(keys.size());
  std::copy(keys.begin(), keys.end(), sortKeys.begin());
  if (sortKeyCount > 0) itemStore.RequestColumns(sortKeyCount, sortKeys.data());
}

void CTarvikListCtrl::OnColumnClick(int column) {
  if (!ValidListColumn(*this, column)) return;
  vlmimg::CWaitCursorScope wait;
  const int row = columns[static_cast<std::size_t>(column)];
  // A second click on the same header reverses the order and a third turns it back: for table row
  // 5 the key goes 5, -6, 5. After a sort by several keys, a click always starts afresh, ascending
  // by the clicked column alone.
  if (sortKeyCount == 1 && sortKeys[0] == row) {
    sortKeys[0] = ~row;
  } else {
    sortKeys[0] = row;
    sortKeyCount = 1;
  }
  Resort();
}

void CTarvikListCtrl::Resort() {
  // The old mark goes before anything else, as MarkSortHeader only adds a mark and the sort column
  // may have changed.
  ClearSortHeader();
  if (sortKeyCount == 0) {
    listView.InvalidateAll();
  } else {
    const std::string status = plat::LoadString(kStringSorting);
    SetHostStatus(&status);
    // The loader works on a snapshot of row numbers, so it must stop before the rows move. The
    // answer says whether it was running, and only then is it started again, on the new order.
    const BOOL loaderRan = StopThumbnailLoader();
    // The rows in list order with their states; sorted, then put back.
    struct Row {
      DWORD data;
      plat::UINT state;
    };
    std::vector<Row> rows;
    std::vector<DWORD> ids;
    const int count = listView.GetItemCount();
    rows.reserve(static_cast<std::size_t>(count));
    ids.reserve(static_cast<std::size_t>(count));
    bool loading = false;
    for (int i = 0; i < count; ++i) {
      // Selection and focus live in the list view and are lost with its items, so each row's state
      // travels with its id and is handed back on insertion.
      rows.push_back({listView.GetItemData(i), listView.GetItemState(i, LVIS_STATEMASK)});
      ids.push_back(rows.back().data);
      const ListItem* item = itemStore.Find(rows.back().data);
      loading = loading || (item && !item->ValuesLoaded());
    }
    // Values still to be read come from the catalog in one batch, so its file is opened once;
    // rows whose values are all there need no file at all.
    if (loading && database && !sortBatchOpen) sortBatchOpen = plat::SUCCEEDED(database->BeginBatch());
    // Reads whatever values are missing, so it must stand after the batch is opened. `ids` and
    // `rows` run in parallel, which lets one order serve both.
    const SortContext context = PrepareSort(*this, ids);
    {
      SortScope scope(*this, context);
      // The starting point is the order on screen and the sort is stable, so sorting by artist and
      // then by year leaves the artists in order within each year.
      const std::vector<std::size_t> order = KeyedRows(*this, context, ids, true).Order();
      std::vector<Row> sorted;
      sorted.reserve(rows.size());
      for (std::size_t i : order) sorted.push_back(rows[i]);
      rows.swap(sorted);
    }
    // The member rows of expanded sets now stand at the end: they go, and every set is collapsed.
    while (!rows.empty() && itemStore.Lookup(rows.back().data).groupId != 0) rows.pop_back();
    // Must run before pageItems is rebuilt below. A set that kept the bit would count as expanded
    // although its member rows are gone.
    for (DWORD id : pageItems)
      if (ListItem* item = itemStore.Find(id); item && item->IsGroup()) item->flags &= ~kItemExpanded;

    // Drawing is off while the list is emptied and filled, so that no half-filled list appears and
    // each insertion does not cost a repaint.
    listView.SetRedraw(false);
    listView.DeleteAllItems();
    for (const Row& r : rows) listView.InsertItem(listView.GetItemCount(), r.data, r.state);
    listView.SetRedraw(true);
    // The page's rows follow the list's new order, so a rebuild with the same keys need not sort.
    pageItems.clear();
    for (const Row& r : rows) pageItems.push_back(r.data);
    lastSortKeys = sortKeys;
    lastSortKeyCount = sortKeyCount;

    // Ends the batch even if it was already open on entry. Everything that may read values has run
    // by now.
    if (sortBatchOpen) {
      database->EndBatch();
      sortBatchOpen = plat::FALSE;
    }
    if (loaderRan) StartThumbnailLoader();
    MarkSortHeader();
    InvalidateSelectionCache();
  }
  // Stored without keys as well, so that an emptied sort order is remembered too.
  SaveSortKeys();
  layoutCombo = nullptr;
  SetHostStatus(nullptr);
}

int CTarvikListCtrl::SortColumnPosition() const {
  // A header can show one sort only, so several keys give -1, as does a sort column that is not
  // shown. A descending key is turned back into its column first, then index into position.
  if (sortKeyCount != 1) return -1;
  const int row = sortKeys[0] < 0 ? ~sortKeys[0] : sortKeys[0];
  const int index = ListIndexOfRow(*this, row);
  return index < 0 ? -1 : listView.PositionOfColumn(index);
}

void CTarvikListCtrl::MarkSortHeader() {
  // The mark is the owner-draw flag on the column's header item, which only has an effect while
  // the control draws the header itself.
  if (!header.subclassed) return;
  const int position = SortColumnPosition();
  if (position < 0) return;
  const int index = listView.ColumnAtPosition(position);
  if (const ListViewColumn* column = listView.GetColumn(index))
    listView.SetHeaderFormat(index, column->headerFormat | HDF_OWNERDRAW);
  RepaintHeader(*this);
}

void CTarvikListCtrl::ClearSortHeader() {
  // All columns are cleared, since nothing records which one was marked and the columns may have
  // been removed or moved since.
  for (int i = 0; i < listView.GetColumnCount(); ++i)
    if (const ListViewColumn* column = listView.GetColumn(i))
      listView.SetHeaderFormat(i, column->headerFormat & ~HDF_OWNERDRAW);
  RepaintHeader(*this);
}

void CTarvikListCtrl::OnContextMenu(QPoint screenPosition) {
  QPoint at = screenPosition;
  // Windows sends the position (-1, -1) when the menu is opened from the keyboard. The menu then
  // appears under the focused row, or at the list's top left corner if no row has the focus.
  if (at == QPoint(-1, -1)) {
    const int focused = listView.GetNextItem(-1, LVNI_FOCUSED);
    const QPoint local = focused >= 0 ? listView.GetItemRect(focused).bottomLeft() : QPoint(0, 0);
    at = widget ? widget->viewport()->mapToGlobal(local) : local;
  }
  QWidget* strip = widget ? widget->Header() : nullptr;
  const bool inHeader = strip && header.subclassed && strip->isVisible() &&
                        QRect(strip->mapToGlobal(QPoint(0, 0)), strip->size()).contains(at);
  // Outside the header the menu is the host's affair; without a host nothing appears.
  if (!inHeader) {
    if (host) host->OnContextMenu(&at);
    return;
  }
  const int position = header.PositionAt(strip->mapFromGlobal(at).x());
  // Set before the menu is built, because both BuildHeaderMenu and, after the choice, OnCommand
  // read it to know which column was meant.
  contextColumn = position >= 0 ? listView.ColumnAtPosition(position) : -1;
  const std::optional<plat::MenuItem> menu = BuildHeaderMenu(*this);
  if (!menu) return;
  const int command = TrackPopupMenu(*menu, at, widget);
  if (command) OnCommand(command);
}

void CTarvikListCtrl::OnCommand(int commandId) {
  if (commandId == kCmdChooseColumns) {
    ChooseColumns(nullptr);
  } else if (commandId == kCmdRemoveColumn) {
    if (!ValidListColumn(*this, contextColumn)) return;
    RemoveColumn(*this, contextColumn);
    // The index would now mean the neighbour that moved into the gap, so it is forgotten.
    contextColumn = -1;
    listView.InvalidateAll();
    RepaintHeader(*this);
    SaveCurrentColumnLayout();
    layoutCombo = nullptr;
  } else if (commandId >= kCmdShowColumnFirst && commandId < kCmdShowColumnFirst + kListColumnCount) {
    const int row = commandId - kCmdShowColumnFirst;
    // Choosing a column that is already shown does nothing; the check mark in the menu is
    // information and not a switch.
    if (ListIndexOfRow(*this, row) >= 0) return;
    const int index = AppendColumn(*this, row);
    if (index < 0) return;
    // Inserted next to the column that was right-clicked: in its place, pushing it right.
    if (ValidListColumn(*this, contextColumn) && contextColumn != index &&
        listView.PositionOfColumn(index) == listView.GetColumnCount() - 1) {
      std::vector<int> order = listView.GetColumnOrder();
      // With the order 0, 2, 1 and a new column 3, the list reads 0, 2, 1, 3. A right click on
      // column 2, at position 1, makes it 0, 3, 2, 1. Taking out the new column, which is the
      // last, moves no other, so the position asked for next still holds.
      order.erase(std::find(order.begin(), order.end(), index));
      const int place = listView.PositionOfColumn(contextColumn);
      order.insert(order.begin() + place, index);
      listView.SetColumnOrder(order);
      listView.InvalidateAll();
    }
    RepaintHeader(*this);
    RequestShownColumns(*this);
    SaveCurrentColumnLayout();
    layoutCombo = nullptr;
  }
}

void CTarvikListCtrl::OnColumnResized(int column, int width) {
  if (!ValidListColumn(*this, column)) return;
  // A negative width counts as 0. The new width is not stored at once: the next
  // SaveCurrentColumnLayout picks it up, at the latest when the list window is destroyed.
  listView.SetColumnWidth(column, std::max(0, width));
  widths[static_cast<std::size_t>(column)] = std::max(0, width);
  layoutCombo = nullptr;
}

void CTarvikListCtrl::OnColumnsReordered() {
  layoutCombo = nullptr;
  listView.InvalidateAll();
  RepaintHeader(*this);
  // Kept at once, as a column added or removed from the header's menu is.
  SaveCurrentColumnLayout();
}

// ======== The list window's end, the page state and the control's end ========

void CTarvikListCtrl::DestroyListWindow() {
  // The loader stops while the list view still exists, because stopping repaints the rows whose
  // progress was still queued.
  StopThumbnailLoader();
  dropTarget.reset();
  layouts.reset();  // read from the host again when next needed
  layoutCombo = nullptr;
  if (!listView.IsWindow()) return;
  // Selection, column order and widths are read from the list view itself, so both steps must come
  // before Destroy. The window test above makes a second call harmless.
  RememberPageState();
  SaveCurrentColumnLayout();
  listView.Destroy();
  header.subclassed = false;
}

void CTarvikListCtrl::RememberPageState() {
  if (pageKey == 0) return;
  // Rows are remembered by item data and not by number, so the selection can be found again after
  // the rows were sorted differently. The earlier selection is cleared first because the loop only
  // appends. A page key of 0 means there is no page to remember.
  PageState& state = StorePageState(pageKey);
  state.selected.clear();
  for (int row = listView.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = listView.GetNextItem(row, LVNI_SELECTED))
    state.selected.push_back(listView.GetItemData(row));
  const int focused = listView.GetNextItem(-1, LVNI_FOCUSED);
  state.focused = focused >= 0 ? listView.GetItemData(focused) : 0;
  state.view = view;
}

void CTarvikListCtrl::SaveCurrentColumnLayout() {
  if (view == kViewThumbnails || !listView.IsWindow()) return;
  // The stored layout is read first and only its columns are replaced; the flag passed to
  // SaveColumnLayout names the part that is meant. The thumbnail view is left out above because it
  // has no columns.
  ColumnLayout layout = LoadColumnLayout(view);
  EncodeLayoutColumns(CaptureShownColumns(*this), &layout);
  SaveColumnLayout(layout, kLayoutColumns);
}

void CTarvikListCtrl::SaveSortKeys() {
  // Unlike the columns, the sort keys are saved for every view, the thumbnail view included, each
  // under its own layout.
  ColumnLayout layout = LoadColumnLayout(view);
  layout.sortKeys = EncodeSortKeys(CurrentSortKeys(*this));
  SaveColumnLayout(layout, kLayoutSortKeys);
}

void CTarvikListCtrl::OnDestroy() {
  // The window goes first: this stops the loader, which uses the thumbnail cache and reports to
  // the host, and saves the page state and columns. Only then may the store, the host, the cache
  // and the database be let go.
  DestroyListWindow();
  InvalidateSelectionCache();
  itemStore.Clear();
  pageItems.clear();
  pageRecords.clear();
  if (host) {
    // The host is told before the reference is dropped, as it can no longer be reached afterwards.
    host->DetachControl(AlbumList());
    host.Reset();
  }
  ReleaseThumbnailCacheOfView();
  request.reset();
  database.Reset();
  if (widget) {
    delete widget;
    widget = nullptr;
  }
}

}  // namespace tarvik
