#pragma once
// CSplashWnd: the start-up logo. It shows the logo centred on the screen for a moment, blended
// over what is behind it through a transparency mask (white shows the desktop, black the logo),
// in a modal loop of its own that the close timer ends.
//
// The picture is composed once, against the screen contents read just before the window shows.
// Where the screen cannot be read (Wayland, the offscreen platform), the window is translucent
// instead and the desktop's compositor does the blending: each pixel's alpha is 255 - t.
//
// The window is a message window of the platform layer (for the close timer) with a thin Qt view;
// the pixel work is in the free functions below, which tests check directly.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "plat/types.h"
#include "plat/ui/window.h"

class QEventLoop;
class QWidget;

namespace player {

inline constexpr plat::UINT_PTR kSplashCloseTimer = 6794;
inline constexpr plat::UINT kLogoBitmapId = 33;
inline constexpr plat::UINT kLogoMaskBitmapId = 32;
inline constexpr int kLogoDelayMs = 800;

// One pixel of the logo: its transparency (0 = logo, 255 = background) and the logo's colour.
struct SplashPixel {
  std::uint8_t t = 0;
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// L + (B - L) * t / 255, the division rounding toward zero.
int BlendChannel(int logo, int background, int t);
// The logo's pixels at the mask's size, rows from the top: t is (R + G + B) / 3 of the mask pixel.
// Empty when either picture is null or the logo is smaller than the mask.
std::vector<SplashPixel> MakeSplashPixels(const QImage& logo, const QImage& mask);
// The logo blended over the background (which must have the pixels' size).
QImage ComposeOverBackground(const std::vector<SplashPixel>& pixels, QSize size, const QImage& background);
// The logo with alpha 255 - t, for a window the compositor blends.
QImage ComposeTranslucent(const std::vector<SplashPixel>& pixels, QSize size);
// The top-left corner that centres a window of that size on the desktop rectangle.
QPoint CentredPosition(const QRect& desktop, QSize size);

// The platform lets a program read the screen's pixels (X11); not Wayland or offscreen.
bool CanReadScreen();

// A bitmap of the program's own resources (BMP bytes); null when the program has none.
QImage LoadProgramBitmap(plat::UINT id);

class CSplashWnd : public plat::Window {
 public:
  CSplashWnd();
  ~CSplashWnd() override;

  // Shows the logo for delayMs (from its first paint) and returns TRUE once it has closed; FALSE
  // when either picture is missing or the window cannot be made.
  plat::BOOL Show(const QImage& logo, const QImage& mask, int delayMs, QWidget* parent = nullptr);
  // Stops a running close timer; starts it with the delay when the picture is composed, else
  // keeps the delay for the first paint.
  void SetCloseDelay(int delayMs);

  // --- for the view and for tests ---
  // Called by the view at its first paint: composes the picture and starts the close timer.
  void OnFirstPaint();
  const QImage& Composed() const { return composed_; }
  bool IsTranslucent() const { return translucent_; }
  bool CloseTimerRunning() const { return closeTimer_ != 0; }
  QWidget* ViewWidget() const;
  // Called once the view is on screen and before the loop runs (tests take pictures here).
  static void SetShownHook(std::function<void(CSplashWnd&)> hook);

 private:
  class View;
  void OnTimer(plat::UINT_PTR id);

  int width_ = 0;
  int height_ = 0;
  std::vector<SplashPixel> pixels_;
  QImage background_;  // the screen behind, read before the window showed
  QImage composed_;
  plat::UINT_PTR closeTimer_ = 0;
  int closeDelayMs_ = -1;
  bool translucent_ = false;
  std::unique_ptr<QWidget> view_;
  QEventLoop* loop_ = nullptr;
};

}  // namespace player
