// The control on a real catalog page: covers made by the loader for the page's discs and sets,
// the loader stopped when the view changes, a click on a cover that opens the quick view, stars
// that write the rating of every disc of a set, and a divider double-click that fits a column.
#include <QApplication>
#include <QFontMetrics>

#include "albumlist/album_list_widget.h"
#include "albumlist/list_paint.h"
#include "albumlist_fixture.h"
#include "engine/catalog_server_app.h"
#include "engine/thumbnail_cache.h"
#include "paint_test_support.h"

namespace albumtest {
namespace {

using plat::DWORD;
using tarvik::CTarvikListCtrl;

void SetSetting(const char* name, DWORD value) { tarvik::WriteTarvikProfileDword(plat::TRUE, "AlbumList", name, value); }

bool LoaderRunning(CTarvikListCtrl& c) {
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  return c.loaderThread != nullptr;
}

class PageInputTest : public AlbumListTest {};

TEST_F(PageInputTest, ThePageOpensWithCoversForItsDiscsAndSets) {
  MakeCatalog(SampleShelf());
  SetSetting("Style", 0);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  ASSERT_EQ(c->view, 0);
  ASSERT_NE(c->thumbnailCache, nullptr);
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return !LoaderRunning(*c); }));
  vlmtest::PumpUntil([] { return false; }, 100);
  // Covers for the discs that have one; the set of two without covers is known to have none.
  EXPECT_GE(c->thumbnailCache->Lookup(0x1001), 0);
  EXPECT_GE(c->thumbnailCache->Lookup(0x1002), 0);
  EXPECT_GE(c->thumbnailCache->Lookup(0x1A2B), 0);  // the first disc of its set
  EXPECT_EQ(c->thumbnailCache->Lookup(0x2002), tarvik::CThumbnailCache::kMissing);
  EXPECT_EQ(c->statusPercent, -1);
  ASSERT_FALSE(host_->statusTexts.empty());
  EXPECT_EQ(host_->statusTexts.back(), "");
}

TEST_F(PageInputTest, SwitchingTheViewWhileTheLoaderRunsStopsIt) {
  std::vector<DiscSpec> discs;
  for (DWORD i = 0; i < 60; ++i) {
    DiscSpec d;
    d.id = 0x01000001 + 0x100 * i;
    d.title = "Album " + std::to_string(i);
    d.coverJpeg = SolidJpeg(700, 700, 0x336699 + i);
    discs.push_back(d);
  }
  MakeCatalog(discs);
  SetSetting("Style", 0);
  painttest::RowGate gate(1);  // the run makes its first cover and waits before the second row
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return gate.Held(); }));
  ASSERT_TRUE(LoaderRunning(*c));
  gate.OpenWhen([&] { return !LoaderRunning(*c); });  // released once the switch has stopped it
  ASSERT_EQ(c->AlbumList()->SetView(1), plat::S_OK);
  EXPECT_FALSE(LoaderRunning(*c));
  int known = 0;
  for (const DiscSpec& d : discs) known += c->thumbnailCache == nullptr || c->thumbnailCache->Lookup(d.id) >= 0 ? 1 : 0;
  EXPECT_EQ(known, 1);
}

TEST_F(PageInputTest, OneClickOnACoverOpensTheQuickViewAndOnItsCaptionOnlySelects) {
  MakeCatalog(SampleShelf());
  SetSetting("Style", 0);
  SetSetting("StyleEx", 65);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  ASSERT_TRUE(c->oneClickOpen);
  const int row = c->listView.FindItemData(0x1002);
  ASSERT_GE(row, 0);
  const QRect cover = c->CoverBoxOfRow(row);
  const QPoint caption(cover.center().x(), c->listView.GetItemRect(row).bottom() - 3);
  c->listView.OnLButtonDown(caption, Qt::NoModifier);
  EXPECT_TRUE(site_->navigations.empty());
  EXPECT_NE(c->listView.GetItemState(row, tarvik::LVIS_SELECTED), 0u);
  c->listView.OnLButtonDown(cover.center(), Qt::ControlModifier);  // extending the selection
  EXPECT_TRUE(site_->navigations.empty());
  c->listView.OnLButtonDown(cover.center(), Qt::NoModifier);
  ASSERT_EQ(site_->navigations.size(), 1u);
  EXPECT_NE(site_->navigations[0].find("disc=00001002"), std::string::npos) << site_->navigations[0];
}

TEST_F(PageInputTest, StarsOnASetRowRateEveryDiscOfTheSet) {
  MakeCatalog(SampleShelf());
  SetSetting("Style", 1);
  SetSetting("InteractiveRatings", 1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  c->OnSetExtent(900, 400);
  int rating = -1;
  for (int k = 0; k < c->columnCount; ++k) {
    if (c->columns[static_cast<std::size_t>(k)] == tarvik::kColumnRating) rating = k;
  }
  ASSERT_GE(rating, 0) << "the album view shows ratings";
  int setRow = -1;
  for (int r = 0; r < c->listView.GetItemCount(); ++r) {
    const tarvik::ListItem* item = c->itemStore.Find(c->listView.GetItemData(r));
    if (item && item->memberIds.size() == 3) setRow = r;
  }
  ASSERT_GE(setRow, 0);
  const QRect cell = c->listView.GetSubItemRect(setRow, rating);
  const int x0 = cell.left() + (c->listView.PositionOfColumn(rating) == 0 ? 16 : 2);
  const QPoint fourStars(x0 + 17 * 3 + 12, cell.center().y());
  c->listView.OnMouseMove(fourStars, Qt::NoModifier);
  EXPECT_EQ(c->ratingValue, 80);
  c->listView.OnLButtonDown(fourStars, Qt::NoModifier);
  ASSERT_EQ(host_->ratings.size(), 3u);
  for (const auto& r : host_->ratings) {
    EXPECT_EQ(r.track, -1);
    EXPECT_EQ(r.rating, 80);
  }
  EXPECT_EQ(host_->ratings[0].record, 0x1A2Bu);
  EXPECT_EQ(host_->ratings[2].record, 0x1A2Du);
}

TEST_F(PageInputTest, ADividerDoubleClickFitsTheColumnToItsTexts) {
  MakeCatalog(SampleShelf());
  SetSetting("Style", 1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  const int column = c->listView.ColumnAtPosition(0);
  c->listView.SetColumnWidth(column, 30);
  c->header.OnLButtonDblClk(QPoint(30 - c->listView.ScrollX() - 1, 5));
  const QFontMetrics metrics(QApplication::font());
  // At least as wide as the longest title of the column.
  EXPECT_GE(c->listView.GetColumnWidth(column), metrics.horizontalAdvance(QStringLiteral("Harbour Lights")));
  EXPECT_FALSE(c->header.doubleClicking);
}

}  // namespace
}  // namespace albumtest
