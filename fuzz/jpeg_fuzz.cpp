// JPEG decoding of outside bytes: covers from servers and catalog files.
#include <cstddef>
#include <cstdint>

#include "vlmimg/jpeg_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vlmimg::BITMAPINFO info;
  vlmimg::DibBits bits = vlmimg::DecodeJpeg(data, size, &info);
  if (bits) {
    // Touch the last row so that a wrong stride or height shows up under the sanitizers.
    volatile std::uint8_t last = bits[vlmimg::DibStride24(info.bmiHeader.biWidth) * info.bmiHeader.biHeight - 1];
    (void)last;
  }
  return 0;
}
