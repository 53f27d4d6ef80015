// PNG pictures from the resource chain, blended over a background. The fixture library holds a
// 2 x 2 RGBA picture (transparent red, opaque green / blue at alpha 128, white at alpha 64), the
// same size in RGB without alpha, and a cut-off copy; the expected pixels follow from
// c' = min(255, c*A/255 + bg*(255-A)/255) in integers.
#include <gtest/gtest.h>

#include "image_test_util.h"
#include "plat/resources/resources.h"
#include "vlmimg/png_resource.h"
#include "vlmtest/temp_env.h"

using namespace vlmimg;

namespace {

constexpr COLORREF kBackground = RGB(0x10, 0x20, 0x30);

class PngResourceTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    library_ = plat::LoadResourceLibrary((vlmtest::BinDir() / "libvlmimg_fixture_res.so").c_str());
    ASSERT_NE(library_, nullptr);
  }
  void TearDown() override { plat::FreeResourceLibrary(library_); }
  plat::HMODULE library_ = nullptr;
};

struct Pixel {
  int x, yTop;
  BYTE b, g, r;
};
const Pixel kExpected[] = {
    {0, 0, 0x30, 0x20, 0x10},  // fully transparent: the background exactly
    {1, 0, 0, 255, 0},         // opaque: the pixel itself
    {0, 1, 151, 15, 7},        // blue, alpha 128
    {1, 1, 99, 87, 75},        // white, alpha 64
};

TEST_F(PngResourceTest, BlendsEveryPixelOverTheBackground) {
  BITMAPINFO info{};
  DibBits bits = LoadPngResource(kBackground, 300, &info);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(info.bmiHeader.biWidth, 2);
  EXPECT_EQ(info.bmiHeader.biHeight, 2);
  EXPECT_EQ(info.bmiHeader.biBitCount, 32);
  const imgtest::TestDib dib = imgtest::FromBits(info, bits.get());
  for (const Pixel& p : kExpected) {
    const BYTE* px = dib.at(p.x, p.yTop);
    EXPECT_EQ(px[0], p.b) << p.x << "," << p.yTop;
    EXPECT_EQ(px[1], p.g) << p.x << "," << p.yTop;
    EXPECT_EQ(px[2], p.r) << p.x << "," << p.yTop;
    EXPECT_EQ(px[3], 255);
  }
}

TEST_F(PngResourceTest, BitmapFormCarriesTheSamePixels) {
  BitmapPtr bitmap = LoadPngResourceAsBitmap(kBackground, 300);
  ASSERT_NE(bitmap, nullptr);
  const imgtest::TestDib dib = imgtest::FromBits(bitmap->info, bitmap->bits.data());
  for (const Pixel& p : kExpected) {
    EXPECT_EQ(dib.at(p.x, p.yTop)[0], p.b);
    EXPECT_EQ(dib.at(p.x, p.yTop)[2], p.r);
  }
}

TEST_F(PngResourceTest, AnswersNullForMissingOpaqueOrDamagedPictures) {
  for (plat::UINT id : {299u, 301u, 302u}) {
    BITMAPINFO info{};
    EXPECT_EQ(LoadPngResource(kBackground, id, &info), nullptr) << id;
    EXPECT_EQ(LoadPngResourceAsBitmap(kBackground, id), nullptr) << id;
  }
}

TEST(PngResourceChain, WithoutTheLibraryThereIsNoPicture) {
  BITMAPINFO info{};
  EXPECT_EQ(LoadPngResource(kBackground, 300, &info), nullptr);
}

}  // namespace
