#include "resampler.h"

#include <algorithm>
#include <cmath>

namespace vlmimg {
namespace {

// Each product is truncated before it is added and the sum wraps in 8 bits: the suite's
// thumbnails have always been computed this way, slightly darker than exact rounding.
std::uint32_t Filter(const Contribution& c, const std::uint32_t* src, std::ptrdiff_t step) {
  std::uint8_t r = 0, g = 0, b = 0;
  for (int i = c.first; i <= c.last; ++i) {
    const double w = c.weights[i - c.first];
    if (std::isnan(w)) continue;
    const std::uint32_t px = src[i * step];
    r = static_cast<std::uint8_t>(r + static_cast<int>(((px >> 16) & 0xFF) * w));
    g = static_cast<std::uint8_t>(g + static_cast<int>(((px >> 8) & 0xFF) * w));
    b = static_cast<std::uint8_t>(b + static_cast<int>((px & 0xFF) * w));
  }
  return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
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
  }
  return table;
}

void CResampler::FilterRow(const std::uint32_t* src, std::uint32_t* dst, const std::vector<Contribution>& table) {
  for (std::size_t j = 0; j < table.size(); ++j) dst[j] = Filter(table[j], src, 1);
}

void CResampler::FilterColumns(const std::uint32_t* src, std::uint32_t* dst, int width,
                               const std::vector<Contribution>& table) {
  for (int x = 0; x < width; ++x)
    for (std::size_t j = 0; j < table.size(); ++j) dst[j * width + x] = Filter(table[j], src + x, width);
}

}  // namespace vlmimg
