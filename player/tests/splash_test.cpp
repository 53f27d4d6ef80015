// The start-up logo: the blend of logo and background through the mask, the translucent form,
// the centred place, the pictures in the program's resources and the window's life.
#include "splash_wnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>

#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using player::BlendChannel;
using player::CSplashWnd;

// Checks the logo's path from two pictures to a window: logo and mask become a row of pixels with
// a transparency each, which are then composed over a background or into an image with alpha. The
// first tests call these steps directly on small made-up pictures. The later ones run the window
// itself, watching it through a static hook that is called while it shows.
VLM_USE_QT_APPLICATION();

QImage Filled(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// White at the edges, black inside: the logo's usual mask.
QImage FramedMask(int w, int h, int border) {
  QImage mask = Filled(w, h, Qt::white);
  // Black covers x from border to w - border - 1, and y likewise. A border of half the height or
  // more leaves the mask all white.
  for (int y = border; y < h - border; ++y)
    for (int x = border; x < w - border; ++x) mask.setPixel(x, y, qRgb(0, 0, 0));
  return mask;
}

// The result is logo + (background - logo) * t / 255, with the fraction of the change dropped. For
// 200 over 100 at 128 the change is -50.19, cut to -50, which gives 150.
TEST(SplashTest, TheBlendMovesFromLogoToBackgroundRoundingTowardZero) {
  struct Case {
    int logo, background, t, result;
  };
  const Case cases[] = {
      {200, 100, 0, 200},    // black mask: the logo
      {200, 100, 255, 100},  // white mask: the background
      {0, 255, 255, 255},
      {200, 100, 128, 150},  // 200 - 50.19: toward zero, not down to 149
      {10, 250, 128, 130},   // 10 + 120.47
      {255, 0, 1, 254},      // 255 - 1.0
      {0, 255, 1, 1},
      {37, 37, 200, 37},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlendChannel(c.logo, c.background, c.t), c.result)
        << c.logo << " over " << c.background << " at " << c.t;
  }
}

TEST(SplashTest, PixelsTakeTheMasksAverageAsTransparencyRowsFromTheTop) {
  QImage logo = Filled(2, 2, QColor(10, 20, 30));
  logo.setPixel(1, 0, qRgb(200, 100, 50));
  QImage mask = Filled(2, 2, Qt::black);
  mask.setPixel(1, 0, qRgb(30, 60, 91));  // (30 + 60 + 91) / 3 = 60
  // Bottom left: it must come out at index 1 * 2 + 0 = 2. Rows read from the bottom would put it
  // at index 0.
  mask.setPixel(0, 1, qRgb(255, 255, 255));
  const auto pixels = player::MakeSplashPixels(logo, mask);
  ASSERT_EQ(pixels.size(), 4u);
  EXPECT_EQ(pixels[0].t, 0);
  EXPECT_EQ(pixels[1].t, 60);
  EXPECT_EQ(pixels[1].r, 200);
  EXPECT_EQ(pixels[1].g, 100);
  EXPECT_EQ(pixels[1].b, 50);
  EXPECT_EQ(pixels[2].t, 255);
  EXPECT_EQ(pixels[3].r, 10);

  EXPECT_TRUE(player::MakeSplashPixels(QImage(), mask).empty());
  EXPECT_TRUE(player::MakeSplashPixels(logo, QImage()).empty());
  EXPECT_TRUE(player::MakeSplashPixels(Filled(1, 1, Qt::red), mask).empty());  // smaller than its mask
}

TEST(SplashTest, AFramedMaskShowsTheDesktopAtTheEdgesAndTheLogoInTheMiddle) {
  const QColor logoColour(20, 40, 160);
  const QColor desktop(250, 200, 10);
  // With a border of 3 the black part spans x 3 to 16 and y 3 to 6, so (10, 5) lies inside it and
  // both corners outside.
  const auto pixels = player::MakeSplashPixels(Filled(20, 10, logoColour), FramedMask(20, 10, 3));
  const QImage over = player::ComposeOverBackground(pixels, QSize(20, 10), Filled(20, 10, desktop));
  ASSERT_EQ(over.size(), QSize(20, 10));
  EXPECT_EQ(QColor(over.pixel(0, 0)), desktop);
  EXPECT_EQ(QColor(over.pixel(19, 9)), desktop);
  EXPECT_EQ(QColor(over.pixel(10, 5)), logoColour);

  // Alpha runs opposite to the mask: white (t 255) gives alpha 0 and black (t 0) gives 255.
  const QImage translucent = player::ComposeTranslucent(pixels, QSize(20, 10));
  EXPECT_EQ(qAlpha(translucent.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(translucent.pixel(10, 5)), 255);
  EXPECT_EQ(QColor(translucent.pixel(10, 5)).rgb(), logoColour.rgb());

  // A background of another size than the logo is refused rather than read past its end.
  EXPECT_TRUE(player::ComposeOverBackground(pixels, QSize(20, 10), Filled(10, 10, desktop)).isNull());
}

TEST(SplashTest, TheWindowIsCentredOnTheDesktop) {
  // Half the space left over on each axis: (1280 - 360) / 2 = 460 and (1024 - 160) / 2 = 432. The
  // second desktop starts at x 1280, which is added: 1280 + (1920 - 360) / 2 = 2060.
  EXPECT_EQ(player::CentredPosition(QRect(0, 0, 1280, 1024), QSize(360, 160)), QPoint(460, 432));
  EXPECT_EQ(player::CentredPosition(QRect(1280, 0, 1920, 1080), QSize(360, 160)), QPoint(2060, 460));
}

TEST(SplashTest, TheProgramCarriesTheLogoAndItsMaskAtOneSize) {
  const QImage logo = player::LoadProgramBitmap(player::kLogoBitmapId);
  const QImage mask = player::LoadProgramBitmap(player::kLogoMaskBitmapId);
  ASSERT_FALSE(logo.isNull());
  ASSERT_FALSE(mask.isNull());
  EXPECT_EQ(logo.size(), mask.size());
  // White edges, black middle.
  EXPECT_EQ(qGray(mask.pixel(0, 0)), 255);
  EXPECT_EQ(qGray(mask.pixel(mask.width() / 2, mask.height() / 2)), 0);
  EXPECT_TRUE(player::LoadProgramBitmap(9999).isNull());
}

class SplashLifeTest : public vlmtest::IsolatedTest {};

TEST_F(SplashLifeTest, TheLogoShowsUntilItsTimerClosesIt) {
  CSplashWnd splash;
  bool sawWindow = false;
  bool timerRan = false;
  bool composed = false;
  // The window's state has to be noted here, during Show: by the time Show returns, the timer has
  // closed the window and its widget and handle are gone.
  CSplashWnd::SetShownHook([&](CSplashWnd& shown) {
    sawWindow = shown.ViewWidget() && shown.ViewWidget()->isWindow() && shown.ViewWidget()->isVisible() &&
                shown.GetSafeHwnd() != nullptr;
    composed = !shown.Composed().isNull();
    timerRan = shown.CloseTimerRunning();
  });
  const plat::BOOL shown = splash.Show(Filled(40, 20, Qt::blue), FramedMask(40, 20, 4), 50);
  // The hook is static and refers to this test's locals, so it is taken off before they go out of
  // scope.
  CSplashWnd::SetShownHook({});
  EXPECT_TRUE(shown);
  EXPECT_TRUE(sawWindow);
  EXPECT_TRUE(composed);
  EXPECT_TRUE(timerRan);
  // Offscreen there is no screen to read: the translucent form.
  EXPECT_TRUE(splash.IsTranslucent());
  EXPECT_EQ(splash.ViewWidget(), nullptr);
  EXPECT_EQ(splash.GetSafeHwnd(), nullptr);
  EXPECT_FALSE(splash.CloseTimerRunning());
}

TEST_F(SplashLifeTest, WithoutEitherPictureNothingShows) {
  struct Case {
    const char* what;
    QImage logo, mask;
  };
  const Case cases[] = {
      {"no logo", QImage(), FramedMask(10, 10, 2)},
      {"no mask", Filled(10, 10, Qt::red), QImage()},
  };
  for (const Case& c : cases) {
    CSplashWnd splash;
    bool shown = false;
    // Proves that the window never appeared even briefly, which the missing handle after Show
    // could not tell.
    CSplashWnd::SetShownHook([&](CSplashWnd&) { shown = true; });
    EXPECT_FALSE(splash.Show(c.logo, c.mask, 10)) << c.what;
    CSplashWnd::SetShownHook({});
    EXPECT_FALSE(shown) << c.what;
    EXPECT_EQ(splash.GetSafeHwnd(), nullptr) << c.what;
  }
}

TEST_F(SplashLifeTest, TheDelaySetBeforeThePictureIsComposedWaitsForIt) {
  CSplashWnd splash;
  // Nothing has been shown or composed yet, so setting a delay must not start the timer by itself.
  splash.SetCloseDelay(10);
  EXPECT_FALSE(splash.CloseTimerRunning());
}

}  // namespace
