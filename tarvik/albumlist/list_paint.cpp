/*
 * Works out the decisions behind the list's painting as free functions over plain values, with no
 * state kept between calls. The outline functions turn the selection of neighbouring rows or cells
 * into frame lines, the box functions place a cover's frame, and the last two turn a pointer
 * position into a rating and a record into an icon number. The selected indexes must arrive
 * sorted, since they are looked up by binary search.
 */
#include "albumlist/list_paint.h"

#include <algorithm>

namespace tarvik {

namespace {

constexpr int kStarWidth = 17;
constexpr int kPointsPerStar = 20;

// Callers pass neighbour indexes such as index - cellsPerRow unchecked; those before the first or
// past the last cell count as unselected, which closes the outline at the list's ends.
bool IsSelected(int index, int count, std::span<const int> selected) {
  if (index < 0 || index >= count) return false;
  return std::binary_search(selected.begin(), selected.end(), index);
}

// A half-open rectangle as QRect (whose right and bottom are the last pixel inside).
QRect Span(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

}  // namespace

FrameEdges SelectedRowFrame(bool previousSelected, bool nextSelected) {
  return FrameEdges{!previousSelected, !nextSelected, true, true};
}

CellOutline SelectedCellOutline(int index, int cellsPerRow, int count, std::span<const int> selected) {
  CellOutline out;
  if (cellsPerRow < 1) cellsPerRow = 1;
  const bool firstInRow = index % cellsPerRow == 0;
  const bool lastInRow = index % cellsPerRow == cellsPerRow - 1;
  const bool above = IsSelected(index - cellsPerRow, count, selected);
  const bool below = IsSelected(index + cellsPerRow, count, selected);
  out.edges.top = !above;
  out.edges.bottom = !below;
  // Row ends are tested first because consecutive indexes can lie on different lines: with 4 cells
  // per row, cell 4 starts a line and cell 3 ends the one above.
  out.edges.left = firstInRow || !IsSelected(index - 1, count, selected);
  out.edges.right = lastInRow || !IsSelected(index + 1, count, selected);
  // Where the block turns, the diagonal neighbour is outside it: one pixel closes the outline.
  if (above && !out.edges.left) out.topLeft = !IsSelected(index - cellsPerRow - 1, count, selected);
  if (above && !out.edges.right) out.topRight = !IsSelected(index - cellsPerRow + 1, count, selected);
  if (below && !out.edges.left) out.bottomLeft = !IsSelected(index + cellsPerRow - 1, count, selected);
  if (below && !out.edges.right) out.bottomRight = !IsSelected(index + cellsPerRow + 1, count, selected);
  return out;
}

QRect ThumbnailCellBox(int cellWidth, int edge) {
  // The box is one pixel larger than the cover on each side: width 96 and edge 64 give left 15 and
  // a box of 66 by 66 pixels.
  const int left = (cellWidth - edge) / 2 - 1;
  return Span(left, 5, left + edge + 2, edge + 7);
}

QRect SmallThumbnailBox(int cellLeft, const QRect& row, int edge) {
  const int top = row.top() + (row.height() - edge - 2) / 2;
  return Span(cellLeft + 2, top, cellLeft + edge + 4, top + edge + 2);
}

int RatingAtX(int x, int x0) {
  const int k = (x - x0) / kStarWidth;  // towards zero, so the pixels just left of x0 give star 0
  if (x - x0 < 0 || k < 0) return 0;
  if (k >= 5) return 100;
  // With x0 = 100, x = 120 is 3 pixels into the second star and gives 20, x = 125 gives 30 and x =
  // 129 gives 40.
  const int s = x0 + kStarWidth * k;
  if (x <= s + 3) return kPointsPerStar * k;
  if (x <= s + 11) return kPointsPerStar * k + kPointsPerStar / 2;
  return kPointsPerStar * k + kPointsPerStar;
}

int TypeIconOf(std::int32_t mediaType, std::uint32_t recordId, bool isSet) {
  if (mediaType > 0) return mediaType;
  const std::uint32_t b = recordId & 0xFFu;
  // This test must precede the b <= 101 one, which covers the same values: low byte 99 gives 5 for
  // a set and 1 otherwise.
  if (isSet && b >= 1 && b <= 99) return 5;
  if (b == 0) return 3;
  if (b <= 101) return 1;
  return 4;
}

}  // namespace tarvik
