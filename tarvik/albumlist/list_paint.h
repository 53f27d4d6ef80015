#pragma once
// What the album list's painting decides, apart from the drawing itself: the state one report
// paint shares between its rows, the frame around runs of selected rows and blocks of selected
// thumbnails, the boxes the covers go in, the stars under a pointer and the media-type icon.
// Rectangles are half-open: right and bottom are the first pixel outside.
#include <QRect>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "albumlist/column_table.h"
#include "plat/types.h"
#include "vlmimg/dib.h"

namespace tarvik {

// Scheme entries of the list colours (vlmimg::GetListColor) that the list paints with.
enum ListColourRole : int {
  kSchemeFrameFocused = 0,
  kSchemeFillFocused = 1,
  kSchemeFrameUnfocused = 2,  // also the focus rectangle
  kSchemeFillUnfocused = 3,
  kSchemeSortTint = 5,
  kSchemeMarked = 7,
  kSchemeMarkedSelectedFocused = 8,
  kSchemeMarkedSelectedUnfocused = 9,
};

// The width of the expand glyph area at the start of a report row.
inline constexpr int kGlyphAreaWidth = 14;

// What every row of one report paint shares; made once per paint, never per row.
struct ListPaintState {
  // offsets[k] is the x of display position k within a row; offsets[count] the row's width.
  std::array<int, kListColumnCount + 1> offsets{};
  std::array<int, kListColumnCount> order{};  // list view column index at each display position
  int count = 0;
  bool focused = false;  // the list view had the focus when the paint began
  vlmimg::COLORREF frame = 0;
  vlmimg::COLORREF selectedFill = 0;
  int lastRow = -1;  // the row drawn before, and whether it was selected
  bool lastSelected = false;
};

// The lines of a selected row's frame: runs of selected rows share one frame.
struct FrameEdges {
  bool top = false;
  bool bottom = false;
  bool left = false;
  bool right = false;
  bool operator==(const FrameEdges&) const = default;
};
FrameEdges SelectedRowFrame(bool previousSelected, bool nextSelected);

// The outline of a selected thumbnail cell within its block of selected cells: the edges that
// border unselected cells, and the corner pixels where a block turns.
struct CellOutline {
  FrameEdges edges;
  bool topLeft = false, topRight = false, bottomLeft = false, bottomRight = false;
  bool operator==(const CellOutline&) const = default;
};
// `selected` holds the selected cell indexes in ascending order; indexes outside 0..count-1
// count as unselected.
CellOutline SelectedCellOutline(int index, int cellsPerRow, int count, std::span<const int> selected);

// The framed box of a cover in a thumbnail cell of width w (cell coordinates) for edge t.
QRect ThumbnailCellBox(int cellWidth, int edge);
// The framed box of a small cover at the start of a report row (the row's first cell starts at
// cellLeft).
QRect SmallThumbnailBox(int cellLeft, const QRect& row, int edge);

// The rating a pointer at x gives over stars that start at x0: 17 pixels and 20 points a star, a
// half star in its middle, the value of the stars before it over its left 4 pixels.
int RatingAtX(int x, int x0);

// The media-type icon of an item: its media type when above 0, else by the low byte of its record
// id (the first disc's for a set; a set without discs gives 1).
int TypeIconOf(std::int32_t mediaType, std::uint32_t recordId, bool isSet);

}  // namespace tarvik
