// Resampling, canvas fitting and unsharp mask, checked against values worked out by hand from the
// published rules (triangle filter, box averages, row blends).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../resampler.h"
#include "image_test_util.h"
#include "vlmimg/resample.h"

using namespace vlmimg;
using imgtest::Pattern;
using imgtest::TestDib;

namespace {

// Builds a 24-bit picture of one colour. The colour arguments come in the byte order of a pixel
// (blue, green, red), the reverse of RGB(), so callers that hold r, g, b must swap them.
TestDib Solid(int w, int h, BYTE b, BYTE g, BYTE r) {
  TestDib d;
  FillDibHeader(&d.info, w, h, 24);
  // The row has the full stride and starts at zero, so the padding bytes after the last pixel have
  // a known value.
  std::vector<BYTE> row(d.stride(), 0);
  for (int x = 0; x < w; ++x) row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
  d.bits.reserve(d.stride() * h);
  for (int y = 0; y < h; ++y) d.bits.insert(d.bits.end(), row.begin(), row.end());
  return d;
}

TEST(ResampleDib, SameSizeReproducesThePicture) {
  // 17 pixels take 51 bytes and a DIB row is padded to 52, so the comparison of the whole buffer
  // also covers a padding byte in each row.
  const TestDib src = Pattern(17, 9, 3);
  BITMAPINFO out{};
  DibBits bits = ResampleDib(src.bits.data(), &src.info, 17, 9, &out);
  ASSERT_TRUE(bits);
  EXPECT_EQ(0, std::memcmp(bits.get(), src.bits.data(), src.bits.size()));
}

TEST(ResampleDib, HalvingUsesFiveTapTriangle) {
  // Taps of output j run from floor(2j - 2) to ceil(2j + 2), clipped to the picture.
  const auto table = CResampler::BuildContributions(5, 10, 0.5);
  // Clipping shows at both ends: output 0 would start at -2 and starts at 0, output 4 would end at
  // 10 and ends at 9, the last source pixel.
  const int firsts[5] = {0, 0, 2, 4, 6}, lasts[5] = {2, 4, 6, 8, 9};
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(firsts[j], table[j].first) << j;
    EXPECT_EQ(lasts[j], table[j].last) << j;
  }
  // Output 2 is centred on source pixel 4 and its taps start at 2, so weights[1] belongs to pixel
  // 3 and weights[2] to pixel 4. The raw triangle 0, 0.5, 1, 0.5, 0 adds up to 2, which leaves
  // 0.25 and 0.5 after division.
  EXPECT_DOUBLE_EQ(0.25, table[2].weights[1]);
  EXPECT_DOUBLE_EQ(0.5, table[2].weights[2]);
}

// Chooses the axis that is halved: a 10 x 1 picture to 5 x 1, or a 1 x 10 picture to 1 x 5. The
// same ramp and the same expected values serve both, so the two passes must agree.
struct HalveCase {
  bool vertical;
};
class ResampleHalve : public ::testing::TestWithParam<HalveCase> {};

TEST_P(ResampleHalve, WeightedSumsAreAddedExactlyAndRoundedOnce) {
  // Red carries a ramp, green a constant 3 and blue 255: a flat channel keeps its value (were each
  // product truncated, 3 would become 0 + 1 + 0 and 255 would become 63 + 127 + 63).
  const BYTE red[10] = {0, 0, 40, 80, 100, 160, 200, 240, 20, 60};
  const bool v = GetParam().vertical;
  TestDib src = Solid(v ? 1 : 10, v ? 10 : 1, 255, 3, 0);
  // at() counts rows from the top, so 9 - i puts red[i] into the i-th stored row and the vertical
  // ramp runs in the order the filter meets it.
  for (int i = 0; i < 10; ++i) (v ? src.at(0, 9 - i) : src.at(i, 0))[2] = red[i];  // bottom-up rows
  BITMAPINFO out{};
  DibBits bits = ResampleDib(src.bits.data(), &src.info, v ? 1 : 5, v ? 5 : 1, &out);
  ASSERT_TRUE(bits);
  const TestDib got = imgtest::FromBits(out, bits.get());
  // Each value is a quarter, a half and a quarter of the pixels around 2j. For j = 2 that is 80 /
  // 4 + 100 / 2 + 160 / 4 = 110. The -1 is never compared, because the loop starts at 1; output 0
  // has its triangle cut by the edge and so has other weights.
  const int expectRed[5] = {-1, 40, 110, 200, 85};
  for (int j = 1; j < 5; ++j) {
    // Mirrors the row again, as output j of the vertical case is the j-th row from the bottom of
    // five.
    const BYTE* p = v ? got.at(0, 4 - j) : got.at(j, 0);
    EXPECT_EQ(expectRed[j], p[2]) << j;
    EXPECT_EQ(3, p[1]) << j;
    EXPECT_EQ(255, p[0]) << j;
  }
}
INSTANTIATE_TEST_SUITE_P(Directions, ResampleHalve, ::testing::Values(HalveCase{false}, HalveCase{true}));

TEST(ResampleDib, NullOrEmptyArgumentsGiveNull) {
  const TestDib src = Pattern(4, 4, 3);
  BITMAPINFO out{};
  EXPECT_FALSE(ResampleDib(nullptr, &src.info, 2, 2, &out));
  EXPECT_FALSE(ResampleDib(src.bits.data(), nullptr, 2, 2, &out));
  EXPECT_FALSE(ResampleDib(src.bits.data(), &src.info, 2, 2, nullptr));
  // From here the pointers are good and only the target size is wrong: a zero width, then a
  // negative height.
  EXPECT_FALSE(ResampleDib(src.bits.data(), &src.info, 0, 2, &out));
  EXPECT_FALSE(ResampleDib(src.bits.data(), &src.info, 2, -1, &out));
}

// A flat picture keeps its colour at any reduction: the covers of today (500 to 5000 pixels) to
// the record's thumbnail (170) and to a site's small cover (64), and back up again.
TEST(ResampleDib, AFlatPictureKeepsItsColourAtEverySize) {
  // Colours are listed red first here, while Solid and the pixel bytes run blue first; the calls
  // below reorder them.
  struct Case {
    int w, h;
    BYTE r, g, b;
    int toW, toH;
  } cases[] = {
      {500, 500, 128, 128, 128, 170, 170},    {500, 500, 128, 128, 128, 64, 64},
      {1500, 1500, 128, 128, 128, 170, 170},  {1500, 1500, 128, 128, 128, 64, 64},
      {3000, 3000, 128, 128, 128, 170, 170},  {3000, 3000, 128, 128, 128, 64, 64},
      {3000, 3000, 200, 200, 200, 170, 170},  {3000, 3000, 200, 200, 200, 64, 64},
      {5000, 5000, 128, 128, 128, 170, 170},  {5000, 5000, 128, 128, 128, 64, 64},
      {3000, 2000, 255, 255, 255, 170, 113},  {2000, 3000, 1, 254, 0, 43, 64},
      {4000, 2500, 30, 140, 220, 170, 106},   {64, 64, 30, 140, 220, 170, 170},
  };
  for (const Case& c : cases) {
    const TestDib src = Solid(c.w, c.h, c.b, c.g, c.r);
    BITMAPINFO out{};
    DibBits bits = ResampleDib(src.bits.data(), &src.info, c.toW, c.toH, &out);
    ASSERT_TRUE(bits) << c.w << "x" << c.h;
    const TestDib got = imgtest::FromBits(out, bits.get());
    // In byte order, so that index k means the same channel here, in sum and in at(x, y)[k].
    const int want[3] = {c.b, c.g, c.r};
    // The mean tells which channel drifts and by how much, while worst finds a single bad pixel
    // that an average over 170 x 170 = 28900 pixels would hide.
    double sum[3] = {0, 0, 0};
    int worst = 0;
    for (int y = 0; y < c.toH; ++y)
      for (int x = 0; x < c.toW; ++x)
        for (int k = 0; k < 3; ++k) {
          sum[k] += got.at(x, y)[k];
          worst = std::max(worst, std::abs(got.at(x, y)[k] - want[k]));
        }
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(sum[k] / (c.toW * c.toH), want[k], 1.0)
          << c.w << "x" << c.h << " of " << int(c.r) << "," << int(c.g) << "," << int(c.b) << " to " << c.toW << "x"
          << c.toH << ", channel " << "BGR"[k];
    EXPECT_LE(worst, 1) << c.w << "x" << c.h << " to " << c.toW << "x" << c.toH << ": the farthest pixel";
  }
}

// The triangle filter of ResampleDib written out plainly, in doubles and without rounding between
// the passes: each output pixel at centre j / scale weighs the source pixels within 1 / scale
// (reducing) or 1 (enlarging) by how near they are, the weights of each pixel adding up to 1.
struct Taps {
  // Source index that weights[0] applies to; weights[t] belongs to pixel first + t.
  int first = 0;
  std::vector<double> weights;  // of source pixels first, first + 1, ...
};

// Gives the taps of one axis for every output position. Enlarging 40 to 170 has scale 4.25 and
// reach 1: output 1 is centred at 0.235, its taps run from 0 (clipped from -1) to 2, and their
// weights are 0.765, 0.235 and 0.
std::vector<Taps> TriangleWeights(int out, int in) {
  const double scale = double(out) / in;
  const double reach = scale < 1 ? 1 / scale : 1;
  std::vector<Taps> taps(out);
  for (int j = 0; j < out; ++j) {
    const double centre = j / scale;
    taps[j].first = std::max(0, int(std::floor(centre - reach)));
    const int last = std::min(in - 1, int(std::ceil(centre + reach)));
    double total = 0;
    for (int i = taps[j].first; i <= last; ++i) {
      // Rounding the ends outwards can take in pixels beyond the reach, whose triangle value would
      // be negative; they get 0 instead.
      taps[j].weights.push_back(std::max(0.0, 1 - std::fabs(centre - i) / reach));
      total += taps[j].weights.back();
    }
    // Makes up for taps cut off at the edges. Enlarging 40 to 170, the last output is centred at
    // 39.76 and only pixel 39 counts, with a raw weight of 0.235; without the division it would
    // come out at under a quarter of its brightness. The total is never 0, as the centre lies less
    // than 1 from some source pixel.
    for (double& w : taps[j].weights) w /= total;
  }
  return taps;
}

// Rows are taken in the order a DIB keeps them, the bottom row first, as ResampleDib takes them.
std::vector<double> ReferenceReduction(const TestDib& src, int toW, int toH) {
  // Works in two passes: across first, giving toW columns for every source row, then down over
  // those rows. Both passes are plain weighted sums, so their order matters only to the last
  // digits of a double.
  const auto across = TriangleWeights(toW, src.width()), down = TriangleWeights(toH, src.height());
  // Both buffers are packed without row padding, unlike src.bits, so they are indexed by toW and
  // not by a stride. They must start at zero because the passes add into them.
  std::vector<double> wide(std::size_t(toW) * src.height() * 3, 0.0), done(std::size_t(toW) * toH * 3, 0.0);
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < toW; ++x)
      for (std::size_t t = 0; t < across[x].weights.size(); ++t)
        for (int k = 0; k < 3; ++k)
          wide[(std::size_t(y) * toW + x) * 3 + k] +=
              across[x].weights[t] * src.bits[std::size_t(y) * src.stride() + (std::size_t(across[x].first) + t) * 3 + k];
  for (int y = 0; y < toH; ++y)
    for (std::size_t t = 0; t < down[y].weights.size(); ++t)
      for (int x = 0; x < toW; ++x)
        for (int k = 0; k < 3; ++k)
          done[(std::size_t(y) * toW + x) * 3 + k] +=
              down[y].weights[t] * wide[((std::size_t(down[y].first) + t) * toW + x) * 3 + k];
  return done;
}

// A picture with detail (gradients across and down, a checker of 4-pixel squares of 25 and 230)
// comes out as the plain filter's reduction rounded to the nearest level: it is rounded once, at
// the end (what is kept between the passes is finer than a level by far).
TEST(ResampleDib, APictureWithDetailIsThePlainTriangleFiltersReduction) {
  // Three reductions, whose ratios differ between the axes in the third (about 17.6 across and 7.8
  // down), and one enlargement, which takes the branch where the reach stays at 1.
  struct Case {
    int w, h, toW, toH;
  } cases[] = {{600, 600, 170, 170}, {900, 400, 64, 28}, {300, 500, 17, 64}, {40, 30, 170, 127}};
  for (const Case& c : cases) {
    const TestDib src = Pattern(c.w, c.h, 3);
    BITMAPINFO out{};
    DibBits bits = ResampleDib(src.bits.data(), &src.info, c.toW, c.toH, &out);
    ASSERT_TRUE(bits);
    const TestDib got = imgtest::FromBits(out, bits.get());
    const std::vector<double> want = ReferenceReduction(src, c.toW, c.toH);
    double worst = 0;
    std::string where;
    for (int y = 0; y < c.toH; ++y)
      for (int x = 0; x < c.toW; ++x)
        for (int k = 0; k < 3; ++k) {
          // Reads the stored bytes directly instead of through at(), since the reference keeps the
          // bottom row first and at() counts from the top.
          const int value = got.bits[std::size_t(y) * got.stride() + std::size_t(x) * 3 + k];
          const double exact = want[(std::size_t(y) * c.toW + x) * 3 + k];
          if (std::fabs(value - exact) > worst) {
            worst = std::fabs(value - exact);
            where = std::to_string(x) + "," + std::to_string(y) + " from the bottom, channel " + "BGR"[k] + ": " +
                    std::to_string(value) + " for " + std::to_string(exact);
          }
        }
    // Rounding to the nearest level may be off by 0.5 at most; the further 0.01 is the room left
    // for the finite precision of the values between the passes.
    EXPECT_LE(worst, 0.51) << c.w << "x" << c.h << " to " << c.toW << "x" << c.toH << ", at " << where;
  }
}

TEST(FitDibToCanvas, ShrinkAveragesBlocksAndEnlargeRepeats) {
  const TestDib src = Pattern(100, 100, 3);
  BITMAPINFO out{};
  DibBits small = FitDibToCanvas(src.bits.data(), &src.info, 50, 50, 0, 0, 0, &out);
  ASSERT_TRUE(small);
  const TestDib s = imgtest::FromBits(out, small.get());
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x)
      for (int c = 0; c < 3; ++c) {
        // Going from 100 to 50 each canvas pixel covers a 2 x 2 block. The mean is cut off and not
        // rounded: a block that adds up to 510 gives 127, not 128.
        const int sum = src.at(2 * x, 2 * y)[c] + src.at(2 * x + 1, 2 * y)[c] + src.at(2 * x, 2 * y + 1)[c] +
                        src.at(2 * x + 1, 2 * y + 1)[c];
        ASSERT_EQ(sum / 4, s.at(x, y)[c]) << x << "," << y;
      }
  // At three times the size each source pixel fills a 3 x 3 square, so canvas pixel x, y must
  // equal source pixel x / 3, y / 3 with no blending at the borders.
  DibBits big = FitDibToCanvas(src.bits.data(), &src.info, 300, 300, 0, 0, 0, &out);
  ASSERT_TRUE(big);
  const TestDib b = imgtest::FromBits(out, big.get());
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(0, std::memcmp(src.at(x / 3, y / 3), b.at(x, y), 3)) << x << "," << y;
}

TEST(FitDibToCanvas, MarginsTakeTheBackgroundAndHeaderIsFilled) {
  const TestDib src = Solid(4, 4, 10, 20, 30);
  BITMAPINFO out;
  // Fills the header with a nonzero byte, so that a field the call fails to write, even one that
  // should be 0, shows up in the checks below.
  std::memset(&out, 0xAB, sizeof out);
  // Margins of 2 and 1 on both sides leave 6 x 6 of the 10 x 8 canvas, so the 4 x 4 picture is
  // also enlarged here.
  DibBits bits = FitDibToCanvas(src.bits.data(), &src.info, 10, 8, 2, 1, RGB(255, 0, 0), &out);
  ASSERT_TRUE(bits);
  EXPECT_EQ(40u, out.bmiHeader.biSize);
  EXPECT_EQ(10, out.bmiHeader.biWidth);
  EXPECT_EQ(8, out.bmiHeader.biHeight);
  EXPECT_EQ(1, out.bmiHeader.biPlanes);
  EXPECT_EQ(24, out.bmiHeader.biBitCount);
  EXPECT_EQ(0u, out.bmiHeader.biCompression | out.bmiHeader.biSizeImage | out.bmiHeader.biClrUsed);
  const TestDib c = imgtest::FromBits(out, bits.get());
  // The background is passed as RGB(255, 0, 0) but must arrive in pixel order, with red in the
  // third byte.
  const BYTE red[3] = {0x00, 0x00, 0xFF}, inner[3] = {10, 20, 30};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool margin = x < 2 || x >= 8 || y < 1 || y >= 7;
      ASSERT_EQ(0, std::memcmp(margin ? red : inner, c.at(x, y), 3)) << x << "," << y;
    }
}

TEST(FitDibToCanvasCropped, CropsSourceColumns) {
  TestDib src = Solid(4, 1, 0, 0, 0);
  for (int x = 0; x < 4; ++x) src.at(x, 0)[2] = BYTE(10 * (x + 1));
  BITMAPINFO out{};
  // Cropping one column from each side of 10, 20, 30, 40 leaves 20 and 30, which fill the two
  // canvas columns one to one.
  DibBits bits = FitDibToCanvasCropped(src.bits.data(), &src.info, 2, 1, 0, 0, 0, 1, 1, &out);
  ASSERT_TRUE(bits);
  const TestDib c = imgtest::FromBits(out, bits.get());
  EXPECT_EQ(20, c.at(0, 0)[2]);
  EXPECT_EQ(30, c.at(1, 0)[2]);
}

TEST(FitDibToCanvasCropped, RefusesBadArguments) {
  const TestDib src = Pattern(8, 8, 3);
  BITMAPINFO out{};
  // The picture is 8 columns wide, so crops of 4 + 4 or 8 + 0 leave nothing to show. The other
  // rows hold negative crops, a zero or negative canvas side and a negative margin.
  struct Case {
    LONG cw, ch, mx, my, cropL, cropR;
  } cases[] = {{4, 4, 0, 0, 4, 4},  {4, 4, 0, 0, 8, 0}, {4, 4, 0, 0, -1, 0}, {4, 4, 0, 0, 0, -2},
               {0, 4, 0, 0, 0, 0},  {4, -3, 0, 0, 0, 0}, {4, 4, -1, 0, 0, 0}};
  for (const Case& k : cases)
    EXPECT_FALSE(FitDibToCanvasCropped(src.bits.data(), &src.info, k.cw, k.ch, k.mx, k.my, 0, k.cropL, k.cropR, &out))
        << k.cw << " " << k.ch << " " << k.mx << " " << k.cropL << " " << k.cropR;
  EXPECT_FALSE(FitDibToCanvas(nullptr, &src.info, 4, 4, 0, 0, 0, &out));
}

// A picture decoded at half size fits like its full-size picture would: canvas pixels whose band
// of full-size pixels splits a small pixel take that pixel by the part inside.
TEST(FitReducedDibToCanvas, WeighsSmallPixelsByTheirShareOfTheFullSizeBand) {
  TestDib small = Solid(3, 1, 0, 0, 0);  // stands for 6 x 2 pixels of 0, 0, 90, 90, 180, 180
  for (int x = 0; x < 3; ++x) std::memset(small.at(x, 0), 90 * x, 3);
  BITMAPINFO out{};
  // The band edges are 6x / 4 rounded down: 0, 1, 3, 4, 6. The band [1,3) takes half of the first
  // small pixel and half of the second, so it gives (0 + 90) / 2 = 45.
  DibBits fit = FitReducedDibToCanvas(small.bits.data(), &small.info, 6, 2, 4, 1, 0, 0, 0, &out);
  ASSERT_TRUE(fit);
  EXPECT_EQ(out.bmiHeader.biWidth, 4);
  const TestDib got = imgtest::FromBits(out, fit.get());
  // The full-size bands are [0,1), [1,3), [3,4) and [4,6): means 0, 45, 90 and 180.
  const int expected[] = {0, 45, 90, 180};
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(got.at(x, 0)[c], expected[x]) << x;
}

TEST(FitReducedDibToCanvas, AtFullSizeItIsTheBoxFitAndBadSizesAreRefused) {
  const TestDib src = Pattern(37, 23, 3);
  // Both headers start zeroed, so the comparison of the whole structures below cannot fail on
  // bytes that neither call writes.
  BITMAPINFO a{}, b{};
  DibBits box = FitDibToCanvas(src.bits.data(), &src.info, 20, 20, 2, 5, RGB(1, 2, 3), &a);
  DibBits reduced = FitReducedDibToCanvas(src.bits.data(), &src.info, 37, 23, 20, 20, 2, 5, RGB(1, 2, 3), &b);
  ASSERT_TRUE(box && reduced);
  EXPECT_EQ(0, std::memcmp(box.get(), reduced.get(), DibStride24(20) * 20));
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
  // The first two rows claim a full size smaller than the 37 x 23 picture itself. The last three
  // give a plausible full size of 80 x 50, so only the canvas or a margin can be the reason for
  // refusal.
  struct Case {
    LONG fullW, fullH, cw, ch, mx, my;
  } cases[] = {{36, 23, 8, 8, 0, 0},  {37, 22, 8, 8, 0, 0}, {0, 23, 8, 8, 0, 0},   {80, 30000, 8, 8, 0, 0},
               {80, 50, 0, 8, 0, 0},  {80, 50, 8, 8, -1, 0}, {80, 50, 8, 8, 0, -1}};
  for (const Case& k : cases)
    EXPECT_FALSE(FitReducedDibToCanvas(src.bits.data(), &src.info, k.fullW, k.fullH, k.cw, k.ch, k.mx, k.my, 0, &b))
        << k.fullW << "x" << k.fullH << " to " << k.cw << "x" << k.ch;
  EXPECT_FALSE(FitReducedDibToCanvas(nullptr, &src.info, 80, 50, 8, 8, 0, 0, 0, &b));
  EXPECT_FALSE(FitReducedDibToCanvas(src.bits.data(), nullptr, 80, 50, 8, 8, 0, 0, 0, &b));
}

TEST(FitBitmapToCanvas, LeavesInputAndReturnsCanvas) {
  const TestDib src = Pattern(6, 6, 3);
  auto bm = MakeBitmap(src.info, src.bits.data());
  auto fitted = FitBitmapToCanvas(*bm, 3, 3, 0, 0, 0);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(3, fitted->width());
  // The fit must go to a new bitmap: the pixels of the one passed in still equal the source after
  // the call.
  EXPECT_EQ(src.bits, bm->bits);
}

struct SharpenCase {
  const char* name;
  int w, h;
  std::vector<int> values;    // one value per pixel, top row first, for all three channels
  // Scaled by 0.016 into the factor on the difference from the blur: 20 gives 0.32. In the row
  // case the middle pixel becomes 133 + (133 - 116) x 0.32 = 138.44, stored as 138.
  unsigned amount;
  // Sets the number of blur passes, 2 x radius rounded: 0.5 gives one pass, which runs the
  // row-by-row path, and 0 gives none. With no pass the blur stays black, so 100 becomes 132 and
  // 200 is clamped to 255.
  float radius;
  // Smallest difference from the blur that is sharpened: in the noBlur case the pixel of 2 differs
  // by 2, less than 3, and stays. Zero does not mean everything is sharpened; it leaves the
  // picture untouched.
  int threshold;
  std::vector<int> expected;  // same layout
};

class UnsharpMask : public ::testing::TestWithParam<SharpenCase> {};

TEST_P(UnsharpMask, MatchesHandComputedBlend) {
  const SharpenCase& k = GetParam();
  TestDib d = Solid(k.w, k.h, 0, 0, 0);
  for (int i = 0; i < k.w * k.h; ++i) std::memset(d.at(i % k.w, i / k.w), k.values[i], 3);
  // The mask works in place, so the padding check needs a copy taken beforehand.
  const std::vector<BYTE> before = d.bits;
  ASSERT_TRUE(UnsharpMaskDib(d.bits.data(), &d.info, k.amount, k.radius, k.threshold));
  for (int i = 0; i < k.w * k.h; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(k.expected[i], d.at(i % k.w, i / k.w)[c]) << k.name << " pixel " << i;
  // Looks at the bytes after the last pixel of the first stored row: bytes 9 to 11 for a width of
  // 3, byte 3 for a width of 1.
  for (std::size_t i = 3 * k.w; i < d.stride(); ++i) EXPECT_EQ(before[i], d.bits[i]) << "padding";
}

// Blur of a 3 x 1 row [100,133,100]: 116, 116, 83; of a 1 x 2 column (bottom 100, top 200): 83, 62.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnsharpMask,
    ::testing::Values(SharpenCase{"row", 3, 1, {100, 133, 100}, 20, 0.5f, 3, {94, 138, 105}},
                      SharpenCase{"column", 1, 2, {200, 100}, 20, 0.5f, 3, {244, 105}},
                      SharpenCase{"noBlur", 3, 1, {100, 2, 200}, 20, 0.0f, 3, {132, 2, 255}},
                      SharpenCase{"thresholdZero", 3, 1, {100, 133, 100}, 30, 0.5f, 0, {100, 133, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnsharpMaskDib, RefusesOtherFormatsUnchanged) {
  TestDib d = Pattern(5, 5, 3);
  const std::vector<BYTE> before = d.bits;
  // Each entry spoils one header field and leaves the others valid, so every format condition has
  // to refuse by itself.
  struct Mutation {
    void (*apply)(BITMAPINFO&);
  } cases[] = {{[](BITMAPINFO& i) { i.bmiHeader.biSize = 12; }},
               {[](BITMAPINFO& i) { i.bmiHeader.biPlanes = 2; }},
               {[](BITMAPINFO& i) { i.bmiHeader.biBitCount = 32; }},
               {[](BITMAPINFO& i) { i.bmiHeader.biCompression = 3; }}};
  for (const Mutation& m : cases) {
    // A fresh copy for each case keeps the changes from adding up and leaves d.info valid for the
    // null check at the end.
    BITMAPINFO info = d.info;
    m.apply(info);
    EXPECT_FALSE(UnsharpMaskDib(d.bits.data(), &info, 20, 0.5f, 3));
    // The pixels are compared after each refusal, as the header must be rejected before the
    // in-place work starts.
    EXPECT_EQ(before, d.bits);
  }
  EXPECT_FALSE(UnsharpMaskDib(nullptr, &d.info, 20, 0.5f, 3));
}

}  // namespace
