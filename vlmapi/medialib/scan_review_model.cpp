/*
 * Keeps display order and choice apart: sorting permutes only the list of file indexes, while the
 * selection flags belong to the files, so marks survive a sort. Row numbers from the dialog reach
 * a file through that index list. Accepting shortens the caller's list, and rows and flags are
 * then rebuilt to match it.
 */
#include "medialib/scan_review_model.h"

#include <algorithm>

#include "plat/text/format.h"

namespace vlmapi {

ScanReviewModel::ScanReviewModel(std::vector<MediaFileEntry>* files, int expected)
    : files_(files), expected_(expected) {
  const int count = files ? static_cast<int>(files->size()) : 0;
  for (int i = 0; i < count; ++i) {
    rows_.push_back(i);
    selected_.push_back(i < expected);
  }
}

std::string ScanReviewModel::CellText(int row, int column) const {
  const MediaFileEntry& file = (*files_)[static_cast<std::size_t>(FileOfRow(row))];
  if (column == 0) return file.longName;
  return file.order >= 0 ? std::to_string(file.order + 1) : std::string();
}

int ScanReviewModel::SelectedCount() const {
  return static_cast<int>(std::count(selected_.begin(), selected_.end(), true));
}

bool ScanReviewModel::CanAccept() const {
  const int selected = SelectedCount();
  // The first test refuses an empty choice even when expected is 0; it also keeps Accept from
  // touching a null file list.
  return selected > 0 && selected == expected_;
}

std::string ScanReviewModel::StatusText(const std::string& format) const {
  return plat::FormatPlaceholders(format, std::to_string(expected_), std::to_string(SelectedCount()));
}

void ScanReviewModel::ClickColumn(int column, const NameCompare& compare) {
  if (column == sortColumn_) {
    descending_ = !descending_;
  } else {
    sortColumn_ = column;
    descending_ = false;
  }
  const auto& files = *files_;
  std::stable_sort(rows_.begin(), rows_.end(), [&](int a, int b) {
    int result;
    if (sortColumn_ == 0) {
      result = compare(files[static_cast<std::size_t>(a)].longName, files[static_cast<std::size_t>(b)].longName);
    } else {
      const int x = files[static_cast<std::size_t>(a)].order, y = files[static_cast<std::size_t>(b)].order;
      result = x < y ? -1 : (x > y ? 1 : 0);
    }
    // Descending swaps the test instead of reversing the rows, so equal entries keep their
    // previous order in both directions: sorting by track and then by name leaves files of equal
    // names in track order.
    return descending_ ? result > 0 : result < 0;
  });
}

bool ScanReviewModel::Accept() {
  if (!CanAccept()) return false;
  // From the last entry to the first, so the indexes of those still to test stay valid.
  for (int i = static_cast<int>(files_->size()) - 1; i >= 0; --i)
    if (!selected_[static_cast<std::size_t>(i)]) files_->erase(files_->begin() + i);
  rows_.clear();
  selected_.assign(files_->size(), true);
  for (int i = 0; i < static_cast<int>(files_->size()); ++i) rows_.push_back(i);
  return true;
}

}  // namespace vlmapi
