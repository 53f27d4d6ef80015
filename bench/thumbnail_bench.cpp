// Cover thumbnails: decode a 3000 x 3000 JPEG (at the smallest DCT scale that covers twice the
// thumbnail), fit it to 170 x 170, sharpen and encode it again,
// against ImageMagick's `convert -thumbnail 170x170` on the same file in the same run (which also
// pays for starting a process; BM_ImageMagickStartOnly measures that part alone).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vlmimg/dib.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/resample.h"

using namespace vlmimg;

namespace {

constexpr int kSide = 3000;

std::filesystem::path Dir() {
  auto p = std::filesystem::temp_directory_path() / "vlm_thumbnail_bench";
  std::filesystem::create_directories(p);
  return p;
}

// A photograph-like cover of our own: smooth gradients with some texture, written once.
const std::vector<BYTE>& Cover() {
  static const std::vector<BYTE> bytes = [] {
    BITMAPINFO info{};
    FillDibHeader(&info, kSide, kSide, 24);
    const std::size_t stride = DibStride(info.bmiHeader);
    std::vector<BYTE> bits(stride * kSide);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        BYTE* p = &bits[y * stride + x * 3];
        p[0] = BYTE((x * 255) / kSide);
        p[1] = BYTE((y * 255) / kSide);
        p[2] = BYTE(((x ^ y) & 0x3F) * 2 + 60);
      }
    }
    MallocBytes jpeg;
    std::size_t length = 0;
    if (!EncodeDibToJpegMemory(bits.data(), &info, &jpeg, &length, 90)) std::abort();
    std::vector<BYTE> out(jpeg.get(), jpeg.get() + length);
    std::ofstream(Dir() / "cover.jpg", std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                                 std::streamsize(out.size()));
    return out;
  }();
  return bytes;
}

// As the album list makes a thumbnail: the size from the header, a decode at the smallest DCT
// scale that covers twice the thumbnail, the fit weighted by what each small pixel stands for.
// The sharpened thumbnail (before encoding) from the scaled decode against the one from the
// full decode, in dB.
double PsnrAgainstFullDecode() {
  const auto& cover = Cover();
  BITMAPINFO fullInfo{}, scaledInfo{}, a{}, b{};
  const DibBits full = DecodeJpeg(cover.data(), cover.size(), &fullInfo);
  const DibBits scaled = DecodeJpegReduced(cover.data(), cover.size(), 2 * 170, 2 * 170, &scaledInfo);
  const DibBits x = FitDibToCanvas(full.get(), &fullInfo, 170, 170, 0, 0, 0xFFFFFF, &a);
  const DibBits y = FitReducedDibToCanvas(scaled.get(), &scaledInfo, kSide, kSide, 170, 170, 0, 0, 0xFFFFFF, &b);
  UnsharpMaskDib(x.get(), &a, 20, 0.5f, 3);
  UnsharpMaskDib(y.get(), &b, 20, 0.5f, 3);
  const std::size_t stride = DibStride(a.bmiHeader);
  double squared = 0;
  for (std::size_t row = 0; row < 170; ++row)
    for (std::size_t i = 0; i < 170 * 3; ++i) {
      const double d = double(x[row * stride + i]) - double(y[row * stride + i]);
      squared += d * d;
    }
  const double mse = squared / (170.0 * 170.0 * 3.0);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void BM_OurThumbnail(benchmark::State& state) {
  const auto& cover = Cover();
  for (auto _ : state) {
    BITMAPINFO in{}, fitted{};
    int width = 0, height = 0;
    if (!PeekJpegSize(cover.data(), cover.size(), &width, &height)) state.SkipWithError("no size");
    DibBits bits = DecodeJpegReduced(cover.data(), cover.size(), 2 * 170, 2 * 170, &in);
    DibBits thumb = FitReducedDibToCanvas(bits.get(), &in, width, height, 170, 170, 0, 0, 0xFFFFFF, &fitted);
    UnsharpMaskDib(thumb.get(), &fitted, 20, 0.5f, 3);
    MallocBytes jpeg;
    std::size_t length = 0;
    if (!EncodeDibToJpegMemory(thumb.get(), &fitted, &jpeg, &length, 80)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(length);
  }
  state.counters["psnr_vs_full_dB"] = PsnrAgainstFullDecode();
}
BENCHMARK(BM_OurThumbnail)->Unit(benchmark::kMillisecond);

// The same from the picture decoded at full size, as before the scaled decode.
void BM_OurThumbnailFullDecode(benchmark::State& state) {
  const auto& cover = Cover();
  for (auto _ : state) {
    BITMAPINFO in{}, fitted{};
    DibBits bits = DecodeJpeg(cover.data(), cover.size(), &in);
    DibBits thumb = FitDibToCanvas(bits.get(), &in, 170, 170, 0, 0, 0xFFFFFF, &fitted);
    UnsharpMaskDib(thumb.get(), &fitted, 20, 0.5f, 3);
    MallocBytes jpeg;
    std::size_t length = 0;
    if (!EncodeDibToJpegMemory(thumb.get(), &fitted, &jpeg, &length, 80)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(length);
  }
}
BENCHMARK(BM_OurThumbnailFullDecode)->Unit(benchmark::kMillisecond);

// The steps alone, to show where the time goes.
void BM_DecodeOnly(benchmark::State& state) {
  const auto& cover = Cover();
  for (auto _ : state) {
    BITMAPINFO in{};
    DibBits bits = DecodeJpeg(cover.data(), cover.size(), &in);
    benchmark::DoNotOptimize(bits.get());
  }
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);

void BM_ScaledDecodeOnly(benchmark::State& state) {
  const auto& cover = Cover();
  state.counters["cover_bytes"] = double(cover.size());
  for (auto _ : state) {
    BITMAPINFO in{};
    DibBits bits = DecodeJpegReduced(cover.data(), cover.size(), 2 * 170, 2 * 170, &in);
    benchmark::DoNotOptimize(bits.get());
  }
}
BENCHMARK(BM_ScaledDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_FitOnly(benchmark::State& state) {
  const auto& cover = Cover();
  BITMAPINFO in{};
  DibBits bits = DecodeJpeg(cover.data(), cover.size(), &in);
  for (auto _ : state) {
    BITMAPINFO fitted{};
    DibBits thumb = FitDibToCanvas(bits.get(), &in, 170, 170, 0, 0, 0xFFFFFF, &fitted);
    benchmark::DoNotOptimize(thumb.get());
  }
}
BENCHMARK(BM_FitOnly)->Unit(benchmark::kMillisecond);

// The steps after the scaled decode, each on what the thumbnail path hands it.
struct ScaledCover {
  BITMAPINFO info{};
  DibBits bits;
  ScaledCover() { bits = DecodeJpegReduced(Cover().data(), Cover().size(), 2 * 170, 2 * 170, &info); }
};

void BM_FitScaledOnly(benchmark::State& state) {
  const ScaledCover in;
  state.counters["source_side"] = double(in.info.bmiHeader.biWidth);
  for (auto _ : state) {
    BITMAPINFO fitted{};
    DibBits thumb = FitReducedDibToCanvas(in.bits.get(), &in.info, kSide, kSide, 170, 170, 0, 0, 0xFFFFFF, &fitted);
    benchmark::DoNotOptimize(thumb.get());
  }
}
BENCHMARK(BM_FitScaledOnly)->Unit(benchmark::kMicrosecond);

void BM_SharpenOnly(benchmark::State& state) {
  const ScaledCover in;
  BITMAPINFO fitted{};
  const DibBits thumb = FitDibToCanvas(in.bits.get(), &in.info, 170, 170, 0, 0, 0xFFFFFF, &fitted);
  const std::size_t size = DibStride(fitted.bmiHeader) * 170;
  std::vector<BYTE> work(size);
  for (auto _ : state) {
    std::copy(thumb.get(), thumb.get() + size, work.begin());  // each run sharpens the same picture
    UnsharpMaskDib(work.data(), &fitted, 20, 0.5f, 3);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_SharpenOnly)->Unit(benchmark::kMicrosecond);

void BM_EncodeThumbnailOnly(benchmark::State& state) {
  const ScaledCover in;
  BITMAPINFO fitted{};
  const DibBits thumb = FitDibToCanvas(in.bits.get(), &in.info, 170, 170, 0, 0, 0xFFFFFF, &fitted);
  for (auto _ : state) {
    MallocBytes jpeg;
    std::size_t length = 0;
    if (!EncodeDibToJpegMemory(thumb.get(), &fitted, &jpeg, &length, 80)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(length);
  }
}
BENCHMARK(BM_EncodeThumbnailOnly)->Unit(benchmark::kMicrosecond);

void BM_ImageMagickThumbnail(benchmark::State& state) {
  Cover();
  const std::string cmd = "convert '" + (Dir() / "cover.jpg").string() + "' -thumbnail 170x170 '" +
                          (Dir() / "thumb.jpg").string() + "'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("convert failed (is ImageMagick installed?)");
  }
}
BENCHMARK(BM_ImageMagickThumbnail)->Unit(benchmark::kMillisecond);

void BM_ImageMagickStartOnly(benchmark::State& state) {
  for (auto _ : state) {
    if (std::system("convert -version >/dev/null") != 0) state.SkipWithError("convert failed");
  }
}
BENCHMARK(BM_ImageMagickStartOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
