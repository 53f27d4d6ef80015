// The PNG family against PIL (pixels and alpha) and pngcheck (file structure).
#include <gtest/gtest.h>

#include <cstring>

#include "image_test_util.h"
#include "vlmimg/png_codec.h"
#include "vlmtest/temp_env.h"

using namespace vlmimg;
using imgtest::RunTool;
using imgtest::TestDib;

namespace {

// Works on files in the directory the isolated environment hands out, so the same bytes can go to
// the codec and to the outside tools. The two decode helpers report through ok and return an empty
// TestDib on failure, so a test has to check ok before it compares pixels.
class PngTest : public vlmtest::IsolatedTest {
 protected:
  std::string Path(const std::string& name) { return env_.path(name).string(); }
  static TestDib Decode(const std::string& png, bool* ok) {
    BITMAPINFO info{};
    DibBits bits = DecodePngMemory(reinterpret_cast<const BYTE*>(png.data()), png.size(), &info);
    *ok = bits != nullptr;
    return bits ? imgtest::FromBits(info, bits.get()) : TestDib{};
  }
  // Goes through a stream and the 32-bit decoder, which keeps alpha and answers null for a palette
  // picture, where Decode accepts one.
  static TestDib Decode32(const std::string& png, bool* ok) {
    MemoryImageStream in(reinterpret_cast<const BYTE*>(png.data()), png.size());
    BITMAPINFO info{};
    DibBits bits = DecodePngStream32(&in, &info);
    *ok = bits != nullptr;
    return bits ? imgtest::FromBits(info, bits.get()) : TestDib{};
  }
  // Encodes the columns x to x + bw - 1 and returns the bytes that it also writes to file.
  // EXPECT_TRUE doesn't stop the test, so after a failed encode the file still gets written with
  // whatever the stream holds.
  std::string Encode(const TestDib& dib, LONG x, LONG bw, const std::string& file) {
    MemoryImageStream out;
    EXPECT_TRUE(EncodePng(dib.bits.data(), &dib.info, &out, x, bw));
    const std::string bytes(reinterpret_cast<const char*>(out.data()), out.size());
    vlmtest::WriteFile(Path(file), bytes);
    return bytes;
  }
};

// Whatever the source type, the result has 24 bits, so even the kinds with transparency are
// compared with PIL's RGB dump.
TEST_F(PngTest, EveryColourTypeDecodesLikePil) {
  const char* kinds[] = {"palette", "palette_trns", "palette_1bit", "rgba", "grey8", "grey1", "grey_alpha", "rgb16"};
  for (const char* kind : kinds) {
    const std::string file = Path(std::string(kind) + ".png");
    imgtest::PilMake(kind, file);
    bool ok = false;
    const TestDib got = Decode(vlmtest::ReadFile(file), &ok);
    ASSERT_TRUE(ok) << kind;
    EXPECT_EQ(24, got.info.bmiHeader.biBitCount);
    EXPECT_EQ("", imgtest::CompareWithRaster(got, imgtest::PilDump(file, "RGB"))) << kind;
  }
}

TEST_F(PngTest, InterlacedDecodesLikePil) {
  imgtest::PilMake("rgba", Path("src.png"));
  ASSERT_EQ(0, RunTool({"convert", Path("src.png"), "-interlace", "PNG", Path("adam7.png")}).exitCode);
  // Confirms that convert really wrote an interlaced file; otherwise the comparison below could
  // pass without touching the interlaced path.
  ASSERT_NE(std::string::npos, RunTool({"pngcheck", Path("adam7.png")}).output.find("interlaced"));
  bool ok = false;
  const TestDib got = Decode(vlmtest::ReadFile(Path("adam7.png")), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ("", imgtest::CompareWithRaster(got, imgtest::PilDump(Path("adam7.png"), "RGB")));
}

TEST_F(PngTest, AlphaDecoderKeepsAlphaAndRefusesOpaqueTypes) {
  for (const char* kind : {"rgba", "grey_alpha"}) {
    imgtest::PilMake(kind, Path("a.png"));
    bool ok = false;
    const TestDib got = Decode32(vlmtest::ReadFile(Path("a.png")), &ok);
    ASSERT_TRUE(ok) << kind;
    EXPECT_EQ(32, got.info.bmiHeader.biBitCount);
    EXPECT_EQ("", imgtest::CompareWithRaster(got, imgtest::PilDump(Path("a.png"), "RGBA"))) << kind;
  }
  imgtest::PilMake("palette", Path("p.png"));
  bool ok = true;
  Decode32(vlmtest::ReadFile(Path("p.png")), &ok);
  EXPECT_FALSE(ok);
}

TEST_F(PngTest, BlendGivesBackgroundForTransparentAndPixelForOpaque) {
  TestDib dib = imgtest::Pattern(3, 1, 4);
  // Bytes lie in the order blue, green, red, alpha, so the background's red 0x11 shows up third in
  // the expected pixels and its blue 0x33 first.
  const BYTE px[3][4] = {{10, 20, 30, 0}, {10, 20, 30, 255}, {200, 100, 50, 128}};
  for (int x = 0; x < 3; ++x) std::memcpy(dib.at(x, 0), px[x], 4);
  BlendAlphaOverColor(&dib.info, dib.bits.data(), RGB(0x11, 0x22, 0x33));
  // Each product is divided and truncated before the sum. For the third pixel, green is 12800/255
  // = 50 plus 4318/255 = 16, giving 66; one division of the whole sum would give 67. Alpha ends at
  // 255 in all three.
  const BYTE expected[3][4] = {{0x33, 0x22, 0x11, 255},
                               {10, 20, 30, 255},
                               {200 * 128 / 255 + 0x33 * 127 / 255, 100 * 128 / 255 + 0x22 * 127 / 255,
                                50 * 128 / 255 + 0x11 * 127 / 255, 255}};
  for (int x = 0; x < 3; ++x) EXPECT_EQ(0, std::memcmp(expected[x], dib.at(x, 0), 4)) << x;

  const std::string png = Encode(imgtest::Pattern(5, 4, 4), 0, 5, "blend.png");
  MemoryImageStream in(reinterpret_cast<const BYTE*>(png.data()), png.size());
  auto bm = DecodePngBlendedToBitmap(RGB(0, 0, 0), &in);
  ASSERT_TRUE(bm);
  // Starts at the first alpha byte and steps a pixel at a time: a blended picture must come out
  // fully opaque.
  for (std::size_t i = 3; i < bm->bits.size(); i += 4) ASSERT_EQ(255, bm->bits[i]);
}

TEST_F(PngTest, EncodedFilesPassPngcheckAndReadBackInPil) {
  struct Case {
    int bpp;
    // First column and width of the band to encode: the whole 31 columns, or 10 to 29 only.
    LONG x, bw;
    const char* mode;
  } cases[] = {{3, 0, 31, "RGB"}, {4, 0, 31, "RGBA"}, {3, 10, 20, "RGB"}, {4, 10, 20, "RGBA"}};
  for (const Case& c : cases) {
    const TestDib dib = imgtest::Pattern(31, 9, c.bpp);
    Encode(dib, c.x, c.bw, "out.png");
    const auto check = RunTool({"pngcheck", Path("out.png")});
    EXPECT_EQ(0, check.exitCode) << check.output;
    EXPECT_NE(std::string::npos, check.output.find(c.bpp == 4 ? "RGB+alpha" : "24-bit RGB")) << check.output;
    imgtest::RasterImage pil = imgtest::PilDump(Path("out.png"), c.mode);
    ASSERT_EQ(c.bw, pil.width);
    // Pattern only supplies a picture of the band's size here; the loop overwrites every pixel
    // with the source column shifted by c.x.
    TestDib band = imgtest::Pattern(c.bw, 9, c.bpp);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < c.bw; ++x) std::memcpy(band.at(x, y), dib.at(x + c.x, y), c.bpp);
    EXPECT_EQ("", imgtest::CompareWithRaster(band, pil)) << c.mode << " x=" << c.x;
  }
}

TEST_F(PngTest, DecodeThenEncodeReproducesPixels) {
  const TestDib dib = imgtest::Pattern(23, 11, 3);
  bool ok = false;
  const TestDib back = Decode(Encode(dib, 0, 23, "rt.png"), &ok);
  ASSERT_TRUE(ok);
  // Compares the whole buffers, so row order and any padding bytes must survive as well as the
  // pixels.
  EXPECT_EQ(dib.bits, back.bits);
  auto bm = MakeBitmap(dib.info, dib.bits.data());
  MemoryImageStream out;
  ASSERT_TRUE(SaveBitmapAsPng(*bm, &out));
  MemoryImageStream in(out.data(), out.size());
  auto again = DecodePngStreamToBitmap(&in);
  ASSERT_TRUE(again);
  EXPECT_EQ(dib.bits, again->bits);
}

TEST_F(PngTest, DamagedFilesFailWithNull) {
  const std::string png = Encode(imgtest::Pattern(40, 30, 3), 0, 40, "good.png");
  // The signature takes 8 bytes and the IHDR chunk 25, so a cut at 30 falls inside the header's
  // CRC. Dropping the last 12 bytes removes just the IEND chunk: a picture with all its pixel data
  // but no end is still refused.
  for (std::size_t cut : {std::size_t(0), std::size_t(8), std::size_t(30), png.size() / 2, png.size() - 12,
                          png.size() - 1}) {
    bool ok = true;
    Decode(png.substr(0, cut), &ok);
    EXPECT_FALSE(ok) << "cut at " << cut;
  }
  std::string flipped = png;
  flipped[png.size() / 2] ^= 0x55;
  bool ok = true;
  Decode(flipped, &ok);
  EXPECT_FALSE(ok);
  Decode("not a png at all, just text", &ok);
  EXPECT_FALSE(ok);
}

TEST_F(PngTest, HugeDeclaredSizeIsRefused) {
  // IHDR of 20000 x 20000 RGB with a correct CRC (computed by zlib in python), then nothing.
  const auto r = RunTool({"/usr/bin/python3", "-c",
                          "import struct,zlib,sys\n"
                          "b=b'IHDR'+struct.pack('>IIBBBBB',20000,20000,8,2,0,0,0)\n"
                          "d=b'\\x89PNG\\r\\n\\x1a\\n'+struct.pack('>I',13)+b+struct.pack('>I',zlib.crc32(b))\n"
                          "open(sys.argv[1],'wb').write(d)",
                          Path("huge.png")});
  // Without this check, a failed script could pass for a refused picture.
  ASSERT_EQ(0, r.exitCode) << r.output;
  bool ok = true;
  Decode(vlmtest::ReadFile(Path("huge.png")), &ok);
  EXPECT_FALSE(ok);
}

// The header check reads what the decoder reads before its first pixel, and nothing after: a file
// cut before its pixel data is refused, one damaged only in its pixels passes with its size.
TEST_F(PngTest, PeekPngSizeReadsTheHeaderAsTheDecoderDoes) {
  const std::string png = Encode(imgtest::Pattern(40, 30, 3), 0, 40, "good.png");
  const auto peek = [](const std::string& bytes, LONG* w, LONG* h) {
    return PeekPngSize(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), w, h) != plat::FALSE;
  };
  LONG w = 0, h = 0;
  ASSERT_TRUE(peek(png, &w, &h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  for (std::size_t cut : {std::size_t(0), std::size_t(8), std::size_t(30)})
    EXPECT_FALSE(peek(png.substr(0, cut), &w, &h)) << "cut at " << cut;
  std::string pixelsDamaged = png;
  pixelsDamaged[png.size() / 2] ^= 0x55;
  // The same bytes go to both functions, to show where they part: Decode fails on the damage,
  // PeekPngSize never gets that far.
  bool ok = true;
  Decode(pixelsDamaged, &ok);
  EXPECT_FALSE(ok) << "the decoder reads the pixels";
  EXPECT_TRUE(peek(pixelsDamaged, &w, &h)) << "the header check does not";
  EXPECT_FALSE(peek("not a png at all, just text", &w, &h));
}

// Fails on every write, to check that EncodePng turns the stream's exception into a false result
// instead of letting it escape.
class FailingWrite : public ImageStream {
 public:
  std::size_t Read(void*, std::size_t) override { return 0; }
  void Write(const void*, std::size_t) override { throw ImageStreamError("disk full"); }
};

TEST_F(PngTest, BadArgumentsAndWriteFailures) {
  const TestDib dib = imgtest::Pattern(10, 10, 3);
  FailingWrite broken;
  EXPECT_FALSE(EncodePng(dib.bits.data(), &dib.info, &broken, 0, 10));
  MemoryImageStream out;
  // Columns 5 to 10 reach one past the last column, 9. The next two calls try a negative start and
  // an empty band.
  EXPECT_FALSE(EncodePng(dib.bits.data(), &dib.info, &out, 5, 6));
  EXPECT_FALSE(EncodePng(dib.bits.data(), &dib.info, &out, -1, 5));
  EXPECT_FALSE(EncodePng(dib.bits.data(), &dib.info, &out, 0, 0));
  BITMAPINFO bad = dib.info;
  bad.bmiHeader.biBitCount = 16;
  EXPECT_FALSE(EncodePng(dib.bits.data(), &bad, &out, 0, 10));
  // The four refusals above must come before anything is written, so the caller's stream stays
  // empty.
  EXPECT_EQ(0u, out.size());
  BITMAPINFO info{};
  EXPECT_FALSE(DecodePngMemory(nullptr, 0, &info));
  EXPECT_FALSE(LoadPngFileAsBitmap(Path("missing.png")));
}

}  // namespace
