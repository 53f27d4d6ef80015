// PNG and BMP decoding of outside bytes: imported pictures and pictures found by the media scan.
#include <cstddef>
#include <cstdint>

#include "vlmimg/png_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vlmimg::BITMAPINFO info;
  vlmimg::DibBits bits = vlmimg::DecodePngMemory(data, size, &info);
  if (bits) {
    volatile std::uint8_t last = bits[vlmimg::DibStride24(info.bmiHeader.biWidth) * info.bmiHeader.biHeight - 1];
    (void)last;
  }
  vlmimg::MemoryImageStream in(data, size);
  vlmimg::DibBits alpha = vlmimg::DecodePngStream32(&in, &info);
  if (alpha) vlmimg::BlendAlphaOverColor(&info, alpha.get(), 0x00336699);
  vlmimg::MallocBytes bmp = vlmimg::DecodeBmpMemory(data, size, &info);
  return 0;
}
