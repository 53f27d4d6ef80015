// The report list: stretch arithmetic, the row look, pixels of painted rows, column fitting, the
// sortable list's header items, and the list driving a real tree view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPalette>
#include <QTreeView>

#include "ui_test_support.h"
#include "vlmimg/draw_helpers.h"
#include "vlmimg/report_list_ctrl.h"

using namespace vlmimg;

namespace {

// Fixed columns are taken off the available width first, and the rest is shared in proportion to
// the recorded widths. Each share is truncated and the last stretched column takes what is left:
// in the second case 420 - 100 = 320, 320 x 100 / 300 = 106, and 320 - 106 = 214. If the rest is
// below 5 pixels a stretched column, that minimum is shared instead: 15 gives 3, 3 and 9. With
// nothing to stretch, or recorded widths that add up to 0, the result is empty.
TEST(StretchWidths, ProportionalTable) {
  struct Case {
    std::vector<int> recorded;
    std::vector<bool> fixed;
    int available;
    std::vector<int> expected;  // -1: the column is not touched
  } cases[] = {
      {{100, 100, 200}, {false, false, false}, 420, {105, 105, 210}},
      {{100, 100, 200}, {false, true, false}, 420, {106, -1, 214}},
      // Less room than 5 pixels a stretched column: they share 5 each, in proportion.
      {{100, 100, 200}, {false, false, false}, 10, {3, 3, 9}},
      {{100, 100, 200}, {false, true, false}, 50, {3, -1, 7}},
      {{50, 50}, {false, false}, -300, {5, 5}},
      {{100, 100}, {true, true}, 420, {}},
      {{0, 0}, {false, false}, 420, {}},
      {{}, {}, 420, {}},
      {{1, 2, 3}, {false, false, false}, 1000, {166, 333, 501}},
      {{1, 2, 3}, {false, false, false}, 200000, {32767, 32767, 32767}},  // kept to a header's range
  };
  for (const Case& k : cases) EXPECT_EQ(ComputeStretchedWidths(k.recorded, k.fixed, k.available), k.expected);
}

// Column 1 keeps its width while its neighbours stretch, which shows that the list asks this
// virtual method for each column's part in the sharing.
class MiddleFixedList : public CReportListCtrl {
 public:
  BOOL IsFixedWidthColumn(int column) override { return column == 1; }
};

// Capturing records the current widths as proportions and applies them at once: 420 - 100 = 320 is
// split into 106 and 214. Later sizes are worked out from the recorded 100 and 200, not from the
// stretched widths, so rounding does not build up from one resize to the next.
TEST(ReportList, CaptureStretchesWithTheWindowUntilADividerIsDragged) {
  MiddleFixedList list;
  list.InsertColumn(0, "A", LVCFMT_LEFT, 100);
  list.InsertColumn(1, "B", LVCFMT_LEFT, 100);
  list.InsertColumn(2, "C", LVCFMT_LEFT, 200);
  list.SetWindowWidth(424);  // two 2-pixel edges leave 420
  list.CaptureColumnWidths();
  EXPECT_EQ(list.GetColumnWidth(0), 106);
  EXPECT_EQ(list.GetColumnWidth(1), 100);
  EXPECT_EQ(list.GetColumnWidth(2), 214);
  // A visible scroll bar takes its 17 pixels from the room for columns. Of the 500 left after the
  // fixed column, the first gets 500 x 100 / 300 = 166 and the last the remaining 334.
  list.SetVerticalScrollBar(true, 17);
  list.SetWindowWidth(621);  // 621 - 4 - 17 = 600 -> D = 500
  list.OnSize(0, 621, 100);
  EXPECT_EQ(list.GetColumnWidth(0), 166);
  EXPECT_EQ(list.GetColumnWidth(2), 334);
  EXPECT_EQ(list.GetRecordedWidths(), (std::vector<int>{100, 100, 200})) << "proportions stay those captured";
  // Once the user starts dragging a divider the widths are theirs, so the resize to 1000 must
  // leave them as they were.
  list.OnHeaderBeginTrack();
  list.SetWindowWidth(1000);
  list.OnSize(0, 1000, 100);
  EXPECT_EQ(list.GetColumnWidth(0), 166) << "stretching is off after a drag";
  EXPECT_FALSE(list.IsStretching());
}

// The look of a row depends on its own state and on whether the rows above and below are selected,
// so that a run of selected rows shares one outline. Only the first row of a run has a top edge
// and only the last a bottom edge. While the next row is selected the separator takes the fill
// colour and the side edges run over it.
TEST(ReportList, RowLookTable) {
  vlmtest::App();
  GetListColor(kListColorInvalidate);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  struct Case {
    const char* what;
    // In order: list focused, list enabled, separators shown, item state bits, row above selected,
    // row below selected.
    ReportRowState in;
    bool focusFrame, sides, top, bottom, over;
    COLORREF separator, frame, background;
  } cases[] = {
      {"single selected", {true, true, true, ODS_SELECTED, false, false}, false, true, true, true, false, face,
       GetListColor(0), GetListColor(1)},
      {"first of three", {true, true, true, ODS_SELECTED, false, true}, false, true, true, false, true,
       GetListColor(1), GetListColor(0), GetListColor(1)},
      {"middle of three", {true, true, true, ODS_SELECTED, true, true}, false, true, false, false, true,
       GetListColor(1), GetListColor(0), GetListColor(1)},
      {"last of three", {true, true, true, ODS_SELECTED, true, false}, false, true, false, true, false, face,
       GetListColor(0), GetListColor(1)},
      {"unfocused list", {false, true, true, ODS_SELECTED, false, false}, false, true, true, true, false, face,
       GetListColor(2), GetListColor(3)},
      {"focused row", {true, true, true, ODS_FOCUS, false, false}, true, false, false, false, false, face,
       GetListColor(2), GetSysColor(COLOR_WINDOW)},
      {"focus cue hidden", {true, true, true, ODS_FOCUS | ODS_NOFOCUSRECT, false, false}, false, false, false, false,
       false, face, GetListColor(0), GetSysColor(COLOR_WINDOW)},
      {"focused row, list not focused", {false, true, true, ODS_FOCUS, false, false}, false, false, false, false,
       false, face, GetListColor(2), GetSysColor(COLOR_WINDOW)},
      {"disabled selected", {true, false, true, ODS_SELECTED, false, false}, false, false, false, false, false, face,
       GetListColor(0), face},
      {"no separators", {true, true, false, ODS_SELECTED, false, true}, false, true, true, false, false,
       GetListColor(1), GetListColor(0), GetListColor(1)},
  };
  for (const Case& k : cases) {
    const ReportRowLook look = ComputeReportRowLook(k.in);
    EXPECT_EQ(look.focusFrame, k.focusFrame) << k.what;
    EXPECT_EQ(look.leftRightEdges, k.sides) << k.what;
    EXPECT_EQ(look.topEdge, k.top) << k.what;
    EXPECT_EQ(look.bottomEdge, k.bottom) << k.what;
    EXPECT_EQ(look.edgesOverSeparator, k.over) << k.what;
    EXPECT_EQ(look.separator, k.separator) << k.what;
    // The frame colour matters only where a focus frame or side edges are drawn, so the table's
    // value for the other rows is not compared.
    if (look.focusFrame || look.leftRightEdges) {
      EXPECT_EQ(look.frame, k.frame) << k.what;
    }
    EXPECT_EQ(look.background, k.background) << k.what;
  }
  // Text turns grey with the list disabled even when the row is not selected.
  EXPECT_EQ(ComputeReportRowLook({true, false, true, 0, false, false}).text, GetSysColor(COLOR_GRAYTEXT));
}

class SortedOnSecond : public CReportListCtrl {
 public:
  int GetSortColumn() override { return 1; }
};

// Five rows of 20 pixels in two 60-pixel columns, rows 1 to 3 selected; cells without text so
// that every pixel checked is fill, separator or frame.
QImage PaintFiveRows(CReportListCtrl& list, bool focused, bool enabled) {
  // The columns end at x = 120 in an image 150 wide, which leaves a strip on the right where
  // painting would be noticed. The list passed in has to be empty, as columns and rows are added
  // from index 0.
  list.InsertColumn(0, "A", LVCFMT_LEFT, 60);
  list.InsertColumn(1, "B", LVCFMT_LEFT, 60);
  for (int i = 0; i < 5; ++i) list.InsertItem(i, "");
  for (int i = 1; i <= 3; ++i) list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
  list.SetFocused(focused);
  list.SetEnabled(enabled);
  QImage image(150, 100, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  // Painting starts at row 0 with rows 20 high, so row n covers y = 20n to 20n + 19 and its
  // separator is the last of these lines.
  list.PaintRows(&painter, RECT{0, 0, 150, 100}, 0, 20);
  return image;
}

// The sample points follow from the geometry: x = 30 is inside the first column, 59 its separator,
// 90 inside the sort column and 119 the last pixel of the columns. Rows 1 to 3 cover y = 20 to 79,
// so the outline must open at 20 and close at 78, just above the separator at 79.
TEST(ReportList, PaintedRowsJoinTheSelectionOutline) {
  vlmtest::App();
  GetListColor(kListColorInvalidate);
  SortedOnSecond list;
  const QImage img = PaintFiveRows(list, true, true);
  using uitest::Pixel;
  const COLORREF frame = GetListColor(0), fill = GetListColor(1), face = GetSysColor(COLOR_BTNFACE);
  // Row 0, unselected: window fill, the sort column tinted, separators in the button face.
  EXPECT_EQ(Pixel(img, 30, 10), GetSysColor(COLOR_WINDOW));
  // Entry 5 is the tint of the sort column, here column 1.
  EXPECT_EQ(Pixel(img, 90, 10), GetListColor(5));
  EXPECT_EQ(Pixel(img, 59, 10), face);
  EXPECT_EQ(Pixel(img, 30, 19), face);
  // Row 1 starts the outline: top edge, sides; no edge between rows 1, 2 and 3.
  EXPECT_EQ(Pixel(img, 30, 20), frame);
  EXPECT_EQ(Pixel(img, 0, 30), frame);
  EXPECT_EQ(Pixel(img, 119, 30), frame);
  EXPECT_EQ(Pixel(img, 30, 30), fill);
  EXPECT_EQ(Pixel(img, 90, 30), fill) << "selected rows are not tinted in the sort column";
  EXPECT_EQ(Pixel(img, 30, 39), fill) << "separator between selected rows takes the fill";
  EXPECT_EQ(Pixel(img, 0, 39), frame) << "the sides reach over the separator";
  EXPECT_EQ(Pixel(img, 30, 40), fill) << "no top edge inside a run";
  EXPECT_EQ(Pixel(img, 59, 45), fill) << "no cell separator in selected rows";
  // Row 3 closes it: bottom edge above its separator line.
  EXPECT_EQ(Pixel(img, 30, 78), frame);
  EXPECT_EQ(Pixel(img, 30, 79), face);
  EXPECT_EQ(Pixel(img, 30, 90), GetSysColor(COLOR_WINDOW));
  // The mask removes the alpha byte that qRgb sets, since a COLORREF for black is plain 0.
  EXPECT_EQ(Pixel(img, 130, 30), qRgb(0, 0, 0) & 0xFFFFFF) << "nothing right of the columns";
}

// Losing the focus swaps the selection colours, entry 3 for the fill and entry 2 for the frame. A
// disabled list paints selected rows in the button face without a frame.
TEST(ReportList, UnfocusedAndDisabledLists) {
  vlmtest::App();
  GetListColor(kListColorInvalidate);
  using uitest::Pixel;
  {
    CReportListCtrl list;
    const QImage img = PaintFiveRows(list, false, true);
    EXPECT_EQ(Pixel(img, 30, 30), GetListColor(3));
    EXPECT_EQ(Pixel(img, 30, 20), GetListColor(2));
  }
  {
    SortedOnSecond list;
    const QImage img = PaintFiveRows(list, true, false);
    EXPECT_EQ(Pixel(img, 30, 30), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(Pixel(img, 0, 30), GetSysColor(COLOR_BTNFACE)) << "no frame in a disabled list";
    EXPECT_EQ(Pixel(img, 90, 10), GetListColor(5)) << "unselected sort cells are still tinted";
  }
}

// The fake measure gives 6 pixels a character, so the results do not depend on fonts. The width is
// the widest text plus 9, where the heading counts with 4 extra: "Name" needs 24 + 4 = 28 against
// 6 for "a", and ten characters need 60 + 9 = 69.
TEST(ReportList, FitColumnToContent) {
  CReportListCtrl list;
  list.SetTextMeasure([](const std::string& s) { return int(s.size()) * 6; });
  list.InsertColumn(0, "Name", LVCFMT_LEFT, 10);
  list.FitColumnToContent(0);
  EXPECT_EQ(list.GetColumnWidth(0), 10) << "an empty list keeps its width";
  list.InsertItem(0, "a");
  list.FitColumnToContent(0);
  EXPECT_EQ(list.GetColumnWidth(0), 24 + 4 + 9) << "the heading plus 4 is the least";
  list.InsertItem(1, "abcdefghij");
  list.FitColumnToContent(0);
  EXPECT_EQ(list.GetColumnWidth(0), 69);
  // Columns that do not exist are ignored, and column 0 keeps its width.
  list.FitColumnToContent(7);
  list.FitColumnToContent(-1);
  list.InsertItem(2, std::string(100000, 'w'));
  list.FitColumnToContent(0);
  EXPECT_EQ(list.GetColumnWidth(0), kReportMaxColumnWidth) << "widths are kept to what a header can hold";
}

// The overrides count the repaint requests instead of carrying them out, so a test can tell
// whether the rows, the header or neither were asked to repaint.
class CountingSortable : public CSortableReportListCtrl {
 public:
  void InvalidateList() override { ++lists; }
  void InvalidateHeader() override { ++headers; }
  int lists = 0, headers = 0;
};

TEST(SortableReportList, SortColumnOwnsTheHeaderItem) {
  vlmtest::App();
  // The arrows come from the language library's resources, so it has to be loaded before the sort
  // column is set.
  vlmtest::EnglishLibrary english;
  CountingSortable list;
  for (int c = 0; c < 3; ++c) list.InsertColumn(c, "C", LVCFMT_LEFT, 50);
  // Inserting columns may ask for repaints too, so the counters start again before each step that
  // is checked.
  list.lists = list.headers = 0;
  list.SetSortColumn(1, plat::FALSE);
  EXPECT_EQ(list.SortArrows().GetImageCount(), 2) << "bitmap 205 holds two 9 x 8 arrows";
  EXPECT_TRUE(list.IsHeaderItemOwnerDrawn(1));
  EXPECT_FALSE(list.IsHeaderItemOwnerDrawn(0));
  EXPECT_GE(list.headers, 1);
  list.lists = list.headers = 0;
  list.SetSortColumn(1, plat::TRUE);
  EXPECT_EQ(list.lists + list.headers, 0) << "a change of direction alone invalidates nothing";
  EXPECT_TRUE(list.GetSortDescending());
  // A sort column of -1 means none: no header item stays owner-drawn, and the rows are repainted
  // because the tinted column has changed.
  list.SetSortColumn(-1, plat::FALSE);
  for (int c = 0; c < 3; ++c) EXPECT_FALSE(list.IsHeaderItemOwnerDrawn(c));
  EXPECT_GE(list.lists, 1);
  list.SetSortColumn(99, plat::FALSE);  // beyond the columns: stored, nothing owner-drawn
  for (int c = 0; c < 3; ++c) EXPECT_FALSE(list.IsHeaderItemOwnerDrawn(c));
}

class SelectionCounter : public CReportListCtrl {
 public:
  void OnSelectionChanged() override { ++changes; }
  int changes = 0;
};

// Insert positions outside the list are moved to a valid one, and the real position is returned:
// -5 in an empty list gives 0, and 99 with one row gives 1. Reads of missing rows or columns
// answer empty or 0, and writes answer false.
TEST(ReportList, ItemStatesAndBadInput) {
  SelectionCounter list;
  EXPECT_EQ(list.InsertItem(-5, "first"), 0);
  EXPECT_EQ(list.InsertItem(99, "last"), 1);
  EXPECT_EQ(list.GetItemText(1, 0), "last");
  EXPECT_EQ(list.GetItemText(7, 0), "");
  EXPECT_FALSE(list.SetItemText(-1, 0, "x"));
  EXPECT_FALSE(list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED));
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  // Setting the focus counts as a change of its own, while the repeated selection above does not.
  // That makes 2 changes from three calls.
  list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
  EXPECT_EQ(list.changes, 2) << "only real changes of selection or focus count";
  EXPECT_EQ(list.GetSelectedCount(), 1);
  EXPECT_FALSE(list.SetColumnOrder({0, 0}));
  EXPECT_FALSE(list.SetColumnWidth(3, 10));
  EXPECT_EQ(list.GetColumnWidth(-2), 0);
}

TEST(ReportList, HundredsOfColumnsAndTenThousandRowsPaint) {
  vlmtest::App();
  CReportListCtrl list;
  for (int c = 0; c < 300; ++c) list.InsertColumn(c, "c" + std::to_string(c), c % 2, 5);
  for (int i = 0; i < 10000; ++i) list.InsertItem(i, std::to_string(i));
  for (int i = 0; i < 10000; i += 3) list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
  QImage image(400, 300, QImage::Format_RGB32);
  QPainter painter(&image);
  // Only rows 9990 to 9999 are left, 170 of the 300 pixels, so painting has to stop at the last
  // row.
  list.PaintRows(&painter, RECT{0, 0, 400, 300}, 9990, 17);
  // A negative first row and a row height of 0 must neither crash nor loop for ever.
  list.PaintRows(&painter, RECT{0, 0, 400, 300}, -4, 0);
  // The window is far narrower than 300 x 5 = 1500 pixels, so the minimum is shared out and each
  // column stays at 5.
  list.SetWindowWidth(50);
  list.CaptureColumnWidths();
  int total = 0;
  for (int c = 0; c < 300; ++c) total += list.GetColumnWidth(c);
  EXPECT_EQ(total, 1500) << "at least 5 pixels a column";
}

// The list is the view's model and drawing source, while selection, header widths and size pass
// between the two in both directions. The view is declared first so that it outlives the list.
TEST(ReportListView, DrivesATreeView) {
  vlmtest::App();
  GetListColor(kListColorInvalidate);
  QTreeView tree;
  tree.resize(300, 200);
  SelectionCounter list;
  list.InsertColumn(0, "Title", LVCFMT_LEFT, 100);
  list.InsertColumn(1, "Length", LVCFMT_RIGHT, 100);
  list.Attach(&tree);
  for (int i = 0; i < 20; ++i) list.InsertItem(i, "Track " + std::to_string(i + 1));
  EXPECT_EQ(tree.model()->rowCount(), 20);
  EXPECT_EQ(tree.header()->sectionSize(1), 100);
  EXPECT_EQ(tree.model()->headerData(1, Qt::Horizontal).toString(), "Length");
  tree.show();
  tree.selectionModel()->select(tree.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(list.GetItemState(2, LVIS_SELECTED), LVIS_SELECTED) << "the view's selection reaches the list";
  EXPECT_GE(list.changes, 1);
  list.SetItemState(4, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_TRUE(tree.selectionModel()->isRowSelected(4, QModelIndex())) << "and the list's reaches the view";
  list.CaptureColumnWidths();
  tree.resize(500, 200);
  // The resize must be delivered to the view before the list can stretch its columns, so pending
  // events are run first.
  QApplication::processEvents();
  EXPECT_GT(list.GetColumnWidth(0), 150) << "stretching follows the widget's size";
  EXPECT_EQ(tree.header()->sectionSize(0), list.GetColumnWidth(0));
  const QImage shot = tree.viewport()->grab().toImage();
  const QRect row2 = tree.visualRect(tree.model()->index(2, 0));
  // Whether the view really gets the focus depends on the window system, so the expected fill
  // follows the actual state: entry 1 with focus, entry 3 without.
  EXPECT_EQ(uitest::Pixel(shot, row2.left() + 40, row2.center().y()), GetListColor(tree.hasFocus() ? 1 : 3))
      << "selected rows take the selection fill of the list's focus state";
  list.DeleteAllItems();
  EXPECT_EQ(tree.model()->rowCount(), 0);
  // Detaching takes the model away from the view, which itself stays alive.
  list.Detach();
  EXPECT_EQ(tree.model(), nullptr);
}

}  // namespace
