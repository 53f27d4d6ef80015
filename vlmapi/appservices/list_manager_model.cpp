// The lookup-list editor's rules and its text files, without widgets.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "plat/text/text.h"
#include "vlmapi/list_manager_dlg.h"

namespace vlmapi {

// A line feed ends an item, so "a\nb\n" gives two items and not a third empty one. An empty line
// in the middle is kept: "a\n\nb" gives three.
std::vector<std::string> SplitListText(const char* text) {
  std::vector<std::string> items;
  if (!text) return items;
  const std::string_view all(text);
  size_t start = 0;
  for (size_t lf = all.find('\n'); lf != std::string_view::npos; lf = all.find('\n', start)) {
    items.emplace_back(all.substr(start, lf - start));
    start = lf + 1;
  }
  if (start < all.size()) items.emplace_back(all.substr(start));
  return items;
}

std::string JoinListText(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    // Line feeds go between items only, with none after the last.
    if (i) text += '\n';
    text += items[i];
  }
  return text;
}

// The title is the first line of the resource string; with no line feed, find gives npos and
// substr keeps the whole text.
std::string ListManagerTitle(const std::string& titleText) { return titleText.substr(0, titleText.find('\n')); }

plat::BOOL ReadListFile(const std::string& path, std::vector<std::string>* lines) {
  if (!lines) return plat::FALSE;
  std::error_code error;
  // Some platforms let a stream open a directory, so it is refused beforehand. A missing path
  // passes here and fails at the open.
  if (std::filesystem::is_directory(path, error)) return plat::FALSE;
  std::ifstream in(path, std::ios::binary);
  if (!in) return plat::FALSE;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return plat::FALSE;
  std::string text = plat::LegacyToUtf8(bytes.str());
  // A byte-order mark that an editor put in front is no part of the first item.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<std::string> read;
  std::istringstream split(text);
  for (std::string line; std::getline(split, line);) {
    // Binary mode leaves the carriage returns in. "Rock\r\n\r\nJazz" becomes "Rock" and "Jazz", as
    // blank lines are dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) read.push_back(std::move(line));
  }
  *lines = std::move(read);
  return plat::TRUE;
}

plat::BOOL WriteListFile(const std::string& path, const std::vector<std::string>& items) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return plat::FALSE;
  for (const std::string& item : items) out << item << '\n';
  // Flushed before the check, so that a failure to write buffered text still shows in the result.
  out.flush();
  return out.good() ? plat::TRUE : plat::FALSE;
}

void ListManagerModel::SetText(const char* text) {
  items_ = SplitListText(text);
  selection_ = -1;
}

// An index outside the list becomes -1, which keeps selection_ usable as an index whenever it is
// not negative.
void ListManagerModel::Select(int index) {
  selection_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
}

ListButtonState ListManagerModel::Buttons(bool editHasText) const {
  ListButtonState state;
  const int last = static_cast<int>(items_.size()) - 1;
  state.add = editHasText;
  state.remove = selection_ >= 0;
  state.up = selection_ > 0;
  state.down = selection_ >= 0 && selection_ < last;
  return state;
}

// Inserts behind the selection, or at the end without one, and selects the new item, so items
// added in a row keep their order. With A, B, C and A selected, adding X gives A, X, B, C and
// selection 1.
void ListManagerModel::Add(const std::string& item) {
  const int at = selection_ >= 0 ? selection_ + 1 : static_cast<int>(items_.size());
  items_.insert(items_.begin() + at, item);
  selection_ = at;
}

void ListManagerModel::DeleteSelected() {
  if (selection_ < 0) return;
  items_.erase(items_.begin() + selection_);
  // The next item moves into the same index and becomes selected. After the last of three is
  // deleted, index 2 is out of range and the selection ends.
  Select(selection_);
}

bool ListManagerModel::MoveUp() {
  if (selection_ <= 0) return false;
  std::swap(items_[selection_], items_[selection_ - 1]);
  --selection_;
  return true;
}

bool ListManagerModel::MoveDown() {
  if (selection_ < 0 || selection_ + 1 >= static_cast<int>(items_.size())) return false;
  std::swap(items_[selection_], items_[selection_ + 1]);
  ++selection_;
  return true;
}

void ListManagerModel::Sort() {
  std::stable_sort(items_.begin(), items_.end(),
                   [](const std::string& a, const std::string& b) { return plat::CompareNoCase(a, b) < 0; });
  // The old index may now point to a different item. The stable sort keeps items that differ only
  // in case in their former order.
  selection_ = -1;
}

void ListManagerModel::Clear() {
  items_.clear();
  selection_ = -1;
}

int ListManagerModel::AddMissing(const std::vector<std::string>& lines) {
  int added = 0;
  for (const std::string& line : lines) {
    // The comparison is exact, so "rock" is added beside "Rock". Lines just added are searched
    // too, which drops repeats within the input.
    if (std::find(items_.begin(), items_.end(), line) != items_.end()) continue;
    items_.push_back(line);
    ++added;
  }
  return added;
}

}  // namespace vlmapi
