// What the recording page makes of beats per minute and when its tab shows that it holds data,
// without a window.
#include <gtest/gtest.h>

#include <string>

#include "sheets/recording_page.h"

namespace rec = vlmapi::RecordingRules;

namespace {

// Runs tables of cases against three functions of RecordingRules: one turns beats per minute into
// text, one reads typed text back, one decides whether the page holds data. The same marker string
// goes into each call, so the tables also fix how the marker is told apart from ordinary text. The
// checks are EXPECT, so a failing row is reported and the rows after it still run.
const std::string kRecordingMarker = "(various)";

TEST(RecordingRulesTest, BeatsPerMinuteShowAsANumberTheMarkerOrNothing) {
  struct Case {
    int bpm;
    const char* text;
  } cases[] = {{128, "128"}, {1, "1"}, {1000, "1000"}, {0, ""}, {-7, ""}, {vlmapi::kBpmDiffers, "(various)"}};
  for (const Case& c : cases) EXPECT_EQ(rec::BpmText(c.bpm, kRecordingMarker), c.text) << c.bpm;
}

TEST(RecordingRulesTest, TypedBeatsPerMinuteAreTrimmedReadAsDecimalAndKeptWithinTheSpinsRange) {
  struct Case {
    const char* what;
    const char* text;
    int bpm;
  } cases[] = {
      {"a number and a blank", "128 ", 128},
      {"blanks around", "  96\t", 96},
      {"a plus sign", "+72", 72},
      {"a negative number", "-5", 0},
      {"empty", "", 0},
      {"blanks only", "   ", 0},
      {"a sign alone", "-", 0},
      {"no number", "fast", 0},
      {"a number with letters after it", "120bpm", 0},
      {"a decimal fraction", "120.5", 0},
      {"the top of the spin", "1000", 1000},
      {"beyond the spin", "1001", 1000},
      {"beyond any integer", "99999999999999999999", 1000},
      {"the marker: the values stay as they are", "(various)", vlmapi::kBpmDiffers},
      {"the marker with a blank is typed text", "(various) ", 0},
  };
  // "128 " reads as 128 but "(various) " reads as 0, so the marker has to match exactly, before
  // blanks are trimmed. Too large a number is clamped to 1000, even when it fits no integer type;
  // it does not fall back to 0 as unreadable text does.
  for (const Case& c : cases) EXPECT_EQ(rec::ReadBpm(c.text, kRecordingMarker), c.bpm) << c.what;
}

TEST(RecordingRulesTest, ThePageHoldsDataWhenATextAFlagOrADateIsThere) {
  struct Case {
    const char* what;
    // Filled by position: the texts, the beats per minute text, the flags, the date.
    rec::Values values;
    bool content;
  } cases[] = {
      {"nothing", {}, false},
      {"a studio", {{"", "Abbey Lane Studio"}, "", {}, 0}, true},
      {"every text the marker", {{"(various)", "(various)", "(various)", "(various)", "(various)", "(various)",
                                  "(various)", "(various)", "(various)"}, "(various)", {}, 0}, false},
      {"beats per minute", {{}, "128", {}, 0}, true},
      {"live", {{}, "", {1}, 0}, true},
      {"flags that differ", {{}, "", {0, 0, 0, 0, 0, 0, 0, 2}, 0}, true},
      {"a date", {{}, "", {}, 0x7B10000}, true},
      {"dates that differ", {{}, "", {}, 1}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(rec::HasContent(c.values, kRecordingMarker), c.content) << c.what;
}

}  // namespace
