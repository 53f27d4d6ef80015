// Host record lists, removing and refreshing rows, the catalog changed underneath the list, the
// quick view, the double click and the row tips.
#include <algorithm>

#include "albumlist_fixture.h"
#include "engine/catalog_server_app.h"
#include "engine/thumbnail_cache.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "plat/text/text.h"
#include "vlmtest/child_process.h"

namespace albumtest {
namespace {

using plat::ComPtr;
using plat::DWORD;
using plat::LONG;
using tarvik::CTarvikListCtrl;
using tarvik::ICatalogRecord;

// The helpers go in through the control's own entry points: Add hands over records as a host does,
// and Cell asks for a cell's text as the list does. A test therefore sees what a user of the
// control would see.
class HostListTest : public AlbumListTest {
 protected:
  // Record objects for AddRecords, opened from the test's catalog.
  std::vector<ComPtr<ICatalogRecord>> Records(const std::vector<DWORD>& ids) {
    std::vector<ComPtr<ICatalogRecord>> records;
    for (DWORD id : ids) {
      // A new pointer for every id, because the vector has to keep one reference for each record.
      // The order of the ids is kept, so entry n of the result belongs to id n.
      ComPtr<ICatalogRecord> r;
      EXPECT_EQ(db_->GetRecord(2, id, 0, r.ReleaseAndGetAddressOf()), plat::S_OK) << id;
      records.push_back(r);
    }
    return records;
  }
  plat::HRESULT Add(CTarvikListCtrl* c, DWORD list, const std::vector<DWORD>& ids, const std::vector<LONG>* tracks = nullptr) {
    // `records` owns the references and `raw` merely borrows the pointers, so `records` has to
    // live until AddRecords returns. The ids, the record pointers and the track numbers, if given,
    // are parallel arrays: `tracks` must hold as many entries as `ids`.
    auto records = Records(ids);
    std::vector<plat::IUnknown*> raw;
    for (auto& r : records) raw.push_back(r.Get());
    return c->AlbumList()->AddRecords(static_cast<LONG>(list), static_cast<LONG>(ids.size()), ids.data(),
                                      tracks ? tracks->data() : nullptr, raw.data());
  }
  std::string Cell(CTarvikListCtrl* c, int row, int tableColumn) {
    // Callers name a column by its row of the column table, but OnGetDispInfo wants the list's own
    // column index. The search goes through the columns shown in this view, and -1 means that the
    // view doesn't have it.
    const int listColumn = [&] {
      for (int i = 0; i < c->columnCount; ++i) {
        if (c->columns[static_cast<std::size_t>(i)] == tableColumn) return i;
      }
      return -1;
    }();
    EXPECT_GE(listColumn, 0) << "column " << tableColumn << " is not shown";
    char buffer[256];
    c->OnGetDispInfo(row, listColumn, buffer, sizeof buffer);
    return buffer;
  }
};

TEST_F(HostListTest, AnAlbumSearchPageShowsItsListAndRecordsArriveWhileItIsShown) {
  MakeCatalog(SampleShelf());
  CTarvikListCtrl* c = MakeControl(PageUrl("?search=7&term=x"));
  // A search page opens in the album view; the list did not exist and was made empty.
  EXPECT_EQ(c->view, 1);
  EXPECT_EQ(c->shownListId, 7u);
  ASSERT_NE(tarvik::FindHostRecordList(7), nullptr);
  EXPECT_EQ(c->listView.GetItemCount(), 0);

  // One call must fill two places: the rows on the screen and the host list with id 7. Both are
  // checked, and both keep the order in which the ids were given.
  ASSERT_EQ(Add(c, 7, {0x1002, 0x3001}), plat::S_OK);
  EXPECT_EQ(RowIds(*c), (std::vector<DWORD>{0x1002, 0x3001}));
  EXPECT_EQ(Cell(c, 1, tarvik::kColumnTitle), "Nocturnes");
  EXPECT_EQ(tarvik::FindHostRecordList(7)->ids, (std::vector<DWORD>{0x1002, 0x3001}));

  LONG count = 0;
  ASSERT_EQ(c->AlbumList()->GetRecordIds(0, nullptr, &count), plat::S_OK);
  EXPECT_EQ(count, 2);
}

TEST_F(HostListTest, RecordsForAListNotShownWaitInTheListUntilItsPageIsShown) {
  MakeCatalog(SampleShelf());
  CTarvikListCtrl* shown = MakeControl(PageUrl("?search=1&term=x"));
  // The records go in through a control that shows list 1 but are meant for list 9. Host lists are
  // found by id and not through one control, so the second control further down can show what the
  // first one was given.
  ASSERT_EQ(Add(shown, 9, {0x1001, 0x1002}), plat::S_OK);
  EXPECT_EQ(shown->listView.GetItemCount(), 0);
  EXPECT_TRUE(shown->pageRecords.empty()) << "another list's records must not reach this page";
  // A second call for the same list adds to its end instead of replacing what is there, so the
  // later page shows three records in the order they came.
  ASSERT_EQ(Add(shown, 9, {0x3001}), plat::S_OK);

  CTarvikListCtrl* later = MakeControl(PageUrl("?search=9&term=x"));
  EXPECT_EQ(RowIds(*later), (std::vector<DWORD>{0x1001, 0x1002, 0x3001}));
}

TEST_F(HostListTest, ATrackListTakesOneRecordEntryPerRecordAndOneRowPerTrack) {
  MakeCatalog(SampleShelf());
  CTarvikListCtrl* c = MakeControl(PageUrl("?trksearch=4&term=x"));
  EXPECT_EQ(c->view, 2);
  // Track numbers count from 1 and pair up with the ids: tracks 1 and 3 of 0x1001, then track 2 of
  // 0x1002.
  const std::vector<LONG> tracks = {1, 3, 2};
  ASSERT_EQ(Add(c, 4, {0x1001, 0x1001, 0x1002}, &tracks), plat::S_OK);
  EXPECT_EQ(c->pageRecords, (std::vector<DWORD>{0x1001, 0x1002}));
  // A track row's item data is (record index on the page + 1) * 1024 + track number - 1. Track 3
  // of the first record is 1024 + 2, and track 2 of the second is 2048 + 1. The repeated id 0x1001
  // therefore needs one entry in `pageRecords` for its two rows.
  EXPECT_EQ(RowIds(*c), (std::vector<DWORD>{1024 + 0, 1024 + 2, 2048 + 1}));
  EXPECT_EQ(Cell(c, 1, 16), "Closing");

  // Track numbers a disc does not have give no row when the list is loaded again.
  const std::vector<LONG> bad = {0, 9};
  ASSERT_EQ(Add(c, 4, {0x3001, 0x3001}, &bad), plat::S_OK);
  CTarvikListCtrl* again = MakeControl(PageUrl("?trksearch=4&term=x"));
  EXPECT_EQ(RowIds(*again), (std::vector<DWORD>{1024 + 0, 1024 + 2, 2048 + 1}));
  // A list made with tracks refuses records without them.
  auto records = Records({0x1001});
  plat::IUnknown* raw = records[0].Get();
  const DWORD id = 0x1001;
  EXPECT_EQ(c->AlbumList()->AddRecords(4, 1, &id, nullptr, &raw), plat::E_INVALIDARG);
}

TEST_F(HostListTest, AddingToASortedListDropsTheSort) {
  MakeCatalog(SampleShelf());
  CTarvikListCtrl* c = MakeControl(PageUrl("?search=2&term=x"));
  ASSERT_EQ(Add(c, 2, {0x3001, 0x1001}), plat::S_OK);
  ASSERT_EQ(c->AlbumList()->SetSortColumn(0), plat::S_OK);
  LONG position = 0;
  c->AlbumList()->GetSortColumn(&position);
  // Makes sure that the sort was in force first. Without this, the -2 below, the answer for no
  // sort column, would prove nothing.
  ASSERT_EQ(position, 0);
  ASSERT_EQ(Add(c, 2, {0x1002}), plat::S_OK);
  c->AlbumList()->GetSortColumn(&position);
  EXPECT_EQ(position, -2);
  // The new record stands in the last row, where it was added, and is not sorted in among the
  // others.
  EXPECT_EQ(c->listView.GetItemData(c->listView.GetItemCount() - 1), 0x1002u);
}

TEST_F(HostListTest, RemovingDiscsKeepsSetsConsistent) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  // The cases differ in whether the set's discs have rows of their own. In a collapsed set a disc
  // can be removed although no row carries its id, and just the set's member list changes. When
  // the last member goes, the set row must go with it.
  struct Case {
    const char* what;
    bool expand;
    std::vector<DWORD> remove;
    std::vector<DWORD> rows;
    std::vector<std::uint32_t> members;  // of set 255 afterwards; empty: the set is gone
  } cases[] = {
      {"one disc of a collapsed set of three", false, {0x1A2C}, {0x1001, 0x1002, 255, 511, 0x3001}, {0x1A2B, 0x1A2D}},
      {"all discs of a collapsed set", false, {0x1A2B, 0x1A2C, 0x1A2D}, {0x1001, 0x1002, 511, 0x3001}, {}},
      {"one disc of an expanded set", true, {0x1A2B}, {0x1001, 0x1002, 255, 0x1A2C, 0x1A2D, 511, 0x3001}, {0x1A2C, 0x1A2D}},
      {"every disc of an expanded set, one by one", true, {0x1A2B, 0x1A2C, 0x1A2D}, {0x1001, 0x1002, 511, 0x3001}, {}},
      {"a plain disc and an id without a row", false, {0x1001, 0xDEAD}, {0x1002, 255, 511, 0x3001}, {0x1A2B, 0x1A2C, 0x1A2D}},
  };
  for (const Case& k : cases) {
    // Every case starts from a new control on the same catalog, and the full shelf is there again
    // each time: RemoveItems takes discs off the list and leaves the catalog as it was.
    CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
    if (k.expand) {
      // The set row is the third one, index 2, after the two plain discs 0x1001 and 0x1002.
      ASSERT_TRUE(c->listView.ToggleSet(2, 1)) << k.what;
    }
    // One call for each id, so a set passes through every smaller size before it is gone. An id
    // without a row, such as 0xDEAD, must also answer S_OK and change nothing.
    for (DWORD id : k.remove) {
      ASSERT_EQ(c->AlbumList()->RemoveItems(1, &id), plat::S_OK) << k.what;
    }
    EXPECT_EQ(RowIds(*c), k.rows) << k.what;
    const tarvik::ListItem* set = c->itemStore.Find(255);
    if (k.members.empty()) {
      EXPECT_EQ(set, nullptr) << k.what;
      // The id has to leave the page's items as well as the item store, or the page would still
      // name a set that can no longer be found.
      EXPECT_EQ(std::count(c->pageItems.begin(), c->pageItems.end(), 255u), 0) << k.what;
    } else {
      ASSERT_NE(set, nullptr) << k.what;
      EXPECT_EQ(set->memberIds, k.members) << k.what;
    }
  }
}

TEST_F(HostListTest, RemovingARecordFromATrackPageKeepsTheOtherRowsPointingAtTheirRecords) {
  MakeCatalog(SampleShelf());
  SetStyle(2);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  ASSERT_EQ(c->pageRecords.front(), 0x1001u);
  const DWORD gone = 0x1001;
  ASSERT_EQ(c->AlbumList()->RemoveItems(1, &gone), plat::S_OK);
  // Every row left still names its own record: the quick view of the first row now is the
  // second record's first track.
  ASSERT_GT(c->listView.GetItemCount(), 0);
  // Track rows find their record through its index on the page, which is part of their item data.
  // Taking out record 0 moves the later records down by one, so rows left with their old index
  // would point at the wrong record. The first row must now name 0x1002 and its track 1.
  c->listView.SetItemState(0, tarvik::LVIS_FOCUSED, tarvik::LVIS_FOCUSED);
  EXPECT_EQ(c->QuickViewAddress(), tarvik::BuildCatalogUrl(env_.path("catalog.tkb").string()) + "?disc=00001002&track=1");
  for (int r = 0; r < c->listView.GetItemCount(); ++r) EXPECT_NE(c->TrackRowRecord(c->listView.GetItemData(r)), gone);
  LONG count = 0;
  ASSERT_EQ(c->AlbumList()->GetLoadedTracks(0, nullptr, nullptr, &count), plat::S_OK);
  // The loaded tracks are counted apart from the rows, so this shows that the removed record's
  // tracks have left both.
  EXPECT_EQ(count, c->listView.GetItemCount());
}

TEST_F(HostListTest, RefreshShowsWhatAnotherProgramChangedInTheCatalog) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  // Reading the cell first brings the old artist into the list. The check with "keep loaded
  // values" below needs a loaded value to keep.
  ASSERT_EQ(Cell(c, 0, tarvik::kColumnArtist), "Kestrel Quartet");

  // Another program changes a disc and deletes one while the list shows them.
  const std::string catalog = env_.path("catalog.tkb").string();
  const std::string writer = (vlmtest::BinDir() / "albumlist_catalog_writer").string();
  // The change is made by another process, so the list can't learn of it through its own database
  // object. Each process is waited for, so that the catalog is fully written before the refresh.
  auto change = vlmtest::ChildProcess::Spawn({writer, catalog, "set-artist", "1001", "Kestrel Trio"});
  ASSERT_EQ(change.Wait(), 0) << change.output();
  auto removal = vlmtest::ChildProcess::Spawn({writer, catalog, "delete", "1002"});
  ASSERT_EQ(removal.Wait(), 0) << removal.output();

  // Refreshing with "keep loaded values" repaints only.
  const DWORD ids[] = {0x1001, 0x1002};
  ASSERT_EQ(c->AlbumList()->RefreshItems(2, ids, 2), plat::S_OK);
  EXPECT_EQ(Cell(c, 0, tarvik::kColumnArtist), "Kestrel Quartet");
  // With flags 0 the loaded values are dropped, and the next request for the cell reads the
  // catalog again. The deleted disc keeps its row, since a refresh doesn't take rows away.
  ASSERT_EQ(c->AlbumList()->RefreshItems(2, ids, 0), plat::S_OK);
  EXPECT_EQ(Cell(c, 0, tarvik::kColumnArtist), "Kestrel Trio");
  // The deleted disc's row shows empty cells instead of failing.
  EXPECT_EQ(Cell(c, 1, tarvik::kColumnTitle), "");
}

TEST_F(HostListTest, RefreshingWithTheCoverFlagShowsACoverChangedElsewhere) {
  DiscSpec disc{0x10, "Ada Voss", "Night Train", "CD", "", "", 0, 0, 0, {}, -1, SolidJpeg(120, 120, 0xC00000)};
  MakeCatalog({disc});
  SetStyle(0);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  ASSERT_NE(c->thumbnailCache, nullptr);
  const auto centre = [&] {
    // The index is looked up anew at each call, because the cover may be missing or replaced
    // between calls. A missing cover or a null image gives an invalid colour, which the waits
    // below take as not ready yet.
    const int index = c->thumbnailCache->Lookup(0x10);
    const QImage image = index >= 0 ? c->thumbnailCache->Image(index) : QImage();
    return image.isNull() ? QColor() : QColor(image.pixel(image.width() / 2, image.height() / 2));
  };
  // Covers are loaded by a thread, so the test waits until that thread has ended and the picture
  // is there. The colour checks leave some room because JPEG doesn't keep colours exactly: the red
  // stored is 0xC0, or 192, and anything over 150 passes.
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return !c->loaderThread && centre().isValid(); }));
  EXPECT_GT(centre().red(), 150);

  // Another database object stores a blue cover; the host tells the list to fetch covers again.
  ComPtr<tarvik::CTKDatabase> other = tarvik::CTKDatabase::Make();
  ASSERT_EQ(other->Open(plat::Utf8ToUtf16(env_.path("catalog.tkb").string()).c_str(), plat::FALSE), plat::S_OK);
  disc.coverJpeg = SolidJpeg(120, 120, 0x0000C0);
  ASSERT_EQ(AddDisc(other.Get(), disc), plat::S_OK);
  // The second database is closed before the refresh, so the new cover is stored by the time the
  // list goes to fetch it. The flag 1 in the refresh asks for covers, where the other refresh
  // tests pass 0 or 2.
  other->Close();
  const DWORD id = 0x10;
  ASSERT_EQ(c->AlbumList()->RefreshItems(1, &id, 1), plat::S_OK);
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return !c->loaderThread && centre().isValid(); }));
  EXPECT_GT(centre().blue(), 150);
  EXPECT_LT(centre().red(), 100);
}

TEST_F(HostListTest, RefreshOfASetMemberReloadsTheSetRow) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  ASSERT_EQ(Cell(c, 2, tarvik::kColumnTitle), "River Songs");
  // The set row's values must be loaded at this point, or finding them not loaded after the
  // refresh would say nothing.
  ASSERT_TRUE(c->itemStore.Lookup(255).ValuesLoaded());
  const DWORD member = 0x1A2C;
  ASSERT_EQ(c->AlbumList()->RefreshItems(1, &member, 0), plat::S_OK);
  // The set row shows values that depend on its discs, so refreshing one disc has to drop the
  // values of the row that contains it too. The disc next to it, 0x1A2B, keeps its values, so one
  // refresh doesn't make the whole set load again.
  EXPECT_FALSE(c->itemStore.Lookup(255).ValuesLoaded());
  EXPECT_FALSE(c->itemStore.Lookup(0x1A2C).ValuesLoaded());
  EXPECT_TRUE(c->itemStore.Lookup(0x1A2B).ValuesLoaded());
}

TEST_F(HostListTest, QuickViewAddressesNameTheDiscsOfTheFocusedRow) {
  const std::string base = "tarvik:/m.tkb";
  // Seventeen ids are more than an address will list, so it falls back to the first disc alone.
  // Ids are written as eight lower-case hex digits with leading zeros, joined by commas: 0x1A2B
  // becomes 00001a2b.
  std::vector<DWORD> seventeen;
  for (DWORD i = 0; i < 17; ++i) seventeen.push_back(0x100 + i);
  struct Case {
    const char* what;
    std::vector<DWORD> discs;
    std::string address;
  } cases[] = {
      {"a set of three", {0x1A2B, 0x1A2C, 0x1A2D}, base + "?disc=00001a2b,00001a2c,00001a2d&partial=1"},
      {"one disc", {0xABCDEF01}, base + "?disc=abcdef01&partial=1"},
      {"a set of seventeen names its first disc", seventeen, base + "?disc=00000100&partial=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(tarvik::QuickViewDiscsAddress(base, c.discs), c.address) << c.what;
  EXPECT_EQ(tarvik::QuickViewTrackAddress(base, 0x1A2B, 7), base + "?disc=00001a2b&track=7");
}

TEST_F(HostListTest, TheQuickViewNavigatesThePageUnlessTheHostSaysNo) {
  std::vector<DiscSpec> discs = SampleShelf();
  // Gives the last disc of the shelf enough tracks for the final case, which focuses track 7 of
  // it.
  discs[7].tracks = {"1", "2", "3", "4", "5", "6", "7", "8"};
  MakeCatalog(discs);
  const std::string base = tarvik::BuildCatalogUrl(env_.path("catalog.tkb").string());
  struct Case {
    const char* what;
    int view;
    DWORD focusRow;  // item data to focus; 0 none
    plat::HRESULT hostAnswer;
    std::vector<std::string> navigations;
  } cases[] = {
      {"a set row", 1, 255, plat::S_OK, {base + "?disc=00001a2b,00001a2c,00001a2d&partial=1"}},
      {"a single disc", 1, 0x3001, plat::S_OK, {base + "?disc=00003001&partial=1"}},
      {"the host refuses", 1, 255, plat::S_FALSE, {}},
      {"no focused row", 1, 0, plat::S_OK, {}},
      // The sample shelf's last record (index 7 of the page) has 8 tracks: track 7 of it.
      {"a track of the page's eighth record", 2, 8 * 1024 + 6, plat::S_OK, {base + "?disc=00003001&track=7"}},
  };
  for (const Case& k : cases) {
    SetStyle(k.view);
    // The host's answer is set before the quick view is asked for. S_FALSE stops the navigation,
    // yet ShowQuickView itself still returns S_OK, as it does when no row has the focus.
    host_->quickViewAnswer = k.hostAnswer;
    CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
    if (k.focusRow) {
      // Rows are looked up by item data and not by position, so one table can serve both views.
      // For the track view, 8 * 1024 + 6 stands for record index 7 and track 7, following the
      // layout of the track rows.
      const int row = c->listView.FindItemData(k.focusRow);
      ASSERT_GE(row, 0) << k.what;
      c->listView.SetItemState(row, tarvik::LVIS_FOCUSED, tarvik::LVIS_FOCUSED);
    }
    ASSERT_EQ(c->AlbumList()->ShowQuickView(), plat::S_OK) << k.what;
    EXPECT_EQ(site_->navigations, k.navigations) << k.what;
  }
}

TEST_F(HostListTest, ADoubleClickOpensTheQuickViewOrLeavesItToTheHost) {
  MakeCatalog(SampleShelf());
  // The two thumbnail cases differ only in the 64 that is part of 65: with it the double click
  // goes to the host as a command, without it the quick view opens. The album rows case has the
  // same 65 and still opens the quick view, so that setting counts for thumbnails alone.
  struct Case {
    const char* what;
    int view;
    DWORD styleEx;
    std::size_t navigations;
    std::vector<LONG> commands;
  } cases[] = {
      {"thumbnails opening with one click", 0, 65, 0, {32055}},
      {"thumbnails opening with a double click", 0, 1, 1, {}},
      {"album rows", 1, 65, 1, {}},
  };
  for (const Case& k : cases) {
    SetStyle(k.view);
    tarvik::WriteTarvikProfileDword(plat::TRUE, "AlbumList", "StyleEx", k.styleEx);
    // The host object is shared by all the cases, so the commands of the one before must be
    // cleared.
    host_->commands.clear();
    CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
    // The double click works on the focused row, so a row needs the focus before OnDoubleClick is
    // called.
    c->listView.SetItemState(0, tarvik::LVIS_FOCUSED, tarvik::LVIS_FOCUSED);
    c->OnDoubleClick();
    EXPECT_EQ(site_->navigations.size(), k.navigations) << k.what;
    EXPECT_EQ(host_->commands, k.commands) << k.what;
  }
}

TEST_F(HostListTest, TheRowTipListsTheDiscsKnownFieldsInTwoGroups) {
  // The first disc has neither format nor year, genre or place. Its tip leaves the unknown lines
  // out but still names the format as CD. The second disc has them all, which shows the order of
  // the lines.
  MakeCatalog({{0x10, "Ada Voss", "Night Train", "", "", "", 0, 0, 0, {}, -1, ""},
               {0x11, "Mara Olsen", "Long Field", "LP", "Folk", "Studio", 2004, 0, 0, {}, -1, ""}});
  SetStyle(0);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  const auto label = [](int id) { return plat::LoadString(static_cast<plat::UINT>(id)); };
  // An empty line parts the two groups: artist, title and year above it, format and the remaining
  // fields below. The labels are loaded from the string table, as the expected text must follow
  // the program's own wording.
  EXPECT_EQ(c->GetInfoTip(0), label(5330) + ": Ada Voss\n" + label(5329) + ": Night Train\n\n" + label(5335) + ": CD");
  EXPECT_EQ(c->GetInfoTip(1), label(5330) + ": Mara Olsen\n" + label(5329) + ": Long Field\n" + label(5331) +
                                   ": 2004\n\n" + label(5335) + ": LP\n" + label(5333) + ": Studio\n" + label(5334) + ": Folk");
  // The page has two rows, so row 5 doesn't exist and gives an empty tip.
  EXPECT_EQ(c->GetInfoTip(5), "");
}

}  // namespace
}  // namespace albumtest
