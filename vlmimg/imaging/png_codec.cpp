// The exported PNG family.
#include "vlmimg/png_codec.h"

#include <algorithm>

#include "vlmimg/resample.h"

#include "png_core.h"

namespace vlmimg {
namespace {

// With keepAlpha the core refuses a file whose colour type has no alpha channel, including a
// palette picture with transparency. `out` is filled only on success.
DibBits Decode(ImageStream* file, BITMAPINFO* out, bool keepAlpha) {
  if (!file || !out) return nullptr;
  LONG w = 0, h = 0;
  DibBits bits(DecodePngCore(file, keepAlpha, &w, &h));
  // The depth must match the row layout the core chose: 4 bytes a pixel, or 3 with padded rows.
  if (bits) FillDibHeader(out, w, h, keepAlpha ? 32 : 24);
  return bits;
}

}  // namespace

DibBits DecodePngStream(ImageStream* file, BITMAPINFO* out) { return Decode(file, out, false); }
DibBits DecodePngStream32(ImageStream* file, BITMAPINFO* out) { return Decode(file, out, true); }

DibBits DecodePngMemory(const BYTE* bytes, std::size_t length, BITMAPINFO* out) {
  if (!bytes || length == 0) return nullptr;
  MemoryImageStream file(bytes, length);
  return DecodePngStream(&file, out);
}

// Runs the same header checks as a 24-bit decode but reads no pixels, so damaged pixel data can
// still yield a size. The outputs stay untouched on failure.
BOOL PeekPngSize(const BYTE* bytes, std::size_t length, LONG* width, LONG* height) {
  if (!bytes || length == 0 || !width || !height) return plat::FALSE;
  MemoryImageStream file(bytes, length);
  return PeekPngCore(&file, width, height) ? plat::TRUE : plat::FALSE;
}

BitmapPtr DecodePngStreamToBitmap(ImageStream* file) {
  BITMAPINFO info;
  DibBits bits = DecodePngStream(file, &info);
  return bits ? MakeBitmap(info, bits.get()) : nullptr;
}

BitmapPtr LoadPngFileAsBitmap(const std::string& path) {
  auto file = FileImageStream::OpenRead(path);
  return file ? DecodePngStreamToBitmap(file.get()) : nullptr;
}

// Works in place and leaves the bits alone unless the header says 32 bits per pixel.
void BlendAlphaOverColor(const BITMAPINFO* hdr, BYTE* bits, COLORREF bg) {
  if (!hdr || !bits || hdr->bmiHeader.biBitCount != 32) return;
  const BITMAPINFOHEADER& h = hdr->bmiHeader;
  if (!ImageSizeAcceptable(h.biWidth, h.biHeight, 4)) return;
  // COLORREF keeps red in the lowest byte, so the bytes are taken from the top down to match the
  // B,G,R order of the pixels.
  const int back[3] = {int((bg >> 16) & 0xFF), int((bg >> 8) & 0xFF), int(bg & 0xFF)};
  // Rows of 4-byte pixels need no padding, so the picture is walked as one run.
  const std::size_t n = std::size_t(h.biWidth) * std::size_t(h.biHeight);
  for (std::size_t i = 0; i < n; ++i) {
    BYTE* px = bits + 4 * i;
    const int a = px[3];
    // Each product is divided separately and rounds down: colour 200 at alpha 128 over 100 gives
    // 100 + 49 = 149.
    for (int c = 0; c < 3; ++c) px[c] = static_cast<BYTE>(std::min(255, px[c] * a / 255 + back[c] * (255 - a) / 255));
    // Marked opaque, so blending a second time changes nothing.
    px[3] = 255;
  }
}

// A file without an alpha channel gives null here, because the 32-bit decode refuses it.
BitmapPtr DecodePngBlendedToBitmap(COLORREF background, ImageStream* file) {
  BITMAPINFO info;
  DibBits bits = DecodePngStream32(file, &info);
  if (!bits) return nullptr;
  BlendAlphaOverColor(&info, bits.get(), background);
  return MakeBitmap(info, bits.get());
}

// Writes the columns x to x + bw - 1 over the full height; 32-bit input keeps its alpha.
BOOL EncodePng(const BYTE* bits, const BITMAPINFO* hdr, ImageStream* file, LONG x, LONG bw) {
  if (!bits || !hdr || !file) return plat::FALSE;
  const BITMAPINFOHEADER& h = hdr->bmiHeader;
  if (h.biBitCount != 24 && h.biBitCount != 32) return plat::FALSE;
  if (!ImageSizeAcceptable(h.biWidth, h.biHeight, h.biBitCount / 8)) return plat::FALSE;
  if (x < 0 || bw <= 0 || static_cast<long long>(x) + bw > h.biWidth) return plat::FALSE;
  return EncodePngCore(bits, h, file, x, bw) ? plat::TRUE : plat::FALSE;
}

BOOL SaveBitmapAsPng(const Bitmap& bitmap, ImageStream* file) {
  const std::vector<BYTE> bits = BitmapBits24(bitmap);
  // EncodePng receives no buffer length, so the size is checked here.
  if (bits.empty() || bits.size() < DibStride24(bitmap.width()) * std::size_t(bitmap.height())) return plat::FALSE;
  BITMAPINFO info;
  FillDibHeader(&info, bitmap.width(), bitmap.height(), 24);
  return EncodePng(bits.data(), &info, file, 0, bitmap.width());
}

}  // namespace vlmimg
