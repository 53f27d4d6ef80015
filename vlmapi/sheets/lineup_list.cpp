/*
 * Holds a record's line-up in `rows_` and serves it to the grid one cell at a time. Load fills the
 * array from the record and adds an empty row, SetCellText and AppendEntry change it, and Save
 * writes it back only when `modified_` is set.
 */
#include "sheets/lineup_list.h"

#include <QTreeView>

#include "plat/com/oleauto.h"
#include "plat/resources/resources.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

CLineupListCtrl::CLineupListCtrl() = default;
CLineupListCtrl::~CLineupListCtrl() = default;

void CLineupListCtrl::Load(QTreeView* view, plat::Dialog* holder, int clientWidth, int scrollBarWidth,
                           const CRecordRef* record) {
  if (!columnsBuilt_) {
    columnsBuilt_ = true;
    // The last column takes what the other two leave, so rounding loses no pixel. For a client
    // width of 320 and a scroll bar of 17, w is 303 and the columns get 101, 151 and 68, together
    // 320.
    const int w = clientWidth - scrollBarWidth;
    InsertColumn(0, plat::LoadString(IDS_LINEUP_NAME_COLUMN), 2 * w / 6);
    InsertColumn(1, plat::LoadString(IDS_LINEUP_ROLE_COLUMN), 3 * w / 6);
    InsertColumn(2, plat::LoadString(IDS_LINEUP_PERIOD_COLUMN), w + scrollBarWidth - 2 * w / 6 - 3 * w / 6);
    Attach(view, holder);
  } else {
    DeleteAllRows();
  }
  rows_.clear();
  if (record && record->record) {
    plat::VARIANT value;
    // Initialized before the read so that VariantClear has a valid value to clear even when
    // GetField fails.
    plat::VariantInit(&value);
    if (plat::SUCCEEDED(record->record->GetField(kFieldLineup, 0, &value))) vlmimg::VariantToLineup(&value, &rows_);
    plat::VariantClear(&value);
  }
  rows_.push_back({});
  SetRowCount(static_cast<int>(rows_.size()));
  modified_ = false;
}

plat::BOOL CLineupListCtrl::Save(const CRecordRef* record) {
  // Comes before the test of `modified_`, so that text still in the cell's editor counts as a
  // change.
  CommitEdit();
  if (!modified_) return plat::TRUE;
  plat::VARIANT value;
  plat::VariantInit(&value);
  if (record && record->record && vlmimg::LineupToVariant(&rows_, &value)) record->record->SetField(kFieldLineup, 0, &value);
  plat::VariantClear(&value);
  modified_ = false;
  return plat::TRUE;
}

void CLineupListCtrl::ClearEntries() {
  DeleteAllRows();
  rows_.assign(1, {});
  SetRowCount(1);
  BeginEdit(0, 0);
  // Clearing is a change in itself: without this, Save would return early if nothing was typed
  // afterwards.
  modified_ = true;
}

std::string CLineupListCtrl::GetEntriesText() {
  std::string text;
  for (const vlmimg::LineupEntry& entry : rows_) {
    if (entry.name.empty()) continue;
    text += entry.name + '\t' + entry.role + '\t' + entry.period + "\r\n";
  }
  return text;
}

void CLineupListCtrl::GetCellText(int row, int column, std::string& out) {
  out.clear();
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  const vlmimg::LineupEntry& entry = rows_[static_cast<size_t>(row)];
  out = column == 0 ? entry.name : column == 1 ? entry.role : entry.period;
}

void CLineupListCtrl::SetCellText(int row, int column, const char* text) {
  if (row < 0 || column < 0 || column > 2) return;
  // Writing past the end fills the gap with empty entries: with 2 rows, a text for row 4 makes 5.
  if (static_cast<size_t>(row) >= rows_.size()) rows_.resize(static_cast<size_t>(row) + 1);
  vlmimg::LineupEntry& entry = rows_[static_cast<size_t>(row)];
  (column == 0 ? entry.name : column == 1 ? entry.role : entry.period) = text ? text : "";
  modified_ = true;
}

plat::BOOL CLineupListCtrl::IsRowComplete(int row) {
  return row >= 0 && static_cast<size_t>(row) < rows_.size() && !rows_[static_cast<size_t>(row)].name.empty()
             ? plat::TRUE
             : plat::FALSE;
}

// Only makes room, and leaves `modified_` alone because an empty row has nothing to store.
plat::BOOL CLineupListCtrl::AppendEntry(int index) {
  if (index >= 0 && static_cast<size_t>(index) >= rows_.size()) rows_.resize(static_cast<size_t>(index) + 1);
  return plat::TRUE;
}

// The cells are plain text: there is no list of members or roles to offer, and an empty drop-down
// behind every cell would only be a button that does nothing.
int CLineupListCtrl::GetCellKind(int, int) { return 0; }

}  // namespace vlmapi
