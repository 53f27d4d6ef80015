// The picture control's fit and pan rules, the cover-image clipboard block with its refusals, the
// JPEG quality of the profile, and pictures between the DIB convention and QImage.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>

#include "sheets/generic_picture_page.h"
#include "sheets/picture_clipboard.h"
#include "sheets/picture_image.h"
#include "vlmapi/picture_ctrl.h"

namespace {

using vlmapi::CoverBlockResult;

// The room is the client less one pixel of edge on each side, and the tighter direction sets the
// scale. 600 x 300 in a client of 402 x 102 would be 400 x 200 by width, too tall for 100, so the
// height decides and gives 200 x 100. Fractions are cut: 201 x 100 becomes 200 x 99, from 99.5. A
// result of {0, 0} means that there is nothing to shrink, or no picture or no room.
TEST(PictureFitRules, LargePicturesShrinkToTheClientLessItsEdgeKeepingTheirShape) {
  struct Case {
    const char* what;
    int width, height, clientWidth, clientHeight;
    vlmapi::PictureFitSize fit;
  };
  const Case cases[] = {
      {"wide picture in a square", 1000, 500, 202, 202, {200, 100}},
      {"tall picture in a square", 500, 1000, 202, 202, {100, 200}},
      {"fits exactly within the edge", 200, 200, 202, 202, {0, 0}},
      {"smaller than the client", 120, 80, 202, 202, {0, 0}},
      {"one pixel too wide", 201, 100, 202, 202, {200, 99}},
      {"tall picture in a wide client", 100, 300, 202, 102, {33, 100}},
      {"taller than a wide client allows", 600, 300, 402, 102, {200, 100}},
      {"no room at all", 50, 50, 2, 2, {0, 0}},
      {"no picture", 0, 0, 202, 202, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vlmapi::FitPictureSize(c.width, c.height, c.clientWidth, c.clientHeight), c.fit) << c.what;
}

// The offset is startOffset + start - now, held between 0 and picture - view. From 120, a drag
// from 50 to 80 gives 90; from 250, a drag from 100 to -400 would give 750 and stops at 500 - 200
// = 300. When the picture is no larger than the view, the offset stays 0.
TEST(PictureFitRules, PanningStopsAtThePictureEdgesAndNeverForAPictureNarrowerThanTheView) {
  struct Case {
    const char* what;
    int startOffset, start, now, picture, view, offset;
  };
  const Case cases[] = {
      {"drag left shows more of the right", 0, 100, 60, 500, 200, 40},
      {"drag right from the start stops at 0", 0, 100, 180, 500, 200, 0},
      {"drag far left stops at picture - view", 250, 100, -400, 500, 200, 300},
      {"drag back from an offset", 120, 50, 80, 500, 200, 90},
      {"picture narrower than the view", 0, 100, 10, 150, 200, 0},
      {"picture as wide as the view", 0, 100, 10, 200, 200, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vlmapi::PanOffset(c.startOffset, c.start, c.now, c.picture, c.view), c.offset) << c.what;
}

// Both ends of the range are accepted, hence the pairs 9 and 10, 100 and 101. A value outside is
// replaced by 80, not moved to the nearer end.
TEST(PictureJpegQualityRule, OnlyTenToHundredIsTakenAnythingElseIsEighty) {
  const struct {
    long stored;
    int quality;
  } cases[] = {{5, 80}, {150, 80}, {9, 80}, {10, 10}, {55, 55}, {100, 100}, {101, 80}, {0, 80}, {-20, 80}};
  for (const auto& c : cases) EXPECT_EQ(vlmapi::PictureJpegQuality(c.stored), c.quality) << c.stored;
}

// Builds a block by hand whose count need not match its data, which MakeCoverImageBlock would not
// do. The low byte goes first: a count of 5 becomes 05 00 00 00.
QByteArray CoverBlockWithCount(std::uint32_t count, const QByteArray& data) {
  QByteArray block(4, '\0');
  for (int i = 0; i < 4; ++i) block[i] = static_cast<char>(count >> (8 * i));
  return block + data;
}

TEST(CoverImageBlock, HoldsALittleEndianCountAndTheBytesAndReadsBackExactly) {
  // Zero bytes in the middle and a 0xFF 0xD9 at the end show a copy that stops at a terminator or
  // loses the tail. The 13 bytes give the count 0x0D.
  const plat::BYTE jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0xFF, 0xD9};
  const QByteArray block = vlmapi::MakeCoverImageBlock(jpeg, sizeof jpeg);
  ASSERT_EQ(block.size(), 4 + static_cast<qsizetype>(sizeof jpeg));
  EXPECT_EQ(QByteArray(block.constData(), 4), QByteArray("\x0D\x00\x00\x00", 4));
  EXPECT_EQ(std::memcmp(block.constData() + 4, jpeg, sizeof jpeg), 0);

  vlmimg::MallocBytes bytes;
  unsigned count = 0;
  ASSERT_EQ(vlmapi::ReadCoverImageBlock(block, &bytes, &count), CoverBlockResult::kOk);
  ASSERT_EQ(count, sizeof jpeg);
  EXPECT_EQ(std::memcmp(bytes.get(), jpeg, sizeof jpeg), 0);
}

// A count may be smaller than the data, and the rest is then ignored, but never larger. For a
// count of 0xFFFFFFFF, adding the four count bytes in 32 bits would wrap round to 3 and seem to
// fit, so that case guards the comparison.
TEST(CoverImageBlock, ABlockIsReadOnlyUpToItsOwnEndWhateverItsCountClaims) {
  const QByteArray data("\xFF\xD8\xFF\xD9", 4);
  struct Case {
    const char* what;
    QByteArray block;
    CoverBlockResult result;
    unsigned count;
  };
  const Case cases[] = {
      {"count equal to the data", CoverBlockWithCount(4, data), CoverBlockResult::kOk, 4},
      {"count below the data (padding behind it)", CoverBlockWithCount(2, data), CoverBlockResult::kOk, 2},
      {"count one beyond the data", CoverBlockWithCount(5, data), CoverBlockResult::kCountBeyondData, 0},
      {"count of 4 GiB - 1", CoverBlockWithCount(0xFFFFFFFFu, data), CoverBlockResult::kCountBeyondData, 0},
      {"count 0", CoverBlockWithCount(0, {}), CoverBlockResult::kOk, 0},
      {"no room for the count", QByteArray("\x04\x00", 2), CoverBlockResult::kTooShort, 0},
      {"empty block", QByteArray(), CoverBlockResult::kTooShort, 0},
  };
  for (const Case& c : cases) {
    vlmimg::MallocBytes bytes;
    unsigned count = 0;
    EXPECT_EQ(vlmapi::ReadCoverImageBlock(c.block, &bytes, &count), c.result) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
    // A count of 0 is a valid block, yet it yields no buffer, just like a refusal. Callers have to
    // tell the two apart by the result.
    if (c.result != CoverBlockResult::kOk || c.count == 0) {
      EXPECT_EQ(bytes, nullptr) << c.what;
    } else {
      EXPECT_EQ(std::memcmp(bytes.get(), data.constData(), c.count), 0) << c.what;
    }
  }
}

// The count is honest here, so kTooLarge can only come from the size limit, by a single byte, and
// not from the check against the data.
TEST(CoverImageBlock, APictureAboveTheLimitIsRefusedEvenWhenTheBlockHoldsIt) {
  const QByteArray huge(static_cast<qsizetype>(vlmapi::kMaxPictureBytes) + 1, '\x55');
  vlmimg::MallocBytes bytes;
  unsigned count = 0;
  EXPECT_EQ(vlmapi::ReadCoverImageBlock(CoverBlockWithCount(static_cast<std::uint32_t>(huge.size()), huge), &bytes,
                                        &count),
            CoverBlockResult::kTooLarge);
  EXPECT_EQ(bytes, nullptr);
}

TEST(PictureImageConversion, RowsAndChannelsSurviveTheWayThroughABottomUpBitmap) {
  // Odd width, so that the DIB rows carry padding.
  QImage image(3, 2, QImage::Format_RGB32);
  const QRgb colours[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                              {qRgb(10, 20, 30), qRgb(200, 100, 50), qRgb(1, 2, 3)}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) image.setPixel(x, y, colours[y][x]);

  vlmimg::BitmapPtr bitmap = vlmapi::BitmapFromImage(image);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->info.bmiHeader.biBitCount, 24);
  // Bottom-up: the first stored row is the image's last, as B,G,R.
  EXPECT_EQ(bitmap->bits[0], 30);
  EXPECT_EQ(bitmap->bits[1], 20);
  EXPECT_EQ(bitmap->bits[2], 10);
  // The way back has to undo the row order, the B,G,R order and the padding: a row of 3 pixels
  // takes 9 bytes and is stored in 12.
  const QImage back = vlmapi::ImageFromBitmap(*bitmap);
  ASSERT_EQ(back.size(), image.size());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back.pixel(x, y), colours[y][x]) << x << "," << y;
}

// A 4 x 4 picture at 24 bits needs 4 rows of 12 bytes, 48 in all, and 47 are refused. At 8 bits
// the same buffer would be more than large enough, so that refusal is due to the depth.
TEST(PictureImageConversion, DibsWithTooFewBitsOrAnotherDepthAreRefused) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, 4, 4, 24);
  std::vector<vlmimg::BYTE> bits(vlmimg::DibStride24(4) * 4, 0);
  EXPECT_FALSE(vlmapi::ImageFromDib(bits.data(), bits.size(), info).isNull());
  EXPECT_TRUE(vlmapi::ImageFromDib(bits.data(), bits.size() - 1, info).isNull());
  vlmimg::FillDibHeader(&info, 4, 4, 8);
  EXPECT_TRUE(vlmapi::ImageFromDib(bits.data(), bits.size(), info).isNull());
  EXPECT_EQ(vlmapi::BitmapFromImage(QImage()), nullptr);
}

}  // namespace
