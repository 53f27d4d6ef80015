// Pictures of the tracks page on a real display, for a person to look at: a classical album with
// groups and two sides in classical view, and a various-artists album with its Artist column.
#include <QApplication>
#include <QDir>
#include <QThread>

#include <cstdio>
#include <string>
#include <vector>

#include "disc_sheet_fixture.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "shots_catalog.h"
#include "sheets/disc_tracks_page.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

// One track as the pictures need it. A null text leaves its field unset; side 1 starts a side;
// group 3 begins a group, 1 continues it and 0 is none.
struct Track {
  const char* title;
  int seconds;
  const char* artist;
  const char* composer;
  int side;
  int group;
  const char* groupTitle;
};

// Writes the disc's values at index 0 and each track's at its number from 1, then saves, so that
// Shoot can open the album from the catalog by its id.
void Store(tarvik::ICatalogDatabase* db, plat::DWORD id, const char* artist, const char* title, bool various,
           bool classical, const std::vector<Track>& tracks) {
  CRecordRef ref;
  ref.id = id;
  db->CreateRecord(kAlbumRecordKind, id, ref.record.ReleaseAndGetAddressOf());
  ref.SetText(kFieldArtist, 0, artist);
  ref.SetText(kFieldTitle, 0, title);
  if (classical) {
    ref.SetText(kFieldComposer, 0, "Ludwig van Beethoven");
    ref.SetInt(kFieldClassicalLayout, 0, 1);
  }
  ref.SetInt(kFieldVariousArtists, 0, various ? 1 : 0);
  ref.SetInt(kFieldTrackCount, 0, static_cast<int>(tracks.size()));
  for (size_t i = 0; i < tracks.size(); ++i) {
    const int t = static_cast<int>(i) + 1;
    const Track& track = tracks[i];
    ref.SetText(kFieldTrackTitle, t, track.title);
    // Times are stored in units of 1/75 second: 452 seconds become 33900.
    ref.SetInt(kFieldTrackTime, t, track.seconds * 75);
    if (track.artist) ref.SetText(kFieldArtist, t, track.artist);
    if (track.composer) ref.SetText(kFieldComposer, t, track.composer);
    ref.SetInt(kFieldSideStart, t, track.side);
    ref.SetInt(kFieldGroupState, t, track.group);
    if (track.groupTitle) ref.SetText(kFieldGroupTitle, t, track.groupTitle);
  }
  ref.record->Save();
}

// Returns 0 when the picture was saved and 1 otherwise, so that main can add the results up. The
// edit set and the parameters are declared before the sheet, which gets pointers to both, and so
// they outlive it.
int Shoot(tarvik::ICatalogDatabase* db, CSettingsRecord* settings, plat::DWORD id, const QString& out,
          const char* name, int selectTrack) {
  sheettest::TestEditSet set;
  set.Open(db, {id});
  DiscSheetParams params;
  params.database = db;
  params.settings = settings;
  CDiscPropSheet sheet(&params, &set);
  if (!sheet.CreateModeless()) return 1;
  auto* page = dynamic_cast<CDiscTracksPage*>(sheet.GetTracksPage());
  if (!page) return 1;
  // Finds the tracks page by comparing pointers, so it does not depend on the position the sheet
  // gives that page.
  for (int i = 0; i < sheet.GetPageCount(); ++i)
    if (sheet.GetPage(i) == page) sheet.SetActivePage(i);
  sheet.GetWidget()->resize(600, 520);
  sheet.GetWidget()->show();
  // Ten rounds of events with short sleeps, at least 50 ms in all, let the window lay itself out
  // and paint before a track is selected.
  for (int i = 0; i < 10; ++i) { QApplication::processEvents(); QThread::msleep(5); }
  page->SelectTrack(selectTrack, true);
  // The selection needs its own rounds, or the picture could be taken before it is drawn.
  for (int i = 0; i < 10; ++i) { QApplication::processEvents(); QThread::msleep(5); }
  const bool saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(sheet.GetWidget()), out, name);
  sheet.DestroyDialog();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A missing folder argument exits with 2, which keeps wrong usage apart from the 1 of a failed
  // setup or picture.
  if (argc < 2) {
    std::fprintf(stderr, "usage: tracks_page_shots <output folder>\n");
    return 2;
  }
  // Set up before the application object, so that what the application stores goes to temporary
  // folders instead of the user's own.
  vlmtest::TempEnv env;
  vlmtest::App();
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  if (!vlmtest::LoadEnglishLibrary()) return 1;
  auto db = shotscatalog::NewCatalog("tracks_page_shots", env.path("catalog.tkb"));
  if (!db) return 1;

  // Sides start at tracks 1 and 5, where the two groups begin as well. That gives the labels A1 to
  // A4 and B1 to B6, and 12 rows with the two headers. The last two tracks belong to no group, and
  // the final one names the disc's composer explicitly.
  Store(db.Get(), 0x100, "Wiener Philharmoniker", "Symphonies Nos. 5 & 7", false, true,
        {{"I. Allegro con brio", 452, nullptr, nullptr, 1, 3, "Symphony No. 5 in C minor, Op. 67"},
         {"II. Andante con moto", 583, nullptr, nullptr, 0, 1, nullptr},
         {"III. Scherzo: Allegro", 311, nullptr, nullptr, 0, 1, nullptr},
         {"IV. Allegro", 646, nullptr, nullptr, 0, 1, nullptr},
         {"I. Poco sostenuto – Vivace", 813, nullptr, nullptr, 1, 3, "Symphony No. 7 in A major, Op. 92"},
         {"II. Allegretto", 495, nullptr, nullptr, 0, 1, nullptr},
         {"III. Presto", 522, nullptr, nullptr, 0, 1, nullptr},
         {"IV. Allegro con brio", 406, nullptr, nullptr, 0, 1, nullptr},
         {"Egmont Overture, Op. 84", 512, nullptr, nullptr, 0, 0, nullptr},
         {"Coriolan Overture, Op. 62", 478, nullptr, "Ludwig van Beethoven", 0, 0, nullptr}});
  // Each track has its own artist to fill the Artist column. Accented letters, ampersands and a
  // title that looks like markup are there to show that text is drawn as it was typed.
  Store(db.Get(), 0x200, "Various Artists", "Summer Hits 1987", true, false,
        {{"La Isla Bonita", 242, "Madelyn Fox", nullptr, 0, 0, nullptr},
         {"Here I Go Again", 274, "Whitecoast", nullptr, 0, 0, nullptr},
         {"Never Gonna Stop", 213, "Rick Ashby", nullptr, 0, 0, nullptr},
         {"Alone", 218, "Heartline", nullptr, 0, 0, nullptr},
         {"Élan vital", 301, "Ånnika & The Nordics", nullptr, 0, 0, nullptr},
         {"With or Without", 296, "U-Turn", nullptr, 0, 0, nullptr},
         {"<b>Not bold</b>", 187, "Markup & Co.", nullptr, 0, 0, nullptr}});
  CSettingsRecord settings(db.Get(), plat::FALSE);
  // The second picture is attempted even when the first one fails.
  int failures = 0;
  failures += Shoot(db.Get(), &settings, 0x100, out, "tracks_classical", 5);
  failures += Shoot(db.Get(), &settings, 0x200, out, "tracks_various", 4);
  db->Close();
  return failures == 0 ? 0 : 1;
}
