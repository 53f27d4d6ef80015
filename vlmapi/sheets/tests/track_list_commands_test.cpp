/*
 * Checks the commands that edit a track list and prepare its menus by running them on small lists
 * and comparing the outcome with tables of expected values. Lists are written in a compact
 * notation that one helper parses into entries and another prints back, so a whole list with its
 * groups and sides compares as a vector of strings. A command takes the list plus a context with
 * the selected grid row, edits the list in place and returns a result that tells what changed. The
 * menu tests load real resource menus, let the code under test alter them and look items up by id.
 */
#include "sheets/track_list_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plat/resources/resources.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/text_conversion.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace vlmapi;

// A list from titles; "G>" before a title makes the track begin a group titled G, "+" before a
// title makes it continue the group, "|" before a title makes it start a side.
TrackList Make(const std::vector<std::string>& specs) {
  // The marks are taken off in a fixed order, the side mark first and then the group mark. "|G>A"
  // gives sideStart 1, a group titled G and the title A, while "G>|A" would keep the bar in the
  // title. A title that holds ">" cannot be written here, because the text before it is read as a
  // group title.
  TrackList list;
  int position = 0;
  for (std::string spec : specs) {
    TrackEntry entry;
    entry.loadPosition = position++;
    entry.artist = "Disc Artist";
    entry.composer = "Disc Composer";
    // The position was already raised above, so times count from one: the first track gets 4500
    // and the third 13500. Distinct times and load positions let a test prove that a moved track
    // kept its own data.
    entry.time = 4500 * position;
    if (spec.rfind('|', 0) == 0) {
      entry.sideStart = 1;
      spec.erase(0, 1);
    }
    // "+" is tested before ">", so a spec that starts with "+" continues a group even if a ">"
    // follows later; that ">" then stays in the title.
    if (spec.rfind('+', 0) == 0) {
      entry.groupState = kGroupContinues;
      spec.erase(0, 1);
    } else if (const size_t colon = spec.find('>'); colon != std::string::npos) {
      entry.groupState = kGroupBegins;
      entry.groupTitle = spec.substr(0, colon);
      spec.erase(0, colon + 1);
    }
    entry.title = spec;
    list.entries.push_back(entry);
  }
  return list;
}

// The list written back in the same notation.
std::vector<std::string> Describe(const TrackList& list) {
  std::vector<std::string> out;
  for (const TrackEntry& entry : list.entries) {
    std::string text = entry.sideStart ? "|" : "";
    if (entry.groupState == kGroupContinues) text += "+";
    if (entry.groupState == kGroupBegins) text += entry.groupTitle + ">";
    // A group state outside the three known ones prints as "?", so a command that writes a wrong
    // value fails the comparison instead of passing as an ungrouped track.
    if (entry.groupState != kGroupNone && entry.groupState != kGroupContinues && entry.groupState != kGroupBegins) {
      text += "?";
    }
    out.push_back(text + entry.title);
  }
  return out;
}

// Leaves out the group and side marks, for tests that are about the title text. Use Describe where
// a command may touch groups or sides, since a wrong mark does not show here.
std::vector<std::string> Titles(const TrackList& list) {
  std::vector<std::string> out;
  for (const TrackEntry& entry : list.entries) out.push_back(entry.title);
  return out;
}

// Takes a track index and stores a grid row, which differ as soon as a group exists, because a
// group adds a header row. In {"A", "G>B", "+C"} track 2 sits on row 3. Tests that need a header
// row or no selection overwrite selectedRow afterwards.
TrackCommandContext Editable(const TrackList& list, int selectedTrack) {
  TrackCommandContext context;
  context.editable = true;
  context.selectedRow = list.TrackToRow(selectedTrack);
  context.discArtist = "Disc Artist";
  context.discComposer = "Disc Composer";
  return context;
}

// ---- Case ------------------------------------------------------------------------------------------

TEST(TrackCommandsTest, CaseToolsWorkByCodePoint) {
  struct Case {
    const char* what;
    std::string text;
    TitleCase mode;
    std::string expected;
  };
  // Sentence case skips the bracket in "[live] at the BBC", raises the l and lowers the rest, BBC
  // included. An invalid byte counts as the first letter of its word, so "\xFFabc def" keeps its a
  // small and raises the d alone. The literals are cut after "\xFF" because a hex escape would
  // otherwise swallow the a, b and c that follow.
  const std::vector<Case> cases = {
      {"apostrophes and dashes join words", "rock'n'roll x-ray [live]", TitleCase::kTitle, "Rock'n'roll X-ray [Live]"},
      {"sentence case lowers the rest", "HELLO WORLD", TitleCase::kSentence, "Hello world"},
      {"sentence case starts at the first word", "[live] at the BBC", TitleCase::kSentence, "[Live] at the bbc"},
      {"a letter with an accent", "élan", TitleCase::kTitle, "Élan"},
      {"accents inside words", "ÉLAN VITAL", TitleCase::kTitle, "Élan Vital"},
      {"non-ASCII letters are word characters", "caña ñandú", TitleCase::kTitle, "Caña Ñandú"},
      {"Greek and Cyrillic", "ΑΛΦΑ москва", TitleCase::kTitle, "Αλφα Москва"},
      {"digits begin a word", "2ND TIME, the 3rd", TitleCase::kTitle, "2nd Time, The 3rd"},
      {"a back quote joins a word", "it`S", TitleCase::kTitle, "It`s"},
      {"dots and slashes separate", "a.b/c", TitleCase::kTitle, "A.B/C"},
      {"lower", "Ça Va ÉCOLE", TitleCase::kLower, "ça va école"},
      {"upper", "ça va école", TitleCase::kUpper, "ÇA VA ÉCOLE"},
      {"empty", "", TitleCase::kTitle, ""},
      // Bytes that are no UTF-8 stay as they are, and count as letters of a word.
      {"invalid bytes stay", "caf\xE9 au lait", TitleCase::kTitle, "Caf\xE9 Au Lait"},
      {"invalid lead byte", "\xFF" "abc def", TitleCase::kTitle, "\xFF" "abc Def"},
      {"cut-off sequence", "abc \xC3", TitleCase::kUpper, "ABC \xC3"},
      {"overlong form stays bytes", "\xC0\xAF" "x y", TitleCase::kTitle, "\xC0\xAF" "x Y"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChangeCase(c.text, c.mode), c.expected) << c.what;
}

// One changed title is enough to report a modification, even though "Three" already has its final
// form. The second run finds both titles in title case and must report nothing, so that a command
// without effect does not mark the list as changed.
TEST(TrackCommandsTest, CaseOfEveryTitleMarksTheListModifiedOnlyWhenOneChanged) {
  TrackList list = Make({"one two", "Three"});
  TrackCommandResult result = ChangeTitleCase(list, TitleCase::kTitle);
  EXPECT_TRUE(result.modified);
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"One Two", "Three"}));
  result = ChangeTitleCase(list, TitleCase::kTitle);
  EXPECT_FALSE(result.modified);
}

TEST(TrackCommandsTest, TextToolsTakeAHundredThousandCharacterTitle) {
  std::string longTitle;
  // 25000 rounds of four characters make 100000 characters in 125000 bytes. The accented letter
  // takes two bytes, so a tool that mixes up character and byte counts shows it in the size and
  // prefix checks.
  for (int i = 0; i < 25000; ++i) longTitle += "ab\xC3\xA9 ";  // 4 characters, 5 bytes
  TrackList list = Make({longTitle, "\"" + longTitle + "\""});
  EXPECT_TRUE(ChangeTitleCase(list, TitleCase::kTitle).modified);
  EXPECT_EQ(list.entries[0].title.substr(0, 10), "Ab\xC3\xA9 Ab\xC3\xA9 ");
  // Title case turns each a into A and leaves the other letters as they are, so no character
  // changes its byte length and the size must stay the same.
  EXPECT_EQ(list.entries[0].title.size(), longTitle.size());
  EXPECT_TRUE(RemoveTitleQuotes(list).modified);
  // Once the quotes are off, the blank that stood before the closing quote is trimmed too. The
  // first title has no quotes and keeps its final blank, hence the comparison with that title less
  // one byte.
  EXPECT_EQ(list.entries[1].title, list.entries[0].title.substr(0, list.entries[0].title.size() - 1));
  // The long titles hold no separator, so the search runs over the whole text and must end without
  // a change.
  EXPECT_FALSE(SplitTitles(list).modified);
}

// ---- Quotes, beginnings, numbers --------------------------------------------------------------------

TEST(TrackCommandsTest, QuotesGoOnlyWhenTheyEncloseTheTitle) {
  struct Case {
    std::string title;
    std::string expected;
  };
  // Blanks are trimmed outside the quotes and then inside them, which turns the second row into a
  // bare "Yesterday". A lone quote mark cannot be both the opening and the closing one and stays,
  // while two of them enclose an empty title.
  const std::vector<Case> cases = {
      {"\"Yesterday\"", "Yesterday"},
      {"  \" Yesterday \"  ", "Yesterday"},
      {"\"Half", "\"Half"},
      {"Say \"yes\"", "Say \"yes\""},
      {"\"", "\""},
      {"\"\"", ""},
  };
  for (const Case& c : cases) {
    TrackList list = Make({c.title});
    RemoveTitleQuotes(list);
    EXPECT_EQ(list.entries[0].title, c.expected) << c.title;
  }
}

TEST(TrackCommandsTest, CommonBeginningOfTheTrimmedTitles) {
  struct Case {
    const char* what;
    std::vector<std::string> titles;
    std::string common;
    std::vector<std::string> after;
  };
  // Empty titles count differently by place: at the top they are skipped, but after a title with
  // text they share nothing with it and end the search. The two accented capitals are C3 89 and C3
  // 88 in UTF-8, so a cut by bytes would remove C3 and leave a broken character behind.
  const std::vector<Case> cases = {
      {"a shared prefix", {"Act 1: Overture", " Act 1: Aria", "Act 1: Finale"}, "Act 1: ",
       {"Overture", "Aria", "Finale"}},
      {"empty titles at the top are passed over", {"", "", "Suite - A", "Suite - B"}, "Suite - ",
       {"", "", "A", "B"}},
      {"a later empty title leaves none", {"Suite - A", "", "Suite - B"}, "", {"Suite - A", "", "Suite - B"}},
      {"nothing shared", {"Alpha", "Beta"}, "", {"Alpha", "Beta"}},
      // Two accented capitals share their first byte but not their character.
      {"whole characters only", {"\xC3\x89t\xC3\xA9", "\xC3\x88re"}, "", {"\xC3\x89t\xC3\xA9", "\xC3\x88re"}},
      {"shared accented characters", {"\xC3\x89t\xC3\xA9 1", "\xC3\x89t\xC3\xA9 2"}, "\xC3\x89t\xC3\xA9 ", {"1", "2"}},
  };
  for (const Case& c : cases) {
    TrackList list = Make(c.titles);
    // The common beginning is read before the removal, because the removal changes the titles it
    // is computed from. RemoveCommonBeginning must report a change exactly when this text is not
    // empty.
    EXPECT_EQ(CommonTitleBeginning(list), c.common) << c.what;
    EXPECT_EQ(RemoveCommonBeginning(list).modified, !c.common.empty()) << c.what;
    EXPECT_EQ(Titles(list), c.after) << c.what;
  }
}

// First the digits at the front of the titles are set aside, then the separator that the rest of
// the titles share. If one title has no leading number, the whole list stays as it is, so a
// command cannot leave half of the titles numbered.
TEST(TrackCommandsTest, LeadingNumbersGoWithTheSeparatorTheTitlesShare) {
  struct Case {
    const char* what;
    std::vector<std::string> titles;
    std::vector<std::string> after;
  };
  // For "1 - A" and "2 -B" the rests are " - A" and " -B", which share " -"; what is left is " A"
  // and "B", and trimming gives A and B. For "1. Intro" and "1999" nothing follows the second
  // number, so the shared separator is empty: the first title loses just its 1, and the second
  // would become empty and therefore keeps its number. In the last row fifteen dots go and two
  // remain.
  const std::vector<Case> cases = {
      {"dot and blank", {"01. Intro", "02. Song", "10. Outro"}, {"Intro", "Song", "Outro"}},
      // Only " -" is shared; what stays is trimmed, so no title keeps a leading blank.
      {"a shorter shared separator", {"1 - A", "2 -B"}, {"A", "B"}},
      {"no separator", {"1Intro", "2Song"}, {"Intro", "Song"}},
      {"blanks around the title", {"  3)  Aria ", "4) Duet"}, {"Aria", "Duet"}},
      {"a title without a number stops it", {"01. Intro", "Song"}, {"01. Intro", "Song"}},
      {"an empty title stops it", {"01. Intro", ""}, {"01. Intro", ""}},
      // A title that is only a number shares no separator, and keeps its number.
      {"a title that is only a number", {"1. Intro", "1999"}, {". Intro", "1999"}},
      {"at most 15 separator characters", {"1................. x"}, {".. x"}},
  };
  for (const Case& c : cases) {
    TrackList list = Make(c.titles);
    RemoveLeadingNumbers(list);
    EXPECT_EQ(Titles(list), c.after) << c.what;
  }
}

// ---- Split and swap ------------------------------------------------------------------------------

TEST(TrackCommandsTest, SplitUsesTheFirstSeparatorThatEveryTitleHolds) {
  struct Case {
    const char* what;
    std::vector<std::string> titles;
    bool split;
    std::vector<std::string> artists;
    std::vector<std::string> after;
  };
  // The text before a slash or dash becomes the artist, but with "by" or parentheses the artist is
  // the part on the right. The cut is made at the first occurrence: "A - B - C" gives the artist A
  // and the title "B - C". A bracket form needs the bracket at the end of the trimmed title, so
  // "Song (Ann) x" stops the split for the whole list.
  const std::vector<Case> cases = {
      {"slash with blanks", {"Ann / Song", "Bob / Tune"}, true, {"Ann", "Bob"}, {"Song", "Tune"}},
      {"neither slash nor dash in both", {"A / B", "C - D"}, false, {"Disc Artist", "Disc Artist"}, {"A / B", "C - D"}},
      {"by puts the artist right", {"Song by Ann", "Tune by Bob"}, true, {"Ann", "Bob"}, {"Song", "Tune"}},
      {"parentheses", {"Song (Ann) ", "Tune (Bob)"}, true, {"Ann", "Bob"}, {"Song", "Tune"}},
      {"a bracket form must close the title", {"Song (Ann) x", "Tune (Bob)"}, false,
       {"Disc Artist", "Disc Artist"}, {"Song (Ann) x", "Tune (Bob)"}},
      {"the first occurrence cuts", {"A - B - C", "D - E"}, true, {"A", "D"}, {"B - C", "E"}},
      // Commas and ampersands inside one name are no separators.
      {"names with joiners stay whole", {"Crosby, Stills & Nash - Teach", "Simon & Garfunkel - Boxer"}, true,
       {"Crosby, Stills & Nash", "Simon & Garfunkel"}, {"Teach", "Boxer"}},
      {"a hyphen inside a word splits when it is all there is", {"X-ray", "Hi-fi"}, true, {"X", "Hi"}, {"ray", "fi"}},
  };
  for (const Case& c : cases) {
    TrackList list = Make(c.titles);
    // A list of several artists is planted in the entries to see what becomes of it. A split gives
    // the track a new artist, which the old list no longer describes, so it must be emptied;
    // without a split it must survive.
    for (TrackEntry& entry : list.entries) entry.artistList = "A|B";
    const TrackCommandResult result = SplitTitles(list);
    EXPECT_EQ(result.modified, c.split) << c.what;
    EXPECT_EQ(result.showArtistColumn, c.split) << c.what;
    EXPECT_EQ(Titles(list), c.after) << c.what;
    std::vector<std::string> artists;
    for (const TrackEntry& entry : list.entries) {
      artists.push_back(entry.artist);
      EXPECT_EQ(entry.artistList.empty(), c.split) << c.what;
    }
    EXPECT_EQ(artists, c.artists) << c.what;
  }
}

// The old title becomes the artist, so the stored list Crosby|Stills|Nash would no longer match
// the artist "Teach" and has to go. The artist column is requested because the command writes to
// it. An empty list has nothing to swap and reports no change.
TEST(TrackCommandsTest, SwapExchangesTitleAndArtistAndDropsArtistLists) {
  TrackList list = Make({"Teach", "Boxer"});
  list.entries[0].artist = "Crosby, Stills & Nash";
  list.entries[0].artistList = "Crosby|Stills|Nash";
  list.entries[1].artist = "Simon & Garfunkel";
  const TrackCommandResult result = SwapTitlesAndArtists(list);
  EXPECT_TRUE(result.modified);
  EXPECT_TRUE(result.showArtistColumn);
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"Crosby, Stills & Nash", "Simon & Garfunkel"}));
  EXPECT_EQ(list.entries[0].artist, "Teach");
  EXPECT_EQ(list.entries[0].artistList, "");
  TrackList empty;
  EXPECT_FALSE(SwapTitlesAndArtists(empty).modified);
}

// ---- Paste ----------------------------------------------------------------------------------------------

TEST(TrackCommandsTest, PastedTextSplitsAtRunsOfLineEnds) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  // A run of CR and LF in whatever mix counts as one line end, so empty lines yield no titles.
  // Lines are trimmed, and one with nothing but blanks is dropped. A tab within a line stays, so
  // "\t02\tSong\t" becomes "02\tSong".
  const std::vector<Case> cases = {
      {"CR LF, an empty line, LF", "One\r\n\r\nTwo\r\nThree\nFour", {"One", "Two", "Three", "Four"}},
      {"CR alone", "One\rTwo\r\r\rThree", {"One", "Two", "Three"}},
      {"LF CR mixes", "\n\rOne\n\r\n\rTwo\n", {"One", "Two"}},
      {"tabs stay inside a line", "01\tIntro\r\n\t02\tSong\t", {"01\tIntro", "02\tSong"}},
      {"blank lines are empty", "One\r\n   \t \r\nTwo", {"One", "Two"}},
      {"nothing but line ends", "\r\n\r\n", {}},
      {"no line end", "Single", {"Single"}},
      {"markup stays text", "<b>Bold</b>\r\n%1 & %s", {"<b>Bold</b>", "%1 & %s"}},
  };
  for (const Case& c : cases) EXPECT_EQ(PastedLines(c.text), c.lines) << c.what;
}

TEST(TrackCommandsTest, PasteReplacesInsertsOrAppends) {
  // The empty line in the middle yields no title, so this text stands for three tracks. The checks
  // below rely on that count when they expect the last inserted track at first + 2.
  const std::string text = "One\r\n\r\nTwo\r\nThree";
  struct Case {
    const char* what;
    std::vector<std::string> list;
    int selectedRow;
    std::vector<std::string> after;
    int first;
  };
  // The selection is a grid row. In {"A", "G>B", "+C"} the rows are A, the header of G, B and C,
  // so row 3 is the last one; without groups the text would be appended there, but a list with
  // groups is replaced as a whole. A single track without a title is taken as a placeholder and
  // replaced too.
  const std::vector<Case> cases = {
      {"one untitled track is replaced", {""}, 0, {"One", "Two", "Three"}, 0},
      {"the last row selected appends", {"A", "B", "C"}, 2, {"A", "B", "C", "One", "Two", "Three"}, 3},
      {"a middle row inserts before it", {"A", "B", "C"}, 1, {"A", "One", "Two", "Three", "B", "C"}, 1},
      {"no selection inserts at the top", {"A", "B"}, -1, {"One", "Two", "Three", "A", "B"}, 0},
      {"an empty list", {}, -1, {"One", "Two", "Three"}, 0},
      {"a list with groups is replaced", {"A", "G>B", "+C"}, 3, {"One", "Two", "Three"}, 0},
  };
  for (const Case& c : cases) {
    TrackList list = Make(c.list);
    TrackCommandContext context = Editable(list, 0);
    context.selectedRow = c.selectedRow;
    const TrackCommandResult result = PasteTitles(list, context, text);
    EXPECT_EQ(Describe(list), c.after) << c.what;
    EXPECT_TRUE(result.modified) << c.what;
    EXPECT_TRUE(result.rowsChanged) << c.what;
    EXPECT_FALSE(result.listFull) << c.what;
    EXPECT_EQ(result.selectTrack, c.first) << c.what;
    EXPECT_EQ(result.firstInserted, c.first) << c.what;
    EXPECT_EQ(result.lastInserted, c.first + 2) << c.what;
    // New tracks take artist and composer from the context. Their time is 0 and their load
    // position -1, which tells them apart from the tracks that Make numbers from 0. They join no
    // group, even when they are inserted in the middle.
    for (int i = c.first; i < c.first + 3; ++i) {
      const TrackEntry& entry = list.entries[static_cast<size_t>(i)];
      EXPECT_EQ(entry.artist, "Disc Artist") << c.what;
      EXPECT_EQ(entry.composer, "Disc Composer") << c.what;
      EXPECT_EQ(entry.time, 0) << c.what;
      EXPECT_EQ(entry.loadPosition, -1) << c.what;
      EXPECT_EQ(entry.groupState, kGroupNone) << c.what;
      EXPECT_TRUE(entry.artistList.empty()) << c.what;
    }
  }
}

TEST(TrackCommandsTest, PasteDoesNothingWhenItCannot) {
  struct Case {
    const char* what;
    bool editable;
    std::string text;
  };
  // The last text has a blank between its line ends, and the blank line yields no title. So the
  // command must find out that there are no lines before it touches the list, or it would report a
  // change or select a track that does not exist.
  const std::vector<Case> cases = {
      {"a list that cannot change", false, "One"},
      {"an empty text", true, ""},
      {"only line ends", true, "\r\n \r\n"},
  };
  for (const Case& c : cases) {
    TrackList list = Make({"A", "B"});
    TrackCommandContext context = Editable(list, 1);
    context.editable = c.editable;
    const TrackCommandResult result = PasteTitles(list, context, c.text);
    EXPECT_FALSE(result.modified) << c.what;
    EXPECT_EQ(Titles(list), (std::vector<std::string>{"A", "B"})) << c.what;
  }
}

TEST(TrackCommandsTest, PasteStopsAtTheLargestTrackListAndSaysSo) {
  std::string text;
  // Odd lines end with CR LF and even ones with LF, so both kinds have to count as one line end
  // for the numbers to come out right.
  for (int i = 1; i <= 10000; ++i) text += "Line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
  TrackList list = Make({""});
  TrackCommandResult result = PasteTitles(list, Editable(list, 0), text);
  EXPECT_EQ(list.Count(), kMaxTrackListSize);
  EXPECT_TRUE(result.listFull);
  EXPECT_TRUE(result.modified);
  // The index of the last inserted track follows from what went in, not from the number of lines
  // in the text: 1023 here, although 10000 lines were offered.
  EXPECT_EQ(result.lastInserted, kMaxTrackListSize - 1);
  EXPECT_EQ(list.entries.back().title, "Line 1024");

  // A list that is full takes nothing more, and says so again.
  result = PasteTitles(list, Editable(list, 3), "More");
  // listFull and modified are independent. The first says that lines were left out, the second
  // that the list changed; here nothing fitted, so just the first is set.
  EXPECT_TRUE(result.listFull);
  EXPECT_FALSE(result.modified);
  EXPECT_EQ(list.Count(), kMaxTrackListSize);

  // A list short of the cap by two takes two lines.
  list.entries.resize(kMaxTrackListSize - 2);
  // The first of many rows is selected, so the lines go in before it: X and Y fill the two free
  // places at the top and Z is left out.
  result = PasteTitles(list, Editable(list, 0), "X\nY\nZ");
  EXPECT_TRUE(result.listFull);
  EXPECT_EQ(list.Count(), kMaxTrackListSize);
  EXPECT_EQ(list.entries[0].title, "X");
  EXPECT_EQ(list.entries[1].title, "Y");
}

TEST(TrackCommandsTest, MessageOfAFullListIsInTheLanguageLibrary) {
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  // The "%1" in the text is the place for a value. A translation or edit that loses it would leave
  // the message without that value, so its presence is checked along with the string itself.
  const std::string text = plat::LoadString(IDS_TRACK_LIST_FULL);
  EXPECT_NE(text.find("%1"), std::string::npos) << text;
}

// ---- Insert, delete, clear ---------------------------------------------------------------------------

TEST(TrackCommandsTest, InsertTakesTheGroupOfItsPlace) {
  struct Case {
    const char* what;
    std::vector<std::string> list;
    int selectedRow;  // a grid row
    std::vector<std::string> after;
    int selected;
  };
  // In {"G>A", "+B"} row 2 is track B, because row 0 is the header. The new track stands between A
  // and a track that continues the group, so it must continue it as well, or B would be cut off
  // from its group. Before the first track of a group no such need exists and the new track stays
  // outside. A header row counts as no track, which sends the insertion to the top.
  const std::vector<Case> cases = {
      {"an empty list", {}, -1, {""}, 0},
      {"before an ungrouped track", {"A", "B"}, 1, {"A", "", "B"}, 1},
      {"inside a group it joins it", {"G>A", "+B"}, 2, {"G>A", "+", "+B"}, 1},
      {"before a group's first track it stays outside", {"A", "G>B", "+C"}, 2, {"A", "", "G>B", "+C"}, 1},
      {"a header row selected inserts at the top", {"A", "G>B"}, 1, {"", "A", "G>B"}, 0},
      {"no selection inserts at the top", {"A"}, -1, {"", "A"}, 0},
  };
  for (const Case& c : cases) {
    TrackList list = Make(c.list);
    TrackCommandContext context = Editable(list, 0);
    context.selectedRow = c.selectedRow;
    const TrackCommandResult result = InsertTrack(list, context);
    EXPECT_EQ(Describe(list), c.after) << c.what;
    EXPECT_EQ(result.selectTrack, c.selected) << c.what;
    EXPECT_TRUE(result.modified && result.rowsChanged) << c.what;
    // The selected index in the result is also the place of the new track, so it serves to find
    // the entry whose fields are checked.
    const TrackEntry& added = list.entries[static_cast<size_t>(c.selected)];
    EXPECT_EQ(added.loadPosition, -1) << c.what;
    EXPECT_EQ(added.artist, "Disc Artist") << c.what;
    EXPECT_EQ(added.composer, "Disc Composer") << c.what;
  }
}

TEST(TrackCommandsTest, InsertNeedsAnEditableListBelowTheCap) {
  TrackList list = Make({"A"});
  TrackCommandContext context = Editable(list, 0);
  context.editable = false;
  EXPECT_FALSE(InsertTrack(list, context).modified);
  // Resizing fills the list with default entries up to the cap, where an insertion must be
  // refused. Taking one away below leaves exactly one free place, which must be usable; the pair
  // pins the limit from both sides.
  list.entries.resize(kMaxTrackListSize);
  EXPECT_FALSE(InsertTrack(list, Editable(list, 0)).modified);
  EXPECT_EQ(list.Count(), kMaxTrackListSize);
  list.entries.pop_back();
  EXPECT_TRUE(InsertTrack(list, Editable(list, 0)).modified);
}

TEST(TrackCommandsTest, DeleteReleasesTheGroupOfItsFirstTrack) {
  struct Case {
    const char* what;
    std::vector<std::string> list;
    int track;
    std::vector<std::string> after;
    int selected;
  };
  // The selection keeps its index, which now holds the track that followed; after the last track
  // is deleted that index is gone and the first track is selected. When B of group G goes, its
  // title goes with it, so C and D become ungrouped. Group H behind them is not touched.
  const std::vector<Case> cases = {
      {"a plain track", {"A", "B", "C"}, 1, {"A", "C"}, 1},
      {"the last track selects the first", {"A", "B", "C"}, 2, {"A", "B"}, 0},
      {"a group's first track", {"A", "G>B", "+C", "+D", "H>E", "+F"}, 1, {"A", "C", "D", "H>E", "+F"}, 1},
      {"a group's member", {"G>A", "+B", "+C"}, 1, {"G>A", "+C"}, 1},
  };
  for (const Case& c : cases) {
    TrackList list = Make(c.list);
    const TrackCommandResult result = DeleteTrack(list, Editable(list, c.track));
    EXPECT_EQ(Describe(list), c.after) << c.what;
    EXPECT_EQ(result.selectTrack, c.selected) << c.what;
    EXPECT_TRUE(result.modified && result.rowsChanged) << c.what;
  }
}

TEST(TrackCommandsTest, DeleteNeedsTwoTracksAndASelectedTrack) {
  struct Case {
    const char* what;
    std::vector<std::string> list;
    int selectedRow;
    bool editable;
  };
  // The one-track row keeps the list from becoming empty by a deletion. In the second row the
  // selected row 0 is the header of G and no track, so nothing is deleted even though the list has
  // two tracks.
  const std::vector<Case> cases = {
      {"one track", {"A"}, 0, true},
      {"a header row", {"G>A", "+B"}, 0, true},
      {"no selection", {"A", "B"}, -1, true},
      {"a list that cannot change", {"A", "B"}, 0, false},
  };
  for (const Case& c : cases) {
    TrackList list = Make(c.list);
    TrackCommandContext context = Editable(list, 0);
    context.selectedRow = c.selectedRow;
    context.editable = c.editable;
    EXPECT_FALSE(DeleteTrack(list, context).modified) << c.what;
    EXPECT_EQ(list.Count(), static_cast<int>(c.list.size())) << c.what;
  }
}

TEST(TrackCommandsTest, ClearLeavesOneEmptyTrack) {
  // The list has two sides and a group, so the single track left after clearing also proves that
  // no side or group mark survives.
  TrackList list = Make({"|G>A", "+B", "|C"});
  const TrackCommandResult result = ClearTracks(list, Editable(list, 2));
  EXPECT_EQ(Describe(list), (std::vector<std::string>{""}));
  EXPECT_EQ(list.entries[0].artist, "Disc Artist");
  EXPECT_EQ(list.entries[0].loadPosition, -1);
  EXPECT_EQ(result.selectTrack, 0);
  // Row 0 is a track both in the cleared list and in the two-track list made below, so the refusal
  // can come only from the editable flag.
  TrackCommandContext fixed = Editable(list, 0);
  fixed.editable = false;
  list = Make({"A", "B"});
  EXPECT_FALSE(ClearTracks(list, fixed).modified);
  EXPECT_EQ(list.Count(), 2);
}

// ---- Moves ---------------------------------------------------------------------------------------------

TEST(TrackCommandsTest, MovesKeepTheGroupsWhole) {
  struct Case {
    const char* what;
    std::vector<std::string> list;
    int track;
    bool up;
    std::vector<std::string> after;
  };
  // A first track that moves away dissolves its group. Another track takes its state from the new
  // place: it belongs to a group if the track behind it continues one, and at the end of the list
  // if it was a member and the track before it is grouped. So D moved up between B and "+C"
  // becomes "+D", while C moved down between the ungrouped D and E becomes plain.
  const std::vector<Case> cases = {
      {"plain up", {"A", "B", "C"}, 2, true, {"A", "C", "B"}},
      {"plain down", {"A", "B", "C"}, 0, false, {"B", "A", "C"}},
      {"a group's first track up releases the group", {"A", "G>B", "+C", "+D"}, 1, true, {"B", "A", "C", "D"}},
      {"a group's first track down releases the group", {"A", "G>B", "+C", "+D"}, 1, false, {"A", "C", "B", "D"}},
      {"up onto the first place leaves the group", {"G>A", "+B", "+C"}, 1, true, {"B", "G>A", "+C"}},
      {"up onto the second place inside a group stays in it", {"G>A", "+B", "+C"}, 2, true, {"G>A", "+C", "+B"}},
      {"up behind a group's end joins it", {"A", "G>B", "+C", "D"}, 3, true, {"A", "G>B", "+D", "+C"}},
      {"up out of the top of a group", {"A", "B", "G>C", "+D"}, 3, true, {"A", "B", "D", "G>C"}},
      {"down past a group's end leaves it", {"G>A", "+B", "+C", "D", "E"}, 2, false, {"G>A", "+B", "D", "C", "E"}},
      {"down inside a group", {"G>A", "+B", "+C", "+D"}, 1, false, {"G>A", "+C", "+B", "+D"}},
      {"down into the next group", {"A", "B", "G>C", "+D"}, 1, false, {"A", "G>C", "+B", "+D"}},
      {"down to the end behind a group's end", {"G>A", "+B", "C"}, 1, false, {"G>A", "C", "B"}},
      {"down to the end inside a group", {"G>A", "+B", "+C"}, 1, false, {"G>A", "+C", "+B"}},
  };
  for (const Case& c : cases) {
    TrackList list = Make(c.list);
    const TrackCommandResult result = c.up ? MoveTrackUp(list, Editable(list, c.track))
                                           : MoveTrackDown(list, Editable(list, c.track));
    EXPECT_EQ(Describe(list), c.after) << c.what;
    // The selection goes along with the track by one index, so repeating the command moves the
    // same track on.
    EXPECT_EQ(result.selectTrack, c.up ? c.track - 1 : c.track + 1) << c.what;
    EXPECT_TRUE(result.modified) << c.what;
    // Every track that continues a group follows a grouped track.
    for (int i = 0; i < list.Count(); ++i) {
      // Checks the rule the states depend on, apart from the expected lists: a continuing track at
      // index 0 or behind an ungrouped one would belong to no group.
      if (list.entries[static_cast<size_t>(i)].groupState != kGroupContinues) continue;
      EXPECT_TRUE(i > 0 && list.entries[static_cast<size_t>(i) - 1].IsGrouped()) << c.what << " track " << i;
    }
  }
}

TEST(TrackCommandsTest, MovesCarryEveryFieldWithTheTrack) {
  TrackList list = Make({"A", "B", "C"});
  list.entries[2].artistList = "Ann|Bob";
  list.entries[2].composer = "Someone";
  // C goes from index 2 to 1 and then to 0, so the second call has to select index 1. Its load
  // position 2 and time 3 * 4500 are the values Make gave it at its old place and must arrive
  // unchanged.
  MoveTrackUp(list, Editable(list, 2));
  MoveTrackUp(list, Editable(list, 1));
  EXPECT_EQ(list.entries[0].title, "C");
  EXPECT_EQ(list.entries[0].loadPosition, 2);
  EXPECT_EQ(list.entries[0].time, 3 * 4500);
  EXPECT_EQ(list.entries[0].artistList, "Ann|Bob");
  EXPECT_EQ(list.entries[0].composer, "Someone");
}

TEST(TrackCommandsTest, MovesNeedANeighbour) {
  struct Case {
    const char* what;
    int selectedRow;
    bool up;
    bool editable;
  };
  // The row without a selection is tried in both directions, since -1 plus one would be a valid
  // index and a careless move down could take the first track.
  const std::vector<Case> cases = {
      {"the first track up", 0, true, true},
      {"the last track down", 2, false, true},
      {"no selection up", -1, true, true},
      {"no selection down", -1, false, true},
      {"a list that cannot change", 1, true, false},
  };
  for (const Case& c : cases) {
    TrackList list = Make({"A", "B", "C"});
    TrackCommandContext context = Editable(list, 0);
    context.selectedRow = c.selectedRow;
    context.editable = c.editable;
    const TrackCommandResult result = c.up ? MoveTrackUp(list, context) : MoveTrackDown(list, context);
    EXPECT_FALSE(result.modified) << c.what;
    EXPECT_EQ(Titles(list), (std::vector<std::string>{"A", "B", "C"})) << c.what;
  }
}

TEST(TrackCommandsTest, MoveToADropPlaceGoesStepByStep) {
  TrackList list = Make({"A", "G>B", "+C", "D", "E"});
  // Traced as single moves up, E passes D, joins G between B and C, and leaves it again on
  // reaching index 1 before B. The group comes out whole and E ends ungrouped.
  TrackCommandResult result = MoveTrackTo(list, Editable(list, 4), 1);
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"A", "E", "G>B", "+C", "D"}));
  EXPECT_EQ(result.selectTrack, 1);
  // On the way down A crosses the same group: it joins between B and C, is released once it stands
  // between C and D, and ends plain at index 4.
  result = MoveTrackTo(list, Editable(list, 0), 4);
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"E", "G>B", "+C", "D", "A"}));
  EXPECT_EQ(result.selectTrack, 4);
  // The target is a track index, not a row. The track's own index means no move, and 5 is one past
  // the last of five tracks; both leave the list alone.
  EXPECT_FALSE(MoveTrackTo(list, Editable(list, 2), 2).modified);
  EXPECT_FALSE(MoveTrackTo(list, Editable(list, 2), 5).modified);
}

TEST(TrackCommandsTest, DraggedRowsMoveTheirTracks) {
  struct Case {
    const char* what;
    int fromRow;
    int toRow;
    std::vector<std::string> after;
  };
  // Rows: 0 A, 1 header G, 2 B, 3 C, 4 D.
  const std::vector<Case> cases = {
      {"a track onto the first row", 4, 0, {"D", "A", "G>B", "+C"}},
      {"a header row carries its track", 1, 4, {"A", "C", "D", "B"}},
      {"onto a header row goes before the group", 4, 1, {"A", "D", "G>B", "+C"}},
      {"onto its own row", 3, 3, {"A", "G>B", "+C", "D"}},
      {"below the last row", 0, 5, {"A", "G>B", "+C", "D"}},
  };
  for (const Case& c : cases) {
    TrackList list = Make({"A", "G>B", "+C", "D"});
    // The context selects the first track in each case while fromRow varies, which shows that the
    // dragged row decides and not the selection.
    DragTrackRow(list, Editable(list, 0), c.fromRow, c.toRow);
    EXPECT_EQ(Describe(list), c.after) << c.what;
  }
}

// ---- Sides ---------------------------------------------------------------------------------------------

TEST(TrackCommandsTest, SideStartSetsTheFirstTrackToo) {
  // Starting a side at C makes sense only if there is a side before it, so A is marked in the same
  // step. Taking the mark off C leaves the one on A, which has to be removed by its own toggle.
  TrackList list = Make({"A", "B", "C", "D"});
  ToggleSideStart(list, Editable(list, 2));
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"|A", "B", "|C", "D"}));
  ToggleSideStart(list, Editable(list, 2));
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"|A", "B", "C", "D"}));
  ToggleSideStart(list, Editable(list, 0));
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"A", "B", "C", "D"}));
  TrackList one = Make({"A"});
  // A single track has no other track to form a second side with, so the toggle is refused.
  EXPECT_FALSE(ToggleSideStart(one, Editable(one, 0)).modified);
}

// Changing the first track keeps the sides the user set: side A begins with whatever is first.
TEST(TrackCommandsTest, SidesStayInUseWhenTheFirstTrackChanges) {
  struct Case {
    const char* what;
    std::vector<std::string> list;
    int track;
    int command;  // 0 insert, 1 delete, 2 up, 3 down, 4 paste of two lines
    std::vector<std::string> labels;
  };
  // A side with one track is labelled by its letter alone, "B.", and one with more tracks by
  // letter and number, "A1.". After an insertion at the top the new track must carry the side mark
  // and the old first track must lose it; if A kept it, the labels would read "A.", "B1.", "B2.",
  // "C." instead of "A1.", "A2.", "A3.", "B.".
  const std::vector<Case> cases = {
      {"insert at the top", {"|A", "B", "|C"}, 0, 0, {"A1.", "A2.", "A3.", "B."}},
      {"delete the first", {"|A", "B", "|C"}, 0, 1, {"A.", "B."}},
      {"move the second up", {"|A", "B", "|C"}, 1, 2, {"A1.", "A2.", "B."}},
      {"move the first down", {"|A", "B", "|C", "D"}, 0, 3, {"A1.", "A2.", "B1.", "B2."}},
      {"paste at the top", {"|A", "|B"}, -1, 4, {"A1.", "A2.", "A3.", "B."}},
  };
  for (const Case& c : cases) {
    TrackList list = Make(c.list);
    TrackCommandContext context = Editable(list, c.track);
    // A negative track stands for no selection, which sends the paste to the top. The row is set
    // directly so that the case does not depend on what TrackToRow makes of -1.
    if (c.track < 0) context.selectedRow = -1;
    switch (c.command) {
      case 0: InsertTrack(list, context); break;
      case 1: DeleteTrack(list, context); break;
      case 2: MoveTrackUp(list, context); break;
      case 3: MoveTrackDown(list, context); break;
      default: PasteTitles(list, context, "X\nY"); break;
    }
    std::vector<std::string> labels;
    for (int i = 0; i < list.Count(); ++i) labels.push_back(list.NumberLabel(i));
    EXPECT_EQ(labels, c.labels) << c.what;
  }
}

// ---- Groups --------------------------------------------------------------------------------------------

TEST(TrackCommandsTest, GroupCommandsFollowTheGroupStates) {
  struct Case {
    const char* what;
    std::vector<std::string> list;
    int track;
    int command;  // 0 begin "New", 1 remove, 2 end here
    std::vector<std::string> after;
    bool modified;
  };
  // A new group takes the ungrouped tracks behind its first one and stops at the next group, so C
  // becomes a member of New while "G>D" keeps its own. Removing works from any member, shown with
  // D as the third track of G. Ending a group keeps the selected track in and releases those
  // behind it; if none follow in the group, nothing changes and no modification is reported.
  const std::vector<Case> cases = {
      {"begin takes the ungrouped tracks after it", {"A", "B", "C", "G>D", "+E"}, 1, 0,
       {"A", "New>B", "+C", "G>D", "+E"}, true},
      {"begin at the end", {"A", "B"}, 1, 0, {"A", "New>B"}, true},
      {"begin on a grouped track does nothing", {"G>A", "+B"}, 1, 0, {"G>A", "+B"}, false},
      {"remove from its first track", {"A", "G>B", "+C", "+D", "E"}, 1, 1, {"A", "B", "C", "D", "E"}, true},
      {"remove from a member", {"A", "G>B", "+C", "+D", "H>E"}, 3, 1, {"A", "B", "C", "D", "H>E"}, true},
      {"remove on an ungrouped track does nothing", {"A", "G>B"}, 0, 1, {"A", "G>B"}, false},
      {"end after a member", {"G>A", "+B", "+C", "+D"}, 1, 2, {"G>A", "+B", "C", "D"}, true},
      {"end after the first track", {"G>A", "+B", "H>C"}, 0, 2, {"G>A", "B", "H>C"}, true},
      {"end where the group ends already", {"G>A", "+B", "C"}, 1, 2, {"G>A", "+B", "C"}, false},
      {"end on the last track", {"G>A", "+B"}, 1, 2, {"G>A", "+B"}, false},
      {"end on an ungrouped track", {"A", "B"}, 0, 2, {"A", "B"}, false},
  };
  for (const Case& c : cases) {
    TrackList list = Make(c.list);
    const TrackCommandContext context = Editable(list, c.track);
    TrackCommandResult result;
    switch (c.command) {
      case 0: result = BeginGroup(list, context, "New"); break;
      case 1: result = RemoveGroup(list, context); break;
      default: result = EndGroup(list, context); break;
    }
    EXPECT_EQ(Describe(list), c.after) << c.what;
    EXPECT_EQ(result.modified, c.modified) << c.what;
  }
}

TEST(TrackCommandsTest, GroupActionAsksForATitleOnlyOutsideAGroup) {
  // The rows here are A, the header of G, B and C. An ungrouped track asks for a title to begin a
  // group, a member offers removal, and the header row offers neither because it is no track.
  const TrackList list = Make({"A", "G>B", "+C"});
  TrackCommandContext context = Editable(list, 0);
  EXPECT_EQ(GroupActionFor(list, context), GroupAction::kAskTitle);
  context.selectedRow = list.TrackToRow(2);
  EXPECT_EQ(GroupActionFor(list, context), GroupAction::kRemove);
  context.selectedRow = 1;  // the header row
  EXPECT_EQ(GroupActionFor(list, context), GroupAction::kNone);
  // The list is const, so the command gets a copy. A is ungrouped and could begin a group, which
  // leaves the empty title as the reason for the refusal.
  TrackList copy = list;
  EXPECT_FALSE(BeginGroup(copy, Editable(copy, 0), "").modified);
}

// ---- Sort-name choices -------------------------------------------------------------------------------

TEST(TrackCommandsTest, SortNameChoicesRecordForTheSlot) {
  // The updater gets a null pointer in place of its argument; the test reads back what it holds as
  // pending for the name.
  CArtistAliasUpdater aliases(nullptr);
  NameChoice choice = MakeNameChoice("The Band", &aliases);
  EXPECT_EQ(choice.toggled, "Band, The");
  EXPECT_EQ(choice.sortName, "");
  std::string sort;
  std::vector<int> claims;

  // The slot tells which field made the choice. Artist slots are the track index itself, here 3,
  // and composer slots add 1000, so both fields of one track can claim a name without clashing.
  ChooseSortName(aliases, choice, NameCommand::kToggled, ArtistSlot(3));
  ASSERT_TRUE(aliases.GetPending("The Band", &sort, &claims));
  EXPECT_EQ(sort, "Band, The");
  EXPECT_EQ(claims, std::vector<int>{3});

  ChooseSortName(aliases, choice, NameCommand::kAsIs, ComposerSlot(3));
  ASSERT_TRUE(aliases.GetPending("The Band", &sort, &claims));
  EXPECT_EQ(sort, "The Band");
  // Recording another sort name for the same name replaces the claims: slot 3 stood for "Band,
  // The" and is gone, and 1003 alone claims "The Band".
  EXPECT_EQ(claims, std::vector<int>{1003});

  // The choice is a snapshot taken when it is made, so it has to be made again to see the sort
  // name recorded since. The next call depends on this, as it offers that same sort name and must
  // be taken as no change; otherwise slot 3 would appear among the claims.
  choice = MakeNameChoice("The Band", &aliases);
  EXPECT_EQ(choice.sortName, "The Band");
  ChooseSortName(aliases, choice, NameCommand::kOther, ArtistSlot(3), "The Band");  // unchanged: nothing
  ASSERT_TRUE(aliases.GetPending("The Band", &sort, &claims));
  EXPECT_EQ(claims, std::vector<int>{1003});
  ChooseSortName(aliases, choice, NameCommand::kOther, ArtistSlot(3), "Band");
  ASSERT_TRUE(aliases.GetPending("The Band", &sort, &claims));
  EXPECT_EQ(sort, "Band");

  EXPECT_EQ(MakeNameChoice("Prince", &aliases).toggled, "");
}

TEST(TrackCommandsTest, SeveralArtistsPresetAndOutcome) {
  struct PresetCase {
    const char* what;
    std::string trackList;
    std::string combo;
    std::string discArtist;
    std::string discList;
    std::string stored;
    std::string name;
  };
  // The track's own list wins over everything else. Without it the combo text decides: if it
  // equals the disc artist and the disc has a list, that list is offered, and otherwise the text
  // is offered as a single name. Empty text offers nothing, even when the disc has a list.
  const std::vector<PresetCase> presets = {
      {"the track's own list", "Ann|Bob", "Ann & Bob", "X", "X|Y", "Ann|Bob", ""},
      {"a name of its own", "", "Ann", "X", "X|Y", "", "Ann"},
      {"the disc artist with the disc's list", "", "X & Y", "X & Y", "X|Y", "X|Y", ""},
      {"the disc artist without a list", "", "X", "X", "", "", "X"},
      {"nothing", "", "", "X", "X|Y", "", ""},
  };
  for (const PresetCase& c : presets) {
    TrackEntry entry;
    entry.artistList = c.trackList;
    const SeveralArtistsPreset preset = PresetSeveralArtists(entry, c.combo, c.discArtist, c.discList);
    EXPECT_EQ(preset.stored, c.stored) << c.what;
    EXPECT_EQ(preset.name, c.name) << c.what;
  }

  CArtistAliasUpdater aliases(nullptr);
  // The sort name is recorded for the artist slot of track 1, the track that is given several
  // artists next. Its single name is then gone, so the claim must go too, which the pending count
  // of 0 confirms.
  aliases.RecordSortName("Ann", "Ann Sort", ArtistSlot(1));
  TrackList list = Make({"A", "B"});
  SeveralArtistsOutcome outcome =
      ApplySeveralArtists(list, 1, "Ann, Bob & Cid", "Ann|Bob|Cid", "Disc Artist", "", &aliases);
  EXPECT_TRUE(outcome.result.modified);
  EXPECT_TRUE(outcome.result.showArtistColumn);
  EXPECT_TRUE(outcome.readOnly);
  EXPECT_FALSE(outcome.storePanel);
  EXPECT_EQ(list.entries[1].artist, "Ann, Bob & Cid");
  EXPECT_EQ(list.entries[1].artistList, "Ann|Bob|Cid");
  EXPECT_EQ(aliases.GetPendingCount(), 0);

  // An empty list string means one artist. The name is stored as plain text and the field stays
  // open to editing, unlike after a list of several.
  outcome = ApplySeveralArtists(list, 0, "Solo", "", "Disc Artist", "", &aliases);
  EXPECT_FALSE(outcome.readOnly);
  EXPECT_EQ(list.entries[0].artist, "Solo");

  outcome = ApplySeveralArtists(list, 0, "Disc Artist", "", "Disc Artist", "", &aliases);
  // Naming the disc's own artist is reported through storePanel and not as a modification by this
  // call, yet the artist column is still requested.
  EXPECT_TRUE(outcome.storePanel);
  EXPECT_FALSE(outcome.result.modified);
  EXPECT_TRUE(outcome.result.showArtistColumn);
}

// ---- Menus -----------------------------------------------------------------------------------------------

class TrackMenuTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp keeps the test body from running, so the menu tests do not go on
  // without their resources.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }

  // Returns a copy of the popup, for two reasons: the loaded menu ends with this function, and
  // preparing a menu alters it, so a test that prepares twice needs a fresh one. A missing menu
  // gives an empty item, on which the id lookups fail without following a null pointer.
  static plat::MenuItem TrackMenu() {
    const std::optional<plat::Menu> menu = plat::LoadMenu(IDR_TRACK_MENUS);
    const plat::MenuItem* popup = menu ? menu->SubMenu(kTrackMenuPosition) : nullptr;
    return popup ? *popup : plat::MenuItem{};
  }
  static plat::MenuItem NameMenu() {
    const std::optional<plat::Menu> menu = plat::LoadMenu(IDR_SHEET_CONTEXT_MENUS);
    const plat::MenuItem* popup = menu ? menu->SubMenu(kTrackNameMenuPosition) : nullptr;
    return popup ? *popup : plat::MenuItem{};
  }
  // The lookup goes down into sub-menus, so items of the name sub-menus are found from the track
  // menu. That is how the tests see that a whole sub-menu is gone.
  static bool Has(plat::MenuItem& menu, plat::UINT id) { return FindMenuItem(menu, id) != nullptr; }
  static plat::UINT Flags(plat::MenuItem& menu, plat::UINT id) {
    const plat::MenuItem* item = FindMenuItem(menu, id);
    // A missing item yields all bits set, so it reads as checked and grayed. A test that expects a
    // flag to be clear therefore fails when the item is gone; a test that expects a flag to be set
    // should ask Has as well.
    return item ? item->flags : 0xFFFFFFFF;
  }
  static std::string Text(plat::MenuItem& menu, plat::UINT id) {
    const plat::MenuItem* item = FindMenuItem(menu, id);
    return item ? item->text : "(none)";
  }
  static bool Checked(plat::MenuItem& menu, plat::UINT id) { return (Flags(menu, id) & plat::MF_CHECKED) != 0; }
  static bool Grayed(plat::MenuItem& menu, plat::UINT id) { return (Flags(menu, id) & plat::MF_GRAYED) != 0; }
};

TEST_F(TrackMenuTest, TheResourcesHoldTheMenusAtTheirPositions) {
  plat::MenuItem track = TrackMenu();
  // The size is asserted before the children are indexed, because reading a vector past its end is
  // undefined. The positions tie the constants in the code to the order in the resources, so
  // moving a menu entry needs a change in both.
  ASSERT_GT(track.children.size(), kTrackMenuComposerNamesPosition);
  EXPECT_TRUE(track.children[kTrackMenuListPosition].IsPopup());
  EXPECT_TRUE(track.children[kTrackMenuListPosition + 1].IsSeparator());
  EXPECT_TRUE(track.children[kTrackMenuArtistNamesPosition].IsPopup());
  EXPECT_TRUE(track.children[kTrackMenuComposerNamesPosition].IsPopup());
  for (plat::UINT id : {ID_TRACK_SPLIT, ID_TRACK_REMOVE_QUOTES, ID_TRACK_LOWER_CASE, ID_TRACK_ARTIST_COLUMN,
                        ID_TRACK_SWAP, ID_TRACK_UPPER_CASE, ID_TRACK_TITLE_CASE, ID_TRACK_PLAY,
                        ID_TRACK_COMPOSER_COLUMN, ID_TRACK_SENTENCE_CASE, ID_TRACK_PASTE, ID_TRACK_REMOVE_NUMBERS,
                        ID_TRACK_INSERT, ID_TRACK_DELETE, ID_TRACK_MOVE_UP, ID_TRACK_MOVE_DOWN, ID_TRACK_CLEAR,
                        ID_TRACK_SORT_NAMES, ID_TRACK_SIDE_START, ID_TRACK_REMOVE_BEGINNING, ID_TRACK_GROUP,
                        ID_TRACK_END_GROUP}) {
    EXPECT_TRUE(Has(track, id)) << id;
  }
  EXPECT_TRUE(Has(track.children[kTrackMenuArtistNamesPosition], ID_ARTIST_NAME_OTHER));
  EXPECT_TRUE(Has(track.children[kTrackMenuComposerNamesPosition], ID_COMPOSER_NAME_OTHER));
  plat::MenuItem names = NameMenu();
  // The count includes the separator: several artists, the line, and the three sort-name choices.
  ASSERT_EQ(names.children.size(), 5u);
  EXPECT_EQ(names.children[0].id, ID_SEVERAL_ARTISTS);
  EXPECT_TRUE(names.children[1].IsSeparator());
}

TEST_F(TrackMenuTest, WithoutASelectedTrackTheTrackItemsGo) {
  const TrackList list = Make({"A", "G>B"});
  TrackMenuState state;
  state.list = &list;
  state.context = Editable(list, 0);
  for (int row : {-1, 1}) {  // nothing, a header row
    state.context.selectedRow = row;
    plat::MenuItem menu = TrackMenu();
    // The size is taken before the menu is prepared, since preparing removes entries from this
    // same object. Four fewer at the top level means that nothing else went along with them.
    const size_t before = menu.children.size();
    PrepareTrackMenu(menu, state);
    EXPECT_EQ(menu.children.size(), before - 4) << row;  // two sub-menus, two group items
    EXPECT_FALSE(Has(menu, ID_TRACK_GROUP)) << row;
    EXPECT_FALSE(Has(menu, ID_TRACK_END_GROUP)) << row;
    EXPECT_FALSE(Has(menu, ID_ARTIST_NAME_AS_IS)) << row;
    EXPECT_FALSE(Has(menu, ID_COMPOSER_NAME_AS_IS)) << row;
    EXPECT_TRUE(Has(menu, ID_TRACK_INSERT)) << row;
  }
}

TEST_F(TrackMenuTest, ItemsFollowTheListAndTheGrid) {
  struct Case {
    const char* what;
    std::vector<std::string> list;
    int track;
    bool editable;
    bool clipboard;
    bool noTrackCommand;
    std::string groupText;     // "(none)" when the item is gone
    std::string endGroupText;
    bool sideChecked;
    bool pasteGrayed;
  };
  // The expected texts come from the string resources, so the table follows a change of wording.
  // The code must swap the text of one group item between beginning and removing rather than show
  // two items.
  const std::string begin = plat::LoadString(IDS_BEGIN_GROUP);
  const std::string remove = plat::LoadString(IDS_REMOVE_GROUP);
  const std::string end = plat::LoadString(IDS_END_GROUP);
  const std::vector<Case> cases = {
      {"an ungrouped track", {"A", "B"}, 1, true, true, false, begin, "(none)", false, false},
      {"a group's first track", {"|G>A", "+B"}, 0, true, true, false, remove, end, true, false},
      {"a group's member", {"G>A", "+B"}, 1, true, false, false, remove, end, false, true},
      {"a list that cannot change", {"A", "B"}, 0, false, true, true, begin, "(none)", false, true},
  };
  for (const Case& c : cases) {
    const TrackList list = Make(c.list);
    TrackMenuState state;
    state.list = &list;
    state.context = Editable(list, c.track);
    state.context.editable = c.editable;
    state.clipboardHasText = c.clipboard;
    state.noTrackCommand = c.noTrackCommand;
    // The two column options are set opposite to each other from the editable flag. Across the
    // cases each is thus seen both on and off, without more fields in the table.
    state.artistColumn = c.editable;
    state.showSortNames = !c.editable;
    plat::MenuItem menu = TrackMenu();
    PrepareTrackMenu(menu, state);
    EXPECT_EQ(Text(menu, ID_TRACK_GROUP), c.groupText) << c.what;
    EXPECT_EQ(Text(menu, ID_TRACK_END_GROUP), c.endGroupText) << c.what;
    EXPECT_EQ(Checked(menu, ID_TRACK_SIDE_START), c.sideChecked) << c.what;
    EXPECT_EQ(Grayed(menu, ID_TRACK_PASTE), c.pasteGrayed) << c.what;
    EXPECT_EQ(Grayed(menu, ID_TRACK_PLAY), c.noTrackCommand) << c.what;
    EXPECT_EQ(Has(menu, ID_TRACK_INSERT), c.editable) << c.what;
    EXPECT_EQ(Has(menu, ID_TRACK_CLEAR), c.editable) << c.what;
    EXPECT_EQ(Checked(menu, ID_TRACK_ARTIST_COLUMN), c.editable) << c.what;
    EXPECT_FALSE(Checked(menu, ID_TRACK_COMPOSER_COLUMN)) << c.what;
    EXPECT_EQ(Checked(menu, ID_TRACK_SORT_NAMES), !c.editable) << c.what;
    // Removing items at the top must not leave a separator as the first entry of the menu.
    EXPECT_TRUE(menu.children.empty() || !menu.children.front().IsSeparator()) << c.what;
  }
}

TEST_F(TrackMenuTest, CommonBeginningNamesItsItem) {
  const TrackList shared = Make({"Rock & Roll: One", "Rock & Roll: Two"});
  TrackMenuState state;
  state.list = &shared;
  state.context = Editable(shared, 0);
  plat::MenuItem menu = TrackMenu();
  PrepareTrackMenu(menu, state);
  const std::string text = Text(menu, ID_TRACK_REMOVE_BEGINNING);
  // In menu text a single "&" marks the access key and is not shown, so the shared beginning must
  // have its "&" doubled. The match includes the blank after the colon, which belongs to the
  // beginning that would be removed.
  EXPECT_NE(text.find("Rock && Roll: "), std::string::npos) << text;
  EXPECT_FALSE(Grayed(menu, ID_TRACK_REMOVE_BEGINNING));

  const TrackList apart = Make({"One", "Two"});
  state.list = &apart;
  // The first preparation wrote the old beginning into the item, so the second one starts from a
  // newly loaded menu. The context can stay, because row 0 is the first track in both lists.
  menu = TrackMenu();
  PrepareTrackMenu(menu, state);
  EXPECT_TRUE(Grayed(menu, ID_TRACK_REMOVE_BEGINNING));
}

// The track menu's sort-name sub-menus: N the track's name, V the disc's, T the toggled name and
// P the sort name the alias updater knows.
TEST_F(TrackMenuTest, SortNameSubMenusShowTheChoices) {
  struct Case {
    const char* what;
    std::string name;
    std::string sortName;  // recorded before: P
    bool shown;
    std::string toggledText;  // "(none)" when the item is gone
    std::string otherText;
    plat::UINT checked;
  };
  // Exactly one choice is marked, found by comparing the known sort name with the name itself and
  // its toggled form. "Band" matches neither, so Other is checked and shows it behind the tab;
  // when one of the first two matches, nothing follows the tab. The name of the disc artist and an
  // empty name show no sub-menu.
  const std::vector<Case> cases = {
      {"no sort name known", "The Band", "", true, "Sort as \"Band, The\"", "&Other...\t", ID_ARTIST_NAME_AS_IS},
      {"the toggled name known", "The Band", "Band, The", true, "Sort as \"Band, The\"", "&Other...\t",
       ID_ARTIST_NAME_TOGGLED},
      {"another sort name known", "The Band", "Band", true, "Sort as \"Band, The\"", "&Other...\tBand",
       ID_ARTIST_NAME_OTHER},
      {"the name as its own sort name", "The Band", "The Band", true, "Sort as \"Band, The\"", "&Other...\t",
       ID_ARTIST_NAME_AS_IS},
      {"one word has no toggled form", "Prince", "", true, "(none)", "&Other...\t", ID_ARTIST_NAME_AS_IS},
      {"an ampersand is doubled", "Simon & Garfunkel", "Garfunkel & Simon", true, "*",
       "&Other...\tGarfunkel && Simon", ID_ARTIST_NAME_OTHER},
      {"the disc artist shows none", "Disc Artist", "", false, "", "", 0},
      {"an empty name shows none", "", "", false, "", "", 0},
  };
  for (const Case& c : cases) {
    TrackList list = Make({"A", "B"});
    list.entries[1].artist = c.name;
    CArtistAliasUpdater aliases(nullptr);
    // The sort name is recorded before the menu is prepared, under a slot that belongs to neither
    // track of the list, so the menu has to look it up by name.
    if (!c.sortName.empty()) aliases.RecordSortName(c.name.c_str(), c.sortName.c_str(), 77);
    TrackMenuState state;
    state.list = &list;
    state.context = Editable(list, 1);
    state.aliases = &aliases;
    plat::MenuItem menu = TrackMenu();
    PrepareTrackMenu(menu, state);
    EXPECT_EQ(Has(menu, ID_ARTIST_NAME_AS_IS), c.shown) << c.what;
    EXPECT_FALSE(Has(menu, ID_COMPOSER_NAME_AS_IS)) << c.what;  // the composer is the disc's
    if (!c.shown) continue;
    EXPECT_EQ(Text(menu, ID_ARTIST_NAME_AS_IS), FormatMenuName("Sort as \"%1\"", c.name)) << c.what;
    std::string toggledText = c.toggledText;
    // The toggled form is computed with the same function the menu uses, so this row checks the
    // doubled "&" and the wording around the name, not the rule that swaps its parts.
    if (toggledText == "*") {  // whatever the article mover makes of it, with its "&" doubled
      std::string toggled = c.name;
      ToggleSortName(&toggled);
      toggledText = FormatMenuName("Sort as \"%1\"", toggled);
      EXPECT_NE(toggledText.find("&&"), std::string::npos) << c.what;
    }
    EXPECT_EQ(Text(menu, ID_ARTIST_NAME_TOGGLED), toggledText) << c.what;
    EXPECT_EQ(Text(menu, ID_ARTIST_NAME_OTHER), c.otherText) << c.what;
    for (plat::UINT id : {ID_ARTIST_NAME_AS_IS, ID_ARTIST_NAME_TOGGLED, ID_ARTIST_NAME_OTHER}) {
      // Missing items are skipped because their flags read as all bits set and would count as
      // checked. For items that are there, the check mark and the radio style must go together.
      if (!Has(menu, id)) continue;
      EXPECT_EQ(Checked(menu, id), id == c.checked) << c.what << " item " << id;
      EXPECT_EQ((Flags(menu, id) & plat::MFT_RADIOCHECK) != 0, id == c.checked) << c.what << " item " << id;
    }
  }
}

TEST_F(TrackMenuTest, ComposerSortNamesComeAfterTheArtists) {
  TrackList list = Make({"A"});
  // The artist is still the disc's, so its sub-menu goes and the composer's moves into its place.
  // The code therefore cannot rely on the resource position of the composer sub-menu once the
  // artist's is removed.
  list.entries[0].composer = "Johann Sebastian Bach";
  TrackMenuState state;
  state.list = &list;
  state.context = Editable(list, 0);
  plat::MenuItem menu = TrackMenu();
  PrepareTrackMenu(menu, state);
  EXPECT_FALSE(Has(menu, ID_ARTIST_NAME_AS_IS));
  EXPECT_EQ(Text(menu, ID_COMPOSER_NAME_TOGGLED), "Sort as \"Bach, Johann Sebastian\"");
  EXPECT_TRUE(Checked(menu, ID_COMPOSER_NAME_AS_IS));
}

TEST_F(TrackMenuTest, NameMenusShowTheChoicesOfTheComboText) {
  struct Case {
    const char* what;
    bool composer;
    std::string combo;
    bool hasList;
    std::string sortName;
    std::vector<plat::UINT> items;  // ids in order, 0 for a separator
    plat::UINT checked;
    bool otherGrayed;
  };
  const plat::UINT several = ID_SEVERAL_ARTISTS;
  const plat::UINT asIs = ID_ARTIST_NAME_AS_IS;
  const plat::UINT toggled = ID_ARTIST_NAME_TOGGLED;
  const plat::UINT other = ID_ARTIST_NAME_OTHER;
  // Artist and composer differ on purpose. An artist equal to the disc's, or an empty one, keeps
  // just the item for several artists, and a stored list checks that item. A composer has neither
  // that item nor the separator, still shows its choices when it equals the disc's, and with empty
  // text keeps only Other, grayed. Both kinds use the artist ids in this menu.
  const std::vector<Case> cases = {
      {"an artist of its own", false, "The Band", false, "", {several, 0, asIs, toggled, other}, asIs, false},
      {"its toggled sort name", false, "The Band", false, "Band, The", {several, 0, asIs, toggled, other}, toggled,
       false},
      {"another sort name", false, "The Band", false, "Band", {several, 0, asIs, toggled, other}, other, false},
      {"the disc artist", false, "Disc Artist", false, "", {several}, 0, false},
      {"an empty artist", false, "", false, "", {several}, 0, false},
      {"several artists", false, "Ann & Bob", true, "", {several}, several, false},
      {"a composer", true, "Johann Sebastian Bach", false, "", {asIs, toggled, other}, asIs, false},
      {"the disc composer still shows", true, "Disc Composer", false, "", {asIs, toggled, other}, asIs, false},
      {"no composer", true, "", false, "", {other}, 0, true},
  };
  for (const Case& c : cases) {
    CArtistAliasUpdater aliases(nullptr);
    if (!c.sortName.empty()) aliases.RecordSortName(c.combo.c_str(), c.sortName.c_str(), 5);
    NameMenuState state;
    state.composer = c.composer;
    state.comboText = c.combo;
    state.discValue = c.composer ? "Disc Composer" : "Disc Artist";
    state.hasArtistList = c.hasList;
    state.aliases = &aliases;
    plat::MenuItem menu = NameMenu();
    PrepareNameMenu(menu, state);
    std::vector<plat::UINT> items;
    // Separators are written as 0, so the comparison also catches one that is left over or lost
    // when the items around it go.
    for (const plat::MenuItem& item : menu.children) items.push_back(item.IsSeparator() ? 0 : item.id);
    EXPECT_EQ(items, c.items) << c.what;
    for (const plat::MenuItem& item : menu.children) {
      if (item.IsSeparator()) continue;
      EXPECT_EQ((item.flags & plat::MF_CHECKED) != 0, item.id == c.checked) << c.what << " item " << item.id;
    }
    // Some rows have no Other item at all, and asking for its gray flag there would read the
    // all-bits value of a missing item.
    if (Has(menu, other)) {
      EXPECT_EQ(Grayed(menu, other), c.otherGrayed) << c.what;
    }
  }
}

TEST(TrackCommandsTest, MenuNamesDoubleTheirAmpersands) {
  EXPECT_EQ(FormatMenuName("Sort as \"%1\"", "A & B"), "Sort as \"A && B\"");
  EXPECT_EQ(FormatMenuName("%1 and %1", "x"), "x and x");
  EXPECT_EQ(FormatMenuName("100%", "x"), "100%");
  // The inserted name is not searched for the placeholder again, so a title that itself contains
  // "%1" comes out as written. A lone "%" in the pattern is ordinary text.
  EXPECT_EQ(FormatMenuName("%1", "%1"), "%1");
  NameCommand command{};
  bool composer = false;
  // The id alone tells both the choice and whether it belongs to the composer, so one handler can
  // serve both sub-menus. An id that is no sort-name item gives false, which the caller has to
  // test before it uses the outputs.
  EXPECT_TRUE(NameCommandOf(ID_COMPOSER_NAME_OTHER, &command, &composer));
  EXPECT_EQ(command, NameCommand::kOther);
  EXPECT_TRUE(composer);
  EXPECT_FALSE(NameCommandOf(ID_TRACK_PASTE, &command, &composer));
}

}  // namespace
