// Host record lists and row updates: records a host adds to its own lists, rows removed, values
// refreshed, and the repaint of the rows that changed.
#include <algorithm>
#include <unordered_set>

#include "albumlist/list_ctrl.h"
#include "engine/thumbnail_cache.h"

namespace tarvik {

using plat::DWORD;
using plat::HRESULT;
using plat::LONG;

namespace {

plat::ComPtr<ICatalogRecord> RecordOf(plat::IUnknown* unknown) {
  plat::ComPtr<ICatalogRecord> record;
  if (unknown) {
    unknown->QueryInterface(ICatalogRecord::kIid, reinterpret_cast<void**>(record.ReleaseAndGetAddressOf()));
  }
  return record;
}

// Position of a record in the page's record list, searching from the end; -1 when absent.
int RecordPosition(const std::vector<DWORD>& records, DWORD id) {
  for (std::size_t i = records.size(); i-- > 0;) {
    if (records[i] == id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

HRESULT CTarvikListCtrl::AddRecords(LONG listId, LONG count, const DWORD* ids, const LONG* tracks,
                                    plat::IUnknown* const* records) {
  if (count <= 0) return plat::S_OK;
  if (!ids || !records) return plat::E_POINTER;
  const DWORD id = static_cast<DWORD>(listId);
  HostRecordList* list = FindHostRecordList(id);
  if (!list) list = &CreateHostRecordList(id, tracks != nullptr);
  // A list made with track numbers cannot take records without them.
  if (list->hasTracks && !tracks) return plat::E_INVALIDARG;
  const bool shown = id == shownListId && hostListLoaded;
  const bool quiet = shown && count > 1;
  if (quiet) listView.SetRedraw(false);

  for (LONG k = 0; k < count; ++k) {
    const DWORD record = ids[k];
    list->ids.push_back(record);
    if (list->hasTracks) list->tracks.push_back(static_cast<DWORD>(tracks[k]));
    // A list that is not shown only grows: the page's own lists belong to the page shown, and
    // the list's rows are built from it when it is shown next.
    if (!shown) continue;
    const bool trackRow = list->hasTracks && rowKind == 2;
    int position = RecordPosition(pageRecords, record);
    const bool known = position >= 0;
    if (!known) {
      pageRecords.push_back(record);
      position = static_cast<int>(pageRecords.size()) - 1;
    }
    // Disc rows of a track list: one row per record.
    if (list->hasTracks && !trackRow && known) continue;
    DWORD rowId = record;
    if (trackRow) {
      const LONG t = tracks[k];
      // Track numbers outside 1..1024 name no track and cannot make a row id.
      if (t < 1 || t > static_cast<LONG>(kTrackRowIdStep)) continue;
      rowId = TrackRowId(static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(t - 1));
    }
    pageItems.push_back(rowId);
    auto item = std::make_unique<ListItem>(itemStore);
    const plat::ComPtr<ICatalogRecord> opened = RecordOf(records[k]);
    if (opened) {
      if (trackRow) {
        plat::BOOL keep = plat::TRUE;
        LoadTrackItem(opened.Get(), static_cast<int>(tracks[k] - 1), *item, &keep);
      } else {
        LoadAlbumItem(opened.Get(), *item);
      }
    }
    itemStore.Insert(rowId, std::move(item));
    listView.InsertItem(listView.GetItemCount(), rowId);
  }

  if (shown && sortKeyCount > 0) {
    // Rows were appended after the sorted ones: the list is no longer in key order.
    sortKeyCount = 0;
    listView.InvalidateAll();
    ClearSortHeader();
  }
  recordCountCache = -1;
  listView.InvalidateSelectedRows();
  if (quiet) listView.SetRedraw(true);
  listView.UpdateWindow();
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::RemoveItems(LONG count, const DWORD* ids) {
  if (count <= 0) return plat::S_OK;
  if (!ids) return plat::E_POINTER;
  const std::unordered_set<DWORD> gone(ids, ids + count);
  if (rowKind == 2) {
    RemoveTrackRows(gone);
    return plat::S_OK;
  }
  const bool quiet = count > 1 && view != 0;
  if (quiet) listView.SetRedraw(false);
  std::unordered_set<DWORD> removedSets;
  bool deleted = false;
  int r = 0;
  while (r < listView.GetItemCount()) {
    const DWORD d = listView.GetItemData(r);
    ListItem* item = itemStore.Find(d);
    if (gone.count(d)) {
      const DWORD group = item ? item->groupId : 0;
      listView.DeleteItem(r);
      itemStore.DeleteItem(d);
      deleted = true;
      ListItem* set = group ? itemStore.Find(group) : nullptr;
      if (set) {
        std::erase(set->memberIds, d);
        if (set->memberIds.empty()) {
          const int setRow = listView.FindItemData(group);
          if (setRow >= 0) {
            listView.DeleteItem(setRow);
            if (setRow < r) --r;
          }
          itemStore.DeleteItem(group);
          removedSets.insert(group);
        }
      }
      continue;
    }
    if (item && item->IsGroup() && !(item->flags & kItemExpanded)) {
      std::vector<DWORD> removedMembers;
      std::erase_if(item->memberIds, [&](DWORD m) {
        if (!gone.count(m)) return false;
        removedMembers.push_back(m);
        return true;
      });
      for (DWORD m : removedMembers) itemStore.DeleteItem(m);
      if (!item->memberIds.empty()) {
        ++r;
        continue;
      }
      listView.DeleteItem(r);
      itemStore.DeleteItem(d);
      removedSets.insert(d);
      deleted = true;
      continue;
    }
    ++r;
  }
  std::erase_if(pageItems, [&](DWORD d) { return gone.count(d) || removedSets.count(d); });
  std::erase_if(pageRecords, [&](DWORD d) { return gone.count(d) != 0; });
  recordCountCache = -1;
  if (deleted) listView.InvalidateSelectedRows();
  if (quiet) listView.SetRedraw(true);
  InvalidateSelectionCache();
  return plat::S_OK;
}

DWORD CTarvikListCtrl::TrackRowRecord(DWORD rowId) const {
  const int index = TrackRowRecordIndex(rowId);
  if (index < 0 || index >= static_cast<int>(pageRecords.size())) return 0;
  return pageRecords[static_cast<std::size_t>(index)];
}

void CTarvikListCtrl::RemoveTrackRows(const std::unordered_set<DWORD>& gone) {
  listView.SetRedraw(false);
  bool deleted = false;
  for (int r = listView.GetItemCount(); r-- > 0;) {
    const DWORD d = listView.GetItemData(r);
    if (!gone.count(TrackRowRecord(d))) continue;
    listView.DeleteItem(r);
    itemStore.DeleteItem(d);
    deleted = true;
  }
  std::erase_if(pageItems, [&](DWORD d) { return gone.count(TrackRowRecord(d)) != 0; });
  // The remaining rows' ids index the record list by position: a removed record leaves a 0 at
  // its place instead of moving the records after it.
  for (DWORD& record : pageRecords) {
    if (gone.count(record)) record = 0;
  }
  recordCountCache = -1;
  if (deleted) listView.InvalidateSelectedRows();
  listView.SetRedraw(true);
  InvalidateSelectionCache();
}

HRESULT CTarvikListCtrl::RefreshItems(LONG count, const DWORD* ids, LONG flags) {
  if (count > 0 && !ids) return plat::E_POINTER;
  const std::span<const DWORD> changed(ids, count > 0 ? static_cast<std::size_t>(count) : 0);
  ForgetRowValueCaches();
  if (view == 2) {
    const std::unordered_set<DWORD> records(changed.begin(), changed.end());
    std::vector<DWORD> rows;
    itemStore.ForEachItem([&](std::uint32_t id, ListItem& item) {
      item.flags &= ~kItemValuesLoaded;
      if (records.count(TrackRowRecord(id))) rows.push_back(id);
    });
    if (!rows.empty()) RepaintRowsOf(rows, {});
    return plat::S_OK;
  }
  if (count < 1) return plat::S_OK;
  const bool keepValues = (flags & 2) != 0;
  bool found = false;
  std::vector<DWORD> sets;
  for (DWORD id : changed) {
    ListItem* item = itemStore.Find(id);
    if (!item) continue;
    found = true;
    if (!keepValues) item->flags &= ~kItemValuesLoaded;
    if (item->groupId == 0) continue;
    ListItem* set = itemStore.Find(item->groupId);
    if (set && set->ValuesLoaded()) {
      if (!keepValues) set->flags &= ~kItemValuesLoaded;
      sets.push_back(item->groupId);
    }
  }
  if (found) {
    if (view == 0) {
      listView.InvalidateAll();
      listView.UpdateWindow();
    } else {
      RepaintRowsOf(changed, sets);
    }
  }
  if ((flags & 1) && (view == 0 || view == 3)) {
    // The loader makes thumbnails only for discs the cache does not know: forget the changed ones
    // so that their new covers are read.
    if (thumbnailCache) {
      for (DWORD id : changed) thumbnailCache->Invalidate(id);
      for (DWORD set : sets) {
        const ListItem& item = itemStore.Lookup(set);
        if (!item.memberIds.empty()) thumbnailCache->Invalidate(item.memberIds.front());
      }
    }
    StopThumbnailLoader();
    StartThumbnailLoader();
  }
  return plat::S_OK;
}

HRESULT CTarvikListCtrl::Redraw() {
  listView.coloursStale = true;
  listView.InvalidateAll();
  return plat::S_OK;
}

void CTarvikListCtrl::RepaintRowsOf(std::span<const DWORD> ids, std::span<const DWORD> more) {
  const int count = listView.GetItemCount();
  if (count == 0) return;
  const std::unordered_set<DWORD> wanted = [&] {
    std::unordered_set<DWORD> all(ids.begin(), ids.end());
    all.insert(more.begin(), more.end());
    return all;
  }();
  const QRect client(QPoint(0, 0), listView.ClientSize());
  bool any = false;
  for (int r = listView.GetTopIndex(); r < count; ++r) {
    if (r % 16 == 0 && listView.GetItemRect(r).top() >= client.bottom() + 1) break;
    if (!wanted.count(listView.GetItemData(r))) continue;
    const QRect bounds = listView.GetItemRect(r);
    if (!bounds.intersects(client)) break;
    listView.InvalidateRect(bounds);
    any = true;
  }
  if (any) listView.UpdateWindow();
}

}  // namespace tarvik
