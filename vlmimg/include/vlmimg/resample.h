#pragma once
// Pixel operations on 24-bit DIBs: a two-pass filtered resize, a fit into a fixed canvas with
// margins and an optional horizontal crop, and an unsharp mask. All plain functions without state.
#include "vlmimg/dib.h"

namespace vlmimg {

// Resizes to newWidth x newHeight with a triangle filter; null for a null argument or a size that
// is not positive or beyond the picture limits. `out` receives the new header.
VLMIMG_API DibBits ResampleDib(const BYTE* bits, const BITMAPINFO* in, LONG newWidth, LONG newHeight,
                               BITMAPINFO* out);

// Stretches the source (without cropLeft/cropRight source columns) into the inner area of a
// canvasWidth x canvasHeight canvas by box averaging; margins get the background colour. Null for a
// null argument, invalid crops, negative margins or a canvas that is not positive.
VLMIMG_API DibBits FitDibToCanvasCropped(const BYTE* bits, const BITMAPINFO* in, LONG canvasWidth,
                                         LONG canvasHeight, LONG marginX, LONG marginY, COLORREF background,
                                         LONG cropLeft, LONG cropRight, BITMAPINFO* out);
VLMIMG_API DibBits FitDibToCanvas(const BYTE* bits, const BITMAPINFO* in, LONG canvasWidth, LONG canvasHeight,
                                  LONG marginX, LONG marginY, COLORREF background, BITMAPINFO* out);
// For a picture decoded at a reduced scale (see DecodeJpegReduced) whose full size is fullWidth x
// fullHeight: close to the canvas FitDibToCanvas makes from the full-size picture. Each canvas
// pixel averages the same part of the picture as there, each small pixel weighted by how much of
// the block it stands for lies inside; a plain box average of the small pixels would move every
// band edge to a block edge. A picture at its full size gives exactly FitDibToCanvas's canvas.
// Null as for FitDibToCanvas, and for a full size that is not positive or smaller than the
// picture.
VLMIMG_API DibBits FitReducedDibToCanvas(const BYTE* bits, const BITMAPINFO* in, LONG fullWidth, LONG fullHeight,
                                         LONG canvasWidth, LONG canvasHeight, LONG marginX, LONG marginY,
                                         COLORREF background, BITMAPINFO* out);
// The bitmap form: the input is left alone; null when the fit fails.
VLMIMG_API BitmapPtr FitBitmapToCanvas(const Bitmap& bitmap, LONG canvasWidth, LONG canvasHeight, LONG marginX,
                                       LONG marginY, COLORREF background);

// Sharpens in place. FALSE (nothing changed) unless the header describes a 24-bit BI_RGB picture
// with one plane. Callers use amount 20 or 30, radius 0.5, threshold 3.
VLMIMG_API BOOL UnsharpMaskDib(BYTE* bits, const BITMAPINFO* hdr, unsigned amount, float radius, int threshold);

// The 24-bit bits of a bitmap (converted from 32 bits when needed); empty for an unusable header.
VLMIMG_API std::vector<BYTE> BitmapBits24(const Bitmap& bitmap);

}  // namespace vlmimg
