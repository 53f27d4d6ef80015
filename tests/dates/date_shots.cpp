// A picture of the album list on a real X display, for a person to look at: the dated catalog
// sorted by its release date column, newest first, with the dates past 2027 at the top.
//   date_shots <folder>   writes <folder>/albumlist-release-dates.png
#include <QApplication>
#include <gtest/gtest.h>

#include "albumlist/album_list_widget.h"
#include "albumlist/column_layout.h"
#include "albumlist/list_ctrl_views.h"
#include "albumlist_fixture.h"
#include "dated_catalog.h"
#include "engine/catalog_server_app.h"
#include "vlmimg/date_format.h"

namespace albumtest {
namespace {

using tarvik::CTarvikListCtrl;

QString g_folder = ".";

class DateShot : public AlbumListTest {};

TEST_F(DateShot, TheListSortedByReleaseDateNewestFirst) {
  vlmimg::SetShortDatePicture("M/d/yyyy");
  plat::ComPtr<tarvik::ICatalogDatabase> db = MakeCatalog({});
  ASSERT_EQ(datetest::FillDatedCatalog(db.Get()), plat::S_OK);
  const int releaseDate = tarvik::ListColumnIndexOfCode(tarvik::kFieldReleaseDate);
  const int year = tarvik::ListColumnIndexOfCode(tarvik::kFieldYear);
  tarvik::WriteTarvikProfileDword(plat::TRUE, "AlbumList", "Style", 1);
  const std::vector<tarvik::ShownColumn> shown = {
      {tarvik::kColumnTitle, 150}, {tarvik::kColumnArtist, 150}, {releaseDate, 120}, {year, 70}};
  tarvik::SaveColumnLayout(tarvik::CaptureLayout(tarvik::kViewAlbums, shown, {~releaseDate}));

  TestHostWindow window;
  const std::string url = PageUrl("?term=All");
  window.SetAddress(url);
  window.resize(620, 240);
  CTarvikListCtrl* c = MakeControl(url, window.Content());
  ASSERT_NE(c->Widget(), nullptr);
  window.Embed(c->Widget());
  window.show();
  vlmtest::Settle(&window);
  ASSERT_EQ(c->sortKeyCount, 1);
  EXPECT_EQ(c->sortKeys[0], ~releaseDate);
  std::vector<plat::DWORD> newestFirst;
  for (auto it = datetest::DatedAlbums().rbegin(); it != datetest::DatedAlbums().rend(); ++it) newestFirst.push_back(it->id);
  EXPECT_EQ(RowIds(*c), newestFirst);
  EXPECT_FALSE(c->Widget()->isWindow());
  EXPECT_TRUE(vlmtest::SavePicture(vlmtest::GrabFromScreen(&window), g_folder, "albumlist-release-dates"));
  vlmimg::SetShortDatePicture("");
}

}  // namespace
}  // namespace albumtest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) albumtest::g_folder = QString::fromLocal8Bit(argv[1]);
  return RUN_ALL_TESTS();
}
