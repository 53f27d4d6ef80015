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
  static std::recursive_mutex lock;
  return lock;
}

int EffectiveQuality(int quality) { return quality >= 10 && quality <= 100 ? quality : 80; }

bool EncodableHeader(const BITMAPINFO* hdr, WORD bitCount) {
  const BITMAPINFOHEADER& h = hdr->bmiHeader;
  return h.biBitCount == bitCount && ImageSizeAcceptable(h.biWidth, h.biHeight, bitCount / 8);
}

// Packed R,G,B top-down rows (malloc) from bottom-up B,G,R rows already packed.
BYTE* ToJpegOrder(BYTE* packed, int width, int height) {
  if (!packed) return nullptr;
  FlipRows(packed, std::size_t(width) * 3, height);
  SwapRedBlue(packed, std::size_t(width), height);
  return packed;
}

BOOL EncodeRows(BYTE* rows, int width, int height, ImageStream* file, int quality) {
  if (!rows) return plat::FALSE;
  CodecStream stream{CodecStreamWrite, file};
  const bool ok = EncodeJpegCore(&stream, rows, width, height, EffectiveQuality(quality));
  std::free(rows);
  return ok ? plat::TRUE : plat::FALSE;
}

BYTE* PackBand32(const BYTE* bits, const BITMAPINFOHEADER& h, LONG x, LONG bw) {
  auto* rows = static_cast<BYTE*>(std::malloc(std::size_t(bw) * 3 * h.biHeight));
  if (!rows) return nullptr;
  for (LONG y = 0; y < h.biHeight; ++y) {
    const BYTE* src = bits + std::size_t(y) * h.biWidth * 4 + std::size_t(x) * 4;
    BYTE* dst = rows + std::size_t(y) * bw * 3;
    for (LONG i = 0; i < bw; ++i) std::memcpy(dst + 3 * i, src + 4 * i, 3);
  }
  return rows;
}

}  // namespace

namespace {
BYTE* NewDibBlock(std::size_t bytes) { return new (std::nothrow) BYTE[bytes]; }
void DeleteDibBlock(BYTE* block) { delete[] block; }

DibBits DecodeDib(ImageStream* file, BITMAPINFO* out, DecodeCover cover) {
  if (!file || !out) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(JpegCodecLock());
  CodecStream stream{CodecStreamRead, file};
  int w = 0, h = 0;
  // Decoded straight into the DIB: one block, no copies of a picture that may be 9 megapixels.
  DibBits bits(DecodeJpegCore(&stream, &w, &h, DecodeLayout{true, NewDibBlock, DeleteDibBlock}, cover));
  if (bits) FillDibHeader(out, w, h, 24);
  return bits;
}

}  // namespace

DibBits DecodeJpegStream(ImageStream* file, BITMAPINFO* out) { return DecodeDib(file, out, {}); }

DibBits DecodeJpegAtLeast(const BYTE* bytes, std::size_t length, LONG minWidth, LONG minHeight, BITMAPINFO* out) {
  if (!bytes) return nullptr;
  MemoryImageStream file(bytes, length);
  return DecodeDib(&file, out, DecodeCover{std::max<int>(1, minWidth), std::max<int>(1, minHeight)});
}

BOOL GetJpegSize(const BYTE* bytes, std::size_t length, int* width, int* height) {
  if (!bytes || !width || !height) return plat::FALSE;
  std::lock_guard<std::recursive_mutex> guard(JpegCodecLock());
  MemoryImageStream file(bytes, length);
  CodecStream stream{CodecStreamRead, &file};
  int w = 0, h = 0;
  BYTE* rows = DecodeJpegCore(&stream, &w, &h);
  if (!rows) return plat::FALSE;
  std::free(rows);
  *width = w;
  *height = h;
  return plat::TRUE;
}

BOOL PeekJpegSize(const BYTE* bytes, std::size_t length, int* width, int* height) {
  if (!bytes || !width || !height) return plat::FALSE;
  std::lock_guard<std::recursive_mutex> guard(JpegCodecLock());
  MemoryImageStream file(bytes, length);
  CodecStream stream{CodecStreamRead, &file};
  return ReadJpegSizeCore(&stream, width, height) ? plat::TRUE : plat::FALSE;
}

DibBits DecodeJpeg(const BYTE* bytes, std::size_t length, BITMAPINFO* out) {
  if (!bytes) return nullptr;
  MemoryImageStream file(bytes, length);
  return DecodeJpegStream(&file, out);
}

BitmapPtr DecodeJpegToBitmap(const BYTE* bytes, std::size_t length) {
  BITMAPINFO info;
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
  BYTE* rows = ToJpegOrder(PackDibRows(bits, h.biWidth, DibStride24(h.biWidth), h.biHeight), h.biWidth, h.biHeight);
  return EncodeRows(rows, h.biWidth, h.biHeight, file, quality);
}

BOOL EncodeJpegBand32(const BYTE* bits, const BITMAPINFO* hdr, ImageStream* file, int quality, LONG x, LONG bw) {
  if (!bits || !hdr || !file || !EncodableHeader(hdr, 32)) return plat::FALSE;
  const BITMAPINFOHEADER& h = hdr->bmiHeader;
  if (x < 0 || bw <= 0 || static_cast<long long>(x) + bw > h.biWidth) return plat::FALSE;
  std::lock_guard<std::recursive_mutex> guard(JpegCodecLock());
  BYTE* rows = ToJpegOrder(PackBand32(bits, h, x, bw), bw, h.biHeight);
  return EncodeRows(rows, bw, h.biHeight, file, quality);
}

BOOL EncodeBitmapToJpeg(const Bitmap& bitmap, ImageStream* file, int quality) {
  const std::vector<BYTE> bits = BitmapBits24(bitmap);
  if (bits.empty() || !file) return plat::FALSE;
  BITMAPINFO info;
  FillDibHeader(&info, bitmap.width(), bitmap.height(), 24);
  if (bits.size() < DibStride24(bitmap.width()) * std::size_t(bitmap.height())) return plat::FALSE;
  return EncodeJpeg(bits.data(), &info, file, quality);
}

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
