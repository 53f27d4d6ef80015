// A plain reader of Windows BMP files, producing the 24-bit bottom-up DIB. Every offset and size
// the file declares is checked against the bytes actually present.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/img_log.h"
#include "plat/bytes.h"
#include "vlmimg/png_codec.h"

namespace vlmimg {
namespace {

constexpr DWORD kBiBitfields = 3;
constexpr std::size_t kFileHeaderSize = 14;

// The decoders answer only null; the reason goes to the diagnostics.
bool Refuse(const char* why) {
  qCDebug(lcImg) << "BMP refused:" << why;
  return false;
}

// Filled by ParseHeader. The row and pixel steps use it without checking it again, so it may be
// read only after ParseHeader has returned true.
struct BmpLayout {
  long width = 0, height = 0;  // height > 0 after noting the row order
  bool topDown = false;
  int bitCount = 0;
  DWORD compression = 0;
  DWORD masks[3] = {0, 0, 0};  // red, green, blue
  std::vector<RGBQUAD> palette;
  std::size_t pixelOffset = 0;
};

bool ReadMasks(plat::ByteView file, std::size_t headerSize, BmpLayout* l) {
  // After a 40-byte header the masks follow it; larger headers hold them at the same place.
  const plat::ByteView masks = file.Sub(kFileHeaderSize + 40, 12);
  if (headerSize < 40 || masks.empty()) return false;
  for (int i = 0; i < 3; ++i) l->masks[i] = plat::LoadLe32(masks.data() + 4 * i);
  return true;
}

void DefaultMasks(BmpLayout* l) {
  // Without masks in the file, 16-bit pixels have five bits per colour, with the top bit unused.
  if (l->bitCount == 16) l->masks[0] = 0x7C00, l->masks[1] = 0x03E0, l->masks[2] = 0x001F;
  else l->masks[0] = 0xFF0000, l->masks[1] = 0x00FF00, l->masks[2] = 0x0000FF;
}

bool ReadPalette(plat::ByteView file, std::size_t headerSize, DWORD used, BmpLayout* l) {
  // Palette entries after the 12-byte header have no reserved fourth byte.
  const std::size_t entry = headerSize == 12 ? 3 : 4;
  std::size_t count = std::size_t(1) << l->bitCount;
  // Zero means a full table, and a count above the full size is ignored: at 4 bits per pixel, 0
  // gives 16 entries, 10 gives 10 and 300 gives 16.
  if (used != 0 && used < count) count = used;
  const std::size_t at = kFileHeaderSize + headerSize + (l->compression == kBiBitfields && headerSize == 40 ? 12 : 0);
  const plat::ByteView table = file.Sub(at, count * entry);  // count is at least 1
  if (table.empty()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE* p = table.data() + i * entry;
    l->palette.push_back({p[0], p[1], p[2], 0});
  }
  return true;
}

bool ParseHeader(plat::ByteView file, BmpLayout* l) {
  // The file header and the smallest (12-byte) info header.
  if (!file.Has(0, kFileHeaderSize + 12) || file.data()[0] != 'B' || file.data()[1] != 'M')
    return Refuse("no BMP file header");
  std::uint32_t pixelOffset = 0, hs = 0;
  file.Le32At(10, &pixelOffset);
  file.Le32At(kFileHeaderSize, &hs);
  l->pixelOffset = pixelOffset;
  if (hs != 12 && (hs < 40 || hs > 124)) return Refuse("unknown info header size");
  const plat::ByteView header = file.Sub(kFileHeaderSize, hs);
  if (header.empty()) return Refuse("the info header runs past the end of the file");
  DWORD used = 0;
  if (hs == 12) {
    std::uint16_t width = 0, height = 0, bitCount = 0;
    // This header has unsigned 16-bit sides and no compression or palette count, so such a file is
    // always bottom-up, uncompressed and read with a full palette.
    header.Le16At(4, &width), header.Le16At(6, &height), header.Le16At(10, &bitCount);
    l->width = width, l->height = height, l->bitCount = bitCount;
  } else {
    std::uint32_t width = 0, height = 0, compression = 0;
    std::uint16_t bitCount = 0;
    header.Le32At(4, &width), header.Le32At(8, &height), header.Le16At(14, &bitCount);
    header.Le32At(16, &compression), header.Le32At(32, &used);
    l->width = LONG(width), l->height = LONG(height), l->bitCount = bitCount, l->compression = compression;
  }
  // A negative height marks rows stored from the top down; the sign is kept as a flag and the
  // height made positive before the size check.
  l->topDown = l->height < 0;
  if (l->topDown) l->height = -l->height;
  // Four bytes is the widest source pixel accepted below, so the limit covers the file's rows as
  // well as the 24-bit result.
  if (!ImageSizeAcceptable(l->width, l->height, 4)) return Refuse("picture size out of range");
  // Bit fields count only for 16 and 32 bits; with any other depth this compression value ends in
  // the refusal below.
  if (l->compression == kBiBitfields && (l->bitCount == 16 || l->bitCount == 32)) {
    if (!ReadMasks(file, hs, l)) return Refuse("bit field masks missing");
  } else if (l->compression == BI_RGB) {
    DefaultMasks(l);
  } else {
    return Refuse("compressed form");  // run-length and embedded JPEG/PNG forms are not read
  }
  switch (l->bitCount) {
    case 1: case 4: case 8:
      // Refuse returns false, so the right side only logs the reason and the result stays false.
      return ReadPalette(file, hs, used, l) || Refuse("the palette runs past the end of the file");
    case 16: case 24: case 32:
      return true;
    default:
      return Refuse("unsupported bit count");
  }
}

// Stretches one colour field to 0..255. For mask 0x03E0 the shift is 5 and the maximum 31, so a
// field of 16 gives 16 * 255 / 31 = 131 and a field of 31 gives 255. An empty mask must return
// first, since shifting by its 32 zero bits would be undefined.
BYTE Scale(DWORD px, DWORD mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const DWORD max = mask >> shift;
  return static_cast<BYTE>(((px & mask) >> shift) * 255 / max);
}

// Rows are padded to whole 32-bit units: 9 pixels of 4 bits are 36 bits, which take 8 bytes.
std::size_t SourceStride(const BmpLayout& l) { return ((std::size_t(l.width) * l.bitCount + 31) / 32) * 4; }

void ConvertRow(const BYTE* src, BYTE* dst, const BmpLayout& l) {
  for (long x = 0; x < l.width; ++x, dst += 3) {
    if (l.bitCount <= 8) {
      const std::size_t bit = std::size_t(x) * l.bitCount;
      // The leftmost pixel sits in the highest bits. At 4 bits, pixel 3 starts at bit 12, so it is
      // read from byte 1 with a shift of 0, the low half.
      const unsigned idx = (src[bit / 8] >> (8 - l.bitCount - bit % 8)) & ((1u << l.bitCount) - 1);
      // A shortened palette may not cover the index; such pixels turn black.
      const RGBQUAD c = idx < l.palette.size() ? l.palette[idx] : RGBQUAD{0, 0, 0, 0};
      dst[0] = c.rgbBlue, dst[1] = c.rgbGreen, dst[2] = c.rgbRed;
    } else if (l.bitCount == 24) {
      // Both sides store blue, green, red, so the pixel is copied unchanged.
      std::memcpy(dst, src + 3 * x, 3);
    } else {
      const DWORD px = l.bitCount == 16 ? plat::LoadLe16(src + 2 * x) : plat::LoadLe32(src + 4 * x);
      dst[0] = Scale(px, l.masks[2]), dst[1] = Scale(px, l.masks[1]), dst[2] = Scale(px, l.masks[0]);
    }
  }
}

// The file's pixel rows; empty when they run past its end.
plat::ByteView PixelRows(plat::ByteView file, const BmpLayout& l) {
  // The size check passed, so the rows' bytes cannot overflow a size_t.
  const plat::ByteView pixels = file.Sub(l.pixelOffset, SourceStride(l) * std::size_t(l.height));
  if (pixels.empty()) Refuse("the pixel rows run past the end of the file");
  return pixels;
}

}  // namespace

MallocBytes DecodeBmpMemory(const BYTE* data, std::size_t size, BITMAPINFO* out) {
  BmpLayout l;
  const plat::ByteView file(data, size);
  if (!data || !out || !ParseHeader(file, &l)) return nullptr;
  const std::size_t srcStride = SourceStride(l);
  const plat::ByteView pixels = PixelRows(file, l);
  if (pixels.empty()) return nullptr;
  const std::size_t stride = DibStride24(l.width);
  // ConvertRow writes only the pixels, so the zeroed memory is what gives the padding bytes at the
  // row ends a defined value.
  MallocBytes bits(static_cast<BYTE*>(std::calloc(stride, std::size_t(l.height))));
  if (!bits) return nullptr;
  for (long y = 0; y < l.height; ++y) {
    // The result is bottom-up, so a top-down file is read backwards: with 3 rows, output row 0
    // comes from file row 2.
    const long fileRow = l.topDown ? l.height - 1 - y : y;
    ConvertRow(pixels.data() + srcStride * fileRow, bits.get() + stride * y, l);
  }
  FillDibHeader(out, l.width, l.height, 24);
  return bits;
}

BOOL PeekBmpSize(const BYTE* data, std::size_t size, LONG* width, LONG* height) {
  BmpLayout l;
  const plat::ByteView file(data, size);
  // The pixel rows must be present too, so a truncated file fails here just as it does in
  // DecodeBmpMemory.
  if (!data || !width || !height || !ParseHeader(file, &l) || PixelRows(file, l).empty()) return plat::FALSE;
  *width = LONG(l.width);
  *height = LONG(l.height);
  return plat::TRUE;
}

MallocBytes LoadBmpFileAsDib(const std::string& path, BITMAPINFO* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in || !out) return nullptr;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // The extra 1 MiB above the pixel limit leaves room for headers and palette. A failed tellg
  // gives -1 and is refused here as well.
  if (size <= 0 || static_cast<unsigned long long>(size) > kMaxImageBytes + (1u << 20)) return nullptr;
  in.seekg(0);
  std::vector<BYTE> data(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return nullptr;
  return DecodeBmpMemory(data.data(), data.size(), out);
}

}  // namespace vlmimg
