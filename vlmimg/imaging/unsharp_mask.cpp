// UnsharpMaskDib: a cheap box-like blur built from row blends, then the difference to the blur is
// amplified wherever it reaches the threshold.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "vlmimg/resample.h"

namespace vlmimg {
namespace {

// Blends n pixels of each of `rows` rows: dst = (a x dst + (100 - a) x src) / 100, or a copy of
// src when a is 100 or more. k > 0 starts the destination run k pixels in, k < 0 the source run.
// The blend of two bytes never exceeds 255 and its sum fits 16 bits, so the loop runs on 16-bit
// lanes.
void BlendRows(BYTE* d, const BYTE* s, std::size_t stride, long rows, int a, int k, long n) {
  if (a == 0 || n <= 0) return;
  if (k > 0) d += 3 * k;
  if (k < 0) s += 3 * -k;
  const auto keep = static_cast<std::uint16_t>(a), take = static_cast<std::uint16_t>(100 - a);
  const std::size_t length = 3 * std::size_t(n);
  for (long r = 0; r < rows; ++r, d += stride, s += stride) {
    if (a >= 100) {
      std::memcpy(d, s, length);
      continue;
    }
    for (std::size_t i = 0; i < length; ++i)
      d[i] = static_cast<BYTE>(static_cast<std::uint16_t>(keep * d[i] + take * s[i]) / 100u);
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

// Written without branches so that the compiler can run it on vectors: every byte's sharpened
// value is computed, and kept only where the difference reaches the threshold.
void SharpenRow(BYTE* row, const BYTE* blur, std::size_t length, float factor, int threshold) {
  for (std::size_t p = 0; p < length; ++p) {
    const int value = row[p];
    const int diff = value - int(blur[p]);
    const float sharpened = std::clamp(static_cast<float>(diff) * factor + static_cast<float>(value), 0.0f, 255.0f);
    const int magnitude = diff < 0 ? -diff : diff;
    row[p] = static_cast<BYTE>(magnitude < threshold ? value : static_cast<int>(sharpened));
  }
}

void Sharpen(BYTE* img, const BYTE* blur, std::size_t stride, long w, long h, float factor, int threshold) {
  for (long y = 0; y < h; ++y) SharpenRow(img + stride * y, blur + stride * y, 3 * std::size_t(w), factor, threshold);
}

// One pass (the usual radius) from a blur that starts empty: a row's blur needs only its own
// row and the rows beside it, so the picture is sharpened from its first row on, with three rows
// of the horizontal blur (the row before, this one and the next, all taken before they were
// sharpened) and one row of the finished blur. The same blends as BlurPass, in the same order.
bool SharpenOnePass(BYTE* bits, std::size_t stride, long w, long h, float factor, int threshold) {
  std::unique_ptr<BYTE[]> work(new (std::nothrow) BYTE[4 * stride]);
  if (!work) return false;
  BYTE* prev = work.get();
  BYTE* cur = prev + stride;
  BYTE* next = cur + stride;
  BYTE* out = next + stride;
  auto horizontal = [&](long y, BYTE* dst) {
    const BYTE* img = bits + stride * std::size_t(y);
    std::memset(dst, 0, stride);
    BlendRows(dst, img, stride, 1, 100, -1, w - 1);
    BlendRows(dst, img, stride, 1, 50, 1, w - 1);
    BlendRows(dst, img, stride, 1, 50, 0, w);
  };
  horizontal(0, cur);
  if (h > 1) horizontal(1, next);
  const std::size_t length = 3 * std::size_t(w);
  for (long y = 0; y < h; ++y) {
    std::memcpy(out, cur, length);
    if (y + 1 < h) BlendRows(out, next, stride, 1, 33, 0, w);
    if (y > 0) BlendRows(out, prev, stride, 1, 25, 0, w);
    SharpenRow(bits + stride * std::size_t(y), out, length, factor, threshold);
    std::swap(prev, cur);
    std::swap(cur, next);
    if (y + 2 < h) horizontal(y + 2, next);
  }
  return true;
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
  if (threshold == 0) return plat::TRUE;  // nothing reaches the sharpening
  if (passes == 1) return SharpenOnePass(bits, stride, w, rows, factor, threshold) ? plat::TRUE : plat::FALSE;
  std::unique_ptr<BYTE[]> blur(new (std::nothrow) BYTE[stride * rows]());
  std::unique_ptr<BYTE[]> scratch(new (std::nothrow) BYTE[stride * rows]);
  if (!blur || !scratch) return plat::FALSE;
  for (long i = 0; i < passes; ++i) BlurPass(blur.get(), scratch.get(), bits, stride, w, rows);
  Sharpen(bits, blur.get(), stride, w, rows, factor, threshold);
  return plat::TRUE;
}

}  // namespace vlmimg
