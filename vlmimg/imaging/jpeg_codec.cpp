// The exported JPEG family: the process-wide lock, DIB conversions and the file forms.
#include "vlmimg/jpeg_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "jpeg_core.h"
#include "vlmimg/resample.h"

namespace vlmimg {
namespace {

// One JPEG run at a time in the process; re-entrant for the thread that holds it.
std::recursive_mutex& JpegCodecLock() {
  // A function-local static is built on the first call, so the lock exists before its first use
  // whatever the order of static initialisation.
  static std::recursive_mutex lock;
  return lock;
}

// A value outside 10 to 100 is replaced, not clamped: 5 and 101 both become 80, while 10 and 100
// are kept.
int EffectiveQuality(int quality) { return quality >= 10 && quality <= 100 ? quality : 80; }

// Both raw-DIB encoders call this before they work out row addresses from the header. The depth
// must match exactly, because the pixel order handed to libjpeg is fixed by the caller.
bool EncodableHeader(const BITMAPINFO* hdr, WORD bitCount) {
  const BITMAPINFOHEADER& h = hdr->bmiHeader;
  return h.biBitCount == bitCount && ImageSizeAcceptable(h.biWidth, h.biHeight, bitCount / 8);
}

// The caller holds the codec lock and keeps the pixels alive, since `rows` points into its DIB. A
// file write that throws is caught inside the core and comes back here as FALSE.
BOOL EncodeRowsTo(ImageStream* file, EncodeRows rows, int width, int height, int quality) {
  CodecStream stream{CodecStreamWrite, file};
  return EncodeJpegCore(&stream, rows, width, height, EffectiveQuality(quality)) ? plat::TRUE : plat::FALSE;
}

// Returns null when memory runs out instead of throwing, because the core calls this between
// libjpeg calls and turns null into its own error exit.
BYTE* NewDibBlock(std::size_t bytes) { return new (std::nothrow) BYTE[bytes]; }
// The core calls this when a run fails after the block was allocated; it must stay the counterpart
// of the array `new` above.
void DeleteDibBlock(BYTE* block) { delete[] block; }

// All DIB decodes meet here and hold the lock for the whole run. On failure the result is null and
// `out` is left as it was.
DibBits DecodeDib(CodecStream* stream, BITMAPINFO* out, DecodeCover cover) {
  std::lock_guard<std::recursive_mutex> guard(JpegCodecLock());
  int w = 0, h = 0;
  // Decoded straight into the DIB: one block, no copies of a picture that may be 9 megapixels.
  DibBits bits(DecodeJpegCore(stream, &w, &h, DecodeLayout{true, NewDibBlock, DeleteDibBlock}, cover));
  // These are the dimensions after any scaling, not those stored in the file, so the header always
  // fits the block.
  if (bits) FillDibHeader(out, w, h, 24);
  return bits;
}

// Bytes in memory are read where they lie.
CodecStream MemoryInput(const BYTE* bytes, std::size_t length) {
  // The io function and file may be null because the source manager looks at `memory` first. The
  // bytes must outlive the decode; a length of 0 ends in libjpeg's empty-input error.
  CodecStream stream{nullptr, nullptr};
  stream.memory = bytes;
  stream.memoryLength = length;
  return stream;
}

}  // namespace

DibBits DecodeJpegStream(ImageStream* file, BITMAPINFO* out) {
  if (!file || !out) return nullptr;
  CodecStream stream{CodecStreamRead, file};
  // An empty cover has width and height 0, which makes the core skip scaling and decode at full
  // size.
  return DecodeDib(&stream, out, {});
}

// Takes the smallest n/8 scale that covers the minimum. For a 1000 x 1000 picture and a minimum of
// 300 x 300, 2/8 gives 250 and 3/8 gives 375, so 375 x 375 is returned. A smaller picture comes
// out at its own size, never enlarged.
DibBits DecodeJpegAtLeast(const BYTE* bytes, std::size_t length, LONG minWidth, LONG minHeight, BITMAPINFO* out) {
  if (!bytes || !out) return nullptr;
  CodecStream stream = MemoryInput(bytes, length);
  // Zero or negative minimums are raised to 1, since the core reads a cover side of 0 as a request
  // for the full size.
  return DecodeDib(&stream, out, DecodeCover{std::max<int>(1, minWidth), std::max<int>(1, minHeight)});
}

// Only 1/8, 1/4, 1/2 and 1 are tried here, so the same 1000 x 1000 picture with a 300 x 300
// minimum comes out at 500 x 500.
DibBits DecodeJpegReduced(const BYTE* bytes, std::size_t length, LONG minWidth, LONG minHeight, BITMAPINFO* out) {
  if (!bytes || !out) return nullptr;
  CodecStream stream = MemoryInput(bytes, length);
  return DecodeDib(&stream, out, DecodeCover{std::max<int>(1, minWidth), std::max<int>(1, minHeight), true});
}

BOOL GetJpegSize(const BYTE* bytes, std::size_t length, int* width, int* height) {
  if (!bytes || !width || !height) return plat::FALSE;
  std::lock_guard<std::recursive_mutex> guard(JpegCodecLock());
  CodecStream stream = MemoryInput(bytes, length);
  // The core zeroes its outputs before it starts, so locals keep the caller's values intact when
  // the header is refused.
  int w = 0, h = 0;
  if (!ReadJpegSizeCore(&stream, &w, &h)) return plat::FALSE;
  *width = w;
  *height = h;
  return plat::TRUE;
}

BOOL PeekJpegSize(const BYTE* bytes, std::size_t length, int* width, int* height) {
  if (!bytes || !width || !height) return plat::FALSE;
  std::lock_guard<std::recursive_mutex> guard(JpegCodecLock());
  CodecStream stream = MemoryInput(bytes, length);
  // The caller's pointers go straight to the core, so a refused header leaves both at 0, unlike in
  // GetJpegSize.
  return ReadJpegSizeCore(&stream, width, height) ? plat::TRUE : plat::FALSE;
}

DibBits DecodeJpeg(const BYTE* bytes, std::size_t length, BITMAPINFO* out) {
  if (!bytes || !out) return nullptr;
  CodecStream stream = MemoryInput(bytes, length);
  return DecodeDib(&stream, out, {});
}

BitmapPtr DecodeJpegToBitmap(const BYTE* bytes, std::size_t length) {
  BITMAPINFO info;
  // `info` starts uninitialised and may be read only when `bits` is not null.
  DibBits bits = DecodeJpeg(bytes, length, &info);
  return bits ? MakeBitmap(info, bits.get()) : nullptr;
}

BitmapPtr LoadJpegFileAsBitmap(const std::string& path) {
  auto file = FileImageStream::OpenRead(path);
  if (!file) return nullptr;
  BITMAPINFO info;
  DibBits bits = DecodeJpegStream(file.get(), &info);
  return bits ? MakeBitmap(info, bits.get()) : nullptr;
}

BOOL EncodeJpeg(const BYTE* bits, const BITMAPINFO* hdr, ImageStream* file, int quality) {
  if (!bits || !hdr || !file || !EncodableHeader(hdr, 24)) return plat::FALSE;
  const BITMAPINFOHEADER& h = hdr->bmiHeader;
  std::lock_guard<std::recursive_mutex> guard(JpegCodecLock());
  // The DIB's rows as they are: bottom-up, B,G,R.
  const std::size_t stride = DibStride24(h.biWidth);
  // The last row in memory is the top of the picture. At 5 x 3 pixels the stride is 16, so reading
  // starts at byte 32 and steps by -16. The cast comes before the minus because negating the
  // unsigned stride would wrap.
  const EncodeRows rows{bits + stride * std::size_t(h.biHeight - 1), -std::ptrdiff_t(stride), PixelOrder::kBgr};
  return EncodeRowsTo(file, rows, h.biWidth, h.biHeight, quality);
}

// Encodes the columns x to x + bw - 1 over the full height.
BOOL EncodeJpegBand32(const BYTE* bits, const BITMAPINFO* hdr, ImageStream* file, int quality, LONG x, LONG bw) {
  if (!bits || !hdr || !file || !EncodableHeader(hdr, 32)) return plat::FALSE;
  const BITMAPINFOHEADER& h = hdr->bmiHeader;
  // The sum is made in 64 bits so that a large x plus bw cannot overflow and pass the check.
  if (x < 0 || bw <= 0 || static_cast<long long>(x) + bw > h.biWidth) return plat::FALSE;
  std::lock_guard<std::recursive_mutex> guard(JpegCodecLock());
  // The band's pixels in place: bottom-up rows of B,G,R,A, the alpha byte skipped by libjpeg.
  const std::size_t stride = std::size_t(h.biWidth) * 4;
  // The step is the stride of the whole picture, not of the band. With width 100, height 50 and x
  // = 10, the top row starts at 400 * 49 + 40 = 19640.
  const EncodeRows rows{bits + stride * std::size_t(h.biHeight - 1) + std::size_t(x) * 4, -std::ptrdiff_t(stride),
                        PixelOrder::kBgrx};
  return EncodeRowsTo(file, rows, bw, h.biHeight, quality);
}

BOOL EncodeBitmapToJpeg(const Bitmap& bitmap, ImageStream* file, int quality) {
  const std::vector<BYTE> bits = BitmapBits24(bitmap);
  if (bits.empty() || !file) return plat::FALSE;
  BITMAPINFO info;
  FillDibHeader(&info, bitmap.width(), bitmap.height(), 24);
  // EncodeJpeg gets a bare pointer and no length, so the buffer has to be measured against the
  // header here.
  if (bits.size() < DibStride24(bitmap.width()) * std::size_t(bitmap.height())) return plat::FALSE;
  return EncodeJpeg(bits.data(), &info, file, quality);
}

// `bytes` and `length` are written only after a successful encode.
BOOL EncodeBitmapToJpegMemory(const Bitmap& bitmap, MallocBytes* bytes, std::size_t* length, int quality) {
  if (!bytes || !length) return plat::FALSE;
  MemoryImageStream file;
  if (!EncodeBitmapToJpeg(bitmap, &file, quality)) return plat::FALSE;
  *bytes = file.Detach(length);
  return plat::TRUE;
}

BOOL EncodeDibToJpegMemory(const BYTE* bits, const BITMAPINFO* hdr, MallocBytes* bytes, std::size_t* length,
                           int quality) {
  if (!bytes || !length) return plat::FALSE;
  MemoryImageStream file;
  if (!EncodeJpeg(bits, hdr, &file, quality)) return plat::FALSE;
  *bytes = file.Detach(length);
  return plat::TRUE;
}

}  // namespace vlmimg
