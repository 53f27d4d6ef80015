// Pictures of the disc general page on a real display, for a person to look at: a classical album
// in the classical layout, a various-artists album in the standard layout, three discs of one set
// (the marker in grey, the disc box greyed) and the artist menu open.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "disc_sheet_fixture.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "sheets/disc_general_rules.h"
#include "shots_catalog.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/date_format.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;

namespace {

// These ids are the keys under which MakeAlbum receives an album's values, next to the named ones
// from vlmapi.
constexpr plat::DWORD kCategory = vlmapi::kFieldCategory;
constexpr plat::DWORD kLabel = 0x05962560;
constexpr plat::DWORD kNumber = 0xBE7507A9;
constexpr plat::DWORD kCountry = 0xD21EE055;
constexpr plat::DWORD kUpc = 0x5FAADA15;
constexpr plat::DWORD kReleaseDate = 0xFF0EE431;
constexpr plat::DWORD kCompilation = 0x334E5E7F;
constexpr plat::DWORD kSubtitle = 0xB6C16D92;
constexpr int kWidth = 600;
constexpr int kHeight = 520;

// Returns 0 or 1 so that main can add up failures. The widget is used only after CreateModeless
// has succeeded, and the picture is taken before DestroyDialog removes the window; the result is
// held in between.
int Shoot(vlmapi::CDiscPropSheet& sheet, const QString& out, const char* name) {
  if (!sheet.CreateModeless()) return 1;
  sheet.GetWidget()->resize(kWidth, kHeight);
  const bool saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(sheet.GetWidget()), out, name);
  sheet.DestroyDialog();
  return saved ? 0 : 1;
}

// The artist menu open beside its button.
int ShootMenu(vlmapi::CDiscPropSheet& sheet, const QString& out, const char* name) {
  if (!sheet.CreateModeless()) return 1;
  QWidget* window = sheet.GetWidget();
  window->resize(kWidth, kHeight);
  vlmtest::Settle(window);
  bool saved = false;
  // Armed before the click because the picture must be taken, and saved set, while Click is still
  // running with the menu open. The lambda captures locals by reference, so it has to run before
  // this function returns.
  QTimer::singleShot(300, [&] {
    // With no popup open, or one that isn't a QMenu, the cast gives null, saved stays false and
    // the shot counts as failed.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      vlmtest::Settle(menu);
      // The right margin makes room for a menu reaching past the window: 600 + 420 = 1020 wide.
      saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, 420, 0)), out, name);
      // The menu is closed here so that control can get back to the code after Click.
      menu->close();
    }
  });
  vlmtest::Click(window, vlmapi::IDC_GENERAL_ARTIST_MENU);
  sheet.DestroyDialog();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QString out;
  // Declared before db, so it is destroyed after it; the catalog file lies under its path.
  vlmtest::TempEnv env;
  // A nonzero code ends the program before any catalog is created.
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &out)) return code;
  auto db = shotscatalog::NewCatalog("disc_general_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  // The braces hold the disc id, the text fields, the number fields and the track titles.
  MakeAlbum(db.Get(), {0x101,
                       {{vlmapi::kFieldTitle, "Symphony No. 9 in D minor, Op. 125"},
                        {vlmapi::kFieldArtist, "Berliner Philharmoniker"},
                        {vlmapi::kFieldComposer, "Ludwig van Beethoven"},
                        {kSubtitle, "Choral"},
                        {kCategory, "Classical"},
                        {kLabel, "Deutsche Grammophon"},
                        {kNumber, "447 401-2"},
                        {kCountry, "Germany"},
                        {kUpc, "028944740124"}},
                       {{kReleaseDate, static_cast<int>(vlmimg::PackDate(1, 3, 1963))}},
                       {"I. Allegro ma non troppo", "II. Molto vivace", "III. Adagio molto e cantabile",
                        "IV. Presto - Allegro assai"}});
  MakeAlbum(db.Get(), {0x201,
                       {{vlmapi::kFieldTitle, "Summer Hits of the Decade"},
                        {vlmapi::kFieldArtist, "Various Artists"},
                        {kCategory, "Pop"},
                        {vlmapi::kFieldFormat, "Vinyl"},
                        {kLabel, "Sunny Records"},
                        {kCountry, "United Kingdom"}},
                       {{vlmapi::kFieldVariousArtists, 1}, {kCompilation, 1}},
                       {"Sunrise", "Beach Party", "Last Dance"}});
  for (plat::DWORD id : {0x301u, 0x401u, 0x501u}) {
    // The disc number comes from the id: 0x301 >> 8 is 3, less 2 gives disc 1, and 0x501 gives
    // disc 3. Other ids would need another formula.
    const int disc = static_cast<int>(id >> 8) - 2;
    // The discs agree in artist and set size but differ in number, title ending, label (disc 2)
    // and compilation flag (disc 1), which gives the page both shared and mixed values to show.
    MakeAlbum(db.Get(), {id,
                         {{vlmapi::kFieldTitle, "The Complete Sessions [Disc " + std::to_string(disc) + "]"},
                          {vlmapi::kFieldArtist, "The Quartet"},
                          {kLabel, disc == 2 ? "Blue Hour" : "Blue Hour Records"},
                          {kNumber, "BH-10" + std::to_string(disc)}},
                         {{vlmapi::kFieldDiscsInSet, 3}, {vlmapi::kFieldDiscNumber, disc}, {kCompilation, disc == 1}},
                         {"Take " + std::to_string(disc)}});
  }
  vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);
  int failures = 0;
  vlmapi::DiscSheetParams params;
  params.database = db.Get();
  params.settings = &settings;
  params.flags = vlmapi::kDiscSheetLayoutLink;
  {
    // The set is declared before the sheet that keeps a pointer to it, so the sheet is destroyed
    // first. The blocks below follow the same order.
    TestEditSet set;
    set.Open(db.Get(), {0x101});
    vlmapi::CDiscPropSheet sheet(&params, &set);
    failures += Shoot(sheet, out, "classical-album");
  }
  {
    TestEditSet set;
    set.Open(db.Get(), {0x201});
    vlmapi::CDiscPropSheet sheet(&params, &set);
    failures += Shoot(sheet, out, "various-artists-album");
  }
  {
    TestEditSet set;
    set.Open(db.Get(), {0x301, 0x401, 0x501});
    // Works on a copy, so the extra page flag doesn't reach the artist-menu sheet, which uses
    // params again.
    vlmapi::DiscSheetParams setParams = params;
    setParams.flags |= vlmapi::kDiscSheetVolumesPage;
    vlmapi::CDiscPropSheet sheet(&setParams, &set);
    failures += Shoot(sheet, out, "three-discs-of-a-set");
  }
  {
    TestEditSet set;
    set.Open(db.Get(), {0x301});
    vlmapi::CDiscPropSheet sheet(&params, &set);
    failures += ShootMenu(sheet, out, "artist-menu");
  }
  // One failed picture doesn't stop the later ones; the sum is reduced to an exit code of 0 or 1.
  return failures ? 1 : 0;
}
