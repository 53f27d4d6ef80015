// List colours, rating stars, header items and the themed/classic switch. Expected colours are
// worked out by hand from the blend rule; the star pixels are compared with the shipped strip
// decoded and composited by Qt, not by our own PNG code.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPalette>

#include "ui_test_support.h"
#include "vlmimg/draw_helpers.h"
#include "vlmimg/ux_theme.h"

using namespace vlmimg;

namespace {

// Entry 0 is the highlight itself, and entries 1, 2 and 3 mix 250, 500 and 125 thousandths of it
// into the window colour. Green of entry 2 is (500 x 120 + 500 x 255) / 1000 = 187.5, truncated to
// 187. Entries 4 to 6 are steps from the window colour: 0, 12 and 24 off for entry 4, 16 off each
// channel for entry 5, and 14, 10 and 0 off for entry 6. Entry 11 comes out as half of entry 3 and
// entry 4, in green (238 + 243) / 2 = 240.
TEST(ListColors, WhiteWindowAndBlueHighlight) {
  const COLORREF W = RGB(255, 255, 255), H = RGB(0, 120, 215);
  const auto c = ComputeListColors(W, H);
  struct Case {
    int entry;
    COLORREF expected;
  } cases[] = {
      {0, H},
      {1, RGB(191, 221, 245)},  // (250 x H + 750 x W) / 1000, truncated
      {2, RGB(127, 187, 235)},
      {3, RGB(223, 238, 250)},
      {4, RGB(255, 243, 231)},
      {5, RGB(239, 239, 239)},
      {6, RGB(241, 245, 255)},
      {7, RGB(223, 238, 250)},
      {9, RGB(223, 238, 250)},
      {10, RGB(223, 232, 238)},  // half of entry 1 and entry 4
      {11, RGB(239, 240, 240)},
  };
  for (const Case& k : cases) EXPECT_EQ(c[size_t(k.entry)], k.expected) << "entry " << k.entry;
}

// The window colour has channels close to both ends, so the steps of entries 4 to 6 run into a
// limit. Entry 5 moves by 16: red goes up from 5 to 21, but blue goes down from 250 to 234.
TEST(ListColors, ChannelsNearTheLimitsTurnAround) {
  const auto c = ComputeListColors(RGB(5, 8, 250), RGB(0, 0, 0));
  EXPECT_EQ(c[4], RGB(5, 0, 226));    // floored at 0
  EXPECT_EQ(c[5], RGB(21, 24, 234));  // blue cannot rise past 255, so it falls
  EXPECT_EQ(c[6], RGB(19, 18, 250));  // red and green cannot fall below 0, so they rise
}

TEST(ListColors, CacheAndOutOfRangeEntries) {
  vlmtest::App();
  // An index outside the table answers 255 and the invalidate code answers 0. Both are also valid
  // colour values, so a caller cannot detect a bad index from the result.
  EXPECT_EQ(GetListColor(12), 255u);
  EXPECT_EQ(GetListColor(-1), 255u);
  EXPECT_EQ(GetListColor(kListColorInvalidate), 0u);
  QPalette pal = QApplication::palette();
  pal.setColor(QPalette::Base, QColor(255, 255, 255));
  pal.setColor(QPalette::Highlight, QColor(0, 120, 215));
  QApplication::setPalette(pal);
  // Earlier calls may have filled the cache from another palette, so it is dropped before the
  // first colour is read.
  GetListColor(kListColorInvalidate);
  EXPECT_EQ(GetListColor(0), RGB(0, 120, 215));
  pal.setColor(QPalette::Highlight, QColor(200, 0, 0));
  QApplication::setPalette(pal);
  EXPECT_EQ(GetListColor(0), RGB(0, 120, 215)) << "served from the cache until invalidated";
  GetListColor(kListColorInvalidate);
  EXPECT_EQ(GetListColor(0), RGB(200, 0, 0));
  // The mixed entries are rebuilt along with entry 0: red is (200 + 255) / 2 = 227, green and blue
  // are 255 / 2 = 127.
  EXPECT_EQ(GetListColor(2), RGB(227, 127, 127));
}

// Each star stands for 20 points: a remainder of 10 shows the half image and 11 already shows the
// full one. Rating 50 fills two stars, leaves 10 for the third and nothing for the rest. Ratings
// below 0 or above 100 act like 0 and 100, and the alternate flag switches full and half from
// images 0 and 2 to 3 and 4.
TEST(StarRating, ImagesPerRating) {
  const RECT r{0, 0, 100, 15};
  struct Case {
    int rating;
    BOOL alternate;
    std::vector<int> images;
  } cases[] = {
      {0, 0, {1, 1, 1, 1, 1}},     {10, 0, {2, 1, 1, 1, 1}},    {11, 0, {0, 1, 1, 1, 1}},
      {100, 0, {0, 0, 0, 0, 0}},   {90, 0, {0, 0, 0, 0, 2}},    {90, 1, {3, 3, 3, 3, 4}},
      {-5, 0, {1, 1, 1, 1, 1}},    {500, 1, {3, 3, 3, 3, 3}},   {50, 0, {0, 0, 2, 1, 1}},
  };
  for (const Case& k : cases) {
    const auto cells = StarRatingLayout(r, k.rating, k.alternate);
    std::vector<int> images;
    for (const StarCell& c : cells) images.push_back(c.image);
    EXPECT_EQ(images, k.images) << "rating " << k.rating;
  }
}

// Stars are 15 wide and start 17 apart. From x = 10 they start at 10, 27 and 44; the next would
// start at 61, past the right edge at 50, so it is dropped, and the third is cut to 50 - 44 = 6.
TEST(StarRating, PositionsAndClipping) {
  const auto cells = StarRatingLayout(RECT{10, 20, 50, 40}, 100, 0);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].x, 10);
  EXPECT_EQ(cells[1].x, 27);
  EXPECT_EQ(cells[2].x, 44);
  EXPECT_EQ(cells[0].width, 15);
  EXPECT_EQ(cells[2].width, 6);
  EXPECT_EQ(cells[0].y, 22);  // 20 + (20 - 15) / 2
  // Shorter than a star: the offset rounds toward zero.
  EXPECT_EQ(StarRatingLayout(RECT{0, 0, 100, 10}, 0, 0)[0].y, -2);
  EXPECT_TRUE(StarRatingLayout(RECT{0, 0, 0, 15}, 50, 0).empty());
  EXPECT_TRUE(StarRatingLayout(RECT{0, 0, -40, -9}, 50, 0).empty());
}

TEST(StarRating, WithoutTheStripNothingIsDrawnAndNothingIsCached) {
  vlmtest::App();
  plat::ClearResourceChain();
  QImage image(100, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  RECT r{0, 0, 100, 20};
  // The stars stay cached per background for the process: a background no earlier test (nor an
  // earlier run of this one) drew on.
  static int runs = 0;
  const COLORREF background = RGB(255, 254, 250 - runs++);
  // With no resources to load the strip from, the call answers -1. That failure must not be
  // remembered for this background, or the same call after the library is loaded would fail too.
  EXPECT_EQ(DrawStarRating(&painter, &r, background, 60, 0), -1);
  vlmtest::EnglishLibrary english;
  ASSERT_TRUE(english.ok());
  EXPECT_EQ(DrawStarRating(&painter, &r, background, 60, 0), 5);
}

// Rating 50 makes the drawing use the full, half and empty images in one pass. Each star is
// compared with its own 15-pixel slice of the strip, which Qt has painted over the same background
// colour.
TEST(StarRating, DrawnPixelsMatchTheStripBlendedOverTheBackground) {
  vlmtest::App();
  vlmtest::EnglishLibrary english;
  ASSERT_TRUE(english.ok());
  QImage strip((vlmtest::SourceDir() / "nls/en/pictures/png_125.png").c_str());
  ASSERT_EQ(strip.width(), 75);
  const QColor bg(30, 200, 90);
  QImage expected(75, 15, QImage::Format_RGB32);
  expected.fill(bg);
  {
    QPainter p(&expected);
    p.drawImage(0, 0, strip);
  }
  QImage out(100, 15, QImage::Format_RGB32);
  // Black differs from the background passed in, so blending with what is already in the image
  // would show up as a difference, and so would painting into the gaps.
  out.fill(Qt::black);
  {
    QPainter p(&out);
    RECT r{0, 0, 100, 15};
    ASSERT_EQ(DrawStarRating(&p, &r, RGB(30, 200, 90), 50, 0), 5);
  }
  const int images[] = {kStarFull, kStarFull, kStarHalf, kStarEmpty, kStarEmpty};
  int worst = 0;
  for (int k = 0; k < 5; ++k) {
    for (int y = 0; y < 15; ++y) {
      for (int x = 0; x < 15; ++x) {
        const QRgb a = out.pixel(k * 17 + x, y), b = expected.pixel(images[k] * 15 + x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
      }
    }
    // The two-pixel gap between stars is left alone.
    EXPECT_EQ(out.pixel(k * 17 + 15, 7), qRgb(0, 0, 0)) << "gap after star " << k;
  }
  // The two blends may round differently, so a channel may be off by up to 2.
  EXPECT_LE(worst, 2);
}

// The arrow is 9 wide and sits at the right end of the work area: 91 - 9 = 82 themed, 94 - 9 = 85
// classic. It appears once the work area is wider than 9, and text needs more than 16.
TEST(HeaderItem, LayoutOfArrowAndText) {
  struct Case {
    RECT item;
    UINT state;
    bool themed;
    bool arrow;
    LONG arrowX, arrowY;
    bool text;
  } cases[] = {
      {{0, 0, 100, 20}, 0, true, true, 82, 5, true},              // work 9..91, 1..19
      {{0, 0, 100, 20}, 0, false, true, 85, 5, true},             // classic inset 6
      {{0, 0, 100, 20}, ODS_SELECTED, true, true, 83, 6, true},   // pressed moves by one
      {{0, 0, 27, 20}, 0, true, false, 0, 0, false},              // 9 wide work: no arrow
      {{0, 0, 28, 20}, 0, true, true, 10, 5, false},              // 10 wide: an arrow
      {{0, 0, 29, 20}, 0, true, true, 11, 5, false},              // 11 wide: arrow, no text room
      {{0, 0, 35, 20}, 0, true, true, 17, 5, true},               // 17 - 16 = 1 pixel of text
      {{0, 0, 12, 20}, 0, false, false, 0, 0, false},
  };
  for (const Case& k : cases) {
    const HeaderItemLayout l = ComputeHeaderItemLayout(k.item, k.state, k.themed);
    EXPECT_EQ(l.arrow, k.arrow) << k.item.right;
    // Without an arrow its position means nothing, and the zeros in the table are only fillers.
    if (k.arrow) {
      EXPECT_EQ(l.arrowAt.x, k.arrowX) << k.item.right;
      EXPECT_EQ(l.arrowAt.y, k.arrowY) << k.item.right;
    }
    EXPECT_EQ(l.text, k.text) << k.item.right;
  }
}

TEST(Themes, WrappersFailSoftlyWhenSwitchedOff) {
  vlmtest::App();
  SetThemesEnabled(0);
  EXPECT_EQ(UxIsAppThemed(), 0);
  EXPECT_EQ(UxOpenThemeData(nullptr, u"Button"), nullptr);
  RECT r{0, 0, 10, 10};
  QImage image(10, 10, QImage::Format_RGB32);
  QPainter p(&image);
  EXPECT_EQ(UxDrawThemeBackground(nullptr, &p, 1, 1, &r, nullptr), plat::E_FAIL);
  EXPECT_EQ(UxCloseThemeData(nullptr), plat::E_FAIL);
  // The switch is shared by all the wrappers, so turning it back on here also keeps later tests
  // from starting with themes off.
  SetThemesEnabled(-1);
  EXPECT_NE(UxIsAppThemed(), 0);
  HTHEME theme = UxOpenThemeData(nullptr, u"Unknown;button");
  ASSERT_NE(theme, nullptr) << "the first known class of the list opens, in any case";
  EXPECT_EQ(UxDrawThemeBackground(theme, &p, 1, kPushNormal, &r, nullptr), plat::S_OK);
  EXPECT_EQ(UxDrawThemeBackground(theme, &p, 42, 1, &r, nullptr), plat::E_FAIL) << "no such part";
  EXPECT_EQ(UxCloseThemeData(theme), plat::S_OK);
  EXPECT_EQ(UxOpenThemeData(nullptr, u"Rebar"), nullptr);
}

TEST(GdiText, CalcRectAndPrefixes) {
  vlmtest::App();
  QImage image(200, 40, QImage::Format_RGB32);
  QPainter p(&image);
  RECT a{0, 0, 0, 0}, b{0, 0, 0, 0};
  GdiDrawText(&p, "&Save", &a, DT_CALCRECT | DT_SINGLELINE);
  GdiDrawText(&p, "Save", &b, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(a.right, b.right) << "the mnemonic marker takes no room";
  RECT c{0, 0, 0, 0};
  GdiDrawText(&p, "&Save", &c, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_GT(c.right, b.right);
  // The text is far wider than the 200 pixels available, so the ellipsis has to be found among
  // 100000 characters.
  RECT big{0, 0, 200, 40};
  GdiDrawText(&p, std::string(100000, 'x'), &big, DT_SINGLELINE | DT_END_ELLIPSIS);  // no hang, no crash
}

}  // namespace
