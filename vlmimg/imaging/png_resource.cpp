// PNG pictures from the resource chain.
#include "vlmimg/png_resource.h"

#include "plat/resources/resources.h"

namespace vlmimg {

// Null when `out` is null, when the resource is missing or empty, or when decoding fails.
DibBits LoadPngResource(COLORREF background, plat::UINT id, BITMAPINFO* out) {
  if (!out) return nullptr;
  const plat::ResourceBytes res = plat::FindResource("PNG", id);
  if (!res || res.size == 0) return nullptr;
  MemoryImageStream file(res.data, res.size);
  DibBits bits = DecodePngStream32(&file, out);
  // Blending comes after the decode because it reads the picture's size from the header the decode
  // put in `out`.
  if (bits) BlendAlphaOverColor(out, bits.get(), background);
  return bits;
}

BitmapPtr LoadPngResourceAsBitmap(COLORREF background, plat::UINT id) {
  const plat::ResourceBytes res = plat::FindResource("PNG", id);
  if (!res || res.size == 0) return nullptr;
  MemoryImageStream file(res.data, res.size);
  return DecodePngBlendedToBitmap(background, &file);
}

}  // namespace vlmimg
