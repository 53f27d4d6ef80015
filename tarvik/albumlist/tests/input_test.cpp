// The album list's input: stars under the pointer, sets expanded into rows, the host's command
// keys, glyph clicks, interactive ratings written through the host, and the hand cursor.
#include <gtest/gtest.h>

#include "albumlist/list_ctrl.h"
#include "albumlist/list_paint.h"
#include "paint_test_support.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace tarvik;
using painttest::AddAlbumRow;
using painttest::AddSetRow;
using painttest::MakeListControl;
using painttest::RecordingHost;
using painttest::RowData;
using Rating = RecordingHost::Rating;

// Drives the album list by calling its mouse, key, timer and cursor handlers directly, then checks
// rows, selection, preview state and what a recording host received. The first test covers the
// bare arithmetic from x to stars; the others share a fixture that builds a control with four
// rows, one of them a set. Expanding a set shifts the rows below it, so the row numbers in a test
// hold only for its current expansion state. For ratings, order matters: a mouse move puts row,
// column and value into the control, a click writes that preview through the host, and a timer
// must fire before previews return.
TEST(StarHitTest, EachStarCountsTwentyWithAHalfInItsMiddle) {
  const int x0 = 102;
  struct Case {
    int dx, rating;
  };
  // Stars repeat every 17 pixels. Within one star, offsets 0 to 3 add nothing, 4 to 11 add half a
  // star (10) and from 12 on the full 20, which also holds across the gap. So 21 is 17 + 4 and
  // gives 20 + 10 = 30. Left of the origin the result stays 0, and beyond the fifth star it stays
  // 100.
  const Case cases[] = {
      {-20, 0}, {0, 0},   {3, 0},    {4, 10},   {11, 10},  {12, 20},  {16, 20},
      {17, 20}, {20, 20}, {21, 30},  {29, 40},  {17 * 4 + 12, 100}, {17 * 5, 100}, {200, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(RatingAtX(x0 + c.dx, x0), c.rating) << c.dx;
}

// Each test builds its own controls through Rows, so no selection, expansion or preview carries
// over from one test to another.
class InputTest : public vlmtest::IsolatedTest {
 protected:
  // Runs before any control is built, as Qt widgets need an application object to exist.
  void SetUp() override { vlmtest::App(); }

  // Albums 0x1001, 0x1101, a set 0x2FF of 0x2001, 0x2101, 0x2201, then album 0x1201.
  plat::ComPtr<CTarvikListCtrl> Rows(int view, std::vector<int> columns = {kColumnTitle, kColumnRating}) {
    // Rows are numbered in the order added: the set is row 2 and the last album row 3. Once the
    // set is expanded, its discs take rows 3 to 5 and the last album moves to row 6.
    auto control = MakeListControl(view, columns, QSize(400, 300));
    AddAlbumRow(*control, 0x1001, "One");
    AddAlbumRow(*control, 0x1101, "Two");
    AddSetRow(*control, 0x2FF, {0x2001, 0x2101, 0x2201});
    AddAlbumRow(*control, 0x1201, "Three");
    return control;
  }

  QPoint InRow(const CTarvikListCtrl& c, int row, int x) const {
    // The row's rectangle is read on each call, so the point follows rows that an expansion has
    // moved. The x is taken as given and is not relative to a column.
    return QPoint(x, c.listView.GetItemRect(row).top() + c.listView.ItemHeight() / 2);
  }
};

// ToggleSet's second argument is 1 to expand only, 2 to collapse only and 0 to switch over. It
// returns true only when the rows changed, so repeating a one-way request gives false.
TEST_F(InputTest, ASetExpandsIntoItsDiscsAndCollapsesBack) {
  auto control = Rows(1);
  CAlbumListView& list = control->listView;
  EXPECT_TRUE(list.ToggleSet(2, 1));
  EXPECT_EQ(RowData(*control), (std::vector<plat::DWORD>{0x1001, 0x1101, 0x2FF, 0x2001, 0x2101, 0x2201, 0x1201}));
  // The expanded state is a flag on the stored item, which is looked up by its id and not by its
  // row.
  EXPECT_TRUE(control->itemStore.Find(0x2FF)->flags & kItemExpanded);
  EXPECT_FALSE(list.ToggleSet(2, 1));  // expand only: already expanded
  EXPECT_FALSE(list.ToggleSet(0, 0));  // an album has no discs to show
  EXPECT_TRUE(list.ToggleSet(2, 2));
  EXPECT_EQ(RowData(*control), (std::vector<plat::DWORD>{0x1001, 0x1101, 0x2FF, 0x1201}));
  EXPECT_FALSE(list.ToggleSet(2, 2));
  EXPECT_TRUE(list.ToggleSet(2, 0));
  EXPECT_EQ(list.GetItemCount(), 7);
  EXPECT_TRUE(list.ToggleSet(2, 0));
  EXPECT_EQ(list.GetItemCount(), 4);
}

TEST_F(InputTest, DiscsJoinTheSelectionOnlyWhenTheSetIsOneOfSeveralSelectedRows) {
  struct Case {
    std::vector<int> selected;
    bool discsSelected;
  };
  // A set selected alone keeps its discs unselected, and so does a set that is not selected while
  // another row is. Only {0, 2}, where the set is part of a larger selection, passes the selection
  // on to the discs.
  const Case cases[] = {{{2}, false}, {{0, 2}, true}, {{0}, false}};
  for (const Case& k : cases) {
    auto control = Rows(1);
    CAlbumListView& list = control->listView;
    for (int row : k.selected) list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    // Without the expansion row 3 would be the last album and rows 4 and 5 would not exist, so the
    // loop below would check the wrong things.
    ASSERT_TRUE(list.ToggleSet(2, 1));
    for (int row = 3; row <= 5; ++row) EXPECT_EQ(list.GetItemState(row, LVIS_SELECTED) != 0, k.discsSelected) << row;
  }
}

// A true result means the key was consumed, whether or not it had an effect; false leaves it to
// the list's own handling.
TEST_F(InputTest, KeysGoToTheHostOrToTheFocusedSet) {
  auto control = Rows(1);
  CTarvikListCtrl& c = *control;
  auto host = RecordingHost::Make();
  c.host = plat::ComPtr<ICatalogHost>(host.Get());
  CAlbumListView& list = c.listView;
  EXPECT_TRUE(list.OnKeyDown(Qt::Key_Delete, Qt::NoModifier));
  EXPECT_TRUE(list.OnKeyDown(Qt::Key_Space, Qt::NoModifier));
  EXPECT_FALSE(list.OnKeyDown(Qt::Key_Delete, Qt::ControlModifier));  // the list's own handling
  EXPECT_FALSE(list.OnKeyDown(Qt::Key_A, Qt::NoModifier));
  // Delete sent the first number and Space the second. The two refused keys in between added
  // nothing.
  EXPECT_EQ(host->commands, (std::vector<plat::LONG>{32056, 40026}));

  // Focus alone picks the set that the keypad keys act on; no row is selected here.
  list.SetItemState(2, LVIS_FOCUSED, LVIS_FOCUSED);
  EXPECT_FALSE(list.OnKeyDown(Qt::Key_Plus, Qt::NoModifier));  // only the keypad's plus
  EXPECT_TRUE(list.OnKeyDown(Qt::Key_Plus, Qt::KeypadModifier));
  EXPECT_EQ(list.GetItemCount(), 7);
  EXPECT_TRUE(list.OnKeyDown(Qt::Key_Plus, Qt::KeypadModifier));  // again: nothing more
  EXPECT_EQ(list.GetItemCount(), 7);
  EXPECT_TRUE(list.OnKeyDown(Qt::Key_Minus, Qt::KeypadModifier));
  EXPECT_EQ(list.GetItemCount(), 4);

  // Without a host the command keys do nothing (and still are not the list's).
  c.host.Reset();
  // Only the control's reference is gone. The local one keeps the recorder alive, so its count can
  // still show that no third command arrived.
  EXPECT_TRUE(list.OnKeyDown(Qt::Key_Delete, Qt::NoModifier));
  EXPECT_EQ(host->commands.size(), 2u);
}

TEST_F(InputTest, AGlyphClickTogglesTheSetWithoutTouchingTheSelection) {
  auto control = Rows(1);
  CAlbumListView& list = control->listView;
  // Selects a row other than the clicked ones, so that a glyph click which moved the selection
  // would show.
  list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(list.HitTestGlyph(InRow(*control, 2, 5)), 2);
  EXPECT_EQ(list.HitTestGlyph(InRow(*control, 2, 14)), -1);
  EXPECT_TRUE(list.OnLButtonDown(InRow(*control, 2, 5), Qt::NoModifier));
  EXPECT_EQ(list.GetItemCount(), 7);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
  EXPECT_EQ(list.GetSelectedCount(), 1);
  // The second press of a double click must not count as another toggle, or the set would close
  // again; the row count of 7 checked further down covers this too.
  EXPECT_TRUE(list.OnLButtonDblClk(InRow(*control, 2, 5), Qt::NoModifier));  // swallowed
  // On an album row the glyph area takes the click too, and nothing happens.
  EXPECT_TRUE(list.OnLButtonDown(InRow(*control, 1, 5), Qt::NoModifier));
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
  EXPECT_EQ(list.GetSelectedCount(), 1);
  EXPECT_EQ(list.GetItemCount(), 7);
  // Right of the glyph area it is an ordinary click.
  list.OnLButtonDown(InRow(*control, 1, 30), Qt::NoModifier);
  // The search starts before row 0 and gives the first selected row. Row 1 can only be first if
  // the click also dropped the selection on row 0.
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);

  // The track view has no sets: the same place is an ordinary click.
  auto tracks = Rows(2);
  tracks->listView.OnLButtonDown(InRow(*tracks, 2, 5), Qt::NoModifier);
  EXPECT_EQ(tracks->listView.GetItemCount(), 4);
  EXPECT_EQ(tracks->listView.GetNextItem(-1, LVNI_SELECTED), 2);
}

// RatingFromPoint takes the row and the column's position in the display, not the column's id.
// With the rating column first the stars start at x 16, as second column at x 102; a point 12
// pixels further is one full star in either place.
TEST_F(InputTest, RatingOriginIsAfterTheGlyphAreaWhenTheRatingColumnIsFirst) {
  auto control = Rows(1, {kColumnRating, kColumnTitle});
  CTarvikListCtrl& c = *control;
  EXPECT_EQ(c.RatingFromPoint(0, 0, InRow(c, 0, 16 + 12)), 20);
  EXPECT_EQ(c.RatingFromPoint(0, 0, InRow(c, 0, 16 + 3)), 0);
  auto second = Rows(1, {kColumnTitle, kColumnRating});
  EXPECT_EQ(second->RatingFromPoint(0, 1, InRow(*second, 0, 102 + 29)), 40);
  EXPECT_EQ(second->RatingFromPoint(0, 1, InRow(*second, 0, 102 + 4)), 10);
  EXPECT_EQ(second->RatingFromPoint(0, 7, InRow(*second, 0, 102)), -1);  // no such column
}

TEST_F(InputTest, PointingAndClickingWritesTheRatingThroughTheHost) {
  struct Case {
    const char* name;
    int view;
    int row;
    std::vector<Rating> written;
  };
  // The middle value of a written rating is -1 when a whole record is rated and the track number
  // when the row is a track. A set is written as one rating for each of its discs, in their order,
  // with none for the set's own id.
  const Case cases[] = {
      {"an album", 1, 1, {{0x1101, -1, 40}}},
      {"every disc of a set", 1, 2, {{0x2001, -1, 40}, {0x2101, -1, 40}, {0x2201, -1, 40}}},
      {"the track of a track row", 2, 1, {{0x7101, 3, 40}}},
  };
  for (const Case& k : cases) {
    auto control = Rows(k.view);
    CTarvikListCtrl& c = *control;
    c.interactiveRatings = plat::TRUE;
    if (k.view == 2) {
      c.pageRecords = {0x7001, 0x7101};
      // The item data of a track row is the record's place on the page, counted from 1, times 1024
      // plus the track. Here 2 * 1024 + 3 leads to the second entry of pageRecords, 0x7101, and
      // track 3.
      c.listView.SetItemData(1, 2 * 1024 + 3);
    }
    auto host = RecordingHost::Make();
    c.host = plat::ComPtr<ICatalogHost>(host.Get());
    CAlbumListView& list = c.listView;
    // The offset from the first star is 17 + 12 = 29, the point where the second star becomes
    // full, hence 40.
    const QPoint over = InRow(c, k.row, 102 + 17 + 12);  // two stars
    list.OnMouseMove(InRow(c, k.row, 102 + 3), Qt::NoModifier);
    EXPECT_TRUE(list.hoverActive) << k.name;
    // A preview of 0 stars is a real value that differs from -1, which means no preview.
    EXPECT_EQ(c.ratingValue, 0) << k.name;
    list.OnMouseMove(over, Qt::NoModifier);
    EXPECT_EQ(c.ratingRow, k.row) << k.name;
    EXPECT_EQ(c.ratingColumn, 1) << k.name;
    EXPECT_EQ(c.ratingValue, 40) << k.name;
    EXPECT_TRUE(list.OnLButtonDown(over, Qt::NoModifier)) << k.name;
    EXPECT_EQ(host->ratings, k.written) << k.name;
    EXPECT_NE(list.GetItemState(k.row, LVIS_FOCUSED), 0u) << k.name;
    EXPECT_EQ(list.GetSelectedCount(), 0) << k.name;  // the click that writes does not select
    EXPECT_FALSE(list.hoverActive) << k.name;
    EXPECT_EQ(c.ratingValue, -1) << k.name;

    // For a moment after a write the stars show the stored rating, not a preview.
    list.OnMouseMove(over, Qt::NoModifier);
    // The pointer has not moved off the stars, yet the preview stays away until the timer below
    // has fired.
    EXPECT_EQ(c.ratingValue, -1) << k.name;
    // The timer handler is called directly, so the test does not wait for real time to pass.
    c.OnTimer(1244);
    // One pixel further the offset is 30, still past the second star's 12th pixel, so the value is
    // again 40.
    list.OnMouseMove(over + QPoint(1, 0), Qt::NoModifier);
    EXPECT_EQ(c.ratingValue, 40) << k.name;
  }
}

TEST_F(InputTest, NoPreviewOrWriteWhenRatingsAreOffOrOutsideTheRatingColumn) {
  auto control = Rows(1);
  CTarvikListCtrl& c = *control;
  auto host = RecordingHost::Make();
  c.host = plat::ComPtr<ICatalogHost>(host.Get());
  CAlbumListView& list = c.listView;
  const QPoint stars = InRow(c, 1, 102 + 30);

  c.interactiveRatings = plat::FALSE;
  list.OnMouseMove(stars, Qt::NoModifier);
  EXPECT_FALSE(list.hoverActive);
  EXPECT_EQ(c.ratingValue, -1);
  // With ratings off the stars are plain cell area: the click selects the row and the host hears
  // nothing.
  list.OnLButtonDown(stars, Qt::NoModifier);
  EXPECT_TRUE(host->ratings.empty());
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);  // an ordinary click

  c.interactiveRatings = plat::TRUE;
  list.OnMouseMove(InRow(c, 1, 50), Qt::NoModifier);  // the title column: hover, but no stars
  EXPECT_TRUE(list.hoverActive);
  EXPECT_EQ(c.ratingColumn, -1);
  // Clicks row 0 because row 1 is already selected from the click above; a click without effect
  // would leave 1 as the answer.
  list.OnLButtonDown(InRow(c, 0, 50), Qt::NoModifier);
  EXPECT_TRUE(host->ratings.empty());
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);

  // Leaving the cells ends a preview without writing.
  list.OnMouseMove(stars, Qt::NoModifier);
  EXPECT_EQ(c.ratingValue, 40);
  list.OnMouseMove(QPoint(390, 5), Qt::NoModifier);  // right of the columns
  EXPECT_FALSE(list.hoverActive);
  EXPECT_EQ(c.ratingValue, -1);
  list.OnMouseMove(stars, Qt::NoModifier);
  // Leaving the widget ends the preview as leaving the columns does, through a separate handler.
  list.OnMouseLeave();
  EXPECT_EQ(c.ratingValue, -1);
  EXPECT_TRUE(host->ratings.empty());

  // Without a host a click on the stars writes nothing and selects the row.
  c.host.Reset();
  // Row 0 is selected at this point, so finding row 1 selected afterwards proves that the click
  // fell through to normal selection.
  list.OnMouseMove(stars, Qt::NoModifier);
  list.OnLButtonDown(stars, Qt::NoModifier);
  EXPECT_TRUE(host->ratings.empty());
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
}

TEST_F(InputTest, TheHandShowsOverCoversThatOpenWithOneClickAndOverPreviewedStars) {
  auto thumbnails = Rows(0);
  CTarvikListCtrl& t = *thumbnails;
  QRect cover = t.listView.GetIconRect(1);
  t.GetThumbnailFrame(cover);
  // The caption point lies straight below the cover's centre, 3 pixels above the item's bottom
  // edge, so it is inside the item but off the cover.
  const QPoint onCover = cover.center(), onCaption(cover.center().x(), t.listView.GetItemRect(1).bottom() - 3);
  t.oneClickOpen = plat::FALSE;
  EXPECT_EQ(t.listView.OnSetCursor(onCover), Qt::ArrowCursor);
  t.oneClickOpen = plat::TRUE;
  EXPECT_EQ(t.listView.OnSetCursor(onCover), Qt::PointingHandCursor);
  EXPECT_EQ(t.listView.OnSetCursor(onCaption), Qt::ArrowCursor);

  // View 3: the covers of albums and sets, not those of a set's discs.
  auto small = Rows(3);
  CTarvikListCtrl& s = *small;
  s.oneClickOpen = plat::TRUE;
  s.smallThumbSize = 48;
  // With 48 pixel covers in rows 52 high, x 30 falls on the cover and x 90 to the right of it.
  s.listView.SetItemHeight(52);
  ASSERT_TRUE(s.listView.ToggleSet(2, 1));
  EXPECT_EQ(s.listView.OnSetCursor(InRow(s, 2, 30)), Qt::PointingHandCursor);
  // Row 3 is the set's first disc after the expansion; the same x that gives a hand on the set's
  // row gives an arrow here.
  EXPECT_EQ(s.listView.OnSetCursor(InRow(s, 3, 30)), Qt::ArrowCursor);
  EXPECT_EQ(s.listView.OnSetCursor(InRow(s, 2, 90)), Qt::ArrowCursor);

  // Report views: over the stars being previewed.
  auto report = Rows(1);
  CTarvikListCtrl& r = *report;
  r.interactiveRatings = plat::TRUE;
  const QPoint stars = InRow(r, 0, 130);
  // Allowing interactive ratings is not enough for the hand; a mouse move must first have started
  // a preview.
  EXPECT_EQ(r.listView.OnSetCursor(stars), Qt::ArrowCursor);
  r.listView.OnMouseMove(stars, Qt::NoModifier);
  EXPECT_EQ(r.listView.OnSetCursor(stars), Qt::PointingHandCursor);
  // The preview belongs to row 0, so the same x in the next row keeps the arrow.
  EXPECT_EQ(r.listView.OnSetCursor(InRow(r, 1, 130)), Qt::ArrowCursor);
}

}  // namespace
