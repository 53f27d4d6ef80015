// Loading pages of a real catalog into rows: disc rows and sets, track rows, query terms, the
// page's remembered selection.
#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <unordered_map>

#include "albumlist/row_values.h"
#include "albumlist_fixture.h"
#include "engine/catalog_server_app.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "views/catalog_request.h"

namespace albumtest {
namespace {

using plat::DWORD;
using tarvik::CTarvikListCtrl;

class LoadTest : public AlbumListTest {};

TEST_F(LoadTest, AQueryPageWithoutTermsListsDiscsAndFormsSetsInPageOrder) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  EXPECT_EQ(c->rowKind, 1);
  // The Ferrymen's three discs become set 255, the two Night Train discs set 511.
  EXPECT_EQ(RowIds(*c), (std::vector<DWORD>{0x1001, 0x1002, 255, 511, 0x3001}));
  EXPECT_EQ(c->itemStore.Lookup(255).memberIds, (std::vector<std::uint32_t>{0x1A2B, 0x1A2C, 0x1A2D}));
  // Members in disc-number order, whatever the page order.
  EXPECT_EQ(c->itemStore.Lookup(511).memberIds, (std::vector<std::uint32_t>{0x2002, 0x2001}));
  EXPECT_EQ(c->itemStore.Lookup(0x1A2C).groupId, 255u);
  EXPECT_EQ(c->itemStore.Lookup(0x1001).groupId, 0u);
  // The loading text went to the host and was cleared afterwards.
  ASSERT_GE(host_->statusTexts.size(), 2u);
  EXPECT_EQ(host_->statusTexts[host_->statusTexts.size() - 2], plat::LoadString(5558));
  EXPECT_EQ(host_->statusTexts.back(), "");
  EXPECT_EQ(host_->attached, 1);
}

TEST_F(LoadTest, QueryTermsSelectTheDiscsWhoseValuesMatch) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  struct Case {
    const char* what;
    const char* query;
    std::vector<DWORD> rows;
  } cases[] = {
      {"one genre", "?genre=Folk", {0x1002}},
      {"genre under the catalog collation", "?genre=folk", {0x1002}},
      {"a set's discs together", "?genre=Rock", {255}},
      {"two terms intersect", "?genre=Blues&artist=Ada%20Voss", {255}},
      {"terms that exclude each other", "?genre=Blues&artist=Mara%20Olsen", {}},
      {"a value no disc has", "?genre=Polka", {}},
  };
  for (const Case& c : cases) {
    CTarvikListCtrl* control = MakeControl(PageUrl(c.query));
    EXPECT_EQ(RowIds(*control), c.rows) << c.what;
  }
}

// A shelf of `count` discs: every tenth pair a set of two (numbered in reverse page order), the
// rest single discs by a few artists, some with a year and a rating.
std::vector<DiscSpec> LoadTestShelf(int count) {
  std::vector<DiscSpec> discs;
  for (int i = 0; i < count; ++i) {
    DiscSpec d{static_cast<DWORD>(0x100 + i * 0x100 + 0x10), "Artist " + std::to_string(i % 7),
               "Title " + std::to_string(i), i % 3 ? "CD" : "LP", i % 2 ? "Rock" : "Jazz", "", i % 5 ? 1990 + i % 20 : 0,
               0, 0, {}, i % 4 ? i % 101 : -1, ""};
    if (i % 20 == 0 && i + 1 < count) d.discCount = 2, d.discNumber = 2;
    if (i % 20 == 1) {
      d.discCount = 2, d.discNumber = 1;
      d.artist = discs.back().artist, d.title = discs.back().title, d.format = discs.back().format;
    }
    discs.push_back(d);
  }
  return discs;
}

TEST_F(LoadTest, AWholeCataloguePageShowsWhatEachRecordHolds) {
  // Large enough that its rows are read in one walk of the catalog.
  std::vector<DiscSpec> shelf = LoadTestShelf(300);
  // Texts the rows take in several ways: non-ASCII, a genre the record translates, none (the
  // category's genre), a second genre joined to the first or alone.
  for (std::size_t i = 2; i < shelf.size(); i += 10) {
    shelf[i].title += " caf\xC3\xA9 \xE2\x82\xAC";
    shelf[i + 1].genre = "newage";
    shelf[i + 2].genre = "";
    shelf[i + 2].category = "jazz";
  }
  MakeCatalog(shelf);
  for (std::size_t i = 5; i < shelf.size(); i += 10) {
    ASSERT_EQ(SetDiscText(db_.Get(), shelf[i].id, tarvik::kFieldGenre2, "Blues"), plat::S_OK);
    ASSERT_EQ(SetDiscText(db_.Get(), shelf[i + 1].id, tarvik::kFieldGenre2, "Soul"), plat::S_OK);
    ASSERT_EQ(SetDiscText(db_.Get(), shelf[i + 1].id, tarvik::kFieldGenre, ""), plat::S_OK);
  }
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  const std::vector<DWORD> rows = RowIds(*c);
  EXPECT_EQ(rows.size(), 300u - 15u) << "fifteen sets of two";
  EXPECT_EQ(c->itemStore.Lookup(255).memberIds, (std::vector<std::uint32_t>{0x210, 0x110}));
  EXPECT_EQ(c->itemStore.Lookup(0x210).groupId, 255u);
  // Every disc's item holds what the disc read on its own gives.
  const int columns[] = {tarvik::kColumnTitle, tarvik::kColumnArtist, tarvik::kColumnFormat, 2, 3, 4, 5, 6, 8, 9};
  for (DWORD id : c->pageRecords) {
    plat::ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db_->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
    tarvik::ListItem alone;
    c->LoadAlbumItem(record.Get(), alone);
    const tarvik::ListItem& shown = c->itemStore.Lookup(id);
    for (int column : columns)
      EXPECT_STREQ(shown.GetText(c->itemStore, column), alone.GetText(c->itemStore, column)) << id << " " << column;
    EXPECT_EQ(shown.discCount, alone.discCount) << id;
    EXPECT_EQ(shown.discNumber, alone.discNumber) << id;
    // Both ways share the row's code: the texts also as the disc's text reader gives them.
    const tarvik::CFieldReader reader(record.Get());
    for (const auto& [column, code] : {std::pair{tarvik::kColumnTitle, tarvik::kFieldTitle},
                                       std::pair{tarvik::kColumnArtist, tarvik::kFieldArtist},
                                       std::pair{tarvik::kColumnFormat, tarvik::kFieldFormat},
                                       std::pair{6, tarvik::kFieldGenre}, std::pair{3, tarvik::kFieldYear}}) {
      ASSERT_TRUE(c->itemStore.IsRequested(column)) << column;
      EXPECT_EQ(shown.GetText(c->itemStore, column), tarvik::GetDiscText(reader, code)) << id << " " << column;
    }
  }
}

TEST_F(LoadTest, TheWalkReadsCoverPicturesAsARowReadAloneDoes) {
  std::vector<DiscSpec> discs = LoadTestShelf(300);
  for (std::size_t i = 0; i < discs.size(); i += 10) discs[i].coverJpeg = SolidJpeg(40 + int(i % 7), 30, 0x336699);
  MakeCatalog(discs);
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  const int cover = tarvik::kColumnCoverSize;
  c->itemStore.RequestColumns(1, &cover);
  std::unordered_map<DWORD, std::unique_ptr<tarvik::ListItem>> walked;
  std::vector<tarvik::ListItem*> stored;
  EXPECT_FALSE(c->LoadDiscItemsInOneWalk(&walked, &stored)) << "the page's rows are in the store already";
  ASSERT_EQ(walked.size(), 300u);
  int withCover = 0;
  for (const auto& [id, item] : walked) {
    ASSERT_NE(item, nullptr) << id;
    plat::ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db_->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
    tarvik::ListItem alone;
    c->LoadAlbumItem(record.Get(), alone);
    EXPECT_EQ(item->GetValue(cover), alone.GetValue(cover)) << id;
    withCover += item->GetValue(cover) != 0;
  }
  EXPECT_EQ(withCover, 30);
}

TEST_F(LoadTest, ACatalogueOfMoreThan65536DiscsListsEveryDisc) {
  constexpr int kDiscs = 65536 + 70;
  MakeCatalog({});
  ASSERT_EQ(db_->BeginBatch(), plat::S_OK);
  for (int i = 0; i < kDiscs; ++i) {
    DiscSpec d;
    d.id = static_cast<DWORD>(i + 1) << 8 | 0x10;
    d.title = "T" + std::to_string(i);
    ASSERT_EQ(AddDisc(db_.Get(), d), plat::S_OK) << i;
  }
  ASSERT_EQ(db_->EndBatch(), plat::S_OK);
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  const std::vector<DWORD> rows = RowIds(*c);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDiscs));
  EXPECT_EQ(std::count(rows.begin(), rows.end(), static_cast<DWORD>(kDiscs) << 8 | 0x10), 1) << "the last disc";
  EXPECT_STREQ(c->itemStore.Lookup(static_cast<DWORD>(kDiscs) << 8 | 0x10).GetText(c->itemStore, tarvik::kColumnTitle),
               ("T" + std::to_string(kDiscs - 1)).c_str());
  // However long the list, one walk of the buckets lists the page's ids and loads their rows.
  auto* engine = dynamic_cast<tarvik::CTKDatabase*>(c->database.Get());
  ASSERT_NE(engine, nullptr);
  const std::uint64_t buckets = ((static_cast<DWORD>(kDiscs) << 8 | 0x10) >> 20) + 1;
  const std::uint64_t before = engine->BucketsRead();
  c->GetPageRecordIds(tarvik::ReqQueryPage, tarvik::CatalogRequest{});
  c->BuildDiscRows();
  EXPECT_EQ(c->pageRecords.size(), static_cast<std::size_t>(kDiscs));
  EXPECT_EQ(c->pageItems.size(), static_cast<std::size_t>(kDiscs));
  EXPECT_EQ(engine->BucketsRead() - before, buckets);
}

// The load holds the catalog lock a slice of time at a time: another database object saves while
// a list of 100,000 discs loads, and the list still shows every disc as it was read.
TEST_F(LoadTest, AnotherWriterSavesWhileAHundredThousandDiscsLoad) {
  constexpr int kDiscs = 100000;
  const auto discId = [](int i) { return static_cast<DWORD>(i + 1) << 8 | 0x10; };
  MakeCatalog({});
  ASSERT_EQ(db_->BeginBatch(), plat::S_OK);
  for (int i = 0; i < kDiscs; ++i) {
    DiscSpec d;
    d.id = discId(i);
    d.artist = "Before";
    d.title = "T" + std::to_string(i);
    ASSERT_EQ(AddDisc(db_.Get(), d), plat::S_OK) << i;
  }
  ASSERT_EQ(db_->EndBatch(), plat::S_OK);
  const DWORD changed = discId(kDiscs / 2);

  // The writer's database object belongs to its own thread; it opens the catalog first and saves
  // when the list says it is loading. Whether the save is done is asked when the list clears that
  // text, once every row is in.
  std::promise<void> go;
  std::promise<plat::HRESULT> saved;
  std::future<plat::HRESULT> done = saved.get_future();
  std::promise<void> ready;
  std::thread writer([&, start = go.get_future()] {
    plat::ComPtr<tarvik::CTKDatabase> other = tarvik::CTKDatabase::Make();
    plat::HRESULT hr = other->Open(env_.path("catalog.tkb").string(), false, false);
    ready.set_value();
    start.wait();
    // Time for the list to be reading its records before the save asks for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (plat::SUCCEEDED(hr)) hr = other->BeginBatch();
    if (plat::SUCCEEDED(hr)) {
      hr = SetDiscText(other.Get(), changed, tarvik::kFieldArtist, "Written meanwhile");
      const plat::HRESULT ended = other->EndBatch();
      if (plat::SUCCEEDED(hr)) hr = ended;
    }
    saved.set_value(hr);
    other->Close(false);
  });
  ready.get_future().wait();
  bool started = false;
  bool savedDuringLoad = false;
  host_->onStatus = [&](const std::string& text) {
    if (!text.empty() && !started) {
      started = true;
      go.set_value();
    } else if (text.empty() && started && !savedDuringLoad) {
      savedDuringLoad = done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
  };
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  host_->onStatus = nullptr;
  if (!started) go.set_value();
  writer.join();
  EXPECT_TRUE(started);
  EXPECT_TRUE(savedDuringLoad);
  EXPECT_EQ(done.get(), plat::S_OK);

  const std::vector<DWORD> rows = RowIds(*c);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDiscs));
  int wrong = 0;
  for (int i = 0; i < kDiscs; ++i) {
    const tarvik::ListItem* item = c->itemStore.Find(discId(i));
    const bool right = item != nullptr && item->GetText(c->itemStore, tarvik::kColumnTitle) == "T" + std::to_string(i);
    if (!right && ++wrong <= 5) ADD_FAILURE() << "disc " << i;
  }
  EXPECT_EQ(wrong, 0);
  // The changed disc shows its artist from before or after the save, never anything else.
  const std::string artist = c->itemStore.Lookup(changed).GetText(c->itemStore, tarvik::kColumnArtist);
  EXPECT_TRUE(artist == "Before" || artist == "Written meanwhile") << artist;
}

TEST_F(LoadTest, ADiscOfASetWithoutItsPartnerOnThePageStaysAPlainRow) {
  MakeCatalog({{0x10, "A", "Half", "CD", "Rock", "", 2000, 2, 1, {"x"}, -1, ""},
               {0x11, "B", "Other", "CD", "Jazz", "", 2000, 0, 0, {"y"}, -1, ""}});
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  EXPECT_EQ(RowIds(*c), (std::vector<DWORD>{0x10, 0x11}));
  EXPECT_EQ(c->itemStore.Lookup(0x10).groupId, 0u);
}

// Discs of a set find each other by their whole "artist|title|format|count" text. The artists
// below are chosen so that the texts hash alike under h * 33 + c: a single disc beside a set, and
// two sets that differ only in their artist, must still stay apart.
TEST_F(LoadTest, SetsGroupByTheirWholeKeyNotItsHash) {
  MakeCatalog({{0x10, "MMMMMMMM", "T", "CD", "Rock", "", 2000, 2, 1, {"x"}, -1, ""},
               {0x11, "MMMMMMMM", "T", "CD", "Rock", "", 2000, 2, 2, {"x"}, -1, ""},
               {0x12, "MN\\[PCG]", "T", "CD", "Rock", "", 2000, 0, 0, {"x"}, -1, ""},
               {0x13, "ab", "T", "CD", "Rock", "", 2000, 2, 1, {"x"}, -1, ""},
               {0x14, "bA", "T", "CD", "Rock", "", 2000, 2, 1, {"x"}, -1, ""},
               {0x15, "ab", "T", "CD", "Rock", "", 2000, 2, 2, {"x"}, -1, ""},
               {0x16, "bA", "T", "CD", "Rock", "", 2000, 2, 2, {"x"}, -1, ""}});
  ASSERT_EQ(tarvik::PageKeyOfAddress("MMMMMMMM|T|CD|2"), tarvik::PageKeyOfAddress("MN\\[PCG]|T|CD|1"));
  ASSERT_EQ(tarvik::PageKeyOfAddress("ab|T|CD|2"), tarvik::PageKeyOfAddress("bA|T|CD|2"));
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  const auto group = [&](DWORD id) { return c->itemStore.Lookup(id).groupId; };
  EXPECT_EQ(RowIds(*c).size(), 4u);
  EXPECT_EQ(group(0x12), 0u);
  EXPECT_NE(group(0x10), 0u);
  EXPECT_EQ(c->itemStore.Lookup(group(0x10)).memberIds, (std::vector<std::uint32_t>{0x10, 0x11}));
  EXPECT_EQ(c->itemStore.Lookup(group(0x13)).memberIds, (std::vector<std::uint32_t>{0x13, 0x15}));
  EXPECT_EQ(c->itemStore.Lookup(group(0x14)).memberIds, (std::vector<std::uint32_t>{0x14, 0x16}));
}

TEST_F(LoadTest, TheTrackViewMakesOneRowPerTrackWithPositionalIds) {
  std::vector<DiscSpec> discs = SampleShelf();
  discs[1].tracks = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
  MakeCatalog(discs);
  SetStyle(2);
  CTarvikListCtrl* c = MakeControl(PageUrl("?genre=Folk"));
  EXPECT_EQ(c->rowKind, 2);
  std::vector<DWORD> expected;
  for (DWORD t = 0; t < 12; ++t) expected.push_back(1024 + t);
  EXPECT_EQ(RowIds(*c), expected);
  EXPECT_EQ(c->pageRecords, (std::vector<DWORD>{0x1002}));
}

TEST_F(LoadTest, ANinetyNineTrackAlbumGivesNinetyNineTrackRows) {
  DiscSpec disc{0x77, "Many", "Long Album", "CD", "Pop", "", 2001, 0, 0, {}, -1, ""};
  for (int t = 1; t <= 99; ++t) disc.tracks.push_back("Track " + std::to_string(t));
  MakeCatalog({disc});
  SetStyle(2);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  ASSERT_EQ(c->listView.GetItemCount(), 99);
  EXPECT_EQ(c->listView.GetItemData(0), 1024u);
  EXPECT_EQ(c->listView.GetItemData(98), 1024u + 98);
  char text[64];
  const int titleColumn = static_cast<int>(std::find(c->columns.begin(), c->columns.begin() + c->columnCount, 16) - c->columns.begin());
  ASSERT_LT(titleColumn, c->columnCount);
  c->OnGetDispInfo(98, titleColumn, text, sizeof text);
  EXPECT_STREQ(text, "Track 99");
}

TEST_F(LoadTest, APageWithoutDatabaseOrAddressShowsNoRows) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  struct Case {
    const char* what;
    std::string url;
    bool withHost;
  } cases[] = {
      {"no host, so no database", PageUrl("?term=All"), false},
      {"an address that is not a catalog page", "https://example.invalid/page", true},
      {"an empty address", "", true},
  };
  for (const Case& c : cases) {
    CTarvikListCtrl* control = MakeControl(c.url, nullptr, c.withHost);
    EXPECT_EQ(control->listView.GetItemCount(), 0) << c.what;
    EXPECT_TRUE(control->listView.IsWindow()) << c.what;
    EXPECT_GT(control->listView.GetColumnCount(), 0) << c.what;
  }
}

TEST_F(LoadTest, TheRememberedSelectionAndFocusComeBackWhenTheHostAsks) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  const std::string url = PageUrl("?term=All");
  tarvik::PageState& state = tarvik::StorePageState(tarvik::PageKeyOfAddress(url));
  state.selected = {0x1002, 511};
  state.focused = 511;
  state.view = 3;
  host_->restorePageState = plat::TRUE;
  CTarvikListCtrl* c = MakeControl(url);
  EXPECT_EQ(c->view, 3);
  EXPECT_EQ(c->listView.GetItemData(c->listView.GetNextItem(-1, tarvik::LVNI_FOCUSED)), 511u);
  std::vector<DWORD> selected;
  for (int r = c->listView.GetNextItem(-1, tarvik::LVNI_SELECTED); r >= 0; r = c->listView.GetNextItem(r, tarvik::LVNI_SELECTED))
    selected.push_back(c->listView.GetItemData(r));
  EXPECT_EQ(selected, (std::vector<DWORD>{0x1002, 511}));
}

TEST_F(LoadTest, WithoutTheHostsConsentNothingIsRestored) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  const std::string url = PageUrl("?term=All");
  tarvik::PageState& state = tarvik::StorePageState(tarvik::PageKeyOfAddress(url));
  state.selected = {0x1002};
  state.focused = 0x1002;
  state.view = 0;
  host_->restorePageState = plat::FALSE;
  CTarvikListCtrl* c = MakeControl(url);
  EXPECT_EQ(c->view, 1);
  EXPECT_EQ(c->listView.GetSelectedCount(), 0);
}

TEST_F(LoadTest, ChangingTheViewKeepsTheSelectedAndFocusedDiscs) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  c->listView.SetItemState(c->listView.FindItemData(0x1002), tarvik::LVIS_SELECTED, tarvik::LVIS_SELECTED);
  c->listView.SetItemState(c->listView.FindItemData(511), tarvik::LVIS_SELECTED | tarvik::LVIS_FOCUSED,
                           tarvik::LVIS_SELECTED | tarvik::LVIS_FOCUSED);
  ASSERT_EQ(c->AlbumList()->SetView(3), plat::S_OK);
  EXPECT_EQ(c->view, 3);
  EXPECT_EQ(RowIds(*c), (std::vector<DWORD>{0x1001, 0x1002, 255, 511, 0x3001}));
  EXPECT_EQ(c->listView.GetItemData(c->listView.GetNextItem(-1, tarvik::LVNI_FOCUSED)), 511u);
  std::vector<DWORD> selected;
  for (int r = c->listView.GetNextItem(-1, tarvik::LVNI_SELECTED); r >= 0; r = c->listView.GetNextItem(r, tarvik::LVNI_SELECTED))
    selected.push_back(c->listView.GetItemData(r));
  EXPECT_EQ(selected, (std::vector<DWORD>{0x1002, 511}));
  // The track view builds track rows from the same page records.
  ASSERT_EQ(c->AlbumList()->SetView(2), plat::S_OK);
  EXPECT_EQ(c->rowKind, 2);
  EXPECT_EQ(c->listView.GetItemCount(), 8 * 3);
}

TEST_F(LoadTest, ARestoredFocusFarDownShowsHalfAPageBelowIt) {
  std::vector<DiscSpec> discs;
  for (DWORD i = 0; i < 60; ++i) discs.push_back({0x100 + i, "Artist " + std::to_string(i), "Title " + std::to_string(i), "CD", "Rock", "", 2000, 0, 0, {}, -1, ""});
  MakeCatalog(discs);
  SetStyle(1);
  const std::string url = PageUrl("?term=All");
  for (const auto& [focus, lastVisible] : std::vector<std::pair<DWORD, int>>{{0x100 + 30, -2}, {0x100 + 58, 59}}) {
    tarvik::PageState& state = tarvik::StorePageState(tarvik::PageKeyOfAddress(url));
    state.selected = {focus};
    state.focused = focus;
    state.view = 1;
    host_->restorePageState = plat::TRUE;
    CTarvikListCtrl* c = MakeControl(url);
    const int perPage = c->listView.GetCountPerPage();
    const int focusedRow = c->listView.GetNextItem(-1, tarvik::LVNI_FOCUSED);
    const int expectLast = lastVisible == -2 ? focusedRow + perPage / 2 : lastVisible;
    EXPECT_EQ(c->listView.GetTopIndex() + perPage - 1, expectLast) << "focus row " << focusedRow;
  }
}

}  // namespace
}  // namespace albumtest
