/*
 * Turns the logo and its mask into blended pixels, shows them in a frameless view and blocks the
 * caller in a nested event loop until a timer ends it. Show() drives the order: build the pixels,
 * create the message window, grab the screen behind or fall back to a translucent window, then
 * show the view. The view's first paint calls back into OnFirstPaint(), which composes the picture
 * and starts the close timer; OnTimer() quits the loop and Show() takes view and window down.
 */
#include "splash_wnd.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "plat/module/module.h"
#include "plat/resources/resource_table.h"
#include "plat/resources/resources.h"

// The program's own resource tables (generated from player/pictures).
VLM_RESOURCE_EXPORT const VlmResourceTable* VlmGetResources();

namespace player {
namespace {

// A function-local static is built at its first use, so the hook can be set before there is any
// splash window; it stays empty until SetShownHook() fills it.
std::function<void(CSplashWnd&)>& ShownHook() {
  static std::function<void(CSplashWnd&)> hook;
  return hook;
}

// A window that never paints (no display to show it) still closes: this long after the delay.
constexpr int kCloseWithoutPaintMs = 5000;

}  // namespace

// t = 0 gives the logo and t = 255 the background. Logo 200, background 100, t 128: -12800 / 255
// is -50, so 150.
int BlendChannel(int logo, int background, int t) { return logo + (background - logo) * t / 255; }

std::vector<SplashPixel> MakeSplashPixels(const QImage& logo, const QImage& mask) {
  // A logo larger than the mask is accepted; only its top-left part of the mask's size is used.
  if (logo.isNull() || mask.isNull() || logo.width() < mask.width() || logo.height() < mask.height()) return {};
  // Both pictures become 32-bit first, because the loops below read each scan line as an array of
  // QRgb; a palette or 24-bit bitmap would be misread.
  const QImage l = logo.convertToFormat(QImage::Format_RGB32);
  const QImage m = mask.convertToFormat(QImage::Format_RGB32);
  std::vector<SplashPixel> pixels;
  pixels.reserve(static_cast<std::size_t>(m.width()) * m.height());
  for (int y = 0; y < m.height(); ++y) {
    const QRgb* maskRow = reinterpret_cast<const QRgb*>(m.constScanLine(y));
    const QRgb* logoRow = reinterpret_cast<const QRgb*>(l.constScanLine(y));
    for (int x = 0; x < m.width(); ++x) {
      const QRgb mp = maskRow[x];
      const QRgb lp = logoRow[x];
      pixels.push_back({static_cast<std::uint8_t>((qRed(mp) + qGreen(mp) + qBlue(mp)) / 3),
                        static_cast<std::uint8_t>(qRed(lp)), static_cast<std::uint8_t>(qGreen(lp)),
                        static_cast<std::uint8_t>(qBlue(lp))});
    }
  }
  return pixels;
}

QImage ComposeOverBackground(const std::vector<SplashPixel>& pixels, QSize size, const QImage& background) {
  // The pixel index runs on across the rows, so a size that does not match the list would read
  // past its end.
  if (static_cast<std::size_t>(size.width()) * size.height() != pixels.size() || background.size() != size) return {};
  const QImage b = background.convertToFormat(QImage::Format_RGB32);
  QImage out(size, QImage::Format_RGB32);
  std::size_t i = 0;
  for (int y = 0; y < size.height(); ++y) {
    const QRgb* backRow = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    QRgb* outRow = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < size.width(); ++x, ++i) {
      const SplashPixel& p = pixels[i];
      const QRgb bp = backRow[x];
      outRow[x] = qRgb(BlendChannel(p.r, qRed(bp), p.t), BlendChannel(p.g, qGreen(bp), p.t),
                       BlendChannel(p.b, qBlue(bp), p.t));
    }
  }
  return out;
}

QImage ComposeTranslucent(const std::vector<SplashPixel>& pixels, QSize size) {
  if (static_cast<std::size_t>(size.width()) * size.height() != pixels.size()) return {};
  QImage out(size, QImage::Format_ARGB32);
  std::size_t i = 0;
  for (int y = 0; y < size.height(); ++y) {
    QRgb* outRow = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < size.width(); ++x, ++i) {
      const SplashPixel& p = pixels[i];
      // ARGB32 holds colours not multiplied by alpha, so the logo's colour goes in unchanged; t =
      // 55 gives alpha 200.
      outRow[x] = qRgba(p.r, p.g, p.b, 255 - p.t);
    }
  }
  return out;
}

// A window larger than the desktop overhangs both sides evenly: 1000 wide on a desktop of 800 at
// left 0 starts at -100.
QPoint CentredPosition(const QRect& desktop, QSize size) {
  // Centred within the desktop's own rectangle, which need not start at 0 on a second screen.
  return {desktop.left() + (desktop.width() - size.width()) / 2, desktop.top() + (desktop.height() - size.height()) / 2};
}

// Works as a list of known platforms: one not named here counts as unreadable, which makes Show()
// use the translucent window.
bool CanReadScreen() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("xcb") || platform == QLatin1String("windows") ||
         platform == QLatin1String("cocoa");
}

QImage LoadProgramBitmap(plat::UINT id) {
  // The tables sit in the module that defines their entry: the program (or a test program).
  plat::HMODULE program = plat::GetModuleHandleFromAddress(reinterpret_cast<const void*>(&VlmGetResources));
  plat::ResourceBytes bytes = plat::FindResource(program, "BITMAP", id);
  if (!bytes) return {};
  QImage image;
  // Bytes that do not decode leave the image null, the same result as a missing resource, and
  // Show() refuses a null picture.
  image.loadFromData(bytes.data, static_cast<int>(bytes.size), "BMP");
  return image;
}

// The thin view: paints the composed picture, and tells its window about the first paint.
class CSplashWnd::View : public QWidget {
 public:
  explicit View(CSplashWnd* owner, QWidget* parent)
      : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), owner_(owner) {
    // Keeps the keyboard focus where it is when the logo appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::ArrowCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The picture is composed here, before drawImage() below needs it. The flag is set before the
    // call so that composing happens once per view.
    if (!painted_) {
      painted_ = true;
      owner_->OnFirstPaint();
    }
    QPainter painter(this);
    // Source mode writes the picture's alpha into the window instead of blending it over what the
    // buffer already holds.
    if (owner_->IsTranslucent()) painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, owner_->Composed());
  }

 private:
  CSplashWnd* owner_;
  bool painted_ = false;
};

CSplashWnd::CSplashWnd() {}

CSplashWnd::~CSplashWnd() {
  // The view keeps a bare pointer to this object, so it goes first.
  view_.reset();
  DestroyWindow();
}

QWidget* CSplashWnd::ViewWidget() const { return view_.get(); }

void CSplashWnd::SetShownHook(std::function<void(CSplashWnd&)> hook) { ShownHook() = std::move(hook); }

plat::BOOL CSplashWnd::Show(const QImage& logo, const QImage& mask, int delayMs, QWidget* parent) {
  // The cast also fails for a plain QCoreApplication, under which no widget can be made.
  if (logo.isNull() || mask.isNull() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    return plat::FALSE;
  }
  pixels_ = MakeSplashPixels(logo, mask);
  if (pixels_.empty()) return plat::FALSE;
  width_ = mask.width();
  height_ = mask.height();
  const QSize size(width_, height_);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !Create()) return plat::FALSE;
  OnMessage(plat::WM_TIMER, [this](plat::WPARAM id, plat::LPARAM) {
    OnTimer(id);
    return plat::LRESULT{0};
  });
  // Whichever way the window is destroyed, no close timer outlives it.
  OnMessage(plat::WM_DESTROY, [this](plat::WPARAM, plat::LPARAM) {
    if (closeTimer_) KillTimer(closeTimer_);
    closeTimer_ = 0;
    return plat::LRESULT{0};
  });
  const QPoint at = CentredPosition(screen->geometry(), size);

  // The screen behind, read before our window covers it.
  translucent_ = !CanReadScreen();
  if (!translucent_) {
    // The grab takes offsets within the screen, so the screen's own origin is taken off again.
    background_ = screen->grabWindow(0, at.x() - screen->geometry().left(), at.y() - screen->geometry().top(), width_,
                                     height_)
                      .toImage();
    // A scaled display can return more pixels than asked for (400 x 300 as 800 x 600 at a ratio of
    // 2). Such a grab cannot be blended pixel by pixel, so the compositor does the work instead.
    if (background_.size() != size) translucent_ = true;
  }

  view_ = std::make_unique<View>(this, parent);
  if (translucent_) view_->setAttribute(Qt::WA_TranslucentBackground);
  view_->setGeometry(QRect(at, size));
  SetCloseDelay(delayMs);

  QEventLoop loop;
  loop_ = &loop;
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, &loop, &QEventLoop::quit);
  // For a delay of 800 this fires after 5800 ms. Show() still returns TRUE when this timer, not
  // the close timer, ended the loop.
  safety.start(std::max(delayMs, 0) + kCloseWithoutPaintMs);
  view_->show();
  loop.exec();
  // The loop lives on this stack frame; OnTimer() tests the pointer before using it.
  loop_ = nullptr;
  view_->hide();
  view_.reset();
  DestroyWindow();
  return plat::TRUE;
}

void CSplashWnd::SetCloseDelay(int delayMs) {
  if (closeTimer_) {
    KillTimer(closeTimer_);
    closeTimer_ = 0;
  }
  closeDelayMs_ = delayMs;
  // A negative delay is stored as given but runs as 0 here, so once the picture is composed it
  // closes the window at once.
  if (!composed_.isNull()) closeTimer_ = SetTimer(kSplashCloseTimer, static_cast<plat::UINT>(std::max(delayMs, 0)));
}

void CSplashWnd::OnFirstPaint() {
  composed_ = translucent_ ? ComposeTranslucent(pixels_, QSize(width_, height_))
                           : ComposeOverBackground(pixels_, QSize(width_, height_), background_);
  // A negative delay starts no timer at the first paint; the loop then runs until the safety
  // timer, unless SetCloseDelay() is called later.
  if (closeDelayMs_ >= 0) SetCloseDelay(closeDelayMs_);
  if (ShownHook()) {
    // After this paint has reached the screen.
    QTimer::singleShot(0, view_.get(), [this] {
      // Asked again because the hook may have been cleared since the call was queued. The view is
      // the context object, so destroying it drops the call.
      if (ShownHook()) ShownHook()(*this);
    });
  }
}

void CSplashWnd::OnTimer(plat::UINT_PTR id) {
  if (id != kSplashCloseTimer) return;
  // Stopped before the loop quits, so it cannot fire again while Show() cleans up.
  KillTimer(kSplashCloseTimer);
  closeTimer_ = 0;
  if (loop_) loop_->quit();
}

}  // namespace player
