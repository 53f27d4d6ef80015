// Pictures of the start-up logo as a person sees it: over a coloured desktop on a real X display,
// blended through its mask against what the screen showed behind it.
#include <QApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cstdio>

#include "splash_wnd.h"
#include "vlmtest/ui_support.h"

namespace {

// A busy, colourful background, so that the blend at the logo's edges is plain to see.
class Desktop : public QWidget {
 public:
  Desktop() : QWidget(nullptr, Qt::FramelessWindowHint) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, width(), height());
    gradient.setColorAt(0, QColor(230, 80, 40));
    gradient.setColorAt(0.5, QColor(250, 200, 30));
    gradient.setColorAt(1, QColor(40, 170, 90));
    painter.fillRect(rect(), gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 160), 6));
    for (int x = -height(); x < width(); x += 40) painter.drawLine(x, height(), x + height(), 0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QString folder;
  if (int rc = vlmtest::StartPictureProgram(argc, argv, &folder)) return rc;
  QScreen* screen = QGuiApplication::primaryScreen();
  Desktop desktop;
  desktop.setGeometry(screen->geometry());
  desktop.show();
  vlmtest::Settle(&desktop);

  const QImage logo = player::LoadProgramBitmap(player::kLogoBitmapId);
  const QImage mask = player::LoadProgramBitmap(player::kLogoMaskBitmapId);
  if (logo.isNull() || mask.isNull()) {
    std::fprintf(stderr, "the program has no logo pictures\n");
    return 1;
  }
  bool saved = false;
  bool translucent = true;
  player::CSplashWnd::SetShownHook([&](player::CSplashWnd& splash) {
    translucent = splash.IsTranslucent();
    QWidget* view = splash.ViewWidget();
    vlmtest::Settle(view);
    const QRect around = view->geometry().adjusted(-80, -60, 80, 60);
    const QImage shot = screen->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage();
    saved = vlmtest::SavePicture(shot, folder, "logo_over_desktop");
  });
  player::CSplashWnd splash;
  const bool shown = splash.Show(logo, mask, 800);
  player::CSplashWnd::SetShownHook({});
  if (!shown || !saved) {
    std::fprintf(stderr, "the logo did not show (shown %d, saved %d)\n", shown, saved);
    return 1;
  }
  if (translucent) {
    std::fprintf(stderr, "the screen could not be read on this display\n");
    return 1;
  }
  return 0;
}
