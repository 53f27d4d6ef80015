// xmcd records: the parser, the unescaping of values, the disc-number split and the mapping to
// field values, with the English language library for the various-artists text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "vlmapi/xmcd.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

// A list freed at the end of each case.
struct OwnedList {
  FieldValueList list;
  ~OwnedList() { FreeFieldValueList(&list); }
  // Gives nullopt both when the field is missing and when it holds something other than a BSTR, so
  // a wrong variant type fails a comparison just as a missing field does. A field that is present
  // but empty gives "", which lets the cases tell "written as empty" from "not written".
  std::optional<std::string> Text(plat::DWORD code, int index) const {
    const FieldValue* item = FindFieldValue(&list, code, index);
    if (!item || item->value.vt != plat::VT_BSTR) return std::nullopt;
    return FieldValueText(*item);
  }
  // Works like Text for VT_I4 values. The optional can be compared directly with a plain number,
  // and a missing field then fails the check instead of reading as 0.
  std::optional<long> Int(plat::DWORD code, int index) const {
    const FieldValue* item = FindFieldValue(&list, code, index);
    if (!item || item->value.vt != plat::VT_I4) return std::nullopt;
    return item->value.lVal;
  }
  // Counts matching items whatever their variant type, so a check for 0 also catches a field that
  // Int would report as nullopt because of its type.
  int Count(plat::DWORD code, int index) const {
    int n = 0;
    for (plat::UINT i = 0; i < list.count; ++i) n += list.items[i].code == code && list.items[i].index == index;
    return n;
  }
};

// Fixture for the cases that go through ApplyXmcdToRecord, which may need the various-artists
// text. The parser, unescaping and disc-number cases use plain TEST and run without the language
// library.
class XmcdTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the fixture, so the library is not loaded again for each
  // case.
  static void SetUpTestSuite() { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()) << vlmtest::EnglishLibraryPath(); }
};

// --- ParseXmcdRecord --------------------------------------------------------------------------

TEST(ParseXmcdRecord, ReadsKeysCommentsAndContinuations) {
  struct Case {
    const char* what;
    const char* text;
    bool ok;
    // Must be listed in the iteration order of record.keys, not in the order of the text:
    // "dtitle=x" comes first in its input, yet DTITLE is expected first because capitals sort
    // before small letters. A rejected text expects no keys at all, even where a good "DTITLE=x"
    // line precedes the bad one.
    std::vector<std::pair<std::string, std::string>> keys;
  } cases[] = {
      {"keys with CR LF ends", "DTITLE=A / B\r\nDYEAR=1999\r\n.\r\n", true, {{"DTITLE", "A / B"}, {"DYEAR", "1999"}}},
      {"keys with LF ends", "DTITLE=A / B\nDYEAR=1999\n.\n", true, {{"DTITLE", "A / B"}, {"DYEAR", "1999"}}},
      {"a continuation line appends", "TTITLE0=Part one\nTTITLE0= and two\n.\n", true, {{"TTITLE0", "Part one and two"}}},
      {"an empty value is skipped", "EXTD=\nEXTD=text\nPLAYORDER=\n.\n", true, {{"EXTD", "text"}}},
      {"only the first = splits", "DTITLE=a=b\n.\n", true, {{"DTITLE", "a=b"}}},
      {"keys keep their case", "dtitle=x\nDTITLE=y\n.\n", true, {{"DTITLE", "y"}, {"dtitle", "x"}}},
      {"comments and space lines are skipped", "# xmcd\n  indented line\n#DTITLE=no\nDGENRE=Pop\n.\n", true, {{"DGENRE", "Pop"}}},
      {"lines after the dot are not read", "DGENRE=Pop\n.\nDYEAR=1990\n", true, {{"DGENRE", "Pop"}}},
      {"a dot line with text after it ends", "DGENRE=Pop\n.end\n", true, {{"DGENRE", "Pop"}}},
      {"a line without =", "DTITLE=x\nnonsense\n.\n", false, {}},
      {"no dot line", "DTITLE=x\n", false, {}},
      {"a last line without its end", "DTITLE=x\n.", false, {}},
      {"empty text", "", false, {}},
      {"an empty line is no key", "DTITLE=x\n\n.\n", false, {}},
  };
  for (const Case& c : cases) {
    XmcdRecord record;
    // A key planted before the call shows that the parser empties the record itself, on failure as
    // well as on success. Without it, a parser that merely added keys would pass.
    record.keys["stale"] = "left from before";
    EXPECT_EQ(ParseXmcdRecord(c.text, &record) != 0, c.ok) << c.what;
    // The map's pairs have const keys, so they are copied into the plain pair type of the table
    // before the comparison.
    std::vector<std::pair<std::string, std::string>> keys(record.keys.begin(), record.keys.end());
    EXPECT_EQ(keys, c.keys) << c.what;
  }
  XmcdRecord record;
  EXPECT_FALSE(ParseXmcdRecord(nullptr, &record));
}

TEST(ParseXmcdRecord, RevisionComesOnlyFromTheRevisionComment) {
  struct Case {
    const char* what;
    const char* text;
    bool has;
    // One more than the number in the comment: 4 gives 5. The huge number ends at 2147483647, so
    // neither the conversion nor the added one may wrap to a negative value.
    int revision;
    bool keyword;  // the record also has an ordinary "Revision" key
  } cases[] = {
      {"revision 4 becomes 5", "# Revision: 4\nDTITLE=x\n.\n", true, 5, false},
      {"revision 0 becomes 1", "# Revision: 0\n.\n", true, 1, false},
      {"a keyword line does not change it", "# Revision: 5\nRevision=7\n.\n", true, 6, true},
      {"a keyword line alone gives none", "Revision=7\n.\n", false, 0, true},
      {"no comment, no revision", "DTITLE=x\n.\n", false, 0, false},
      {"other spacing is not the comment", "#Revision: 4\n.\n", false, 0, false},
      {"a huge number stays within range", "# Revision: 99999999999999\n.\n", true, 2147483647, false},
  };
  for (const Case& c : cases) {
    XmcdRecord record;
    ASSERT_TRUE(ParseXmcdRecord(c.text, &record)) << c.what;
    EXPECT_EQ(record.hasRevision, c.has) << c.what;
    // Where has is false, the 0 in the table is only a filler and the record's revision is not
    // looked at.
    if (c.has) {
      EXPECT_EQ(record.revision, c.revision) << c.what;
    }
    EXPECT_EQ(record.keys.count("Revision") != 0, c.keyword) << c.what << ": a keyword line stays an ordinary key";
  }
}

// --- UnescapeXmcdValue ------------------------------------------------------------------------

TEST(UnescapeXmcdValue, TurnsEscapesIntoCharacters) {
  // In the table "a\\nb" is the four characters a, backslash, n, b. An escape takes the backslash
  // together with the character after it, so a doubled backslash is used up as a pair and yields
  // one, and an unknown escape such as \x just loses its backslash.
  struct Case {
    const char* what;
    const char* text;
    std::string out;
  } cases[] = {
      {"new line", "a\\nb", "a\r\nb"},
      {"tab", "a\\tb", "a\tb"},
      {"carriage return is dropped", "a\\rb", "ab"},
      {"doubled backslash", "a\\\\b", "a\\b"},
      {"any other character", "\\x\\/", "x/"},
      {"a backslash at the end is dropped", "end\\", "end"},
      {"plain text", "plain", "plain"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeXmcdValue(c.text), c.out) << c.what;
  EXPECT_EQ(UnescapeXmcdValue(nullptr), "");
}

// --- StripDiscNumber and its steps ------------------------------------------------------------

TEST(StripDiscNumber, FindsADiscNumberAtTheEndOfTheTitle) {
  // The title is shortened in place and the number goes to the list. Numbers 1 to 256 are
  // accepted: 256 is taken, while 0 and 257 leave the title whole, including the ", CD" before
  // them. The disc word must also stand apart, so "ABCD2" is untouched, whereas "CD 2" is nothing
  // but a disc number and leaves an empty title.
  struct Case {
    const char* title;
    const char* after;
    int number;  // 0: none found
  } cases[] = {
      {"Hits, CD 2", "Hits", 2},
      {"Hits,CD2", "Hits", 2},
      {"Hits - Disc Three", "Hits", 3},
      {"Hits -Disk 4", "Hits", 4},
      {"Hits (Disc 1)", "Hits", 1},
      {"Hits [CD 2]", "Hits", 2},
      {"Hits ( Disque 2 )", "Hits", 2},
      {"Hits [ D 3]", "Hits", 3},
      {"Hits: Disc 2", "Hits", 2},
      {"Live (2 of 2)", "Live", 2},
      {"Live (1 of 3)", "Live", 1},
      {"Live (4 of 4)", "Live", 4},
      {"Hits CD2", "Hits", 2},
      {"Hits, cd twelve", "Hits", 12},
      {"Hits, CD 2-", "Hits, CD 2-", 0},
      {"Hits, CD-2", "Hits", 2},
      {"Hits, CD 256", "Hits", 256},
      {"Hits, CD 257", "Hits, CD 257", 0},
      {"Hits, CD 0", "Hits, CD 0", 0},
      {"Hits, CD 0002", "Hits", 2},
      {"Hits, CD 99999999999999999999", "Hits, CD 99999999999999999999", 0},
      {"ABCD2", "ABCD2", 0},
      {"Volume Three", "Volume Three", 0},
      {"Hits, CD Someone", "Hits, CD Someone", 0},
      {"Hits (Disc 1) ", "Hits", 1},
      {"CD 2", "", 2},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    // A new list for each title, so that the count of 0 below speaks for this title alone.
    OwnedList out;
    std::string title = c.title;
    EXPECT_EQ(StripDiscNumber(&out.list, &title) != 0, c.number != 0) << c.title;
    EXPECT_EQ(title, c.after) << c.title;
    if (c.number) {
      EXPECT_EQ(out.Int(kFieldNumInSet, 0), c.number) << c.title;
      // The total is 256 whatever the title says: "Live (1 of 3)" gives number 1 and total 256,
      // not 3.
      EXPECT_EQ(out.Int(kFieldTotalInSet, 0), 256) << c.title;
    } else {
      // A title without a usable number must add no field at all, not even one of the pair.
      EXPECT_EQ(out.list.count, 0u) << c.title;
    }
  }
}

TEST(TakeTrailingNumber, DigitsOrANumberWordStandingApart) {
  // Digits also take one separator in front of them, so "Disc --3" keeps one hyphen and "Disc-3"
  // keeps none. A number word leaves the hyphen, as in "Disc-one" giving "Disc-", and needs
  // something before it that is not a letter: "someone" and a bare "one" are refused and stay
  // unchanged.
  struct Case {
    const char* text;
    bool ok;
    const char* after;
    int number;
  } cases[] = {
      {"Disc 12", true, "Disc", 12},
      {"Disc-3", true, "Disc", 3},
      {"Disc --3", true, "Disc -", 3},
      {"Disc seven", true, "Disc", 7},
      {"Disc ELEVEN", true, "Disc", 11},
      {"Disc-one", true, "Disc-", 1},
      {"someone", false, "someone", 0},
      {"one", false, "one", 0},
      {"Disc", false, "Disc", 0},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    int number = 0;
    EXPECT_EQ(TakeTrailingNumber(&text, &number) != 0, c.ok) << c.text;
    EXPECT_EQ(text, c.after) << c.text;
    if (c.ok) {
      EXPECT_EQ(number, c.number) << c.text;
    }
  }
}

TEST(StripTitleSuffix, BoundaryTestKeepsWordsWhole) {
  // The pattern "$%" matches a disc word, here both "CD" and "disc", and letters match in either
  // case, as "OF 2)" against "of 2)" shows. Spaces left before the removed part go too. With
  // boundary set, the B before "CD" in "ABCD" blocks the match; without it the same text is cut to
  // "AB".
  struct Case {
    const char* text;
    const char* pattern;
    bool boundary;
    bool ok;
    const char* after;
  } cases[] = {
      {"Hits CD", "$%", true, true, "Hits"},
      {"ABCD", "$%", true, false, "ABCD"},
      {"ABCD", "$%", false, true, "AB"},
      {"Hits, disc", ", $%", true, true, "Hits"},
      {"Hits (", "(", true, true, "Hits"},
      {"Live OF 2)", "of 2)", false, true, "Live"},
      {"Live", "of 2)", false, false, "Live"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(StripTitleSuffix(&text, c.pattern, c.boundary) != 0, c.ok) << c.text << " / " << c.pattern;
    EXPECT_EQ(text, c.after) << c.text << " / " << c.pattern;
  }
}

// --- ApplyXmcdToRecord ------------------------------------------------------------------------

XmcdRecord Parse(const std::string& text) {
  XmcdRecord record;
  // EXPECT is needed here because ASSERT returns without a value and would not compile in a
  // function that returns a record. After a failed parse the caller goes on with whatever the
  // record holds.
  EXPECT_TRUE(ParseXmcdRecord(text.c_str(), &record)) << text;
  return record;
}

TEST_F(XmcdTest, AlbumArtistTitleVariousAndDiscNumber) {
  const std::string various = plat::LoadString(IDS_VARIOUS_ARTISTS);
  // Pins the loaded text to a literal first. Otherwise a wrong or empty string would be compared
  // with itself in the rows below and pass.
  ASSERT_EQ(various, "Various Artists") << "the English text of the language library";
  // The text splits at " / " into artist and title. Without a separator the whole text serves as
  // both, and "Album (Disc 1)" then keeps its disc number. "Various" and "VARIOUS ARTISTS" are
  // replaced by the library's text and set the flag to 1; the near miss "Various Artist" stays an
  // ordinary name. Escapes are resolved in both parts.
  struct Case {
    const char* dtitle;
    std::string artist;
    std::string title;
    int various;
    int numInSet;  // 0: none
  } cases[] = {
      {"Various / Hits, CD 2", various, "Hits", 1, 2},
      {"VARIOUS ARTISTS / Hits", various, "Hits", 1, 0},
      {"Various Artist / Hits", "Various Artist", "Hits", 0, 0},
      {"Album (Disc 1)", "Album (Disc 1)", "Album (Disc 1)", 0, 0},
      {"X / ABCD2", "X", "ABCD2", 0, 0},
      {"X / Live (2 of 2)", "X", "Live", 0, 2},
      {"X / Volume Three", "X", "Volume Three", 0, 0},
      {"X / Hits - Disc Three", "X", "Hits", 0, 3},
      {"Tab\\tbed / Line\\\\s", "Tab\tbed", "Line\\s", 0, 0},
  };
  for (const Case& c : cases) {
    OwnedList out;
    // The closing dot line is required, since Parse reports a record without it as a failure. A
    // track count of 0 keeps track fields out of these cases.
    ApplyXmcdToRecord(&out.list, Parse(std::string("DTITLE=") + c.dtitle + "\n.\n"), "rock", 0);
    EXPECT_EQ(out.Text(kFieldArtist, 0), c.artist) << c.dtitle;
    EXPECT_EQ(out.Text(kFieldTitle, 0), c.title) << c.dtitle;
    EXPECT_EQ(out.Int(kFieldVariousArtists, 0), c.various) << c.dtitle;
    EXPECT_EQ(out.Text(kFieldCategory, 0), "rock") << c.dtitle;
    if (c.numInSet) {
      EXPECT_EQ(out.Int(kFieldNumInSet, 0), c.numInSet) << c.dtitle;
      EXPECT_EQ(out.Int(kFieldTotalInSet, 0), 256) << c.dtitle;
    } else {
      EXPECT_EQ(out.Count(kFieldNumInSet, 0), 0) << c.dtitle;
    }
  }
}

TEST_F(XmcdTest, TracksFollowTheDiscsTrackCount) {
  // Keys count tracks from 0 and the field values from 1, so TTITLE0 is checked at index 1 and
  // EXTT5 would land at index 6. Index 0 belongs to the album.
  const std::string record =
      "DTITLE=Band / Album\n"
      "TTITLE0=Opening\n"
      "TTITLE1=Guest / Duet\n"
      "TTITLE2=Part one\n"
      "TTITLE2= and two\n"
      "TTITLE3=Bonus\n"
      "EXTT1=Recorded\\nlive\n"
      "EXTT5=notes of a track the record lacks\n"
      ".\n";
  struct Case {
    unsigned trackCount;
    // The smaller of the disc's track count and the record's four titles: a count of 3 drops
    // "Bonus", and a count of 6 still maps 4.
    int tracksMapped;
  } cases[] = {{4, 4}, {3, 3}, {6, 4}, {0, 0}};
  for (const Case& c : cases) {
    OwnedList out;
    ApplyXmcdToRecord(&out.list, Parse(record), "misc", c.trackCount);
    int tracks = 0;
    for (plat::UINT i = 0; i < out.list.count; ++i) tracks += out.list.items[i].code == kFieldTrack;
    EXPECT_EQ(tracks, c.tracksMapped) << "track count " << c.trackCount;
    // The three tracks read below exist only for counts of at least 3; the row with 0 has none of
    // them.
    if (c.trackCount >= 3) {
      EXPECT_EQ(out.Text(kFieldTrack, 1), "Opening");
      // The artist field is written with an empty text, not left out, otherwise Text would give
      // nullopt here.
      EXPECT_EQ(out.Text(kFieldArtist, 1), "") << "a track without an artist part";
      EXPECT_EQ(out.Text(kFieldTrack, 2), "Duet");
      EXPECT_EQ(out.Text(kFieldArtist, 2), "Guest");
      EXPECT_EQ(out.Text(kFieldCddbNotes, 2), "Recorded\r\nlive");
      EXPECT_EQ(out.Text(kFieldTrack, 3), "Part one and two");
    }
    // The row with 6 tracks is the telling one: index 6 is within its range, and the note is left
    // out because there is no TTITLE5.
    EXPECT_EQ(out.Count(kFieldCddbNotes, 6), 0) << "notes only for tracks that have a title";
  }
}

TEST_F(XmcdTest, NotesRevisionYearAndGenre) {
  struct Case {
    const char* what;
    // Placed between the DTITLE line and the dot line, so each entry must end in a line feed or
    // the dot would become part of its last value.
    const char* lines;
    std::optional<std::string> notes;
    std::optional<long> revision;
    // The year less 1900 in the top byte: 1998 gives 98 << 24. The offset has to fit in one byte
    // and not be 0, which is why 1901 and 2155 (offsets 1 and 255) are the limits.
    std::optional<unsigned long> date;
    std::optional<std::string> genre;
  } cases[] = {
      {"all of them", "# Revision: 4\nEXTD=Liner\\nnotes\nDYEAR=1998\nDGENRE=Jazz\n", "Liner\r\nnotes", 5, 98ul << 24, "Jazz"},
      {"a generated year comment is no note", "EXTD=YEAR: 1998\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"a generated genre comment is no note", "EXTD=ID3G: 17\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"a stray Revision line changes nothing", "# Revision: 5\nRevision=7\n", std::nullopt, 6, std::nullopt, std::nullopt},
      {"1900 is no year", "DYEAR=1900\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"1901 is the first year", "DYEAR=1901\n", std::nullopt, std::nullopt, 1ul << 24, std::nullopt},
      {"2027 is year 127", "DYEAR=2027\n", std::nullopt, std::nullopt, 127ul << 24, std::nullopt},
      {"2030 is kept", "DYEAR=2030\n", std::nullopt, std::nullopt, 130ul << 24, std::nullopt},
      {"2155 is the last year", "DYEAR=2155\n", std::nullopt, std::nullopt, 255ul << 24, std::nullopt},
      {"2156 is no year", "DYEAR=2156\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"a year that is no number", "DYEAR=unknown\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    OwnedList out;
    ApplyXmcdToRecord(&out.list, Parse(std::string("DTITLE=A / B\n") + c.lines + ".\n"), "jazz", 1);
    EXPECT_EQ(out.Text(kFieldCddbNotes, 0), c.notes) << c.what;
    EXPECT_EQ(out.Int(kFieldRevision, 0), c.revision) << c.what;
    const std::optional<long> date = out.Int(kFieldReleaseDate, 0);
    EXPECT_EQ(date.has_value(), c.date.has_value()) << c.what;
    if (date && c.date) {
      // From 2028 on the offset is 128 or more and sets the sign bit, so 2030 is read back as a
      // negative long. Going through DWORD keeps just the 32-bit pattern; a direct cast would
      // extend the sign where long has 64 bits.
      EXPECT_EQ(static_cast<unsigned long>(static_cast<plat::DWORD>(*date)), *c.date) << c.what;
    }
    EXPECT_EQ(out.Text(kFieldGenre1, 0), c.genre) << c.what;
    // The second genre is written as an empty text whenever the first one is written, and is
    // absent along with it.
    EXPECT_EQ(out.Text(kFieldGenre2, 0), c.genre ? std::optional<std::string>("") : std::nullopt) << c.what;
  }
}

TEST_F(XmcdTest, Latin1BytesBecomeUtf8AndUtf8StaysAsItIs) {
  OwnedList out;
  // One DTITLE line mixes a Latin-1 artist with a UTF-8 title, so the encoding has to be judged
  // for each part. Judged for the whole line, the lone F6 byte would make the title's C3 A9 pass
  // as two Latin-1 characters and be encoded twice.
  ApplyXmcdToRecord(&out.list, Parse("DTITLE=Bj\xf6rk / Caf\xc3\xa9\nTTITLE0=Gar\xe7on\n.\n"), "misc", 1);
  EXPECT_EQ(out.Text(kFieldArtist, 0), "Bj\xc3\xb6rk") << "Latin-1 read through the legacy code page";
  EXPECT_EQ(out.Text(kFieldTitle, 0), "Caf\xc3\xa9") << "UTF-8 unchanged";
  EXPECT_EQ(out.Text(kFieldTrack, 1), "Gar\xc3\xa7on");
}

TEST(FieldValueList, GrowsBy32AndFreesEveryValue) {
  FieldValueList list;
  for (int i = 0; i < 70; ++i) AddFieldText(&list, kFieldTrack, i, "text");
  EXPECT_EQ(list.count, 70u);
  // 70 items need three steps of 32, hence 96.
  EXPECT_EQ(list.capacity, 96u);
  // A null BSTR still takes a slot, the 71st at index 70, and reads as empty text.
  AddFieldBstr(&list, kFieldTitle, 0, nullptr);
  EXPECT_EQ(FieldValueText(list.items[70]), "");
  FreeFieldValueList(&list);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(list.count, 0u);
}

}  // namespace
