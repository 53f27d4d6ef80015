#pragma once
// Pictures with transparency shipped as "PNG" resources of the resource chain (the language
// libraries and the suite's own modules), blended over a background colour.
#include "vlmimg/png_codec.h"

namespace vlmimg {

// The resource's 32-bit B,G,R,A bits with every pixel blended over the background (A then 255).
// Null when no module of the chain has the resource, when it is empty or damaged, or when the
// picture has no alpha channel.
VLMIMG_API DibBits LoadPngResource(COLORREF background, plat::UINT id, BITMAPINFO* out);
// The same as a bitmap.
VLMIMG_API BitmapPtr LoadPngResourceAsBitmap(COLORREF background, plat::UINT id);

}  // namespace vlmimg
