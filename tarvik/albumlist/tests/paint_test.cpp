// The album list's painting: the frames that runs and blocks of selected rows and cells share,
// the cover boxes, the stars, the set glyphs, the marked rows and the background, checked on the
// pixels that show them in a painted picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "albumlist/list_ctrl.h"
#include "albumlist/list_paint.h"
#include "paint_test_support.h"
#include "vlmimg/draw_helpers.h"
#include "vlmimg/ui_types.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace tarvik;
using painttest::AddAlbumRow;
using painttest::AddSetRow;
using painttest::MakeListControl;

QRgb Colour(vlmimg::COLORREF c) { return vlmimg::ToQColor(c).rgb(); }
QRgb Sys(int index) { return Colour(vlmimg::GetSysColor(index)); }

QImage Paint(CTarvikListCtrl& c) {
  QImage image(c.listView.ClientSize(), QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  c.listView.OnPaint(painter, QRect(QPoint(0, 0), c.listView.ClientSize()));
  painter.end();
  return image;
}

void Select(CTarvikListCtrl& c, std::initializer_list<int> rows) {
  for (int row : rows) c.listView.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
}

class PaintTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    vlmtest::App();
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  }
};

TEST(FrameRulesTest, RunsOfSelectedRowsShareOneFrame) {
  struct Case {
    bool previous, next;
    FrameEdges edges;
  };
  const Case cases[] = {
      {false, false, {true, true, true, true}},  // a row alone
      {false, true, {true, false, true, true}},  // first of a run
      {true, true, {false, false, true, true}},  // inside a run: side lines only
      {true, false, {false, true, true, true}},  // last of a run
  };
  for (const Case& c : cases) EXPECT_EQ(SelectedRowFrame(c.previous, c.next), c.edges) << c.previous << c.next;
}

TEST(FrameRulesTest, BlocksOfSelectedCellsGetOneOutlineClosedAtTheirTurns) {
  // Cells in rows of three:   0 1 2
  //                           3 4 5
  const std::vector<int> block = {0, 1, 3, 4};
  struct Case {
    int index;
    std::vector<int> selected;
    CellOutline outline;
  };
  const Case cases[] = {
      {0, block, {{true, false, true, false}}},
      {1, block, {{true, false, false, true}}},
      {3, block, {{false, true, true, false}}},
      {4, block, {{false, true, false, true}}},
      // An L: 0 over 3 4. Cell 3 has the block's inner corner at its top right.
      {3, {0, 3, 4}, {{false, true, true, false}, false, true, false, false}},
      {4, {0, 3, 4}, {{true, true, false, true}}},
      {0, {0, 3, 4}, {{true, false, true, true}}},
      // Rows wrap: cell 2 is last in its row, cell 3 first, so they do not join.
      {2, {2, 3}, {{true, true, true, true}}},
      {3, {2, 3}, {{true, true, true, true}}},
      // Neighbours outside the list count as unselected.
      {5, {2, 5}, {{false, true, true, true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectedCellOutline(c.index, 3, 6, c.selected), c.outline) << c.index;
}

TEST(CoverBoxTest, BoxesOfCellsAndRowsAndTheThumbnailFrame) {
  EXPECT_EQ(ThumbnailCellBox(96, 80), QRect(7, 5, 82, 82));
  EXPECT_EQ(SmallThumbnailBox(14, QRect(0, 104, 300, 52), 48), QRect(16, 105, 50, 50));

  auto control = MakeListControl(0, {kColumnTitle}, QSize(300, 250));
  CTarvikListCtrl& c = *control;
  struct Case {
    int view;
    QRect row, frame;
  };
  const Case cases[] = {
      {0, QRect(96, 110, 96, 96), QRect(103, 115, 82, 82)},  // centred under the cell's top
      {3, QRect(0, 52, 300, 52), QRect(16, 52, 50, 52)},
      {1, QRect(0, 17, 300, 17), QRect(0, 17, 300, 17)},
  };
  for (const Case& k : cases) {
    c.view = k.view;
    c.smallThumbSize = 48;
    QRect r = k.row;
    c.GetThumbnailFrame(r);
    EXPECT_EQ(r, k.frame) << k.view;
  }
}

TEST(TypeIconTest, MediaTypeElseTheKindOfRecord) {
  struct Case {
    std::int32_t mediaType;
    std::uint32_t id;
    bool isSet;
    int icon;
  };
  const Case cases[] = {
      {7, 0x12345610, false, 7},   // a media type wins
      {0, 0x12345610, false, 1},   // a CD album
      {0, 0x12345610, true, 5},    // a set of CDs
      {0, 0x12345600, false, 3},
      {0, 0x12345665, false, 1},   // 101
      {0, 0x12345666, false, 4},   // a media-folder album
      {0, 0x12345666, true, 4},
  };
  for (const Case& k : cases) EXPECT_EQ(TypeIconOf(k.mediaType, k.id, k.isSet), k.icon) << std::hex << k.id;

  auto control = MakeListControl(1, {kColumnTitle}, QSize(300, 100));
  AddSetRow(*control, 0x2FF, {0x11112203, 0x11112204});
  AddSetRow(*control, 0x3FF, {});
  EXPECT_EQ(control->GetTypeIcon(0x2FF), 5);  // the first disc stands for its set
  control->itemStore.Find(0x11112203)->mediaType = 2;
  EXPECT_EQ(control->GetTypeIcon(0x2FF), 2);
}

TEST_F(PaintTest, ThreeSelectedRowsShowOneFrame) {
  auto control = MakeListControl(1, {kColumnTitle, kColumnRating}, QSize(400, 200));
  CTarvikListCtrl& c = *control;
  for (std::uint32_t i = 0; i < 4; ++i) AddAlbumRow(c, 0x1001 + i * 0x100, "Album");
  Select(c, {0, 1, 2});
  const QImage image = Paint(c);
  const QRgb frame = Colour(c.listView.colours[kSchemeFrameUnfocused]);
  const QRgb fill = Colour(c.listView.colours[kSchemeFillUnfocused]);
  const int h = c.listView.ItemHeight();
  ASSERT_NE(frame, fill);
  EXPECT_EQ(image.pixel(150, 0), frame);          // top line on the first row only
  EXPECT_EQ(image.pixel(150, h - 1), fill);       // no line between the rows
  EXPECT_EQ(image.pixel(150, h), fill);
  EXPECT_EQ(image.pixel(150, 2 * h), fill);
  EXPECT_EQ(image.pixel(150, 3 * h - 1), frame);  // bottom line on the last
  for (int y : {h / 2, h + h / 2, 2 * h + h / 2}) {
    EXPECT_EQ(image.pixel(0, y), frame) << y;     // side lines on all three
    EXPECT_EQ(image.pixel(199, y), frame) << y;
  }
  EXPECT_EQ(image.pixel(150, 3 * h + 1), Sys(vlmimg::COLOR_WINDOW));  // the fourth row is not selected
  EXPECT_EQ(image.pixel(300, h), Sys(vlmimg::COLOR_WINDOW));          // right of the columns
  EXPECT_EQ(image.pixel(150, 150), Sys(vlmimg::COLOR_WINDOW));        // below the last row
}

TEST_F(PaintTest, GridLinesAndASortColumnTint) {
  auto control = MakeListControl(1, {kColumnTitle, kColumnRating}, QSize(400, 100));
  CTarvikListCtrl& c = *control;
  AddAlbumRow(c, 0x1001, "Album");
  AddAlbumRow(c, 0x1101, "Album");
  c.gridLines = plat::TRUE;
  const QImage image = Paint(c);
  const int h = c.listView.ItemHeight();
  EXPECT_EQ(image.pixel(150, h - 1), Sys(vlmimg::COLOR_BTNFACE));  // bottom pixel row
  EXPECT_EQ(image.pixel(99, 4), Sys(vlmimg::COLOR_BTNFACE));       // right pixel column of a cell
  EXPECT_EQ(image.pixel(150, 3), Sys(vlmimg::COLOR_WINDOW));
}

TEST_F(PaintTest, WithoutRowsTheWholeReportIsWindowColour) {
  auto control = MakeListControl(1, {kColumnTitle, kColumnRating}, QSize(300, 120));
  const QImage image = Paint(*control);
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 13) ASSERT_EQ(image.pixel(x, y), Sys(vlmimg::COLOR_WINDOW)) << x << "," << y;
  }
}

TEST_F(PaintTest, HoveredStarsShowTheHoverValueAndUnratedRowsShowNone) {
  auto control = MakeListControl(1, {kColumnTitle, kColumnRating}, QSize(400, 100));
  CTarvikListCtrl& c = *control;
  AddAlbumRow(c, 0x1001, "Album", 0);
  AddAlbumRow(c, 0x1101, "Album", 100);
  // The fifth star of a cell whose stars start 2 pixels into the column at x 100 (right of the
  // grey text an unrated row shows).
  const QPoint fifthStar(102 + 4 * vlmimg::kStarPitch + vlmimg::kStarSize / 2, c.listView.ItemHeight() / 2);
  const QPoint fifthStarRow1 = fifthStar + QPoint(0, c.listView.ItemHeight());

  const QImage unrated = Paint(c);
  EXPECT_EQ(unrated.pixel(fifthStar), Sys(vlmimg::COLOR_WINDOW));
  EXPECT_NE(unrated.pixel(fifthStarRow1), Sys(vlmimg::COLOR_WINDOW));  // a stored rating shows

  c.ratingColumn = 1;
  c.ratingRow = 0;
  c.ratingValue = 100;
  const QImage full = Paint(c);
  c.ratingValue = 40;
  const QImage two = Paint(c);
  EXPECT_NE(full.pixel(fifthStar), Sys(vlmimg::COLOR_WINDOW));
  EXPECT_NE(full.pixel(fifthStar), two.pixel(fifthStar));
  EXPECT_EQ(full.pixel(fifthStarRow1), unrated.pixel(fifthStarRow1));  // only the hovered cell changes
}

TEST_F(PaintTest, ASetShowsItsGlyphAndItsDiscsHaveNoCoverBox) {
  auto control = MakeListControl(3, {kColumnTitle}, QSize(300, 200), 200);
  CTarvikListCtrl& c = *control;
  c.smallThumbSize = 48;
  c.listView.SetItemHeight(52);
  AddSetRow(c, 0x1FF, {0x5001, 0x5002});
  const QImage collapsed = Paint(c);
  ASSERT_TRUE(c.listView.ToggleSet(0, 1));
  const QImage expanded = Paint(c);
  const int middle = (0 + 52 + 1) / 2;
  int differing = 0;
  for (int y = middle - 7; y < middle + 7; ++y) {
    for (int x = 1; x < 15; ++x) differing += collapsed.pixel(x, y) != expanded.pixel(x, y) ? 1 : 0;
  }
  EXPECT_GT(differing, 0);
  // The set's cover box frame starts 2 pixels after the glyph area; its discs' rows have none.
  EXPECT_EQ(expanded.pixel(40, 1), Sys(vlmimg::COLOR_BTNFACE));
  EXPECT_EQ(expanded.pixel(16, 20), Sys(vlmimg::COLOR_BTNFACE));
  EXPECT_EQ(expanded.pixel(40, 52 + 1), Sys(vlmimg::COLOR_WINDOW));
  EXPECT_EQ(expanded.pixel(16, 52 + 20), Sys(vlmimg::COLOR_WINDOW));
}

TEST_F(PaintTest, SetGlyphsAndTypeIconsComeFromTheLanguageLibrary) {
  auto control = MakeListControl(1, {kColumnTitle}, QSize(300, 100));
  CTarvikListCtrl& c = *control;
  c.MakeImageLists();
  struct Case {
    const char* name;
    const vlmimg::ImageList* list;
    int count, edge;
  };
  // Glyphs: collapsed, expanded and both under the pointer. Icons: one per media code 0 to 10.
  const Case cases[] = {
      {"expand glyphs", c.expandGlyphs.get(), 4, 14},
      {"type icons", c.typeIcons.get(), 11, 16},
  };
  for (const Case& k : cases) {
    ASSERT_NE(k.list, nullptr) << k.name;
    EXPECT_EQ(k.list->GetImageCount(), k.count) << k.name;
    for (int i = 0; i < k.list->GetImageCount(); ++i) {
      const QImage image = k.list->Image(i);
      EXPECT_EQ(image.size(), QSize(k.edge, k.edge)) << k.name << i;
      int opaque = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) != 0 ? 1 : 0;
      }
      // Every cell shows something and keeps its magenta background see-through.
      EXPECT_GT(opaque, 0) << k.name << i;
      EXPECT_LT(opaque, k.edge * k.edge) << k.name << i;
    }
  }
  // The collapsed and the expanded glyph differ in their middle column (the plus's upright).
  const QImage collapsed = c.expandGlyphs->Image(0), expanded = c.expandGlyphs->Image(1);
  EXPECT_NE(collapsed.pixel(6, 4), expanded.pixel(6, 4));
  EXPECT_EQ(collapsed.pixel(4, 6), expanded.pixel(4, 6));
}

TEST_F(PaintTest, MarkedRowsAreFilledAndMarksComeFromTheHost) {
  auto control = MakeListControl(1, {kColumnTitle, kColumnRating}, QSize(400, 100));
  CTarvikListCtrl& c = *control;
  AddAlbumRow(c, 0x1001, "Marked");
  AddAlbumRow(c, 0x1101, "Plain");
  AddSetRow(c, 0x2FF, {0x2001, 0x2101});
  auto host = painttest::RecordingHost::Make();
  host->marked = {{0x1001, -1}, {0x2101, -1}};
  c.host = plat::ComPtr<ICatalogHost>(host.Get());
  EXPECT_TRUE(c.IsRowMarked(0x1001));
  EXPECT_FALSE(c.IsRowMarked(0x1101));
  EXPECT_TRUE(c.IsRowMarked(0x2FF));  // one of its discs is marked
  ASSERT_TRUE(c.listView.ToggleSet(2, 1));
  EXPECT_FALSE(c.IsRowMarked(0x2101));  // a disc row inside an expanded set never is

  const QImage image = Paint(c);
  const int h = c.listView.ItemHeight();
  EXPECT_EQ(image.pixel(150, 1), Colour(c.listView.colours[kSchemeMarked]));
  EXPECT_EQ(image.pixel(150, h + 1), Sys(vlmimg::COLOR_WINDOW));
  // Selection wins over the mark.
  Select(c, {0});
  EXPECT_EQ(Paint(c).pixel(150, 3), Colour(c.listView.colours[kSchemeFillUnfocused]));

  // Track rows ask about the track of their record.
  c.view = 2;
  c.pageRecords = {0x7001, 0x7101};
  host->marked = {{0x7101, 4}};
  EXPECT_TRUE(c.IsRowMarked(2 * 1024 + 4));
  EXPECT_FALSE(c.IsRowMarked(2 * 1024 + 3));
  EXPECT_FALSE(c.IsRowMarked(1 * 1024 + 4));
  c.host.Reset();
  EXPECT_FALSE(c.IsRowMarked(2 * 1024 + 4));
}

TEST_F(PaintTest, ABlockOfSelectedThumbnailsGetsOneOutline) {
  auto control = MakeListControl(0, {kColumnTitle, kColumnArtist}, QSize(300, 250));
  CTarvikListCtrl& c = *control;
  for (std::uint32_t i = 0; i < 6; ++i) AddAlbumRow(c, 0x1001 + i * 0x100, "Album");
  ASSERT_EQ(c.listView.IconsPerLine(), 3);
  const QSize cell = c.listView.GetItemRect(0).size();
  const int w = cell.width(), h = cell.height();
  Select(c, {0, 1, 3, 4});
  QImage image = Paint(c);
  QRgb edge = Colour(c.listView.colours[kSchemeFrameUnfocused]);
  const QRgb fill = Colour(c.listView.colours[kSchemeFillUnfocused]);
  EXPECT_EQ(image.pixel(w / 2, 0), edge);                 // outer top
  EXPECT_EQ(image.pixel(0, h / 2), edge);                 // outer left
  EXPECT_EQ(image.pixel(2 * w - 1, h / 2), edge);         // outer right, on the second cell
  EXPECT_EQ(image.pixel(w / 2, 2 * h - 1), edge);         // outer bottom, on the lower row
  EXPECT_EQ(image.pixel(w - 1, h / 2), fill);             // no inner edges
  EXPECT_EQ(image.pixel(w, h / 2), fill);
  EXPECT_EQ(image.pixel(w / 2, h - 1), fill);
  EXPECT_EQ(image.pixel(w / 2, h), fill);
  EXPECT_EQ(image.pixel(2 * w + w / 2, 2), Sys(vlmimg::COLOR_WINDOW));  // the third cell is not selected
  // The cover box of every cell, framed in the button face.
  EXPECT_EQ(image.pixel(2 * w + (w - 80) / 2 - 1, 40), Sys(vlmimg::COLOR_BTNFACE));

  // An L: the inner corner is closed by one pixel.
  c.listView.SetItemState(-1, 0, LVIS_SELECTED);
  Select(c, {0, 3, 4});
  image = Paint(c);
  edge = Colour(c.listView.colours[kSchemeFrameUnfocused]);
  EXPECT_EQ(image.pixel(w - 1, h), edge);
  EXPECT_EQ(image.pixel(w - 2, h), fill);
  EXPECT_EQ(image.pixel(w + w / 2, h), edge);  // the lower right cell's top: nothing above it
}

}  // namespace
