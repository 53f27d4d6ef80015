// The album list control's row values and cell texts: items filled from their records, set values
// derived from their discs, and every cell text the rows, the clipboard and the totals show.
#include <vector>

#include "albumlist/cell_format.h"
#include "albumlist/list_ctrl.h"
#include "albumlist/row_values.h"
#include "engine/catalog_record.h"
#include "plat/text/format.h"

namespace tarvik {
namespace {

// "&Yes" as a cell shows it: without the dialog's mnemonic marker.
std::string WithoutMnemonic(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The marker is dropped and the character after it is copied as it is, so "&Yes" gives "Yes"
    // and "&&" gives a single '&'. An '&' at the very end marks nothing and stays.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

void ResetItem(ListItem& item) {
  item.ClearValues();
  // Swapping with an empty temporary gives the vector's storage back; clear() would keep it for as
  // long as the item lives.
  std::vector<std::uint32_t>().swap(item.memberIds);
  item.groupId = 0;
  item.flags = 0;
  item.discNumber = 0;
  item.discCount = 0;
  item.mediaType = 0;
}

}  // namespace

void CTarvikListCtrl::OpenPaintBatch() {
  // A call while a batch is open does nothing. The flag is set only when BeginBatch succeeded, so
  // it stands for a batch that was really begun.
  if (paintState == nullptr || paintBatchOpen || !database) return;
  if (plat::SUCCEEDED(database->BeginBatch())) paintBatchOpen = plat::TRUE;
}

plat::ComPtr<ICatalogRecord> CTarvikListCtrl::OpenRowRecord(plat::DWORD rowId, int* trackIndex) {
  *trackIndex = -1;
  if (!database) return {};
  plat::DWORD recordId = rowId;
  // With row kind 2 the row id yields two numbers: an index into pageRecords and a track index.
  // Otherwise the row id is the record id itself and trackIndex stays -1, which is how CreateItem
  // and ReloadItem choose between album and track values.
  if (rowKind == 2) {
    const int index = TrackRowRecordIndex(rowId);
    if (index < 0 || static_cast<std::size_t>(index) >= pageRecords.size()) return {};
    recordId = pageRecords[static_cast<std::size_t>(index)];
    *trackIndex = TrackRowTrackIndex(rowId);
  }
  if (recordId == 0) return {};
  plat::ComPtr<ICatalogRecord> record;
  if (plat::FAILED(database->GetRecord(kRecordKindRecord, recordId, 0, record.ReleaseAndGetAddressOf())) || !record) return {};
  return record;
}

plat::BOOL CTarvikListCtrl::CreateItem(plat::DWORD rowId, ListItem& item) {
  ResetItem(item);
  OpenPaintBatch();
  int trackIndex = -1;
  plat::ComPtr<ICatalogRecord> record = OpenRowRecord(rowId, &trackIndex);
  if (!record) return plat::FALSE;
  if (trackIndex >= 0) {
    plat::BOOL keep = plat::TRUE;
    LoadTrackValues(record.Get(), trackIndex, item, &keep);
  } else {
    LoadAlbumValues(record.Get(), item);
  }
  return plat::TRUE;
}

void CTarvikListCtrl::LoadAlbumItem(ICatalogRecord* record, ListItem& item) {
  item.ClearValues();
  LoadAlbumValues(record, item);
  std::vector<std::uint32_t>().swap(item.memberIds);
  item.groupId = 0;
}

void CTarvikListCtrl::LoadTrackItem(ICatalogRecord* record, int trackIndex, ListItem& item, plat::BOOL* keep) {
  item.ClearValues();
  LoadTrackValues(record, trackIndex, item, keep);
  std::vector<std::uint32_t>().swap(item.memberIds);
  item.groupId = 0;
}

void CTarvikListCtrl::ReloadItem(plat::DWORD rowId, ListItem& item) {
  // A set's row id names no record (a record may even have that id): its values come from its discs.
  if (item.IsGroup()) {
    LoadSetValues(rowId, item);
    return;
  }
  OpenPaintBatch();
  // A reload follows a change of the records: what was read of the last record may be stale.
  trackSides_.Forget();
  int trackIndex = -1;
  plat::ComPtr<ICatalogRecord> record = OpenRowRecord(rowId, &trackIndex);
  if (!record) {
    // The row stays and shows empty cells; its group and members stay as they are.
    for (int c = 0; c < kListColumnCount; ++c) item.FreeValue(c);
    item.ClearValues();
  } else if (trackIndex >= 0) {
    plat::BOOL keep = plat::TRUE;
    LoadTrackValues(record.Get(), trackIndex, item, &keep);
  } else {
    LoadAlbumValues(record.Get(), item);
  }
  // Set for a missing record too, so that its empty cells count as loaded and the next paint does
  // not look the record up again.
  item.flags |= kItemValuesLoaded;
}

void CTarvikListCtrl::LoadAlbumValues(ICatalogRecord* record, ListItem& item) {
  // Whether the row is expanded belongs to the list and not to the record, so the bit is carried
  // over the load whatever the row loader does to the flags. A bit that was clear adds nothing
  // when it is put back.
  const std::uint32_t expanded = item.flags & kItemExpanded;
  LoadAlbumRowValues(itemStore, record, item);
  item.flags |= expanded;
}

void CTarvikListCtrl::LoadAlbumValues(CWalkedRecord& record, ListItem& item) {
  const std::uint32_t expanded = item.flags & kItemExpanded;
  LoadAlbumRowValues(itemStore, record, item);
  item.flags |= expanded;
}

void CTarvikListCtrl::LoadTrackValues(ICatalogRecord* record, int trackIndex, ListItem& item, plat::BOOL* keep) {
  const std::uint32_t expanded = item.flags & kItemExpanded;
  LoadTrackRowValues(itemStore, database.Get(), request.get(), record, trackIndex, item, keep, trackSides_);
  item.flags |= expanded;
}

void CTarvikListCtrl::LoadSetValues(plat::DWORD itemData, ListItem& item) {
  // This method and ReloadItem hand items to each other on opposite tests: sets are merged here,
  // everything else is read there. The tests must stay opposite, or the two would call each other
  // without end.
  if (!item.IsGroup()) {
    ReloadItem(itemData, item);
    return;
  }
  std::vector<const ListItem*> discs;
  discs.reserve(item.memberIds.size());
  for (std::uint32_t id : item.memberIds) {
    ListItem* disc = itemStore.Find(id);
    if (disc == nullptr) continue;
    // A disc is read only if its values are not there yet. An id the store does not hold was
    // skipped above and has no part in the merged values.
    if (!disc->ValuesLoaded()) ReloadItem(id, *disc);
    discs.push_back(disc);
  }
  MergeSetValues(itemStore, item, discs, mixedText);
}

void CTarvikListCtrl::GetCellText(plat::DWORD itemData, ListItem& item, int column, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  if (column < 0 || column >= columnCount) {
    buffer[0] = '\0';
    return;
  }
  // The list view counts its own columns, while items and ListColumn go by the row of the column
  // table, so the index is translated here once.
  const int row = columns[static_cast<std::size_t>(column)];
  if (row < 0 || row >= kListColumnCount) {
    buffer[0] = '\0';
    return;
  }
  if (!item.ValuesLoaded()) LoadSetValues(itemData, item);
  const ListColumnDef& def = ListColumn(row);
  std::string text;
  switch (def.kind) {
    case kColumnKindNumber:
      text = FormatListValue(item.GetValue(row), def.code, false, mixedText);
      break;
    case kColumnKindFlag: {
      const std::int32_t v = item.GetValue(row);
      text = v == 0 ? WithoutMnemonic(noText) : v == 1 ? WithoutMnemonic(yesText) : mixedText;
      break;
    }
    case kColumnKindText:
    case kColumnKindLongText:
      text = item.GetText(itemStore, row);
      break;
    default:
      return;
  }
  if (def.code == kFieldTitle && item.groupId != 0) text += DiscOfSetSuffix(item);
  plat::CopyBounded(buffer, static_cast<std::size_t>(size), text);
}

void CTarvikListCtrl::FormatValue(std::int32_t value, std::uint32_t code, char* buffer, int size,
                                  plat::BOOL longUnits) {
  if (buffer == nullptr || size <= 0) return;
  plat::CopyBounded(buffer, static_cast<std::size_t>(size), FormatListValue(value, code, longUnits != plat::FALSE, mixedText));
}

}  // namespace tarvik
