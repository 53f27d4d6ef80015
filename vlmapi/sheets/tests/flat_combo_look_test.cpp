// The flat look without a window: which state paints, where the areas lie, the arrow bitmap, the
// wheel arithmetic, and the pixels each state puts into its areas.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>

#include "vlmapi/flat_combo_box.h"
#include "vlmimg/draw_helpers.h"

using namespace vlmapi;
using FlatComboLook::State;
using vlmimg::RECT;

namespace {

// Checks the flat combo look by calling the FlatComboLook functions directly and comparing what
// they return or paint with values written into the tests. The earlier tests pin the state choice,
// the layout, the arrow bitmap and the wheel arithmetic one at a time. The painting tests then
// chain these pieces: Layout supplies the geometry and ArrowBitmap the image that PaintFlat
// receives. The pixels probed there follow from the rectangles and bitmap rows pinned before, so a
// change of layout moves those positions as well.
TEST(FlatComboLookTest, StateFollowsEnabledDroppedHoverAndFocusInThatOrder) {
  struct Case {
    // Rows with several flags set prove the precedence: a disabled box stays kDisabled with the
    // other three on, and dropped wins over hover. Hover alone and focus alone both give kHot.
    bool enabled, dropped, hover, focused;
    State state;
  } cases[] = {
      {false, true, true, true, State::kDisabled},  {true, true, false, false, State::kDroppedDown},
      {true, true, true, true, State::kDroppedDown}, {true, false, true, false, State::kHot},
      {true, false, false, true, State::kHot},       {true, false, false, false, State::kNormal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlatComboLook::StateOf(c.enabled, c.dropped, c.hover, c.focused), c.state)
        << c.enabled << c.dropped << c.hover << c.focused;
  }
}

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(FlatComboLookTest, ButtonAndTextAreasSplitTheInnerRectangleWithOneColumnBetween) {
  // Right and bottom edges are exclusive. The button starts at 60 - 16 = 44 and ends at the inner
  // edge 59, and the text stops at 43, which leaves column 43 between them.
  const auto g = FlatComboLook::Layout(RECT{0, 0, 60, 20}, 16);
  EXPECT_TRUE(Same(g.outer, RECT{0, 0, 60, 20}));
  EXPECT_TRUE(Same(g.inner, RECT{1, 1, 59, 19}));
  EXPECT_TRUE(Same(g.button, RECT{44, 1, 59, 19}));
  EXPECT_TRUE(Same(g.text, RECT{1, 1, 43, 19}));
  EXPECT_EQ(FlatComboLook::MinimumWidth(16), 32);
}

TEST(FlatComboLookTest, ArrowIsATriangleOfSevenFiveThreeAndOnePixelsCentred) {
  const QImage arrow = FlatComboLook::ArrowBitmap();
  // The size must hold before the loops read pixels by fixed coordinates, so a mismatch ends the
  // test here.
  ASSERT_EQ(arrow.size(), QSize(9, 7));
  const char* rows[] = {
      ".........", ".........", ".#######.", "..#####..", "...###...", "....#....", ".........",
  };
  for (int y = 0; y < 7; ++y) {
    std::string seen;
    for (int x = 0; x < 9; ++x) {
      const QRgb p = arrow.pixel(x, y);
      // Anything but pure black or white, such as a smoothed edge, fails here; the text built
      // below would record it as a plain '.'.
      EXPECT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)) << x << "," << y;
      seen += p == qRgb(0, 0, 0) ? '#' : '.';
    }
    EXPECT_EQ(seen, rows[y]) << "row " << y;
  }
  // The button is 15 x 18 and the bitmap 9 x 7, so x = 44 + (15 - 9) / 2 = 47 and y = 1 + (18 - 7)
  // / 2 = 6, with the odd half cut off.
  EXPECT_EQ(FlatComboLook::ArrowOrigin(RECT{44, 1, 59, 19}, arrow.size()), QPoint(47, 6));
}

TEST(FlatComboLookTest, EachWholeNotchIsOneLineAndSmallStepsAddUp) {
  struct Case {
    const char* what;
    std::vector<int> deltas;
    std::vector<int> notches;
  } cases[] = {
      {"one notch down", {-120}, {-1}},
      {"one notch up", {120}, {1}},
      {"three notches at once", {-360}, {-3}},
      {"half notches add up", {60, 60, 60}, {0, 1, 0}},
      {"a turn back cancels the rest", {60, -60, -120}, {0, 0, -1}},
      {"no turn, no line", {0}, {0}},
  };
  for (const Case& c : cases) {
    // The remainder starts at zero for each case and is carried between its deltas: 60 leaves 60,
    // the next 60 completes 120 and yields one notch, the third starts again.
    int remainder = 0;
    std::vector<int> got;
    for (int d : c.deltas) got.push_back(FlatComboLook::WheelNotches(&remainder, d));
    EXPECT_EQ(got, c.notches) << c.what;
  }
}

QColor Sys(int index) { return vlmimg::ToQColor(vlmimg::GetSysColor(index)); }
QColor List(int entry) { return vlmimg::ToQColor(vlmimg::GetListColor(entry)); }

TEST(FlatComboLookTest, EachStatePaintsItsFrameButtonAndArrowColours) {
  const QColor window = Sys(vlmimg::COLOR_WINDOW), text = Sys(vlmimg::COLOR_WINDOWTEXT);
  const QColor face = Sys(vlmimg::COLOR_BTNFACE), grey = Sys(vlmimg::COLOR_GRAYTEXT);
  const QColor lit = List(0), litButton = List(1);
  // The checks below tell the states apart only where these differ.
  for (const QColor& c : {text, face, grey, lit, litButton}) ASSERT_NE(c, window);
  ASSERT_NE(face, grey);
  ASSERT_NE(lit, litButton);

  // 60 x 20 with a 16-pixel arrow width: button 44..58, text 1..42; the arrow's top row
  // (seven pixels) is row 8, x 48..54, its tip (51, 11).
  struct Case {
    const char* what;
    State state;
    // Dropped down and hot differ only in the arrow colour, so that column alone tells them apart.
    QColor corner, middle, beforeButton, button, arrow;
  } cases[] = {
      {"disabled", State::kDisabled, grey, face, face, face, grey},
      {"dropped down", State::kDroppedDown, lit, window, lit, litButton, window},
      {"hot", State::kHot, lit, window, lit, litButton, text},
      {"normal", State::kNormal, face, window, window, face, text},
  };
  const QImage arrow = FlatComboLook::ArrowBitmap();
  for (const Case& c : cases) {
    QImage image(60, 20, QImage::Format_RGB32);
    // Magenta makes an area that PaintFlat leaves untouched show up in the pixel checks.
    image.fill(Qt::magenta);
    {
      // The inner block ends the painter before the image is read.
      QPainter painter(&image);
      FlatComboLook::Paint paint;
      paint.state = c.state;
      paint.geometry = FlatComboLook::Layout(RECT{0, 0, 60, 20}, 16);
      paint.arrow = &arrow;
      paint.hasEdit = true;
      FlatComboLook::PaintFlat(&painter, paint);
    }
    EXPECT_EQ(image.pixelColor(0, 0), c.corner) << c.what;
    EXPECT_EQ(image.pixelColor(59, 19), c.corner) << c.what;
    EXPECT_EQ(image.pixelColor(20, 10), c.middle) << c.what;
    EXPECT_EQ(image.pixelColor(43, 10), c.beforeButton) << c.what;
    EXPECT_EQ(image.pixelColor(46, 3), c.button) << c.what;
    EXPECT_EQ(image.pixelColor(48, 8), c.arrow) << c.what;
    EXPECT_EQ(image.pixelColor(51, 11), c.arrow) << c.what;
    // Beside the tip and above the top row the button shows through.
    EXPECT_EQ(image.pixelColor(50, 11), c.button) << c.what;
    EXPECT_EQ(image.pixelColor(48, 7), c.button) << c.what;
  }
}

TEST(FlatComboLookTest, WithoutABitmapNoArrowIsDrawn) {
  QImage image(60, 20, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  {
    QPainter painter(&image);
    FlatComboLook::Paint paint;
    paint.state = State::kNormal;
    paint.geometry = FlatComboLook::Layout(RECT{0, 0, 60, 20}, 16);
    paint.hasEdit = true;
    FlatComboLook::PaintFlat(&painter, paint);
  }
  // This is the arrow's tip, which the normal state paints in the text colour when a bitmap is
  // set; the button face here means nothing was drawn over it.
  EXPECT_EQ(image.pixelColor(51, 11), Sys(vlmimg::COLOR_BTNFACE));
}

}  // namespace
