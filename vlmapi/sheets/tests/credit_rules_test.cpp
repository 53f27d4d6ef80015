// The rules of a credit's tracks without windows: which credits a track has, merging a track's
// credits back into the disc's list, and the clicks of the tracks drop-down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheets/credit_list.h"

namespace {

using vlmimg::CCredit;
using vlmimg::CCreditArray;

// With an empty track list the flag decides: true means all tracks, false means none. With a list
// the list decides, and the flag stays true unless a test says otherwise.
CCredit Credit(const char* name, int role, std::vector<plat::WORD> tracks = {}, bool all = true) {
  CCredit c;
  c.name = name;
  c.role = role;
  c.tracks = std::move(tracks);
  c.allTracks = all ? plat::TRUE : plat::FALSE;
  return c;
}

// A credit as text: "name:role[tracks]" with "*" for all tracks and "-" for none.
std::string Show(const CCredit& c) {
  // The flag shows only when the list is empty. A credit of tracks 0 and 2 reads "Mutter:2[0,2]"
  // with either flag, so comparisons through this text do not check the flag beside a list.
  std::string text = c.name + ":" + std::to_string(c.role) + "[";
  if (c.tracks.empty()) text += c.allTracks ? "*" : "-";
  for (size_t i = 0; i < c.tracks.size(); ++i) text += (i ? "," : "") + std::to_string(c.tracks[i]);
  return text + "]";
}

// A list of texts lets one comparison check the number of credits, their order and their contents,
// and a failure prints readable lines.
std::vector<std::string> Show(const CCreditArray& credits) {
  std::vector<std::string> out;
  for (const CCredit& c : credits) out.push_back(Show(c));
  return out;
}

// Track numbers start at 0 and come out in ascending order: AllBut(1, 4) gives 0, 2, 3.
std::vector<plat::WORD> AllBut(int track, int count) {
  std::vector<plat::WORD> tracks;
  for (int t = 0; t < count; ++t)
    if (t != track) tracks.push_back(static_cast<plat::WORD>(t));
  return tracks;
}

// The filter goes by the track list and not by the flag: "Nobody" has no list and a false flag,
// yet it is returned for both tracks. Credits keep the disc's order and their full lists, so
// "Mutter" still shows 0 and 2 when only track 2 was asked for.
TEST(CreditTracks, ATrackHasTheCreditsThatNameNoTracksOrNameIt) {
  const CCreditArray whole{Credit("Karajan", 1), Credit("Mutter", 2, {0, 2}), Credit("Nobody", 3, {}, false),
                           Credit("Solo", 4, {1})};
  EXPECT_EQ(Show(vlmapi::CreditsOfTrack(whole, 2)),
            (std::vector<std::string>{"Karajan:1[*]", "Mutter:2[0,2]", "Nobody:3[-]"}));
  EXPECT_EQ(Show(vlmapi::CreditsOfTrack(whole, 1)),
            (std::vector<std::string>{"Karajan:1[*]", "Nobody:3[-]", "Solo:4[1]"}));
}

// A row is matched to a disc credit by name and role together, and the track argument says which
// track it stands for. A row without a list therefore does not mean the whole disc: merged for
// track 4 of ten, a new one is stored as [4].
TEST(CreditTracks, ATracksCreditsMergeBackIntoTheDiscsList) {
  struct Case {
    // This is the list the merge changes in place, which is why the loop below takes its cases by
    // non-const reference.
    CCreditArray whole;
    CCreditArray rows;  // what the user left for the track
    int track, count;
    std::vector<std::string> after;
    bool changed;
    const char* what;
  } cases[] = {
      {{Credit("Karajan", 1)}, {}, 3, 10, {"Karajan:1[0,1,2,4,5,6,7,8,9]"}, true,
       "a credit of all ten tracks removed from one keeps the nine others"},
      {{Credit("Karajan", 1, {3})}, {}, 3, 10, {}, true, "a credit of this track only is deleted"},
      {{Credit("Karajan", 1, {3, 5})}, {}, 3, 10, {"Karajan:1[5]"}, true, "a listed track is taken out"},
      {{}, {Credit("Mutter", 2, {}, false)}, 0, 1, {"Mutter:2[*]"}, true,
       "a new credit on a one-track disc has all tracks"},
      {{}, {Credit("Mutter", 2)}, 4, 10, {"Mutter:2[4]"}, true, "a new credit on a longer disc has this track"},
      {{Credit("Mutter", 2, {1, 7})}, {Credit("Mutter", 2)}, 4, 10, {"Mutter:2[1,4,7]"}, true,
       "a credit of other tracks gains this one in order"},
      {{Credit("Mutter", 2, AllBut(4, 10))}, {Credit("Mutter", 2)}, 4, 10, {"Mutter:2[*]"}, true,
       "gaining the last missing track makes a credit of all tracks"},
      {{Credit("Karajan", 1)}, {Credit("Karajan", 1), CCredit{}}, 2, 10, {"Karajan:1[*]"}, false,
       "a credit already covering the track and the empty row change nothing"},
      {{Credit("Karajan", 1)}, {}, 0, 1, {}, true, "on a one-track disc a removed credit goes"},
      {{Credit("Karajan", 1), Credit("Karajan", 7, {2})}, {Credit("Karajan", 7)}, 2, 10,
       {"Karajan:1[0,1,3,4,5,6,7,8,9]", "Karajan:7[2]"}, true, "the same name in another role is another credit"},
      {{Credit("Other", 1, {5})}, {}, 2, 10, {"Other:1[5]"}, false, "credits of other tracks stay as they are"},
  };
  for (Case& c : cases) {
    // The merge has to run first, because the next check reads the list it has changed.
    EXPECT_EQ(vlmapi::MergeTrackCredits(c.rows, c.whole, c.track, c.count), c.changed) << c.what;
    EXPECT_EQ(Show(c.whole), c.after) << c.what;
  }
}

// A single-track click can change how the credit is stored. Ticking track 3 of five over 0, 1, 2,
// 4 completes the set, which becomes an empty list with the flag on, while unticking the only
// listed track leaves an empty list with the flag off.
TEST(CreditTracks, ClicksInTheTracksDropDown) {
  struct Case {
    CCredit before;
    int click;  // -1: the all-tracks entry
    int count;
    std::string after;
    const char* what;
  } cases[] = {
      {Credit("A", 1), -1, 10, "A:1[-]", "all tracks off"},
      {Credit("A", 1, {}, false), -1, 10, "A:1[*]", "all tracks on"},
      {Credit("A", 1, {2, 3}), -1, 10, "A:1[*]", "the all-tracks entry over some tracks makes all tracks"},
      {Credit("A", 1), 3, 5, "A:1[0,1,2,4]", "a track of all tracks is taken out"},
      {Credit("A", 1, {}, false), 3, 5, "A:1[3]", "a first track"},
      {Credit("A", 1, {}, false), 0, 1, "A:1[*]", "the only track of a one-track list"},
      {Credit("A", 1, {3}), 3, 5, "A:1[-]", "clicking the only ticked track clears the flag"},
      {Credit("A", 1, {1, 3}), 2, 5, "A:1[1,2,3]", "a track is added in order"},
      {Credit("A", 1, {0, 1, 2, 4}), 3, 5, "A:1[*]", "the last track without a tick makes all tracks"},
      {Credit("A", 1, {1, 3}), 1, 5, "A:1[3]", "a ticked track is taken out"},
  };
  for (const Case& c : cases) {
    CCredit credit = c.before;
    // Only the single-track click needs the track count: it uses it to write out the other tracks
    // of an all-tracks credit and to notice when none is missing.
    if (c.click < 0) {
      vlmapi::ToggleAllTracks(credit);
    } else {
      vlmapi::ToggleCreditTrack(credit, c.click, c.count);
    }
    EXPECT_EQ(Show(credit), c.after) << c.what;
  }
}

// The all-tracks box and the track boxes are separate answers. A credit that lists track 1 with
// its flag on ticks the all-tracks box, but of the three tracks only that one.
TEST(CreditTracks, TheBoxesTickWhatACreditCovers) {
  struct Case {
    CCredit credit;
    bool all;
    std::vector<bool> tracks;  // of three
  } cases[] = {
      {Credit("A", 1), true, {true, true, true}},
      {Credit("A", 1, {}, false), false, {false, false, false}},
      {Credit("A", 1, {1}), true, {false, true, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vlmapi::AllTracksTicked(c.credit), c.all) << Show(c.credit);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(vlmapi::TrackTicked(c.credit, t), c.tracks[size_t(t)]) << Show(c.credit) << t;
  }
}

TEST(CreditTracks, NinetyNineTracksClickedOneByOneEndAsAllTracks) {
  CCredit credit = Credit("A", 1, {}, false);
  // These clicks cover tracks 0 to 97, one short of the full set, so the list is still written out
  // with 98 entries. The next click completes it and the list is emptied.
  for (int t = 0; t < 98; ++t) vlmapi::ToggleCreditTrack(credit, t, 99);
  EXPECT_EQ(credit.tracks.size(), 98u);
  vlmapi::ToggleCreditTrack(credit, 98, 99);
  EXPECT_EQ(Show(credit), "A:1[*]");
  // And a track of 99 merged out of an all-tracks credit leaves the 98 others.
  CCreditArray whole{Credit("A", 1)};
  // Empty rows mean that the user left no credit on the track. Track 98 is the last of 99, since
  // counting starts at 0.
  EXPECT_TRUE(vlmapi::MergeTrackCredits({}, whole, 98, 99));
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].tracks, AllBut(98, 99));
}

}  // namespace
