#pragma once
// The band line-up of an artist record as an editable grid: name, role and period of each member,
// typed as they should be shown (nothing is trimmed or formatted). The last row is always empty
// for a new member. Rows without a name stay visible but are not stored.
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/grid_list_ctrl.h"
#include "vlmimg/lineup.h"
#include "sheets/sheet_fields.h"

namespace vlmapi {

struct CRecordRef;

// Column headings.
inline constexpr plat::UINT IDS_LINEUP_NAME_COLUMN = 6056;
inline constexpr plat::UINT IDS_LINEUP_ROLE_COLUMN = 6058;
inline constexpr plat::UINT IDS_LINEUP_PERIOD_COLUMN = 6459;

class VLMAPI_API CLineupListCtrl : public CGridListCtrl {
 public:
  CLineupListCtrl();
  ~CLineupListCtrl() override;

  // The first call makes the columns for a list `clientWidth` wide and attaches the view; every
  // call reads the record's line-up again (a missing or damaged one reads as none).
  void Load(QTreeView* view, plat::Dialog* holder, int clientWidth, int scrollBarWidth, const CRecordRef* record);
  // Commits the cell being edited and, when the rows changed since Load, stores the named rows.
  // Always TRUE.
  plat::BOOL Save(const CRecordRef* record);

  bool IsModified() const { return modified_; }
  const vlmimg::CLineupArray& Rows() const { return rows_; }

  void ClearEntries() override;
  std::string GetEntriesText() override;
  void GetCellText(int row, int column, std::string& out) override;
  void SetCellText(int row, int column, const char* text) override;
  plat::BOOL IsRowComplete(int row) override;
  plat::BOOL AppendEntry(int index) override;
  int GetCellKind(int row, int column) override;

 private:
  bool columnsBuilt_ = false;
  bool modified_ = false;
  vlmimg::CLineupArray rows_;
};

}  // namespace vlmapi
