// The headless list view: row states and their notifications, columns in display order, geometry
// and hit tests, the list's own mouse and key selection, and redrawing while it is off.
#include "albumlist/list_view.h"

#include <gtest/gtest.h>

namespace albumtest {
namespace {

using tarvik::ListViewModel;
using tarvik::ListViewMode;
using tarvik::LVIS_FOCUSED;
using tarvik::LVIS_SELECTED;
using tarvik::LVNI_FOCUSED;
using tarvik::LVNI_SELECTED;

// One itemChanged notice. The defaulted equality lets a test compare the recorded notices as one
// vector, so their order and number count too.
struct Change {
  int row;
  unsigned oldState;
  unsigned newState;
  bool operator==(const Change&) const = default;
};

// Row i carries the item data 100 + i. Rows 20 high in a client area of 300 by 100 give five rows
// to a page, and the scrolling and hit tests count on those sizes.
ListViewModel& Rows(ListViewModel& list, int count, ListViewMode mode = ListViewMode::Report) {
  list.Create(mode, QSize(300, 100));
  list.SetItemHeight(20);
  for (int i = 0; i < count; ++i) list.InsertItem(i, 100 + static_cast<plat::DWORD>(i));
  return list;
}

// GetNextItem looks after the row it is given, so the walk starts at -1, yields ascending rows and
// ends at the first negative answer.
std::vector<int> Selected(const ListViewModel& list) {
  std::vector<int> rows;
  for (int r = list.GetNextItem(-1, LVNI_SELECTED); r >= 0; r = list.GetNextItem(r, LVNI_SELECTED)) rows.push_back(r);
  return rows;
}

TEST(ListView, StateChangesAreAnnouncedAndTheFocusBelongsToOneRow) {
  ListViewModel list;
  Rows(list, 4);
  std::vector<Change> changes;
  list.notify.itemChanged = [&](int row, plat::UINT o, plat::UINT n) { changes.push_back({row, o, n}); };
  list.SetItemState(1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  // Row 1 must lose the focus for row 2 to gain it, and that loss is announced first. Row 1 stays
  // selected.
  list.SetItemState(2, LVIS_FOCUSED, LVIS_FOCUSED);
  list.SetItemState(2, LVIS_FOCUSED, LVIS_FOCUSED);  // no change, no notice
  // A notice carries the row's whole state before and after, not just the changed bits: row 1 goes
  // from focused and selected to selected alone.
  EXPECT_EQ(changes, (std::vector<Change>{{1, 0, LVIS_FOCUSED | LVIS_SELECTED}, {1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_SELECTED},
                                         {2, 0, LVIS_FOCUSED}}));
  EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 2);
  EXPECT_EQ(Selected(list), (std::vector<int>{1}));

  // A veto keeps the old state.
  list.notify.itemChanging = [](int row, plat::UINT, plat::UINT) { return row != 3; };
  // Index -1 addresses the rows as a whole, and the veto is asked row by row, so refusing row 3
  // does not stop rows 0 to 2.
  list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(Selected(list), (std::vector<int>{0, 1, 2}));
}

TEST(ListView, ColumnsKeepTheirIndexesWhileTheirDisplayOrderChanges) {
  ListViewModel list;
  Rows(list, 1);
  // The widths are 50, 60 and 70, so a cell's left edge tells which columns stand before it.
  for (int i = 0; i < 3; ++i) list.InsertColumn(i, {"c" + std::to_string(i), 50 + 10 * i, tarvik::LVCFMT_LEFT, 0});
  const int order[] = {2, 0, 1};
  ASSERT_TRUE(list.SetColumnOrder(order));
  EXPECT_EQ(list.ColumnAtPosition(0), 2);
  EXPECT_EQ(list.PositionOfColumn(1), 2);
  // Column 2, 70 wide, is displayed first, so column 0 begins at x = 70 and keeps its own width of
  // 50.
  EXPECT_EQ(list.GetSubItemRect(0, 0), QRect(70, 0, 50, 20));
  // Column 0 appears twice and column 2 is missing. An order that is no permutation is refused as
  // a whole, and the earlier one stays.
  const int bad[] = {0, 0, 1};
  EXPECT_FALSE(list.SetColumnOrder(bad));
  EXPECT_EQ(list.ColumnAtPosition(0), 2);
  // Deleting a column renumbers the later ones and keeps the order of the rest.
  ASSERT_TRUE(list.DeleteColumn(0));
  // The order 2, 0, 1 without column 0 is 2, 1, and renumbering turns that into 1, 0.
  EXPECT_EQ(list.GetColumnOrder(), (std::vector<int>{1, 0}));
  EXPECT_EQ(list.GetColumn(1)->title, "c2");
}

TEST(ListView, HitTestsFindRowsAndCellsInBothModes) {
  ListViewModel report;
  Rows(report, 10);
  report.InsertColumn(0, {"a", 100, 0, 0});
  report.InsertColumn(1, {"b", 80, 0, 0});
  // With row 3 on top, y = 45 falls in the third line and gives row 5. The columns end at x = 100
  // and 180, so x = 150 is in the second and x = 250 in neither.
  report.SetTopLine(3);
  struct Case {
    const char* what;
    QPoint point;
    int row;
    int column;
  } cases[] = {
      {"first visible row", {5, 5}, 3, 0},
      {"second column of the third visible row", {150, 45}, 5, 1},
      {"right of the last column", {250, 5}, -1, -1},
      {"below the client area", {5, 120}, -1, -1},
  };
  for (const Case& c : cases) {
    // Starting from -2, which is no expected answer, shows that HitTest also writes the column on
    // a miss.
    int column = -2;
    EXPECT_EQ(report.HitTest(c.point, &column), c.row) << c.what;
    EXPECT_EQ(column, c.column) << c.what;
  }

  ListViewModel icons;
  Rows(icons, 7, ListViewMode::Icon);
  icons.SetIconSpacing(QSize(100, 50));  // 3 per line in 300 pixels
  EXPECT_EQ(icons.IconsPerLine(), 3);
  EXPECT_EQ(icons.HitTest(QPoint(150, 60)), 4);
  EXPECT_EQ(icons.HitTest(QPoint(150, 110)), -1) << "past the last cell";
  EXPECT_EQ(icons.GetItemRect(5), QRect(200, 50, 100, 50));
  EXPECT_EQ(icons.LineCount(), 3);
}

TEST(ListView, ScrollingStaysWithinTheRowsAndEnsureVisibleMovesTheLeast) {
  ListViewModel list;
  Rows(list, 20);  // 5 rows per page
  // The last page of 20 rows starts at 20 - 5 = 15, so a larger step stops there.
  list.Scroll(100);
  EXPECT_EQ(list.GetTopIndex(), 15);
  list.Scroll(-100);
  EXPECT_EQ(list.GetTopIndex(), 0);
  // Row 9 becomes the bottom row, which puts 9 - 5 + 1 = 5 on top. Row 6 is then in view already,
  // while row 2 lies above and becomes the top row itself.
  list.EnsureVisible(9, false);
  EXPECT_EQ(list.GetTopIndex(), 5);
  list.EnsureVisible(6, false);
  EXPECT_EQ(list.GetTopIndex(), 5);
  list.EnsureVisible(2, false);
  EXPECT_EQ(list.GetTopIndex(), 2);
}

TEST(ListView, ClicksAndKeysSelectAsListsDo) {
  struct Step {
    const char* what;
    int row;  // -1: a click on empty space; -2: a key
    int key;
    Qt::KeyboardModifiers modifiers;
    std::vector<int> selected;
    int focused;
  } steps[] = {
      {"a click selects one row", 2, 0, Qt::NoModifier, {2}, 2},
      {"Ctrl adds a row", 4, 0, Qt::ControlModifier, {2, 4}, 4},
      {"Ctrl again removes it", 4, 0, Qt::ControlModifier, {2}, 4},
      {"Shift selects from the anchor", 6, 0, Qt::ShiftModifier, {4, 5, 6}, 6},
      {"Down moves the selection", -2, Qt::Key_Down, Qt::NoModifier, {7}, 7},
      {"Shift+Up extends it", -2, Qt::Key_Up, Qt::ShiftModifier, {6, 7}, 6},
      {"End goes to the last row", -2, Qt::Key_End, Qt::NoModifier, {9}, 9},
      {"a click on empty space clears", -1, 0, Qt::NoModifier, {}, 9},
  };
  ListViewModel list;
  Rows(list, 10);
  // The steps share one list, so their order matters. The Ctrl click that deselects row 4 still
  // leaves it as focus and anchor, which is why Shift on row 6 then gives 4 to 6.
  for (const Step& s : steps) {
    if (s.row == -2) {
      EXPECT_TRUE(list.NavigateKey(s.key, s.modifiers)) << s.what;
    } else {
      list.ClickRow(s.row, s.modifiers);
    }
    EXPECT_EQ(Selected(list), s.selected) << s.what;
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), s.focused) << s.what;
  }
  EXPECT_FALSE(list.NavigateKey(Qt::Key_A, Qt::NoModifier));
}

TEST(ListView, WhileRedrawingIsOffInvalidationsWaitAndArriveAsOne) {
  ListViewModel list;
  Rows(list, 10);
  std::vector<QRect> painted;
  list.notify.invalidate = [&](const QRect& r) { painted.push_back(r); };
  list.SetRedraw(false);
  list.InvalidateRect(QRect(0, 0, 10, 10));
  list.InvalidateRect(QRect(0, 40, 10, 10));
  EXPECT_TRUE(painted.empty());
  list.SetRedraw(true);
  // The two rectangles merge into their bounding box, so the gap from y = 10 to 39 is painted as
  // well.
  EXPECT_EQ(painted, (std::vector<QRect>{QRect(0, 0, 10, 50)}));
}

}  // namespace
}  // namespace albumtest
