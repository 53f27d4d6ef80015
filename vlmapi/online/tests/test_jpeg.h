#pragma once
// A real JPEG for the online tests, made with the common library's encoder: a small picture the
// cover checks accept as one.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vlmimg/dib.h"
#include "vlmimg/jpeg_codec.h"

namespace onlinetest {

inline std::string MakeJpeg(int width, int height) {
  vlmimg::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(vlmimg::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  const int stride = (width * 3 + 3) & ~3;
  std::vector<vlmimg::BYTE> bits(static_cast<std::size_t>(stride) * height);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<vlmimg::BYTE>(i * 7);
  vlmimg::MallocBytes bytes;
  std::size_t length = 0;
  EXPECT_TRUE(vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &bytes, &length, 80));
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

}  // namespace onlinetest
