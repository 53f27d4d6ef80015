// Pictures of the disc property sheet on a real display, for a person to look at: disc mode with
// navigation, the layout link and content marks; track mode on track 3 of 10; three discs whose
// titles differ, showing the marker. Fixture pages take the real pages' place, which have pictures
// of their own.
#include <QDir>
#include <cstdio>

#include "disc_sheet_fixture.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "shots_catalog.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;

namespace {

int Shoot(vlmapi::CDiscPropSheet& sheet, const QString& out, const char* name, int activePage = 0) {
  if (!sheet.CreateModeless()) return 1;
  sheet.SetActivePage(activePage);
  sheet.GetWidget()->resize(560, 300);
  const bool saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(sheet.GetWidget()), out, name);
  sheet.DestroyDialog();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: disc_sheet_shots <output folder>\n");
    return 2;
  }
  vlmtest::TempEnv env;
  vlmtest::App();
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  if (!vlmtest::LoadEnglishLibrary()) {
    std::fprintf(stderr, "disc_sheet_shots: the English library did not load\n");
    return 1;
  }
  auto db = shotscatalog::NewCatalog("disc_sheet_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  std::vector<std::string> songs;
  for (int i = 1; i <= 10; ++i) songs.push_back("Song " + std::to_string(i));
  MakeAlbum(db.Get(), {0x101, {{vlmapi::kFieldTitle, "Winter Songs"}, {vlmapi::kFieldArtist, "The Band"}},
                       {{vlmapi::kFieldDiscsInSet, 3}}, songs});
  MakeAlbum(db.Get(), {0x201, {{vlmapi::kFieldTitle, "winter songs"}, {vlmapi::kFieldArtist, "The Band"}},
                       {{vlmapi::kFieldDiscsInSet, 3}}, {}});
  MakeAlbum(db.Get(), {0x301, {{vlmapi::kFieldTitle, "Winter Songs II"}, {vlmapi::kFieldArtist, "The Band"}},
                       {{vlmapi::kFieldDiscsInSet, 3}}, {}});
  vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);

  PageTables tables({FieldPageSpec("General", vlmapi::kFieldTitle, vlmapi::DiscSheetPageRole::kGeneral),
                     FieldPageSpec("Tracks", vlmapi::kFieldTitle, vlmapi::DiscSheetPageRole::kTracks),
                     FieldPageSpec("Cover", vlmapi::kFieldTitle, vlmapi::DiscSheetPageRole::kCover),
                     FieldPageSpec("Artist", vlmapi::kFieldArtist)},
                    {FieldPageSpec("Track", vlmapi::kFieldTitle), FieldPageSpec("Lyrics", vlmapi::kFieldArtist)});
  int failures = 0;
  {
    // Disc mode, one disc of three that the edit set walks, with the layout link; the first and
    // fourth tabs carry marks.
    TestEditSet set(true);
    set.discs = {0x101, 0x201, 0x301};
    set.Open(db.Get(), {0x101});
    vlmapi::DiscSheetParams params;
    params.database = db.Get();
    params.settings = &settings;
    params.flags = vlmapi::kDiscSheetLayoutLink;
    vlmapi::CDiscPropSheet sheet(&params, &set);
    FieldPageAt(sheet, 0)->hasContent = true;
    FieldPageAt(sheet, 3)->hasContent = true;
    failures += Shoot(sheet, out, "disc-mode");
  }
  {
    TestEditSet set(true);
    set.Open(db.Get(), {0x101}, {{0, 2}});
    vlmapi::DiscSheetParams params;
    params.database = db.Get();
    params.settings = &settings;
    params.trackIndex = 2;
    params.trackCount = 10;
    vlmapi::CDiscPropSheet sheet(&params, &set);
    FieldPageAt(sheet, 0)->hasContent = true;
    failures += Shoot(sheet, out, "track-mode");
  }
  {
    TestEditSet set;
    set.Open(db.Get(), {0x101, 0x201, 0x301});
    vlmapi::DiscSheetParams params;
    params.database = db.Get();
    params.settings = &settings;
    vlmapi::CDiscPropSheet sheet(&params, &set);
    failures += Shoot(sheet, out, "three-discs-marker");
  }
  {
    // Until the real pages exist, the sheet the player opens has none.
    PageTables none({}, {});
    TestEditSet set;
    set.Open(db.Get(), {0x101});
    vlmapi::DiscSheetParams params;
    params.database = db.Get();
    params.settings = &settings;
    vlmapi::CDiscPropSheet sheet(&params, &set);
    if (!sheet.CreateModeless()) return 1;
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(sheet.GetWidget()), out, "no-pages-yet")) ++failures;
    sheet.DestroyDialog();
  }
  return failures ? 1 : 0;
}
