// The control's selection and record queries over a list of albums, a disc set and track rows:
// what is selected, moving through a set, selecting by ids, totals, the clipboard text and the
// host's selection notice.
#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "albumlist/cell_format.h"
#include "albumlist/list_ctrl.h"
#include "plat/com/bstr.h"
#include "plat/com/com_object.h"
#include "vlmtest/ui_support.h"

namespace tarvik {
namespace {

using plat::DWORD;
using plat::LONG;

constexpr DWORD kA = 0x10;
constexpr DWORD kB = 0x20;
// The same value is the set's row data, its key in the item store and its entry in pageItems.
constexpr DWORD kSet = 255;  // the first set of the page
constexpr DWORD kD1 = 0x31, kD2 = 0x32, kD3 = 0x33;

// A host that counts the selection notices; everything else is refused.
class CountingHost final : public plat::ComObject<CountingHost, ICatalogHost> {
 public:
  // Tests read this through a raw pointer to the host while the control holds the reference.
  int selectionChanges = 0;
  plat::HRESULT GetDatabase(ICatalogDatabase**) override { return plat::E_NOTIMPL; }
  plat::HRESULT AttachControl(plat::IUnknown*) override { return plat::S_OK; }
  plat::HRESULT DetachControl(plat::IUnknown*) override { return plat::S_OK; }
  plat::HRESULT OnContextMenu(const QPoint*) override { return plat::S_OK; }
  plat::HRESULT DragOverItem(DWORD, const QMimeData*, DWORD*) override { return plat::E_FAIL; }
  plat::HRESULT DropOnItem(DWORD, const QMimeData*) override { return plat::E_FAIL; }
  plat::HRESULT SetStatusText(plat::BSTR text, LONG) override {
    // The host owns the string it is handed, so it frees it even though the text is not used.
    plat::SysFreeString(text);
    return plat::S_OK;
  }
  plat::HRESULT ShouldRestorePageState(plat::BOOL*) override { return plat::E_NOTIMPL; }
  plat::HRESULT ExecCommand(LONG) override { return plat::S_OK; }
  plat::HRESULT OnSelectionChanged() override {
    ++selectionChanges;
    return plat::S_OK;
  }
  plat::HRESULT IsItemMarked(DWORD, LONG) override { return plat::S_FALSE; }
  plat::HRESULT CanShowQuickView() override { return plat::S_OK; }
  plat::HRESULT SetRating(DWORD, LONG, LONG) override { return plat::S_OK; }
  plat::HRESULT GetLayouts(plat::BYTE**, DWORD*) override { return plat::E_NOTIMPL; }
  plat::HRESULT SetLayouts(const plat::BYTE*, DWORD) override { return plat::S_OK; }

};

// Drives a control without opening a catalog: items, page list and list view rows are filled by
// hand. The three must agree, because the queries go from a row's id to its item and, for a set,
// on to its member discs.
class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    c_ = CTarvikListCtrl::Create();
    c_->view = 1;
    c_->rowKind = 1;
    c_->listView.Create(ListViewMode::Report, QSize(600, 400));
    const int shown[] = {kColumnTitle, kColumnArtist, kColumnPrice};
    for (int i = 0; i < 3; ++i) {
      c_->columns[static_cast<std::size_t>(i)] = shown[i];
      c_->listView.InsertColumn(i, ListViewColumn{"", 80, LVCFMT_LEFT, 0});
    }
    // Must match the number of entries written to columns and inserted into the list view above.
    c_->columnCount = 3;
    // Time and size are kept in the store although no column shows them, since the totals need
    // them.
    const int kept[] = {kColumnTitle, kColumnArtist, kColumnPrice, kColumnTrackTime, kColumnTrackSize};
    c_->itemStore.RequestColumns(5, kept);
  }
  void TearDown() override { c_ = nullptr; }

  // Price is in hundredths (1000 prints as 10.00), size in KB and time in seconds. Callers that
  // change the returned item finish with it before creating the next one.
  ListItem& Item(DWORD id, const char* title, std::int32_t price = 0, std::int32_t kb = 0, std::int32_t seconds = 0) {
    ListItem& item = c_->itemStore.Create(id);
    item.SetText(c_->itemStore, kColumnTitle, title);
    item.SetText(c_->itemStore, kColumnArtist, "Kestrel");
    item.SetValue(kColumnPrice, price);
    item.SetValue(kColumnTrackSize, kb);
    item.SetValue(kColumnTrackTime, seconds);
    // Marks the values as present; there is no catalog here to read them from. This assignment
    // replaces all flags, so a caller adds kItemExpanded afterwards with an or.
    item.flags = kItemValuesLoaded;
    item.discNumber = item.discCount = 1;
    return item;
  }
  // Albums A and B and a set of three discs, in the row order given (kSet stands for the set row
  // and, when expanded, its member rows after it).
  void Rows(std::initializer_list<DWORD> order, bool expanded) {
    Item(kA, "Alpha", 1000, 1536, 1800);
    Item(kB, "Beta", 2000, 1536, 1801);
    ListItem& set = Item(kSet, "Set");
    set.memberIds = {kD1, kD2, kD3};
    if (expanded) set.flags |= kItemExpanded;
    int n = 1;
    for (DWORD d : {kD1, kD2, kD3}) {
      ListItem& disc = Item(d, "Disc", 100, 100, 100);
      // Membership is recorded from both sides: memberIds leads from the set to its discs, groupId
      // from a disc back to its set.
      disc.groupId = kSet;
      disc.discNumber = n++;
      disc.discCount = 3;
    }
    c_->pageItems.clear();
    for (DWORD id : order) {
      // The page list names the set once, even when it is expanded; the disc rows exist in the
      // list view alone.
      c_->pageItems.push_back(id);
      c_->listView.InsertItem(c_->listView.GetItemCount(), id);
      if (id == kSet && expanded)
        for (DWORD d : {kD1, kD2, kD3}) c_->listView.InsertItem(c_->listView.GetItemCount(), d);
    }
    // A zero ends the page list and is not counted as a record.
    c_->pageItems.push_back(0);
  }
  void Select(std::initializer_list<DWORD> ids) {
    // Row -1 addresses all rows, and the mask limits the change to the selected bit, so the focus
    // stays where it was.
    c_->listView.SetItemState(-1, 0, LVIS_SELECTED);
    for (DWORD id : ids) c_->listView.SetItemState(c_->listView.FindItemData(id), LVIS_SELECTED, LVIS_SELECTED);
  }
  // Gives the raw row ids from top to bottom, whatever order they were selected in. A set row
  // appears as kSet here, whereas ItemIds answers with its discs.
  std::vector<DWORD> Selected() {
    std::vector<DWORD> rows;
    for (int r = c_->listView.GetNextItem(-1, LVNI_SELECTED); r != -1; r = c_->listView.GetNextItem(r, LVNI_SELECTED))
      rows.push_back(c_->listView.GetItemData(r));
    return rows;
  }
  // Asks twice, first with no buffer to learn the count, then for the ids. The spare element keeps
  // the buffer pointer valid when the count is zero.
  std::vector<DWORD> ItemIds() {
    LONG count = -1;
    EXPECT_EQ(c_->GetItemIds(0, nullptr, &count), plat::S_OK);
    std::vector<DWORD> ids(static_cast<std::size_t>(count) + 1, 0xEEEE);
    EXPECT_EQ(c_->GetItemIds(count, ids.data(), &count), plat::S_OK);
    ids.resize(static_cast<std::size_t>(count));
    return ids;
  }
  // Answers for a selection inside one set: without expand the selected discs, with expand all
  // discs of that set. For other selections the call still succeeds, with a count of zero.
  std::vector<DWORD> SelectedIds(bool expand) {
    LONG count = -1;
    DWORD ids[8] = {};
    EXPECT_EQ(c_->GetSelectedIds(8, ids, expand ? 1 : 0, &count), plat::S_OK);
    return std::vector<DWORD>(ids, ids + count);
  }
  std::string Total(LONG kind) {
    // Starts as a non-null pointer, so that a null afterwards proves the call stored it. A
    // returned string belongs to the caller and is freed below.
    plat::BSTR total = reinterpret_cast<plat::BSTR>(1);
    EXPECT_EQ(c_->GetSelectionTotal(kind, &total), plat::S_OK);
    if (total == nullptr) return "(null)";
    std::string text = plat::BstrToUtf8(total);
    plat::SysFreeString(total);
    return text;
  }

  plat::ComPtr<CTarvikListCtrl> c_;
};

using Ids = std::vector<DWORD>;

TEST_F(SelectionTest, TwoAlbumsOutsideASetAreNoSetSelection) {
  Rows({kA, kSet, kB}, false);
  Select({kA, kB});
  EXPECT_EQ(ItemIds(), (Ids{kA, kB}));
  // No set is involved, which is an empty answer for this query but a failure for the two that
  // move or test for a move.
  EXPECT_EQ(SelectedIds(false), Ids{});
  EXPECT_EQ(c_->IsSelectionAtEnd(0), plat::E_FAIL);
  DWORD ids[4];
  LONG count = 0;
  EXPECT_EQ(c_->MoveSelection(1, 4, ids, &count), plat::E_FAIL);
  // A buffer size of zero is rejected as an argument, before the selection matters: the same
  // selection gave E_FAIL above.
  EXPECT_EQ(c_->MoveSelection(1, 0, ids, &count), plat::E_INVALIDARG);
}

TEST_F(SelectionTest, ACollapsedSetStandsForAllItsDiscs) {
  Rows({kA, kB, kSet}, false);
  Select({kSet});
  EXPECT_EQ(ItemIds(), (Ids{kD1, kD2, kD3}));
  EXPECT_EQ(SelectedIds(false), (Ids{kD1, kD2, kD3}));
  EXPECT_EQ(SelectedIds(true), (Ids{kD1, kD2, kD3}));
  // Argument 1 asks about moving down, 0 about moving up. S_OK goes with a move that is possible
  // and S_FALSE with none left; the set is the last row here, so only up remains.
  EXPECT_EQ(c_->IsSelectionAtEnd(1), plat::S_FALSE);
  EXPECT_EQ(c_->IsSelectionAtEnd(0), plat::S_OK);
  // Moving up from the set's row goes to the album above it.
  DWORD ids[4] = {};
  LONG count = 0;
  EXPECT_EQ(c_->MoveSelection(0, 4, ids, &count), plat::S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ids[0], kB);
  EXPECT_EQ(Selected(), Ids{kB});
  // The focus moves along with the selection.
  EXPECT_EQ(c_->listView.GetNextItem(-1, LVNI_FOCUSED), c_->listView.FindItemData(kB));
}

TEST_F(SelectionTest, MovingThroughTheDiscsOfAnExpandedSet) {
  // The rows are A, the set, D1, D2, D3, B.
  Rows({kA, kSet, kB}, true);
  Select({kD2});
  EXPECT_EQ(SelectedIds(false), Ids{kD2});
  EXPECT_EQ(SelectedIds(true), (Ids{kD1, kD2, kD3}));
  EXPECT_EQ(c_->IsSelectionAtEnd(1), plat::S_OK);
  DWORD ids[4] = {};
  LONG count = 0;
  EXPECT_EQ(c_->MoveSelection(1, 4, ids, &count), plat::S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ids[0], kD3);
  EXPECT_EQ(Selected(), Ids{kD3});
  EXPECT_EQ(c_->IsSelectionAtEnd(1), plat::S_FALSE);
  // B's row follows D3, but a single selected disc moves only within its set.
  EXPECT_EQ(c_->MoveSelection(1, 4, ids, &count), plat::E_FAIL);
  EXPECT_EQ(c_->MoveSelection(0, 4, ids, &count), plat::S_OK);
  EXPECT_EQ(ids[0], kD2);
}

TEST_F(SelectionTest, MovingPastASetSkipsItsRows) {
  Rows({kA, kSet, kB}, true);
  // With two discs selected the move is no longer from disc to disc: it leaves the set, passing
  // over D2 as well.
  Select({kD1, kD3});
  DWORD ids[4] = {};
  LONG count = 0;
  EXPECT_EQ(c_->MoveSelection(1, 4, ids, &count), plat::S_OK);
  EXPECT_EQ(ids[0], kB);
  // From B upwards the target is the set's own row, which answers with its discs.
  EXPECT_EQ(c_->MoveSelection(0, 2, ids, &count), plat::S_OK);
  // The set has three discs and the buffer room for two, so the ids are cut off at two and the
  // call still succeeds. The selection itself is not cut: the whole set row is selected.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ids[0], kD1);
  EXPECT_EQ(ids[1], kD2);
  EXPECT_EQ(Selected(), Ids{kSet});
}

TEST_F(SelectionTest, ASetRowWithItsDiscRowsListsEachDiscOnce) {
  Rows({kA, kSet, kB}, true);
  Select({kSet, kD1, kD2, kD3, kB});
  EXPECT_EQ(ItemIds(), (Ids{kD1, kD2, kD3, kB}));
  LONG count = 0;
  DWORD ids[8];
  // The sevens show which entries were written. Five selected rows give four records, so index 4
  // must keep its 7, while album and disc rows report -1 for having no track.
  LONG tracks[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(c_->GetItemTracks(8, ids, tracks, &count), plat::S_OK);
  EXPECT_EQ(count, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(tracks[k], -1) << k;
  EXPECT_EQ(tracks[4], 7);
}

TEST_F(SelectionTest, ALargeSetSelectedWithAllItsRowsDoesNotOverflowTheCache) {
  // More discs than the store holds items besides them, all selected twice over (set row and disc rows).
  ListItem& set = Item(kSet, "Big");
  std::vector<DWORD> members;
  // Gives 300 distinct ids from 0x101 to 0x12C01, none of them equal to kSet.
  for (DWORD d = 1; d <= 300; ++d) members.push_back(d * 0x100 + 1);
  set.memberIds.assign(members.begin(), members.end());
  // Rows are inserted already selected, so 301 rows name each disc twice, and the answer must
  // still hold 300 ids in member order.
  c_->listView.InsertItem(0, kSet, LVIS_SELECTED);
  for (DWORD id : members) {
    Item(id, "Disc").groupId = kSet;
    c_->listView.InsertItem(c_->listView.GetItemCount(), id, LVIS_SELECTED);
  }
  EXPECT_EQ(ItemIds(), members);
}

TEST_F(SelectionTest, SelectingByIdsSelectsWholeSetsOrOpensThem) {
  Rows({kA, kSet, kB}, false);
  // All three discs are named, so the set's own row can stand for them.
  const DWORD whole[] = {kA, kD1, kD2, kD3};
  EXPECT_EQ(c_->SelectItems(4, whole), plat::S_OK);
  EXPECT_EQ(Selected(), (Ids{kA, kSet}));
  EXPECT_EQ(c_->listView.GetItemCount(), 3) << "a whole set stays closed";
  const DWORD part[] = {kD2};
  EXPECT_EQ(c_->SelectItems(1, part), plat::S_OK);
  // One disc of three cannot be shown by the set row, so the set opens and its discs add three
  // rows to the three present. The earlier selection of A and the set is replaced.
  EXPECT_EQ(c_->listView.GetItemCount(), 6);
  EXPECT_EQ(Selected(), Ids{kD2});
  EXPECT_EQ(c_->SelectAll(), plat::S_OK);
  EXPECT_EQ(Selected().size(), 6u);
}

TEST_F(SelectionTest, SelectingNothingClearsTheListAndOpensEverySet) {
  Rows({kA, kSet, kB}, false);
  Select({kA, kB});
  // With no ids given, the set is not wholly selected, so it opens by the same rule as for a
  // partial choice.
  EXPECT_EQ(c_->SelectItems(0, nullptr), plat::S_OK);
  EXPECT_EQ(Selected(), Ids{});
  EXPECT_EQ(c_->listView.GetItemCount(), 6);
  EXPECT_NE(c_->itemStore.Find(kSet)->flags & kItemExpanded, 0u);
}

TEST_F(SelectionTest, TotalsAddUpTheSelection) {
  Rows({kA, kSet, kB}, false);
  Select({kA, kB});
  // Kind 2 adds sizes: 1536 + 1536 = 3072 KB, which is 3.0 MB. Kind 0 adds prices, 1000 + 2000
  // hundredths giving 30.00, and kind 1 adds times, 1800 + 1801 = 3601 seconds giving 1:00:01.
  // Kind 3 has no total and yields null with S_OK.
  EXPECT_EQ(Total(2), "3.0 MB");
  EXPECT_EQ(Total(0), "30.00");
  EXPECT_EQ(Total(1), "1:00:01");
  EXPECT_EQ(Total(3), "(null)");
  Select({kA});
  EXPECT_EQ(Total(1), "30:00");
  // The values change without a new selection, and the next totals must show it: a total is added
  // up from the items at each call.
  c_->itemStore.Find(kA)->SetValue(kColumnTrackSize, 1048576);
  c_->itemStore.Find(kA)->SetValue(kColumnTrackTime, 3600);
  EXPECT_EQ(Total(2), "1.00 GB");
  // Exactly 3600 seconds still prints in minutes; the hour form appears above that, as with 3601
  // earlier.
  EXPECT_EQ(Total(1), "60:00");
  // Sums beyond 32 bits stay right.
  c_->itemStore.Find(kA)->SetValue(kColumnPrice, 2000000000);
  c_->itemStore.Find(kB)->SetValue(kColumnPrice, 2000000000);
  Select({kA, kB});
  // The sum is 4,000,000,000 hundredths, above the signed 32-bit limit of 2,147,483,647.
  EXPECT_EQ(Total(0), "40000000.00");
  Select({});
  EXPECT_EQ(Total(0), "(null)");
}

TEST_F(SelectionTest, RecordIdsOfThePageExpandSetsAndAreCounted) {
  Rows({kA, kSet, kB}, false);
  LONG count = 0;
  EXPECT_EQ(c_->GetRecordIds(0, nullptr, &count), plat::S_OK);
  // A, the three discs behind the closed set, and B.
  EXPECT_EQ(count, 5);
  DWORD ids[8] = {};
  EXPECT_EQ(c_->GetRecordIds(3, ids, &count), plat::S_OK);
  // With a buffer given, count is the number of ids written, not the number available; the cut may
  // fall inside a set.
  EXPECT_EQ(count, 3);
  EXPECT_EQ((Ids{ids, ids + 3}), (Ids{kA, kD1, kD2}));
  // The count is remembered until the page's records change.
  c_->pageItems.insert(c_->pageItems.begin(), 0x40);
  EXPECT_EQ(c_->GetRecordIds(0, nullptr, &count), plat::S_OK);
  EXPECT_EQ(count, 5);
  // -1 means the count is not known. Code that changes pageItems directly must reset it, or the
  // old count keeps being returned.
  c_->recordCountCache = -1;
  EXPECT_EQ(c_->GetRecordIds(0, nullptr, &count), plat::S_OK);
  EXPECT_EQ(count, 6);
}

TEST_F(SelectionTest, RecordIdsOfAHostListFollowTheRows) {
  Rows({kB, kSet, kA}, true);
  // A non-zero list id selects the path that reads the rows. The set row and its disc rows are all
  // present, yet each disc is listed once.
  c_->shownListId = 7;
  LONG count = 0;
  DWORD ids[8] = {};
  EXPECT_EQ(c_->GetRecordIds(8, ids, &count), plat::S_OK);
  EXPECT_EQ((Ids{ids, ids + count}), (Ids{kB, kD1, kD2, kD3, kA}));
}

class TrackSelectionTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    c_->view = 2;
    c_->rowKind = 2;
    // A track row's id holds a position in this list, not a record id: position 0 is A and
    // position 1 is B.
    c_->pageRecords = {kA, kB};
    for (DWORD id : {TrackRowId(0, 0), TrackRowId(0, 1), TrackRowId(1, 4)}) {
      Item(id, "Track", 0, 0, 60);
      c_->pageItems.push_back(id);
      c_->listView.InsertItem(c_->listView.GetItemCount(), id);
    }
    c_->pageItems.push_back(0);
  }
};

TEST_F(TrackSelectionTest, TrackRowsAnswerWithTheirRecordsAndTracks) {
  Select({TrackRowId(0, 0), TrackRowId(0, 1), TrackRowId(1, 4)});
  // Two rows belong to A, but a record is listed once; GetItemTracks below keeps one entry per
  // row.
  EXPECT_EQ(ItemIds(), (Ids{kA, kB}));
  EXPECT_EQ(SelectedIds(false), Ids{});
  DWORD ids[4] = {};
  LONG tracks[4] = {};
  LONG count = 0;
  EXPECT_EQ(c_->GetItemTracks(4, ids, tracks, &count), plat::S_OK);
  ASSERT_EQ(count, 3);
  EXPECT_EQ((Ids{ids, ids + 3}), (Ids{kA, kA, kB}));
  EXPECT_EQ(tracks[1], 1);
  EXPECT_EQ(tracks[2], 4);
  // Three rows of 60 seconds each.
  EXPECT_EQ(Total(1), "3:00");

  // A record removed from the page keeps the positions of the others.
  c_->pageRecords[0] = 0;
  EXPECT_EQ(c_->GetLoadedTracks(0, nullptr, nullptr, &count), plat::S_OK);
  // The entry was zeroed, not erased. Erasing it would move B to position 0, and the row made with
  // TrackRowId(1, 4) would no longer lead to it.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(c_->GetLoadedTracks(4, ids, tracks, &count), plat::S_OK);
  EXPECT_EQ(ids[2], kB);
  EXPECT_EQ(tracks[2], 4);
  // The track rows are still in the list, but outside view 2 the call succeeds with nothing.
  c_->view = 1;
  EXPECT_EQ(c_->GetLoadedTracks(4, ids, tracks, &count), plat::S_OK);
  EXPECT_EQ(count, 0);
}

class ClipboardTest : public SelectionTest {
 protected:
  void SetUp() override {
    // The application object must exist before the clipboard is used.
    vlmtest::App();
    SelectionTest::SetUp();
    // A known text, so that a copy that does nothing can be told from one that puts an empty text.
    QGuiApplication::clipboard()->setText("before");
  }
  std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }
};

TEST_F(ClipboardTest, SelectedRowsCopyAsTabSeparatedLines) {
  Rows({kA, kSet, kB}, false);
  Select({kA, kB});
  EXPECT_EQ(c_->CopyToClipboard(0), plat::S_OK);
  // Each line ends with a line break, the last one included.
  EXPECT_EQ(Clipboard(), "Alpha\tKestrel\t10.00\r\nBeta\tKestrel\t20.00\r\n");
  // The columns go in the order the user sees them.
  const int order[] = {2, 0, 1};
  ASSERT_TRUE(c_->listView.SetColumnOrder(order));
  // The closed set row gives one line per disc. The place in the set comes from discNumber and
  // discCount; Alpha and Beta, with a discCount of 1, have no such suffix.
  Select({kSet});
  EXPECT_EQ(c_->CopyToClipboard(0), plat::S_OK);
  EXPECT_EQ(Clipboard(), "1.00\tDisc [1/3]\tKestrel\r\n1.00\tDisc [2/3]\tKestrel\r\n1.00\tDisc [3/3]\tKestrel\r\n");
}

TEST_F(ClipboardTest, NothingIsCopiedFromTheThumbnailsOrWithoutASelection) {
  Rows({kA, kSet, kB}, false);
  // Nothing is selected yet; the second attempt below has a selection but uses view 0.
  c_->CopyToClipboard(0);
  EXPECT_EQ(Clipboard(), "before");
  Select({kA});
  c_->view = 0;
  c_->CopyToClipboard(0);
  EXPECT_EQ(Clipboard(), "before");
}

TEST_F(SelectionTest, SelectionChangesReachTheHostAndRefreshTheCache) {
  auto* host = new CountingHost;
  // Attach takes over the reference from new, so the raw pointer stays usable as long as the
  // control keeps its host.
  c_->host.Attach(host);
  Rows({kA, kSet, kB}, false);
  Select({kA});
  EXPECT_EQ(ItemIds(), Ids{kA});
  // Taken after Select, which changes row states and so sends notices of its own.
  const int before = host->selectionChanges;
  c_->listView.SetItemState(c_->listView.FindItemData(kB), LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(host->selectionChanges, before + 1);
  // The first ItemIds call has already cached A alone; the change must drop that answer.
  EXPECT_EQ(ItemIds(), (Ids{kA, kB}));
  // A focus change is news for the host but leaves the selection as it was.
  c_->listView.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
  EXPECT_EQ(host->selectionChanges, before + 2);
  // The notice went out, but the cached count of two rows still holds.
  EXPECT_EQ(c_->selectionCount, 2);
}

}  // namespace
}  // namespace tarvik
