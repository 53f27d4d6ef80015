// The disc sheet's caption, navigation buttons and content marks, without widgets.
#include <gtest/gtest.h>

#include "sheets/disc_sheet_model.h"
#include "vlmtest/ui_support.h"

using vlmapi::DiscSheetScope;

namespace {

// The single track is zero-based and -1 stands for none: Scope(1, false, 1, 2, 10) is one disc
// with its third track selected out of ten.
DiscSheetScope Scope(int records, bool set, int selected, int single, int trackCount) {
  DiscSheetScope s;
  s.recordCount = records;
  s.volumeSet = set;
  s.selectionCount = selected;
  s.singleTrack = single;
  s.trackCount = trackCount;
  return s;
}

}  // namespace

TEST(DiscSheetModel, TheCaptionNamesWhatIsEditedInTheLanguageLibrarysWords) {
  // The expected captions are English, so the test stops here if that library does not load,
  // before every row fails for the same reason.
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  struct Case {
    const char* what;
    DiscSheetScope scope;
    const char* caption;
  };
  // Track index 2 is shown as 3. With a count of 0 or -1 there is no sensible "of N", and the
  // caption falls back to plain "Track Properties".
  const Case cases[] = {
      {"one disc", Scope(1, false, 0, -1, -1), "Disc Properties"},
      {"three discs", Scope(3, false, 0, -1, -1), "Properties of 3 Discs"},
      {"three discs of one set", Scope(3, true, 0, -1, -1), "Properties of a Set of 3 Discs"},
      {"two selected tracks", Scope(1, false, 2, -1, 10), "Properties of 2 Tracks"},
      {"track 3 of 10", Scope(1, false, 1, 2, 10), "Properties of Track 3 of 10"},
      {"one track, count unknown", Scope(1, false, 1, 2, 0), "Track Properties"},
      {"one track, count negative", Scope(1, false, 1, 0, -1), "Track Properties"},
  };
  for (const Case& c : cases) EXPECT_EQ(vlmapi::DiscSheetCaption(c.scope), c.caption) << c.what;
}

TEST(DiscSheetModel, NavigationFollowsTheTrackOrWhatTheEditSetOffers) {
  struct Case {
    const char* what;
    DiscSheetScope scope;
    bool canPrev, canNext;
    bool previous, next;
    int stepBack, stepOn;
  };
  // In the track rows the edit set's answers are chosen to disagree with the expected buttons
  // somewhere, which proves they are ignored while tracks are selected. A step of -1 means there
  // is no track to go to: from index 9 of 10 the step back is 8 and the step on is -1. In disc
  // mode the buttons copy the edit set and both steps are -1.
  const Case cases[] = {
      {"track 3 of 10", Scope(1, false, 1, 2, 10), false, false, true, true, 1, 3},
      {"the first track", Scope(1, false, 1, 0, 10), true, true, false, true, -1, 1},
      {"the last track", Scope(1, false, 1, 9, 10), true, true, true, false, 8, -1},
      {"the only track", Scope(1, false, 1, 0, 1), true, true, false, false, -1, -1},
      {"a track of an unknown count", Scope(1, false, 1, 0, -1), true, true, false, false, -1, -1},
      {"several tracks", Scope(1, false, 3, -1, 10), true, true, false, false, -1, -1},
      {"disc mode: the set says", Scope(1, false, 0, -1, -1), true, false, true, false, -1, -1},
      {"disc mode: the set says, other way", Scope(2, false, 0, -1, -1), false, true, false, true, -1, -1},
  };
  for (const Case& c : cases) {
    const vlmapi::NavigationState state = vlmapi::DiscSheetNavigation(c.scope, c.canPrev, c.canNext);
    EXPECT_EQ(state.previous, c.previous) << c.what;
    EXPECT_EQ(state.next, c.next) << c.what;
    EXPECT_EQ(vlmapi::DiscSheetTrackStep(c.scope, -1), c.stepBack) << c.what;
    EXPECT_EQ(vlmapi::DiscSheetTrackStep(c.scope, +1), c.stepOn) << c.what;
  }
}

TEST(DiscSheetModel, TheMarkIsATriangleInTheTabsBottomRightCorner) {
  // A tab at x 10..59, y 2..23: its window edges are right 60 and bottom 24.
  const QRect tab(10, 2, 50, 22);
  struct Case {
    const char* what;
    bool selected;
    std::vector<vlmapi::MarkColumn> columns;
  };
  // Each column further left starts one row lower while the bottom row stays fixed. The selected
  // mark begins at x = 60 - 2 = 58 with rows 18 to 22 and ends at x = 54 with row 22 alone, so
  // both row bounds are inclusive.
  const Case cases[] = {
      {"selected: five columns from right - 2, rows bottom - 6 to bottom - 2", true,
       {{58, 18, 22}, {57, 19, 22}, {56, 20, 22}, {55, 21, 22}, {54, 22, 22}}},
      {"other: four columns from right - 3, rows bottom - 4 to bottom - 1", false,
       {{57, 20, 23}, {56, 21, 23}, {55, 22, 23}, {54, 23, 23}}},
  };
  for (const Case& c : cases) {
    const auto columns = vlmapi::TabMarkColumns(tab, c.selected);
    // A different column count ends the test here, because the loop below indexes both lists by
    // the same number.
    ASSERT_EQ(columns.size(), c.columns.size()) << c.what;
    for (size_t i = 0; i < columns.size(); ++i) {
      EXPECT_EQ(columns[i].x, c.columns[i].x) << c.what << " column " << i;
      EXPECT_EQ(columns[i].top, c.columns[i].top) << c.what << " column " << i;
      EXPECT_EQ(columns[i].bottom, c.columns[i].bottom) << c.what << " column " << i;
    }
  }
}
