// Names from folders and files: the folder-name patterns over real folders (disc sets are found by
// their sibling folders), the merge rule between tag values and names, and the track order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "medialib/media_file_info.h"
#include "medialib/name_inference.h"
#include "vlmtest/temp_env.h"

namespace {

using vlmapi::FolderNames;
using vlmapi::MediaFileInfo;
// The plain setting for these tests: names are read, disc sets stay on and underscores are kept.
constexpr plat::DWORD kNames = vlmapi::SCAN_FILE_NAMES;

// Gives each test real folders below its own "music" folder, because disc sets are recognised by
// what lies beside a folder on disk.
class FolderNameReading : public vlmtest::IsolatedTest {
 protected:
  // Creates missing parents too, and an existing folder is no error, so a test may lay out
  // siblings first and then pass the same path to Read.
  std::string Make(const std::string& relative) {
    const auto path = env_.path("music") / relative;
    std::filesystem::create_directories(path);
    return path.string();
  }
  FolderNames Read(const std::string& relative, int pattern, plat::DWORD flags = kNames) {
    FolderNames names;
    // A leftover value that the reader has to replace or clear. Without it, the rows that expect
    // an empty artist would pass even if the reader never touched the field.
    names.artist = "stale";
    vlmapi::ReadFolderNames(Make(relative), pattern, flags, &names);
    return names;
  }
};

// Pattern 0 is the automatic choice, and an unknown number such as 9 falls back to it. A year that
// fails the check stays in the album for patterns 2 and 5 ("1850 - Album"), whereas pattern 7
// drops the word in parentheses. Pattern 7 yields nothing at all, not even the parent as artist,
// when its form doesn't match.
TEST_F(FolderNameReading, EachPatternReadsItsLayout) {
  struct Case {
    const char* what;
    const char* folder;
    int pattern;
    const char* artist;
    const char* album;
    const char* year;
  } cases[] = {
      {"album and year, pattern 1", "Artist/Album (1999)", 1, "Artist", "Album", "1999"},
      {"album and year, automatic", "Artist/Album (1999)", 0, "Artist", "Album", "1999"},
      {"year first, pattern 2", "Artist/1999 - Album", 2, "Artist", "Album", "1999"},
      {"year first, automatic", "Artist/1999 - Album", 0, "Artist", "Album", "1999"},
      {"pattern 2 with a word before the separator", "Artist/Live - Album", 2, "Artist", "Live - Album", ""},
      {"pattern 2 with a year out of range", "Artist/1850 - Album", 2, "Artist", "1850 - Album", ""},
      {"album only, pattern 3", "Artist/Album (1999)", 3, "Artist", "Album (1999)", ""},
      {"artist - album (year), pattern 4", "Various/Band - Record (2001)", 4, "Band", "Record", "2001"},
      {"artist - album (year), automatic", "Various/Band - Record (2001)", 0, "Band", "Record", "2001"},
      {"artist - year - album, pattern 5", "Various/Band - 2003 - Record", 5, "Band", "Record", "2003"},
      {"pattern 5 without a year", "Various/Band - Live - Record", 5, "Band", "Live - Record", ""},
      {"artist - album, pattern 6", "Various/Band - Record", 6, "Band", "Record", ""},
      {"pattern 6 without a separator", "Various/Solo", 6, "Solo", "Solo", ""},
      {"artist (year) album, pattern 7", "Various/Band (1975) Record", 7, "Band", "Record", "1975"},
      {"pattern 7 with a word in parentheses", "Various/Band (live) Record", 7, "Band", "Record", ""},
      {"pattern 7 without parentheses", "Various/Band Record", 7, "", "", ""},
      {"pattern 7 with the parenthesis first", "Various/(1975) Record", 7, "", "", ""},
      {"a plain name, automatic", "Artist/Album", 0, "Artist", "Album", ""},
      {"an unknown pattern reads as automatic", "Artist/Band - Record", 9, "Band", "Record", ""},
  };
  for (const Case& c : cases) {
    const FolderNames n = Read(c.folder, c.pattern);
    EXPECT_EQ(n.artist, c.artist) << c.what;
    EXPECT_EQ(n.album, c.album) << c.what;
    EXPECT_EQ(n.year, c.year) << c.what;
    // None of these folders belongs to a disc set, so both numbers must be 1 and not 0.
    EXPECT_EQ(n.discCount, 1) << c.what;
    EXPECT_EQ(n.discNumber, 1) << c.what;
  }
}

// For a disc of a set, the pattern is applied to the parent folder and the disc folder's own name
// becomes the subtitle. "Band - Record/CD2" thus reads Band and Record from the parent, with
// number 2 of 3.
TEST_F(FolderNameReading, DiscFoldersOfASetReadTheirAlbumOneLevelUp) {
  // All siblings must exist before the first Read, since the count comes from the folders present
  // at that moment.
  for (const char* disc : {"CD1", "CD2", "CD3"}) Make(std::string("Band - Record/") + disc);
  for (const char* disc : {"CD 01", "CD 02"}) Make(std::string("Artist/Twin/") + disc);
  Make("Artist/Pair/Disc1");
  Make("Artist/Pair/Disc2");
  // CD1 is left out on purpose. CD2 then counts as an ordinary album folder with "Lonely" as its
  // artist, although CD3 lies beside it.
  Make("Lonely/CD2");
  Make("Lonely/CD3");
  struct Case {
    const char* what;
    const char* folder;
    int pattern;
    plat::DWORD flags;
    const char* artist;
    const char* album;
    int number, count;
    const char* subtitle;
  } cases[] = {
      {"CD2 beside CD1 and CD3, automatic", "Band - Record/CD2", 0, kNames, "Band", "Record", 2, 3, "CD2"},
      {"CD2 beside CD1 and CD3, pattern 6", "Band - Record/CD2", 6, kNames, "Band", "Record", 2, 3, "CD2"},
      {"CD1 counts its siblings upward", "Band - Record/CD1", 0, kNames, "Band", "Record", 1, 3, "CD1"},
      {"siblings written with two digits", "Artist/Twin/CD 02", 3, kNames, "Artist", "Twin", 2, 2, "CD 02"},
      {"disc 1 beside disc 2", "Artist/Pair/Disc1", 1, kNames, "Artist", "Pair", 1, 2, "Disc1"},
      {"CD2 without CD1 is no disc of a set", "Lonely/CD2", 0, kNames, "Lonely", "CD2", 1, 1, ""},
      {"disc sets turned off", "Band - Record/CD2", 0, kNames | vlmapi::SCAN_NO_DISC_SETS, "Band - Record", "CD2", 1, 1,
       ""},
  };
  for (const Case& c : cases) {
    const FolderNames n = Read(c.folder, c.pattern, c.flags);
    EXPECT_EQ(n.artist, c.artist) << c.what;
    EXPECT_EQ(n.album, c.album) << c.what;
    EXPECT_EQ(n.discNumber, c.number) << c.what;
    EXPECT_EQ(n.discCount, c.count) << c.what;
    EXPECT_EQ(n.discSubtitle, c.subtitle) << c.what;
  }
}

TEST_F(FolderNameReading, DiscNamesNeedOneOrTwoDigitsAndAShortName) {
  const std::string parent = Make("Sets");
  // The rejected names get their number 1 sibling as well: CD001 beside CD002 and Volume1 beside
  // Volume2. Their refusal therefore comes from the three digits and the long word, not from a
  // missing first disc.
  for (const char* n : {"CD0", "CD00", "CD1", "CD001", "CD002", "Volume1", "Volume2", "A1", "A2", "A3"}) Make(std::string("Sets/") + n);
  struct Case {
    const char* name;
    bool set;
  } cases[] = {{"CD0", false}, {"CD002", false}, {"Volume2", false}, {"A2", true}, {"CD", false}, {"", false}};
  for (const Case& c : cases) {
    int number = 0, count = 0;
    EXPECT_EQ(vlmapi::DetectDiscSet(parent, c.name, &number, &count), c.set) << c.name;
  }
  int number = 0, count = 0;
  // A1, A2 and A3 exist, so the second folder reports number 2 and a count of 3.
  ASSERT_TRUE(vlmapi::DetectDiscSet(parent, "A2", &number, &count));
  EXPECT_EQ(number, 2);
  EXPECT_EQ(count, 3);
}

TEST_F(FolderNameReading, UnderscoresAndTheFileNameFlagApply) {
  const FolderNames spaced = Read("The_Artist/Some_Album", 3, kNames | vlmapi::SCAN_UNDERSCORES);
  EXPECT_EQ(spaced.artist, "The Artist");
  EXPECT_EQ(spaced.album, "Some Album");
  // The same folder without SCAN_FILE_NAMES: nothing is read, yet the artist preset by Read must
  // still be cleared.
  const FolderNames off = Read("The_Artist/Some_Album", 3, vlmapi::SCAN_ID3V2);
  EXPECT_EQ(off.artist, "");
  EXPECT_EQ(off.album, "");
}

// One slash at the end is ignored, so "/a/b/c/" splits like "/a/b/c". A folder directly below the
// root has an empty parent, not "/", and the root itself leaves both parts empty.
TEST(FolderPaths, SplitAtTheLastSlash) {
  struct Case {
    const char* path;
    const char* parent;
    const char* name;
  } cases[] = {{"/a/b/c", "/a/b", "c"}, {"/a/b/c/", "/a/b", "c"}, {"/Music", "", "Music"}, {"plain", "", "plain"}, {"/", "", ""}};
  for (const Case& c : cases) {
    // Filled beforehand so that the rows expecting an empty parent or name prove that the function
    // writes both outputs.
    std::string parent = "x", name = "x";
    vlmapi::SplitFolderPath(c.path, &parent, &name);
    EXPECT_EQ(parent, c.parent) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

// The year needs four digits in round parentheses, a plausible value (1899 is refused) and some
// name before it, so "(1999)" alone stays whole. When it is taken, all blanks before it go too:
// "Album   (2020)" leaves "Album".
TEST(TrailingYears, AreTakenOnlyInTheirExactForm) {
  struct Case {
    const char* name;
    const char* left;
    const char* year;
  } cases[] = {
      {"Album (1999)", "Album", "1999"}, {"Album   (2020)", "Album", "2020"}, {"(1999)", "(1999)", ""},
      {"Album (1899)", "Album (1899)", ""}, {"Album (19x9)", "Album (19x9)", ""}, {"Album [1999]", "Album [1999]", ""},
  };
  for (const Case& c : cases) {
    std::string name = c.name, year;
    vlmapi::TakeTrailingYear(&name, &year);
    EXPECT_EQ(name, c.left) << c.name;
    EXPECT_EQ(year, c.year) << c.name;
  }
}

// The target holds the tag and is edited in place; the candidate is the name read from the folder
// or file. The name wins if the tag is empty, is a cut-off beginning of the name, or ends in ".."
// and matches the name's beginning without regard to case. A disc suffix is given up only with the
// disc flag set and the same number: "(Disc 3)" stays when the disc is 2.
TEST(MergeRule, DecidesBetweenTagAndName) {
  struct Case {
    const char* what;
    const char* target;
    const char* candidate;
    bool disc;
    int number;
    const char* result;
  } cases[] = {
      {"an empty tag takes the name", "", "Name", false, 0, "Name"},
      {"equal texts", "Same", "Same", false, 0, "Same"},
      {"a cut-off tag", "Long Album Na", "Long Album Name", false, 0, "Long Album Name"},
      {"a different tag stays", "Tag Title", "File Title", false, 0, "Tag Title"},
      {"a disc-specific title gives way to the set's name", "Record (Disc 2)", "Record", true, 2, "Record"},
      {"with brackets", "Record [CD 2]", "Record", true, 2, "Record"},
      {"with braces", "Record {2}", "Record", true, 2, "Record"},
      {"the number must be the disc's", "Record (Disc 3)", "Record", true, 2, "Record (Disc 3)"},
      {"without the disc flag", "Record (Disc 2)", "Record", false, 2, "Record (Disc 2)"},
      {"an abbreviated tag", "THE LONG ALB..", "The Long Album Name", false, 0, "The Long Album Name"},
      {"abbreviation that does not match", "Other Alb..", "The Long Album Name", false, 0, "Other Alb.."},
      {"an empty name never erases a tag", "Record (Disc 2)", "", true, 2, "Record (Disc 2)"},
  };
  for (const Case& c : cases) {
    std::string target = c.target;
    vlmapi::MergeName(&target, c.candidate, c.disc ? plat::TRUE : plat::FALSE, c.number);
    EXPECT_EQ(target, c.result) << c.what;
  }
}

// The constructor's defaults let a test's brace list stop after the last field it cares about. A
// track or disc of -1 means that no number was given.
struct TrackFile {
  TrackFile(std::string title = "", std::string nameTitle = "", std::string fileName = "", std::string format = "",
            int track = -1, int disc = -1)
      : title(std::move(title)), nameTitle(std::move(nameTitle)), fileName(std::move(fileName)), format(std::move(format)),
        track(track), disc(disc) {}
  std::string title, nameTitle, fileName, format;
  int track, disc;
};

std::vector<MediaFileInfo> Files(const std::vector<TrackFile>& specs) {
  std::vector<MediaFileInfo> files;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    MediaFileInfo f;
    // The starting position travels with the entry, so Order can tell afterwards where each one
    // came from.
    f.index = static_cast<int>(i);
    f.title = specs[i].title;
    f.nameTitle = specs[i].nameTitle;
    // Unnamed files become "file0", "file1" and so on. They already count up in the given order,
    // so sorting by file name leaves them where they are.
    f.fileName = specs[i].fileName.empty() ? "file" + std::to_string(i) : specs[i].fileName;
    f.format = specs[i].format.empty() ? "MP3" : specs[i].format;
    f.track = specs[i].track;
    f.disc = specs[i].disc;
    files.push_back(f);
  }
  return files;
}

// Lists starting positions in the present order: {2, 0, 1} means that the third entry given now
// comes first.
std::vector<int> Order(const std::vector<MediaFileInfo>& files) {
  std::vector<int> order;
  for (const MediaFileInfo& f : files) order.push_back(f.index);
  return order;
}

TEST(TrackOrder, NumberedTracksSortByDiscAndTrack) {
  // Disc 1 gives entries 2 and 1. Entry 3 ranks with them as track 5, ahead of entry 0 on disc 2;
  // if disc 300 were taken at its word, it would come last.
  auto files = Files({{"c", "", "", "", 1, 2}, {"b", "", "", "", 2, 1}, {"a", "", "", "", 1, 1}, {"d", "", "", "", 5, 300}});
  vlmapi::OrderMediaTracks(plat::TRUE, files.data(), 4);
  EXPECT_EQ(Order(files), (std::vector<int>{2, 1, 3, 0})) << "a disc of 300 counts as no disc";
}

TEST(TrackOrder, TrackTitlesGiveTheNumbersAndAreCleared) {
  // The word is matched in any case, with or without a blank before the number. The numbers 3, 1,
  // 2 put entry 1 first, then 2, then 0.
  auto files = Files({{"Track 3"}, {"track1"}, {"TRACK2"}});
  vlmapi::OrderMediaTracks(plat::FALSE, files.data(), 3);
  EXPECT_EQ(Order(files), (std::vector<int>{1, 2, 0}));
  // Such a title says nothing beyond the number, so it is emptied once the number has been used.
  for (const MediaFileInfo& f : files) EXPECT_EQ(f.title, "");
}

TEST(TrackOrder, NumberPrefixesAreStrippedFromTitlesAndNameTitles) {
  // The file names are set so that they share no beginning. Neither they nor the title numbers may
  // reorder the entries, so "Second" stays in front.
  auto titles = Files({{"02 - Second", "", "b.mp3"}, {"01 - First", "", "a.mp3"}});
  vlmapi::OrderMediaTracks(plat::FALSE, titles.data(), 2);
  EXPECT_EQ(titles[0].title, "Second") << "three separator characters removed";
  EXPECT_EQ(titles[1].title, "First");
  EXPECT_EQ(Order(titles), (std::vector<int>{0, 1})) << "title numbers do not order; the names share no beginning";

  auto names = Files({{"", "03. Three"}, {"", "01. One"}, {"", "02. Two"}});
  vlmapi::OrderMediaTracks(plat::FALSE, names.data(), 3);
  EXPECT_EQ(Order(names), (std::vector<int>{1, 2, 0})) << "name-title numbers order";
  EXPECT_EQ(names[0].nameTitle, "One");
  EXPECT_EQ(names[2].nameTitle, "Three");

  // Titles and name titles are stripped separately. After the digits the titles go on with " " and
  // "B", which differ, so the blank stays; both name titles go on with "_", which is removed.
  auto mixed = Files({{"1 Alpha", "1_x"}, {"2Beta", "2_y"}});
  vlmapi::OrderMediaTracks(plat::FALSE, mixed.data(), 2);
  EXPECT_EQ(mixed[0].title, " Alpha") << "only the separator all titles share is removed";
  EXPECT_EQ(mixed[1].title, "Beta");
  EXPECT_EQ(mixed[0].nameTitle, "x");

  // "1-02 " is removed as a whole, disc and track together, and the format is compared without
  // regard to case. The entries keep their places, Bee with 02 ahead of Aye with 01.
  auto m4a = Files({{"", "1-02 Bee", "", "M4A"}, {"", "1-01 Aye", "", "m4a"}});
  vlmapi::OrderMediaTracks(plat::FALSE, m4a.data(), 2);
  EXPECT_EQ(m4a[0].nameTitle, "Bee") << "the disc-track form of MP4 names";
  EXPECT_EQ(m4a[1].nameTitle, "Aye");

  // A single title without a leading digit blocks the stripping for the whole list, since the 1
  // may then belong to the title.
  auto notAll = Files({{"1 One"}, {"Two"}});
  vlmapi::OrderMediaTracks(plat::FALSE, notAll.data(), 2);
  EXPECT_EQ(notAll[0].title, "1 One") << "only when every title begins with a digit";
}

TEST(TrackOrder, FileNamesOrderByTheNumberAfterTheirCommonBeginning) {
  std::vector<TrackFile> specs;
  // Shuffled and running past 9 on purpose: with 01 to 09 alone the common beginning would be
  // "track0", while here it ends at "track" and the two-digit number follows.
  for (int n : {7, 12, 1, 3, 10, 2, 11, 4, 9, 5, 8, 6}) {
    char name[32];
    std::snprintf(name, sizeof name, "track%02d.mp3", n);
    // Title and name title stay empty, so only the file name can decide the order.
    specs.push_back({"", "", name});
  }
  auto files = Files(specs);
  vlmapi::OrderMediaTracks(plat::FALSE, files.data(), 12);
  for (int i = 0; i < 12; ++i) {
    char want[32];
    std::snprintf(want, sizeof want, "track%02d.mp3", i + 1);
    EXPECT_EQ(files[static_cast<std::size_t>(i)].fileName, want);
  }

  // Sorting by the digits would swap these two, but "b" and "a" leave no common beginning, so the
  // order must stay as given.
  auto different = Files({{"", "", "b2.mp3"}, {"", "", "a1.mp3"}});
  vlmapi::OrderMediaTracks(plat::FALSE, different.data(), 2);
  EXPECT_EQ(Order(different), (std::vector<int>{0, 1})) << "no common beginning";

  // After the common "x" come 2, 1 and 2. The repeated 2 rules the numbers out altogether, so even
  // "x1.mp3" is not moved to the front.
  auto repeated = Files({{"", "", "x2a.mp3"}, {"", "", "x1.mp3"}, {"", "", "x2b.mp3"}});
  vlmapi::OrderMediaTracks(plat::FALSE, repeated.data(), 3);
  EXPECT_EQ(Order(repeated), (std::vector<int>{0, 1, 2})) << "numbers that repeat";
}

TEST(TrackOrder, TheSortTakesTheEarliestOfEqualKeysFirst) {
  // Three entries share track 1 and must keep their given order, 1, 2, 3; entry 0 with track 2
  // goes last.
  auto files = Files({{"b", "", "", "", 2}, {"a1", "", "", "", 1}, {"a2", "", "", "", 1}, {"a3", "", "", "", 1}});
  vlmapi::OrderMediaTracks(plat::TRUE, files.data(), 4);
  EXPECT_EQ(Order(files), (std::vector<int>{1, 2, 3, 0}));
  // A count of 0 and a null array have to return without touching any entry. There is no result to
  // compare, so coming back from both calls is the check.
  vlmapi::OrderMediaTracks(plat::TRUE, files.data(), 0);
  vlmapi::OrderMediaTracks(plat::TRUE, nullptr, 3);
}

}  // namespace
