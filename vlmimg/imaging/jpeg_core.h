#pragma once
// The parts of the JPEG family that run inside libjpeg: stream glue, error exit and the two cores.
#include <cstddef>

#include "vlmimg/dib.h"
#include "vlmimg/image_stream.h"

namespace vlmimg {

// {io function, file}: the io function moves bytes between a buffer and the file and answers the
// count. It may throw; the libjpeg callbacks catch that and take the library's error exit.
struct CodecStream {
  std::size_t (*io)(CodecStream* self, void* buffer, std::size_t length);
  ImageStream* file;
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
struct DecodeCover {
  int width = 0;
  int height = 0;
};
BYTE* DecodeJpegCore(CodecStream* stream, int* width, int* height, const DecodeLayout& layout = kPackedRgbLayout,
                     DecodeCover cover = {});
// The picture's size from its header alone, with the checks a decode makes before the pixels.
bool ReadJpegSizeCore(CodecStream* stream, int* width, int* height);
// rows: packed R,G,B rows of width x 3 bytes, top row first.
bool EncodeJpegCore(CodecStream* stream, const BYTE* rows, int width, int height, int quality);

// Row helpers: all work on malloc blocks.
BYTE* PackDibRows(const BYTE* bits, int width, std::size_t stride, int height);
void FlipRows(BYTE* block, std::size_t rowLength, int rows);
void SwapRedBlue(BYTE* block, std::size_t pixelsPerRow, int rows);

}  // namespace vlmimg
