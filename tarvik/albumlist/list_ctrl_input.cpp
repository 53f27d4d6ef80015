// The album list's input beyond the list's own selection handling: sets that expand into their
// discs, the keys the host turns into commands, a click on a cover that opens the quick view, the
// hand cursor, and ratings set by pointing at the stars of the rating column and clicking.
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <algorithm>

#include "albumlist/album_list_widget.h"
#include "albumlist/list_ctrl.h"
#include "albumlist/list_paint.h"

namespace tarvik {

using namespace plat;

namespace {

// Turns mouse, key and timer events on the album list into set toggles, host commands, quick view
// openings and rating writes. Pointer moves keep one hovered cell in the view, and each change of
// cell ends the control's rating preview and begins another. A click ends the preview with a
// write, which sends the value to the host and starts a pause timer; until that fires, the preview
// methods do nothing. The hover timer covers a pointer that leaves unnoticed. The header part fits
// a column to its widest text on a double click.
constexpr int kHoverTimerId = 1242;
constexpr int kHoverTimerMs = 100;
constexpr int kWritePauseTimerId = 1244;
constexpr int kWritePauseMs = 500;
constexpr LONG kCommandDelete = 32056;
constexpr LONG kCommandSpace = 40026;
constexpr int kDividerTextPadding = 12;

// View 0 is the one outside this range that the code below handles. View 3 counts as a report view
// and also shows covers, so tests for covers name 0 and 3 together.
bool IsReportView(int view) { return view >= 1 && view <= 3; }

}  // namespace

// ---- sets ----

BOOL CAlbumListView::ToggleSet(int row, int mode) {
  // Mode 1 only expands, mode 2 only collapses, and any other value, such as the 0 a glyph click
  // passes, toggles. FALSE means nothing changed: row out of range, not a set with members, or
  // already in the state asked for.
  CTarvikListCtrl* c = control_;
  if (row < 0 || row >= GetItemCount()) return FALSE;
  const DWORD data = GetItemData(row);
  ListItem* set = c->itemStore.Find(data);
  if (set == nullptr || set->memberIds.empty()) return FALSE;
  const bool rowSelected = GetItemState(row, LVIS_SELECTED) != 0;
  bool rowsChanged = false;
  if (set->flags & kItemExpanded) {
    if (mode == 1) return FALSE;
    // The discs sit right below their set in memberIds order, so deleting row + 1 again and again
    // removes them all: for a set at row 4 with two discs, row 5 is deleted twice. The comparison
    // stops the loop at the first row that is not the expected disc, so rows of other sets stay.
    for (DWORD member : set->memberIds) {
      if (row + 1 >= GetItemCount() || GetItemData(row + 1) != member) break;
      DeleteItem(row + 1);
      rowsChanged = true;
    }
    set->flags &= ~kItemExpanded;
  } else {
    if (mode == 2) return FALSE;
    // The discs join the selection only when the set is part of a larger one.
    const UINT state = rowSelected && GetSelectedCount() > 1 ? LVIS_SELECTED : 0;
    int at = row;
    // Each insert's returned row is the base for the next, which keeps memberIds order; the
    // collapse loop relies on that order. A set at row 4 with three discs fills rows 5 to 7 and
    // leaves at on 7, the row scrolled into view below.
    for (DWORD member : set->memberIds) at = InsertItem(at + 1, member, state);
    set->flags |= kItemExpanded;
    rowsChanged = true;
    EnsureVisible(at, false);
  }
  InvalidateRow(row);
  c->InvalidateSelectionCache();
  if (rowsChanged) InvalidateSelectedRows();
  return TRUE;
}

int CAlbumListView::HitTestGlyph(QPoint point) const {
  const int row = HitTest(point);
  if (row < 0) return -1;
  const QRect bounds = GetItemRect(row);
  // The glyph area is half open: its left edge counts, the pixel at left + kGlyphAreaWidth already
  // belongs to the cell's content.
  return point.x() >= bounds.left() && point.x() < bounds.left() + kGlyphAreaWidth ? row : -1;
}

// ---- keys ----

bool CAlbumListView::OnKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // The keypad modifier is deliberately not in this mask, since plus and minus below are accepted
  // only with it.
  if (modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) return false;
  CTarvikListCtrl* c = control_;
  switch (key) {
    case Qt::Key_Delete:
      if (c->host) (void)c->host->ExecCommand(kCommandDelete);
      return true;
    case Qt::Key_Space:
      if (c->host) (void)c->host->ExecCommand(kCommandSpace);
      return true;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
      if (!(modifiers & Qt::KeypadModifier)) return false;
      // Without a focused row the lookup gives -1, which ToggleSet rejects; the key still counts
      // as handled.
      ToggleSet(GetNextItem(-1, LVNI_FOCUSED), key == Qt::Key_Plus ? 1 : 2);
      return true;
    default:
      return false;
  }
}

// ---- mouse ----

bool CAlbumListView::HitCell(QPoint point, int* row, int* column) const {
  if (Mode() != ListViewMode::Report) return false;
  if (point.y() < 0 || point.x() < 0 || point.x() >= ClientSize().width() || point.y() >= ClientSize().height()) {
    return false;
  }
  // The outputs are written only on success, so callers preset them to -1 and must not use them
  // after false.
  int hitColumn = -1;
  const int hitRow = HitTest(point, &hitColumn);
  if (hitRow < 0 || hitColumn < 0 || hitColumn >= GetColumnCount()) return false;
  *row = hitRow;
  *column = hitColumn;
  return true;
}

void CAlbumListView::EndHover() {
  CTarvikListCtrl* c = control_;
  // The preview must end before the hover cell is reset, because EndRatingPreview needs the old
  // row and column to repaint that cell.
  if (hoverActive) c->EndRatingPreview(hoverRow, hoverColumn, false);
  hoverActive = false;
  hoverRow = hoverColumn = -1;
  if (hoverTimer != 0) {
    c->KillControlTimer(hoverTimer);
    hoverTimer = 0;
  }
}

// Order matters: a glyph click wins, then a rating write, and only a click that neither consumed
// reaches selection and the quick view.
bool CAlbumListView::OnLButtonDown(QPoint point, Qt::KeyboardModifiers modifiers) {
  CTarvikListCtrl* c = control_;
  if (IsReportView(c->view)) {
    if (c->view == 1 || c->view == 3) {
      const int glyphRow = HitTestGlyph(point);
      if (glyphRow >= 0) {
        ToggleSet(glyphRow, 0);
        return true;  // the click neither selects nor changes the selection
      }
    }
    if (c->interactiveRatings && hoverActive) {
      int row = -1, column = -1;
      BOOL written = FALSE;
      if (HitCell(point, &row, &column)) {
        // The press may land in another cell than the last move. The preview is moved there first,
        // because EndRatingPreview writes only for the cell that holds the preview.
        if (row != hoverRow || column != hoverColumn) {
          c->EndRatingPreview(hoverRow, hoverColumn, false);
          c->BeginRatingPreview(row, column, point);
        }
        written = c->EndRatingPreview(row, column, true);
      } else {
        c->EndRatingPreview(hoverRow, hoverColumn, false);
      }
      // The preview has already ended above, so the hover state is cleared here directly; EndHover
      // would end it a second time.
      hoverActive = false;
      hoverRow = hoverColumn = -1;
      if (hoverTimer != 0) {
        c->KillControlTimer(hoverTimer);
        hoverTimer = 0;
      }
      // A click on a column without ratings, or during the write pause, wrote nothing and goes on
      // as an ordinary selecting click.
      if (written) return true;
    }
  }
  // The list's own selection handling, then a single click on a cover opens the quick view.
  const int row = HitTest(point);
  ClickRow(row, modifiers);
  if ((c->view == 0 || c->view == 3) && IsWindow() && c->oneClickOpen &&
      !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) && row >= 0 && c->CoverBoxOfRow(row).contains(point)) {
    (void)c->ShowQuickView();
  }
  return true;
}

bool CAlbumListView::OnLButtonDblClk(QPoint point, Qt::KeyboardModifiers) {
  // A double click on a glyph was two toggles already; it must not open anything.
  return IsReportView(control_->view) && HitTestGlyph(point) >= 0;
}

void CAlbumListView::OnMouseMove(QPoint point, Qt::KeyboardModifiers) {
  CTarvikListCtrl* c = control_;
  // Stored even when ratings are off, as the timer falls back on this point when there is no
  // widget to ask.
  hoverPoint = point;
  if (!c->interactiveRatings || !IsReportView(c->view)) return;
  int row = -1, column = -1;
  if (HitCell(point, &row, &column)) {
    // Any cell is tracked as hovered, not just rating cells; the preview methods check the column
    // themselves and ignore the others.
    if (!hoverActive) {
      hoverRow = row;
      hoverColumn = column;
      hoverActive = true;
      c->BeginRatingPreview(row, column, point);
    } else if (row == hoverRow && column == hoverColumn) {
      c->UpdateRatingPreview(row, column, point);
    } else {
      c->EndRatingPreview(hoverRow, hoverColumn, false);
      hoverRow = row;
      hoverColumn = column;
      c->BeginRatingPreview(row, column, point);
    }
    if (hoverTimer == 0) {
      c->SetControlTimer(kHoverTimerId, kHoverTimerMs);
      hoverTimer = kHoverTimerId;
    }
  } else if (hoverActive) {
    EndHover();
  }
}

void CAlbumListView::OnMouseLeave() {
  if (hoverActive || hoverTimer != 0) EndHover();
}

void CAlbumListView::OnTimer(int timerId) {
  if (timerId != kHoverTimerId) return;
  CTarvikListCtrl* c = control_;
  // The pointer may have left without a move reaching the list (another window over it, a
  // scroll): look where it is now.
  QPoint point = hoverPoint;
  bool overList = true;
  if (c->widget != nullptr) {
    QWidget* viewport = c->widget->viewport();
    const QPoint global = QCursor::pos();
    overList = QApplication::widgetAt(global) == viewport;
    point = viewport->mapFromGlobal(global);
  }
  int row = -1, column = -1;
  // The timer only ends a hover. Moving the preview to another cell is left to OnMouseMove.
  if (!overList || !HitCell(point, &row, &column)) EndHover();
}

Qt::CursorShape CAlbumListView::OnSetCursor(QPoint point) const {
  const CTarvikListCtrl* c = control_;
  if (c->oneClickOpen && (c->view == 0 || c->view == 3)) {
    const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers();
    if (!(modifiers & (Qt::ControlModifier | Qt::ShiftModifier))) {
      const int row = HitTest(point);
      if (row >= 0 && c->CoverBoxOfRow(row).contains(point)) return Qt::PointingHandCursor;
    }
  }
  if (IsReportView(c->view) && c->ratingRow >= 0 && c->ratingColumn >= 0) {
    int row = -1, column = -1;
    if (HitCell(point, &row, &column) && row == c->ratingRow && column == c->ratingColumn) {
      // A rating column shown first keeps its glyph area's own cursor.
      const bool shownFirst = PositionOfColumn(column) == 0;
      if (!shownFirst || point.x() >= GetItemRect(row).left() + kGlyphAreaWidth) return Qt::PointingHandCursor;
    }
  }
  return Qt::ArrowCursor;
}

QRect CTarvikListCtrl::CoverBoxOfRow(int row) const {
  // An empty rectangle contains no point, so callers can test the result directly for rows without
  // a cover.
  if (row < 0 || row >= listView.GetItemCount()) return {};
  if (view == 0) {
    QRect box = listView.GetIconRect(row);
    GetThumbnailFrame(box);
    return box;
  }
  if (view == 3) {
    const ListItem* item = itemStore.Find(listView.GetItemData(row));
    if (item != nullptr && item->groupId != 0) return {};  // discs of a set show no cover
    QRect box = listView.GetItemRect(row);
    GetThumbnailFrame(box);
    return box;
  }
  return {};
}

// ---- ratings ----

int CTarvikListCtrl::RatingFromPoint(int row, int column, QPoint point) {
  if (listView.GetColumnCount() == 0) return -1;
  const QRect cell = listView.GetSubItemRect(row, column);
  if (cell.isNull() || cell.width() <= 0) return -1;
  const bool shownFirst = listView.PositionOfColumn(column) == 0;
  // The stars start 2 pixels into the cell, and after the glyph area too when the column is shown
  // first. A cell with left edge 100 in a later position gives x0 = 102.
  const int x0 = cell.left() + (shownFirst ? 2 + kGlyphAreaWidth : 2);
  return RatingAtX(point.x(), x0);
}

void CTarvikListCtrl::BeginRatingPreview(int row, int column, QPoint point) {
  // A nonzero ratingTimer means a rating was just written; no preview starts until OnTimer clears
  // it.
  if (ratingTimer != 0) return;
  if (column < 0 || column >= columnCount || columns[static_cast<std::size_t>(column)] != kColumnRating) return;
  ratingColumn = column;
  ratingRow = row;
  ratingValue = RatingFromPoint(row, column, point);
  listView.InvalidateRect(listView.GetSubItemRect(row, column));
}

void CTarvikListCtrl::UpdateRatingPreview(int row, int column, QPoint point) {
  if (ratingTimer != 0) return;
  if (column < 0 || column >= columnCount || columns[static_cast<std::size_t>(column)] != kColumnRating) return;
  // The pointer entered this cell during the write pause, when BeginRatingPreview refused. The
  // first move after the pause starts the preview here.
  if (ratingColumn < 0) {
    BeginRatingPreview(row, column, point);
    return;
  }
  const int value = RatingFromPoint(row, column, point);
  if (value != ratingValue) {
    ratingValue = value;
    listView.InvalidateRect(listView.GetSubItemRect(row, column));
  }
}

// Returns TRUE only when a rating was handed on for writing, which tells the click handler to skip
// selection. With write false it just drops the preview and repaints the cell.
BOOL CTarvikListCtrl::EndRatingPreview(int row, int column, bool write) {
  if (column < 0) return FALSE;
  if (ratingTimer != 0 || column >= columnCount || columns[static_cast<std::size_t>(column)] != kColumnRating) {
    return FALSE;
  }
  BOOL written = FALSE;
  // The range test also drops the -1 that stands for no rating under the pointer.
  if (write && host && ratingValue >= 0 && ratingValue <= 100 && ratingRow == row && ratingColumn == column) {
    WriteRating(row, ratingValue);
    listView.SetItemState(row, LVIS_FOCUSED, LVIS_FOCUSED);
    // Previews wait until the host has stored the rating and the row shows it.
    SetControlTimer(kWritePauseTimerId, kWritePauseMs);
    ratingTimer = kWritePauseTimerId;
    written = TRUE;
  }
  listView.InvalidateRect(listView.GetSubItemRect(row, column));
  ratingColumn = ratingRow = ratingValue = -1;
  return written;
}

void CTarvikListCtrl::WriteRating(int row, int value) {
  if (!host || value < 0 || value > 100) return;
  const DWORD data = listView.GetItemData(row);
  if (view == 2) {
    const int index = TrackRowRecordIndex(data);
    // A track row's id holds a position in pageRecords, not a record id. A 0 at that position
    // marks a removed record, and nothing is sent for it.
    if (index < 0 || index >= static_cast<int>(pageRecords.size())) return;
    const DWORD record = pageRecords[static_cast<std::size_t>(index)];
    if (record != 0) (void)host->SetRating(record, TrackRowTrackIndex(data), value);
    return;
  }
  const ListItem* item = itemStore.Find(data);
  // Rating a set rates each of its discs with a separate call; the set's own id is never sent.
  // Track index -1 is passed wherever the row is not a track.
  if (item != nullptr && item->IsGroup()) {
    // A copy: the host may refresh rows while it stores the ratings.
    const std::vector<std::uint32_t> discs = item->memberIds;
    for (DWORD disc : discs) (void)host->SetRating(disc, -1, value);
    return;
  }
  (void)host->SetRating(data, -1, value);
}

void CTarvikListCtrl::OnTimer(int timerId) {
  if (timerId != kWritePauseTimerId) return;
  // Killing the timer makes the pause fire once per write.
  KillControlTimer(kWritePauseTimerId);
  ratingTimer = 0;
}

void CTarvikListCtrl::OnSetFocus() {
  if (widget != nullptr && !widget->hasFocus()) widget->setFocus(Qt::OtherFocusReason);
}

// ---- header ----

void CAlbumHeaderCtrl::OnLButtonDblClk(QPoint point) {
  CTarvikListCtrl* c = control_;
  const int position = DividerAt(point.x());
  if (position < 0) return;
  const int column = c->listView.ColumnAtPosition(position);
  const ListViewColumn* def = c->listView.GetColumn(column);
  if (def == nullptr) return;
  // The texts of the first column end in spaces meanwhile, so the width leaves room for the glyphs.
  doubleClicking = true;
  const QFontMetrics metrics(c->widget != nullptr ? c->widget->font() : QApplication::font());
  // The title's width is the starting minimum, so an empty list still fits its heading. With a
  // title of 40 pixels and a widest text of 95, the column becomes 107 wide.
  int width = metrics.horizontalAdvance(QString::fromStdString(def->title)) + kDividerTextPadding;
  char buffer[2048];
  for (int row = 0; row < c->listView.GetItemCount(); ++row) {
    // Cleared for each row, so a row that supplies no text is not measured with the text of the
    // row before.
    buffer[0] = 0;
    c->OnGetDispInfo(row, column, buffer, sizeof buffer);
    width = std::max(width, metrics.horizontalAdvance(QString::fromUtf8(buffer)) + kDividerTextPadding);
  }
  // Reset before the width is applied, so that later requests for texts get them without the
  // measuring spaces.
  doubleClicking = false;
  c->listView.SetColumnWidth(column, width);
  c->OnColumnResized(column, width);
}

}  // namespace tarvik
