#pragma once
// What the control tests share besides the shared UI test support (the Qt application and the
// English language library): pixel reading.
#include <QApplication>
#include <QImage>

#include "vlmimg/dib.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace uitest {

inline vlmimg::COLORREF Pixel(const QImage& image, int x, int y) {
  const QRgb c = image.pixel(x, y);
  return vlmimg::RGB(qRed(c), qGreen(c), qBlue(c));
}

}  // namespace uitest
