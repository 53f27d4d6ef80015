/*
 * Keeps the model behind a pair of lists, available items and chosen ones, and moves items between
 * them by button, double click or drag and drop. Fill loads both boxes; the move methods change
 * the entries and call SyncView to show them, and the user actions then refresh the buttons. A
 * press goes through ButtonDown and MouseMove and ends either in ButtonUp as a click or in drag
 * data for DragOver and Drop. That data holds a source token and row indexes, and AcceptsDrop uses
 * the token to tell which box they come from.
 */
#include "vlmimg/dual_list_selector.h"

#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>

#include "plat/bytes.h"
#include "plat/text/text.h"

namespace vlmimg {

// Answers -1 to scroll up, 1 to scroll down and 0 to stay. The caller sets the pace: once the
// delay is over, each call in the margin answers a step.
int DualListAutoScroll::Step(int y, int clientHeight, long long nowMs) {
  int now = kNone;
  // The top margin is tested first, so in a list too low for two separate margins it wins.
  if (y < kMargin) {
    now = kUp;
  } else if (y >= clientHeight - kMargin) {
    now = kDown;
  }
  if (now == kNone) {
    Reset();
    return 0;
  }
  // Entering a margin, or jumping from one to the other, starts the delay anew, so a drag that
  // merely crosses the edge does not scroll.
  if (now != direction) {
    direction = now;
    scrollFrom = nowMs + kDelay;
    return 0;
  }
  if (nowMs < scrollFrom) return 0;
  return direction == kUp ? -1 : 1;
}

// The mark is 3 pixels high. For an item from 20 to 40 it covers 20 .. 23 at position 0, and 39 ..
// 42 at a later position, where the item is the row above the gap.
RECT DualListInsertionMarkRect(int position, const RECT& item, int clientWidth) {
  const LONG top = position <= 0 ? item.top : item.bottom - 1;
  return RECT{1, top, clientWidth - 1, top + 3};
}

bool DualListBeyondDragRect(const POINT& start, const POINT& at, int dragWidth, int dragHeight) {
  // The drag size is centred on the start point, and its edge still counts as inside: with a width
  // of 4, a move of 2 is no drag but 3 is.
  return std::abs(at.x - start.x) > dragWidth / 2 || std::abs(at.y - start.y) > dragHeight / 2;
}

std::vector<int> DualListBox::SelectedIndexes() const {
  std::vector<int> out;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].selected) out.push_back(int(i));
  return out;
}

int DualListBox::SelectedCount() const {
  return int(std::count_if(items.begin(), items.end(), [](const Entry& e) { return e.selected; }));
}

int DualListBox::FindData(int data) const {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].data == data) return int(i);
  return -1;
}

int DualListBox::FindDataFromBottom(int data) const {
  for (size_t i = items.size(); i-- > 0;)
    if (items[i].data == data) return int(i);
  return -1;
}

// Indexes outside the box are skipped, which matters because they may come out of drag data.
std::vector<int> DualListBox::DataAt(const std::vector<int>& indexes) const {
  std::vector<int> datas;
  for (int i : indexes)
    if (i >= 0 && i < int(items.size())) datas.push_back(items[size_t(i)].data);
  return datas;
}

// Source, count and then each index take 4 bytes, lowest byte first, so three indexes make 20
// bytes.
std::vector<std::uint8_t> EncodeDualListDragData(std::uint32_t source, const std::vector<int>& indexes) {
  std::vector<std::uint8_t> out;
  out.reserve(8 + 4 * indexes.size());
  plat::AppendLe32(out, source);
  plat::AppendLe32(out, std::uint32_t(indexes.size()));
  for (int i : indexes) plat::AppendLe32(out, std::uint32_t(i));
  return out;
}

bool DecodeDualListDragData(const std::uint8_t* bytes, size_t size, std::uint32_t* source, std::vector<int>* indexes) {
  if (!bytes) return false;
  plat::ByteReader in(plat::ByteView(bytes, size));
  std::uint32_t from = 0;
  std::int32_t count = 0;
  // Dividing the remaining bytes avoids the overflow that count * 4 could cause, and it guarantees
  // that the reads in the loop find their data. The outputs are not touched before this test has
  // passed.
  if (!in.Le32(&from) || !in.Le32(&count) || count < 0 || in.remaining() / 4 < std::size_t(count)) return false;
  *source = from;
  indexes->clear();
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t index = 0;
    in.Le32(&index);
    indexes->push_back(index);
  }
  return true;
}

void CDualListSelector::Fill(int n, const int* ids, int m, const int* selectedIds) {
  if (!attached_) {
    auto list = [&](int id) { return qobject_cast<QListWidget*>(FindDlgItem(owner_, id)); };
    auto button = [&](int id) { return id ? qobject_cast<QPushButton*>(FindDlgItem(owner_, id)) : nullptr; };
    Attach(list(ids_[0]), list(ids_[1]), button(ids_[2]), button(ids_[3]), button(ids_[4]), button(ids_[5]));
  }
  for (DualListBox& box : lists_) box.items.clear(), box.caret = -1;
  n = std::max(0, n);
  // A null list of chosen ids counts as an empty one, whatever m says.
  m = selectedIds ? std::max(0, m) : 0;
  for (int k = 0; k < n; ++k) {
    // Without an id list the items are simply numbered 0 .. n - 1.
    const int id = ids ? ids[k] : k;
    // An item goes missing from the available list when it is chosen, unless bothLists is set and
    // KeepInAvailable wants it in both.
    if (!(bothLists && KeepInAvailable(id))) {
      bool chosen = false;
      for (int j = 0; j < m && !chosen; ++j) chosen = ConvertItemData(selectedIds[j], kChosen) == id;
      if (chosen) continue;
    }
    DualListBox::Entry entry;
    GetItemText(id, kAvailable, entry.text);
    entry.data = id;
    InsertSorted(Available(), std::move(entry));
  }
  for (int j = 0; j < m; ++j) {
    DualListBox::Entry entry;
    GetItemText(selectedIds[j], kChosen, entry.text);
    entry.data = selectedIds[j];
    // Chosen items keep the order of selectedIds, since their order is part of the result that
    // GetSelectedItems answers.
    Chosen().items.push_back(std::move(entry));
  }
  SyncView();
  UpdateButtons();
}

unsigned CDualListSelector::GetSelectedItems(int* out, unsigned capacity) const {
  if (!out) return 0;
  unsigned n = 0;
  for (const auto& e : Chosen().items) {
    // Stops at the caller's capacity, so the answer is the number written, which can be less than
    // the number chosen.
    if (n >= capacity) break;
    out[n++] = e.data;
  }
  return n;
}

CDualListSelector::Buttons CDualListSelector::ButtonStates() const {
  Buttons b;
  const int chosen = Chosen().SelectedCount();
  const int caret = Chosen().caret;
  b.add = Available().SelectedCount() > 0;
  b.remove = chosen > 0;
  // Moving needs exactly one selected row and a neighbour on that side of the caret: of three
  // rows, caret 0 allows only down and caret 2 only up.
  b.up = chosen == 1 && caret > 0 && caret < int(Chosen().items.size());
  b.down = chosen == 1 && caret >= 0 && caret < int(Chosen().items.size()) - 1;
  return b;
}

void CDualListSelector::InsertSorted(DualListBox& box, DualListBox::Entry entry) {
  if (!box.sorted) {
    box.items.push_back(std::move(entry));
    return;
  }
  auto at = std::find_if(box.items.begin(), box.items.end(), [&](const DualListBox::Entry& e) {
    // Looks for the first entry that is greater, so an entry with an equal text goes behind those
    // already there.
    return plat::CompareNoCase(e.text.c_str(), entry.text.c_str()) > 0;
  });
  box.items.insert(at, std::move(entry));
}

void CDualListSelector::MoveToSelected(const std::vector<int>& sourceIndexes, int insertAt) {
  DualListBox& from = Available();
  DualListBox& to = Chosen();
  for (auto& e : to.items) e.selected = false;
  // Rows are turned into item data before anything moves, because erasing shifts the rows below:
  // once row 1 is gone, the old row 2 is row 1.
  const std::vector<int> datas = from.DataAt(sourceIndexes);
  int at = std::clamp(insertAt, 0, int(to.items.size()));
  for (int data : datas) {
    const int index = from.FindData(data);
    if (index < 0) continue;
    DualListBox::Entry entry;
    entry.data = ConvertItemData(data, kAvailable);
    GetItemText(entry.data, kChosen, entry.text);
    entry.selected = true;
    if (!(bothLists && KeepInAvailable(data))) from.items.erase(from.items.begin() + index);
    to.items.insert(to.items.begin() + at, std::move(entry));
    // Moving the insertion point on keeps the items in their source order and leaves the caret on
    // the last one moved.
    to.caret = at++;
  }
  SyncView();
}

void CDualListSelector::MoveToAvailable(const std::vector<int>& sourceIndexes) {
  DualListBox& from = Chosen();
  DualListBox& to = Available();
  for (auto& e : to.items) e.selected = false;
  const std::vector<int> datas = from.DataAt(sourceIndexes);
  for (int data : datas) {
    const int index = from.FindData(data);
    if (index < 0) continue;
    DualListBox::Entry entry;
    entry.data = ConvertItemData(data, kChosen);
    GetItemText(entry.data, kAvailable, entry.text);
    entry.selected = true;
    from.items.erase(from.items.begin() + index);
    // The item may never have left the available list; then the existing entry is selected instead
    // of adding a second one.
    if (bothLists) {
      const int existing = to.FindDataFromBottom(entry.data);
      if (existing >= 0) {
        to.items[size_t(existing)].selected = true;
        continue;
      }
    }
    if (to.sorted) {
      InsertSorted(to, std::move(entry));
    } else {
      // An unsorted list takes the item back by its data value, before the first entry that is not
      // smaller: 20 goes between 10 and 30.
      auto at = std::find_if(to.items.begin(), to.items.end(), [&](const auto& e) { return e.data >= entry.data; });
      to.items.insert(at, std::move(entry));
    }
  }
  // The list may have shrunk below the caret; it goes to the last row, or to -1 when nothing is
  // left.
  if (from.caret >= int(from.items.size())) from.caret = int(from.items.size()) - 1;
  SyncView();
}

// The target is a gap counted before the item is taken out. Moving row 1 to gap 4 lands on row 3,
// since the removal shifts the later rows up by one; a gap above the row needs no correction.
void CDualListSelector::MoveItem(int from, int to) {
  DualListBox& box = Chosen();
  if (from < 0 || from >= int(box.items.size())) return;
  if (to >= from) {
    // The gaps directly above and below the row are where it already stands, so nothing changes.
    if (to <= from + 1) return;
    --to;
  }
  if (to < 0) return;
  to = std::min(to, int(box.items.size()) - 1);
  DualListBox::Entry entry = std::move(box.items[size_t(from)]);
  box.items.erase(box.items.begin() + from);
  entry.selected = true;
  box.items.insert(box.items.begin() + to, std::move(entry));
  box.caret = to;
  SyncView();
}

void CDualListSelector::AddSelected() {
  MoveToSelected(Available().SelectedIndexes(), int(Chosen().items.size()));
  UpdateButtons();
}

void CDualListSelector::RemoveSelected() {
  MoveToAvailable(Chosen().SelectedIndexes());
  UpdateButtons();
}

void CDualListSelector::DoubleClick(int side) {
  if (side == kAvailable) {
    AddSelected();
  } else if (side == kChosen) {
    RemoveSelected();
  }
}

void CDualListSelector::MoveCaretItem(bool up) {
  DualListBox& box = Chosen();
  const int caret = box.caret;
  const int target = up ? caret - 1 : caret + 1;
  // Both rows are checked before the entry is taken out, so a move past either end leaves the list
  // as it was.
  if (caret < 0 || caret >= int(box.items.size()) || target < 0 || target >= int(box.items.size())) return;
  DualListBox::Entry entry = std::move(box.items[size_t(caret)]);
  box.items.erase(box.items.begin() + caret);
  entry.selected = true;
  box.items.insert(box.items.begin() + target, std::move(entry));
  box.caret = target;
  SyncView();
  UpdateButtons();
}

bool CDualListSelector::AcceptsDrop(int side, std::uint32_t source, size_t count) const {
  // This guard also protects the token lookups below, where 1 - side is the other box.
  if (side != kAvailable && side != kChosen) return false;
  if (source == tokens_[1 - side]) return count > 0;
  // Within one box a drop can only reorder, which is allowed for the chosen list and a single row.
  return source == tokens_[side] && side == kChosen && count == 1;
}

// Items returned to the available list find their own place there, so a mark would promise a
// position that is not used.
bool CDualListSelector::ShowsInsertionMark(int side, std::uint32_t source) const {
  return !(side == kAvailable && source == tokens_[kChosen]);
}

bool CDualListSelector::DragOver(int side, const std::vector<std::uint8_t>& data, int position) {
  if (side != kAvailable && side != kChosen) return false;
  std::uint32_t source = 0;
  std::vector<int> indexes;
  const bool accepted = DecodeDualListDragData(data.data(), data.size(), &source, &indexes) &&
                        AcceptsDrop(side, source, indexes.size());
  DualListBox& box = lists_[side];
  // The position may be one past the last row, for a drop at the end; -1 means no mark, also when
  // the data is refused.
  box.insertionMark = accepted && ShowsInsertionMark(side, source)
                          ? std::clamp(position, 0, int(box.items.size()))
                          : -1;
  return accepted;
}

void CDualListSelector::DragLeave(int side) {
  if (side != kAvailable && side != kChosen) return;
  lists_[side].insertionMark = -1;
  lists_[side].autoScroll.Reset();
}

bool CDualListSelector::ButtonDown(int side, int index, const POINT& at, bool shiftOrCtrl) {
  if (side != kAvailable && side != kChosen) return false;
  DualListBox& box = lists_[side];
  // Clicks with Shift or Ctrl and clicks beside the rows answer false and start no drag tracking.
  if (shiftOrCtrl || index < 0 || index >= int(box.items.size())) return false;
  // Pressing a row that is already selected keeps the whole selection, so several rows can be
  // dragged together; ButtonUp reduces it to one row if no drag follows.
  if (!box.items[size_t(index)].selected) {
    for (auto& e : box.items) e.selected = false;
    box.items[size_t(index)].selected = true;
  }
  box.caret = index;
  box.tracking = true;
  box.dragStart = at;
  UpdateButtons();
  return true;
}

std::vector<std::uint8_t> CDualListSelector::MouseMove(int side, const POINT& at, int dragWidth, int dragHeight,
                                                       bool* consumed) {
  if (consumed) *consumed = false;
  if (side != kAvailable && side != kChosen) return {};
  DualListBox& box = lists_[side];
  if (!box.tracking) return {};
  // The move counts as consumed while a press is tracked, even if it is still too short for a
  // drag.
  if (consumed) *consumed = true;
  if (!DualListBeyondDragRect(box.dragStart, at, dragWidth, dragHeight)) return {};
  // Tracking ends as the drag begins, so a later ButtonUp does nothing and the dragged selection
  // survives.
  box.tracking = false;
  const std::vector<int> indexes = box.SelectedIndexes();
  if (indexes.empty()) return {};
  return EncodeDualListDragData(tokens_[side], indexes);
}

bool CDualListSelector::ButtonUp(int side, int index) {
  if (side != kAvailable && side != kChosen) return false;
  DualListBox& box = lists_[side];
  if (!box.tracking) return false;
  box.tracking = false;
  if (index >= 0 && index < int(box.items.size())) {
    // Released without a drag, the press was a plain click: the row under the pointer becomes the
    // single selected one.
    for (size_t i = 0; i < box.items.size(); ++i) box.items[i].selected = int(i) == index;
    box.caret = index;
  }
  UpdateButtons();
  return true;
}

BOOL CDualListSelector::Drop(int side, const std::vector<std::uint8_t>& data, int position) {
  // Comes first so that the insertion mark and the auto-scroll end even when the drop is refused.
  DragLeave(side);
  std::uint32_t source = 0;
  std::vector<int> indexes;
  if (!DecodeDualListDragData(data.data(), data.size(), &source, &indexes)) return plat::FALSE;
  if (!AcceptsDrop(side, source, indexes.size())) return plat::FALSE;
  if (side == kChosen && source == tokens_[kAvailable]) {
    MoveToSelected(indexes, position);
  } else if (side == kAvailable) {
    MoveToAvailable(indexes);
  } else {
    // What remains is a reorder within the chosen list; AcceptsDrop has made sure that it carries
    // exactly one index.
    MoveItem(indexes[0], position);
  }
  UpdateButtons();
  return plat::TRUE;
}

}  // namespace vlmimg
