// The control's views, columns, sorting and named layouts, on a control without a window: its
// list view is the headless model, its rows are items made here, its host a recording fake.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <cstdlib>
#include <cstring>

#include "albumlist_fixture.h"
#include "albumlist/column_layout.h"
#include "albumlist/layout_dialogs.h"
#include "albumlist/list_ctrl.h"
#include "albumlist/list_ctrl_views.h"
#include "engine/catalog_server_app.h"
#include "engine/tk_database.h"
#include "plat/bytes.h"
#include "plat/com/bstr.h"
#include "plat/com/com_object.h"
#include "plat/com/oleauto.h"
#include "plat/text/format.h"
#include "plat/ui/dialog_codes.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace tarvik {
namespace {

using plat::DWORD;
using plat::HRESULT;
using plat::LONG;

// The combo boxes and dialogs used below are widgets, and Qt needs an application object before
// one is created.
VLM_USE_QT_APPLICATION();

using namespace albumtest::columns;

// A host that keeps what the control tells it and hands out a layout blob. Counted, as a control
// keeps a reference to its host.
class RecordingHost final : public plat::ComObject<RecordingHost, ICatalogHost> {
 public:
  // A test that needs a database sets the control's database member itself.
  HRESULT GetDatabase(ICatalogDatabase**) override { return plat::E_NOTIMPL; }
  HRESULT AttachControl(plat::IUnknown*) override { return plat::S_OK; }
  HRESULT DetachControl(plat::IUnknown*) override {
    ++detached;
    return plat::S_OK;
  }
  HRESULT OnContextMenu(const QPoint* at) override {
    contextMenus.push_back(*at);
    return plat::S_OK;
  }
  HRESULT DragOverItem(DWORD, const QMimeData*, DWORD*) override { return plat::E_NOTIMPL; }
  HRESULT DropOnItem(DWORD, const QMimeData*) override { return plat::E_NOTIMPL; }
  // The host frees the string, so the caller gives up ownership with the call. A null string is
  // recorded as "<clear>" to tell it apart from an empty text.
  HRESULT SetStatusText(plat::BSTR text, LONG) override {
    statuses.push_back(text ? plat::BstrToUtf8(text) : std::string("<clear>"));
    plat::SysFreeString(text);
    return plat::S_OK;
  }
  HRESULT ShouldRestorePageState(plat::BOOL* restore) override {
    *restore = plat::FALSE;
    return plat::S_OK;
  }
  HRESULT ExecCommand(LONG) override { return plat::S_OK; }
  HRESULT OnSelectionChanged() override { return plat::S_OK; }
  HRESULT IsItemMarked(DWORD, LONG) override { return plat::S_FALSE; }
  HRESULT CanShowQuickView() override { return plat::S_OK; }
  HRESULT SetRating(DWORD, LONG, LONG) override { return plat::S_OK; }
  // The buffer is a fresh malloc block that passes to the caller. At least one byte is allocated,
  // so an empty blob still comes with a real pointer. On failure neither output is written.
  HRESULT GetLayouts(plat::BYTE** buffer, DWORD* size) override {
    ++layoutReads;
    if (!hasLayouts) return plat::E_FAIL;
    *buffer = static_cast<plat::BYTE*>(std::malloc(std::max<std::size_t>(layouts.size(), 1)));
    // An empty vector may have a null data pointer, which memcpy does not accept even for zero
    // bytes.
    if (!layouts.empty()) std::memcpy(*buffer, layouts.data(), layouts.size());
    *size = static_cast<DWORD>(layouts.size());
    return plat::S_OK;
  }
  // Once the control has written a list, GetLayouts succeeds and hands the same bytes back.
  HRESULT SetLayouts(const plat::BYTE* buffer, DWORD size) override {
    ++layoutWrites;
    layouts.assign(buffer, buffer + size);
    hasLayouts = true;
    return plat::S_OK;
  }

  // Reads the blob back through Load, so tests compare layouts by content and not by bytes.
  ColumnLayoutList StoredLayouts() const {
    ColumnLayoutList list;
    list.Load(layouts.data(), layouts.size());
    return list;
  }

  int detached = 0;
  // Reads are counted before the answer is chosen, so a failed read counts as well.
  int layoutReads = 0, layoutWrites = 0;
  bool hasLayouts = false;
  std::vector<std::uint8_t> layouts;
  std::vector<std::string> statuses;
  std::vector<QPoint> contextMenus;
};

// Builds the blob a host would hand out. InsertByName puts the layouts in name order, so a
// layout's number follows from its name and not from its place in the argument.
std::vector<std::uint8_t> StoreList(std::vector<ColumnLayout> layouts) {
  ColumnLayoutList list;
  for (ColumnLayout& l : layouts) list.InsertByName(std::make_unique<ColumnLayout>(std::move(l)));
  return *list.Store();
}

// The values of one row that tests sort by. The title is not here, as AddAlbums makes it from the
// id.
struct Album {
  DWORD id;
  const char* artist;
  const char* year;
  int dateAdded;
  const char* custom1;
};

// Sets the control's members by hand where a window or a database would otherwise fill them. Tests
// then act through the control's own methods and read the result from its list view, its item
// store, the saved layouts or the recording host.
class ListViewsTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // Several tests compare labels and menu texts with their English wording, such as "Artist" and
    // "(Current columns)".
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    control_ = CTarvikListCtrl::Create();
    c().view = kViewAlbums;
    c().listView.Create(ListViewMode::Report, QSize(800, 400));
    c().header.subclassed = true;
    // These columns have to be requested before AddAlbums writes their values. Genre is left out,
    // and the test that adds it checks that it becomes requested.
    const int wanted[] = {0, 1, kColumnYear, kColumnDateAdded, kColumnCustom1};
    c().itemStore.RequestColumns(5, wanted);
  }
  void TearDown() override {
    // The control's reference to the host goes before the globals are freed. The members
    // themselves are destroyed only after TearDown.
    c().host.Reset();
    FreeListControlGlobals();
  }

  CTarvikListCtrl& c() { return *control_; }

  // The rows here are numbers in the table of possible columns, not rows of the list. The list
  // view's index, columns[index] and widths[index] have to agree, so the three are filled together
  // and new columns go at the end.
  void ShowColumns(const std::vector<int>& rows, int width = 100) {
    for (int row : rows) {
      ListViewColumn column;
      column.title = ListColumnLabel(row, nullptr, nullptr);
      column.width = width;
      const int index = c().columnCount++;
      c().listView.InsertColumn(index, column);
      c().columns[static_cast<std::size_t>(index)] = row;
      c().widths[static_cast<std::size_t>(index)] = width;
    }
  }

  // An album goes to three places: its values into the item store, a list row carrying its id as
  // item data, and the id into pageItems in the same order. A sort is expected to reorder the last
  // two alike.
  void AddAlbums(const std::vector<Album>& albums) {
    for (const Album& a : albums) {
      ListItem& item = c().itemStore.Create(a.id);
      item.SetText(c().itemStore, 0, std::string("Title ") + std::to_string(a.id));
      item.SetText(c().itemStore, 1, a.artist);
      item.SetText(c().itemStore, kColumnYear, a.year);
      item.SetValue(kColumnDateAdded, a.dateAdded);
      item.SetText(c().itemStore, kColumnCustom1, a.custom1);
      item.discNumber = item.discCount = 1;
      // Marks the values as present, since they were set here and not read from a database.
      item.flags |= kItemValuesLoaded;
      c().listView.InsertItem(c().listView.GetItemCount(), a.id);
      c().pageItems.push_back(a.id);
    }
  }

  // Gives the album ids in the order the list shows them, so sorting tests need not care about row
  // indexes.
  std::vector<DWORD> Rows() const {
    std::vector<DWORD> rows;
    for (int i = 0; i < control_->listView.GetItemCount(); ++i) rows.push_back(control_->listView.GetItemData(i));
    return rows;
  }

  // Takes two steps: display position to list column index, then that index to the column's number
  // in the table. Reading columns[] directly would miss a changed display order.
  std::vector<int> DisplayedRows() const {
    std::vector<int> rows;
    for (int p = 0; p < control_->listView.GetColumnCount(); ++p)
      rows.push_back(control_->columns[static_cast<std::size_t>(control_->listView.ColumnAtPosition(p))]);
    return rows;
  }

  // Stores the keys without sorting, so a test calls Resort afterwards. A descending key is the
  // complement of the column number, which works for column 0 too: ~0 is -1, while -0 would still
  // be 0.
  void SetKeys(const std::vector<int>& keys) {
    c().sortKeyCount = static_cast<int>(keys.size());
    std::copy(keys.begin(), keys.end(), c().sortKeys.begin());
  }

  // The starting value 99 is no position a test expects, so an answer that was never written shows
  // up.
  LONG SortColumn() {
    LONG position = 99;
    EXPECT_EQ(c().GetSortColumn(&position), plat::S_OK);
    return position;
  }

  // A test without this call runs with no host at all, which the control has to cope with.
  void UseHost() { c().host = plat::ComPtr<ICatalogHost>(host_.Get()); }

  // The columns of the view's saved layout (the defaults when none is saved).
  std::vector<int> ColumnsOfLayout() {
    // Loads what was saved for the view and does not look at the live list, so comparing it with
    // DisplayedRows shows that a change was really saved.
    std::vector<int> rows;
    for (const ShownColumn& s : LayoutColumns(LoadColumnLayout(c().view), 0)) rows.push_back(s.column);
    return rows;
  }

  // Declared before the control and so destroyed after it, as members go in reverse order.
  plat::ComPtr<RecordingHost> host_ = RecordingHost::Make();
  plat::ComPtr<CTarvikListCtrl> control_;
};

// The ids come out in a different order for the artist, the date and the custom field, so a sort
// by the wrong key is noticed. "x10" comes before "x2" because custom fields compare as text,
// character by character.
const std::vector<Album> kAlbums = {
    {1, "beta", "1990", 300, "x2"},
    {2, "Alpha", "1990", 100, "x10"},
    {3, "gamma", "1980", 200, "x1"},
    {4, "delta", "1980", 400, ""},
};

// ---- Sorting ----

TEST_F(ListViewsTest, RowsSortByTheirKeys) {
  ShowColumns({0, 1, kColumnYear});
  AddAlbums(kAlbums);
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::vector<DWORD> rows;
  } cases[] = {
      {"artist", {1}, {2, 1, 4, 3}},
      {"artist descending", {~1}, {3, 4, 1, 2}},
      {"date added", {kColumnDateAdded}, {2, 3, 1, 4}},
      {"date added descending", {~kColumnDateAdded}, {4, 1, 3, 2}},
      {"a custom field, an empty value first", {kColumnCustom1}, {4, 3, 2, 1}},
      {"year, then date added descending", {kColumnYear, ~kColumnDateAdded}, {4, 3, 1, 2}},
  };
  // Each case starts from the order the one before left behind, so the result must come from the
  // keys alone. With year and then date descending, 1980 gives 4 (400) before 3 (200), and 1990
  // gives 1 (300) before 2 (100).
  for (const Case& k : cases) {
    SetKeys(k.keys);
    c().Resort();
    EXPECT_EQ(Rows(), k.rows) << k.what;
    // The page's own list of ids has to follow the rows.
    EXPECT_EQ(c().pageItems, k.rows) << k.what;
  }
}

TEST_F(ListViewsTest, TimesInSecondsSortAsUnsignedSoDatesPast2038ComeAfterTheEarlierOnes) {
  // Seconds since 1970 (UTC midnight) as the fields store them: 32 bits read as unsigned, which
  // pass bit 31 on 2038-01-19 and end on 2106-02-07.
  struct Day {
    DWORD id;
    const char* what;
    std::uint32_t seconds;
  } days[] = {
      {5, "2040-03-01", 2214172800u}, {1, "1999-01-01", 915148800u},  {6, "2106-01-15", 4292956800u},
      {3, "2038-03-01", 2151014400u}, {2, "2037-06-01", 2127427200u}, {7, "the field's last second", 0xFFFFFFFFu},
  };
  const std::vector<DWORD> chronological = {1, 2, 3, 5, 6, 7};
  for (const int column : {kColumnDateAdded, kColumnLastPlayed, kColumnModDate}) {
    for (const Day& d : days) {
      ListItem& item = c().itemStore.Create(d.id);
      // The store keeps a signed 32-bit value, so 2151014400 becomes -2143952896 and the last
      // second becomes -1. A signed comparison would put those days before 1999.
      item.SetValue(column, static_cast<std::int32_t>(d.seconds));
      item.discNumber = item.discCount = 1;
      item.flags |= kItemValuesLoaded;
      c().listView.InsertItem(c().listView.GetItemCount(), d.id);
    }
    SetKeys({column});
    c().Resort();
    EXPECT_EQ(Rows(), chronological) << "column " << column;
    // SortPageRows orders a plain vector of ids without touching list rows, so it is checked apart
    // from Resort. The input is the exact reverse of the result.
    std::vector<DWORD> page = {7, 6, 5, 3, 2, 1};
    SortPageRows(c(), page);
    EXPECT_EQ(page, chronological) << "column " << column << ", a page's rows";
    SetKeys({~column});
    c().Resort();
    EXPECT_EQ(Rows(), std::vector<DWORD>(chronological.rbegin(), chronological.rend())) << "column " << column;
    // The next column uses the same ids, so both the rows and the stored items have to go first.
    c().listView.DeleteAllItems();
    c().itemStore.Clear();
  }
}

TEST_F(ListViewsTest, TextsSortUnderTheCatalogsCollation) {
  // No catalog file is created in this database. The object alone is enough for the control to
  // compare texts by its collation.
  const plat::ComPtr<CTKDatabase> database = CTKDatabase::Make();
  c().database = plat::ComPtr<ICatalogDatabase>(database.Get());
  ShowColumns({1});
  AddAlbums({{1, "abd", "", 0, ""}, {2, "ABC", "", 0, ""}, {3, "abba", "", 0, ""}});
  SetKeys({1});
  c().Resort();
  // Byte order would put "ABC" first; the catalog compares without case.
  EXPECT_EQ(Rows(), (std::vector<DWORD>{3, 2, 1}));
  // The third letters decide without regard to case: "abba" has b, "ABC" has c and "abd" has d.
  // The page starts in the opposite order, so it has to be sorted to pass.
  std::vector<DWORD> page = {1, 2, 3};
  SortPageRows(c(), page);
  EXPECT_EQ(page, (std::vector<DWORD>{3, 2, 1}));
}

TEST_F(ListViewsTest, ClickingOneHeaderSortsAscendingDescendingAscending) {
  ShowColumns({0, 1, kColumnYear});
  AddAlbums(kAlbums);
  // The argument is the list's column index. The first click sets the key 1, the second turns it
  // into ~1 and the third back into 1, so repeated clicks never reach an unsorted state.
  c().OnColumnClick(1);
  EXPECT_EQ(Rows(), (std::vector<DWORD>{2, 1, 4, 3}));
  c().OnColumnClick(1);
  EXPECT_EQ(Rows(), (std::vector<DWORD>{3, 4, 1, 2}));
  EXPECT_EQ(c().sortKeys[0], ~1);
  c().OnColumnClick(1);
  EXPECT_EQ(Rows(), (std::vector<DWORD>{2, 1, 4, 3}));
  // Clicking the same header again flips the existing key and does not add another.
  EXPECT_EQ(c().sortKeyCount, 1);
  // The sort column's header item carries the sort mark, no other.
  EXPECT_EQ(c().listView.GetColumn(1)->headerFormat & HDF_OWNERDRAW, HDF_OWNERDRAW);
  EXPECT_EQ(c().listView.GetColumn(0)->headerFormat & HDF_OWNERDRAW, 0);
}

TEST_F(ListViewsTest, SortingCollapsesExpandedSetsAndDropsTheirDiscRows) {
  ShowColumns({0, 1});
  AddAlbums({{1, "b", "", 0, ""}, {2, "a", "", 0, ""}, {3, "c", "", 0, ""}});
  // An expanded set (row 255) of the discs 10 and 11, shown under it.
  ListItem& set = c().itemStore.Create(255);
  set.memberIds = {10, 11};
  set.flags = kItemValuesLoaded | kItemExpanded;
  set.SetText(c().itemStore, 1, "bb");
  for (DWORD disc : {10u, 11u}) {
    ListItem& member = c().itemStore.Create(disc);
    member.groupId = 255;
    member.flags = kItemValuesLoaded;
    member.SetText(c().itemStore, 1, "aa");  // would sort first if it stayed a row
  }
  // Only the set belongs to the page's items. Its discs exist just as list rows while it is
  // expanded, so the list now has six rows for four page items.
  c().pageItems.insert(c().pageItems.begin(), 255);
  c().listView.InsertItem(0, 255);
  c().listView.InsertItem(1, 10);
  c().listView.InsertItem(2, 11);
  SetKeys({1});
  c().Resort();
  // "bb" places the set between "b" and "c". The disc rows are gone, which leaves four rows.
  EXPECT_EQ(Rows(), (std::vector<DWORD>{2, 1, 255, 3}));
  // The flag has to be cleared together with the rows, or the set would count as expanded with no
  // discs under it.
  EXPECT_EQ(c().itemStore.Lookup(255).flags & kItemExpanded, 0u);
}

TEST_F(ListViewsTest, SortingKeepsTheSelectionAndTellsTheHost) {
  UseHost();
  ShowColumns({0, 1});
  AddAlbums(kAlbums);
  c().listView.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);  // album 1
  SetKeys({~1});
  c().Resort();
  // Artist descending gives 3, 4, 1, 2, so album 1 moves from row 0 to row 2. The state has to
  // travel with the album, which is why the row is looked up by id.
  const int row = c().listView.FindItemData(1);
  EXPECT_EQ(c().listView.GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
  // A count of one shows that the selection moved and was not also left behind on row 0.
  EXPECT_EQ(c().listView.GetSelectedCount(), 1);
  // One notice announces the sort, and a null text after it clears the status again.
  ASSERT_EQ(host_->statuses.size(), 2u);
  EXPECT_EQ(host_->statuses[0], "Sorting...");
  EXPECT_EQ(host_->statuses[1], "<clear>");
}

TEST_F(ListViewsTest, SortColumnTellsThePositionOfTheOnlyShownKey) {
  ShowColumns({0, 1, kColumnYear});
  AddAlbums(kAlbums);
  const int order[] = {2, 0, 1};  // year, title, artist
  c().listView.SetColumnOrder(order);
  // The answer is a display position, not a column index: the year is index 2 but shown at 0, the
  // artist index 1 but shown at 2. -2 means unsorted, and -1 means sorted in a way that no single
  // shown column stands for. The direction makes no difference.
  struct Case {
    const char* what;
    std::vector<int> keys;
    LONG position;
  } cases[] = {
      {"unsorted", {}, -2},
      {"by the year, shown first", {kColumnYear}, 0},
      {"by the artist descending", {~1}, 2},
      {"by a column not shown", {kColumnDateAdded}, -1},
      {"by two keys", {1, kColumnYear}, -1},
  };
  for (const Case& k : cases) {
    SetKeys(k.keys);
    EXPECT_EQ(SortColumn(), k.position) << k.what;
  }
}

TEST_F(ListViewsTest, SetSortColumnSortsByTheColumnAtADisplayPosition) {
  ShowColumns({0, 1, kColumnYear});
  AddAlbums(kAlbums);
  const int order[] = {1, 0, 2};  // artist first
  c().listView.SetColumnOrder(order);
  // Position 0 holds the artist, which is list column 1. Taking the argument as an index would
  // sort by title instead.
  c().SetSortColumn(0);
  EXPECT_EQ(Rows(), (std::vector<DWORD>{2, 1, 4, 3}));
  EXPECT_EQ(SortColumn(), 0);
  c().SetSortColumn(7);  // out of range: nothing
  c().SetSortColumn(-1);
  EXPECT_EQ(c().sortKeyCount, 1);
  EXPECT_EQ(c().sortKeys[0], 1);
}

TEST_F(ListViewsTest, SortKeysAreSavedForTheViewAndAClearedSortStaysCleared) {
  ShowColumns({0, 1});
  AddAlbums(kAlbums);
  // Date added is not among the shown columns. It can still be a sort key and is saved like the
  // others.
  SetKeys({~kColumnDateAdded});
  c().Resort();
  EXPECT_EQ(LayoutSortKeys(LoadColumnLayout(kViewAlbums)), std::vector<int>{~kColumnDateAdded});
  SetKeys({});
  c().Resort();
  // Sorting by no keys is saved as an empty key list, replacing the earlier one. Both the keys
  // derived from the layout and its stored field are checked, so the old key cannot come back on
  // the next load.
  EXPECT_TRUE(LayoutSortKeys(LoadColumnLayout(kViewAlbums)).empty());
  EXPECT_TRUE(LoadColumnLayout(kViewAlbums).sortKeys.empty());
}

// ---- Columns and the header menu ----

TEST_F(ListViewsTest, TheColumnListBreaksIntoMenuColumnsEveryThirtyTwoItems) {
  plat::MenuItem popup;
  popup.flags = plat::MF_POPUP;
  // The placeholder has to go when the list is filled, or the count below would be one too high.
  popup.children.push_back({kCmdShowColumnFirst, "(placeholder)", plat::MF_STRING, {}});
  std::vector<std::string> labels;
  std::vector<bool> shown(kListColumnCount, false);
  // Padding to three digits makes text order equal number order. Row 0 gets the highest number and
  // so ends up last in the menu.
  for (int row = 0; row < kListColumnCount; ++row) labels.push_back(plat::Format("Column %03d", kListColumnCount - row));
  shown[5] = shown[117] = true;
  FillColumnListMenu(popup, labels, shown);
  ASSERT_EQ(popup.children.size(), static_cast<std::size_t>(kListColumnCount));
  std::vector<int> breaks;
  for (std::size_t k = 0; k < popup.children.size(); ++k) {
    const plat::MenuItem& item = popup.children[k];
    // Positions are counted from 1, so a break at 33 means that 32 items stand before it.
    if (StartsMenuColumn(item)) breaks.push_back(static_cast<int>(k) + 1);
    // Labels run backwards to the rows, so the order by label is the rows from the last.
    EXPECT_EQ(item.id, static_cast<plat::UINT>(kCmdShowColumnFirst + kListColumnCount - 1 - static_cast<int>(k)));
    const int row = static_cast<int>(item.id) - kCmdShowColumnFirst;
    EXPECT_EQ((item.flags & plat::MF_CHECKED) != 0, row == 5 || row == 117) << row;
  }
  EXPECT_EQ(breaks, (std::vector<int>{33, 65, 97}));
}

TEST_F(ListViewsTest, TheHeaderMenuNamesTheColumnUnderItOrLeavesTheRemoveItemOut) {
  ShowColumns({0, 1});
  c().contextColumn = 1;
  std::optional<plat::MenuItem> menu = BuildHeaderMenu(c());
  ASSERT_TRUE(menu);
  // A lambda cannot name itself, so it is passed along as self to search submenus. The ids of
  // popups are not compared, just those of plain items.
  auto find = [](const plat::MenuItem& popup, plat::UINT id, auto&& self) -> const plat::MenuItem* {
    for (const plat::MenuItem& item : popup.children) {
      if (!item.IsPopup() && item.id == id) return &item;
      if (item.IsPopup())
        if (const plat::MenuItem* found = self(item, id, self)) return found;
    }
    return nullptr;
  };
  const plat::MenuItem* remove = find(*menu, kCmdRemoveColumn, find);
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->text, "&Remove Column \"Artist\"");
  ASSERT_TRUE(find(*menu, kCmdChooseColumns, find));
  // A column's command id is kCmdShowColumnFirst plus its number in the table. The artist is shown
  // and so is checked, while the year is not.
  const plat::MenuItem* artist = find(*menu, kCmdShowColumnFirst + 1, find);
  ASSERT_TRUE(artist);
  EXPECT_EQ(artist->text, "Artist");
  EXPECT_NE(artist->flags & plat::MF_CHECKED, 0u);
  EXPECT_EQ(find(*menu, kCmdShowColumnFirst + kColumnYear, find)->flags & plat::MF_CHECKED, 0u);

  // -1 stands for no column under the pointer. The menu is still built, just without the remove
  // item.
  c().contextColumn = -1;
  menu = BuildHeaderMenu(c());
  ASSERT_TRUE(menu);
  EXPECT_EQ(find(*menu, kCmdRemoveColumn, find), nullptr);
}

TEST_F(ListViewsTest, AColumnAddedFromTheHeaderMenuTakesThePlaceOfTheClickedColumn) {
  ShowColumns({0, 1, kColumnYear, kColumnCategory});
  c().contextColumn = 2;  // the third column, year
  c().OnCommand(kCmdShowColumnFirst + kColumnGenre);
  // The new column takes the display position of the year, and the year and category move one
  // place to the right.
  EXPECT_EQ(DisplayedRows(), (std::vector<int>{0, 1, kColumnGenre, kColumnYear, kColumnCategory}));
  // Without the request the new column would have no values to show, as genre is not among the
  // columns SetUp asks for.
  EXPECT_TRUE(c().itemStore.IsRequested(kColumnGenre));
  // The new column's index is 4, the next free one, although it is displayed third. It starts with
  // the width from the column table.
  EXPECT_EQ(c().listView.GetColumnWidth(4), static_cast<int>(ListColumn(kColumnGenre).width));
  // Shown already: nothing changes.
  c().OnCommand(kCmdShowColumnFirst + 1);
  EXPECT_EQ(c().columnCount, 5);
  // Without a column under the menu the new one goes last.
  c().contextColumn = -1;
  c().OnCommand(kCmdShowColumnFirst + kColumnDateAdded);
  EXPECT_EQ(DisplayedRows().back(), kColumnDateAdded);
  // The saved layout follows.
  EXPECT_EQ(ColumnsOfLayout(), DisplayedRows());
}

TEST_F(ListViewsTest, RemovingTheColumnUnderTheMenuSavesTheLayout) {
  ShowColumns({0, 1, kColumnYear});
  c().contextColumn = 1;
  c().OnCommand(kCmdRemoveColumn);
  EXPECT_EQ(DisplayedRows(), (std::vector<int>{0, kColumnYear}));
  EXPECT_EQ(c().columnCount, 2);
  // The entries after the removed column move down, so index 1 now means the year in columns[] as
  // it does in the list view.
  EXPECT_EQ(c().columns[1], kColumnYear);
  EXPECT_EQ(ColumnsOfLayout(), (std::vector<int>{0, kColumnYear}));
  c().OnCommand(kCmdRemoveColumn);  // the menu column is gone: nothing more
  EXPECT_EQ(c().columnCount, 2);
}

TEST_F(ListViewsTest, AColumnOfWidthZeroIsNotPartOfTheSavedLayout) {
  ShowColumns({0, 1, kColumnYear});
  // The width changes in the list view alone. Saving reads it back into widths[], which is why
  // widths[1] is 0 afterwards, and leaves the column out of the layout although it still exists.
  c().listView.SetColumnWidth(1, 0);
  c().SaveCurrentColumnLayout();
  EXPECT_EQ(ColumnsOfLayout(), (std::vector<int>{0, kColumnYear}));
  EXPECT_EQ(c().widths[1], 0);
}

TEST_F(ListViewsTest, ColumnQueriesAnswerByDisplayPositionAndEmptyOutOfRange) {
  ShowColumns({0, 1});
  AddAlbums(kAlbums);
  const int order[] = {1, 0};
  c().listView.SetColumnOrder(order);
  // This call takes a column index, while the queries below take display positions. Index 1, the
  // artist, is displayed first, so the query for position 0 answers 77.
  c().listView.SetColumnWidth(1, 77);
  LONG count = 0, width = -1;
  EXPECT_EQ(c().GetColumnCount(&count), plat::S_OK);
  EXPECT_EQ(count, 2);
  plat::BSTR title = nullptr;
  EXPECT_EQ(c().GetColumnTitle(0, &title), plat::S_OK);
  EXPECT_EQ(plat::BstrToUtf8(title), "Artist");
  plat::SysFreeString(title);
  // A position past the end is no error: the call succeeds and sets the title to null. The
  // variable still holds the old pointer, so the check also shows that the output was written.
  EXPECT_EQ(c().GetColumnTitle(2, &title), plat::S_OK);
  EXPECT_EQ(title, nullptr);
  EXPECT_EQ(c().GetColumnWidth(0, &width), plat::S_OK);
  EXPECT_EQ(width, 77);
  EXPECT_EQ(c().GetColumnWidth(-1, &width), plat::S_OK);
  EXPECT_EQ(width, 0);
  plat::BSTR text = nullptr;
  // There are four rows, so row 5 does not exist and the text comes back empty, again with
  // success.
  EXPECT_EQ(c().GetItemText(5, 0, &text), plat::S_OK);
  EXPECT_EQ(plat::BstrToUtf8(text), "");
  plat::SysFreeString(text);
}

// ---- Named layouts ----

TEST_F(ListViewsTest, TheLayoutComboIsFilledOnceAndSelectsTheLayoutEqualToTheState) {
  UseHost();
  ShowColumns({0, 1}, 90);
  SetKeys({1});
  ColumnLayout same = CaptureLayout(kViewAlbums, {{0, 90}, {1, 90}}, {1});
  same.name = "Same";
  ColumnLayout other = CaptureLayout(kViewTracks, {{0, 90}}, {});
  other.name = "Another";
  // Passed as "Same", "Another" but stored by name, so "Another" becomes layout 1 and "Same"
  // layout 2.
  host_->layouts = StoreList({same, other});
  host_->hasLayouts = true;

  QComboBox combo;
  EXPECT_EQ(c().FillLayoutCombo(&combo), plat::S_OK);
  ASSERT_EQ(combo.count(), 5);
  // The item data is what ApplyLayout takes: a layout's number counted from 1, -2 to save, -3 to
  // organize. -1 stands for the current columns.
  const std::vector<std::pair<QString, int>> expected = {
      {"(Current columns)", -1}, {"Another", 1}, {"Same", 2}, {"Save Layout...", -2}, {"Organize Layouts...", -3}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(combo.itemText(i), expected[static_cast<std::size_t>(i)].first) << i;
    EXPECT_EQ(combo.itemData(i).toInt(), expected[static_cast<std::size_t>(i)].second) << i;
  }
  // The layout "Same" has the view, columns, widths and sort key of the live state, so it is
  // chosen over "(Current columns)".
  EXPECT_EQ(combo.currentIndex(), 2);
  EXPECT_EQ(host_->layoutReads, 1);

  // Emptied behind the control's back, so a count of 0 after the next call shows that the call
  // left the combo alone.
  combo.clear();
  c().FillLayoutCombo(&combo);  // the combo filled last: nothing happens
  EXPECT_EQ(combo.count(), 0);
  // With the year added the state equals none of the stored layouts, so the refilled combo falls
  // back to entry 0.
  c().OnCommand(kCmdShowColumnFirst + kColumnYear);  // the state changed: filled again
  c().FillLayoutCombo(&combo);
  EXPECT_EQ(combo.count(), 5);
  EXPECT_EQ(combo.currentIndex(), 0);
  EXPECT_EQ(host_->layoutReads, 1);  // the list is read once per list window
}

TEST_F(ListViewsTest, AFailingHostGivesAnEmptyLayoutList) {
  UseHost();
  ShowColumns({0});
  QComboBox combo;
  // The host has no layouts and fails the read. The call still fills in the three fixed entries.
  c().FillLayoutCombo(&combo);
  EXPECT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.currentIndex(), 0);
}

TEST_F(ListViewsTest, SavingALayoutAddsItInNameOrderAndStoresTheListWithTheHost) {
  UseHost();
  ShowColumns({0, 1}, 90);
  SetKeys({~1});
  ColumnLayout first = CaptureLayout(kViewAlbums, {{0, 10}}, {});
  first.name = "alpha";
  ColumnLayout last = CaptureLayout(kViewAlbums, {{1, 10}}, {});
  last.name = "zulu";
  host_->layouts = StoreList({first, last});
  host_->hasLayouts = true;

  // The answer has to be arranged first, as the dialog is modal and ApplyLayout does not return
  // until it is closed.
  auto answer = vlmtest::AnswerNextModal([](QWidget* dialog) {
    vlmtest::Control<QLineEdit>(dialog, kIdcLayoutName)->setText("Mine");
    vlmtest::Click(dialog, plat::IDOK);
  });
  EXPECT_EQ(c().ApplyLayout(-2), plat::S_OK);
  ASSERT_EQ(host_->layoutWrites, 1);
  const ColumnLayoutList stored = host_->StoredLayouts();
  ASSERT_EQ(stored.Count(), 3u);
  // At counts from 0, so the new layout sits between "alpha" and "zulu". Byte order would put the
  // capital M first, so names are ordered without regard to case.
  EXPECT_EQ(*stored.At(1).name, "Mine");
  // The layout compared with has no name, so IsSameLayout looks at the view, columns and keys
  // alone.
  EXPECT_TRUE(stored.At(1).IsSameLayout(CaptureLayout(kViewAlbums, {{0, 90}, {1, 90}}, {~1})));

  // Cancelled: nothing is stored.
  answer = vlmtest::AnswerNextModal([](QWidget* dialog) { vlmtest::Click(dialog, plat::IDCANCEL); });
  c().ApplyLayout(-2);
  // Still the one write from the first dialog.
  EXPECT_EQ(host_->layoutWrites, 1);
}

TEST_F(ListViewsTest, OrganizingStoresTheListOnlyWhenALayoutWasDeleted) {
  UseHost();
  ShowColumns({0});
  std::vector<ColumnLayout> layouts;
  for (const char* name : {"a", "b", "c"}) {
    ColumnLayout l = CaptureLayout(kViewAlbums, {{0, 10}}, {});
    l.name = name;
    layouts.push_back(l);
  }
  host_->layouts = StoreList(layouts);
  host_->hasLayouts = true;
  auto answer = vlmtest::AnswerNextModal([](QWidget* dialog) { vlmtest::Click(dialog, plat::IDCANCEL); });
  c().ApplyLayout(-3);
  EXPECT_EQ(host_->layoutWrites, 0);
  // Closing with cancel does not bring a deleted layout back: the list is stored because "b" was
  // deleted, whichever button ends the dialog.
  answer = vlmtest::AnswerNextModal([](QWidget* dialog) {
    vlmtest::Control<QListWidget>(dialog, kIdcLayoutList)->item(1)->setSelected(true);
    vlmtest::Click(dialog, kIdcLayoutDelete);
    vlmtest::Click(dialog, plat::IDCANCEL);
  });
  c().ApplyLayout(-3);
  ASSERT_EQ(host_->layoutWrites, 1);
  const ColumnLayoutList stored = host_->StoredLayouts();
  ASSERT_EQ(stored.Count(), 2u);
  EXPECT_EQ(*stored.At(0).name, "a");
  EXPECT_EQ(*stored.At(1).name, "c");
}

TEST_F(ListViewsTest, ApplyingALayoutSwitchesToItsViewAndWritesTheStyle) {
  UseHost();
  ShowColumns({0});
  ColumnLayout tracks = CaptureLayout(kViewTracks, {{kColumnTrackTitle, 150}, {kColumnTrackTime, 60}}, {kColumnTrackTime});
  tracks.name = "tracks";
  ColumnLayout odd = CaptureLayout(kViewAlbums, {{0, 10}}, {});
  // Set after the capture to give the layout a view number that the control does not have.
  odd.view = 9;
  odd.name = "z";
  host_->layouts = StoreList({tracks, odd});
  host_->hasLayouts = true;
  // Layouts are numbered from 1 in name order, so 2 is "z" and 1 is "tracks".
  c().ApplyLayout(2);  // a view outside 0..3 is not applied
  // 77 is the default passed in for a missing entry. Getting it back shows that "Style" was not
  // written.
  EXPECT_EQ(ReadTarvikProfileDword(plat::TRUE, kAlbumListSection, "Style", 77), 77u);
  c().ApplyLayout(1);
  EXPECT_EQ(ReadTarvikProfileDword(plat::TRUE, kAlbumListSection, "Style", 77), 2u);
  // The layout's sort key is saved for the view it switches to, not for the albums view that was
  // current before.
  EXPECT_EQ(LayoutSortKeys(LoadColumnLayout(kViewTracks)), std::vector<int>{kColumnTrackTime});
  // Nothing of the host's list was lost by applying one of its layouts.
  EXPECT_EQ(host_->StoredLayouts().Count(), 2u);
}

// ---- Page state and teardown ----

TEST_F(ListViewsTest, TheListWindowsEndRemembersSelectionFocusAndView) {
  ShowColumns({0});
  AddAlbums(kAlbums);
  // The state is filed under this key when the list window ends, and FindPageState below looks it
  // up by the same key.
  c().pageKey = 0x1234;
  c().view = kViewAlbumsWithThumbnails;
  c().listView.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  c().listView.SetItemState(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  c().DestroyListWindow();
  const PageState* state = FindPageState(0x1234);
  ASSERT_TRUE(state);
  // Rows 1 and 3 hold the albums 2 and 4. The ids are kept, since row numbers would mean other
  // albums after a sort.
  EXPECT_EQ(state->selected, (std::vector<DWORD>{2, 4}));
  EXPECT_EQ(state->focused, 4u);
  EXPECT_EQ(state->view, kViewAlbumsWithThumbnails);
  EXPECT_FALSE(c().listView.IsWindow());
}

TEST_F(ListViewsTest, DestructionDetachesFromTheHostAndLetsItGo) {
  UseHost();
  ShowColumns({0});
  AddAlbums(kAlbums);
  // Has to do three things: tell the host once, drop the reference to it and empty the item store.
  c().OnDestroy();
  EXPECT_EQ(host_->detached, 1);
  EXPECT_FALSE(c().host);
  EXPECT_EQ(c().itemStore.ItemCount(), 0u);
  // Release returns the count that remains, so the pair reads it without changing it. One means
  // that the control no longer holds the host.
  host_->AddRef();
  EXPECT_EQ(host_->Release(), 1u) << "only the test's own reference is left";
}

TEST_F(ListViewsTest, AContextMenuOutsideTheHeaderGoesToTheHost) {
  UseHost();
  // The point reaches the host unchanged, and the control shows no menu of its own for it.
  c().OnContextMenu(QPoint(40, 50));
  ASSERT_EQ(host_->contextMenus.size(), 1u);
  EXPECT_EQ(host_->contextMenus[0], QPoint(40, 50));
}

}  // namespace
}  // namespace tarvik
