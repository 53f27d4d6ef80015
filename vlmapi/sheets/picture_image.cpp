/*
 * Converts between DIBs and QImages by copying pixel by pixel. Both directions deal with the same
 * two differences: a DIB usually stores its bottom row first, and its pixels run blue, green, red.
 * Sizes are checked before any memory is taken for the result, and a null result reports failure.
 */
#include "sheets/picture_image.h"

#include <algorithm>

namespace vlmapi {

QImage ImageFromDib(const vlmimg::BYTE* bits, std::size_t size, const vlmimg::BITMAPINFO& info) {
  const vlmimg::BITMAPINFOHEADER& h = info.bmiHeader;
  const int width = h.biWidth;
  // A negative height marks rows stored from the top; the sign is needed again when the rows are
  // copied.
  const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const int bytesPerPixel = h.biBitCount / 8;
  if (!bits || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return {};
  if (!vlmimg::ImageSizeAcceptable(width, height, bytesPerPixel)) return {};
  const std::size_t stride = vlmimg::DibStride(h);
  // The last row must lie within the buffer too, or the loop would read past its end.
  if (size < stride * static_cast<std::size_t>(height)) return {};
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int y = 0; y < height; ++y) {
    // With a height of 10, output row 0 comes from stored row 9.
    const int sourceRow = h.biHeight > 0 ? height - 1 - y : y;  // bottom-up unless negative
    const vlmimg::BYTE* in = bits + stride * static_cast<std::size_t>(sourceRow);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x, in += bytesPerPixel) out[x] = qRgb(in[2], in[1], in[0]);
  }
  return image;
}

QImage ImageFromBitmap(const vlmimg::Bitmap& bitmap) {
  return ImageFromDib(bitmap.bits.data(), bitmap.bits.size(), bitmap.info);
}

vlmimg::BitmapPtr BitmapFromImage(const QImage& image) {
  if (image.isNull() || !vlmimg::ImageSizeAcceptable(image.width(), image.height(), 3)) return nullptr;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  const int w = rgb.width(), h = rgb.height();
  auto bitmap = std::make_unique<vlmimg::Bitmap>();
  vlmimg::FillDibHeader(&bitmap->info, w, h, 24);
  const std::size_t stride = vlmimg::DibStride24(w);
  // Zeroed so that the padding at the end of each row has a defined value.
  bitmap->bits.assign(stride * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    const uchar* src = rgb.constScanLine(y);
    vlmimg::BYTE* dst = bitmap->bits.data() + stride * static_cast<std::size_t>(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      dst[3 * x + 0] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x + 0];
    }
  }
  return bitmap;
}

}  // namespace vlmapi
