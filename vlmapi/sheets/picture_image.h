#pragma once
// Pictures between the suite's DIB convention (the imaging codecs) and the QImage the widgets,
// the clipboard and the record store use.
#include <QImage>

#include "vlmapi/export.h"
#include "vlmimg/dib.h"

namespace vlmapi {

// A 24- or 32-bit DIB of either row order as a top-down RGB32 image; null for any other header or
// too few bits.
VLMAPI_API QImage ImageFromDib(const vlmimg::BYTE* bits, std::size_t size, const vlmimg::BITMAPINFO& info);
VLMAPI_API QImage ImageFromBitmap(const vlmimg::Bitmap& bitmap);
// The image as a 24-bit bottom-up bitmap (alpha dropped); null for a null image or one beyond the
// picture limits.
VLMAPI_API vlmimg::BitmapPtr BitmapFromImage(const QImage& image);

}  // namespace vlmapi
