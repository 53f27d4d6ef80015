// The covers of an exported site are as bright as the pictures they are made from: an album whose
// stored cover is a large grey picture, exported through the default theme, gets cover files
// (the thumbnail of the lists and the sizes of the album and index pages) whose grey is the
// cover's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/field_codes.h"
#include "export/html_plugin.h"
#include "page_test_support.h"
#include "plat/com/com_ptr.h"
#include "record_writer.h"
#include "site_export_fixture.h"
#include "vlmimg/jpeg_codec.h"

namespace {

namespace fs = std::filesystem;
using plat::DWORD;

viewstest::Bytes GreyJpeg(int width, int height, std::uint8_t level) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, width, height, 24);
  // One value fills all the bytes, so blue, green and red are equal in each pixel and the picture
  // is a pure grey of that level.
  const std::vector<vlmimg::BYTE> bits(vlmimg::DibStride24(width) * std::size_t(height), level);
  vlmimg::MallocBytes jpeg;
  std::size_t length = 0;
  EXPECT_TRUE(vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &jpeg, &length, 90));
  // Copied while the encoder's buffer is still held; it is released when the function returns.
  return viewstest::Bytes(jpeg.get(), jpeg.get() + length);
}

// The starting values stand for a file that did not decode: no size, and a mean no real picture
// can have.
struct Facts {
  int width = 0, height = 0;
  double mean = -1;  // of every channel of every pixel
};

Facts JpegFileFacts(const fs::path& file) {
  const std::string bytes = vlmtest::ReadFile(file);
  vlmimg::BITMAPINFO info{};
  const vlmimg::DibBits bits =
      vlmimg::DecodeJpeg(reinterpret_cast<const vlmimg::BYTE*>(bytes.data()), bytes.size(), &info);
  Facts facts;
  if (!bits) return facts;
  facts.width = info.bmiHeader.biWidth;
  facts.height = info.bmiHeader.biHeight;
  // Rows are stepped by the stride but summed over 3 * width bytes, so the padding at the end of a
  // row stays out of the mean.
  double sum = 0;
  for (int y = 0; y < facts.height; ++y)
    for (int x = 0; x < 3 * facts.width; ++x) sum += bits[std::size_t(y) * vlmimg::DibStride24(facts.width) + std::size_t(x)];
  // The 3.0 makes the product a double, so a large picture cannot overflow an int.
  facts.mean = sum / (3.0 * facts.width * facts.height);
  return facts;
}

class ExportedCoverGreyTest : public exporttest::SiteExportFixture {};

TEST_F(ExportedCoverGreyTest, EveryCoverFileOfALargeGreyCoverKeepsItsGrey) {
  struct Case {
    const char* title;
    DWORD id;
    viewstest::Bytes cover;
    int level;
  };
  const Case cases[] = {
      {"Grey3000", 0x00C6E001, GreyJpeg(3000, 3000, 128), 128},
      {"Light3000", 0x00C6E002, GreyJpeg(3000, 2400, 200), 200},
      {"Grey1500", 0x00C6E003, GreyJpeg(1500, 1500, 128), 128},
      {"GreyPng3000", 0x00C6E004, viewstest::GreyPng(3000, 3000, 90), 90},
  };
  std::vector<DWORD> ids;
  for (const Case& c : cases) {
    ASSERT_EQ(viewstest::RecordWriter(db_.Get(), c.id)
                  .Text(tarvik::kFieldTitle, 0, c.title)
                  .Text(tarvik::kFieldArtist, 0, "Grey Tester")
                  .Tracks({"One"})
                  .Picture(u"cover", c.cover)
                  .Save(),
              plat::S_OK)
        << c.title;
    ids.push_back(c.id);
  }
  plat::ComPtr<tarvik::CHTMLPlugin> plugin;
  plugin.Attach(new tarvik::CHTMLPlugin(nullptr));
  // Source and options are all set before Run.
  ASSERT_EQ(plugin->SetSource(db_.Get(), static_cast<DWORD>(ids.size()), ids.data()), plat::S_OK);
  ASSERT_EQ(plugin->SetOption("Template", theme_.string().c_str()), plat::S_OK);
  ASSERT_EQ(plugin->SetOption("Path", site_.string().c_str()), plat::S_OK);
  // Keeps the finished site from being opened in a browser during the test.
  ASSERT_EQ(plugin->SetOption("PreviewIndex", "0"), plat::S_OK);
  ASSERT_EQ(plugin->Run(), plat::S_OK);

  for (const Case& c : cases) {
    // Eight hexadecimal digits and the terminator. Id 0x00C6E001 gives "00c6e001", the start of
    // the names of that album's cover files.
    char stem[9];
    std::snprintf(stem, sizeof stem, "%08x", static_cast<unsigned>(c.id));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(site_ / "covers"))
      if (entry.path().filename().string().starts_with(stem)) files.push_back(entry.path());
    // The thumbnail and the sizes of the album and index pages.
    EXPECT_GE(files.size(), 3u) << c.title;
    bool thumbnail = false;
    for (const fs::path& file : files) {
      const Facts facts = JpegFileFacts(file);
      // Stops at a file that did not decode, before its mean of -1 is taken for a wrong grey.
      ASSERT_GT(facts.width, 0) << file;
      // The longer side counts, so the 3000 x 2400 cover, whose thumbnail is not square, is
      // recognised too.
      thumbnail = thumbnail || std::max(facts.width, facts.height) == 64;
      // The margin leaves room for JPEG loss and rounding: a level of 128 accepts means from 126.5
      // to 129.5.
      EXPECT_NEAR(facts.mean, c.level, 1.5) << c.title << ": " << file.filename() << " of " << facts.width << "x"
                                            << facts.height;
    }
    EXPECT_TRUE(thumbnail) << c.title << ": the 64-pixel thumbnail of the lists is among the files";
  }
}

}  // namespace
