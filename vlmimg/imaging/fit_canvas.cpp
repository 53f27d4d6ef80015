// The fit-to-canvas family: box-average the (cropped) source into the inner area of a canvas.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "plat/guard.h"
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

// A run of source indexes [first, first + count) averaged into one canvas pixel.
struct Band {
  LONG first;
  LONG count;
};

// The bands of `inner` canvas pixels over `used` source pixels starting at `start`: band i ends
// where start + used x (i + 1) / inner falls and the next band begins there; a band that would be
// empty (the picture is being enlarged) stands for the one pixel at its start.
void MakeBands(std::vector<Band>& bands, LONG inner, LONG used, LONG start) {
  bands.resize(std::size_t(std::max<LONG>(inner, 0)));
  long long begin = start;
  for (LONG i = 0; i < inner; ++i) {
    const long long end = start + (static_cast<long long>(used) * (i + 1)) / inner;
    bands[std::size_t(i)] = {LONG(begin), LONG(std::max(end - begin, 1LL))};
    begin = end;
  }
}

// floor(sum / n) as (sum x ceil(2^32 / n)) >> 32. The multiplier is too large by less than 1, so
// the product overshoots sum / n by less than sum / 2^32; while sum <= 255 n and n < 4096 that is
// below 1 / n, the smallest step between the quotient's fraction and the next integer: the result
// is exact. Larger blocks divide.
constexpr unsigned long long kMagicBelow = 4096;

struct Divider {
  std::vector<unsigned long long> magic;  // by n; 0 until first needed
  BYTE operator()(unsigned long long sum, unsigned long long n) {
    if (n >= magic.size()) return static_cast<BYTE>(sum / n);
    unsigned long long& m = magic[n];
    if (m == 0) m = ((1ull << 32) + n - 1) / n;
    return static_cast<BYTE>((sum * m) >> 32);
  }
};

// Separable box averaging: for each canvas row the source rows of its band are summed per column
// once, then each canvas pixel adds up the column sums of its column band. The sums are exact, so
// every pixel is the truncated mean of its block.
void FillCanvas(BYTE* canvas, const FitJob& j) {
  const std::size_t stride = DibStride24(j.cw);
  const LONG innerW = j.cw - 2 * j.mx, innerH = j.ch - 2 * j.my;
  std::vector<Band> cols, rows;
  MakeBands(cols, innerW, j.usedW, j.cropL);
  MakeBands(rows, innerH, j.srcH, 0);
  long long widest = 1, tallest = 1;
  for (const Band& c : cols) widest = std::max<long long>(widest, c.count);
  for (const Band& r : rows) tallest = std::max<long long>(tallest, r.count);
  Divider divide;
  if (widest * tallest < static_cast<long long>(kMagicBelow)) divide.magic.assign(std::size_t(widest * tallest + 1), 0);
  // Column sums over the used source columns (a column of 16384 rows of 255 fits 32 bits), with
  // room for the short-band reads below to run past the last column.
  constexpr LONG kShortBand = 4;
  std::vector<std::uint32_t> sums((std::size_t(j.usedW) + kShortBand) * 3, 0u);
  const std::size_t width = std::size_t(j.usedW) * 3;
  for (LONG y = 0; y < j.ch; ++y) {
    BYTE* row = canvas + stride * std::size_t(j.ch - 1 - y);
    if (y < j.my || y >= j.ch - j.my) {
      for (LONG x = 0; x < j.cw; ++x) FillBackground(row + 3 * x, j);
      continue;
    }
    const Band band = rows[std::size_t(y - j.my)];
    std::uint32_t* const sum = sums.data();
    std::fill(sum, sum + width, 0u);
    for (LONG s = band.first; s < band.first + band.count; ++s) {
      const BYTE* src = j.src + j.srcStride * std::size_t(j.srcH - 1 - s) + std::size_t(j.cropL) * 3;
      for (std::size_t i = 0; i < width; ++i) sum[i] += src[i];
    }
    for (LONG x = 0; x < j.cw; ++x) {
      if (x < j.mx || x >= j.cw - j.mx) {
        FillBackground(row + 3 * x, j);
        continue;
      }
      const Band col = cols[std::size_t(x - j.mx)];
      const std::uint32_t* c = sum + std::size_t(col.first - j.cropL) * 3;
      unsigned long long total[3] = {0, 0, 0};
      if (col.count <= kShortBand) {
        // A fixed four columns, those past the band masked out: no branch per column.
        for (LONG t = 0; t < kShortBand; ++t) {
          const std::uint32_t keep = t < col.count ? ~0u : 0u;
          for (int ch = 0; ch < 3; ++ch) total[ch] += c[3 * t + ch] & keep;
        }
      } else {
        for (LONG t = 0; t < col.count; ++t)
          for (int ch = 0; ch < 3; ++ch) total[ch] += c[3 * t + ch];
      }
      const unsigned long long n = static_cast<unsigned long long>(band.count) * static_cast<unsigned long long>(col.count);
      for (int ch = 0; ch < 3; ++ch) row[3 * x + ch] = divide(total[ch], n);
    }
  }
}

// Weights of the small picture's pixels for each canvas pixel along one axis: the canvas pixel's
// band of full-size pixels [first, first + count), scaled by small / full, covers small pixel i by
// the length of [i, i + 1) that falls inside; the weights add up to 1. Every canvas pixel has
// `span` weights from its first pixel on, those past its band 0, so the loops have a fixed count.
struct Taps {
  int span = 1;
  std::vector<int> first;
  std::vector<float> weights;  // span per canvas pixel
};

void MakeTaps(Taps& taps, const std::vector<Band>& bands, LONG full, LONG small) {
  const double ratio = double(small) / double(full);
  auto range = [&](const Band& band, double* a, double* b, int* first, int* last) {
    *a = band.first * ratio;
    *b = (band.first + band.count) * ratio;
    *first = std::clamp(static_cast<int>(std::floor(*a)), 0, int(small) - 1);
    *last = std::clamp(static_cast<int>(std::ceil(*b)) - 1, *first, int(small) - 1);
  };
  taps.span = 1;
  for (const Band& band : bands) {
    double a, b;
    int first, last;
    range(band, &a, &b, &first, &last);
    taps.span = std::max(taps.span, last - first + 1);
  }
  taps.first.resize(bands.size());
  taps.weights.assign(bands.size() * std::size_t(taps.span), 0.0f);
  for (std::size_t k = 0; k < bands.size(); ++k) {
    double a, b;
    int first, last;
    range(bands[k], &a, &b, &first, &last);
    taps.first[k] = first;
    float* w = &taps.weights[k * std::size_t(taps.span)];
    for (int i = first; i <= last; ++i)
      w[i - first] = static_cast<float>((std::min(b, i + 1.0) - std::max(a, double(i))) / (b - a));
  }
}

// The canvas of FitDibToCanvas over the full size, from the small picture: per canvas row the
// weighted sum of its small rows, then per canvas pixel the weighted sum of its small columns,
// truncated as the box average truncates its mean.
void FillReducedCanvas(BYTE* canvas, const FitJob& j, LONG fullW, LONG fullH) {
  const std::size_t stride = DibStride24(j.cw);
  const LONG innerW = j.cw - 2 * j.mx, innerH = j.ch - 2 * j.my;
  std::vector<Band> colBands, rowBands;
  MakeBands(colBands, innerW, fullW, 0);
  MakeBands(rowBands, innerH, fullH, 0);
  Taps cols, rows;
  MakeTaps(cols, colBands, fullW, j.srcW);
  MakeTaps(rows, rowBands, fullH, j.srcH);
  const std::size_t width = std::size_t(j.srcW) * 3;
  // Room past the last column for the zero-weighted reads of the fixed-count loop.
  std::vector<float> line(width + std::size_t(cols.span) * 3, 0.0f);
  for (LONG y = 0; y < j.ch; ++y) {
    BYTE* row = canvas + stride * std::size_t(j.ch - 1 - y);
    if (y < j.my || y >= j.ch - j.my) {
      for (LONG x = 0; x < j.cw; ++x) FillBackground(row + 3 * x, j);
      continue;
    }
    const std::size_t r = std::size_t(y - j.my);
    const int firstRow = rows.first[r];
    const float* rowWeights = &rows.weights[r * std::size_t(rows.span)];
    float* const sum = line.data();
    std::fill(sum, sum + width, 0.0f);
    for (int i = 0; i < rows.span && firstRow + i < j.srcH; ++i) {
      const float weight = rowWeights[i];
      if (weight == 0.0f) continue;
      const BYTE* src = j.src + j.srcStride * std::size_t(j.srcH - 1 - (firstRow + i));
      for (std::size_t p = 0; p < width; ++p) sum[p] += weight * static_cast<float>(src[p]);
    }
    for (LONG x = 0; x < j.cw; ++x) {
      if (x < j.mx || x >= j.cw - j.mx) {
        FillBackground(row + 3 * x, j);
        continue;
      }
      const std::size_t k = std::size_t(x - j.mx);
      const float* w = &cols.weights[k * std::size_t(cols.span)];
      const float* c = sum + std::size_t(cols.first[k]) * 3;
      float total[3] = {0, 0, 0};
      for (int i = 0; i < cols.span; ++i, c += 3)
        for (int ch = 0; ch < 3; ++ch) total[ch] += w[i] * c[ch];
      // A mean that is a whole number in exact arithmetic may come out a hair below it.
      for (int ch = 0; ch < 3; ++ch)
        row[3 * x + ch] = static_cast<BYTE>(std::clamp(static_cast<int>(total[ch] + 1e-3f), 0, 255));
    }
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
  // No room for the working rows: no picture, as for any other refusal.
  const bool filled = plat::GuardedAlloc(false, [&] {
    FillCanvas(canvas.get(), job);
    return true;
  });
  if (!filled) return nullptr;
  FillDibHeader(out, cw, ch, 24);
  return canvas;
}

DibBits FitReducedDibToCanvas(const BYTE* bits, const BITMAPINFO* in, LONG fullWidth, LONG fullHeight, LONG cw,
                              LONG ch, LONG mx, LONG my, COLORREF background, BITMAPINFO* out) {
  if (!bits || !in || !out) return nullptr;
  const LONG w = in->bmiHeader.biWidth, h = in->bmiHeader.biHeight;
  if (fullWidth < w || fullHeight < h || !ImageSizeAcceptable(fullWidth, fullHeight, 3)) return nullptr;
  if (fullWidth == w && fullHeight == h) return FitDibToCanvas(bits, in, cw, ch, mx, my, background, out);
  if (!ImageSizeAcceptable(w, h, 3) || !ImageSizeAcceptable(cw, ch, 3) || mx < 0 || my < 0) return nullptr;
  const std::size_t size = DibStride24(cw) * std::size_t(ch);
  DibBits canvas(new (std::nothrow) BYTE[size]);
  if (!canvas) return nullptr;
  std::memset(canvas.get(), 0xFF, size);
  FitJob job{bits, w, h, DibStride24(w), cw, ch, mx, my,
             {BYTE((background >> 16) & 0xFF), BYTE((background >> 8) & 0xFF), BYTE(background & 0xFF)}, 0, w};
  const bool filled = plat::GuardedAlloc(false, [&] {
    FillReducedCanvas(canvas.get(), job, fullWidth, fullHeight);
    return true;
  });
  if (!filled) return nullptr;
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
