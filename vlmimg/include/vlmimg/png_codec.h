#pragma once
// PNG pictures to and from the DIB convention, and a plain BMP loader. No lock: each call works
// on its own file object.
#include <cstddef>
#include <string>

#include "vlmimg/dib.h"
#include "vlmimg/image_stream.h"

namespace vlmimg {

// Any PNG (palette, grey, RGB, with or without alpha, 1 to 16 bits) as a 24-bit B,G,R DIB; alpha
// and transparency are dropped, not blended. Null for damaged, truncated or oversized files.
VLMIMG_API DibBits DecodePngStream(ImageStream* file, BITMAPINFO* out);
VLMIMG_API DibBits DecodePngMemory(const BYTE* bytes, std::size_t length, BITMAPINFO* out);
VLMIMG_API BitmapPtr LoadPngFileAsBitmap(const std::string& path);
VLMIMG_API BitmapPtr DecodePngStreamToBitmap(ImageStream* file);
// The size from the chunks before the pixel data, with every check DecodePngMemory makes before
// its first pixel (signature, header, check sums, limits); FALSE for a file the decode would refuse
// there. The pixel data itself is not read, so a file damaged only in its pixels passes.
VLMIMG_API BOOL PeekPngSize(const BYTE* bytes, std::size_t length, LONG* width, LONG* height);

// A PNG with an alpha channel (colour types 4 and 6) as a 32-bit B,G,R,A DIB; null for others.
VLMIMG_API DibBits DecodePngStream32(ImageStream* file, BITMAPINFO* out);
// Each colour channel c becomes min(255, c x A / 255 + bg x (255 - A) / 255); A becomes 255.
VLMIMG_API void BlendAlphaOverColor(const BITMAPINFO* hdr, BYTE* bits, COLORREF background);
// The 32-bit decode blended over the colour; null for a PNG without alpha channel.
VLMIMG_API BitmapPtr DecodePngBlendedToBitmap(COLORREF background, ImageStream* file);

// Writes columns x .. x + bandWidth - 1 of a 24-bit DIB as 8-bit RGB, or of a 32-bit DIB as RGBA
// with the fourth byte as alpha. FALSE for a band outside the picture or a failed write.
VLMIMG_API BOOL EncodePng(const BYTE* bits, const BITMAPINFO* hdr, ImageStream* file, LONG x, LONG bandWidth);
VLMIMG_API BOOL SaveBitmapAsPng(const Bitmap& bitmap, ImageStream* file);

// A Windows BMP file (1, 4, 8, 16, 24 or 32 bits, uncompressed or bit fields, either row order)
// as a 24-bit bottom-up DIB in a malloc block; null for anything else.
VLMIMG_API MallocBytes LoadBmpFileAsDib(const std::string& path, BITMAPINFO* out);
VLMIMG_API MallocBytes DecodeBmpMemory(const BYTE* bytes, std::size_t length, BITMAPINFO* out);
// The size from the headers, with every check DecodeBmpMemory makes (the pixel rows must be
// there), without converting a pixel; FALSE for anything the decode refuses.
VLMIMG_API BOOL PeekBmpSize(const BYTE* bytes, std::size_t length, LONG* width, LONG* height);

}  // namespace vlmimg
