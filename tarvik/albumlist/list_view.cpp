// The headless list view: rows, states, columns, scrolling and hit tests.
#include "albumlist/list_view.h"

#include <algorithm>
#include <numeric>

namespace tarvik {

using plat::DWORD;
using plat::UINT;

void ListViewModel::Create(ListViewMode mode, QSize clientSize) {
  rows_.clear();
  columns_.clear();
  order_.clear();
  mode_ = mode;
  client_ = clientSize;
  topLine_ = 0;
  scrollX_ = 0;
  redraw_ = true;
  pendingInvalidate_ = false;
  // Set before the notification, so that a layoutChanged handler already sees an existing, empty
  // list.
  exists_ = true;
  LayoutChanged();
}

// The rows go without itemChanged calls; the owner hears only the one layoutChanged, by which time
// IsWindow is false.
void ListViewModel::Destroy() {
  rows_.clear();
  columns_.clear();
  order_.clear();
  topLine_ = 0;
  scrollX_ = 0;
  exists_ = false;
  pendingInvalidate_ = false;
  LayoutChanged();
}

int ListViewModel::InsertItem(int index, DWORD itemData, UINT state) {
  if (index < 0 || index > GetItemCount()) index = GetItemCount();
  state &= LVIS_STATEMASK;
  if (state & LVIS_FOCUSED) {
    // Written directly, not through ChangeState, so itemChanging cannot refuse it and the row
    // losing the focus is not reported.
    for (Row& r : rows_) r.state &= ~LVIS_FOCUSED;
  }
  rows_.insert(rows_.begin() + index, Row{itemData, state});
  LayoutChanged();
  // A row inserted below the visible part moves nothing on screen. With top row 10 and 20 whole
  // rows per page, indexes up to 30 repaint, 30 being the row that may show partly at the bottom.
  // The icon view counts cells, hence the factor.
  if (index <= GetTopIndex() + GetCountPerPage() * std::max(1, mode_ == ListViewMode::Icon ? IconsPerLine() : 1)) {
    InvalidateAll();
  }
  return index;
}

// Later rows move up by one, so row indexes held by a caller no longer match. The deleted row's
// selection or focus disappears without a notification.
bool ListViewModel::DeleteItem(int row) {
  if (!ValidRow(row)) return false;
  rows_.erase(rows_.begin() + row);
  // A shorter list may not reach the old top line: with 100 rows, 20 per page and top 80, deleting
  // one lowers the limit to 79.
  ClampTop();
  LayoutChanged();
  InvalidateAll();
  return true;
}

void ListViewModel::DeleteAllItems() {
  rows_.clear();
  topLine_ = 0;
  LayoutChanged();
  InvalidateAll();
}

DWORD ListViewModel::GetItemData(int row) const { return ValidRow(row) ? rows_[static_cast<std::size_t>(row)].data : 0; }

bool ListViewModel::SetItemData(int row, DWORD itemData) {
  if (!ValidRow(row)) return false;
  rows_[static_cast<std::size_t>(row)].data = itemData;
  return true;
}

UINT ListViewModel::GetItemState(int row, UINT mask) const {
  return ValidRow(row) ? rows_[static_cast<std::size_t>(row)].state & mask : 0;
}

// The single path for state changes after insertion; the caller must have checked the row. The
// reference r stays in use across the callbacks, so these must not add or remove rows.
void ListViewModel::ChangeState(int row, UINT state, UINT mask) {
  Row& r = rows_[static_cast<std::size_t>(row)];
  const UINT oldState = r.state;
  // Bits outside the mask survive: old state 1 (focused) with state 2 and mask 2 gives 3, focused
  // and selected.
  const UINT newState = (oldState & ~mask) | (state & mask);
  if (newState == oldState) return;
  if (notify.itemChanging && !notify.itemChanging(row, oldState, newState)) return;
  // The focus is one row's: taking it clears it elsewhere, with its own notification.
  if ((newState & LVIS_FOCUSED) && !(oldState & LVIS_FOCUSED)) {
    const int had = GetNextItem(-1, LVNI_FOCUSED);
    // The nested call clears the focus bit, so it cannot enter this branch again and the recursion
    // ends after one level.
    if (had >= 0 && had != row) ChangeState(had, 0, LVIS_FOCUSED);
  }
  r.state = newState;
  InvalidateRect(GetItemRect(row));
  if (notify.itemChanged) notify.itemChanged(row, oldState, newState);
}

// True means that the row was valid, not that its state changed: itemChanging may have refused it.
// For row -1 each row is asked and reported separately.
bool ListViewModel::SetItemState(int row, UINT state, UINT mask) {
  mask &= LVIS_STATEMASK;
  if (row == -1) {
    for (int i = 0; i < GetItemCount(); ++i) ChangeState(i, state, mask);
    return true;
  }
  if (!ValidRow(row)) return false;
  ChangeState(row, state, mask);
  return true;
}

int ListViewModel::GetNextItem(int start, UINT flags) const {
  // Other flags are dropped. With LVNI_ALL nothing is wanted and the row after start matches at
  // once; with both flags a row needs both bits.
  const UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED);
  for (int i = std::max(0, start + 1); i < GetItemCount(); ++i) {
    const UINT s = rows_[static_cast<std::size_t>(i)].state;
    if (((want & LVNI_SELECTED) == 0 || (s & LVIS_SELECTED)) && ((want & LVNI_FOCUSED) == 0 || (s & LVIS_FOCUSED))) {
      return i;
    }
  }
  return -1;
}

int ListViewModel::GetSelectedCount() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; }));
}

// The search includes start itself, unlike GetNextItem, so a caller looking for the next match
// passes the found row plus 1.
int ListViewModel::FindItemData(DWORD itemData, int start) const {
  for (int i = std::max(0, start); i < GetItemCount(); ++i) {
    if (rows_[static_cast<std::size_t>(i)].data == itemData) return i;
  }
  return -1;
}

int ListViewModel::InsertColumn(int index, const ListViewColumn& column) {
  if (index < 0 || index > GetColumnCount()) index = GetColumnCount();
  columns_.insert(columns_.begin() + index, column);
  // Indexes at or after the new one move up; the new column shows at its index's position.
  for (int& o : order_) {
    if (o >= index) ++o;
  }
  // With order {2, 0, 1}, inserting at index 1 first renumbers to {3, 0, 2} and then gives {3, 1,
  // 0, 2}. Renumbering has to come first, or the new index would be raised too.
  order_.insert(order_.begin() + std::min<std::size_t>(static_cast<std::size_t>(index), order_.size()), index);
  LayoutChanged();
  InvalidateAll();
  return index;
}

bool ListViewModel::DeleteColumn(int index) {
  if (index < 0 || index >= GetColumnCount()) return false;
  columns_.erase(columns_.begin() + index);
  // The index is always found, because order_ is kept a permutation of the column indexes.
  // Deleting column 1 from {3, 1, 0, 2} leaves {3, 0, 2}, which the loop closes up to {2, 0, 1}.
  order_.erase(std::find(order_.begin(), order_.end(), index));
  for (int& o : order_) {
    if (o > index) --o;
  }
  LayoutChanged();
  InvalidateAll();
  return true;
}

const ListViewColumn* ListViewModel::GetColumn(int index) const {
  return index >= 0 && index < GetColumnCount() ? &columns_[static_cast<std::size_t>(index)] : nullptr;
}

int ListViewModel::GetColumnWidth(int index) const {
  const ListViewColumn* c = GetColumn(index);
  return c ? c->width : 0;
}

bool ListViewModel::SetColumnWidth(int index, int width) {
  if (index < 0 || index >= GetColumnCount()) return false;
  columns_[static_cast<std::size_t>(index)].width = std::max(0, width);
  LayoutChanged();
  InvalidateAll();
  return true;
}

bool ListViewModel::SetHeaderFormat(int index, int headerFormat) {
  if (index < 0 || index >= GetColumnCount()) return false;
  columns_[static_cast<std::size_t>(index)].headerFormat = headerFormat;
  LayoutChanged();
  return true;
}

bool ListViewModel::SetColumnOrder(std::span<const int> order) {
  if (static_cast<int>(order.size()) != GetColumnCount()) return false;
  std::vector<int> sorted(order.begin(), order.end());
  std::sort(sorted.begin(), sorted.end());
  // A permutation, once sorted, reads 0, 1, 2 and so on. {0, 0, 2} fails at the second place, so
  // duplicates are refused as well as indexes out of range.
  for (int i = 0; i < static_cast<int>(sorted.size()); ++i) {
    if (sorted[static_cast<std::size_t>(i)] != i) return false;
  }
  order_.assign(order.begin(), order.end());
  LayoutChanged();
  InvalidateAll();
  return true;
}

int ListViewModel::ColumnAtPosition(int position) const {
  return position >= 0 && position < static_cast<int>(order_.size()) ? order_[static_cast<std::size_t>(position)] : -1;
}

int ListViewModel::PositionOfColumn(int index) const {
  const auto it = std::find(order_.begin(), order_.end(), index);
  return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
}

int ListViewModel::TotalColumnWidth() const {
  return std::accumulate(columns_.begin(), columns_.end(), 0, [](int sum, const ListViewColumn& c) { return sum + c.width; });
}

void ListViewModel::SetClientSize(QSize size) {
  client_ = QSize(std::max(0, size.width()), std::max(0, size.height()));
  // A taller client shows more lines, which lowers the last allowed top line.
  ClampTop();
  LayoutChanged();
  InvalidateAll();
}

void ListViewModel::SetItemHeight(int height) {
  // At least 1, because GetCountPerPage and HitTest divide by it.
  itemHeight_ = std::max(1, height);
  ClampTop();
  LayoutChanged();
}

void ListViewModel::SetIconSpacing(QSize spacing) {
  // Both sides are divisors in the icon view's line and hit calculations, so neither may reach 0.
  iconSpacing_ = QSize(std::max(1, spacing.width()), std::max(1, spacing.height()));
  ClampTop();
  LayoutChanged();
}

// A client 500 wide with 96 pixel cells holds 5. One narrower than a cell still counts 1, so
// callers can divide by the result.
int ListViewModel::IconsPerLine() const { return std::max(1, client_.width() / iconSpacing_.width()); }

int ListViewModel::LineCount() const {
  if (mode_ == ListViewMode::Report) return GetItemCount();
  const int perLine = IconsPerLine();
  // Rounds up so that a partly filled last line counts: 11 cells at 5 per line make 3 lines.
  return (GetItemCount() + perLine - 1) / perLine;
}

int ListViewModel::GetTopIndex() const {
  if (GetItemCount() == 0) return 0;
  return mode_ == ListViewMode::Report ? topLine_ : std::min(GetItemCount() - 1, topLine_ * IconsPerLine());
}

int ListViewModel::GetCountPerPage() const {
  const int lineHeight = mode_ == ListViewMode::Report ? itemHeight_ : iconSpacing_.height();
  // Rounds down: 100 pixels at 17 per row give 5, and the sixth, partly visible row is not
  // counted. EnsureVisible relies on this to bring a row fully into view.
  return std::max(1, client_.height() / lineHeight);
}

void ListViewModel::ClampTop() {
  const int maxTop = std::max(0, LineCount() - GetCountPerPage());
  topLine_ = std::clamp(topLine_, 0, maxTop);
}

void ListViewModel::SetTopLine(int line) {
  const int before = topLine_;
  topLine_ = line;
  ClampTop();
  // Compared after clamping, so scrolling further at either end causes no repaint.
  if (topLine_ != before) {
    LayoutChanged();
    InvalidateAll();
  }
}

void ListViewModel::Scroll(int lines) { SetTopLine(topLine_ + lines); }

void ListViewModel::SetScrollX(int x) {
  // Columns 800 wide in a client of 500 allow 0 to 300. The icon view has no width to scroll, so
  // its limit is 0.
  const int maxX = std::max(0, (mode_ == ListViewMode::Report ? TotalColumnWidth() : 0) - client_.width());
  const int clamped = std::clamp(x, 0, maxX);
  if (clamped == scrollX_) return;
  scrollX_ = clamped;
  LayoutChanged();
  InvalidateAll();
}

void ListViewModel::EnsureVisible(int row, bool partialOk) {
  if (!ValidRow(row)) return;
  const int line = mode_ == ListViewMode::Report ? row : row / IconsPerLine();
  const int perPage = GetCountPerPage();
  if (partialOk) {
    const QRect r = GetItemRect(row);
    // Only the vertical position is checked; a row scrolled sideways still counts as visible.
    if (r.bottom() >= 0 && r.top() < client_.height()) return;
  }
  if (line < topLine_) {
    SetTopLine(line);
  } else if (line >= topLine_ + perPage) {
    SetTopLine(line - perPage + 1);
  }
}

QRect ListViewModel::GetItemRect(int row) const {
  if (!ValidRow(row)) return {};
  if (mode_ == ListViewMode::Report) {
    // Rows off screen get a rectangle too, with negative y above the top: at top 10 and height 17,
    // row 12 starts at 34 and row 9 at -17. The width is at least 1 so that InvalidateRect does
    // not drop the area of a list without columns.
    return QRect(-scrollX_, (row - topLine_) * itemHeight_, std::max(TotalColumnWidth(), 1), itemHeight_);
  }
  const int perLine = IconsPerLine();
  const int line = row / perLine;
  const int cell = row % perLine;
  return QRect(cell * iconSpacing_.width(), (line - topLine_) * iconSpacing_.height(), iconSpacing_.width(),
               iconSpacing_.height());
}

QRect ListViewModel::GetIconRect(int row) const {
  QRect r = GetItemRect(row);
  // The picture part is a square as wide as the cell: a 96 by 110 cell leaves the lower 14 pixels
  // to the caption.
  if (mode_ == ListViewMode::Icon && !r.isNull()) r.setHeight(std::min(r.height(), r.width()));
  return r;
}

QRect ListViewModel::GetSubItemRect(int row, int column) const {
  const QRect bounds = GetItemRect(row);
  const int position = PositionOfColumn(column);
  if (bounds.isNull() || position < 0) return {};
  int x = bounds.left();
  // Adds the widths in display order, not index order, up to the column's own position.
  for (int p = 0; p < position; ++p) x += GetColumnWidth(order_[static_cast<std::size_t>(p)]);
  return QRect(x, bounds.top(), GetColumnWidth(column), bounds.height());
}

int ListViewModel::HitTest(QPoint point, int* column) const {
  if (column) *column = -1;
  if (point.x() < 0 || point.y() < 0 || point.x() >= client_.width() || point.y() >= client_.height()) return -1;
  int row = -1;
  if (mode_ == ListViewMode::Report) {
    row = topLine_ + point.y() / itemHeight_;
    if (point.x() + scrollX_ >= TotalColumnWidth()) row = -1;
  } else {
    const int cell = point.x() / iconSpacing_.width();
    // Without the cell check, the strip right of the last whole cell would hit the next line: in a
    // client 500 wide with 96 pixel cells, x = 490 gives cell 5, which is the first of the line
    // below.
    if (cell < IconsPerLine()) row = (topLine_ + point.y() / iconSpacing_.height()) * IconsPerLine() + cell;
  }
  // Also turns the empty area below or after the last row into -1.
  if (!ValidRow(row)) return -1;
  if (column && mode_ == ListViewMode::Report) {
    int x = -scrollX_;
    for (int index : order_) {
      const int w = GetColumnWidth(index);
      if (point.x() >= x && point.x() < x + w) {
        *column = index;
        break;
      }
      x += w;
    }
  }
  return row;
}

// Calls do not nest: one call with true ends redraw-off, however often it was turned off.
void ListViewModel::SetRedraw(bool on) {
  if (redraw_ == on) return;
  redraw_ = on;
  if (on) {
    // Sent even if nothing changed, because layout notifications are dropped while redrawing is
    // off and not remembered.
    LayoutChanged();
    if (pendingInvalidate_) {
      // The pending state is emptied before the area is sent, so that a handler that turns
      // redrawing off again starts collecting afresh.
      pendingInvalidate_ = false;
      const QRect area = pendingArea_;
      pendingArea_ = QRect();
      InvalidateRect(area);
    }
  }
}

void ListViewModel::InvalidateRect(const QRect& area) {
  if (area.isEmpty()) return;
  if (!redraw_) {
    pendingInvalidate_ = true;
    // The united area is the bounding rectangle, so it can also cover rows between the changed
    // ones.
    pendingArea_ = pendingArea_.united(area);
    return;
  }
  if (notify.invalidate) notify.invalidate(area);
}

// Extended to at least 1 by 1, since InvalidateRect ignores empty areas and a list of size 0 would
// lose the request.
void ListViewModel::InvalidateAll() { InvalidateRect(QRect(QPoint(0, 0), client_.expandedTo(QSize(1, 1)))); }

void ListViewModel::UpdateWindow() {
  if (redraw_ && notify.update) notify.update();
}

void ListViewModel::LayoutChanged() {
  if (redraw_ && notify.layoutChanged) notify.layoutChanged();
}

}  // namespace tarvik

namespace tarvik {

void ListViewModel::ClickRow(int row, Qt::KeyboardModifiers modifiers) {
  if (!ValidRow(row)) {
    if (!(modifiers & (Qt::ControlModifier | Qt::ShiftModifier))) SetItemState(-1, 0, LVIS_SELECTED);
    return;
  }
  // Shift leaves the anchor in place, so later Shift clicks pivot on the same row: with anchor 3,
  // a click on 7 selects 3 to 7, and one on 1 then selects 1 to 3. Adding Ctrl keeps rows outside
  // the range as they are. Without a valid anchor the click is handled as one without Shift, which
  // sets the anchor.
  if ((modifiers & Qt::ShiftModifier) && ValidRow(anchor_)) {
    const int first = std::min(anchor_, row);
    const int last = std::max(anchor_, row);
    for (int i = 0; i < GetItemCount(); ++i) {
      const bool in = i >= first && i <= last;
      if (in || !(modifiers & Qt::ControlModifier)) ChangeState(i, in ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
  } else if (modifiers & Qt::ControlModifier) {
    ChangeState(row, GetItemState(row, LVIS_SELECTED) ^ LVIS_SELECTED, LVIS_SELECTED);
    anchor_ = row;
  } else {
    // The other rows are cleared before this one is selected, and the clicked row is skipped so
    // that a selected one is not reported as deselected and selected again.
    for (int i = 0; i < GetItemCount(); ++i) {
      if (i != row) ChangeState(i, 0, LVIS_SELECTED);
    }
    ChangeState(row, LVIS_SELECTED, LVIS_SELECTED);
    anchor_ = row;
  }
  // Every click on a row ends here, so a row that Ctrl has just deselected still takes the focus.
  ChangeState(row, LVIS_FOCUSED, LVIS_FOCUSED);
  EnsureVisible(row, false);
}

bool ListViewModel::NavigateKey(int key, Qt::KeyboardModifiers modifiers) {
  const int count = GetItemCount();
  if (count == 0) return false;
  const int focused = GetNextItem(-1, LVNI_FOCUSED);
  const int from = focused >= 0 ? focused : 0;
  const int perLine = mode_ == ListViewMode::Icon ? IconsPerLine() : 1;
  // A page is counted in cells: 3 whole lines of 5 cells move the focus by 15.
  const int page = GetCountPerPage() * perLine;
  int to = from;
  switch (key) {
    case Qt::Key_Up: to = from - perLine; break;
    case Qt::Key_Down: to = from + perLine; break;
    case Qt::Key_Left: if (mode_ != ListViewMode::Icon) return false; to = from - 1; break;
    case Qt::Key_Right: if (mode_ != ListViewMode::Icon) return false; to = from + 1; break;
    case Qt::Key_PageUp: to = from - page; break;
    case Qt::Key_PageDown: to = from + page; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = count - 1; break;
    default: return false;
  }
  // Without a focused row, every handled key goes to the first row, even End.
  if (focused < 0) to = 0;
  // A move past the end stops at the last row: with 12 cells, 5 per line, Down from cell 8 aims at
  // 13 and lands on 11.
  to = std::clamp(to, 0, count - 1);
  // Only Shift is passed on. With Ctrl included, ClickRow would toggle the target row instead of
  // selecting it.
  ClickRow(to, modifiers & Qt::ShiftModifier);
  return true;
}

}  // namespace tarvik
