#pragma once
// The picture convention of the whole suite: a 24-bit bottom-up device-independent bitmap (rows
// of B,G,R padded to 4 bytes, bottom row first) described by a 44-byte header, and its 32-bit
// variant (B,G,R,A, rows of width x 4 bytes) for pictures with alpha.
#include <cstdlib>
#include <memory>
#include <vector>

#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

using plat::BOOL;
using plat::BYTE;
using plat::DWORD;
using plat::LONG;
using plat::WORD;

// 0x00BBGGRR, written into the bits as the bytes BB, GG, RR.
using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return r | (DWORD(g) << 8) | (DWORD(b) << 16); }

inline constexpr DWORD BI_RGB = 0;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
// The header and its one (unused) colour slot.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(BITMAPINFO) == 44);

// Pixel blocks that the imaging functions hand to the caller.
using DibBits = std::unique_ptr<BYTE[]>;
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// The few blocks that come from malloc (JPEG memory encoders, the BMP loader).
using MallocBytes = std::unique_ptr<BYTE, FreeDeleter>;

// Pictures are refused before any allocation beyond these limits.
inline constexpr LONG kMaxImageSide = 16384;
inline constexpr std::size_t kMaxImageBytes = std::size_t(256) << 20;

// Bytes per row of a 24-bit DIB: 3 x width rounded up to a multiple of 4.
constexpr std::size_t DibStride24(LONG width) { return (std::size_t(width) * 3 + 3) & ~std::size_t(3); }
// Bytes per row for the header's bit count (32-bit rows are not padded further).
VLMIMG_API std::size_t DibStride(const BITMAPINFOHEADER& h);
// True when width and height are positive and within the limits above for `bytesPerPixel`.
VLMIMG_API bool ImageSizeAcceptable(long long width, long long height, int bytesPerPixel);
// Clears the 44-byte header and fills it for a bottom-up picture.
VLMIMG_API void FillDibHeader(BITMAPINFO* out, LONG width, LONG height, WORD bitCount);

// Our stand-in for a bitmap handle: a bottom-up DIB that owns its bits. The UI layer turns it
// into whatever its toolkit draws.
struct Bitmap {
  BITMAPINFO info{};
  std::vector<BYTE> bits;
  LONG width() const { return info.bmiHeader.biWidth; }
  LONG height() const { return info.bmiHeader.biHeight; }
};
using BitmapPtr = std::unique_ptr<Bitmap>;
// Copies a DIB (header and stride x height bytes) into a new bitmap.
VLMIMG_API BitmapPtr MakeBitmap(const BITMAPINFO& info, const BYTE* bits);

}  // namespace vlmimg
