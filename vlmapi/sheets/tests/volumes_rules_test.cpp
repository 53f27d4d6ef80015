// What the volumes page makes of the records of a set, without a window: the rows read from real
// catalog records (titles, totals in frames of 1/75 s, damaged counts and times), their order, the
// number cells, the buttons' states, moving rows and the renumbering that apply writes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "edit_set_fixture.h"
#include "sheets/sheet_fields.h"
#include "sheets/volumes_page.h"

using vlmapi::VolumeItem;
namespace rules = vlmapi::VolumesRules;

namespace {

constexpr int kVolumesFrames = 75;  // a track time's frames per second

TEST(VolumesRulesTest, ATotalTimeShowsMinutesUpToAnHourAndHoursAbove) {
  // Exactly 3600 seconds still reads "60:00", and hours begin one second later with "1:00:01".
  // Zero and negative totals give an empty text. Hours are not limited to two digits.
  struct Case {
    long long seconds;
    const char* text;
  } cases[] = {
      {0, ""}, {-5, ""}, {1, "0:01"}, {59, "0:59"}, {61, "1:01"}, {3599, "59:59"}, {3600, "60:00"},
      {3601, "1:00:01"}, {3661, "1:01:01"}, {36000, "10:00:00"}, {100LL * 3600 + 59, "100:00:59"},
  };
  for (const Case& c : cases) EXPECT_EQ(rules::TimeText(c.seconds), c.text) << c.seconds;
}

TEST(VolumesRulesTest, TheNumberCellShowsPositionAndSetSizeOrTheBarePositionWhenTheSizeCannotBeRight) {
  // The position counts from 0 and the cell from 1, so position 1 in a set of five reads "2/5"
  // even when two rows are shown. The size is written only from the number of rows up to 255.
  // Outside that range the cell holds the position alone.
  struct Case {
    const char* what;
    int position, setSize, count;
    const char* text;
  } cases[] = {
      {"first of three", 0, 3, 3, "1/3"},
      {"last of three", 2, 3, 3, "3/3"},
      {"two shown of a set of five", 1, 5, 2, "2/5"},
      {"the largest counted set", 4, 255, 5, "5/255"},
      {"a set that is not counted", 0, 256, 3, "1"},
      {"a set that is not counted, later row", 2, 256, 3, "3"},
      {"a size below the rows shown (records of no one set)", 1, 1, 2, "2"},
      {"a damaged size", 0, 99999, 5, "1"},
      {"no size at all", 0, 0, 2, "1"},
      {"a negative size", 0, -3, 2, "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(rules::NumberText(c.position, c.setSize, c.count), c.text) << c.what;
}

TEST(VolumesRulesTest, MoveUpNeedsARowAboveAndMoveDownARowBelow) {
  // The pair is {up, down}. A selection of 3 among 3 rows lies outside the list and disables both,
  // just as -1 does.
  struct Case {
    int selected, count;
    rules::Buttons buttons;
  } cases[] = {
      {-1, 3, {false, false}}, {0, 3, {false, true}}, {1, 3, {true, true}}, {2, 3, {true, false}},
      {3, 3, {false, false}},  {0, 1, {false, false}}, {0, 0, {false, false}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rules::ButtonStates(c.selected, c.count), c.buttons) << c.selected << " of " << c.count;
}

// Reduces the rows to their record indexes, so that a test can compare the order alone.
std::vector<int> VolumesRecordOrder(const std::vector<VolumeItem>& volumes) {
  std::vector<int> order;
  for (const VolumeItem& v : volumes) order.push_back(v.recordIndex);
  return order;
}

TEST(VolumesRulesTest, MovingARowPastTheEndChangesNothing) {
  std::vector<VolumeItem> volumes(3);
  for (int i = 0; i < 3; ++i) volumes[static_cast<size_t>(i)].recordIndex = i;
  // Move returns the row where the disc ends up. A move that cannot be made returns the row it was
  // given, even -1, so the caller can use the result as the new selection in either case.
  EXPECT_EQ(rules::Move(volumes, 0, -1), 0);
  EXPECT_EQ(rules::Move(volumes, 2, 1), 2);
  EXPECT_EQ(rules::Move(volumes, -1, 1), -1);
  EXPECT_EQ(VolumesRecordOrder(volumes), (std::vector<int>{0, 1, 2}));
  // This move is possible, which shows that the three refused ones left the list usable.
  EXPECT_EQ(rules::Move(volumes, 1, 1), 2);
  EXPECT_EQ(VolumesRecordOrder(volumes), (std::vector<int>{0, 2, 1}));
}

class VolumesRulesCatalogTest : public editsettest::EditSetCatalogTest {
 protected:
  // An album with a disc number, a set size and tracks {title, frames}.
  void StoreVolume(plat::DWORD id, int discNumber, int setSize, const std::vector<std::pair<std::string, int>>& tracks,
                   std::optional<int> trackCount = std::nullopt) {
    // Index 0 addresses the album's own fields, and tracks are addressed from 1.
    StoreAlbum(id, [&](const vlmapi::CRecordRef& ref) {
      ref.SetText(vlmapi::kFieldTitle, 0, "Collected Works");
      ref.SetInt(vlmapi::kFieldVolumeDiscNumber, 0, discNumber);
      ref.SetInt(vlmapi::kFieldDiscsInSet, 0, setSize);
      // A given track count replaces the true one without changing the tracks written below, which
      // is how a case makes the two disagree.
      ref.SetInt(vlmapi::kFieldTrackCount, 0, trackCount.value_or(static_cast<int>(tracks.size())));
      for (size_t i = 0; i < tracks.size(); ++i) {
        // An empty title is not stored at all, so the reader meets a missing field and has to make
        // up a name such as "Track02".
        if (!tracks[i].first.empty()) ref.SetText(vlmapi::kFieldTrackTitle, static_cast<int>(i) + 1, tracks[i].first.c_str());
        ref.SetInt(vlmapi::kFieldTrackTime, static_cast<int>(i) + 1, tracks[i].second);
      }
    });
  }
};

TEST_F(VolumesRulesCatalogTest, ARowListsTheFirstSixteenTitlesAndTheirTotalTime) {
  // Frames are added up before they become seconds: 60 * 75 + 61 * 75 = 9075 frames are 121
  // seconds, or "2:01", and 149 frames are 1 second. One track with a time of zero or less blanks
  // the total but leaves the titles. A track count of 5000 or -2 blanks both.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> tracks;
    std::optional<int> trackCount;  // none: as many as tracks
    std::string titles;
    std::string time;
  } cases[] = {
      {"two tracks", {{"Overture", 60 * kVolumesFrames}, {"Finale", 61 * kVolumesFrames}}, std::nullopt, "Overture / Finale", "2:01"},
      {"an untitled track", {{"Intro", 75}, {"", 75}}, std::nullopt, "Intro / Track02", "0:02"},
      {"an hour exactly", {{"Long", 3000 * kVolumesFrames}, {"Coda", 600 * kVolumesFrames}}, std::nullopt, "Long / Coda", "60:00"},
      {"an hour and a second", {{"Long", 3000 * kVolumesFrames}, {"Coda", 601 * kVolumesFrames}}, std::nullopt, "Long / Coda", "1:00:01"},
      {"frames short of a second are left out", {{"One", 75 + 74}}, std::nullopt, "One", "0:01"},
      {"a track of time 0", {{"A", 7500}, {"B", 0}}, std::nullopt, "A / B", ""},
      {"a track of unknown time", {{"A", 7500}, {"B", -1}}, std::nullopt, "A / B", ""},
      {"a damaged negative time", {{"A", 7500}, {"B", -4500}}, std::nullopt, "A / B", ""},
      {"no tracks", {}, 0, "", ""},
      {"a damaged track count", {{"A", 7500}}, 5000, "", ""},
      {"a negative track count", {{"A", 7500}}, -2, "", ""},
  };
  plat::DWORD id = 0x710000;
  for (const Case& c : cases) {
    // Each case has a record of its own, so no fields of an earlier case can show through.
    id += 0x100;
    StoreVolume(id, 1, 2, c.tracks, c.trackCount);
    std::unique_ptr<vlmapi::CRecordRef> ref(OpenRef(id));
    // The index 4 is arbitrary. ReadVolume only has to hand it back in the row.
    const VolumeItem item = rules::ReadVolume(ref.get(), 4);
    EXPECT_EQ(item.titles, c.titles) << c.what;
    EXPECT_EQ(item.time, c.time) << c.what;
    EXPECT_EQ(item.recordIndex, 4) << c.what;
  }
}

TEST_F(VolumesRulesCatalogTest, ARecordOfTwentyTracksListsSixteenAndTimesThoseSixteen) {
  std::vector<std::pair<std::string, int>> tracks;
  std::string expected;
  for (int i = 1; i <= 20; ++i) {
    tracks.emplace_back("T" + std::to_string(i), 60 * kVolumesFrames);
    // Builds "T1 / T2 / ... / T16", with no separator before the first title.
    if (i <= 16) expected += (i > 1 ? " / T" : "T") + std::to_string(i);
  }
  StoreVolume(0x720000, 1, 2, tracks);
  std::unique_ptr<vlmapi::CRecordRef> ref(OpenRef(0x720000));
  const VolumeItem item = rules::ReadVolume(ref.get(), 0);
  EXPECT_EQ(item.titles, expected);
  // The total covers the 16 minutes of the listed tracks, not the 20 minutes of the record.
  EXPECT_EQ(item.time, "16:00");
}

TEST_F(VolumesRulesCatalogTest, AMissingRecordIsDiscOneWithoutTexts) {
  // A null pointer and a reference without a record are treated alike, so a set with an unreadable
  // disc can still be listed.
  const VolumeItem none = rules::ReadVolume(nullptr, 2);
  EXPECT_EQ(none.discNumber, 1);
  EXPECT_EQ(none.recordIndex, 2);
  EXPECT_TRUE(none.titles.empty());
  vlmapi::CRecordRef empty;  // a record that could not be opened
  EXPECT_EQ(rules::ReadVolume(&empty, 0).discNumber, 1);
}

TEST_F(VolumesRulesCatalogTest, DiscsNumberedTwoOneThreeListInNumberOrderAndTheLastMovedToTheTopRenumbersAllThree) {
  StoreVolume(0x730000, 2, 3, {{"Second", 7500}});
  StoreVolume(0x730100, 1, 3, {{"First", 7500}});
  StoreVolume(0x730200, 3, 3, {{"Third", 7500}});
  editsettest::TestEditSet set;
  // The order of these ids sets the record indexes: 0 is the disc numbered 2, 1 the disc numbered
  // 1, and 2 the disc numbered 3.
  InitSet(set, {0x730000, 0x730100, 0x730200});
  std::vector<VolumeItem> volumes = rules::ReadVolumes(set);
  EXPECT_EQ(VolumesRecordOrder(volumes), (std::vector<int>{1, 0, 2}));
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(volumes[0].titles, "First");

  // The returned row is fed into the next move, so the same disc travels from row 2 to 1 and then
  // to 0.
  int selected = rules::Move(volumes, 2, -1);
  selected = rules::Move(volumes, selected, -1);
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(VolumesRecordOrder(volumes), (std::vector<int>{2, 1, 0}));
  // Each pair is {record index, new number}, in row order. Renumber also puts the new numbers into
  // the rows, which is why a second call finds nothing to change.
  const std::vector<std::pair<int, int>> changes = rules::Renumber(volumes);
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{2, 1}, {1, 2}, {0, 3}})) << "every disc gets a new number";
  EXPECT_TRUE(rules::Renumber(volumes).empty()) << "numbered rows are not written again";
}

TEST_F(VolumesRulesCatalogTest, OnlyTheDiscsWhoseNumberChangesAreRenumbered) {
  StoreVolume(0x740000, 1, 3, {{"A", 7500}});
  StoreVolume(0x740100, 2, 3, {{"B", 7500}});
  StoreVolume(0x740200, 3, 3, {{"C", 7500}});
  editsettest::TestEditSet set;
  InitSet(set, {0x740000, 0x740100, 0x740200});
  std::vector<VolumeItem> volumes = rules::ReadVolumes(set);
  // Moving B below C gives A, C, B. A is still number 1 and is left out, while C goes from 3 to 2
  // and B from 2 to 3.
  rules::Move(volumes, 1, 1);
  EXPECT_EQ(rules::Renumber(volumes), (std::vector<std::pair<int, int>>{{2, 2}, {1, 3}}));
}

}  // namespace
