// The BMP loader against PIL's reading of the same files, plus hand-written files for the forms
// PIL does not write.
#include <gtest/gtest.h>

#include "image_test_util.h"
#include "plat/bytes.h"
#include "vlmimg/png_codec.h"
#include "vlmtest/log_capture.h"
#include "vlmtest/temp_env.h"

using namespace vlmimg;

namespace {

class BmpTest : public vlmtest::IsolatedTest {
 protected:
  std::string Path(const std::string& name) { return env_.path(name).string(); }
};

// File header + 40-byte info header (+ masks or palette) + pixel rows as given.
std::string HandBmp(int w, int h, int bits, unsigned compression, const std::string& extra, const std::string& rows,
                    unsigned colorsUsed = 0) {
  const unsigned offset = 14 + 40 + unsigned(extra.size());
  using plat::Le16Bytes, plat::Le32Bytes;
  std::string s = "BM" + Le32Bytes(offset + unsigned(rows.size())) + Le32Bytes(0) + Le32Bytes(offset);
  s += Le32Bytes(40) + Le32Bytes(unsigned(w)) + Le32Bytes(unsigned(h)) + Le16Bytes(1) + Le16Bytes(std::uint16_t(bits)) +
       Le32Bytes(compression);
  s += Le32Bytes(unsigned(rows.size())) + Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(colorsUsed) + Le32Bytes(0);
  return s + extra + rows;
}

// File header + 12-byte core header + palette of 3-byte entries + pixel rows.
std::string CoreBmp(int w, int h, int bits, const std::string& palette, const std::string& rows) {
  const unsigned offset = 14 + 12 + unsigned(palette.size());
  using plat::Le16Bytes, plat::Le32Bytes;
  std::string s = "BM" + Le32Bytes(offset + unsigned(rows.size())) + Le32Bytes(0) + Le32Bytes(offset);
  s += Le32Bytes(12) + Le16Bytes(std::uint16_t(w)) + Le16Bytes(std::uint16_t(h)) + Le16Bytes(1) +
       Le16Bytes(std::uint16_t(bits));
  return s + palette + rows;
}

// A palette whose entry i is B,G,R = i, 2i, 3i (plus a fourth byte when entries take four).
std::string Ramp(int entries, int entrySize) {
  std::string s;
  for (int i = 0; i < entries; ++i) {
    s += {char(i), char(2 * i), char(3 * i)};
    if (entrySize == 4) s += '\0';
  }
  return s;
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
      {"rgb565",
       HandBmp(2, 1, 16, 3, plat::Le32Bytes(0xF800) + plat::Le32Bytes(0x07E0) + plat::Le32Bytes(0x001F),
               plat::Le16Bytes(0xF800) + plat::Le16Bytes(0x07E0)),
       2, 1, {0, 0, 255, 0, 255, 0}},
      // 16-bit default 5-5-5: 0x7C00 red, 0x001F blue.
      {"rgb555", HandBmp(2, 1, 16, 0, "", plat::Le16Bytes(0x7C00) + plat::Le16Bytes(0x001F)), 2, 1,
       {0, 0, 255, 255, 0, 0}},
      // 24-bit top-down (negative height): the first row in the file is the top.
      {"topdown", HandBmp(1, unsigned(-2), 24, 0, "", std::string("\x01\x02\x03\0\x04\x05\x06\0", 8)), 1, 2, {1, 2, 3}},
      {"bottomup", HandBmp(1, 2, 24, 0, "", std::string("\x01\x02\x03\0\x04\x05\x06\0", 8)), 1, 2, {4, 5, 6}},
      // 8-bit over a 12-byte core header: 256 entries of three bytes.
      {"core8", CoreBmp(2, 1, 8, Ramp(256, 3), std::string("\x05\x50\0\0", 4)), 2, 1, {5, 10, 15, 80, 160, 240}},
      // The colours-used field shortens the palette: two entries, the rows right after them.
      {"colorsUsed", HandBmp(2, 1, 8, 0, Ramp(2, 4), std::string("\x01\0\0\0", 4), 2), 2, 1, {1, 2, 3, 0, 0, 0}},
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
    const char* why;  // in the common library's diagnostics
  } cases[] = {
      {"truncatedPixels", good.substr(0, good.size() - 1), "the pixel rows run past the end"},
      {"truncatedHeader", good.substr(0, 30), "the info header runs past the end"},
      {"tooShortForAnyHeader", good.substr(0, 25), "no BMP file header"},
      {"notBmp", "PK" + good.substr(2), "no BMP file header"},
      {"headerSize20", good.substr(0, 14) + plat::Le32Bytes(20) + good.substr(18), "unknown info header size"},
      {"rle8", HandBmp(4, 4, 8, 1, std::string(1024, '\0'), std::string(16, '\0')), "compressed form"},
      {"huge", HandBmp(20000, 20000, 24, 0, "", std::string(64, '\0')), "picture size out of range"},
      {"zeroWidth", HandBmp(0, 4, 24, 0, "", std::string(48, '\0')), "picture size out of range"},
      {"offsetBeyondEnd", good.substr(0, 10) + plat::Le32Bytes(1u << 30) + good.substr(14),
       "the pixel rows run past the end"},
      {"paletteMissing", HandBmp(4, 4, 8, 0, "", std::string(16, '\0')), "the palette runs past the end"},
      // Bit fields after a 40-byte header: the file ends inside the three masks.
      {"masksCut", HandBmp(2, 1, 16, 3, "", plat::Le16Bytes(0xF800) + plat::Le16Bytes(0x07E0)) + std::string(7, '\0'),
       "bit field masks missing"},
      {"bitCount2", HandBmp(4, 1, 2, 0, "", std::string(4, '\0')), "unsupported bit count"},
  };
  for (const Case& c : cases) {
    BITMAPINFO info{};
    vlmtest::LogCapture log("vlm.img");
    EXPECT_FALSE(DecodeBmpMemory(reinterpret_cast<const BYTE*>(c.file.data()), c.file.size(), &info)) << c.name;
    LONG w = 0, h = 0;
    EXPECT_FALSE(PeekBmpSize(reinterpret_cast<const BYTE*>(c.file.data()), c.file.size(), &w, &h))
        << c.name << ": the header check refuses what the decoder refuses";
    EXPECT_TRUE(log.Said(std::string("BMP refused: ") + c.why))
        << c.name << ": " << ::testing::PrintToString(log.lines());
  }
  BITMAPINFO info{};
  EXPECT_FALSE(LoadBmpFileAsDib(Path("missing.bmp"), &info));
}

}  // namespace
