#include "resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vlmimg {
namespace {

// The rounding between the passes: the first pass's sums (levels x kWeightOne) become 1/256 of a
// level, the second pass's (1/256 levels x kWeightOne) whole levels.
constexpr int kWideShift = kWeightBits - 8;
constexpr int kLevelShift = kWeightBits + 8;

// The weights in fixed point, each the exact one rounded down or up so that together they are
// exactly kWeightOne: a flat picture keeps its value. The weights that lost most by rounding
// down get the units left over.
void FixWeights(Contribution& c) {
  const std::size_t n = c.weights.size();
  c.fixed.assign(n, 0);
  std::vector<double> lost(n, 0.0);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = std::isnan(c.weights[i]) ? 0.0 : c.weights[i] * kWeightOne;
    c.fixed[i] = static_cast<std::uint32_t>(std::floor(w));
    lost[i] = w - c.fixed[i];
    total += c.fixed[i];
  }
  if (total == 0 || total >= kWeightOne) return;  // no weight at all (nothing to keep), or already whole
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lost[a] > lost[b]; });
  for (std::uint64_t left = kWeightOne - total, k = 0; left > 0; --left, ++k) ++c.fixed[order[k % n]];
}

// Each channel's products are added exactly in integers; a pass rounds once, at its end.
WidePixel FilterToWide(const Contribution& c, const std::uint8_t* src) {
  std::uint32_t b = 0, g = 0, r = 0;
  const std::uint8_t* px = src + 3 * std::size_t(c.first);
  for (std::size_t t = 0; t < c.fixed.size(); ++t, px += 3) {
    const std::uint32_t w = c.fixed[t];
    b += px[0] * w;
    g += px[1] * w;
    r += px[2] * w;
  }
  constexpr std::uint32_t half = 1u << (kWideShift - 1);
  return {static_cast<std::uint16_t>((b + half) >> kWideShift), static_cast<std::uint16_t>((g + half) >> kWideShift),
          static_cast<std::uint16_t>((r + half) >> kWideShift)};
}

std::uint8_t Level(std::uint64_t sum) {
  constexpr std::uint64_t half = std::uint64_t{1} << (kLevelShift - 1);
  return static_cast<std::uint8_t>(std::min<std::uint64_t>((sum + half) >> kLevelShift, 255));
}

}  // namespace

std::vector<Contribution> CResampler::BuildContributions(int outSize, int inSize, double scale) {
  const double width = scale < 1.0 ? 1.0 / scale : 1.0;
  const double factor = scale < 1.0 ? scale : 1.0;
  const int room = 2 * static_cast<int>(std::ceil(width)) + 1;
  std::vector<Contribution> table(outSize);
  for (int j = 0; j < outSize; ++j) {
    Contribution& c = table[j];
    const double centre = j / scale;
    c.first = std::max(0, static_cast<int>(std::floor(centre - width)));
    c.last = std::min(inSize - 1, static_cast<int>(std::ceil(centre + width)));
    if (c.last - c.first + 1 > room) {
      if (c.first < inSize) ++c.first;
      else --c.last;
    }
    double sum = 0;
    for (int i = c.first; i <= c.last; ++i) {
      const double w = std::max(0.0, 1.0 - std::fabs((centre - i) * factor)) * factor;
      c.weights.push_back(w);
      sum += w;
    }
    if (sum > 0)
      for (double& w : c.weights) w /= sum;
    FixWeights(c);
  }
  return table;
}

void CResampler::FilterRow(const std::uint8_t* src, WidePixel* dst, const std::vector<Contribution>& table) {
  for (std::size_t j = 0; j < table.size(); ++j) dst[j] = FilterToWide(table[j], src);
}

// Row by row of the output: each source row of its taps is added, weighted, into a line of sums,
// which reads the block in the order it lies in memory.
void CResampler::FilterColumns(const WidePixel* src, std::uint8_t* dst, std::size_t dstStride, int width,
                               const std::vector<Contribution>& table) {
  std::vector<std::uint64_t> sums(std::size_t(width) * 3);
  for (std::size_t j = 0; j < table.size(); ++j) {
    const Contribution& c = table[j];
    std::fill(sums.begin(), sums.end(), 0);
    for (std::size_t t = 0; t < c.fixed.size(); ++t) {
      const std::uint64_t w = c.fixed[t];
      if (w == 0) continue;
      const WidePixel* row = src + (std::size_t(c.first) + t) * std::size_t(width);
      std::uint64_t* sum = sums.data();
      for (int x = 0; x < width; ++x, sum += 3) {
        sum[0] += row[x].b * w;
        sum[1] += row[x].g * w;
        sum[2] += row[x].r * w;
      }
    }
    std::uint8_t* out = dst + j * dstStride;
    for (std::size_t i = 0; i < sums.size(); ++i) out[i] = Level(sums[i]);
  }
}

}  // namespace vlmimg
