// libpng glue. libpng's error handler must not return; ours long-jumps to the jump point that
// libpng keeps, which sits in a function whose locals are all trivially destructible. The io
// callbacks catch every C++ exception and call png_error only after the catch block has ended,
// so neither an exception nor a jump crosses libpng's frames or a live C++ object.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include <png.h>

#include "host/img_log.h"
#include "png_core.h"

namespace vlmimg {
namespace {

constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

// The run answers only null or false; libpng's own words go to the diagnostics.
[[noreturn]] void PngErrorHandler(png_structp png, png_const_charp message) {
  DebugFromCallback("libpng stopped:", message);
  png_longjmp(png, 1);
}
void PngWarningHandler(png_structp, png_const_charp) {}

void PngStreamRead(png_structp png, png_bytep data, std::size_t length) {
  auto* file = static_cast<ImageStream*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    failed = file->Read(data, length) != length;
  } catch (...) {
    failed = true;
  }
  // A short read is damaged data, never stale buffer contents.
  if (failed) png_error(png, "read failed");
}

void PngStreamWrite(png_structp png, png_bytep data, std::size_t length) {
  auto* file = static_cast<ImageStream*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    file->Write(data, length);
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "write failed");
}

void PngStreamFlush(png_structp png) {
  auto* file = static_cast<ImageStream*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    file->Flush();
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "flush failed");
}

// Asks libpng for B,G,R(,A) rows of 8 bits per channel, whatever the file holds.
void SetReadTransforms(png_structp png, int colorType, int depth, bool keepAlpha) {
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Also drops the alpha that palette expansion makes of a tRNS chunk.
  if (!keepAlpha) png_set_strip_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
}

// Reads every chunk before the pixel data and makes the checks of a decode that come before its
// first pixel: the limits, the colour type the caller needs and the row layout of the transforms.
// Refusal long-jumps to the caller's jump point; nothing here needs destroying.
void ReadCheckedHeader(png_structp png, png_infop info, ImageStream* file, bool keepAlpha, png_uint_32* width,
                       png_uint_32* height) {
  png_set_read_fn(png, file, PngStreamRead);
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr);
  const int bpp = keepAlpha ? 4 : 3;
  if (keepAlpha && (colorType & PNG_COLOR_MASK_ALPHA) == 0) png_longjmp(png, 1);
  if (!ImageSizeAcceptable(w, h, bpp)) png_error(png, "picture too large");
  SetReadTransforms(png, colorType, depth, keepAlpha);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t(w) * bpp) png_error(png, "unexpected row layout");
  *width = w;
  *height = h;
}

}  // namespace

BYTE* DecodePngCore(ImageStream* file, bool keepAlpha, LONG* width, LONG* height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorHandler, PngWarningHandler);
  if (!png) return nullptr;
  png_infop info = png_create_info_struct(png);
  BYTE* volatile bits = nullptr;
  png_bytep* volatile rows = nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    delete[] bits;
    std::free(rows);
    return nullptr;
  }
  png_uint_32 w = 0, h = 0;
  ReadCheckedHeader(png, info, file, keepAlpha, &w, &h);
  const std::size_t stride = keepAlpha ? std::size_t(w) * 4 : DibStride24(LONG(w));
  bits = new (std::nothrow) BYTE[stride * h]();
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
  if (!bits || !rows) png_error(png, "out of memory");
  for (png_uint_32 i = 0; i < h; ++i) rows[i] = bits + stride * (h - 1 - i);
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(rows);
  *width = LONG(w);
  *height = LONG(h);
  return bits;
}

bool PeekPngCore(ImageStream* file, LONG* width, LONG* height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorHandler, PngWarningHandler);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_uint_32 w = 0, h = 0;
  ReadCheckedHeader(png, info, file, false, &w, &h);
  png_destroy_read_struct(&png, &info, nullptr);
  *width = LONG(w);
  *height = LONG(h);
  return true;
}

bool EncodePngCore(const BYTE* bits, const BITMAPINFOHEADER& hdr, ImageStream* file, LONG x, LONG bw) {
  const bool alpha = hdr.biBitCount == 32;
  const std::size_t bpp = alpha ? 4 : 3;
  const std::size_t rowLen = alpha ? std::size_t(hdr.biWidth) * 4 : DibStride24(hdr.biWidth);
  const LONG h = hdr.biHeight;
  png_bytep* volatile rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
  if (!rows) return false;
  for (LONG i = 0; i < h; ++i) rows[i] = const_cast<BYTE*>(bits) + x * bpp + rowLen * std::size_t(h - 1 - i);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorHandler, PngWarningHandler);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    std::free(rows);
    return false;
  }
  png_set_write_fn(png, file, PngStreamWrite, PngStreamFlush);
  png_set_IHDR(png, info, png_uint_32(bw), png_uint_32(h), 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::free(rows);
  return true;
}

}  // namespace vlmimg
