// ResampleDib on today's cover sizes: a 1500, 3000 and 5000 pixel square cover (a photograph-like
// picture of our own) to the thumbnail a record stores (170 x 170) and to a site's small cover
// (64 x 64); and a 600 x 600 page picture enlarged to 1000 x 1000.
#include <benchmark/benchmark.h>

#include <vector>

#include "vlmimg/dib.h"
#include "vlmimg/resample.h"

using namespace vlmimg;

namespace {

struct Cover {
  BITMAPINFO info{};
  std::vector<BYTE> bits;
  explicit Cover(int side) {
    FillDibHeader(&info, side, side, 24);
    const std::size_t stride = DibStride24(side);
    bits.resize(stride * std::size_t(side));
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        BYTE* p = &bits[std::size_t(y) * stride + std::size_t(x) * 3];
        p[0] = BYTE((x * 255) / side);
        p[1] = BYTE((y * 255) / side);
        p[2] = BYTE(((x ^ y) & 0x3F) * 2 + 60);
      }
  }
};

// Args: the cover's side, the side it is made.
void BM_ResampleDib(benchmark::State& state) {
  const Cover cover(static_cast<int>(state.range(0)));
  const auto side = static_cast<LONG>(state.range(1));
  for (auto _ : state) {
    BITMAPINFO out{};
    DibBits small = ResampleDib(cover.bits.data(), &cover.info, side, side, &out);
    if (!small) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(small.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_ResampleDib)
    ->Args({1500, 170})
    ->Args({3000, 170})
    ->Args({3000, 64})
    ->Args({5000, 170})
    ->Args({5000, 64})
    ->Args({600, 1000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
