#pragma once
// The parts of the JPEG family that run inside libjpeg: stream glue, error exit and the two cores.
#include <cstddef>

#include "vlmimg/dib.h"
#include "vlmimg/image_stream.h"

namespace vlmimg {

// {io function, file}: the io function moves bytes between a buffer and the file and answers the
// count. It may throw; the libjpeg callbacks catch that and take the library's error exit.
// When the whole input is already in memory, `memory` names it and libjpeg reads it in place:
// the io function is not called, and the Huffman decoder keeps to its fast path, which it leaves
// whenever less than a few kilobytes are left in its buffer.
struct CodecStream {
  std::size_t (*io)(CodecStream* self, void* buffer, std::size_t length);
  ImageStream* file;
  const BYTE* memory = nullptr;
  std::size_t memoryLength = 0;
};
std::size_t CodecStreamRead(CodecStream* self, void* buffer, std::size_t length);
std::size_t CodecStreamWrite(CodecStream* self, void* buffer, std::size_t length);

// Where decoded pixels go. The packed form is R,G,B rows of width x 3 bytes, top row first, in a
// malloc block; the DIB form is the 24-bit bottom-up DIB layout (B,G,R, rows padded to 4 bytes with
// zeros) in the block `allocate` gives, so a cover is decoded straight into its final place.
struct DecodeLayout {
  bool dib;
  BYTE* (*allocate)(std::size_t bytes);
  void (*release)(BYTE* block);
};
extern const DecodeLayout kPackedRgbLayout;

// The decoded pixels in the layout asked for, or null; width and height set on success. With a
// cover size, the picture is decoded at the smallest DCT scale (1/8 to 8/8) whose output is still at
// least coverWidth x coverHeight: most of a large cover's decoding work is never done.
// With wholeBlocks only the scales 1/8, 1/4, 1/2 and 1 are taken, at which every output pixel
// stands for a whole square of the picture (an 8 x 8 block's mean at 1/8).
struct DecodeCover {
  int width = 0;
  int height = 0;
  bool wholeBlocks = false;
};
BYTE* DecodeJpegCore(CodecStream* stream, int* width, int* height, const DecodeLayout& layout = kPackedRgbLayout,
                     DecodeCover cover = {});
// The picture's size from its header alone, with the checks a decode makes before the pixels.
bool ReadJpegSizeCore(CodecStream* stream, int* width, int* height);
// The rows an encoder reads, in place: the top row of the picture at `top`, each next row `step`
// bytes further (negative for a bottom-up DIB), pixels of 3 (B,G,R or R,G,B) or 4 (B,G,R,x) bytes.
enum class PixelOrder { kRgb, kBgr, kBgrx };
struct EncodeRows {
  const BYTE* top;
  std::ptrdiff_t step;
  PixelOrder order;
};
bool EncodeJpegCore(CodecStream* stream, EncodeRows rows, int width, int height, int quality);

// One row of CMYK ink (4 bytes a pixel) as 3-byte pixels, B,G,R when `bgr`, else R,G,B. Adobe
// writes CMYK inverted (0 = full ink); other writers store plain ink values.
void CmykRowToRgb(BYTE* out, const BYTE* row, int width, bool invertedCmyk, bool bgr);

}  // namespace vlmimg
