// What the track general page shows and writes, without a window: the time box's text and what a
// typed time comes to, the rating item, the artist lists and how the multiple-artist dialog
// starts, and the marker's grey.
#include <gtest/gtest.h>

#include <climits>

#include "sheets/track_general_page.h"

namespace {

using namespace vlmapi::TrackGeneralRules;
using vlmapi::MultiArtistPreset;
using Kind = TypedTime::Kind;

// The rules take the marker as an argument, so a test can pick its own text. This one holds no
// pipe, which is why the list functions turn it down like a plain name.
constexpr char kMarker[] = "(various)";

// There are 75 frames to a second and 4500 to a minute. Part seconds are dropped, not rounded:
// 4499 frames still show 0:59. Minutes run on past 59 with no hours. INT_MAX is 477218 minutes
// with 2647 frames left over, which is 35 whole seconds.
TEST(TrackGeneralRules, ATimeShowsAsMinutesAndTwoDigitSecondsAndAnUnknownTimeAsNothing) {
  struct Case {
    int frames;
    const char* shown;
  } cases[] = {{0, "0:00"},         {74, "0:00"},          {75, "0:01"},        {4499, "0:59"},
               {4500, "1:00"},      {18375, "4:05"},       {450000, "100:00"},  {-1, ""},
               {INT_MAX, "477218:35"}};
  for (const Case& c : cases) EXPECT_EQ(TimeText(c.frames), c.shown) << c.frames;
}

// The limit lies in the frames, not the minutes: 477218:00 is 2147481000 frames and fits an int,
// while 59 more seconds add 4425 and pass 2147483647. The minutes 4294967296 are 2 to the 32nd,
// which 32-bit arithmetic would wrap to 0, and the twenty nines do not fit 64 bits either. Blank
// text is kEmpty, kept apart from kRefused.
TEST(TrackGeneralRules, ATypedTimeIsMinutesColonSecondsBelowSixtyThatFitsElseItIsRefused) {
  struct Case {
    const char* typed;
    TypedTime expected;
  } cases[] = {
      {"4:05", {Kind::kValid, 4 * 4500 + 5 * 75}},
      {"4:5", {Kind::kValid, 4 * 4500 + 5 * 75}},
      {" 0:00\t", {Kind::kValid, 0}},
      {"0:59", {Kind::kValid, 59 * 75}},
      {"477218:00", {Kind::kValid, 477218 * 4500}},
      {"", {Kind::kEmpty, 0}},
      {"   ", {Kind::kEmpty, 0}},
      {"4:60", {Kind::kRefused, 0}},       // would carry into the minutes
      {"4:99", {Kind::kRefused, 0}},
      {"477218:59", {Kind::kRefused, 0}},  // more frames than a number holds
      {"4294967296:00", {Kind::kRefused, 0}},
      {"99999999999999999999:00", {Kind::kRefused, 0}},
      {"-1:05", {Kind::kRefused, 0}},      // read as a huge number by a scanner of unsigned numbers
      {"+4:05", {Kind::kRefused, 0}},
      {"4", {Kind::kRefused, 0}},
      {"4:", {Kind::kRefused, 0}},
      {":05", {Kind::kRefused, 0}},
      {"4:05:00", {Kind::kRefused, 0}},
      {"4:05 min", {Kind::kRefused, 0}},
      {"four", {Kind::kRefused, 0}},
      {"\xD9\xA4:05", {Kind::kRefused, 0}},  // Arabic-Indic four: digits are ASCII digits only
  };
  // The quotes make blank and padded inputs visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(ReadTypedTime(c.typed), c.expected) << '"' << c.typed << '"';
}

// The item is the rating divided by ten, rounded up and held at 10: 11 gives 2, 91 gives 10 and
// 255 stays at 10. A negative rating gives -1, no item, which differs from item 0 for a rating of
// 0.
TEST(TrackGeneralRules, ARatingSelectsItsItemRoundingUpToTheNextStepAndNoneWhenTheTracksDiffer) {
  struct Case {
    int rating;
    int item;
  } cases[] = {{-1, -1}, {-50, -1}, {0, 0}, {1, 1}, {10, 1}, {11, 2}, {70, 7}, {91, 10}, {99, 10}, {100, 10}, {255, 10}};
  for (const Case& c : cases) EXPECT_EQ(RatingItem(c.rating), c.item) << c.rating;
}

// Both functions give back the text unchanged or an empty string. They part ways on a leading
// pipe, which the track's list accepts; a pipe at the very end passes in both.
TEST(TrackGeneralRules, ArtistListsAreKeptOnlyInTheirStoredFormWithAPipe) {
  struct Case {
    const char* text;
    const char* track;
    const char* disc;
  } cases[] = {
      {"Ann|Bob", "Ann|Bob", "Ann|Bob"},
      {"Ann\tfeat.|Bob", "Ann\tfeat.|Bob", "Ann\tfeat.|Bob"},
      {"|Bob", "|Bob", ""},  // the disc's list needs a pipe after its first character
      {"A|", "A|", "A|"},
      {"Ann & Bob", "", ""},
      {kMarker, "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrackArtistList(c.text), c.track) << c.text;
    EXPECT_EQ(DiscArtistList(c.text), c.disc) << c.text;
  }
}

// A list on the track is enough by itself. Without one, the artist must equal the disc's artist,
// case included, and the disc must have a list.
TEST(TrackGeneralRules, SeveralArtistsAreShownForTheTracksOwnListOrTheDiscsListUnderTheDiscsName) {
  struct Case {
    const char* what;
    const char* list;
    const char* artist;
    const char* discArtist;
    const char* discList;
    bool several;
  } cases[] = {
      {"the track's own list", "Ann|Bob", "Ann & Bob", "Disc", "", true},
      {"the disc's name and list", "", "Ann & Bob", "Ann & Bob", "Ann|Bob", true},
      {"the disc's name without a list", "", "Disc", "Disc", "", false},
      {"another name than the disc's", "", "Carl", "Ann & Bob", "Ann|Bob", false},
      {"names compare exactly", "", "ann & bob", "Ann & Bob", "Ann|Bob", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShowsSeveralArtists(c.list, c.artist, c.discArtist, c.discList), c.several) << c.what;
}

// The choice falls through in order: the track's list, then the disc's list if the shown name is
// the disc's, then the name itself. An empty name or the marker leaves the default preset, so the
// marker's text cannot end up as an artist in the dialog.
TEST(TrackGeneralRules, TheMultipleArtistDialogStartsWithTheListTheDiscsListOrTheNameShown) {
  using P = MultiArtistPreset::Kind;
  struct Case {
    const char* what;
    const char* list;
    const char* artist;
    const char* discArtist;
    const char* discList;
    MultiArtistPreset preset;
  } cases[] = {
      {"the track's list", "Ann|Bob", "Ann & Bob", "Disc", "Disc|X", {P::kStored, "Ann|Bob"}},
      {"the disc's list under the disc's name", "", "Disc & X", "Disc & X", "Disc|X", {P::kStored, "Disc|X"}},
      {"the disc's name without a list", "", "Disc", "Disc", "", {P::kName, "Disc"}},
      {"a name of the track's own", "", "Carl", "Disc", "Disc|X", {P::kName, "Carl"}},
      {"no name", "", "", "Disc", "Disc|X", {}},
      {"the marker is no name", "", kMarker, "", "", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PresetFor(c.list, c.artist, kMarker, c.discArtist, c.discList), c.preset) << c.what;
}

// Writing the marker back stands for lists left as they are. That holds only while neither the
// list was touched nor the artist changed: once the marker gives way to "Carl", the result is
// empty, so the old lists do not stay under the new name. A touched list is written as it stands,
// even when empty.
TEST(TrackGeneralRules, ListsThatDifferAcrossTracksAreWrittenOnlyWhenTheUserReplacedThem) {
  struct Case {
    const char* what;
    const char* loaded;
    const char* list;
    bool touched;
    const char* loadedArtist;
    const char* artist;
    const char* written;
  } cases[] = {
      {"differing lists left alone", kMarker, "", false, kMarker, kMarker, kMarker},
      {"differing lists under a typed name", kMarker, "", false, kMarker, "Carl", ""},
      {"differing lists replaced in the dialog", kMarker, "Ann|Carl", true, kMarker, "Ann & Carl", "Ann|Carl"},
      {"one list kept", "Ann|Bob", "Ann|Bob", false, "Ann & Bob", "Ann & Bob", "Ann|Bob"},
      {"one list given up for a chosen name", "Ann|Bob", "", true, "Ann & Bob", "Carl", ""},
      {"a text without a pipe is no list", "Ann & Bob", "", false, "Ann", "Ann", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ArtistListToWrite(c.loaded, c.list, c.touched, c.loadedArtist, c.artist, kMarker), c.written) << c.what;
}

// The comparison is exact, case included, and an empty marker does not count, or each empty box
// would match it.
TEST(TrackGeneralRules, OnlyTheMarkerIsGreyAndOnlyWhenSeveralTracksOrRecordsAreEdited) {
  EXPECT_TRUE(IsGreyMarker(kMarker, kMarker, true));
  EXPECT_FALSE(IsGreyMarker(kMarker, kMarker, false));
  EXPECT_FALSE(IsGreyMarker("(Various)", kMarker, true));
  EXPECT_FALSE(IsGreyMarker("", "", true));
}

}  // namespace
