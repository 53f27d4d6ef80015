/*
 * Makes test pictures, runs outside tools on them and compares the tools' pixels with a DIB's.
 * Tool output arrives as PNM bytes or as hex text from the Python script, and both become a
 * RasterImage that CompareWithRaster checks. DIBs hold B,G,R rows bottom-up and rasters R,G,B rows
 * top-down, so pixels are reached through at() and px(), which both count rows from the top.
 */
#include "image_test_util.h"

#include <algorithm>
#include <sstream>

#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace imgtest {

TestDib Pattern(int width, int height, int bpp) {
  TestDib d;
  vlmimg::FillDibHeader(&d.info, width, height, static_cast<vlmimg::WORD>(bpp * 8));
  d.bits.assign(d.stride() * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      BYTE* p = d.at(x, y);
      const bool check = ((x / 4) + (y / 4)) % 2 == 0;
      // The divisor is at least 1, so a picture one pixel wide gets 0 here instead of dividing by
      // zero.
      p[0] = BYTE((x * 255) / std::max(1, width - 1));
      p[1] = BYTE((y * 255) / std::max(1, height - 1));
      p[2] = check ? 230 : 25;
      if (bpp == 4) p[3] = BYTE((x * 31 + y * 7) % 256);
    }
  return d;
}

TestDib FromBits(const BITMAPINFO& info, const BYTE* bits) {
  TestDib d;
  d.info = info;
  // The header has to be copied first, since stride() and height() read it.
  d.bits.assign(bits, bits + d.stride() * d.height());
  return d;
}

ToolResult RunTool(const std::vector<std::string>& argv) {
  auto child = vlmtest::ChildProcess::Spawn(argv);
  ToolResult r;
  r.exitCode = child.Wait(60000);
  r.output = child.output();
  return r;
}

RasterImage ReadPnm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  RasterImage r;
  in >> magic >> r.width >> r.height >> maxval;
  // Takes just the one whitespace byte after maxval; skipping more could swallow pixel bytes that
  // look like whitespace.
  in.get();
  r.channels = magic == "P6" ? 3 : 1;
  r.data.resize(std::size_t(r.width) * r.height * r.channels);
  in.read(reinterpret_cast<char*>(r.data.data()), std::streamsize(r.data.size()));
  return r;
}

std::string DibToPpm(const TestDib& dib) {
  std::string out = "P6\n" + std::to_string(dib.width()) + " " + std::to_string(dib.height()) + "\n255\n";
  for (int y = 0; y < dib.height(); ++y)
    for (int x = 0; x < dib.width(); ++x) {
      const BYTE* p = dib.at(x, y);
      out += char(p[2]), out += char(p[1]), out += char(p[0]);
    }
  return out;
}

std::filesystem::path PilTool() { return vlmtest::SourceDir() / "vlmimg/imaging/tests/pil_tool.py"; }

RasterImage PilDump(const std::filesystem::path& file, const std::string& mode) {
  const ToolResult r = RunTool({"/usr/bin/python3", PilTool().string(), "dump", file.string(), mode});
  RasterImage img;
  // A failed run gives a 0x0 raster, which CompareWithRaster reports as a size difference.
  if (r.exitCode != 0) return img;
  std::istringstream in(r.output);
  in >> img.width >> img.height;
  // One letter per channel: "RGB" gives 3.
  img.channels = int(mode.size());
  std::string hex;
  while (in >> hex)
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) img.data.push_back(BYTE(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return img;
}

void PilMake(const std::string& kind, const std::filesystem::path& file) {
  RunTool({"/usr/bin/python3", PilTool().string(), "make", kind, file.string()});
}

std::string CompareWithRaster(const TestDib& dib, const RasterImage& raster) {
  if (dib.width() != raster.width || dib.height() != raster.height)
    return "size " + std::to_string(dib.width()) + "x" + std::to_string(dib.height()) + " vs " +
           std::to_string(raster.width) + "x" + std::to_string(raster.height);
  // Must precede the loop, as px() indexes data unchecked.
  if (std::size_t(raster.width) * raster.height * raster.channels != raster.data.size()) return "short raster";
  for (int y = 0; y < dib.height(); ++y)
    for (int x = 0; x < dib.width(); ++x) {
      const BYTE* d = dib.at(x, y);
      const BYTE* r = raster.px(x, y);
      // Despite its name this is in B,G,R order, to match the DIB; a one-channel raster repeats
      // its grey value three times.
      const BYTE rgb[3] = {r[raster.channels == 1 ? 0 : 2], r[raster.channels == 1 ? 0 : 1], r[0]};
      bool same = d[0] == rgb[0] && d[1] == rgb[1] && d[2] == rgb[2];
      // Alpha counts only when both sides have it.
      if (raster.channels == 4 && dib.bpp() == 4) same = same && d[3] == r[3];
      if (!same) return "pixel " + std::to_string(x) + "," + std::to_string(y);
    }
  return "";
}

}  // namespace imgtest
