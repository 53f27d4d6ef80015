#pragma once
// The model of the scan review dialog: the folder's files as rows (each row's data is the file's
// index in the caller's list), which rows are selected, the sort, the status text, whether OK may
// be pressed, and OK's reduction of the caller's list to the chosen files.
#include <functional>
#include <string>
#include <vector>

#include "medialib/media_file_info.h"
#include "vlmapi/export.h"

namespace vlmapi {

class VLMAPI_API ScanReviewModel {
 public:
  // Compares two long names as the catalog's collation does (<0, 0, >0).
  using NameCompare = std::function<int(const std::string&, const std::string&)>;

  // The file list is not owned; it must outlive the model. The first `expected` files start
  // selected.
  ScanReviewModel(std::vector<MediaFileEntry>* files, int expected);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // The file index shown in a row.
  int FileOfRow(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // Column 0: the long name; column 1: the track order + 1, or empty when it is negative.
  std::string CellText(int row, int column) const;

  bool IsSelected(int row) const { return selected_[static_cast<std::size_t>(FileOfRow(row))]; }
  void SetSelected(int row, bool selected) { selected_[static_cast<std::size_t>(FileOfRow(row))] = selected; }
  int SelectedCount() const;

  int Expected() const { return expected_; }
  // OK is enabled when at least one row is selected and exactly `expected` are.
  bool CanAccept() const;
  // The status format (two placeholders: expected, selected) filled in.
  std::string StatusText(const std::string& format) const;

  // A click on a column header: the same column flips the direction, another one sorts
  // ascending. By column 0 with the name comparison, by column 1 as numbers.
  void ClickColumn(int column, const NameCompare& compare);
  int SortColumn() const { return sortColumn_; }
  bool SortDescending() const { return descending_; }

  // OK: when the selection is acceptable, removes every file that is not selected from the
  // caller's list (the others keep their order) and answers true; else changes nothing.
  bool Accept();

 private:
  std::vector<MediaFileEntry>* files_;
  int expected_;
  std::vector<int> rows_;       // file index per row, in display order
  std::vector<bool> selected_;  // per file index
  int sortColumn_ = -1;
  bool descending_ = false;
};

}  // namespace vlmapi
