// ResampleDib: the two passes of the resampler straight over the DIB's rows.
#include <cstring>
#include <memory>
#include <new>

#include "plat/guard.h"
#include "resampler.h"
#include "vlmimg/resample.h"

namespace vlmimg {

DibBits ResampleDib(const BYTE* bits, const BITMAPINFO* in, LONG newWidth, LONG newHeight, BITMAPINFO* out) {
  if (!bits || !in || !out) return nullptr;
  const LONG w = in->bmiHeader.biWidth, h = in->bmiHeader.biHeight;
  if (!ImageSizeAcceptable(w, h, 4) || !ImageSizeAcceptable(newWidth, newHeight, 4)) return nullptr;
  // Out of memory for the working rows gives no picture, as any other refusal does.
  return plat::GuardedAlloc(DibBits(), [&] {
    const std::size_t inStride = DibStride24(w), outStride = DibStride24(newWidth);
    // Every pixel of the rows between the passes is written before it is read.
    const auto wide = std::make_unique_for_overwrite<WidePixel[]>(std::size_t(newWidth) * std::size_t(h));
    const auto rows = CResampler::BuildContributions(newWidth, w, double(newWidth) / w);
    for (LONG y = 0; y < h; ++y)
      CResampler::FilterRow(bits + inStride * std::size_t(y), wide.get() + std::size_t(y) * std::size_t(newWidth), rows);
    DibBits result(new (std::nothrow) BYTE[outStride * std::size_t(newHeight)]);
    if (!result) return DibBits();
    std::memset(result.get(), 0, outStride * std::size_t(newHeight));  // the padding of each row
    const auto cols = CResampler::BuildContributions(newHeight, h, double(newHeight) / h);
    CResampler::FilterColumns(wide.get(), result.get(), outStride, newWidth, cols);
    FillDibHeader(out, newWidth, newHeight, 24);
    return result;
  });
}

}  // namespace vlmimg
