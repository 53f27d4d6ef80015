// Pictures of the statistics page on a real display, for a person to look at: one artist's share
// of a 1,000-album catalog with a subset to choose, the same with the subset chosen, the whole
// catalog in the compact form, an initial letter, and the figures alone as the names-only folder
// sheet shows them.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <string>
#include <vector>

#include "plat/com/com.h"
#include "plat/text/text.h"
#include "plat/ui/data_exchange.h"
#include "shots_catalog.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/statistics_page.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

const char* const kShotArtists[] = {"Lena Marwick Quartet", "Tomas Brenner", "The Harbour Lights", "Luis Ortega",
                                    "Anja Feld", "Northern Static", "Marta Quist Trio", "Oskar Vale",
                                    "Rosa Lindqvist", "Blue Ferry Orchestra"};
const char* const kShotFormats[] = {"CD", "CD", "CD", "Vinyl", "SACD"};

// 1,000 albums: every tenth artist in turn, some of them boxes of two or three discs, eight to
// fourteen tracks of three to seven minutes.
std::vector<plat::DWORD> StoreCatalog(tarvik::ICatalogDatabase* db) {
  std::vector<plat::DWORD> lena;  // the shelf
  db->BeginBatch();
  for (int i = 0; i < 1000; ++i) {
    CRecordRef ref;
    ref.id = 0x100000 + static_cast<plat::DWORD>(i) * 0x100;
    if (db->CreateRecord(kAlbumRecordKind, ref.id, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK) break;
    // The volumes of a box stand together and belong to the first artist.
    const bool box = i % 37 < 3;
    const int artist = box || (i * 7) % 10 == 0 ? 0 : (i * 3) % 10;
    ref.SetText(kStatisticsArtistCode, 0, kShotArtists[artist]);
    ref.SetText(kStatisticsTitleCode, 0, box ? ("Complete Sessions " + std::to_string(i / 37)).c_str()
                                             : ("Album " + std::to_string(i)).c_str());
    ref.SetText(kStatisticsFormatCode, 0, kShotFormats[i % 5]);
    if (box) ref.SetInt(kStatisticsDiscsInSetCode, 0, 3);
    const int tracks = 8 + i % 7;
    ref.SetInt(kStatisticsTrackCountCode, 0, tracks);
    for (int t = 1; t <= tracks; ++t) ref.SetInt(kStatisticsTrackTimeCode, t, 75 * (180 + (i * 13 + t * 29) % 240));
    ref.record->Save();
    // The subset: the first artist's albums and some others that stand on the same shelf.
    if (artist == 0 || i % 9 == 0) lena.push_back(ref.id);
  }
  db->EndBatch();
  return lena;
}

class StatisticsShotSheet : public CVPropertySheet, public CStatisticsHost {
 public:
  StatisticsShotSheet(const std::string& caption, bool namesOnly) : CVPropertySheet(caption), namesOnly_(namesOnly) {}
  plat::BOOL HidesGeneralPage() const override { return namesOnly_ ? plat::TRUE : plat::FALSE; }

 private:
  bool namesOnly_;
};

struct StatisticsShot {
  const char* name;
  plat::DWORD code;
  plat::DWORD flags;
  const char* value;
  bool full;
  bool namesOnly;
  bool chooseSubset;
};

int Shoot(tarvik::ICatalogDatabase* db, const plat::DWORD* subset, const StatisticsShot& shot, const QString& out) {
  CStatisticsPage page(shot.code, shot.flags, 0, shot.value, db, subset, "Living room shelf", shot.full);
  StatisticsShotSheet sheet(shot.flags & kStatisticsByInitial ? std::string("Artists under L") : std::string(shot.value),
                            shot.namesOnly);
  sheet.AddPage(&page);
  if (!sheet.CreateModeless()) return 1;
  QWidget* window = sheet.GetWidget();
  window->show();
  window->activateWindow();
  QElapsedTimer waited;
  waited.start();
  while (page.IsCounting() && waited.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  if (shot.chooseSubset) {
    if (auto* button = page.GetDlgItem(IDC_STATISTICS_SHOW_SUBSET)) {
      page.CheckRadioButton(IDC_STATISTICS_SHOW_CATALOG, IDC_STATISTICS_SHOW_SUBSET, IDC_STATISTICS_SHOW_SUBSET);
      page.SendMessage(plat::WM_COMMAND, plat::MAKEWPARAM(IDC_STATISTICS_SHOW_SUBSET, plat::BN_CLICKED),
                       reinterpret_cast<plat::LPARAM>(button));
    }
  }
  for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  const bool saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out, shot.name);
  sheet.DestroyDialog();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  QString out;
  if (int code = vlmtest::StartPictureProgram(argc, argv, &out)) return code;
  auto db = shotscatalog::NewCatalog("statistics_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  std::vector<plat::DWORD> subset = StoreCatalog(db.Get());
  subset.resize(subset.size() / 3);
  subset.push_back(0);

  const StatisticsShot shots[] = {
      {"artist-of-a-thousand-albums", kStatisticsArtistCode, 0, "Lena Marwick Quartet", true, false, false},
      {"artist-subset-chosen", kStatisticsArtistCode, 0, "Lena Marwick Quartet", true, false, true},
      {"initial-letter", kStatisticsArtistCode, kStatisticsByInitial, CStatisticsPage::InitialArgument('L'), true,
       false, false},
      {"whole-catalog-compact", 0, 0, "", false, false, false},
      {"names-only-host", kStatisticsArtistCode, 0, "Tomas Brenner", true, true, false},
  };
  int failures = 0;
  for (const StatisticsShot& shot : shots) {
    const bool withSubset = shot.code != 0 && !shot.namesOnly;
    failures += Shoot(db.Get(), withSubset ? subset.data() : nullptr, shot, out);
  }
  return failures ? 1 : 0;
}
