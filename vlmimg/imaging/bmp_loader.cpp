// A plain reader of Windows BMP files, producing the 24-bit bottom-up DIB. Every offset and size
// the file declares is checked against the bytes actually present.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "vlmimg/png_codec.h"

namespace vlmimg {
namespace {

constexpr DWORD kBiBitfields = 3;

DWORD Le32(const BYTE* p) { return p[0] | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24); }
WORD Le16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }

struct BmpLayout {
  long width = 0, height = 0;  // height > 0 after noting the row order
  bool topDown = false;
  int bitCount = 0;
  DWORD compression = 0;
  DWORD masks[3] = {0, 0, 0};  // red, green, blue
  std::vector<RGBQUAD> palette;
  std::size_t pixelOffset = 0;
};

bool ReadMasks(const BYTE* data, std::size_t size, std::size_t headerSize, BmpLayout* l) {
  std::size_t at = 14 + 40;  // after a 40-byte header the masks follow it; larger headers hold them
  if (headerSize < 40 || size < at + 12) return false;
  for (int i = 0; i < 3; ++i) l->masks[i] = Le32(data + at + 4 * i);
  return true;
}

void DefaultMasks(BmpLayout* l) {
  if (l->bitCount == 16) l->masks[0] = 0x7C00, l->masks[1] = 0x03E0, l->masks[2] = 0x001F;
  else l->masks[0] = 0xFF0000, l->masks[1] = 0x00FF00, l->masks[2] = 0x0000FF;
}

bool ReadPalette(const BYTE* data, std::size_t size, std::size_t headerSize, DWORD used, BmpLayout* l) {
  const std::size_t entry = headerSize == 12 ? 3 : 4;
  std::size_t count = std::size_t(1) << l->bitCount;
  if (used != 0 && used < count) count = used;
  const std::size_t at = 14 + headerSize + (l->compression == kBiBitfields && headerSize == 40 ? 12 : 0);
  if (at + count * entry > size) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE* p = data + at + i * entry;
    l->palette.push_back({p[0], p[1], p[2], 0});
  }
  return true;
}

bool ParseHeader(const BYTE* data, std::size_t size, BmpLayout* l) {
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return false;
  l->pixelOffset = Le32(data + 10);
  const std::size_t hs = Le32(data + 14);
  if (hs != 12 && (hs < 40 || hs > 124)) return false;
  if (size < 14 + hs) return false;
  if (hs == 12) {
    l->width = Le16(data + 18), l->height = Le16(data + 20), l->bitCount = Le16(data + 24);
  } else {
    l->width = LONG(Le32(data + 18)), l->height = LONG(Le32(data + 22));
    l->bitCount = Le16(data + 28), l->compression = Le32(data + 30);
  }
  l->topDown = l->height < 0;
  if (l->topDown) l->height = -l->height;
  if (!ImageSizeAcceptable(l->width, l->height, 4)) return false;
  if (l->compression == kBiBitfields && (l->bitCount == 16 || l->bitCount == 32)) {
    if (!ReadMasks(data, size, hs, l)) return false;
  } else if (l->compression == BI_RGB) {
    DefaultMasks(l);
  } else {
    return false;  // run-length and embedded JPEG/PNG forms are not read
  }
  switch (l->bitCount) {
    case 1: case 4: case 8:
      return ReadPalette(data, size, hs, hs == 12 ? 0 : Le32(data + 46), l);
    case 16: case 24: case 32:
      return true;
    default:
      return false;
  }
}

BYTE Scale(DWORD px, DWORD mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const DWORD max = mask >> shift;
  return static_cast<BYTE>(((px & mask) >> shift) * 255 / max);
}

void ConvertRow(const BYTE* src, BYTE* dst, const BmpLayout& l) {
  for (long x = 0; x < l.width; ++x, dst += 3) {
    if (l.bitCount <= 8) {
      const std::size_t bit = std::size_t(x) * l.bitCount;
      const unsigned idx = (src[bit / 8] >> (8 - l.bitCount - bit % 8)) & ((1u << l.bitCount) - 1);
      const RGBQUAD c = idx < l.palette.size() ? l.palette[idx] : RGBQUAD{0, 0, 0, 0};
      dst[0] = c.rgbBlue, dst[1] = c.rgbGreen, dst[2] = c.rgbRed;
    } else if (l.bitCount == 24) {
      std::memcpy(dst, src + 3 * x, 3);
    } else {
      const DWORD px = l.bitCount == 16 ? Le16(src + 2 * x) : Le32(src + 4 * x);
      dst[0] = Scale(px, l.masks[2]), dst[1] = Scale(px, l.masks[1]), dst[2] = Scale(px, l.masks[0]);
    }
  }
}

}  // namespace

MallocBytes DecodeBmpMemory(const BYTE* data, std::size_t size, BITMAPINFO* out) {
  BmpLayout l;
  if (!data || !out || !ParseHeader(data, size, &l)) return nullptr;
  const std::size_t srcStride = ((std::size_t(l.width) * l.bitCount + 31) / 32) * 4;
  if (l.pixelOffset > size || (size - l.pixelOffset) / srcStride < std::size_t(l.height)) return nullptr;
  const std::size_t stride = DibStride24(l.width);
  MallocBytes bits(static_cast<BYTE*>(std::calloc(stride, std::size_t(l.height))));
  if (!bits) return nullptr;
  for (long y = 0; y < l.height; ++y) {
    const long fileRow = l.topDown ? l.height - 1 - y : y;
    ConvertRow(data + l.pixelOffset + srcStride * fileRow, bits.get() + stride * y, l);
  }
  FillDibHeader(out, l.width, l.height, 24);
  return bits;
}

MallocBytes LoadBmpFileAsDib(const std::string& path, BITMAPINFO* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in || !out) return nullptr;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0 || static_cast<unsigned long long>(size) > kMaxImageBytes + (1u << 20)) return nullptr;
  in.seekg(0);
  std::vector<BYTE> data(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return nullptr;
  return DecodeBmpMemory(data.data(), data.size(), out);
}

}  // namespace vlmimg
