// Row conversions that libjpeg does not make itself.
#include "jpeg_core.h"

namespace vlmimg {

void CmykRowToRgb(BYTE* out, const BYTE* row, int width, bool invertedCmyk, bool bgr) {
  const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
  for (int x = 0; x < width; ++x, out += 3, row += 4) {
    const int k = invertedCmyk ? row[3] : 255 - row[3];
    BYTE rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<BYTE>((invertedCmyk ? row[c] : 255 - row[c]) * k / 255);
    out[r] = rgb[0], out[1] = rgb[1], out[b] = rgb[2];
  }
}

}  // namespace vlmimg
