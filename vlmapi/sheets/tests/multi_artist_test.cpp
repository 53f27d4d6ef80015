// The two forms of a list of artists (shown and stored), reading a stored form back, the joiner
// words, the names list of the grids and the multiple-artist grid's cells, without windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheets/lookup_value_list.h"
#include "sheets/multi_artist_list.h"

namespace {

using vlmapi::ArtistRow;
using vlmapi::ArtistRows;

// Each case goes through both writers, so the two forms stand side by side. The shown form fills
// in an empty joiner: a comma between names and an ampersand before the last one, so A, B and C
// give "A, B & C". The stored form leaves an empty joiner out, so a name shown with a default can
// be told from one the user joined by hand with "&".
TEST(ArtistForms, ShowAndStoreTheNamedRowsWithTheirJoiners) {
  struct Case {
    ArtistRows rows;
    const char* shown;
    // Names are parted by '|', and a name's own joiner follows it after a TAB.
    const char* stored;
    const char* what;
  } cases[] = {
      {{{"A", ""}, {"B", ""}, {"C", ""}}, "A, B & C", "A|B|C", "three names without joiners"},
      {{{"Ann", "and"}, {"Bob", ""}}, "Ann and Bob", "Ann\tand|Bob", "a joiner word sits between blanks"},
      {{{"Ann", ";"}, {"Bob", ""}}, "Ann; Bob", "Ann\t;|Bob", "a semicolon follows the name directly"},
      {{{"Ann", ","}, {"Bob", ""}}, "Ann, Bob", "Ann\t,|Bob", "a comma joiner"},
      {{{"Ann", ":"}, {"Bob", ""}}, "Ann: Bob", "Ann\t:|Bob", "a colon follows the name directly"},
      {{{"Ann", ""}, {"Bob", "feat."}}, "Ann & Bob", "Ann|Bob", "the last name's joiner is neither shown nor stored"},
      {{{"A", ""}, {"", "and"}, {"B", ""}, {"", ""}, {"", "x"}}, "A & B", "A|B",
       "empty rows count for nothing, also after the last name"},
      {{{"A", "with"}, {"", "x"}, {"B", ""}, {"C", ""}}, "A with B & C", "A\twith|B|C",
       "a joiner reaches past an empty row to the next name"},
      {{{"A", ""}, {"B", "vs."}, {"C", ""}, {"", ""}}, "A, B vs. C", "A|B\tvs.|C", "mixed joiners"},
      {{{"Earth, Wind & Fire", ""}, {"The Emotions", ""}}, "Earth, Wind & Fire & The Emotions",
       "Earth, Wind & Fire|The Emotions", "a comma and an ampersand inside one name keep it one name"},
      {{{"AC|DC", "x|y"}, {"Tab\tName", ""}}, "AC|DC x|y Tab\tName", "AC DC\tx y|Tab Name",
       "a separator in a name or joiner and a TAB in a name are stored as blanks"},
      {{{"Björk", "&"}, {"Émilie Simon", ""}}, "Björk & Émilie Simon", "Björk\t&|Émilie Simon", "names beyond ASCII"},
      {{{"Solo", "and"}}, "Solo", "Solo", "one name"},
      {{{"", "and"}, {"", ""}}, "", "", "no name"},
      {{}, "", "", "no rows"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vlmapi::DisplayArtistsText(c.rows), c.shown) << c.what;
    EXPECT_EQ(vlmapi::StoredArtistsText(c.rows), c.stored) << c.what;
  }
}

// The reader cuts at every '|' first and then at the first TAB of each piece, so "A\tx\ty|B" gives
// the name A with the joiner "x\ty". A piece whose name part is empty yields no row, even when it
// carries a joiner.
TEST(ArtistForms, AStoredFormReadsBackIntoItsProperEntriesOnly) {
  struct Case {
    const char* stored;
    ArtistRows rows;
    const char* what;
  } cases[] = {
      {"A|B|C", {{"A", ""}, {"B", ""}, {"C", ""}}, "plain names"},
      {"Ann\tand|Bob", {{"Ann", "and"}, {"Bob", ""}}, "a joiner after a TAB"},
      {"\tand|A||B\tfeat.|", {{"A", ""}, {"B", "feat."}}, "a TAB piece and empty pieces are skipped"},
      {"\t|\t\t", {}, "nothing but TAB pieces"},
      {"A\t", {{"A", ""}}, "nothing after the TAB is no joiner"},
      {"A\tx\ty|B", {{"A", "x\ty"}, {"B", ""}}, "the joiner is all after the first TAB"},
      {" A |B ", {{" A ", ""}, {"B ", ""}}, "pieces are not trimmed"},
      {"Earth, Wind & Fire", {{"Earth, Wind & Fire", ""}}, "one name with a comma and an ampersand"},
      {"", {}, "empty"},
      {"|", {}, "a lone separator"},
  };
  for (const Case& c : cases) {
    // A fresh list for each case, because the reader appends and would carry the rows of one case
    // into the next.
    ArtistRows rows;
    vlmapi::AppendStoredArtists(rows, c.stored);
    EXPECT_EQ(rows, c.rows) << c.what;
  }
}

// The row already there keeps its joiner, which now leads to the first name read.
TEST(ArtistForms, ReadingAppendsToTheRowsThereAre) {
  ArtistRows rows{{"First", "and"}};
  vlmapi::AppendStoredArtists(rows, "Second|Third");
  EXPECT_EQ(vlmapi::StoredArtistsText(rows), "First\tand|Second|Third");
}

// The round trip changes three things: the row without a name disappears, the '|' inside "Bob|Cy"
// comes back as a blank, and Eve's joiner is dropped because no name follows it. Everything else
// has to survive.
TEST(ArtistForms, WhatIsStoredReadsBackAsTheSameNamesAndJoiners) {
  const ArtistRows rows{{"Ann", "feat."}, {"", ""}, {"Bob|Cy", ""}, {"Dee", "and"}, {"Eve", "x"}};
  ArtistRows back;
  vlmapi::AppendStoredArtists(back, vlmapi::StoredArtistsText(rows));
  const ArtistRows expected{{"Ann", "feat."}, {"Bob Cy", ""}, {"Dee", "and"}, {"Eve", ""}};
  EXPECT_EQ(back, expected);
  // Bob Cy has no joiner and is not the last but one, so it gets the comma; the other two joiners
  // are shown as stored.
  EXPECT_EQ(vlmapi::DisplayArtistsText(back), "Ann feat. Bob Cy, Dee and Eve");
}

// A row counts by its name alone: a row with just the joiner "and" gives a count of 0 and an empty
// first name.
TEST(ArtistForms, CountAndFirstNameSkipRowsWithoutAName) {
  struct Case {
    ArtistRows rows;
    int count;
    const char* first;
  } cases[] = {
      {{}, 0, ""},
      {{{"", "and"}}, 0, ""},
      {{{"", ""}, {"Bob", ""}}, 1, "Bob"},
      {{{"Ann", ""}, {"", ""}, {"Bob", ""}}, 2, "Ann"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vlmapi::CountArtists(c.rows), c.count) << c.first;
    EXPECT_EQ(vlmapi::FirstArtist(c.rows), c.first);
  }
}

// The words are parted by TABs. A doubled or trailing TAB makes an empty piece, which is dropped,
// so a list of TABs alone has no words.
TEST(ArtistForms, JoinerWordsAreTheNonEmptyPiecesOfTheirList) {
  EXPECT_EQ(vlmapi::SplitJoinerWords("and\t\tfeat.\t;\t"), (std::vector<std::string>{"and", "feat.", ";"}));
  EXPECT_EQ(vlmapi::SplitJoinerWords("\t\t"), std::vector<std::string>{});
  EXPECT_EQ(vlmapi::SplitJoinerWords("x"), std::vector<std::string>{"x"});
}

// Adding does not sort by itself: it clears the sorted state, and SortIfNeeded brings it back.
// Searching works in either state.
TEST(LookupValueList, SortsIgnoringCaseByCodePointOnlyWhenAValueCame) {
  vlmapi::CLookupValueList list;
  EXPECT_TRUE(list.IsSorted());
  for (const char* name : {"zoë", "Émile", "adam", "Zoe", "émile b", "Adam"}) list.AddValue(name, 0);
  EXPECT_FALSE(list.IsSorted());
  EXPECT_EQ(*list.FindPrefix("ÉMI"), "Émile") << "the first in the order they came";
  EXPECT_EQ(*list.FindPrefix("z"), "zoë");
  // The result is a pointer, null when nothing is found. An empty text finds nothing here, unlike
  // LookupText::FindPrefix, which answers with the first item.
  EXPECT_EQ(list.FindPrefix(""), nullptr);
  EXPECT_EQ(list.FindPrefix("Zz"), nullptr);
  list.SortIfNeeded();
  EXPECT_TRUE(list.IsSorted());
  // Case is ignored, so equal names keep the order they came in; folded code points compare by
  // number, so "É" (U+00C9, folded U+00E9) comes after "z".
  EXPECT_EQ(list.Values(), (std::vector<std::string>{"adam", "Adam", "Zoe", "zoë", "Émile", "émile b"}));
  list.Reset();
  EXPECT_TRUE(list.Values().empty());
  EXPECT_TRUE(list.IsSorted());
  // A null value is kept as an empty string and not skipped.
  list.AddValue(nullptr, 0);
  EXPECT_EQ(list.Values(), std::vector<std::string>{""});
}

// Each SetCellText reports one change, also for a null text, so four cases make four calls. Row 2
// is written before row 1, so the list has to grow past a row that has no name yet.
TEST(MultiArtistList, CellsStoreTrimmedTextAndTellThePreview) {
  int changes = 0;
  vlmapi::CMultiArtistList list([&] { ++changes; }, [] { return nullptr; });
  struct Case {
    int row, column;
    // Blanks, TABs, line ends and the no-break space U+00A0 are trimmed from the ends; null stores
    // an empty text.
    const char* typed;
    const char* stored;
  } cases[] = {
      {0, 0, "  Herbert von Karajan  ", "Herbert von Karajan"},
      {0, 1, "\tand\n", "and"},
      {2, 0, "\u00a0Anne-Sophie Mutter ", "Anne-Sophie Mutter"},
      {1, 0, nullptr, ""},
  };
  for (const Case& c : cases) {
    list.SetCellText(c.row, c.column, c.typed);
    std::string shown;
    list.GetCellText(c.row, c.column, shown);
    EXPECT_EQ(shown, c.stored) << c.row << "," << c.column;
  }
  EXPECT_EQ(changes, 4);
  // Row 1 is empty, so the joiner of row 0 reaches over it to the name in row 2.
  EXPECT_EQ(vlmapi::DisplayArtistsText(list.rows), "Herbert von Karajan and Anne-Sophie Mutter");
  EXPECT_FALSE(list.IsRowComplete(1)) << "a row without a name";
  EXPECT_TRUE(list.IsRowComplete(2));
  EXPECT_FALSE(list.IsRowComplete(7)) << "outside the rows";
  list.ClearEntries();
  EXPECT_EQ(list.rows.size(), 3u) << "clear-all leaves the caller's names alone";
  EXPECT_EQ(list.GetEntriesText(), "") << "copy has nothing to copy";
}

}  // namespace
