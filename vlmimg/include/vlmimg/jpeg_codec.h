#pragma once
// JPEG pictures to and from the 24-bit DIB convention. Every decode and encode holds one
// process-wide lock for its whole run. Quality is 10..100; any other value means 80.
#include <cstddef>
#include <string>

#include "vlmimg/dib.h"
#include "vlmimg/image_stream.h"

namespace vlmimg {

// The picture's size from its header: read up to the first scan's data, with the checks a decode
// makes before its first pixel (size limit, colour form, the decoder's set-up), so a picture a
// decode refuses for what its header says is refused here too. No pixel is decoded: damage in the
// scan data is not seen (a decode gives what it can of such a picture). FALSE for bytes that are
// not a readable JPEG; the outs are left alone then.
VLMIMG_API BOOL GetJpegSize(const BYTE* bytes, std::size_t length, int* width, int* height);
VLMIMG_API DibBits DecodeJpegStream(ImageStream* file, BITMAPINFO* out);
VLMIMG_API DibBits DecodeJpeg(const BYTE* bytes, std::size_t length, BITMAPINFO* out);
// The same as GetJpegSize, under the name the picture callers know it by. The outs are 0 on FALSE.
VLMIMG_API BOOL PeekJpegSize(const BYTE* bytes, std::size_t length, int* width, int* height);
// For pictures that are about to be made smaller: decoded at the smallest of libjpeg's DCT scales
// whose output is still at least minWidth x minHeight (the full picture when it is smaller than
// that). Downscaling in the transform skips most of the work of a large cover; the box average that
// follows gives nearly the same pixels as from the full-size picture when the picture is smooth.
VLMIMG_API DibBits DecodeJpegAtLeast(const BYTE* bytes, std::size_t length, LONG minWidth, LONG minHeight,
                                     BITMAPINFO* out);
// The same with only the scales 1/8, 1/4, 1/2 and 1, at which each decoded pixel stands for a whole
// square of the picture. For a fit into w x h, ask for 2w x 2h and fit with FitReducedDibToCanvas:
// the result stays within 40 dB (PSNR) of the fit from the full-size picture, fine texture included.
VLMIMG_API DibBits DecodeJpegReduced(const BYTE* bytes, std::size_t length, LONG minWidth, LONG minHeight,
                                     BITMAPINFO* out);
VLMIMG_API BitmapPtr DecodeJpegToBitmap(const BYTE* bytes, std::size_t length);
VLMIMG_API BitmapPtr LoadJpegFileAsBitmap(const std::string& path);

// The bits must be a 24-bit DIB.
VLMIMG_API BOOL EncodeJpeg(const BYTE* bits, const BITMAPINFO* hdr, ImageStream* file, int quality);
// Encodes columns x .. x + bandWidth - 1 of a 32-bit DIB (its alpha is ignored).
VLMIMG_API BOOL EncodeJpegBand32(const BYTE* bits, const BITMAPINFO* hdr, ImageStream* file, int quality, LONG x,
                                 LONG bandWidth);
VLMIMG_API BOOL EncodeBitmapToJpeg(const Bitmap& bitmap, ImageStream* file, int quality);
// On success the block (freed with free) and its length; on failure the outs are left alone.
VLMIMG_API BOOL EncodeBitmapToJpegMemory(const Bitmap& bitmap, MallocBytes* bytes, std::size_t* length,
                                         int quality);
VLMIMG_API BOOL EncodeDibToJpegMemory(const BYTE* bits, const BITMAPINFO* hdr, MallocBytes* bytes,
                                      std::size_t* length, int quality);

}  // namespace vlmimg
