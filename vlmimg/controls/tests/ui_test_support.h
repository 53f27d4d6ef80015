#pragma once
// What the control tests share: one QApplication for the process (offscreen), the English
// language library in the resource chain, and pixel reading helpers.
#include <QApplication>
#include <QImage>
#include <memory>

#include "plat/resources/resources.h"
#include "vlmimg/dib.h"
#include "vlmtest/temp_env.h"

namespace uitest {

inline QApplication* App() {
  static int argc = 1;
  static char name[] = "vlmimg_ui_test";
  static char* argv[] = {name, nullptr};
  // Lives to the end of the process: taking it down among static destructors crashes in Qt.
  static QApplication* app = nullptr;
  if (!QApplication::instance()) {
    QApplication::setStyle("Fusion");  // the same look on every desktop
    app = new QApplication(argc, argv);
  }
  return app;
}

// Puts the English library at the head of the resource chain for the life of the object.
class EnglishResources {
 public:
  EnglishResources() { module_ = plat::LoadResourceLibrary((vlmtest::BinDir() / "libnls_en.so").c_str()); }
  ~EnglishResources() {
    if (module_) plat::FreeResourceLibrary(module_);
  }
  bool ok() const { return module_ != nullptr; }

 private:
  plat::HMODULE module_ = nullptr;
};

inline vlmimg::COLORREF Pixel(const QImage& image, int x, int y) {
  const QRgb c = image.pixel(x, y);
  return vlmimg::RGB(qRed(c), qGreen(c), qBlue(c));
}

}  // namespace uitest
