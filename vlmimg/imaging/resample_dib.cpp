// ResampleDib: DIB bits to the resampler's 0x00RRGGBB form, two passes, and back.
#include <cstring>
#include <new>

#include "plat/guard.h"
#include "resampler.h"
#include "vlmimg/resample.h"

namespace vlmimg {
namespace {

std::vector<std::uint32_t> ToPixels(const BYTE* bits, int w, int h) {
  std::vector<std::uint32_t> px(std::size_t(w) * h);
  const std::size_t stride = DibStride24(w);
  for (int y = 0; y < h; ++y) {
    const BYTE* row = bits + stride * y;
    for (int x = 0; x < w; ++x)
      px[std::size_t(y) * w + x] = (std::uint32_t(row[3 * x + 2]) << 16) | (std::uint32_t(row[3 * x + 1]) << 8) |
                                   row[3 * x];
  }
  return px;
}

DibBits ToDib(const std::vector<std::uint32_t>& px, int w, int h) {
  const std::size_t stride = DibStride24(w);
  DibBits bits(new (std::nothrow) BYTE[stride * h]);
  if (!bits) return nullptr;
  std::memset(bits.get(), 0, stride * h);
  for (int y = 0; y < h; ++y) {
    BYTE* row = bits.get() + stride * y;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = px[std::size_t(y) * w + x];
      row[3 * x] = p & 0xFF;
      row[3 * x + 1] = (p >> 8) & 0xFF;
      row[3 * x + 2] = (p >> 16) & 0xFF;
    }
  }
  return bits;
}

}  // namespace

DibBits ResampleDib(const BYTE* bits, const BITMAPINFO* in, LONG newWidth, LONG newHeight, BITMAPINFO* out) {
  if (!bits || !in || !out) return nullptr;
  const LONG w = in->bmiHeader.biWidth, h = in->bmiHeader.biHeight;
  if (!ImageSizeAcceptable(w, h, 4) || !ImageSizeAcceptable(newWidth, newHeight, 4)) return nullptr;
  // Out of memory for the working rows gives no picture, as any other refusal does.
  return plat::GuardedAlloc(DibBits(), [&] {
    const std::vector<std::uint32_t> src = ToPixels(bits, w, h);
    std::vector<std::uint32_t> wide(std::size_t(newWidth) * h);
    const auto rows = CResampler::BuildContributions(newWidth, w, double(newWidth) / w);
    for (LONG y = 0; y < h; ++y)
      CResampler::FilterRow(src.data() + std::size_t(y) * w, wide.data() + std::size_t(y) * newWidth, rows);
    std::vector<std::uint32_t> done(std::size_t(newWidth) * newHeight);
    const auto cols = CResampler::BuildContributions(newHeight, h, double(newHeight) / h);
    CResampler::FilterColumns(wide.data(), done.data(), newWidth, cols);
    DibBits result = ToDib(done, newWidth, newHeight);
    if (result) FillDibHeader(out, newWidth, newHeight, 24);
    return result;
  });
}

}  // namespace vlmimg
