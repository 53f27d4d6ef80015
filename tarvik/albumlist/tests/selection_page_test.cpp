// Selection and record queries on pages of a real catalog loaded by the control itself: sets
// formed by the page, values read on demand for totals, the clipboard and the track view.
#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

#include "albumlist/column_table.h"
#include "albumlist_fixture.h"
#include "engine/catalog_server_app.h"
#include "plat/com/bstr.h"

namespace albumtest {
namespace {

using plat::DWORD;
using plat::LONG;
using tarvik::CTarvikListCtrl;
using Ids = std::vector<DWORD>;

class SelectionPageTest : public AlbumListTest {
 protected:
  CTarvikListCtrl* Page(int view) {
    MakeCatalog(SampleShelf());
    SetStyle(view);
    return MakeControl(PageUrl("?term=All"));
  }
  static Ids ItemIds(CTarvikListCtrl* c) {
    DWORD ids[32] = {};
    LONG count = 0;
    EXPECT_EQ(c->AlbumList()->GetItemIds(32, ids, &count), plat::S_OK);
    return Ids(ids, ids + count);
  }
  static std::string Total(CTarvikListCtrl* c, LONG kind) {
    plat::BSTR total = nullptr;
    EXPECT_EQ(c->AlbumList()->GetSelectionTotal(kind, &total), plat::S_OK);
    std::string text = total ? plat::BstrToUtf8(total) : "(null)";
    plat::SysFreeString(total);
    return text;
  }
};

TEST_F(SelectionPageTest, ThePagesRecordsListEveryDiscOfItsSets) {
  CTarvikListCtrl* c = Page(1);
  LONG count = 0;
  ASSERT_EQ(c->AlbumList()->GetRecordIds(0, nullptr, &count), plat::S_OK);
  EXPECT_EQ(count, 8);
  DWORD ids[8] = {};
  ASSERT_EQ(c->AlbumList()->GetRecordIds(8, ids, &count), plat::S_OK);
  EXPECT_EQ(Ids(ids, ids + count), (Ids{0x1001, 0x1002, 0x1A2B, 0x1A2C, 0x1A2D, 0x2002, 0x2001, 0x3001}));
}

TEST_F(SelectionPageTest, ASetSelectedOnThePageAnswersWithItsDiscsAndTheirTotals) {
  CTarvikListCtrl* c = Page(1);
  const int before = host_->selectionChanges;
  c->listView.SetItemState(c->listView.FindItemData(255), tarvik::LVIS_SELECTED, tarvik::LVIS_SELECTED);
  EXPECT_GT(host_->selectionChanges, before);
  EXPECT_EQ(ItemIds(c), (Ids{0x1A2B, 0x1A2C, 0x1A2D}));
  // Three discs of three tracks of 180 s, read for the total although no time column is shown.
  EXPECT_EQ(Total(c, 1), "27:00");
  EXPECT_EQ(c->AlbumList()->IsSelectionAtEnd(0), plat::S_OK);
}

TEST_F(SelectionPageTest, ADiscSelectedByIdOpensItsSetAndMovesThroughIt) {
  CTarvikListCtrl* c = Page(1);
  const DWORD middle = 0x1A2C;
  ASSERT_EQ(c->AlbumList()->SelectItems(1, &middle), plat::S_OK);
  // Every set not wholly selected opens: the Ferrymen's three discs and Night Train's two.
  EXPECT_EQ(c->listView.GetItemCount(), 10);
  EXPECT_EQ(ItemIds(c), Ids{0x1A2C});
  DWORD ids[4] = {};
  LONG count = 0;
  EXPECT_EQ(c->AlbumList()->MoveSelection(1, 4, ids, &count), plat::S_OK);
  EXPECT_EQ(ids[0], 0x1A2Du);
  EXPECT_EQ(c->AlbumList()->IsSelectionAtEnd(1), plat::S_FALSE);
  EXPECT_EQ(c->AlbumList()->MoveSelection(1, 4, ids, &count), plat::E_FAIL);
}

TEST_F(SelectionPageTest, TheClipboardGetsOneLinePerDiscWithEveryShownColumn) {
  vlmtest::App();
  CTarvikListCtrl* c = Page(1);
  c->listView.SetItemState(c->listView.FindItemData(511), tarvik::LVIS_SELECTED, tarvik::LVIS_SELECTED);
  ASSERT_EQ(c->AlbumList()->CopyToClipboard(0), plat::S_OK);
  const QString text = QGuiApplication::clipboard()->text();
  ASSERT_TRUE(text.endsWith("\r\n"));
  const QStringList lines = text.split("\r\n");
  ASSERT_EQ(lines.size(), 3);  // two discs and the empty rest after the last line end
  LONG columns = 0;
  c->AlbumList()->GetColumnCount(&columns);
  ASSERT_GT(columns, 1);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(lines[k].split('\t').size(), columns) << lines[k].toStdString();
  // Night Train's discs in disc order, each titled with its place in the set.
  EXPECT_TRUE(lines[0].contains("Night Train [1/2]")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains("Night Train [2/2]")) << lines[1].toStdString();
}

TEST_F(SelectionPageTest, TrackRowsAnswerWithTheirRecordsOnce) {
  CTarvikListCtrl* c = Page(2);
  ASSERT_EQ(c->rowKind, 2);
  ASSERT_EQ(c->AlbumList()->SelectAll(), plat::S_OK);
  const Ids records = ItemIds(c);
  EXPECT_EQ(records.size(), 8u);
  LONG count = 0;
  EXPECT_EQ(c->AlbumList()->GetLoadedTracks(0, nullptr, nullptr, &count), plat::S_OK);
  EXPECT_EQ(count, 24);
  DWORD ids[24] = {};
  LONG tracks[24] = {};
  EXPECT_EQ(c->AlbumList()->GetItemTracks(24, ids, tracks, &count), plat::S_OK);
  ASSERT_EQ(count, 24);
  EXPECT_EQ(std::count(ids, ids + 24, records[0]), 3);
  EXPECT_EQ(Total(c, 1), "1:12:00");
  EXPECT_EQ(c->AlbumList()->GetSelectedIds(24, ids, 0, &count), plat::S_OK);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace albumtest
