// The CD's units of time and the CD-Text pack types are named once; these cases pin the names to
// the numbers the discs and drives use, and the conversions between frame counts and MSF.
#include <gtest/gtest.h>

#include "plat/cd/cd_text.h"
#include "plat/cd/cd_time.h"

namespace {

using namespace plat;

// The derived values follow from the basic ones: 60 * 75 = 4500 frames a minute and 2 * 75 = 150
// for the lead-in. An audio frame holds 44100 / 75 = 588 stereo samples of 4 bytes, which makes
// 2352.
TEST(CdTimeTest, UnitsAreTheNumbersOfTheDisc) {
  struct Case {
    const char* what;
    long value;
    long expected;
  } cases[] = {
      {"frames per second", cdtime::kFramesPerSecond, 75},
      {"seconds per minute", cdtime::kSecondsPerMinute, 60},
      {"frames per minute", cdtime::kFramesPerMinute, 4500},
      {"lead-in frames (two seconds)", cdtime::kLeadInFrames, 150},
      {"bytes per audio frame", cdtime::kBytesPerFrame, 2352},
      {"CD-Text pack bytes", cdtext::kPackBytes, 18},
      {"CD-Text text bytes per pack", cdtext::kPackTextBytes, 12},
      {"title pack", cdtext::kPackTitle, 0x80},
      {"performer pack", cdtext::kPackPerformer, 0x81},
      {"songwriter pack", cdtext::kPackSongwriter, 0x82},
      {"composer pack", cdtext::kPackComposer, 0x83},
      {"arranger pack", cdtext::kPackArranger, 0x84},
      {"message pack", cdtext::kPackMessage, 0x85},
      {"disc id pack", cdtext::kPackDiscId, 0x86},
      {"genre pack", cdtext::kPackGenre, 0x87},
      {"TOC pack", cdtext::kPackTocInfo, 0x88},
      {"second TOC pack", cdtext::kPackTocInfo2, 0x89},
      {"closed information pack", cdtext::kPackClosedInfo, 0x8D},
      {"UPC and ISRC pack", cdtext::kPackUpcIsrc, 0x8E},
      {"size information pack", cdtext::kPackSizeInfo, 0x8F},
  };
  // EXPECT rather than ASSERT lets one run report each wrong constant, with its label.
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
}

// The values sit on both sides of each carry: 74 and 75, 4499 and 4500. 4510 splits into one
// minute, no seconds and 10 frames. 1152000 is 256 * 4500, so the plain split must keep a minute
// count that no longer fits a byte.
TEST(CdTimeTest, FrameCountsSplitIntoMinutesSecondsAndFramesAndBack) {
  struct Case {
    long frames;
    long minutes, seconds, frame;
  } cases[] = {
      {0, 0, 0, 0},         {74, 0, 0, 74},      {75, 0, 1, 0},           {4499, 0, 59, 74},
      {4500, 1, 0, 0},      {4510, 1, 0, 10},    {333000, 74, 0, 0},      {1152000, 256, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cdtime::MinutesOfFrames(c.frames), c.minutes) << c.frames;
    EXPECT_EQ(cdtime::SecondsOfFrames(c.frames), c.seconds) << c.frames;
    EXPECT_EQ(cdtime::FrameInSecond(c.frames), c.frame) << c.frames;
    EXPECT_EQ(cdtime::FramesFromMsf(c.minutes, c.seconds, c.frame), c.frames) << c.frames;
  }
}

TEST(CdTimeTest, PackedTimesConvertToFrameCounts) {
  // 2:03:04 is 9000 + 225 + 4 = 9229 frames; the fields differ so that a swapped pair would show.
  EXPECT_EQ(cdtime::PackedMsfToFrames(cdtime::PackMsf(2, 3, 4)), 2 * 4500 + 3 * 75 + 4);
  EXPECT_EQ(cdtime::FramesToPackedMsf(2 * 4500 + 3 * 75 + 4), cdtime::PackMsf(2, 3, 4));
  EXPECT_EQ(cdtime::PackedTmsfToFrames(cdtime::PackTmsf(9, 2, 3, 4)), 2 * 4500 + 3 * 75 + 4);
  EXPECT_EQ(cdtime::PackedTmsfToFrames(cdtime::PackTmsf(1, 2, 3, 4)), cdtime::PackedTmsfToFrames(cdtime::PackTmsf(77, 2, 3, 4)))
      << "the track number is not part of the time";
  // 1152075 frames are 256:01:00. A packed minute has eight bits, so 256 becomes 0 while the
  // second survives.
  EXPECT_EQ(cdtime::FramesToPackedMsf(1152000 + 75), cdtime::PackMsf(0, 1, 0)) << "minutes above 255 wrap";
}

}  // namespace
