// The fit-to-canvas family: box-average the (cropped) source into the inner area of a canvas.
#include <algorithm>
#include <cstring>
#include <new>

#include "vlmimg/resample.h"

namespace vlmimg {
namespace {

struct FitJob {
  const BYTE* src;
  LONG srcW, srcH;
  std::size_t srcStride;
  LONG cw, ch, mx, my;
  BYTE bg[3];  // B, G, R
  LONG cropL, usedW;
};

void FillBackground(BYTE* px, const FitJob& j) { std::memcpy(px, j.bg, 3); }

// One canvas pixel: the mean of source rows [s0, s1) and columns [t0, t1), counted from the top;
// an empty range stands for the one pixel at its start.
void AveragePixel(BYTE* px, const FitJob& j, long long s0, long long s1, long long t0, long long t1) {
  if (s1 <= s0) s1 = s0 + 1;
  if (t1 <= t0) t1 = t0 + 1;
  unsigned long long sum[3] = {0, 0, 0};
  for (long long s = s0; s < s1; ++s) {
    const BYTE* row = j.src + j.srcStride * std::size_t(j.srcH - 1 - s);
    for (long long t = t0; t < t1; ++t)
      for (int c = 0; c < 3; ++c) sum[c] += row[3 * t + c];
  }
  const unsigned long long n = static_cast<unsigned long long>((s1 - s0) * (t1 - t0));
  for (int c = 0; c < 3; ++c) px[c] = static_cast<BYTE>(sum[c] / n);
}

void FillRow(BYTE* row, const FitJob& j, long long s0, long long s1) {
  const LONG innerW = j.cw - 2 * j.mx;
  long long t0 = j.cropL;
  for (LONG x = 0; x < j.cw; ++x) {
    if (x < j.mx || x >= j.cw - j.mx) {
      FillBackground(row + 3 * x, j);
      continue;
    }
    const long long t1 = j.cropL + (static_cast<long long>(j.usedW) * (x + 1 - j.mx)) / innerW;
    AveragePixel(row + 3 * x, j, s0, s1, t0, t1);
    t0 = t1;
  }
}

void FillCanvas(BYTE* canvas, const FitJob& j) {
  const std::size_t stride = DibStride24(j.cw);
  const LONG innerH = j.ch - 2 * j.my;
  long long s0 = 0;
  for (LONG y = 0; y < j.ch; ++y) {
    BYTE* row = canvas + stride * std::size_t(j.ch - 1 - y);
    if (y < j.my || y >= j.ch - j.my) {
      for (LONG x = 0; x < j.cw; ++x) FillBackground(row + 3 * x, j);
      continue;
    }
    const long long s1 = (static_cast<long long>(j.srcH) * (y + 1 - j.my)) / innerH;
    FillRow(row, j, s0, s1);
    s0 = s1;
  }
}

}  // namespace

DibBits FitDibToCanvasCropped(const BYTE* bits, const BITMAPINFO* in, LONG cw, LONG ch, LONG mx, LONG my,
                              COLORREF background, LONG cropL, LONG cropR, BITMAPINFO* out) {
  if (!bits || !in || !out) return nullptr;
  const LONG w = in->bmiHeader.biWidth, h = in->bmiHeader.biHeight;
  if (cropL < 0 || cropR < 0 || static_cast<long long>(cropL) + cropR >= w) return nullptr;
  if (!ImageSizeAcceptable(w, h, 3) || !ImageSizeAcceptable(cw, ch, 3) || mx < 0 || my < 0) return nullptr;
  const std::size_t size = DibStride24(cw) * std::size_t(ch);
  DibBits canvas(new (std::nothrow) BYTE[size]);
  if (!canvas) return nullptr;
  std::memset(canvas.get(), 0xFF, size);
  FitJob job{bits, w, h, DibStride24(w), cw, ch, mx, my,
             {BYTE((background >> 16) & 0xFF), BYTE((background >> 8) & 0xFF), BYTE(background & 0xFF)},
             cropL, w - cropL - cropR};
  FillCanvas(canvas.get(), job);
  FillDibHeader(out, cw, ch, 24);
  return canvas;
}

DibBits FitDibToCanvas(const BYTE* bits, const BITMAPINFO* in, LONG cw, LONG ch, LONG mx, LONG my,
                       COLORREF background, BITMAPINFO* out) {
  return FitDibToCanvasCropped(bits, in, cw, ch, mx, my, background, 0, 0, out);
}

std::vector<BYTE> BitmapBits24(const Bitmap& bm) {
  const BITMAPINFOHEADER& h = bm.info.bmiHeader;
  if (h.biBitCount == 24) return bm.bits;
  if (h.biBitCount != 32 || !ImageSizeAcceptable(h.biWidth, h.biHeight, 4)) return {};
  const std::size_t stride = DibStride24(h.biWidth);
  std::vector<BYTE> out(stride * std::size_t(h.biHeight), 0);
  for (LONG y = 0; y < h.biHeight; ++y)
    for (LONG x = 0; x < h.biWidth; ++x)
      std::memcpy(&out[stride * y + 3 * x], &bm.bits[(std::size_t(y) * h.biWidth + x) * 4], 3);
  return out;
}

BitmapPtr FitBitmapToCanvas(const Bitmap& bitmap, LONG cw, LONG ch, LONG mx, LONG my, COLORREF background) {
  const std::vector<BYTE> src = BitmapBits24(bitmap);
  if (src.size() != DibStride24(bitmap.width()) * std::size_t(std::max<LONG>(bitmap.height(), 0)) || src.empty())
    return nullptr;
  BITMAPINFO in;
  FillDibHeader(&in, bitmap.width(), bitmap.height(), 24);
  BITMAPINFO out;
  DibBits fitted = FitDibToCanvas(src.data(), &in, cw, ch, mx, my, background, &out);
  if (!fitted) return nullptr;
  return MakeBitmap(out, fitted.get());
}

}  // namespace vlmimg
