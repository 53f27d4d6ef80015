#pragma once
// Helpers shared by the picture tests: pattern pictures, outside tools, PNM and PIL readers.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "vlmimg/dib.h"

namespace imgtest {

using vlmimg::BITMAPINFO;
using vlmimg::BYTE;

// A DIB that owns its bits; pixel access counts rows from the top as a person would.
struct TestDib {
  BITMAPINFO info{};
  std::vector<BYTE> bits;
  int width() const { return info.bmiHeader.biWidth; }
  int height() const { return info.bmiHeader.biHeight; }
  int bpp() const { return info.bmiHeader.biBitCount / 8; }
  std::size_t stride() const { return vlmimg::DibStride(info.bmiHeader); }
  BYTE* at(int x, int yTop) { return &bits[stride() * std::size_t(height() - 1 - yTop) + std::size_t(x) * bpp()]; }
  const BYTE* at(int x, int yTop) const {
    return &bits[stride() * std::size_t(height() - 1 - yTop) + std::size_t(x) * bpp()];
  }
};

// Deterministic busy picture (gradients and a checker) with 3 or 4 bytes per pixel.
TestDib Pattern(int width, int height, int bytesPerPixel);
TestDib FromBits(const BITMAPINFO& info, const BYTE* bits);

struct ToolResult {
  int exitCode = -1;
  std::string output;
};
ToolResult RunTool(const std::vector<std::string>& argv);

// Packed rows top-down, as PNM and PIL give them.
struct RasterImage {
  int width = 0, height = 0, channels = 0;
  std::vector<BYTE> data;
  const BYTE* px(int x, int y) const { return &data[(std::size_t(y) * width + x) * channels]; }
};
RasterImage ReadPnm(const std::string& bytes);
// Raw bytes as a PNM (P6 for 3 bytes per pixel B,G,R DIB converted to R,G,B).
std::string DibToPpm(const TestDib& dib);

std::filesystem::path PilTool();
RasterImage PilDump(const std::filesystem::path& file, const std::string& mode);
void PilMake(const std::string& kind, const std::filesystem::path& file);

// Compares a DIB's B,G,R(,A) with an R,G,B(,A) raster; the first mismatch as text, or "".
std::string CompareWithRaster(const TestDib& dib, const RasterImage& raster);

}  // namespace imgtest
