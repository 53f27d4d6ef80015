// Pictures of the track menu in the real disc sheet's tracks page over a catalog, for a person to
// look at: a classical album with a group (the menu from the grid, its composer's sort names open)
// and a various-artists album (the menu under the menu button, the artist's sort names open).
// Usage: track_menu_sheet_shots <output folder>. Exits non-zero when a picture could not be made
// or saved, or a menu did not open.
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <functional>

#include "disc_sheet_fixture.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "sheets/disc_tracks_page.h"
#include "sheets/track_list_record.h"
#include "shots_catalog.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using namespace vlmapi;

namespace {

int g_failures = 0;
QString g_out;

void Fail(const char* what) {
  std::fprintf(stderr, "track_menu_sheet_shots: %s\n", what);
  ++g_failures;
}

struct Track {
  const char* title;
  const char* artist;
  const char* composer;
  int group;
  const char* groupTitle;
};

void StoreAlbum(tarvik::ICatalogDatabase* db, plat::DWORD id, const char* title, const char* artist,
                const std::vector<Track>& tracks) {
  MakeAlbum(db, {id, {{kFieldTitle, title}, {kFieldArtist, artist}}, {{kFieldTrackCount, int(tracks.size())}}, {}});
  CRecordRef ref;
  ref.id = id;
  if (db->GetRecord(kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK) return;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const int t = int(i) + 1;
    ref.SetText(kFieldTrackTitle, t, tracks[i].title);
    ref.SetText(kFieldArtist, t, tracks[i].artist);
    ref.SetText(kFieldComposer, t, tracks[i].composer);
    ref.SetInt(kFieldTrackTime, t, 75 * (200 + 37 * t));
    ref.SetInt(kFieldGroupState, t, tracks[i].group);
    if (tracks[i].groupTitle) ref.SetText(kFieldGroupTitle, t, tracks[i].groupTitle);
  }
  ref.record->Save();
}

// Opens the sheet on the album, selects `track` on the tracks page and opens the track menu (from
// the grid, or under the menu button), with the sub-menu that holds `openSub` open.
void Shoot(tarvik::ICatalogDatabase* db, CSettingsRecord* settings, plat::DWORD id, int track, bool button,
           plat::UINT openSub, const char* name) {
  TestEditSet set;
  if (!set.Open(db, {id})) return Fail("the album did not open");
  DiscSheetParams params;
  params.database = db;
  params.settings = settings;
  CDiscPropSheet sheet(&params, &set);
  auto* page = dynamic_cast<CDiscTracksPage*>(sheet.GetTracksPage());
  if (!page || !sheet.CreateModeless()) return Fail("no sheet with a tracks page");
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    if (sheet.GetPage(i) == page) sheet.SetActivePage(i);
  }
  QWidget* window = sheet.GetWidget();
  window->move(20, 20);
  window->resize(640, 460);  // about the size the player's sheet opens at
  vlmtest::Settle(window);
  page->SelectTrack(track, false);
  auto* view = vlmtest::Control<QTreeView>(page->GetWidget(), IDC_TRACK_GRID);
  if (!view || view->isWindow()) return Fail("the grid is missing or a window");
  bool seen = false;
  QTimer::singleShot(0, [&] {
    vlmtest::PumpUntil([] { return QApplication::activePopupWidget() != nullptr; });
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    seen = true;
    vlmtest::Settle(menu);
    for (QAction* action : menu->actions()) {
      if (!action->menu()) continue;
      for (QAction* inner : action->menu()->actions()) {
        if (openSub && inner->data().isValid() && inner->data().toUInt() == openSub) {
          menu->setActiveAction(action);
          action->menu()->popup(menu->mapToGlobal(menu->actionGeometry(action).topRight()));
          vlmtest::Settle(action->menu());
        }
      }
    }
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, 420, 300)), g_out, name)) ++g_failures;
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  if (button) {
    vlmtest::Click(page->GetWidget(), IDC_TRACK_MENU_BUTTON);
  } else {
    const QPoint at = view->visualRect(view->model()->index(view->currentIndex().row(), 1)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
  }
  if (!seen) Fail(name);
  sheet.DestroyDialog();
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;  // before the application: nothing reaches the real user's folders
  if (int code = vlmtest::StartPictureProgram(argc, argv, &g_out)) return code;
  auto db = shotscatalog::NewCatalog("track_menu_sheet_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  StoreAlbum(db.Get(), 0x5500, "Symphonies 40 & 41", "Wiener Philharmoniker",
             {{"Allegro molto", "Wiener Philharmoniker", "Wolfgang Amadeus Mozart", 3, "Symphony No. 40 in G minor"},
              {"Andante", "Wiener Philharmoniker", "Wolfgang Amadeus Mozart", 1, nullptr},
              {"Menuetto. Allegretto", "Wiener Philharmoniker", "Wolfgang Amadeus Mozart", 1, nullptr},
              {"Allegro assai", "Wiener Philharmoniker", "Wolfgang Amadeus Mozart", 1, nullptr},
              {"Allegro vivace", "Wiener Philharmoniker", "Wolfgang Amadeus Mozart", 3, "Symphony No. 41 in C major"},
              {"Andante cantabile", "Wiener Philharmoniker", "Wolfgang Amadeus Mozart", 1, nullptr}});
  StoreAlbum(db.Get(), 0x5600, "Sixties Gold", "Various Artists",
             {{"Paint It Black", "The Rolling Stones", "", 0, nullptr},
              {"Mrs. Robinson", "Simon & Garfunkel", "", 0, nullptr},
              {"Waterloo", "ABBA", "", 0, nullptr},
              {"Suite: Judy Blue Eyes", "Crosby, Stills & Nash", "", 0, nullptr}});
  CSettingsRecord settings(db.Get(), plat::FALSE);
  Shoot(db.Get(), &settings, 0x5500, 2, false, ID_COMPOSER_NAME_AS_IS, "sheet_track_menu_classical");
  Shoot(db.Get(), &settings, 0x5600, 0, true, ID_ARTIST_NAME_AS_IS, "sheet_track_menu_various_artists");
  return g_failures == 0 ? 0 : 1;
}
