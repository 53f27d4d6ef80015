// The album list's painting: report rows drawn one by one with a state shared by the whole paint
// (set glyphs, small covers, rating stars, sort-column tint, grid lines and one frame around each
// run of selected rows), and the thumbnail view's cells (framed cover, two text lines and one
// outline around each block of selected cells).
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <optional>

#include "albumlist/album_list_widget.h"
#include "albumlist/list_ctrl.h"
#include "albumlist/list_paint.h"
#include "engine/thumbnail_cache.h"
#include "vlmimg/draw_helpers.h"
#include "vlmimg/image_list.h"
#include "vlmimg/ui_types.h"

namespace tarvik {

using namespace plat;
using vlmimg::COLORREF;
using vlmimg::GetSysColor;
using vlmimg::ToQColor;

namespace {

// Size in bytes of the stack buffers that OnDrawItem and PaintThumbnailCell hand to GetCellText;
// the same constant is passed as the limit, so buffer and limit change together.
constexpr int kCellTextSize = 2048;
constexpr int kTypeIconHalf = 8;

// A half-open rectangle as QRect.
QRect Span(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }
// QRect::right() and bottom() answer the last pixel inside, one less than the edge wanted here.
// These two give the half-open edge that Span expects: a rectangle at x 10 and 5 wide gives 15,
// not 14.
int RightOf(const QRect& r) { return r.x() + r.width(); }
int BottomOf(const QRect& r) { return r.y() + r.height(); }

// Empty and inverted rectangles are dropped here, so callers may pass an intersection that came
// out empty, or a cell narrower than the glyph area cut from it.
void Fill(QPainter& painter, const QRect& r, COLORREF colour) {
  if (r.width() > 0 && r.height() > 0) painter.fillRect(r, ToQColor(colour));
}

// A one-pixel frame drawn inside the rectangle.
void FrameRect(QPainter& painter, const QRect& r, COLORREF colour) {
  // Four one-pixel strips: top, bottom, left, right. All lie inside the rectangle, so a frame
  // never touches the neighbouring row or cell.
  Fill(painter, Span(r.left(), r.top(), RightOf(r), r.top() + 1), colour);
  Fill(painter, Span(r.left(), BottomOf(r) - 1, RightOf(r), BottomOf(r)), colour);
  Fill(painter, Span(r.left(), r.top(), r.left() + 1, BottomOf(r)), colour);
  Fill(painter, Span(RightOf(r) - 1, r.top(), RightOf(r), BottomOf(r)), colour);
}

// The box of a cover: a frame of the button face around white, then the cover (or the media-type
// icon when the disc has none and the box is big enough for it).
void DrawCoverBox(QPainter& painter, const QRect& box, CThumbnailCache* cache, DWORD thumbnailId,
                  const vlmimg::ImageList* typeIcons, int typeIcon) {
  Fill(painter, box, vlmimg::RGB(255, 255, 255));
  FrameRect(painter, box, GetSysColor(vlmimg::COLOR_BTNFACE));
  const QRect inner = box.adjusted(1, 1, -1, -1);
  bool drawn = false;
  if (cache != nullptr && thumbnailId != 0) {
    // The index from Lookup is used by Draw under one hold of the lock, so the entry cannot move
    // between the two calls. PaintThumbnails already holds this lock around all its cells, so it
    // must allow the same thread to enter again.
    CriticalSectionGuard guard(cache->Lock());
    const int index = cache->Lookup(thumbnailId);
    if (index >= 0) drawn = cache->Draw(&painter, index, inner.left(), inner.top()) != FALSE;
  }
  // At 16 pixels the icon just fits: inner starts at 1 and is 14 wide, the centre is 8, and the
  // corner 8 - 8 = 0, so the icon covers 0 to 15. A smaller box stays white inside its frame.
  if (!drawn && box.width() > 15) {
    const QPoint centre(inner.left() + inner.width() / 2, inner.top() + inner.height() / 2);
    const QPoint corner(centre.x() - kTypeIconHalf, centre.y() - kTypeIconHalf);
    if (typeIcons == nullptr || !typeIcons->Draw(&painter, typeIcon, corner.x(), corner.y())) {
      // Without the icon pictures a plain disc stands for every medium.
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(ToQColor(GetSysColor(vlmimg::COLOR_BTNSHADOW)));
      painter.setBrush(ToQColor(GetSysColor(vlmimg::COLOR_BTNFACE)));
      // The half-pixel offset makes the one-pixel pen fill whole pixels: the outline runs from 0.5
      // to 15.5 and the pen adds half a pixel each side, which gives the same 16-pixel square as
      // an icon.
      painter.drawEllipse(QRectF(corner.x() + 0.5, corner.y() + 0.5, 15, 15));
      painter.setBrush(ToQColor(vlmimg::RGB(255, 255, 255)));
      painter.drawEllipse(QRectF(centre.x() - 2.5, centre.y() - 2.5, 5, 5));
      painter.restore();
    }
  }
}

// The expand glyph of a set in the 14 x 14 square: the glyph picture, or a plain box with + or -
// when there is none.
void DrawExpandGlyph(QPainter& painter, const QRect& square, bool expanded, const vlmimg::ImageList* glyphs) {
  // Both pictures must be there, 0 for a collapsed set and 1 for an expanded one; with fewer, the
  // box below is drawn instead.
  if (glyphs != nullptr && glyphs->GetImageCount() >= 2) {
    glyphs->Draw(&painter, expanded ? 1 : 0, square.left(), square.top());
    return;
  }
  const QColor ink = ToQColor(GetSysColor(vlmimg::COLOR_GRAYTEXT));
  const QRect box(square.left() + 2, square.top() + 2, 9, 9);
  painter.save();
  painter.setPen(ink);
  painter.setBrush(Qt::NoBrush);
  // A one-pixel pen makes drawRect cover one pixel more than the rectangle's size, so the box is
  // shrunk by one to come out 9 x 9.
  painter.drawRect(box.adjusted(0, 0, -1, -1));
  painter.setPen(ToQColor(GetSysColor(vlmimg::COLOR_WINDOWTEXT)));
  // Offset 4 is the middle of the 9 pixels. The strokes run from offset 2 to 6, which leaves one
  // clear pixel between the sign and the frame on each side.
  const int midY = box.top() + 4, midX = box.left() + 4;
  painter.drawLine(box.left() + 2, midY, box.left() + 6, midY);
  if (!expanded) painter.drawLine(midX, box.top() + 2, midX, box.top() + 6);
  painter.restore();
}

// Runs its function when the scope ends, however it ends.
template <class F>
struct AtScopeEnd {
  F run;
  // Runs on an early return and on an exception too. A copy of the object would run the function a
  // second time, so build it in place.
  ~AtScopeEnd() { run(); }
};
// Lets the braces at the point of use deduce the lambda's type, which has no name to write.
template <class F>
AtScopeEnd(F) -> AtScopeEnd<F>;

}  // namespace

// A control without a widget counts as unfocused, so it paints with the unfocused colours.
bool CAlbumListView::HasFocus() const {
  const AlbumListWidget* widget = control_->widget;
  return widget != nullptr && widget->hasFocus();
}

// Brings the colour table up to date, then takes one of three ways: a plain fill when there is no
// window, PaintThumbnails for the icon mode, or the report rows. For the rows it erases what they
// leave uncovered, works out the shared state once and calls OnDrawItem from the top row down.
void CAlbumListView::OnPaint(QPainter& painter, const QRect& updateArea) {
  if (coloursStale) {
    (void)vlmimg::GetListColor(vlmimg::kListColorInvalidate);
    // The invalidating call comes first so that the values read here are fresh ones. The whole
    // table is replaced before the flag is cleared, so no paint mixes old and new colours.
    for (int i = 0; i < static_cast<int>(colours.size()); ++i) colours[static_cast<std::size_t>(i)] = vlmimg::GetListColor(i);
    coloursStale = false;
  }
  CTarvikListCtrl* c = control_;
  if (!IsWindow()) {
    Fill(painter, updateArea, GetSysColor(vlmimg::COLOR_WINDOW));
    return;
  }
  if (Mode() == ListViewMode::Icon) {
    if (!updateArea.isEmpty()) PaintThumbnails(painter, updateArea);
    return;
  }
  // A paint started from inside a row's drawing has nothing left to do.
  if (c->paintState != nullptr) return;
  OnEraseBackground(painter, updateArea);
  ListPaintState state;
  // Focus is read once for the paint, so every row takes its frame and fill from the same pair of
  // colours.
  state.focused = HasFocus();
  state.frame = colours[state.focused ? kSchemeFrameFocused : kSchemeFrameUnfocused];
  state.selectedFill = colours[state.focused ? kSchemeFillFocused : kSchemeFillUnfocused];
  const std::vector<int> order = GetColumnOrder();
  // The cap limits the writes below to order[kListColumnCount - 1] and offsets[kListColumnCount],
  // whatever number of columns the list reports.
  state.count = std::min(static_cast<int>(order.size()), kListColumnCount);
  for (int k = 0; k < state.count; ++k) {
    state.order[static_cast<std::size_t>(k)] = order[static_cast<std::size_t>(k)];
    // A running sum that starts from offsets[0], which has to be 0. Widths 100, 60 and 80 give 0,
    // 100, 160, 240, and the column shown at place k covers offsets[k] to offsets[k + 1].
    state.offsets[static_cast<std::size_t>(k) + 1] =
        state.offsets[static_cast<std::size_t>(k)] + GetColumnWidth(order[static_cast<std::size_t>(k)]);
  }
  // This points at a local variable. The guard is declared after the state and so is destroyed
  // before it, which clears the pointer while the state still exists, even when drawing throws.
  c->paintState = &state;
  AtScopeEnd end{[c] {
    c->paintState = nullptr;
    // Values loaded for the rows just drawn were read inside one batch.
    if (c->paintBatchOpen) {
      // The flag goes down even without a database, so the next paint starts with no batch marked
      // open.
      c->paintBatchOpen = FALSE;
      if (c->database) (void)c->database->EndBatch();
    }
  }};
  const int count = GetItemCount();
  painter.save();
  painter.setClipRect(updateArea);
  for (int row = GetTopIndex(); row >= 0 && row < count; ++row) {
    const QRect bounds = GetItemRect(row);
    // Rows run downwards, so the first one at or below the client's bottom edge ends the loop. A
    // row that only misses the update area is skipped, as later rows may still meet it.
    if (bounds.top() >= ClientSize().height()) break;
    if (!bounds.intersects(updateArea)) continue;
    c->OnDrawItem(painter, row, bounds);
  }
  painter.restore();
}

// Fills only the client area that no row covers; rows paint their own background in OnDrawItem. A
// new gap around the rows has to be added here or it keeps old pixels.
void CAlbumListView::OnEraseBackground(QPainter& painter, const QRect& area) {
  if (Mode() == ListViewMode::Icon) return;  // the thumbnail paint fills its own background
  const COLORREF window = GetSysColor(vlmimg::COLOR_WINDOW);
  const QSize client = ClientSize();
  const int count = GetItemCount();
  // An empty list is handled first because the code below asks for the rectangle of row count - 1,
  // which would be -1.
  if (count == 0) {
    Fill(painter, QRect(QPoint(0, 0), client).intersected(area), window);
    return;
  }
  // Right of the last column.
  const int rowsRight = TotalColumnWidth() - ScrollX();
  // With columns 500 wide in all and the view scrolled by 120, the rows end at 380; a client 600
  // wide then gets 380 to 600 filled over its full height. The fills above and below the rows stop
  // at the same edge, so the areas do not overlap.
  if (rowsRight < client.width()) Fill(painter, Span(rowsRight, 0, client.width(), client.height()).intersected(area), window);
  // Above the first visible row (nothing while the rows start right under the header).
  const QRect top = GetItemRect(GetTopIndex());
  if (top.top() > 0) Fill(painter, Span(0, 0, std::min(rowsRight, client.width()), top.top()).intersected(area), window);
  // Below the last row, once it is in view.
  if (GetTopIndex() + GetCountPerPage() >= count) {
    const int bottom = BottomOf(GetItemRect(count - 1));
    if (bottom < client.height()) {
      Fill(painter, Span(0, bottom, std::min(rowsRight, client.width()), client.height()).intersected(area), window);
    }
  }
}

// Works only during OnPaint, which supplies the shared state; any other call returns at once. It
// picks the row's colours, draws the cells in display order, then puts the frame over them, so
// cell fills cannot wipe it out.
void CTarvikListCtrl::OnDrawItem(QPainter& painter, int row, const QRect& bounds) {
  if (paintState == nullptr) return;
  ListPaintState& ps = *paintState;
  const std::array<std::uint32_t, 12>& scheme = listView.colours;
  const DWORD data = listView.GetItemData(row);
  const UINT state = listView.GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED);
  const bool selected = (state & LVIS_SELECTED) != 0;
  const int count = listView.GetItemCount();
  // A row the store does not know is drawn from an empty item, so it still gets its background,
  // grid lines and frame.
  ListItem* stored = itemStore.Find(data);
  ListItem blank;
  ListItem& item = stored != nullptr ? *stored : blank;
  const bool isSet = item.IsGroup();
  const bool isMember = item.groupId != 0;
  // A set has no cover of its own and borrows that of its first disc, which needs memberIds to
  // hold at least one entry.
  const DWORD thumbnailId = isSet ? item.memberIds.front() : data;
  CThumbnailCache* cache = view == 3 ? thumbnailCache : nullptr;
  const bool nextSelected = selected && row + 1 < count && listView.GetItemState(row + 1, LVIS_SELECTED) != 0;

  // Colours of the row.
  COLORREF text = GetSysColor(vlmimg::COLOR_WINDOWTEXT);
  COLORREF fill = GetSysColor(vlmimg::COLOR_WINDOW);
  bool marked = false;
  if (selected) {
    // Selection wins over the mark, and the mark over the grey text of a set's disc. IsRowMarked
    // is therefore not asked for a selected row.
    fill = ps.selectedFill;
  } else if (IsRowMarked(data)) {
    marked = true;
    fill = scheme[kSchemeMarked];
  } else if (isMember) {
    text = GetSysColor(vlmimg::COLOR_GRAYTEXT);
  }

  QRect rowRect = bounds;
  const int clientWidth = listView.ClientSize().width();
  if (gridLines) {
    // The row's last pixel line is the grid line. Between two selected rows it takes the selection
    // fill, so the run shows no seam. The row is then one pixel shorter, which keeps the cells off
    // the line.
    Fill(painter, Span(rowRect.left(), BottomOf(rowRect) - 1, RightOf(rowRect), BottomOf(rowRect)),
         nextSelected ? fill : GetSysColor(vlmimg::COLOR_BTNFACE));
    rowRect.setHeight(rowRect.height() - 1);
  }

  const int sortPosition = highlightSortColumn ? SortColumnPosition() : -1;
  const int sortColumn = sortPosition >= 0 ? listView.ColumnAtPosition(sortPosition) : -1;
  bool thumbnailPlaced = false;
  char buffer[kCellTextSize];
  // The glyph sits 1 pixel into the glyph area, centred vertically.
  auto drawGlyph = [&](const QRect& area) {
    // For a cell from 0 to 17 the middle is 18 / 2 = 9, so the 14-pixel square covers 2 to 16.
    const int middle = (area.top() + BottomOf(area) + 1) / 2;
    DrawExpandGlyph(painter, QRect(area.left() + 1, middle - 7, 14, 14), (item.flags & kItemExpanded) != 0,
                    expandGlyphs.get());
  };
  for (int k = 0; k < ps.count; ++k) {
    // k is the place on screen, while column is the list's own index and tableRow the entry in the
    // column table. The offsets go by k, and text and sorting go by column.
    QRect cell = Span(rowRect.left() + ps.offsets[static_cast<std::size_t>(k)], rowRect.top(),
                      rowRect.left() + ps.offsets[static_cast<std::size_t>(k) + 1], BottomOf(rowRect));
    if (RightOf(cell) <= 0 || cell.left() >= clientWidth || cell.width() <= 0) continue;
    const int column = ps.order[static_cast<std::size_t>(k)];
    // A column outside the table gets -1: its background is still painted, but no text is fetched
    // for it.
    const int tableRow = column >= 0 && column < columnCount ? columns[static_cast<std::size_t>(column)] : -1;
    COLORREF cellFill = fill;
    // The tint is kept to plain rows; on a selected or marked row it would break the even fill,
    // and the discs of a set stay untinted.
    if (column == sortColumn && !isMember && !selected && !marked) cellFill = vlmimg::GetListColor(kSchemeSortTint);
    QRect textRect = cell;
    if (gridLines && !selected) {
      Fill(painter, Span(RightOf(cell) - 1, cell.top(), RightOf(cell), BottomOf(cell)), GetSysColor(vlmimg::COLOR_BTNFACE));
      cell.setWidth(cell.width() - 1);
      textRect = cell;
    } else {
      // The text loses one pixel on the right here as well, as it does beside a grid line, so
      // right-aligned text does not shift when the row is selected.
      textRect.setWidth(textRect.width() - 1);
    }
    QRect glyphArea;
    if (k == 0) {
      // The first column shown keeps this strip on every row, with or without a glyph, so the
      // texts line up. It takes the row's fill and not the sort tint.
      glyphArea = Span(cell.left(), cell.top(), cell.left() + kGlyphAreaWidth, BottomOf(cell));
      Fill(painter, glyphArea, fill);
      cell.setLeft(cell.left() + kGlyphAreaWidth);
      textRect.setLeft(cell.left());
    }
    Fill(painter, cell, cellFill);
    int leftMargin = 4, rightMargin = 1;

    if (tableRow == kColumnRating) {
      // While the pointer is over this rating cell, the value under it is shown in place of the
      // stored one. Only 0 to 100 counts as such a value.
      const bool hover = ratingColumn == column && ratingRow == row && ratingValue >= 0 && ratingValue <= 100;
      const int rating = item.GetValue(kColumnRating);
      if ((hover || rating > 0) && cell.width() > 2) {
        vlmimg::RECT stars = vlmimg::FromQRect(cell);
        stars.left += 2;
        vlmimg::DrawStarRating(&painter, &stars, cellFill, hover ? ratingValue : rating, hover ? TRUE : FALSE);
        // The stars end the cell with continue, which skips the common glyph drawing further down,
        // so a set whose first column is the rating needs its glyph drawn here.
        if (k == 0 && isSet) drawGlyph(glyphArea);
        continue;
      }
    }

    QRect box;
    // One cover per row, in a cell that is not the rating. A cover size of 32 moves the text in by
    // 42. A disc inside a set gets that margin but no cover, and 8 more, so its text starts at 50,
    // under its set's.
    if (view == 3 && !thumbnailPlaced && tableRow != kColumnRating) {
      thumbnailPlaced = true;
      leftMargin = smallThumbSize + 10;
      if (!isMember) box = SmallThumbnailBox(cell.left(), rowRect, smallThumbSize);
      rightMargin = 4;
    }

    // Cleared for each cell, since a column without a table entry skips GetCellText and would
    // otherwise repeat the text of the cell before.
    buffer[0] = 0;
    if (tableRow >= 0) GetCellText(data, item, column, buffer, kCellTextSize);
    if (isMember) leftMargin += 8;
    UINT flags;
    const bool rightAligned = tableRow >= 0 && (ListColumn(tableRow).format & kColumnRightAligned) != 0;
    if (rightAligned) {
      rightMargin = 4;
      flags = vlmimg::DT_RIGHT | vlmimg::DT_VCENTER | vlmimg::DT_SINGLELINE | vlmimg::DT_NOPREFIX | vlmimg::DT_END_ELLIPSIS;
    } else {
      flags = vlmimg::DT_VCENTER | vlmimg::DT_SINGLELINE | vlmimg::DT_NOPREFIX | vlmimg::DT_NOCLIP | vlmimg::DT_END_ELLIPSIS;
    }
    COLORREF ink = text;
    // The check for an empty mixedText comes first: without it an unset text would equal every
    // empty cell.
    if (!selected && (tableRow == kColumnRating || (!mixedText.empty() && mixedText == buffer))) {
      ink = GetSysColor(vlmimg::COLOR_GRAYTEXT);
    }
    if (buffer[0] != 0) {
      painter.save();
      // Intersecting keeps the clip to the update area that OnPaint set; replacing it would let
      // the text run outside the area being painted.
      if (rightAligned) painter.setClipRect(cell, Qt::IntersectClip);
      painter.setPen(ToQColor(ink));
      vlmimg::RECT r = vlmimg::FromQRect(textRect);
      vlmimg::GdiDrawText(&painter, buffer, &r, flags, leftMargin, rightMargin);
      painter.restore();
    }
    if (k == 0 && isSet) drawGlyph(glyphArea);
    if (!box.isNull()) DrawCoverBox(painter, box, cache, thumbnailId, typeIcons.get(), GetTypeIcon(data));
  }

  // The focus rectangle of an unselected row, and the frame that a run of selected rows shares.
  const bool hasFocus = ps.focused;
  // With grid lines on, rowRect stops above the line. Between two selected rows the side lines use
  // the full bounds, otherwise each grid line would leave a one-pixel gap in the frame.
  const QRect frameRect = gridLines && nextSelected ? bounds : rowRect;
  if ((state & LVIS_FOCUSED) && !selected && hasFocus) {
    FrameRect(painter, rowRect, scheme[kSchemeFrameUnfocused]);
  } else if (selected) {
    bool previousSelected = false;
    if (row > 0) {
      // The row drawn just before is known from the shared state. When it was skipped, for example
      // because it lies outside the update area, the list is asked.
      previousSelected = ps.lastRow == row - 1 ? ps.lastSelected : listView.GetItemState(row - 1, LVIS_SELECTED) != 0;
    }
    const FrameEdges edges = SelectedRowFrame(previousSelected, nextSelected);
    const int l = rowRect.left(), r = RightOf(rowRect), t = rowRect.top(), b = BottomOf(frameRect);
    if (edges.top) Fill(painter, Span(l, t, r, t + 1), ps.frame);
    if (edges.bottom) Fill(painter, Span(l, BottomOf(rowRect) - 1, r, BottomOf(rowRect)), ps.frame);
    Fill(painter, Span(l, t, l + 1, b), ps.frame);
    Fill(painter, Span(r - 1, t, r, b), ps.frame);
  }
  // Must be set at the end of every drawn row, selected or not, because the next row reads both
  // values to decide on its top edge.
  ps.lastRow = row;
  ps.lastSelected = selected;
}

// Answers by the kind of row. A track row asks about its record and track. A set is marked when
// any of its discs is, and a disc inside a set never is: with discs 11, 12 and 13 and only 12
// marked, the set's row shows the mark and the row of 12 does not.
BOOL CTarvikListCtrl::IsRowMarked(DWORD itemData) {
  if (!host) return FALSE;
  if (view == 2) {
    // In view 2 the item data is not a record id but packs a place in pageRecords and a track. A
    // place outside the list or holding 0 has no record to ask about.
    const int index = TrackRowRecordIndex(itemData);
    if (index < 0 || index >= static_cast<int>(pageRecords.size())) return FALSE;
    const DWORD record = pageRecords[static_cast<std::size_t>(index)];
    if (record == 0) return FALSE;
    return host->IsItemMarked(record, TrackRowTrackIndex(itemData)) == S_OK ? TRUE : FALSE;
  }
  const ListItem* item = itemStore.Find(itemData);
  if (item != nullptr && item->IsGroup()) {
    for (DWORD disc : item->memberIds) {
      if (host->IsItemMarked(disc, -1) == S_OK) return TRUE;
    }
    return FALSE;
  }
  if (item != nullptr && item->groupId != 0) return FALSE;
  return host->IsItemMarked(itemData, -1) == S_OK ? TRUE : FALSE;
}

// A set shows the icon of its first disc, chosen with that disc's id and media type. Media type 0
// is passed when the item is not in the store.
int CTarvikListCtrl::GetTypeIcon(DWORD itemData) {
  const ListItem* item = itemStore.Find(itemData);
  if (item != nullptr && item->IsGroup()) {
    const DWORD first = item->memberIds.front();
    const ListItem* disc = itemStore.Find(first);
    return TypeIconOf(disc != nullptr ? disc->mediaType : 0, first, true);
  }
  return TypeIconOf(item != nullptr ? item->mediaType : 0, itemData, false);
}

bool CTarvikListCtrl::OnItemChanging(int row, UINT oldState, UINT newState) {
  // Row 0 is repainted whole when its state changes, so its frame's top line follows.
  if (row == 0 && oldState != newState) {
    const QRect bounds = listView.GetItemRect(0);
    // A bottom edge at or above 0 means the row is scrolled out of view, and there is nothing to
    // repaint.
    if (BottomOf(bounds) > 0) listView.InvalidateRect(bounds);
  }
  return true;
}

void CAlbumHeaderCtrl::DrawItem(QPainter& painter, int column, const QRect& area) {
  CTarvikListCtrl* c = control_;
  const ListViewColumn* def = c->listView.GetColumn(column);
  if (def == nullptr) return;
  plat::DRAWITEMSTRUCT item;
  item.CtlType = plat::ODT_HEADER;
  item.itemID = column;
  item.hDC = &painter;
  item.rcItem = area;
  // The sign of the first sort key holds the direction: negative is descending. Without sort keys
  // the arrow direction defaults to ascending.
  const bool descending = c->sortKeyCount > 0 && c->sortKeys[0] < 0;
  vlmimg::DrawHeaderItemText(&item, c->sortArrows.get(), descending ? TRUE : FALSE, def->title,
                             (def->format & LVCFMT_RIGHT) != 0);
}

void CAlbumListView::PaintThumbnails(QPainter& painter, const QRect& area) {
  CTarvikListCtrl* c = control_;
  const COLORREF window = GetSysColor(vlmimg::COLOR_WINDOW);
  const int count = GetItemCount();
  if (count == 0) {
    Fill(painter, area, window);
    return;
  }
  std::vector<int> selected;
  // The selection is gathered once, in ascending order, because each cell's outline depends on its
  // selected neighbours and not just on its own state.
  for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED)) selected.push_back(i);
  const int perRow = IconsPerLine();
  const QSize client = ClientSize();
  // Whatever the cells do not cover is window colour; the cells paint over it.
  Fill(painter, area, window);
  // Held over the whole loop, so the cache cannot change between two cells of one paint. The guard
  // is built inside the optional and exists only when there is a cache.
  auto guard = c->thumbnailCache != nullptr ? std::optional<CriticalSectionGuard>(std::in_place, c->thumbnailCache->Lock())
                                            : std::nullopt;
  for (int i = std::max(GetTopIndex(), 0); i < count; ++i) {
    const QRect cell = GetItemRect(i);
    if (cell.top() >= client.height()) break;
    if (!cell.intersects(area)) continue;
    PaintThumbnailCell(painter, i, cell, perRow, selected);
  }
}

void CAlbumListView::PaintThumbnailCell(QPainter& painter, int index, const QRect& cellRect, int cellsPerRow,
                                        std::span<const int> selected) {
  CTarvikListCtrl* c = control_;
  const bool focused = HasFocus();
  const DWORD data = GetItemData(index);
  const UINT state = GetItemState(index, LVIS_SELECTED | LVIS_FOCUSED | LVIS_DROPHILITED);
  const bool isSelected = (state & LVIS_SELECTED) != 0;
  const bool dropped = (state & LVIS_DROPHILITED) != 0;
  const int w = cellRect.width(), h = cellRect.height(), t = c->thumbSize;

  painter.save();
  // From here all coordinates are relative to the cell, and the clip keeps long texts inside it.
  // Both last until the restore at the end.
  painter.translate(cellRect.topLeft());
  painter.setClipRect(QRect(0, 0, w, h));
  COLORREF fill = GetSysColor(vlmimg::COLOR_WINDOW);
  // A drop target takes the focused fill even when the list lacks the focus, as is usual while
  // something is dragged in from elsewhere.
  if (isSelected || dropped) fill = colours[focused || dropped ? kSchemeFillFocused : kSchemeFillUnfocused];
  Fill(painter, QRect(0, 0, w, h), fill);

  ListItem* stored = c->itemStore.Find(data);
  ListItem blank;
  ListItem& item = stored != nullptr ? *stored : blank;
  if (stored != nullptr && !item.ValuesLoaded()) c->LoadSetValues(data, item);
  const DWORD thumbnailId = item.IsGroup() ? item.memberIds.front() : data;

  DrawCoverBox(painter, ThumbnailCellBox(w, t), c->thumbnailCache, thumbnailId, c->typeIcons.get(), c->GetTypeIcon(data));

  // Two centred lines under the cover: the artist (when there is one), then the title.
  QRect band = Span(4, t + 9, w - 4, h - 4);
  const int lineHeight = painter.fontMetrics().height();
  // The mark colours only the text band, not the whole cell. With a cell of 120 x 160 and covers
  // of 100, the band runs from 4 to 116 across and from 109 to 156 down.
  if (c->IsRowMarked(data)) {
    const int role = isSelected || dropped ? (focused ? kSchemeMarkedSelectedFocused : kSchemeMarkedSelectedUnfocused)
                                           : kSchemeMarked;
    Fill(painter, band, colours[static_cast<std::size_t>(role)]);
  }
  painter.setPen(ToQColor(GetSysColor(vlmimg::COLOR_WINDOWTEXT)));
  const UINT lineFlags = vlmimg::DT_CENTER | vlmimg::DT_SINGLELINE | vlmimg::DT_END_ELLIPSIS | vlmimg::DT_NOPREFIX;
  char buffer[kCellTextSize];
  // GetCellText wants a column index, so the table entry is searched among the columns in use. The
  // answer -1 means the column is absent, and its line is left out.
  auto columnOf = [c](int tableRow) {
    for (int k = 0; k < c->columnCount; ++k) {
      if (c->columns[static_cast<std::size_t>(k)] == tableRow) return k;
    }
    return -1;
  };
  const int artistColumn = columnOf(kColumnArtist), titleColumn = columnOf(kColumnTitle);
  buffer[0] = 0;
  if (artistColumn >= 0) c->GetCellText(data, item, artistColumn, buffer, kCellTextSize);
  if (buffer[0] != 0) {
    vlmimg::RECT line{band.left(), band.top(), RightOf(band), band.top() + lineHeight};
    vlmimg::GdiDrawText(&painter, buffer, &line, lineFlags);
    // Moves the title one line down, but only after an artist was drawn: with a band top of 109
    // and lines of 15 the title starts at 124, and without an artist at 109.
    band.setTop(band.top() + lineHeight);
  }
  // Without this the artist would be drawn again as the title when there is no title column.
  buffer[0] = 0;
  if (titleColumn >= 0) c->GetCellText(data, item, titleColumn, buffer, kCellTextSize);
  if (buffer[0] != 0) {
    vlmimg::RECT line{band.left(), band.top(), RightOf(band), band.top() + lineHeight};
    vlmimg::GdiDrawText(&painter, buffer, &line, lineFlags);
  }

  // The outline: a focus frame on an unselected cell, the block outline on selected ones.
  if ((state & LVIS_FOCUSED) && !isSelected && focused) {
    FrameRect(painter, QRect(0, 0, w, h), colours[kSchemeFrameUnfocused]);
  } else if (isSelected) {
    const COLORREF edge = colours[focused ? kSchemeFrameFocused : kSchemeFrameUnfocused];
    // The outline depends on where the cell sits in the grid, hence the cells per row and the
    // total count. Corners come as separate flags and are single pixels, so a corner can be closed
    // even when neither edge line through it is drawn.
    const CellOutline o = SelectedCellOutline(index, cellsPerRow, GetItemCount(), selected);
    if (o.edges.top) Fill(painter, QRect(0, 0, w, 1), edge);
    if (o.edges.bottom) Fill(painter, QRect(0, h - 1, w, 1), edge);
    if (o.edges.left) Fill(painter, QRect(0, 0, 1, h), edge);
    if (o.edges.right) Fill(painter, QRect(w - 1, 0, 1, h), edge);
    if (o.topLeft) Fill(painter, QRect(0, 0, 1, 1), edge);
    if (o.topRight) Fill(painter, QRect(w - 1, 0, 1, 1), edge);
    if (o.bottomLeft) Fill(painter, QRect(0, h - 1, 1, 1), edge);
    if (o.bottomRight) Fill(painter, QRect(w - 1, h - 1, 1, 1), edge);
  }
  painter.restore();
}

}  // namespace tarvik
