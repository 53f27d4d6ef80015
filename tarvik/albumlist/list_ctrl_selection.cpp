// The album list control's selection and record queries: what is selected (as record ids, with
// sets expanded to their discs), the page's record ids, changing the selection, moving it through
// a set or the list, totals over it, the clipboard copy, and the host's selection notice.
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <algorithm>
#include <unordered_set>

#include "albumlist/cell_format.h"
#include "albumlist/list_ctrl.h"
#include "plat/com/bstr.h"

namespace tarvik {
namespace {

// In this view the selection and pageItems hold packed track rows, not record ids;
// TrackRowRecordIndex and TrackRowTrackIndex take them apart.
constexpr int kTrackView = 2;
// Longest cell text the clipboard copy takes (bytes, without the terminator).
constexpr int kClipboardCellBytes = 4096;

// Copies up to `capacity` entries into `ids` (when given); answers the count the caller reports.
plat::LONG CopyOut(const std::vector<plat::DWORD>& entries, plat::LONG capacity, plat::DWORD* ids) {
  // Without a buffer the answer is the full count, so a caller can ask for the size first. With
  // one it is the number copied: five entries and a capacity of 3 give 3, and a negative capacity
  // gives 0.
  if (ids == nullptr) return static_cast<plat::LONG>(entries.size());
  const std::size_t n = std::min(entries.size(), static_cast<std::size_t>(std::max<plat::LONG>(capacity, 0)));
  std::copy_n(entries.begin(), n, ids);
  return static_cast<plat::LONG>(n);
}

// The page's list up to its terminating 0 (when it keeps one).
std::size_t ListLength(const std::vector<plat::DWORD>& list) {
  // The list {7, 9, 0, 4} has length 2; one without a 0 counts in full.
  return static_cast<std::size_t>(std::find(list.begin(), list.end(), 0u) - list.begin());
}

// The wait cursor for the length of a scope, where there is a screen to show it on.
class WaitCursor {
 public:
  // Override cursors belong to QGuiApplication. Under a plain QCoreApplication, or with no
  // application, the cast gives null and the cursor is left alone.
  WaitCursor() : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (shown_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
  ~WaitCursor() {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. That is also
    // why the class cannot be copied.
    if (shown_) QGuiApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool shown_;
};

}  // namespace

// ---- The selection cache ----

void CTarvikListCtrl::InvalidateSelectionCache() {
  // Swapping with an empty vector gives the memory back, which clear() would not do. The count of
  // -1 means not built; 0 is a valid result for an empty selection.
  std::vector<plat::DWORD>().swap(selection);
  selectionCount = -1;
}

// Fills selection with what the selected rows stand for, in row order, and does nothing while the
// cache is valid. With the set 100 of discs 11 and 12, selecting both its row and the row of 12
// lists 11 and 12 once each.
void CTarvikListCtrl::BuildSelectionCache() {
  if (selectionCount != -1) return;
  // Set before the early return, so an empty store counts as built and is not examined again on
  // the next call.
  selectionCount = 0;
  selection.clear();
  if (itemStore.ItemCount() == 0) return;
  selection.reserve(itemStore.ItemCount());
  // Discs of a set already listed (through their selected group row or their own row): each disc
  // is listed once however large its set.
  std::unordered_set<plat::DWORD> listedMembers;
  for (int row = listView.GetNextItem(-1, LVNI_SELECTED); row != -1; row = listView.GetNextItem(row, LVNI_SELECTED)) {
    const plat::DWORD data = listView.GetItemData(row);
    const ListItem& item = itemStore.Lookup(data);
    if (item.IsGroup()) {
      for (std::uint32_t id : item.memberIds)
        if (listedMembers.insert(id).second) selection.push_back(id);
    } else if (item.groupId != 0) {
      if (listedMembers.insert(data).second) selection.push_back(data);
    } else {
      // A disc outside any set has just one row, so it needs no check for duplicates.
      selection.push_back(data);
    }
  }
  selection.shrink_to_fit();
  selectionCount = static_cast<int>(selection.size());
}

// Answers TRUE when the selection is a single entry or lies within one set, and reports that set,
// or 0 for a single disc outside any. It reads the cache as it stands, so BuildSelectionCache has
// to run first. On FALSE the caller's group is left untouched.
plat::BOOL CTarvikListCtrl::GetSelectionGroup(plat::DWORD* group) {
  if (selection.empty()) return plat::FALSE;
  const plat::DWORD first = itemStore.Lookup(selection.front()).groupId;
  if (selection.size() > 1) {
    // Discs outside any set all carry group 0, so two of them would compare as equal; this test
    // keeps them from passing as a set.
    if (first == 0) return plat::FALSE;
    for (plat::DWORD entry : selection)
      if (itemStore.Lookup(entry).groupId != first) return plat::FALSE;
  }
  if (group != nullptr) *group = first;
  return plat::TRUE;
}

// Several tracks of one record give its id once, at the place of the first. Rows whose index lies
// outside pageRecords, or whose record is 0, are dropped, so the result can be shorter than the
// input.
std::vector<plat::DWORD> CTarvikListCtrl::TrackItemsToRecordIds(std::span<const plat::DWORD> trackItems) const {
  std::vector<plat::DWORD> ids;
  std::unordered_set<plat::DWORD> seen;
  for (plat::DWORD item : trackItems) {
    const int index = TrackRowRecordIndex(item);
    if (index < 0 || static_cast<std::size_t>(index) >= pageRecords.size()) continue;
    const plat::DWORD id = pageRecords[static_cast<std::size_t>(index)];
    if (id != 0 && seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

// ---- Reading the selection ----

plat::HRESULT CTarvikListCtrl::GetItemIds(plat::LONG capacity, plat::DWORD* ids, plat::LONG* count) {
  BuildSelectionCache();
  // Track rows are turned into distinct record ids before copying, so the count is of records and
  // not of selected tracks.
  const plat::LONG n = view == kTrackView ? CopyOut(TrackItemsToRecordIds(selection), capacity, ids)
                                          : CopyOut(selection, capacity, ids);
  if (count != nullptr) *count = n;
  return plat::S_OK;
}

// Fills two parallel arrays, one entry per selected track. Unlike GetItemIds, the track view
// repeats a record id here for each of its tracks.
plat::HRESULT CTarvikListCtrl::GetItemTracks(plat::LONG capacity, plat::DWORD* ids, plat::LONG* tracks,
                                             plat::LONG* count) {
  plat::LONG n = 0;
  if (view != kTrackView) {
    GetItemIds(capacity, ids, &n);
    // The track -1 stands for the whole record. Only the n entries just copied are filled; without
    // ids, n is the full count and the size of tracks is unknown.
    if (ids != nullptr && tracks != nullptr) std::fill_n(tracks, n, -1);
  } else {
    BuildSelectionCache();
    if (ids == nullptr) {
      n = static_cast<plat::LONG>(selection.size());
    } else {
      for (std::size_t k = 0; k < selection.size() && n < capacity; ++k) {
        const int index = TrackRowRecordIndex(selection[k]);
        // A row without a valid record gets 0 rather than being dropped, so the result keeps one
        // entry per row and matches the count given when ids is null.
        ids[n] = index >= 0 && static_cast<std::size_t>(index) < pageRecords.size()
                     ? pageRecords[static_cast<std::size_t>(index)] : 0;
        if (tracks != nullptr) tracks[n] = TrackRowTrackIndex(selection[k]);
        ++n;
      }
    }
  }
  if (count != nullptr) *count = n;
  return plat::S_OK;
}

// Gives an answer only when the selection is one disc or lies within one set; otherwise, and in
// the track view, the count is 0. With disc 12 selected out of the set 11, 12, 13, expand 0 gives
// 12 and any other value gives all three.
plat::HRESULT CTarvikListCtrl::GetSelectedIds(plat::LONG capacity, plat::DWORD* ids, plat::LONG expand,
                                              plat::LONG* count) {
  plat::LONG n = 0;
  plat::DWORD group = 0;
  if (view != kTrackView) {
    BuildSelectionCache();
    if (!selection.empty() && GetSelectionGroup(&group)) {
      if (!expand) {
        n = CopyOut(selection, capacity, ids);
      } else if (group == 0) {
        if (ids != nullptr && capacity > 0) ids[0] = selection.front();
        n = 1;
      } else {
        const ListItem& set = itemStore.Lookup(group);
        n = CopyOut(set.memberIds, capacity, ids);
      }
    }
  }
  if (count != nullptr) *count = n;
  return plat::S_OK;
}

// ---- The page's records ----

plat::HRESULT CTarvikListCtrl::GetRecordIds(plat::LONG capacity, plat::DWORD* ids, plat::LONG* count) {
  // Only a request for the count can use the cached number; one with a buffer has to walk the
  // list. Code that changes the page's records must put recordCountCache back to -1.
  if (ids == nullptr && recordCountCache != -1) {
    if (count != nullptr) *count = recordCountCache;
    return plat::S_OK;
  }
  plat::LONG n = 0;
  // Answers false once the buffer is full, which ends the walk. Without a buffer it only counts
  // and never stops early.
  const auto add = [&](plat::DWORD id) {
    if (ids != nullptr) {
      if (n >= capacity) return false;
      ids[n] = id;
    }
    ++n;
    return true;
  };
  const auto addMembers = [&](const ListItem& set) {
    for (std::uint32_t id : set.memberIds)
      if (!add(id)) return false;
    return true;
  };
  if (shownListId != 0) {
    for (int row = 0; row < listView.GetItemCount(); ++row) {
      const plat::DWORD data = listView.GetItemData(row);
      const ListItem& item = itemStore.Lookup(data);
      // Each branch is true when adding failed, so the break means a full buffer. A set's row adds
      // all its discs, and the discs' own rows are passed over, or an expanded set would count
      // twice.
      if (item.IsGroup() ? !addMembers(item) : item.groupId == 0 && !add(data)) break;
    }
  } else {
    const std::size_t length = ListLength(pageItems);
    for (std::size_t k = 0; k < length; ++k) {
      const plat::DWORD entry = pageItems[k];
      if (IsGroupRowId(entry) ? !addMembers(itemStore.Lookup(entry)) : !add(entry)) break;
    }
  }
  // Stored only after a count without a buffer, since a walk with one may have stopped at the
  // capacity.
  if (ids == nullptr) recordCountCache = n;
  if (count != nullptr) *count = n;
  return plat::S_OK;
}

// The counterpart of GetItemTracks for the whole page: it reads pageItems and ignores the
// selection. Outside the track view the count is 0.
plat::HRESULT CTarvikListCtrl::GetLoadedTracks(plat::LONG capacity, plat::DWORD* ids, plat::LONG* tracks,
                                               plat::LONG* count) {
  plat::LONG n = 0;
  const std::size_t length = ListLength(pageItems);
  if (view == kTrackView && length > 0) {
    if (ids == nullptr) {
      n = static_cast<plat::LONG>(length);
    } else {
      for (std::size_t k = 0; k < length && n < capacity; ++k) {
        const int index = TrackRowRecordIndex(pageItems[k]);
        ids[n] = index >= 0 && static_cast<std::size_t>(index) < pageRecords.size()
                     ? pageRecords[static_cast<std::size_t>(index)] : 0;
        if (tracks != nullptr) tracks[n] = TrackRowTrackIndex(pageItems[k]);
        ++n;
      }
    }
  }
  if (count != nullptr) *count = n;
  return plat::S_OK;
}

// ---- Changing the selection ----

plat::HRESULT CTarvikListCtrl::SelectAll() {
  listView.SetRedraw(false);
  for (int row = listView.GetItemCount() - 1; row >= 0; --row) listView.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  listView.SetRedraw(true);
  return plat::S_OK;
}

// Makes the selection match the given record ids. A set is selected by its own row only when all
// its discs are wanted; otherwise it is expanded and its discs are set one by one. With discs 11
// and 12 and only 12 wanted, the row of 12 ends up selected, and those of 11 and the set do not.
plat::HRESULT CTarvikListCtrl::SelectItems(plat::LONG count, const plat::DWORD* values) {
  std::unordered_set<plat::DWORD> wanted;
  if (values != nullptr)
    for (plat::LONG k = 0; k < count; ++k) wanted.insert(values[k]);
  const auto select = [&](int row, bool on) { listView.SetItemState(row, on ? LVIS_SELECTED : 0, LVIS_SELECTED); };
  listView.SetRedraw(false);
  // From the last row up, so that rows a set inserts below itself do not move the rows still to visit.
  for (int row = listView.GetItemCount() - 1; row >= 0; --row) {
    const plat::DWORD data = listView.GetItemData(row);
    const ListItem* item = itemStore.Find(data);
    if (item == nullptr || !item->IsGroup()) {
      select(row, wanted.count(data) != 0);
      continue;
    }
    const bool whole = std::all_of(item->memberIds.begin(), item->memberIds.end(),
                                   [&](std::uint32_t id) { return wanted.count(id) != 0; });
    if (whole) {
      select(row, true);
      continue;
    }
    if ((item->flags & kItemExpanded) == 0) listView.ToggleSet(row, 1);
    // The row count is read again on each pass because expanding the set has just added rows. The
    // discs follow their set directly, so the first row of another group ends the walk.
    for (int member = row + 1; member < listView.GetItemCount(); ++member) {
      const plat::DWORD id = listView.GetItemData(member);
      if (itemStore.Lookup(id).groupId != data) break;
      select(member, wanted.count(id) != 0);
    }
    select(row, false);
  }
  listView.SetRedraw(true);
  return plat::S_OK;
}

void CTarvikListCtrl::SelectRowOnly(int target) {
  listView.SetRedraw(false);
  // The search for the next row starts after the current one, so deselecting a row does not
  // disturb it. The target is left out, which spares it being deselected and selected again.
  for (int row = listView.GetNextItem(-1, LVNI_SELECTED); row != -1; row = listView.GetNextItem(row, LVNI_SELECTED))
    if (row != target) listView.SetItemState(row, 0, LVIS_SELECTED);
  listView.SetItemState(target, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  listView.SetRedraw(true);
}

// Covers the set's own row and the rows of its discs. The group must not be 0, or every disc
// outside a set would match; callers test for that first.
bool CTarvikListCtrl::IsRowOfGroup(int row, plat::DWORD group) const {
  const plat::DWORD data = listView.GetItemData(row);
  return data == group || itemStore.Lookup(data).groupId == group;
}

int CTarvikListCtrl::FirstSelectedRow() const { return listView.GetNextItem(-1, LVNI_SELECTED); }

// S_FALSE means the selection is already at that end, S_OK that there is room to move, and E_FAIL
// that it is empty or not within one set. A which of 0 asks about the start and 1 about the end.
plat::HRESULT CTarvikListCtrl::IsSelectionAtEnd(plat::LONG which) {
  BuildSelectionCache();
  plat::DWORD group = 0;
  if (selection.empty() || !GetSelectionGroup(&group)) return plat::E_FAIL;
  // A single disc of a set is measured against the set's own discs and not the list, just as
  // MoveSelection moves it within the set.
  if (selection.size() == 1 && group != 0) {
    const ListItem& set = itemStore.Lookup(group);
    if (set.memberIds.empty()) return plat::E_FAIL;
    const plat::DWORD end = which == 0 ? set.memberIds.front() : set.memberIds.back();
    return selection.front() == end ? plat::S_FALSE : plat::S_OK;
  }
  const int r = FirstSelectedRow();
  if (r < 0) return plat::S_FALSE;
  const int rows = listView.GetItemCount();
  if (which == 1) {
    if (group == 0) return r == rows - 1 ? plat::S_FALSE : plat::S_OK;
    // The set's remaining rows do not count as room. With 7 rows, a set on rows 4 to 6 and the
    // first selected row at 5, the step runs to 7 and the answer is S_FALSE.
    int step = r + 1;
    while (step < rows && IsRowOfGroup(step, group)) ++step;
    return step >= rows ? plat::S_FALSE : plat::S_OK;
  }
  if (group == 0) return r == 0 ? plat::S_FALSE : plat::S_OK;
  int step = r - 1;
  while (step >= 0 && IsRowOfGroup(step, group)) --step;
  return step < 0 ? plat::S_FALSE : plat::S_OK;
}

// A nonzero direction moves forward, 0 back. A single disc of a set moves among that set's discs;
// any other selection moves to the next top-level row. The ids now selected are returned, and at
// either end nothing changes and the answer is E_FAIL.
plat::HRESULT CTarvikListCtrl::MoveSelection(plat::LONG direction, plat::LONG capacity, plat::DWORD* ids,
                                             plat::LONG* count) {
  if (capacity < 1 || ids == nullptr) return plat::E_INVALIDARG;
  BuildSelectionCache();
  plat::DWORD group = 0;
  if (selection.empty() || !GetSelectionGroup(&group)) return plat::E_FAIL;
  if (selection.size() == 1 && group != 0) {
    const std::vector<std::uint32_t> members = itemStore.Lookup(group).memberIds;
    auto at = std::find(members.begin(), members.end(), selection.front());
    if (at == members.end()) return plat::E_FAIL;
    // There is no wrapping round. In the set 11, 12, 13, disc 12 moves to 13 or 11, while 13
    // cannot go forward nor 11 back.
    if (direction != 0 ? at + 1 == members.end() : at == members.begin()) return plat::E_FAIL;
    const plat::DWORD next = direction != 0 ? *(at + 1) : *(at - 1);
    ids[0] = next;
    if (count != nullptr) *count = 1;
    SelectItems(1, &next);
    return plat::S_OK;
  }
  const int r = FirstSelectedRow();
  if (r < 0) return plat::E_FAIL;
  const int rows = listView.GetItemCount();
  int target = 0;
  if (direction != 0) {
    target = r + 1;
    if (group != 0)
      while (target < rows && IsRowOfGroup(target, group)) ++target;
    if (target >= rows) return plat::E_FAIL;
  } else {
    // Going back, the rows of the current set are skipped first. If row 1 is a set, rows 2 and 3
    // its discs and row 4 is selected, the target goes 3, 2, 1 and the whole set is selected.
    target = r - 1;
    if (group != 0)
      while (target >= 0 && IsRowOfGroup(target, group)) --target;
    // A disc of an expanded set moves to its set's row, the top-level row above it.
    while (target >= 0 && itemStore.Lookup(listView.GetItemData(target)).groupId != 0) --target;
    if (target < 0) return plat::E_FAIL;
  }
  const plat::DWORD data = listView.GetItemData(target);
  const ListItem& item = itemStore.Lookup(data);
  // A set answers with its discs, cut to the capacity, and a single disc with its own id. The
  // count is therefore what was written, while SelectRowOnly still selects the set's whole row.
  const plat::LONG n = item.IsGroup() ? CopyOut(item.memberIds, capacity, ids) : (ids[0] = data, 1);
  if (count != nullptr) *count = n;
  SelectRowOnly(target);
  return plat::S_OK;
}

// ---- Totals and the clipboard ----

plat::HRESULT CTarvikListCtrl::GetSelectionTotal(plat::LONG kind, plat::BSTR* total) {
  if (total == nullptr) return plat::E_POINTER;
  *total = nullptr;
  static constexpr int kTotalColumns[] = {kColumnPrice, kColumnTrackTime, kColumnTrackSize};
  // An unknown kind is not an error: the answer is S_OK with a null total, the same as for an
  // empty selection.
  if (kind < 0 || kind > 2) return plat::S_OK;
  const int column = kTotalColumns[kind];
  // A total over a column that is not shown must still add real values: asking for the column
  // makes every item load it.
  itemStore.RequestColumns(1, &column);
  BuildSelectionCache();
  if (selection.empty()) return plat::S_OK;
  // Summed in 64 bits, because track sizes over a large selection can pass the 32-bit range.
  std::int64_t sum = 0;
  for (plat::DWORD entry : selection) {
    ListItem* item = itemStore.Find(entry);
    if (item == nullptr) continue;
    // Comes after the column request above, so that items loaded here include the column being
    // added up.
    if (!item->ValuesLoaded()) LoadSetValues(entry, *item);
    sum += item->GetValue(column);
  }
  const std::string text = FormatSelectionTotal(kind, sum);
  // The caller owns the string and frees it, as usual for a BSTR handed out. With no text the
  // total stays null.
  if (!text.empty()) *total = plat::SysAllocStringUtf8(text);
  return plat::S_OK;
}

plat::HRESULT CTarvikListCtrl::CopyToClipboard(plat::LONG) {
  WaitCursor wait;
  if (columnCount <= 0 || (view != 1 && view != 2 && view != 3)) return plat::S_OK;
  // The columns are copied in the order shown on screen; when the list reports none, their index
  // order is used.
  std::vector<int> order = listView.GetColumnOrder();
  if (order.empty())
    for (int c = 0; c < columnCount; ++c) order.push_back(c);
  BuildSelectionCache();
  if (selection.empty()) return plat::S_OK;
  std::string text;
  std::vector<char> cell(kClipboardCellBytes);
  // One line per entry of the selection cache, so a selected set is copied as its discs even while
  // collapsed, with no line for the set itself.
  for (plat::DWORD entry : selection) {
    ListItem* item = itemStore.Find(entry);
    for (std::size_t k = 0; k < order.size(); ++k) {
      cell[0] = '\0';
      // An unknown item leaves its cells empty but still writes the tabs, so every line has the
      // same number of columns when pasted into a table.
      if (item != nullptr) GetCellText(entry, *item, order[k], cell.data(), static_cast<int>(cell.size()));
      text += cell.data();
      text += k + 1 < order.size() ? "\t" : "\r\n";
    }
  }
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return plat::S_OK;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromUtf8(text));
  return plat::S_OK;
}

// ---- Notices ----

void CTarvikListCtrl::OnItemChanged(int row, plat::UINT oldState, plat::UINT newState) {
  // The exclusive or leaves the bits that changed. A row that only gains or loses the focus keeps
  // the cache, but the host is still told below.
  if ((oldState ^ newState) & LVIS_SELECTED) {
    InvalidateSelectionCache();
    listView.InvalidateRow(row);
  }
  if (host) host->OnSelectionChanged();
}

void CAlbumListView::InvalidateRow(int row) {
  const QRect bounds = GetItemRect(row);
  // The margin takes in the edges of the rows above and below, whose frame lines depend on whether
  // this row is selected. Two pixels are needed upwards: with grid lines on, the neighbour's frame
  // line lies just above its grid line.
  if (!bounds.isNull()) InvalidateRect(bounds.adjusted(-1, -2, 1, 2));
}

void CAlbumListView::InvalidateSelectedRows() {
  // From 21 selected rows on, one repaint of everything replaces the separate rectangles.
  if (GetSelectedCount() >= 21) {
    InvalidateAll();
    return;
  }
  for (int row = GetNextItem(-1, LVNI_SELECTED); row != -1; row = GetNextItem(row, LVNI_SELECTED)) InvalidateRow(row);
}

}  // namespace tarvik
