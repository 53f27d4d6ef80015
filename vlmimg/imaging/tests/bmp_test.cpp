// The BMP loader against PIL's reading of the same files, plus hand-written files for the forms
// PIL does not write.
#include <gtest/gtest.h>

#include "image_test_util.h"
#include "vlmimg/png_codec.h"
#include "vlmtest/temp_env.h"

using namespace vlmimg;

namespace {

class BmpTest : public vlmtest::IsolatedTest {
 protected:
  std::string Path(const std::string& name) { return env_.path(name).string(); }
};

std::string Le(unsigned v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(i < 4 ? (v >> (8 * i)) & 0xFF : 0);
  return s;
}

// File header + 40-byte info header (+ masks) + pixel rows as given.
std::string HandBmp(int w, int h, int bits, unsigned compression, const std::string& extra, const std::string& rows) {
  const unsigned offset = 14 + 40 + unsigned(extra.size());
  std::string s = "BM" + Le(offset + unsigned(rows.size()), 4) + Le(0, 4) + Le(offset, 4);
  s += Le(40, 4) + Le(unsigned(w), 4) + Le(unsigned(h), 4) + Le(1, 2) + Le(unsigned(bits), 2) + Le(compression, 4);
  s += Le(unsigned(rows.size()), 4) + Le(0, 16);
  return s + extra + rows;
}

TEST_F(BmpTest, FilesWrittenByPilLoadAlike) {
  for (const char* kind : {"bmp_1", "bmp_8", "bmp_p", "bmp_24", "bmp_32"}) {
    imgtest::PilMake(kind, Path("f.bmp"));
    BITMAPINFO info{};
    MallocBytes bits = LoadBmpFileAsDib(Path("f.bmp"), &info);
    ASSERT_TRUE(bits) << kind;
    EXPECT_EQ(24, info.bmiHeader.biBitCount);
    EXPECT_EQ("", imgtest::CompareWithRaster(imgtest::FromBits(info, bits.get()), imgtest::PilDump(Path("f.bmp"), "RGB")))
        << kind;
  }
}

TEST_F(BmpTest, HandWrittenForms) {
  struct Case {
    const char* name;
    std::string file;
    int width, height;
    std::vector<BYTE> topRowBgr;  // first pixels of the top row, B,G,R
  } cases[] = {
      // 16-bit 5-6-5 bit fields: pure red 0xF800, pure green 0x07E0.
      {"rgb565", HandBmp(2, 1, 16, 3, Le(0xF800, 4) + Le(0x07E0, 4) + Le(0x001F, 4), Le(0xF800, 2) + Le(0x07E0, 2)),
       2, 1, {0, 0, 255, 0, 255, 0}},
      // 16-bit default 5-5-5: 0x7C00 red, 0x001F blue.
      {"rgb555", HandBmp(2, 1, 16, 0, "", Le(0x7C00, 2) + Le(0x001F, 2)), 2, 1, {0, 0, 255, 255, 0, 0}},
      // 24-bit top-down (negative height): the first row in the file is the top.
      {"topdown", HandBmp(1, unsigned(-2), 24, 0, "", std::string("\x01\x02\x03\0\x04\x05\x06\0", 8)), 1, 2, {1, 2, 3}},
      {"bottomup", HandBmp(1, 2, 24, 0, "", std::string("\x01\x02\x03\0\x04\x05\x06\0", 8)), 1, 2, {4, 5, 6}},
  };
  for (const Case& c : cases) {
    BITMAPINFO info{};
    MallocBytes bits = DecodeBmpMemory(reinterpret_cast<const BYTE*>(c.file.data()), c.file.size(), &info);
    ASSERT_TRUE(bits) << c.name;
    EXPECT_EQ(c.width, info.bmiHeader.biWidth) << c.name;
    EXPECT_EQ(c.height, info.bmiHeader.biHeight) << c.name;
    const imgtest::TestDib dib = imgtest::FromBits(info, bits.get());
    for (std::size_t i = 0; i < c.topRowBgr.size(); ++i) EXPECT_EQ(c.topRowBgr[i], dib.at(int(i / 3), 0)[i % 3]) << c.name;
  }
}

TEST_F(BmpTest, DamagedOrUnsupportedFilesGiveNull) {
  const std::string good = HandBmp(4, 4, 24, 0, "", std::string(48, '\x7f'));
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"truncatedPixels", good.substr(0, good.size() - 1)},
      {"truncatedHeader", good.substr(0, 30)},
      {"notBmp", "PK" + good.substr(2)},
      {"rle8", HandBmp(4, 4, 8, 1, std::string(1024, '\0'), std::string(16, '\0'))},
      {"huge", HandBmp(20000, 20000, 24, 0, "", std::string(64, '\0'))},
      {"zeroWidth", HandBmp(0, 4, 24, 0, "", std::string(48, '\0'))},
      {"offsetBeyondEnd", good.substr(0, 10) + Le(1u << 30, 4) + good.substr(14)},
      {"paletteMissing", HandBmp(4, 4, 8, 0, "", std::string(16, '\0'))},
  };
  for (const Case& c : cases) {
    BITMAPINFO info{};
    EXPECT_FALSE(DecodeBmpMemory(reinterpret_cast<const BYTE*>(c.file.data()), c.file.size(), &info)) << c.name;
  }
  BITMAPINFO info{};
  EXPECT_FALSE(LoadBmpFileAsDib(Path("missing.bmp"), &info));
}

}  // namespace
