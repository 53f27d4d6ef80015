// UnsharpMaskDib: a cheap box-like blur built from row blends, then the difference to the blur is
// amplified wherever it reaches the threshold.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "vlmimg/resample.h"

namespace vlmimg {
namespace {

// Blends n pixels of each of `rows` rows: dst = (a x dst + (100 - a) x src) / 100, or a copy of
// src when a is 100 or more. k > 0 starts the destination run k pixels in, k < 0 the source run.
void BlendRows(BYTE* d, const BYTE* s, std::size_t stride, long rows, int a, int k, long n) {
  if (a == 0 || n <= 0) return;
  if (k > 0) d += 3 * k;
  if (k < 0) s += 3 * -k;
  for (long r = 0; r < rows; ++r, d += stride, s += stride) {
    if (a >= 100) {
      std::memcpy(d, s, 3 * std::size_t(n));
      continue;
    }
    for (long i = 0; i < 3 * n; ++i) d[i] = static_cast<BYTE>(std::min(255, (a * d[i] + (100 - a) * s[i]) / 100));
  }
}

void BlurPass(BYTE* blur, BYTE* scratch, const BYTE* img, std::size_t stride, long w, long h) {
  BlendRows(blur, img, stride, h, 100, -1, w - 1);
  BlendRows(blur, img, stride, h, 50, 1, w - 1);
  BlendRows(blur, img, stride, h, 50, 0, w);
  std::memcpy(scratch, blur, stride * h);
  BlendRows(blur, scratch + stride, stride, h - 1, 33, 0, w);
  BlendRows(blur + stride, scratch, stride, h - 1, 25, 0, w);
}

void Sharpen(BYTE* img, const BYTE* blur, std::size_t stride, long w, long h, float factor, int threshold) {
  for (long y = 0; y < h; ++y) {
    BYTE* row = img + stride * y;
    const BYTE* b = blur + stride * y;
    for (long p = 0; p < 3 * w; ++p) {
      const int diff = int(row[p]) - int(b[p]);
      if (std::abs(diff) < threshold) continue;
      const int v = static_cast<int>(static_cast<float>(diff) * factor + static_cast<float>(row[p]));
      row[p] = static_cast<BYTE>(std::clamp(v, 0, 255));
    }
  }
}

// Passes beyond this only keep nudging the last column; the cap keeps a hostile radius from
// running for ever.
constexpr double kMaxPasses = 100;

long PassCount(float radius) {
  const double p = std::fabs(std::floor(2.0 * double(radius) + 0.5));
  if (std::isnan(p)) return 0;
  return static_cast<long>(std::min(p, kMaxPasses));
}

}  // namespace

BOOL UnsharpMaskDib(BYTE* bits, const BITMAPINFO* hdr, unsigned amount, float radius, int threshold) {
  if (!bits || !hdr) return plat::FALSE;
  const BITMAPINFOHEADER& h = hdr->bmiHeader;
  if (h.biSize != 40 || h.biPlanes != 1 || h.biBitCount != 24 || h.biCompression != BI_RGB) return plat::FALSE;
  if (!ImageSizeAcceptable(h.biWidth, h.biHeight, 3)) return plat::FALSE;
  const long w = h.biWidth, rows = h.biHeight;
  const std::size_t stride = DibStride24(w);
  const float factor = static_cast<float>(amount) * 0.016f;
  const long passes = PassCount(radius);
  std::unique_ptr<BYTE[]> blur(new (std::nothrow) BYTE[stride * rows]());
  std::unique_ptr<BYTE[]> scratch(new (std::nothrow) BYTE[stride * rows]);
  if (!blur || !scratch) return plat::FALSE;
  for (long i = 0; i < passes; ++i) BlurPass(blur.get(), scratch.get(), bits, stride, w, rows);
  if (threshold != 0) Sharpen(bits, blur.get(), stride, w, rows, factor, threshold);
  return plat::TRUE;
}

}  // namespace vlmimg
