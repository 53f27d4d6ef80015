// Pictures of the credits pages on a real display, for a person to look at: a classical album
// (composer, conductor, orchestra, soloist; its producer and engineer; its musicians with the
// tracks drop-down open), a various-artists album's musicians, a track of the classical album,
// and two discs whose credits differ.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <cstdio>

#include "disc_sheet_fixture.h"
#include "plat/com/com.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "sheets/credits_page.h"
#include "shots_catalog.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using vlmimg::CCredit;
using vlmimg::CCreditArray;

namespace {

// Track numbers count from 0, so {0, 1, 2} names the first three tracks. Leaving the list out
// makes a credit that names no tracks.
CCredit Credit(const char* name, const char* role, std::vector<plat::WORD> tracks = {}) {
  CCredit c;
  c.name = name;
  c.SetRole(role);
  c.tracks = std::move(tracks);
  return c;
}

// Puts one kind of credit, chosen by the field `code`, on an album that MakeAlbum has already
// written under the same `id`. A record that cannot be fetched, or credits that do not convert,
// end the call early and leave the field as it was; the caller is not told.
void Store(tarvik::ICatalogDatabase* db, plat::DWORD id, plat::DWORD code, const CCreditArray& credits) {
  plat::ComPtr<tarvik::ICatalogRecord> record;
  if (db->GetRecord(vlmapi::kAlbumRecordKind, id, 0, record.ReleaseAndGetAddressOf()) != plat::S_OK) return;
  plat::Variant value;
  if (!vlmimg::CreditsToVariant(&credits, &value)) return;
  record->SetField(code, 0, &value);
  record->Save();
}

// Shows the sheet on page `page`; with `dropRow` >= 0 opens the tracks drop-down of that row of
// the first list.
// With dropRow, the tracks drop-down of that row is open; with nameRow, that row's name is being
// edited.
int Shoot(vlmapi::CDiscPropSheet& sheet, const QString& out, const char* name, int page, int dropRow = -1,
          int nameRow = -1) {
  // The result is 0 only when the picture was written, so the caller can add the results up as a
  // count of failed shots.
  if (!sheet.CreateModeless()) return 1;
  QWidget* window = sheet.GetWidget();
  window->move(40, 40);
  window->show();
  sheet.SetActivePage(page);
  vlmtest::Settle(window);
  // The picture is taken from the screen, so the window has to be in front of the others. The wait
  // ends after 10 seconds at the latest and its result is not checked: the shot is then taken
  // anyway.
  window->activateWindow();
  vlmtest::PumpUntil([window] { return QApplication::activeWindow() == window; }, 10000);
  int extra = 0;
  if (dropRow >= 0) {
    auto* credits = dynamic_cast<vlmapi::CCreditsPage*>(sheet.GetPage(page));
    if (!credits) return 1;
    // Column 2 holds the tracks and column 0, used further down, the name. OpenDropDown takes no
    // row or column, so the edit has to be started first.
    credits->List1().BeginEdit(dropRow, 2);
    credits->List1().OpenDropDown();
    // The open drop-down reaches beyond the window's frame. A nonzero value adds this many pixels
    // below the window and widens the right margin from 40 to 200.
    extra = 180;
    vlmtest::Settle(window);
  }
  if (nameRow >= 0) {
    auto* credits = dynamic_cast<vlmapi::CCreditsPage*>(sheet.GetPage(page));
    if (!credits) return 1;
    credits->List1().BeginEdit(nameRow, 0);
    vlmtest::Settle(window);
  }
  // qWait keeps handling events while it waits, so pending painting can reach the display before
  // the grab.
  QTest::qWait(100);
  const bool saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, extra ? 200 : 40, extra)), out, name);
  // Every shot puts its window at the same spot, so this one has to go before the next is shown.
  sheet.DestroyDialog();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: credits_shots <output folder>\n");
    return 2;
  }
  // The catalog file lies in this environment's folder. Being declared before `db`, the
  // environment is destroyed after it.
  vlmtest::TempEnv env;
  vlmtest::App();
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  if (!vlmtest::LoadEnglishLibrary()) {
    std::fprintf(stderr, "credits_shots: the English library did not load\n");
    return 1;
  }
  auto db = shotscatalog::NewCatalog("credits_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  // Only tracks 0 to 2 belong to the concerto, the two overtures follow. That is why the soloist
  // and the violin credit below name just {0, 1, 2}.
  MakeAlbum(db.Get(), {0x101, {{vlmapi::kFieldTitle, "Violin Concerto in D major, Op. 77"},
                               {vlmapi::kFieldArtist, "Berliner Philharmoniker"}}, {},
                       {"I. Allegro non troppo", "II. Adagio", "III. Allegro giocoso, ma non troppo vivace",
                        "Tragic Overture, Op. 81", "Academic Festival Overture, Op. 80"}});
  Store(db.Get(), 0x101, vlmapi::kFieldAuthorCredits,
        {Credit("Johannes Brahms", "Composer"), Credit("Herbert von Karajan", "Conductor"),
         Credit("Berliner Philharmoniker", "Orchestra"), Credit("Anne-Sophie Mutter", "Soloist", {0, 1, 2})});
  Store(db.Get(), 0x101, vlmapi::kFieldProductionCredits,
        {Credit("Günther Breest", "Producer"), Credit("Günter Hermanns", "Recording Engineer")});
  Store(db.Get(), 0x101, vlmapi::kFieldMusicianCredits,
        {Credit("Anne-Sophie Mutter", "Violin", {0, 1, 2}), Credit("Lothar Koch", "Oboe", {1})});
  std::vector<std::string> hits;
  for (const char* t : {"Shining Star", "September", "Boogie Wonderland", "Fantasy", "Let's Groove",
                        "After the Love Has Gone", "Got to Get You into My Life", "Serpentine Fire"})
    hits.push_back(t);
  MakeAlbum(db.Get(), {0x201, {{vlmapi::kFieldTitle, "Soul Train Classics"}, {vlmapi::kFieldArtist, "Various Artists"}},
                       {{vlmapi::kFieldVariousArtists, 1}}, hits});
  // The track lists differ on purpose in shape: none at all, a run from the start (0, 1, 2), one
  // with gaps (0, 1, 3, 4, 7), everything but the first track (1 to 7) and a single track.
  Store(db.Get(), 0x201, vlmapi::kFieldMusicianCredits,
        {Credit("Maurice White", "Lead Vocals", {0, 1, 3, 4, 7}), Credit("Philip Bailey", "Vocals", {0, 1, 2, 5}),
         Credit("Verdine White", "Bass Guitar"), Credit("Al McKay", "Rhythm Guitar", {0, 1, 2}),
         Credit("Larry Dunn", "Keyboards"), Credit("Fred White", "Drums", {1, 2, 3, 4, 5, 6, 7}),
         Credit("The Emotions", "Backing Vocals", {2})});
  Store(db.Get(), 0x201, vlmapi::kFieldGuestMusicians,
        {Credit("Jerry Hey", "Trumpet", {1, 2}), Credit("Andrew Woolfolk", "Tenor Saxophone", {1, 2, 6})});
  MakeAlbum(db.Get(), {0x301, {{vlmapi::kFieldTitle, "Symphony No. 9"}, {vlmapi::kFieldArtist, "Wiener Philharmoniker"}},
                       {}, {"I", "II", "III", "IV"}});
  // A different composer in the same field as the first album's is what makes the two-disc picture
  // show differing credits.
  Store(db.Get(), 0x301, vlmapi::kFieldAuthorCredits, {Credit("Ludwig van Beethoven", "Composer")});

  vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);
  // `authors` is captured by value because the inner function is kept in the page spec and called
  // later, when this call's argument is gone.
  auto page = [](bool authors) {
    return vlmapi::DiscSheetPageSpec{vlmapi::DiscSheetPageRole::kOther, {},
                                     [authors](vlmapi::CDiscPropSheet& s) -> std::unique_ptr<vlmapi::CVPropertyPage> {
                                       return authors ? vlmapi::CCreditsPage::MakeAuthorsPage(s)
                                                      : vlmapi::CCreditsPage::MakeMusiciansPage(s);
                                     }};
  };
  // Both lists have the same order, which fixes the page numbers passed below: 0 is the authors
  // page, 1 the musicians page.
  PageTables tables({page(true), page(false)}, {page(true), page(false)});
  int failures = 0;
  // Takes one picture with a fresh edit set and sheet. A `track` of -1 stands for whole discs; for
  // a single track it repeats the second number of the selection. The sheet is given pointers to
  // `params` and `set`, so both are declared before it and outlive it. A failed shot is counted
  // and the remaining ones are still taken.
  auto disc = [&](std::vector<plat::DWORD> ids, std::vector<vlmapi::TrackRef> selection, int track, int count,
                  const char* name, int pageIndex, int dropRow = -1, int nameRow = -1) {
    TestEditSet set;
    set.Open(db.Get(), ids, selection);
    vlmapi::DiscSheetParams params;
    params.database = db.Get();
    params.settings = &settings;
    params.trackIndex = track;
    params.trackCount = count;
    vlmapi::CDiscPropSheet sheet(&params, &set);
    failures += Shoot(sheet, out, name, pageIndex, dropRow, nameRow);
  };
  disc({0x101}, {}, -1, 5, "credits_classical_disc", 0);
  // The -1 skips the drop-down so that the last argument, row 1, opens the name of the second row
  // for editing.
  disc({0x101}, {}, -1, 5, "credits_classical_name_edit", 0, -1, 1);
  disc({0x101}, {}, -1, 5, "credits_classical_musicians_tracks", 1, 0);
  disc({0x201}, {}, -1, 8, "credits_various_artists_musicians", 1);
  disc({0x201}, {}, -1, 8, "credits_various_artists_tracks", 1, 0);
  // Selection and track index count from 0, the picture's name from 1: {0, 1} is the second track
  // of the first disc in the list.
  disc({0x101}, {{0, 1}}, 1, 5, "credits_classical_track2", 0);
  disc({0x201}, {{0, 2}}, 2, 8, "credits_various_artists_track3_musicians", 1);
  // The two discs have 5 and 4 tracks, so there is no single track count to pass.
  disc({0x101, 0x301}, {}, -1, -1, "credits_two_discs_differ", 0);
  return failures == 0 ? 0 : 1;
}
