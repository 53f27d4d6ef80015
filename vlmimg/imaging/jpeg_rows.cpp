// Conversions between libjpeg's packed top-down R,G,B rows and the bottom-up B,G,R DIB.
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <utility>

#include "jpeg_core.h"

namespace vlmimg {

BYTE* PackDibRows(const BYTE* bits, int width, std::size_t stride, int height) {
  const std::size_t rowLen = std::size_t(width) * 3;
  auto* rows = static_cast<BYTE*>(std::malloc(rowLen * height));
  if (!rows) return nullptr;
  for (int y = 0; y < height; ++y) std::memcpy(rows + rowLen * y, bits + stride * y, rowLen);
  return rows;
}

void FlipRows(BYTE* block, std::size_t rowLength, int rows) {
  for (int i = 0; i < rows / 2; ++i) std::swap_ranges(block + rowLength * i, block + rowLength * (i + 1),
                                                      block + rowLength * (rows - 1 - i));
}

void SwapRedBlue(BYTE* block, std::size_t pixelsPerRow, int rows) {
  const std::size_t n = pixelsPerRow * std::size_t(rows);
  for (std::size_t i = 0; i < n; ++i) std::swap(block[3 * i], block[3 * i + 2]);
}

}  // namespace vlmimg
