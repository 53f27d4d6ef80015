// A picture of the album list's cell texts on a real X display, for a person to look at: album
// rows with times, sizes, prices, shelf ids, ratings and cover sizes, an open set whose discs are
// titled with their place in it and whose row shows the discs' combined values.
//   values_shots <folder>   writes <folder>/albumlist-values.png
#include <QApplication>
#include <gtest/gtest.h>

#include "albumlist/album_list_widget.h"
#include "albumlist/column_layout.h"
#include "albumlist_fixture.h"
#include "engine/catalog_record.h"
#include "engine/catalog_server_app.h"
#include "engine/field_codes.h"
#include "plat/com/variant.h"

namespace albumtest {
namespace {

using plat::DWORD;
using tarvik::CTarvikListCtrl;

QString g_folder = ".";

void SetNumber(tarvik::ICatalogDatabase* db, DWORD id, DWORD code, int index, plat::LONG value) {
  plat::ComPtr<tarvik::ICatalogRecord> record;
  ASSERT_EQ(db->GetRecord(tarvik::kRecordKindRecord, id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
  const plat::Variant v(value);
  ASSERT_EQ(record->SetField(code, index, &v), plat::S_OK);
  ASSERT_EQ(record->Save(), plat::S_OK);
}

class ValuesShot : public AlbumListTest {};

TEST_F(ValuesShot, ReportRowsShowFormattedValuesAndAnOpenSet) {
  vlmtest::App();
  plat::ComPtr<tarvik::ICatalogDatabase> db = MakeCatalog(SampleShelf());
  const struct {
    DWORD id;
    const char* shelf;
    const char* path;
    int cents;
    int trackKb;
  } extras[] = {
      {0x1001, "12", "C:\\Music\\Kestrel Quartet\\Harbour Lights", 1999, 9000},
      {0x1002, "A4", "C:\\Music\\Mara Olsen\\Long Field", 1250, 41000},
      {0x1A2B, "10", "D:\\Rips\\Ferrymen\\River Songs 1", 899, 12000},
      {0x1A2C, "11", "D:\\Rips\\Ferrymen\\River Songs 2", 899, 12500},
      {0x1A2D, "13", "D:\\Rips\\Ferrymen\\River Songs 3", 899, 13000},
  };
  for (const auto& e : extras) {
    ASSERT_EQ(SetDiscText(db.Get(), e.id, tarvik::kFieldShelfId, e.shelf), plat::S_OK);
    ASSERT_EQ(SetDiscText(db.Get(), e.id, tarvik::kFieldPath, e.path), plat::S_OK);
    SetNumber(db.Get(), e.id, tarvik::kFieldPrice, 0, e.cents);
    for (int t = 1; t <= 3; ++t) SetNumber(db.Get(), e.id, tarvik::kFieldTrackSize, t, e.trackKb * 1024);
  }
  tarvik::WriteTarvikProfileDword(plat::TRUE, "AlbumList", "Style", 1);
  const std::vector<tarvik::ShownColumn> shown = {
      {tarvik::kColumnTitle, 170}, {tarvik::kColumnArtist, 110}, {tarvik::kColumnTrackTime, 75},
      {tarvik::kColumnTrackSize, 60}, {tarvik::kColumnPrice, 55},   {tarvik::kColumnShelfId, 60},
      {tarvik::kColumnRating, 90},    {tarvik::kColumnCoverSize, 75}, {tarvik::kColumnPath, 200}};
  tarvik::SaveColumnLayout(tarvik::CaptureLayout(tarvik::kViewAlbums, shown, {}));

  TestHostWindow window;
  const std::string url = PageUrl("?term=All");
  window.SetAddress(url);
  window.resize(960, 330);
  CTarvikListCtrl* c = MakeControl(url, window.Content());
  ASSERT_NE(c->Widget(), nullptr);
  window.Embed(c->Widget());
  window.show();
  vlmtest::Settle(&window);
  // The Ferrymen's set opens, and its second disc is selected.
  const DWORD set = c->itemStore.Lookup(0x1A2C).groupId;
  ASSERT_NE(set, 0u);
  c->listView.ToggleSet(c->listView.FindItemData(set), 1);
  const int disc = c->listView.FindItemData(0x1A2C);
  ASSERT_GE(disc, 0);
  c->listView.SetItemState(disc, tarvik::LVIS_SELECTED | tarvik::LVIS_FOCUSED, tarvik::LVIS_SELECTED | tarvik::LVIS_FOCUSED);
  vlmtest::Settle(&window);
  EXPECT_FALSE(c->Widget()->isWindow());
  EXPECT_TRUE(vlmtest::SavePicture(vlmtest::GrabFromScreen(&window), g_folder, "albumlist-values"));
}

}  // namespace
}  // namespace albumtest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) albumtest::g_folder = QString::fromLocal8Bit(argv[1]);
  return RUN_ALL_TESTS();
}
