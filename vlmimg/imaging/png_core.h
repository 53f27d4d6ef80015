#pragma once
// The parts of the PNG family that run inside libpng.
#include "vlmimg/dib.h"
#include "vlmimg/image_stream.h"

namespace vlmimg {

// Bits from new[] (24-bit padded rows, or 32-bit rows with keepAlpha), bottom-up; null on any
// failure and, with keepAlpha, for a picture without alpha channel.
BYTE* DecodePngCore(ImageStream* file, bool keepAlpha, LONG* width, LONG* height);
// What DecodePngCore (without alpha) checks before its first pixel, and nothing more: true with
// the size when the decode would go on to read the pixel data.
bool PeekPngCore(ImageStream* file, LONG* width, LONG* height);
// The header and band are checked by the caller.
bool EncodePngCore(const BYTE* bits, const BITMAPINFOHEADER& hdr, ImageStream* file, LONG x, LONG bandWidth);

}  // namespace vlmimg
