// The JPEG family against libjpeg-turbo's own command-line tools: decoded pixels equal djpeg's,
// encoded bytes equal cjpeg's at the same quality.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "image_test_util.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/resample.h"
#include "vlmtest/temp_env.h"

using namespace vlmimg;
using imgtest::RunTool;
using imgtest::ToolResult;
using imgtest::TestDib;

namespace {

class JpegTest : public vlmtest::IsolatedTest {
 protected:
  std::string Path(const std::string& name) { return env_.path(name).string(); }
  // cjpeg's output for the picture; forced baseline tables as our encoder writes them.
  std::string Cjpeg(const TestDib& dib, const std::vector<std::string>& options) {
    vlmtest::WriteFile(Path("in.ppm"), imgtest::DibToPpm(dib));
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-outfile", Path("ref.jpg"), Path("in.ppm")});
    EXPECT_EQ(0, RunTool(argv).exitCode);
    return vlmtest::ReadFile(Path("ref.jpg"));
  }
  imgtest::RasterImage Djpeg(const std::string& jpeg) {
    vlmtest::WriteFile(Path("dec.jpg"), jpeg);
    RunTool({"djpeg", "-pnm", "-outfile", Path("ref.pnm"), Path("dec.jpg")});
    return imgtest::ReadPnm(vlmtest::ReadFile(Path("ref.pnm")));
  }
  static std::string Encode(const TestDib& dib, int quality) {
    MallocBytes bytes;
    std::size_t len = 0;
    EXPECT_TRUE(EncodeDibToJpegMemory(dib.bits.data(), &dib.info, &bytes, &len, quality));
    return bytes ? std::string(reinterpret_cast<char*>(bytes.get()), len) : std::string();
  }
  static TestDib Decode(const std::string& jpeg, bool* ok) {
    BITMAPINFO info{};
    DibBits bits = DecodeJpeg(reinterpret_cast<const BYTE*>(jpeg.data()), jpeg.size(), &info);
    *ok = bits != nullptr;
    return bits ? imgtest::FromBits(info, bits.get()) : TestDib{};
  }
};

TEST_F(JpegTest, EncodedBytesEqualCjpeg) {
  const TestDib dib = imgtest::Pattern(37, 23, 3);
  struct Case {
    int quality;
    const char* asCjpeg;
  } cases[] = {{10, "10"}, {50, "50"}, {75, "75"}, {100, "100"}, {5, "80"}, {0, "80"}, {101, "80"}};
  for (const Case& c : cases) {
    const std::string ref = Cjpeg(dib, {"-baseline", "-quality", c.asCjpeg});
    ASSERT_FALSE(ref.empty());
    EXPECT_TRUE(Encode(dib, c.quality) == ref) << "quality " << c.quality;
  }
}

TEST_F(JpegTest, DecodedPixelsEqualDjpeg) {
  const TestDib dib = imgtest::Pattern(41, 19, 3);
  const std::vector<std::vector<std::string>> variants = {
      {"-quality", "90"}, {"-quality", "60", "-progressive"}, {"-grayscale"}, {"-sample", "1x1", "-optimize"}};
  for (const auto& options : variants) {
    const std::string jpeg = Cjpeg(dib, options);
    bool ok = false;
    const TestDib got = Decode(jpeg, &ok);
    ASSERT_TRUE(ok) << options[0];
    EXPECT_EQ("", imgtest::CompareWithRaster(got, Djpeg(jpeg))) << options[0];
  }
}

// Decoding for a smaller picture: the smallest DCT scale that still covers the size asked for (of
// 1/8, 1/4, 1/2 and 1 only, for the reduced decode), with exactly the pixels djpeg gives at that
// scale.
TEST_F(JpegTest, DecodingForASmallerSizeTakesTheSmallestCoveringScale) {
  struct Case {
    int width, height;     // the picture
    int minW, minH;        // at least this
    int wantW, wantH;      // what is decoded
    const char* scale;     // djpeg's -scale for the same output
    bool reduced;          // DecodeJpegReduced rather than DecodeJpegAtLeast
  } cases[] = {
      {800, 600, 100, 75, 100, 75, "1/8", false},    // exactly an eighth
      {800, 600, 101, 10, 200, 150, "2/8", false},   // one pixel more needs the next scale
      {801, 600, 100, 75, 101, 75, "1/8", false},    // libjpeg rounds up, and that still covers
      {640, 480, 170, 170, 240, 180, "3/8", false},  // the taller side decides
      {300, 200, 400, 400, 300, 200, "8/8", false},  // never larger than the picture
      {640, 480, 170, 170, 320, 240, "4/8", true},   // 3/8 is skipped
      {800, 600, 201, 10, 400, 300, "4/8", true},    // and so is 3/8 here
      {800, 600, 100, 75, 100, 75, "1/8", true},
      {300, 200, 151, 10, 300, 200, "8/8", true},    // 5/8 would do; of the others only 8/8 covers
  };
  for (const Case& c : cases) {
    const std::string jpeg = Cjpeg(imgtest::Pattern(c.width, c.height, 3), {"-quality", "85"});
    const auto* bytes = reinterpret_cast<const BYTE*>(jpeg.data());
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " for " +
                             std::to_string(c.minW) + "x" + std::to_string(c.minH) + (c.reduced ? " reduced" : "");
    BITMAPINFO info{};
    DibBits bits = c.reduced ? DecodeJpegReduced(bytes, jpeg.size(), c.minW, c.minH, &info)
                             : DecodeJpegAtLeast(bytes, jpeg.size(), c.minW, c.minH, &info);
    ASSERT_TRUE(bits) << what;
    int peekW = 0, peekH = 0;  // the header alone gives the full size
    EXPECT_TRUE(PeekJpegSize(bytes, jpeg.size(), &peekW, &peekH));
    EXPECT_EQ(peekW, c.width);
    EXPECT_EQ(peekH, c.height);
    EXPECT_EQ(info.bmiHeader.biWidth, c.wantW) << what;
    EXPECT_EQ(info.bmiHeader.biHeight, c.wantH) << what;
    vlmtest::WriteFile(Path("scaled.jpg"), jpeg);
    ASSERT_EQ(0, RunTool({"djpeg", "-pnm", "-scale", c.scale, "-outfile", Path("scaled.pnm"), Path("scaled.jpg")}).exitCode);
    EXPECT_EQ("", imgtest::CompareWithRaster(imgtest::FromBits(info, bits.get()),
                                             imgtest::ReadPnm(vlmtest::ReadFile(Path("scaled.pnm")))))
        << what;
  }
  BITMAPINFO info{};
  EXPECT_FALSE(DecodeJpegAtLeast(nullptr, 10, 8, 8, &info));
  int w = 0, h = 0;
  EXPECT_FALSE(PeekJpegSize(reinterpret_cast<const BYTE*>("\xFF\xD8\xFF"), 3, &w, &h));
  EXPECT_FALSE(PeekJpegSize(nullptr, 10, &w, &h));
  EXPECT_FALSE(DecodeJpegAtLeast(reinterpret_cast<const BYTE*>("\xFF\xD8\xFF"), 3, 8, 8, &info));
  EXPECT_FALSE(DecodeJpegReduced(nullptr, 10, 8, 8, &info));
  EXPECT_FALSE(DecodeJpegReduced(reinterpret_cast<const BYTE*>("\xFF\xD8\xFF"), 3, 8, 8, &info));
}

// A cover thumbnail made from the scaled decode looks like the one made from the full picture.
TEST_F(JpegTest, ThumbnailFromTheScaledDecodeMatchesTheFullDecode) {
  constexpr int kWidth = 1600, kHeight = 1200;
  TestDib cover;
  FillDibHeader(&cover.info, kWidth, kHeight, 24);
  const std::size_t stride = DibStride(cover.info.bmiHeader);
  cover.bits.resize(stride * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      BYTE* p = &cover.bits[y * stride + x * 3];
      // A photograph's kind of content: broad gradients, a soft disc and fine texture.
      const double dx = x - kWidth * 0.6, dy = y - kHeight * 0.4;
      const double disc = std::exp(-(dx * dx + dy * dy) / (2 * 180.0 * 180.0));
      p[0] = BYTE(std::lround(40 + 150.0 * x / kWidth + 20 * std::sin(y * 0.05)));
      p[1] = BYTE(std::lround(30 + 120.0 * y / kHeight + 90 * disc));
      p[2] = BYTE(std::lround(60 + 100 * disc + ((x * 7 + y * 13) % 17)));
    }
  }
  const std::string jpeg = Encode(cover, 90);
  const auto* bytes = reinterpret_cast<const BYTE*>(jpeg.data());
  struct Size {
    int w, h, mx, my;
  } sizes[] = {{170, 170, 0, 0}, {80, 80, 0, 20}, {300, 120, 10, 0}};
  for (const Size& s : sizes) {
    BITMAPINFO fullInfo{}, scaledInfo{}, a{}, b{};
    DibBits full = DecodeJpeg(bytes, jpeg.size(), &fullInfo);
    DibBits scaled = DecodeJpegAtLeast(bytes, jpeg.size(), s.w - 2 * s.mx, s.h - 2 * s.my, &scaledInfo);
    ASSERT_TRUE(full && scaled);
    EXPECT_LT(scaledInfo.bmiHeader.biWidth, kWidth) << "the decode was not made smaller";
    DibBits fromFull = FitDibToCanvas(full.get(), &fullInfo, s.w, s.h, s.mx, s.my, 0xFFFFFF, &a);
    DibBits fromScaled = FitDibToCanvas(scaled.get(), &scaledInfo, s.w, s.h, s.mx, s.my, 0xFFFFFF, &b);
    ASSERT_TRUE(fromFull && fromScaled);
    ASSERT_EQ(a.bmiHeader.biWidth, b.bmiHeader.biWidth);
    ASSERT_EQ(a.bmiHeader.biHeight, b.bmiHeader.biHeight);
    const std::size_t rowBytes = std::size_t(a.bmiHeader.biWidth) * 3, rowStride = DibStride(a.bmiHeader);
    double squared = 0;
    for (int y = 0; y < a.bmiHeader.biHeight; ++y)
      for (std::size_t i = 0; i < rowBytes; ++i) {
        const double d = double(fromFull.get()[y * rowStride + i]) - double(fromScaled.get()[y * rowStride + i]);
        squared += d * d;
      }
    const double mse = squared / (double(rowBytes) * a.bmiHeader.biHeight);
    const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GE(psnr, 40.0) << s.w << "x" << s.h << " margins " << s.mx << "," << s.my;
  }
}

// PSNR in dB of two 24-bit DIBs of the same size, over their pixel bytes (99 when equal).
double Psnr(const BYTE* a, const BYTE* b, const BITMAPINFO& info) {
  const std::size_t rowBytes = std::size_t(info.bmiHeader.biWidth) * 3, stride = DibStride(info.bmiHeader);
  double squared = 0;
  for (LONG y = 0; y < info.bmiHeader.biHeight; ++y)
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const double d = double(a[y * stride + i]) - double(b[y * stride + i]);
      squared += d * d;
    }
  const double mse = squared / (double(rowBytes) * info.bmiHeader.biHeight);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The album list's whole thumbnail (fit into an edge x edge square with centring margins, then
// sharpened) made from the scaled decode is within 40 dB of the same made from the full decode,
// for covers from far larger than the thumbnail down to its own size and below.
TEST_F(JpegTest, SharpenedCoverThumbnailsFromTheScaledDecodeMatchTheFullDecode) {
  struct Case {
    int width, height;  // the cover
    int edge;           // the thumbnail square
    int scaledSide;     // the longer side the scaled decode gives
  } cases[] = {
      {3000, 3000, 170, 375},  // 1/8
      {1200, 800, 170, 600},   // wide: 1/4 would give 300 x 200, less than twice 170 x 113
      {800, 1200, 80, 300},    // tall: 1/4
      {500, 500, 170, 500},    // the full picture
      {500, 500, 80, 250},     // 1/2
      {171, 171, 170, 171},
      {170, 170, 170, 170},    // exactly the edge
      {170, 170, 80, 170},     // 1/2 would give 85, less than twice 80
      {80, 80, 170, 80},       // smaller than the thumbnail: enlarged
      {3000, 10, 80, 375},     // a sliver one pixel high in the thumbnail
  };
  for (const Case& c : cases) {
    const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.edge);
    // A photograph's kind of content with the benchmark's fine texture on it.
    TestDib cover;
    FillDibHeader(&cover.info, c.width, c.height, 24);
    const std::size_t stride = DibStride(cover.info.bmiHeader);
    cover.bits.resize(stride * c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        BYTE* p = &cover.bits[y * stride + x * 3];
        const double dx = x - c.width * 0.6, dy = y - c.height * 0.4, r = 0.15 * std::max(c.width, c.height);
        const double disc = std::exp(-(dx * dx + dy * dy) / (2 * r * r));
        p[0] = BYTE((x * 255) / c.width);
        p[1] = BYTE(std::lround(30 + 120.0 * y / c.height + 90 * disc));
        p[2] = BYTE(((x ^ y) & 0x3F) * 2 + 60);
      }
    }
    const std::string jpeg = Encode(cover, 90);
    const auto* bytes = reinterpret_cast<const BYTE*>(jpeg.data());
    // The placement the album list uses: the longer side fills the edge, a side within two pixels
    // of the edge fills it too, and the picture is centred.
    const int longer = std::max(c.width, c.height);
    int w = std::max(1, int(std::int64_t(c.width) * c.edge / longer));
    int h = std::max(1, int(std::int64_t(c.height) * c.edge / longer));
    if (w >= c.edge - 2) w = c.edge;
    if (h >= c.edge - 2) h = c.edge;
    const int mx = (c.edge - w) / 2, my = (c.edge - h) / 2;

    BITMAPINFO fullInfo{}, scaledInfo{}, a{}, b{};
    const DibBits full = DecodeJpeg(bytes, jpeg.size(), &fullInfo);
    // Decoded for twice the placed size, as the album list asks.
    const DibBits scaled = DecodeJpegReduced(bytes, jpeg.size(), 2 * w, 2 * h, &scaledInfo);
    ASSERT_TRUE(full && scaled) << where;
    EXPECT_EQ(std::max(scaledInfo.bmiHeader.biWidth, scaledInfo.bmiHeader.biHeight), c.scaledSide) << where;
    EXPECT_GE(scaledInfo.bmiHeader.biWidth, std::min(2 * w, c.width)) << where;
    EXPECT_GE(scaledInfo.bmiHeader.biHeight, std::min(2 * h, c.height)) << where;
    const DibBits fromFull = FitDibToCanvas(full.get(), &fullInfo, c.edge, c.edge, mx, my, 0xFFFFFF, &a);
    const DibBits fromScaled =
        FitReducedDibToCanvas(scaled.get(), &scaledInfo, c.width, c.height, c.edge, c.edge, mx, my, 0xFFFFFF, &b);
    ASSERT_TRUE(fromFull && fromScaled) << where;
    ASSERT_TRUE(UnsharpMaskDib(fromFull.get(), &a, 20, 0.5f, 3)) << where;
    ASSERT_TRUE(UnsharpMaskDib(fromScaled.get(), &b, 20, 0.5f, 3)) << where;
    ASSERT_EQ(a.bmiHeader.biWidth, c.edge);
    ASSERT_EQ(b.bmiHeader.biHeight, c.edge);
    EXPECT_GE(Psnr(fromFull.get(), fromScaled.get(), a), 40.0) << where;
  }
}

TEST_F(JpegTest, GreyscaleGivesEqualChannels) {
  bool ok = false;
  const TestDib got = Decode(Cjpeg(imgtest::Pattern(9, 9, 3), {"-grayscale"}), &ok);
  ASSERT_TRUE(ok);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_TRUE(got.at(x, y)[0] == got.at(x, y)[1] && got.at(x, y)[1] == got.at(x, y)[2]);
}

TEST_F(JpegTest, TruncatedDataDecodesLikeDjpegAndEmptyFails) {
  const std::string jpeg = Cjpeg(imgtest::Pattern(64, 64, 3), {"-quality", "85"});
  for (std::size_t cut : {jpeg.size() / 2, jpeg.size() - 2, std::size_t(700)}) {
    const std::string part = jpeg.substr(0, cut);
    bool ok = false;
    const TestDib got = Decode(part, &ok);
    ASSERT_TRUE(ok) << cut;
    EXPECT_EQ("", imgtest::CompareWithRaster(got, Djpeg(part))) << cut;
  }
  bool ok = true;
  Decode("", &ok);
  EXPECT_FALSE(ok);
  Decode(std::string("\xFF\xD8\xFF\xE0 not a picture at all", 26), &ok);
  EXPECT_FALSE(ok);
  BITMAPINFO info{};
  EXPECT_FALSE(DecodeJpeg(nullptr, 10, &info));
}

TEST_F(JpegTest, HugeDeclaredSizeIsRefused) {
  std::string jpeg = Cjpeg(imgtest::Pattern(8, 8, 3), {});
  const std::size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(std::string::npos, sof);
  for (auto [h, w] : {std::pair{20000, 100}, std::pair{100, 16385}, std::pair{16000, 16000}}) {
    jpeg[sof + 5] = char(h >> 8), jpeg[sof + 6] = char(h & 0xFF);
    jpeg[sof + 7] = char(w >> 8), jpeg[sof + 8] = char(w & 0xFF);
    bool ok = true;
    Decode(jpeg, &ok);
    EXPECT_FALSE(ok) << h << "x" << w;
    int gw = 0, gh = 0;
    EXPECT_FALSE(GetJpegSize(reinterpret_cast<const BYTE*>(jpeg.data()), jpeg.size(), &gw, &gh));
  }
}

// A JPEG file's segments up to the start of its scan data: {marker, offset of its 0xFF, length
// with the marker}.
struct Segment {
  unsigned char marker;
  std::size_t at, length;
};
std::vector<Segment> HeaderSegments(const std::string& jpeg) {
  std::vector<Segment> segments;
  for (std::size_t at = 2; at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF;) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t length = 2 + (std::size_t(static_cast<unsigned char>(jpeg[at + 2])) << 8) +
                               static_cast<unsigned char>(jpeg[at + 3]);
    segments.push_back({marker, at, length});
    if (marker == 0xDA) break;  // the scan data follows
    at += length;
  }
  return segments;
}
const Segment& SegmentOf(const std::vector<Segment>& segments, unsigned char marker) {
  return *std::find_if(segments.begin(), segments.end(), [marker](const Segment& s) { return s.marker == marker; });
}

// The size is read from the header: what lies past it (the scan data, damaged or missing) is never
// decoded, while what the header says that a decode refuses before its first pixel is refused here
// as well. The sizes are those ImageMagick's identify reads from the header (-ping).
TEST_F(JpegTest, TheSizeComesFromTheHeaderWithTheChecksADecodeMakesBeforeItsPixels) {
  const std::string good = Cjpeg(imgtest::Pattern(97, 61, 3), {"-quality", "85"});
  const std::vector<Segment> segments = HeaderSegments(good);
  ASSERT_EQ(0xDA, segments.back().marker);
  const std::size_t scanData = segments.back().at + segments.back().length;
  const Segment& frame = SegmentOf(segments, 0xC0);
  std::string noTables = good.substr(0, 2);  // every quantization table left out
  for (const Segment& s : segments)
    if (s.marker != 0xDB) noTables += good.substr(s.at, s.length);
  noTables += good.substr(scanData);
  std::string fractional = good;  // luminance 3x1 over chroma 2x1: no whole ratio to upsample by
  fractional[frame.at + 11] = 0x31;
  fractional[frame.at + 14] = fractional[frame.at + 17] = 0x21;
  const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x61\0\0\0\x3D\x08\x02\0\0\0", 29);

  struct Case {
    const char* what;
    std::string bytes;
    bool sized;    // GetJpegSize answers TRUE with identify's size
    bool decodes;  // DecodeJpeg gives a picture
  } cases[] = {
      {"a baseline picture", good, true, true},
      {"a progressive picture", Cjpeg(imgtest::Pattern(97, 61, 3), {"-progressive"}), true, true},
      // A decode pads the missing rows, as djpeg does: both take the picture.
      {"scan data cut right after the header", good.substr(0, scanData), true, true},
      // The second frame header comes only after the scan data; the header cannot tell.
      {"a second frame after the scan data", good.substr(0, good.size() - 2) + good.substr(frame.at, frame.length) +
                                                 "\xFF\xD9", true, false},
      {"no quantization tables", noTables, false, false},
      {"sampling factors that cannot be upsampled", fractional, false, false},
      {"the header cut inside the frame", good.substr(0, frame.at + 8), false, false},
      {"the header cut before the scan", good.substr(0, segments.back().at), false, false},
      {"a PNG", png, false, false},
      {"text", "not a picture at all", false, false},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const BYTE*>(c.bytes.data());
    int w = -1, h = -1;
    const bool sized = GetJpegSize(bytes, c.bytes.size(), &w, &h) != plat::FALSE;
    EXPECT_EQ(sized, c.sized) << c.what;
    if (sized) {
      vlmtest::WriteFile(Path("sized.jpg"), c.bytes);
      EXPECT_EQ(RunTool({"identify", "-ping", "-format", "%wx%h", Path("sized.jpg")}).output,
                std::to_string(w) + "x" + std::to_string(h))
          << c.what;
    } else {
      EXPECT_EQ(w, -1) << c.what << ": the outs are left alone";
      EXPECT_EQ(h, -1) << c.what;
    }
    int peekW = 0, peekH = 0;
    EXPECT_EQ(PeekJpegSize(bytes, c.bytes.size(), &peekW, &peekH) != plat::FALSE, c.sized) << c.what;
    BITMAPINFO info{};
    EXPECT_EQ(DecodeJpeg(bytes, c.bytes.size(), &info) != nullptr, c.decodes) << c.what;
  }
  int w = 0, h = 0;
  EXPECT_FALSE(GetJpegSize(nullptr, 10, &w, &h));
  EXPECT_FALSE(GetJpegSize(reinterpret_cast<const BYTE*>(good.data()), 0, &w, &h));
  EXPECT_FALSE(GetJpegSize(reinterpret_cast<const BYTE*>(good.data()), good.size(), nullptr, &h));
}

TEST_F(JpegTest, CmykIsConvertedToRgb) {
  ASSERT_EQ(0, RunTool({"convert", "-size", "8x8", "xc:#E01010", "-colorspace", "CMYK", "-quality", "95",
                        Path("cmyk.jpg")})
                   .exitCode);
  const ToolResult info = RunTool({"identify", "-format", "%[colorspace]", Path("cmyk.jpg")});
  ASSERT_NE(std::string::npos, info.output.find("CMYK"));
  bool ok = false;
  const TestDib got = Decode(vlmtest::ReadFile(Path("cmyk.jpg")), &ok);
  ASSERT_TRUE(ok);
  const BYTE* p = got.at(4, 4);
  EXPECT_NEAR(0xE0, p[2], 8);
  EXPECT_NEAR(0x10, p[1], 8);
  EXPECT_NEAR(0x10, p[0], 8);
}

TEST_F(JpegTest, RoundTripKeepsSizeOrientationAndColourOrder) {
  TestDib dib = imgtest::Pattern(32, 32, 3);
  const BYTE colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};  // B,G,R
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) std::memcpy(dib.at(x, y), colours[(y / 16) * 2 + x / 16], 3);
  bool ok = false;
  const TestDib got = Decode(Encode(dib, 95), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(32, got.width());
  ASSERT_EQ(32, got.height());
  for (int q = 0; q < 4; ++q)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(colours[q][c], got.at((q % 2) * 16 + 8, (q / 2) * 16 + 8)[c], 6) << q;
  int w = 0, h = 0;
  const std::string jpeg = Encode(dib, 95);
  EXPECT_TRUE(GetJpegSize(reinterpret_cast<const BYTE*>(jpeg.data()), jpeg.size(), &w, &h));
  EXPECT_EQ(32, w);
  EXPECT_EQ(32, h);
}

TEST_F(JpegTest, Band32EncodesTheBandAndRefuses24Bit) {
  const TestDib dib32 = imgtest::Pattern(30, 12, 4);
  TestDib band = imgtest::Pattern(20, 12, 3);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) std::memcpy(band.at(x, y), dib32.at(x + 7, y), 3);
  MemoryImageStream out;
  ASSERT_TRUE(EncodeJpegBand32(dib32.bits.data(), &dib32.info, &out, 75, 7, 20));
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(out.data()), out.size()) ==
              Cjpeg(band, {"-baseline", "-quality", "75"}));

  const TestDib dib24 = imgtest::Pattern(30, 12, 3);
  MemoryImageStream none;
  EXPECT_FALSE(EncodeJpegBand32(dib24.bits.data(), &dib24.info, &none, 75, 0, 30));
  EXPECT_EQ(0u, none.size());
  EXPECT_FALSE(EncodeJpegBand32(dib32.bits.data(), &dib32.info, &none, 75, 20, 11));
  EXPECT_FALSE(EncodeJpegBand32(dib32.bits.data(), &dib32.info, &none, 75, -1, 5));
}

// A file object that fails after some bytes, as a full disk or a broken pipe would.
class FailingStream : public ImageStream {
 public:
  explicit FailingStream(std::size_t okBytes) : left_(okBytes) {}
  std::size_t Read(void*, std::size_t) override { throw ImageStreamError("read error"); }
  void Write(const void*, std::size_t n) override {
    if (n > left_) throw ImageStreamError("disk full");
    left_ -= n;
  }

 private:
  std::size_t left_;
};

TEST_F(JpegTest, StreamFailuresEndTheCallCleanly) {
  const TestDib dib = imgtest::Pattern(120, 90, 3);
  for (std::size_t ok : {std::size_t(0), std::size_t(4096)}) {
    FailingStream out(ok);
    EXPECT_FALSE(EncodeJpeg(dib.bits.data(), &dib.info, &out, 90)) << ok;
  }
  FailingStream in(0);
  BITMAPINFO info{};
  EXPECT_FALSE(DecodeJpegStream(&in, &info));
  EXPECT_FALSE(EncodeJpeg(dib.bits.data(), &dib.info, nullptr, 90));
  BITMAPINFO bad = dib.info;
  bad.bmiHeader.biBitCount = 8;
  MemoryImageStream out;
  EXPECT_FALSE(EncodeJpeg(dib.bits.data(), &bad, &out, 90));
}

TEST_F(JpegTest, ConcurrentEncodesGiveTheSameBytes) {
  const TestDib dib = imgtest::Pattern(200, 150, 3);
  const std::string expected = Encode(dib, 70);
  std::string results[4];
  std::vector<std::thread> threads;
  for (auto& r : results)
    threads.emplace_back([&dib, &r] {
      MallocBytes bytes;
      std::size_t len = 0;
      if (EncodeDibToJpegMemory(dib.bits.data(), &dib.info, &bytes, &len, 70))
        r.assign(reinterpret_cast<char*>(bytes.get()), len);
    });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r == expected);
}

// A stream whose first call holds the JPEG run that makes it until the test lets it go, so that
// the run is known to be in progress.
class HoldingStream : public ImageStream {
 public:
  explicit HoldingStream(ImageStream& inner) : inner_(inner) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    Hold();
    return inner_.Read(buffer, count);
  }
  void Write(const void* data, std::size_t count) override {
    Hold();
    inner_.Write(data, count);
  }
  void WaitUntilHolding() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return holding_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holding_) return;
    holding_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  ImageStream& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
};

// Whether a thread of this process sleeps in the kernel (state S or D in its stat line). A thread
// that runs a picture through a free codec never does; one waiting for the codec soon does.
bool ThreadIsWaiting(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const std::size_t name = line.rfind(')');  // the state follows the command name in parentheses
  if (name == std::string::npos || name + 2 >= line.size()) return false;
  return line[name + 2] == 'S' || line[name + 2] == 'D';
}

std::string BytesOf(const BYTE* data, std::size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

TEST_F(JpegTest, EveryEntryPointWaitsForARunInProgress) {
  const TestDib dib = imgtest::Pattern(64, 48, 3);
  const TestDib dib32 = imgtest::Pattern(64, 48, 4);
  const std::string jpeg = Encode(dib, 70);
  const BYTE* jpegBytes = reinterpret_cast<const BYTE*>(jpeg.data());
  vlmtest::WriteFile(Path("pic.jpg"), jpeg);
  bool ok = false;
  const TestDib decoded = Decode(jpeg, &ok);
  ASSERT_TRUE(ok);
  const BitmapPtr bitmap = MakeBitmap(decoded.info, decoded.bits.data());
  ASSERT_TRUE(bitmap);
  const std::string decodedBits = BytesOf(decoded.bits.data(), decoded.bits.size());

  // Runs answer their result as bytes; an empty text is a failed run.
  const auto memory = [](BOOL done, const MallocBytes& bytes, const std::size_t& length) {
    return done ? BytesOf(bytes.get(), length) : std::string();
  };
  const struct Entry {
    const char* what;
    std::function<std::string()> run;
  } entries[] = {
      {"GetJpegSize",
       [&] {
         int w = 0, h = 0;
         return GetJpegSize(jpegBytes, jpeg.size(), &w, &h) ? std::to_string(w) + "x" + std::to_string(h)
                                                            : std::string();
       }},
      {"DecodeJpeg",
       [&] {
         BITMAPINFO info{};
         DibBits bits = DecodeJpeg(jpegBytes, jpeg.size(), &info);
         return bits ? BytesOf(bits.get(), DibStride(info.bmiHeader) * std::size_t(info.bmiHeader.biHeight))
                     : std::string();
       }},
      {"LoadJpegFileAsBitmap",
       [&] {
         BitmapPtr loaded = LoadJpegFileAsBitmap(Path("pic.jpg"));
         return loaded ? BytesOf(loaded->bits.data(), loaded->bits.size()) : std::string();
       }},
      {"EncodeDibToJpegMemory",
       [&] {
         MallocBytes bytes;
         std::size_t length = 0;
         return memory(EncodeDibToJpegMemory(dib.bits.data(), &dib.info, &bytes, &length, 70), bytes, length);
       }},
      {"EncodeJpegBand32",
       [&] {
         MemoryImageStream out;
         return EncodeJpegBand32(dib32.bits.data(), &dib32.info, &out, 70, 8, 40) ? BytesOf(out.data(), out.size())
                                                                                  : std::string();
       }},
      {"EncodeBitmapToJpegMemory",
       [&] {
         MallocBytes bytes;
         std::size_t length = 0;
         return memory(EncodeBitmapToJpegMemory(*bitmap, &bytes, &length, 70), bytes, length);
       }},
  };
  std::vector<std::string> alone;  // each result from a run with nothing else going on
  for (const Entry& e : entries) {
    alone.push_back(e.run());
    ASSERT_FALSE(alone.back().empty()) << e.what;
  }

  for (const bool heldDecodes : {false, true}) {
    for (std::size_t i = 0; i < std::size(entries); ++i) {
      const std::string what = std::string(entries[i].what) + (heldDecodes ? " beside a decode" : " beside an encode");
      // The first run stops inside its stream, in the middle of its work.
      auto inner = heldDecodes ? std::make_unique<MemoryImageStream>(jpegBytes, jpeg.size())
                               : std::make_unique<MemoryImageStream>();
      HoldingStream held(*inner);
      std::string heldResult;
      std::thread first([&] {
        if (heldDecodes) {
          BITMAPINFO info{};
          DibBits bits = DecodeJpegStream(&held, &info);
          if (bits) heldResult = BytesOf(bits.get(), decoded.bits.size());
        } else if (EncodeJpeg(dib.bits.data(), &dib.info, &held, 70)) {
          heldResult = BytesOf(inner->data(), inner->size());
        }
      });
      held.WaitUntilHolding();
      // The second either finishes (the two ran at once) or is seen waiting for the first.
      std::atomic<pid_t> tid{0};
      std::atomic<bool> finished{false};
      std::string result;
      std::thread second([&] {
        tid = gettid();
        result = entries[i].run();
        finished = true;
      });
      while (tid == 0) std::this_thread::yield();
      while (!finished && !ThreadIsWaiting(tid)) std::this_thread::yield();
      const bool overlapped = finished;
      held.Release();
      first.join();
      second.join();
      EXPECT_FALSE(overlapped) << what << " ran while another run was in progress";
      EXPECT_TRUE(heldResult == (heldDecodes ? decodedBits : jpeg)) << what;
      EXPECT_TRUE(result == alone[i]) << what;
    }
  }
}

TEST_F(JpegTest, FileAndBitmapForms) {
  const TestDib dib = imgtest::Pattern(16, 10, 3);
  const std::string jpeg = Cjpeg(dib, {"-quality", "90"});
  vlmtest::WriteFile(Path("pic.jpg"), jpeg);
  auto bm = LoadJpegFileAsBitmap(Path("pic.jpg"));
  ASSERT_TRUE(bm);
  bool ok = false;
  const TestDib direct = Decode(jpeg, &ok);
  EXPECT_EQ(direct.bits, bm->bits);
  EXPECT_FALSE(LoadJpegFileAsBitmap(Path("missing.jpg")));
  MallocBytes bytes;
  std::size_t len = 0;
  ASSERT_TRUE(EncodeBitmapToJpegMemory(*bm, &bytes, &len, 90));
  auto again = DecodeJpegToBitmap(bytes.get(), len);
  ASSERT_TRUE(again);
  EXPECT_EQ(16, again->width());
}

}  // namespace
