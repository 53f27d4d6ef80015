/*
 * Checks in memory, without a catalog, how a track list labels its tracks, how it maps them to the
 * rows of a grid with group headers, and which album ids allow edits. WithSides builds the lists
 * from side flags alone, and the tests then change or add entries where they need groups or a
 * further track. Tracks and rows count from 0; an index out of range yields an empty label or -1.
 */
#include "sheets/track_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vlmapi::kGroupBegins;
using vlmapi::kGroupContinues;
using vlmapi::kGroupNone;
using vlmapi::TrackList;

TrackList WithSides(const std::vector<int>& sideStarts) {
  TrackList list;
  for (size_t i = 0; i < sideStarts.size(); ++i) {
    vlmapi::TrackEntry entry;
    entry.title = "T" + std::to_string(i + 1);
    entry.sideStart = sideStarts[i];
    list.entries.push_back(entry);
  }
  return list;
}

std::vector<std::string> Labels(const TrackList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.NumberLabel(i));
  return out;
}

TEST(TrackListTest, NumberLabelsFollowTheSides) {
  struct Case {
    std::vector<int> sideStarts;
    std::vector<std::string> labels;
  };
  // The letter counts the sides begun so far and the number restarts on each side. A side with a
  // single track gets no number, hence "C." for the last track of the first case.
  const std::vector<Case> cases = {
      {{1, 0, 0, 1, 0, 1}, {"A1.", "A2.", "A3.", "B1.", "B2.", "C."}},
      // Without a side on the first track no side counts.
      {{0, 0, 0, 1, 0, 1}, {"1.", "2.", "3.", "4.", "5.", "6."}},
      {{1}, {"A."}},
      {{1, 1, 1}, {"A.", "B.", "C."}},
  };
  for (const Case& c : cases) EXPECT_EQ(Labels(WithSides(c.sideStarts)), c.labels);
}

TEST(TrackListTest, SideLettersStopAtZ) {
  // All 30 tracks start a side, so index 25 is the 26th side and takes the last letter; later
  // sides keep it.
  TrackList list = WithSides(std::vector<int>(30, 1));
  EXPECT_EQ(list.NumberLabel(25), "Z.");
  EXPECT_EQ(list.NumberLabel(29), "Z.");
  // The added entry starts no side and joins the last one. That side now has two tracks, so index
  // 29 changes from "Z." to "Z1.".
  list.entries.push_back({});
  EXPECT_EQ(list.NumberLabel(29), "Z1.");
  EXPECT_EQ(list.NumberLabel(30), "Z2.");
}

TEST(TrackListTest, TrackLabelsForTheCreditLists) {
  const TrackList list = WithSides({1, 0, 1});
  EXPECT_EQ(list.TrackLabel(0), "A1. T1");
  EXPECT_EQ(list.TrackLabel(2), "B. T3");
  EXPECT_EQ(WithSides({0, 0}).TrackLabel(1), "2. T2");
  EXPECT_EQ(list.TrackLabel(3), "");
  EXPECT_EQ(list.NumberLabel(-1), "");
}

TEST(TrackListTest, HeaderRowsStandBeforeTheTracksThatBeginGroups) {
  TrackList list = WithSides({0, 0, 0, 0, 0});
  const int states[] = {kGroupBegins, kGroupContinues, kGroupNone, kGroupBegins, kGroupContinues};
  for (int i = 0; i < 5; ++i) list.entries[static_cast<size_t>(i)].groupState = states[i];
  // Five tracks plus a header for each of the two that begin a group.
  ASSERT_EQ(list.RowCount(), 7);
  const std::vector<std::pair<int, bool>> rows = {{0, true}, {0, false}, {1, false}, {2, false},
                                                  {3, true}, {3, false}, {4, false}};
  for (int row = 0; row < 7; ++row) {
    const vlmapi::TrackRow got = list.RowToTrack(row);
    EXPECT_EQ(got.track, rows[static_cast<size_t>(row)].first) << row;
    EXPECT_EQ(got.header, rows[static_cast<size_t>(row)].second) << row;
  }
  // TrackToRow gives the row of the track itself, never its header: track 3 has two headers above
  // it and stands in row 5.
  const int trackRows[] = {1, 2, 3, 5, 6};
  for (int track = 0; track < 5; ++track) EXPECT_EQ(list.TrackToRow(track), trackRows[track]) << track;
  EXPECT_EQ(list.RowToTrack(7).track, -1);
  EXPECT_EQ(list.RowToTrack(-1).track, -1);
  EXPECT_EQ(list.TrackToRow(5), -1);
}

TEST(TrackListTest, WhichAlbumsMayChangeTheirTracks) {
  struct Case {
    plat::DWORD id;
    bool editable;
    bool cd;
  };
  // The low byte of the id decides, and the cases sit at the edges of its ranges: 0x01 and 0x63
  // are CD albums, 0x00, 0x66 and 0xC8 are editable, and 0x64, 0x65, 0xC9 and 0xFF are neither.
  const Case cases[] = {{0x1200, true, false},  {0x1201, false, true}, {0x1263, false, true},
                        {0x1264, false, false}, {0x1265, false, false}, {0x1266, true, false},
                        {0x12C8, true, false},  {0x12C9, false, false}, {0x12FF, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(vlmapi::IsTrackListEditable(c.id), c.editable) << std::hex << c.id;
    EXPECT_EQ(vlmapi::IsCdAlbum(c.id), c.cd) << std::hex << c.id;
  }
}

}  // namespace
