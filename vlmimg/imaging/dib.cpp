/*
 * Row-size arithmetic, size limits, header filling and copying for bitmaps held in memory.
 */
#include "vlmimg/dib.h"

#include <cstring>

namespace vlmimg {

std::size_t DibStride(const BITMAPINFOHEADER& h) {
  // Four-byte pixels always end on a four-byte boundary, so no padding is needed.
  if (h.biBitCount == 32) return std::size_t(h.biWidth) * 4;
  return DibStride24(h.biWidth);
}

bool ImageSizeAcceptable(long long width, long long height, int bytesPerPixel) {
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
  // Rounds the row up to four bytes: 5 pixels of 3 bytes take 16, not 15.
  const unsigned long long rowBytes = (static_cast<unsigned long long>(width) * bytesPerPixel + 3) & ~3ull;
  return rowBytes * static_cast<unsigned long long>(height) <= kMaxImageBytes;
}

void FillDibHeader(BITMAPINFO* out, LONG width, LONG height, WORD bitCount) {
  std::memset(out, 0, sizeof(BITMAPINFO));
  out->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  out->bmiHeader.biWidth = width;
  out->bmiHeader.biHeight = height;
  out->bmiHeader.biPlanes = 1;
  out->bmiHeader.biBitCount = bitCount;
  out->bmiHeader.biCompression = BI_RGB;
}

BitmapPtr MakeBitmap(const BITMAPINFO& info, const BYTE* bits) {
  auto bm = std::make_unique<Bitmap>();
  bm->info = info;
  // The height must not be negative here: converted to size_t it would become a huge count.
  const std::size_t size = DibStride(info.bmiHeader) * std::size_t(info.bmiHeader.biHeight);
  bm->bits.assign(bits, bits + size);
  return bm;
}

}  // namespace vlmimg
