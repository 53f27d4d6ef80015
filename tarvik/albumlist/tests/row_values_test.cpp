// Row values read from a real catalog: disc texts with their special forms, album and track rows,
// computed columns, the query page's track filter, damaged records and a 99-track album, through
// the free loaders and through the control's item methods.
#include <gtest/gtest.h>

#include "albumlist_fixture.h"
#include "albumlist/cell_format.h"
#include "albumlist/list_ctrl.h"
#include "albumlist/row_values.h"
#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "page_test_support.h"
#include "plat/resources/resources.h"
#include "views/catalog_request.h"
#include "views/field_values.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace tarvik {
namespace {

using plat::ComPtr;
using viewstest::RecordWriter;

using namespace albumtest::columns;
constexpr int kColumnInCollection = 37;

// Albums of the fixture catalog.
constexpr std::uint32_t kPlain = 0x10;       // 10 tracks, one of length 0; a two-line comment
constexpr std::uint32_t kVarious = 0x11;     // various artists and composers, 3 tracks
constexpr std::uint32_t kGenres = 0x12;      // genre and second genre, empty format
constexpr std::uint32_t kSetDisc2 = 0x13;    // disc 2 of 3, with a JPEG cover
constexpr std::uint32_t kSides = 0x14;       // 10 tracks on two sides
constexpr std::uint32_t kLong = 0x15;        // 99 tracks
constexpr std::uint32_t kSortArtists = 0x16; // artist "Kestrel Quartet", tracks with other artists
constexpr std::uint32_t kMissing = 0x99;     // no such record

// Every test starts from a freshly filled catalog and loads rows into `store_` through the free
// loaders. Columns have to be requested from the store before loading, as values of other columns
// are not filled.
class RowValuesTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // The expected cell texts, such as "Yes" and "No", are the English ones.
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    db_ = viewstest::NewPageCatalog(env_.path("rows.tkb"));
    ASSERT_TRUE(db_);
    Fill();
  }

  // In these records index 0 addresses the disc and 1 upwards its tracks. A failed ASSERT in here
  // still keeps the test body from running, because it counts as a fatal failure of SetUp.
  void Fill() {
    RecordWriter plain(db_.Get(), kPlain);
    plain.Text(kFieldTitle, 0, "Plain").Text(kFieldArtist, 0, "Heron").Text(kFieldComment, 0, "First line\r\nmore")
        .Number(kFieldTotalInSet, 0, 1).Number(kFieldNumInSet, 0, 4);
    plain.Number(kFieldTrackCount, 0, 10);
    // Lengths are stored in 1/75 second and sizes in bytes, so 75 * 100 is 100 seconds. Track 4
    // alone has no length, which is enough to leave the album's time at 0.
    for (int t = 1; t <= 10; ++t) plain.Number(kFieldTrackTime, t, t == 4 ? 0 : 75 * 100).Number(kFieldTrackSize, t, 512 * 1024);
    ASSERT_EQ(plain.Save(), plat::S_OK);

    RecordWriter various(db_.Get(), kVarious);
    // The various-artists flag makes "Somebody" a text that must not show up: the disc's artist
    // reads as a resource string instead.
    various.Text(kFieldTitle, 0, "Mixed Bag").Text(kFieldArtist, 0, "Somebody").Number(kFieldVariousArtists, 0, 1)
        .Text(kFieldComposer, 0, "Writer").Number(0x69863143, 0, 1).Text(kFieldPath, 0, "C:\\Rips\\Mixed")
        .Tracks({"One", "Two", "Three"});
    // Track 1 has an artist of its own and track 2 a file name, so each completion from the disc
    // can be told from a track's own value. The extra 512 bytes check that sizes are cut to whole
    // kilobytes.
    various.Text(kFieldArtist, 1, "Heron").Text(kFieldTrackFileName, 2, "02 Two.flac")
        .Number(kFieldTrackSize, 2, 3 * 1024 * 1024 + 512);
    ASSERT_EQ(various.Save(), plat::S_OK);

    ASSERT_EQ(RecordWriter(db_.Get(), kGenres).Text(kFieldTitle, 0, "Genres").Text(kFieldGenre, 0, "Rock")
                  .Text(kFieldGenre2, 0, "Pop").Save(), plat::S_OK);

    ASSERT_EQ(RecordWriter(db_.Get(), kSetDisc2).Text(kFieldTitle, 0, "Long Road").Text(kFieldFormat, 0, "LP")
                  .Number(kFieldTotalInSet, 0, 3).Number(kFieldNumInSet, 0, 2).Number(kFieldMediaType, 0, 5)
                  .Number(kFieldInCollection, 0, 0).Picture(u"cover", viewstest::MakeJpeg(600, 300)).Save(),
              plat::S_OK);

    RecordWriter sides(db_.Get(), kSides);
    sides.Text(kFieldTitle, 0, "Sides").Tracks({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    // Sides begin at tracks 1 and 6, giving two sides of five tracks.
    sides.Number(kFieldSideStart, 1, 1).Number(kFieldSideStart, 6, 1);
    ASSERT_EQ(sides.Save(), plat::S_OK);

    std::vector<std::string> titles;
    for (int t = 1; t <= 99; ++t) titles.push_back("Track " + std::to_string(t));
    ASSERT_EQ(RecordWriter(db_.Get(), kLong).Text(kFieldTitle, 0, "Ninety-nine").Tracks(titles, 75 * 61).Save(),
              plat::S_OK);

    // Each artist has the name that records use and a different sort name, "Kestrel Quartet"
    // sorting as "Kestrel". A match on the sort name therefore has to go through the artist
    // dictionary.
    viewstest::AddArtist(db_.Get(), 0x164, {{u"Kestrel Quartet", 2}, {u"Kestrel", 1}});
    viewstest::AddArtist(db_.Get(), 0x264, {{u"Heron", 2}, {u"Heron, The", 1}});
    RecordWriter sorts(db_.Get(), kSortArtists);
    sorts.Text(kFieldTitle, 0, "Sorted").Text(kFieldArtist, 0, "Kestrel Quartet").Tracks({"own", "none", "guest", "other"});
    // The four tracks cover the filter's cases: own artist, no artist, another artist with Kestrel
    // Quartet as a guest, and another artist alone. In the joined list "|" separates the artists
    // and a tab comes before an artist's role.
    sorts.Text(kFieldArtist, 1, "Kestrel Quartet").Text(kFieldArtist, 3, "Heron")
        .Text(kFieldJoinedArtists, 3, "Heron|Kestrel Quartet\tguest").Text(kFieldArtist, 4, "Heron");
    ASSERT_EQ(sorts.Save(), plat::S_OK);
  }

  // ASSERT cannot be used in a function that returns a value, so after a failed read the caller
  // goes on with a null record.
  ComPtr<ICatalogRecord> Record(std::uint32_t id) {
    ComPtr<ICatalogRecord> record;
    EXPECT_EQ(db_->GetRecord(kRecordKindRecord, id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK) << id;
    return record;
  }

  void RequestAll() {
    std::vector<int> all(kListColumnCount);
    for (int c = 0; c < kListColumnCount; ++c) all[static_cast<std::size_t>(c)] = c;
    store_.RequestColumns(kListColumnCount, all.data());
  }

  ListItem& Album(std::uint32_t id) {
    ListItem& item = store_.Create(id);
    LoadAlbumRowValues(store_, Record(id).Get(), item);
    return item;
  }

  // `k` counts from 0 while the record's tracks count from 1, so k = 0 reads track 1. Each record
  // is treated as the first of its page, so the same `k` gives the same row id for different
  // records; clearing the item keeps one record's values out of the next. `sides_` is deliberately
  // shared between calls, which lets a test switch records under the cache.
  ListItem& Track(std::uint32_t id, int k, const CatalogRequest* request = nullptr, plat::BOOL* keep = nullptr) {
    ListItem& item = store_.Create(TrackRowId(0, static_cast<std::uint32_t>(k)));
    item.ClearValues();
    LoadTrackRowValues(store_, db_.Get(), request, Record(id).Get(), k, item, keep, sides_);
    return item;
  }

  std::string Text(const ListItem& item, int column) { return item.GetText(store_, column); }

  ComPtr<CTKDatabase> db_;
  ListItemStore store_;
  TrackSideCache sides_;
};

// Covers the texts that differ from the stored field: the various-artists and composer strings,
// "CD" for a disc without a format, and two genres joined by "; ". The remaining cases show that
// ordinary texts, and a missing genre, come through unchanged.
TEST_F(RowValuesTest, DiscTextsHaveTheirSpecialForms) {
  struct Case {
    std::uint32_t id, code;
    std::string text;
  } cases[] = {
      {kVarious, kFieldArtist, plat::LoadString(5383)},
      {kVarious, kFieldComposer, plat::LoadString(6036)},
      {kPlain, kFieldArtist, "Heron"},
      {kGenres, kFieldFormat, "CD"},
      {kSetDisc2, kFieldFormat, "LP"},
      {kGenres, kFieldGenre, "Rock; Pop"},
      {kPlain, kFieldGenre, ""},
      {kPlain, kFieldTitle, "Plain"},
  };
  for (const Case& c : cases) {
    ComPtr<ICatalogRecord> record = Record(c.id);
    EXPECT_EQ(GetDiscText(CFieldReader(record.Get()), c.code), c.text) << c.id << " " << std::hex << c.code;
  }
}

TEST_F(RowValuesTest, AlbumRowsReadTheirDiscValues) {
  RequestAll();
  const ListItem& plain = Album(kPlain);
  EXPECT_TRUE(plain.ValuesLoaded());
  EXPECT_EQ(Text(plain, kColumnTitle), "Plain");
  EXPECT_EQ(Text(plain, kColumnComment), "First line ...");
  EXPECT_EQ(Text(plain, kColumnFormat), "CD");
  EXPECT_EQ(plain.GetValue(kColumnTrackTime), 0) << "a track without length leaves the album time open";
  // Ten tracks of 512 KB are 5120 KB, the unit in which the row keeps sizes.
  EXPECT_EQ(plain.GetValue(kColumnTrackSize), 5 * 1024) << "the disc's size is that of its track files";
  EXPECT_EQ(plain.GetValue(kColumnTrackCount), 10);
  EXPECT_EQ(plain.GetValue(kColumnTrackPosition), 0);
  EXPECT_EQ(plain.GetValue(kColumnInCollection), 1) << "a disc is in the collection unless it says otherwise";
  EXPECT_EQ(plain.GetValue(kColumnCoverSize), 0);
  EXPECT_EQ(plain.discCount, 1);
  EXPECT_EQ(plain.discNumber, 1) << "a disc outside a set is disc 1 whatever its number says";

  const ListItem& disc2 = Album(kSetDisc2);
  EXPECT_EQ(disc2.discCount, 3);
  EXPECT_EQ(disc2.discNumber, 2);
  EXPECT_EQ(disc2.mediaType, 5);
  EXPECT_EQ(disc2.GetValue(kColumnInCollection), 0);
  // Width sits in the upper 16 bits and height in the lower 16, so 600 by 300 is 39321600 + 300.
  EXPECT_EQ(disc2.GetValue(kColumnCoverSize), (600 << 16) + 300);
  EXPECT_EQ(FormatListValue(disc2.GetValue(kColumnCoverSize), kColumnCodeCoverSize, false, ""), "600 x 300");

  const ListItem& ninetyNine = Album(kLong);
  // The 99 lengths add up to 6039 seconds, converted from the stored 1/75 second units.
  EXPECT_EQ(ninetyNine.GetValue(kColumnTrackTime), 99 * 61);
}

// A column that was not requested reads as an empty text or 0, even though the record has a title
// and ten tracks.
TEST_F(RowValuesTest, OnlyRequestedColumnsAreFilled) {
  const int wanted[] = {kColumnArtist};
  store_.RequestColumns(1, wanted);
  const ListItem& plain = Album(kPlain);
  EXPECT_EQ(Text(plain, kColumnArtist), "Heron");
  EXPECT_EQ(Text(plain, kColumnTitle), "");
  EXPECT_EQ(plain.GetValue(kColumnTrackCount), 0);
}

// Fields missing from a track are completed from its disc, but not blindly: track 1 has no file
// name and so shows no source file, although the disc has a path. Track 2 gets the disc's path and
// its own file name joined by a backslash.
TEST_F(RowValuesTest, TrackRowsReadTheirTrackWithTheDiscsCompletions) {
  RequestAll();
  const std::string various = plat::LoadString(5383);
  const ListItem& own = Track(kVarious, 0);
  EXPECT_EQ(Text(own, kColumnArtist), "Heron");
  EXPECT_EQ(Text(own, kColumnTrackTitle), "One");
  EXPECT_EQ(Text(own, kColumnTitle), "Mixed Bag");
  EXPECT_EQ(own.GetValue(kColumnTrackTime), 60);
  // The track count belongs to the disc, so a track row leaves it at 0.
  EXPECT_EQ(own.GetValue(kColumnTrackCount), 0);
  EXPECT_EQ(own.GetValue(kColumnTrackPosition), 1);
  EXPECT_EQ(Text(own, kColumnSourceFile), "");

  const ListItem& second = Track(kVarious, 1);
  EXPECT_EQ(Text(second, kColumnArtist), various);
  EXPECT_EQ(Text(second, kColumnSourceFile), "C:\\Rips\\Mixed\\02 Two.flac");
  EXPECT_EQ(second.GetValue(kColumnTrackSize), 3 * 1024);
  // The disc names several composers: a track without its own shows none rather than the disc's.
  EXPECT_EQ(Text(second, kColumnComposer), "");
}

TEST_F(RowValuesTest, TrackPositionsFollowTheSides) {
  const int wanted[] = {kColumnTrackPosition};
  store_.RequestColumns(1, wanted);
  for (int k = 0; k < 10; ++k) {
    // The side number is in the upper 16 bits and the position on that side in the lower 16. Row k
    // = 4 is 65536 + 5, the last of the first side, and k = 5 is 2 * 65536 + 1, the first of the
    // second.
    const int expected = k < 5 ? 65536 + k + 1 : 2 * 65536 + k - 4;
    EXPECT_EQ(Track(kSides, k).GetValue(kColumnTrackPosition), expected) << k;
  }
  EXPECT_EQ(FormatListValue(Track(kSides, 6).GetValue(kColumnTrackPosition), kColumnCodeTrackPosition, false, ""), "B2");
  // The side flags belong to the record they were read from.
  EXPECT_EQ(Track(kPlain, 2).GetValue(kColumnTrackPosition), 3);
}

TEST_F(RowValuesTest, NinetyNineTracksEachGetTheirRow) {
  const int wanted[] = {kColumnTrackTitle, kColumnTrackTime, kColumnTrackPosition};
  store_.RequestColumns(3, wanted);
  for (int k = 0; k < 99; ++k) {
    const ListItem& item = Track(kLong, k);
    EXPECT_EQ(Text(item, kColumnTrackTitle), "Track " + std::to_string(k + 1));
    EXPECT_EQ(item.GetValue(kColumnTrackTime), 61);
    EXPECT_EQ(item.GetValue(kColumnTrackPosition), k + 1);
  }
}

class QueryFilterTest : public RowValuesTest {
 protected:
  // Goes through the real URL parser, so the tests name their terms as a page address does. The
  // path, ids and extra value are outputs the parser needs room for and the tests ignore.
  CatalogRequest Parse(const std::string& query) {
    CatalogRequest request;
    CatalogRequestKind kind{};
    std::string path;
    plat::DWORD ids[kMaxRequestIds] = {};
    plat::DWORD extra = 0;
    EXPECT_EQ(ParseCatalogUrl("tarvik:/rows.tkb?" + query, &kind, &path, ids, &extra, &request), plat::S_OK) << query;
    return request;
  }
  // `keep` starts as FALSE, so a track counts as kept only if the loader says so. No columns are
  // requested in these tests, which shows that the filter does not depend on the columns on
  // display.
  bool Kept(const CatalogRequest& request, std::uint32_t id, int k) {
    plat::BOOL keep = plat::FALSE;
    Track(id, k, &request, &keep);
    return keep != plat::FALSE;
  }
};

TEST_F(QueryFilterTest, ASortArtistTermKeepsTheTracksOfThatArtist) {
  const CatalogRequest request = Parse("artistsort=Kestrel");
  EXPECT_TRUE(Kept(request, kSortArtists, 0)) << "the track's own artist";
  EXPECT_TRUE(Kept(request, kSortArtists, 1)) << "no artist of its own: the disc's";
  // This track's own artist is Heron; it stays because its joined list names Kestrel Quartet,
  // whose sort name is "Kestrel".
  EXPECT_TRUE(Kept(request, kSortArtists, 2)) << "the track credits the artist of that sort name";
  EXPECT_FALSE(Kept(request, kSortArtists, 3)) << "another artist only";
}

TEST_F(QueryFilterTest, AnInitialTermKeepsTheTracksWhoseArtistSortsUnderIt) {
  // The term carries the character code of the initial: 75 is "K", as in Kestrel, and 72 is "H",
  // as in Heron.
  const CatalogRequest k = Parse("artist_ovw=75");
  EXPECT_TRUE(Kept(k, kSortArtists, 0));
  EXPECT_FALSE(Kept(k, kSortArtists, 3));
  const CatalogRequest h = Parse("artist_ovw=72");
  EXPECT_TRUE(Kept(h, kSortArtists, 3));
}

TEST_F(QueryFilterTest, TracksWithoutTermsAndTermsOnUnfilteredFieldsKeepEveryTrack) {
  EXPECT_TRUE(Kept(CatalogRequest(), kSortArtists, 3));
  // A genre term does not filter tracks, so this one stays although its disc has no genre. A title
  // term does filter, and it is compared with the disc's title.
  EXPECT_TRUE(Kept(Parse("genre=Jazz"), kSortArtists, 3));
  EXPECT_FALSE(Kept(Parse("title=Other"), kSortArtists, 3));
  EXPECT_TRUE(Kept(Parse("title=Sorted"), kSortArtists, 3));
}

TEST_F(QueryFilterTest, AFailingTermIsNotUndoneByALaterColumn) {
  // The title does not match; the artist list would: the track stays off the page.
  EXPECT_FALSE(Kept(Parse("title=Other&artistsort=Kestrel"), kSortArtists, 2));
}

// Names are compared without regard to case, and the part after a tab is a role, not a name. In
// "|\tKestrel" both pieces have empty names, so nothing matches.
TEST(ArtistListTest, PiecesMatchByNameWithoutADictionary) {
  EXPECT_TRUE(ArtistListMatches(nullptr, "heron", "Kestrel|Heron\tguest|", kFieldArtist));
  EXPECT_FALSE(ArtistListMatches(nullptr, "guest", "Kestrel|Heron\tguest", kFieldArtist));
  EXPECT_FALSE(ArtistListMatches(nullptr, "kestrel", "|\tKestrel", kFieldArtist));
  // Sort names come from the dictionary only.
  EXPECT_FALSE(ArtistListMatches(nullptr, "heron", "Heron", kFieldArtistSort));
}

// ---- The control's item methods over the same catalog ----

class ControlValuesTest : public RowValuesTest {
 protected:
  void SetUp() override {
    RowValuesTest::SetUp();
    control_ = CTarvikListCtrl::Create();
    control_->database = ComPtr<ICatalogDatabase>(static_cast<ICatalogDatabase*>(db_.Get()));
  }
  // Releases the control, which holds the database, while the catalog still exists.
  void TearDown() override { control_ = nullptr; }
  // Sets the control's columns and requests the same ones from its store; the two have to agree
  // for cells to find their values.
  void Show(std::initializer_list<int> columns) {
    int n = 0;
    for (int c : columns) control_->columns[static_cast<std::size_t>(n++)] = c;
    control_->columnCount = n;
    control_->itemStore.RequestColumns(n, control_->columns.data());
  }
  // Reads from the control's own store, not the base fixture's `store_`. `column` is an index in
  // the column table here, but a position among the shown columns in Cell.
  std::string Text(const ListItem& item, int column) { return item.GetText(control_->itemStore, column); }
  std::string Cell(std::uint32_t id, ListItem& item, int column) {
    char buffer[256];
    control_->GetCellText(id, item, column, buffer, sizeof buffer);
    return buffer;
  }
  ComPtr<CTarvikListCtrl> control_;
};

TEST_F(ControlValuesTest, ItemsOfRecordsThatCannotBeReadStayEmpty) {
  Show({kColumnTitle, kColumnTrackTime});
  // With row kind 1 a row's id is the record's id. With kind 2, set further down, it combines an
  // index into pageRecords with a track index.
  control_->rowKind = 1;
  ListItem& good = control_->itemStore.Create(kPlain);
  EXPECT_TRUE(control_->CreateItem(kPlain, good));
  EXPECT_EQ(Cell(kPlain, good, 0), "Plain");
  ListItem& missing = control_->itemStore.Create(kMissing);
  EXPECT_FALSE(control_->CreateItem(kMissing, missing));
  EXPECT_FALSE(missing.ValuesLoaded());
  // The cell asks for the values once: the record still cannot be read, the row shows nothing.
  EXPECT_EQ(Cell(kMissing, missing, 0), "");
  EXPECT_EQ(Cell(kMissing, missing, 1), "0:00");
  // The failed read still sets the flag, so a row whose record is gone does not go back to the
  // catalog each time it is drawn.
  EXPECT_TRUE(missing.ValuesLoaded());
  // A track row whose record left the page.
  control_->rowKind = 2;
  // The 0 stands for a record that has left the page. Row index 7 lies beyond these two entries,
  // and both kinds of row must be refused.
  control_->pageRecords = {kPlain, 0};
  ListItem& gone = control_->itemStore.Create(TrackRowId(1, 0));
  EXPECT_FALSE(control_->CreateItem(TrackRowId(1, 0), gone));
  ListItem& beyond = control_->itemStore.Create(TrackRowId(7, 0));
  EXPECT_FALSE(control_->CreateItem(TrackRowId(7, 0), beyond));
}

TEST_F(ControlValuesTest, ReloadingPicksUpAChangedRecord) {
  Show({kColumnTitle});
  control_->rowKind = 1;
  ListItem& item = control_->itemStore.Create(kPlain);
  ASSERT_TRUE(control_->CreateItem(kPlain, item));
  ASSERT_EQ(RecordWriter(db_.Get(), kPlain).Text(kFieldTitle, 0, "Renamed").Save(), plat::S_OK);
  // Clearing the flag is what makes the next cell read the record again; without it the old title
  // would stay.
  item.flags &= ~kItemValuesLoaded;
  EXPECT_EQ(Cell(kPlain, item, 0), "Renamed");
}

TEST_F(ControlValuesTest, TrackRowsOfTheControlReadTheirTrack) {
  Show({kColumnTrackTitle, kColumnTrackPosition});
  control_->rowKind = 2;
  control_->pageRecords = {kPlain, kSides};
  // Index 1 selects kSides and 7 its eighth track, "h". As the second side starts at track 6, that
  // is the third track there, "B3".
  ListItem& item = control_->itemStore.Create(TrackRowId(1, 7));
  ASSERT_TRUE(control_->CreateItem(TrackRowId(1, 7), item));
  EXPECT_EQ(Cell(TrackRowId(1, 7), item, 0), "h");
  EXPECT_EQ(Cell(TrackRowId(1, 7), item, 1), "B3");
}

TEST_F(ControlValuesTest, CellsShowFlagsAndTheDiscOfASet) {
  Show({kColumnTitle, kColumnInCollection});
  control_->rowKind = 1;
  ListItem& disc = control_->itemStore.Create(kSetDisc2);
  ASSERT_TRUE(control_->CreateItem(kSetDisc2, disc));
  EXPECT_EQ(Cell(kSetDisc2, disc, 0), "Long Road");
  // Belonging to a set is what adds the disc number to the title; the same disc showed its bare
  // title just before.
  disc.groupId = GroupRowId(0);
  EXPECT_EQ(Cell(kSetDisc2, disc, 0), "Long Road [2/3]");
  // With 256 discs the total is left out and the disc's own number stays.
  disc.discCount = 256;
  EXPECT_EQ(Cell(kSetDisc2, disc, 0), "Long Road [2]");
  EXPECT_EQ(Cell(kSetDisc2, disc, 1), "No");
  disc.SetValue(kColumnInCollection, 1);
  EXPECT_EQ(Cell(kSetDisc2, disc, 1), "Yes");
  disc.SetValue(kColumnInCollection, kMixedFlag);
  EXPECT_EQ(Cell(kSetDisc2, disc, 1), plat::LoadString(kStrCellMixed));
  // A small buffer gets what fits, terminated.
  char tiny[5];
  // Five bytes hold four characters and the terminator, so "Long Road [2]" is cut to "Long".
  control_->GetCellText(kSetDisc2, disc, 0, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "Long");
  // A column the list does not show gives an empty cell.
  EXPECT_EQ(Cell(kSetDisc2, disc, 9), "");
}

// Titles and genres differ between the two discs, so both cells show the mixed text. The track
// count comes to 10, as the second disc stores none.
TEST_F(ControlValuesTest, ASetRowShowsTheValuesOfItsDiscs) {
  Show({kColumnTitle, kColumnTrackCount, kColumnGenre});
  control_->rowKind = 1;
  for (std::uint32_t id : {kPlain, kGenres}) ASSERT_TRUE(control_->CreateItem(id, control_->itemStore.Create(id)));
  ListItem& set = control_->itemStore.Create(GroupRowId(0));
  set.memberIds = {kPlain, kGenres};
  // One disc is marked as not loaded, so the set's cells must first fetch its values; the last
  // check shows that they did.
  control_->itemStore.Find(kGenres)->flags &= ~kItemValuesLoaded;
  EXPECT_EQ(Cell(GroupRowId(0), set, 0), plat::LoadString(kStrCellMixed));
  EXPECT_EQ(Cell(GroupRowId(0), set, 1), "10");
  EXPECT_EQ(Cell(GroupRowId(0), set, 2), plat::LoadString(kStrCellMixed));
  EXPECT_TRUE(control_->itemStore.Find(kGenres)->ValuesLoaded());
}

TEST_F(ControlValuesTest, HostileTextsAreCutWholeAndTerminated) {
  std::string title;
  for (int i = 0; i < 5000; ++i) title += "\xC3\xA9";  // 10,000 bytes of two-byte characters
  const std::string comment = std::string(3000, 'c') + "\r\n<script>more</script>";
  ASSERT_EQ(RecordWriter(db_.Get(), 0x66).Text(kFieldTitle, 0, title).Text(kFieldComment, 0, comment)
                .Text(kFieldArtist, 0, "Tab\tand\x01control").Save(),
            plat::S_OK);
  Show({kColumnTitle, kColumnComment, kColumnArtist});
  control_->rowKind = 1;
  ListItem& item = control_->itemStore.Create(0x66);
  ASSERT_TRUE(control_->CreateItem(0x66, item));
  const std::string cell = Cell(0x66, item, 0);
  // Of the 256 bytes in Cell's buffer 255 are left for text. The title consists of two-byte
  // characters, so 127 of them, 254 bytes, fit without splitting one.
  EXPECT_EQ(cell.size(), 254u) << "255 bytes fit; the last character would be split";
  EXPECT_EQ(cell, title.substr(0, 254));
  // The item keeps the whole first line plus the four characters " ..."; the cut to 255 bytes
  // happens when the cell is written.
  EXPECT_EQ(Text(item, kColumnComment).size(), 3000u + 4u);
  EXPECT_EQ(Cell(0x66, item, 1), std::string(255, 'c'));
  EXPECT_EQ(Cell(0x66, item, 2), "Tab\tand\x01control");
}

TEST_F(ControlValuesTest, FormatValueFillsAndTerminatesTheBuffer) {
  char buffer[16];
  // 102399 KB is just short of 100 MB, and the expected 99.9 shows that the value is cut rather
  // than rounded up. The last argument selects the long unit.
  control_->FormatValue(102399, kFieldTrackSize, buffer, sizeof buffer, plat::FALSE);
  EXPECT_STREQ(buffer, "99.9M");
  control_->FormatValue(102399, kFieldTrackSize, buffer, sizeof buffer, plat::TRUE);
  EXPECT_STREQ(buffer, "99.9 MB");
  char small[3];
  // 3661 seconds is one hour, one minute and one second; three bytes leave room for "1:" and the
  // terminator.
  control_->FormatValue(3661, kFieldTrackTime, small, sizeof small, plat::FALSE);
  EXPECT_STREQ(small, "1:");
}

}  // namespace
}  // namespace tarvik
