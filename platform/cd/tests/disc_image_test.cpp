// The disc-image maker, checked with libcdio's cd-info: what a test believes about its images
// must be what an outside reader sees.
#include <cstdio>
#include <regex>

#include "cd_fixture.h"
#include "vlmtest/child_process.h"

namespace {

// Derives from the plain isolated test, not from CdFixture, because the image maker is checked
// without any drive or MCI device.
class DiscImageTest : public vlmtest::IsolatedTest {
 protected:
  std::string CdInfo(const std::string& option, const std::filesystem::path& file) {
    auto child = vlmtest::ChildProcess::Spawn({"cd-info", "--no-header", "--no-device-info", option, file.string()});
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a string.
    EXPECT_EQ(0, child.Wait());
    return child.output();
  }
};

TEST_F(DiscImageTest, CdInfoSeesTheTracksTypesAndCdText) {
  // The lengths are uneven on purpose of the sums below: 151 frames is two seconds and one frame,
  // so the next track does not start on a whole second.
  discimage::Disc disc = discimage::ToneDisc({300, 75, 151});
  disc.title = "Generated Disc";
  disc.performer = "The Oscillators";
  disc.tracks[0].title = "Low";
  disc.tracks[1].title = "Middle";
  disc.tracks[1].performer = "Guest Sine";
  discimage::Track data;
  data.data = true;
  data.frames = 60;
  disc.tracks.push_back(data);
  auto image = discimage::WriteCueBin(env_.root(), "gen", disc);
  // Each start is the sum of the lengths before it: 300, 300 + 75 = 375, 375 + 151 = 526. The 60
  // data frames put the lead-out at 586.
  EXPECT_EQ((std::vector<long>{0, 300, 375, 526}), image.startLsn);
  EXPECT_EQ(586, image.leadoutLsn);
  EXPECT_EQ(586u * 2352, std::filesystem::file_size(image.bin));

  std::string out = CdInfo("--cue-file", image.cue);
  // The printed times include the 150 lead-in frames and the sector numbers do not: sector 526 is
  // frame 676, which is 9 * 75 + 1, hence 00:09:01.
  EXPECT_NE(std::string::npos, out.find("  1: 00:02:00  000000 audio")) << out;
  EXPECT_NE(std::string::npos, out.find("  2: 00:06:00  000300 audio")) << out;
  EXPECT_NE(std::string::npos, out.find("  3: 00:07:00  000375 audio")) << out;
  EXPECT_NE(std::string::npos, out.find("  4: 00:09:01  000526 data")) << out;
  EXPECT_NE(std::string::npos, out.find("170: 00:09:61  000586 leadout")) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("CD-TEXT for Disc:\\s+TITLE: Generated Disc\\s+PERFORMER: The Oscillators")))
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("CD-TEXT for Track  2:\\s+TITLE: Middle\\s+PERFORMER: Guest Sine"))) << out;

  // The same image described by a cdrdao TOC has to show the same positions as the cue sheet.
  auto toc = discimage::WriteCdrdaoToc(image, disc, "gen");
  std::string fromToc = CdInfo("--toc-file", toc);
  EXPECT_NE(std::string::npos, fromToc.find("  2: 00:06:00  000300 audio")) << fromToc;
  EXPECT_NE(std::string::npos, fromToc.find("170: 00:09:61  000586 leadout")) << fromToc;
}

TEST_F(DiscImageTest, SilentTracksAreHolesAndTonesDiffer) {
  discimage::Disc disc = discimage::ToneDisc({10, 10, 10});
  disc.tracks[2].silent = true;
  auto image = discimage::WriteCueBin(env_.root(), "s", disc);
  // The end frame is exclusive, so 0 to 10 and 10 to 20 are exactly the first two tracks.
  std::string one = discimage::ReadFrames(image, 0, 10), two = discimage::ReadFrames(image, 10, 20);
  std::string three = discimage::ReadFrames(image, 20, 30);
  EXPECT_NE(one, two);
  EXPECT_EQ(std::string(10 * 2352, '\0'), three);
  // Rules out that the silent track matches only because all the data is zero.
  EXPECT_NE(std::string(10 * 2352, '\0'), one);
}

TEST_F(DiscImageTest, DiscsThatCannotBeWrittenAreRefused) {
  // Four reasons for refusal: a double quote in the title, which would end the quoted text of a
  // cue sheet; no tracks at all; 100 tracks where a CD allows 99; and a track without frames. The
  // discs are built outside EXPECT_THROW, so the exception has to come from the writer.
  discimage::Disc quoted = discimage::ToneDisc({10});
  quoted.title = "say \"hi\"";
  discimage::Disc empty;
  discimage::Disc tooLong = discimage::ToneDisc(std::vector<long>(100, 10));
  discimage::Disc zero = discimage::ToneDisc({10, 0});
  for (const auto* disc : {&quoted, &empty, &tooLong, &zero})
    EXPECT_THROW(discimage::WriteCueBin(env_.root(), "bad", *disc), std::invalid_argument);
}

}  // namespace
