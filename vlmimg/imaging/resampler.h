#pragma once
// The two-pass resampler behind ResampleDib: per pass a table of filter taps per output index.
#include <cstdint>
#include <vector>

namespace vlmimg {

struct Contribution {
  std::vector<double> weights;  // weights[i - first] for source index i
  int first = 0;
  int last = -1;
};

class CResampler {
 public:
  // Pixels are 0x00RRGGBB, rows of `width` values without padding.
  static std::vector<Contribution> BuildContributions(int outSize, int inSize, double scale);
  static void FilterRow(const std::uint32_t* src, std::uint32_t* dst, const std::vector<Contribution>& table);
  // Filters every one of `width` columns of a width x inHeight block into width x outHeight.
  static void FilterColumns(const std::uint32_t* src, std::uint32_t* dst, int width,
                            const std::vector<Contribution>& table);
};

}  // namespace vlmimg
