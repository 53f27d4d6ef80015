#pragma once
// The two-pass resampler behind ResampleDib: per pass a table of filter taps per output index.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vlmimg {

// Filter weights in fixed point: kWeightOne stands for 1.
inline constexpr int kWeightBits = 22;
inline constexpr std::uint32_t kWeightOne = 1u << kWeightBits;

struct Contribution {
  std::vector<double> weights;       // weights[i - first] for source index i, adding up to 1
  std::vector<std::uint32_t> fixed;  // the same in units of 1 / kWeightOne, adding up to exactly kWeightOne
  int first = 0;
  int last = -1;
};

// A pixel between the passes: each channel in 1/256 of a level, so that the picture is rounded
// once, when the second pass makes its levels.
struct WidePixel {
  std::uint16_t b, g, r;
};

class CResampler {
 public:
  static std::vector<Contribution> BuildContributions(int outSize, int inSize, double scale);
  // One row of 24-bit pixels (B, G, R) into table.size() pixels.
  static void FilterRow(const std::uint8_t* src, WidePixel* dst, const std::vector<Contribution>& table);
  // Filters every one of `width` columns of a width x inHeight block into rows of 24-bit pixels,
  // `dstStride` bytes apart, one per table entry.
  static void FilterColumns(const WidePixel* src, std::uint8_t* dst, std::size_t dstStride, int width,
                            const std::vector<Contribution>& table);
};

}  // namespace vlmimg
