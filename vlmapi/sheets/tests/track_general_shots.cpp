// Pictures of the track general page on a real display, for a person to look at: one track of a
// classical album of a media folder, one track of a CD album (its time fixed), three tracks of a
// various-artists album that differ (the grey marker, a three-state box), a track with several
// artists with the multiple-artist button's menu open and with the dialog its command opens.
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "disc_sheet_fixture.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "sheets/track_general_page.h"
#include "shots_catalog.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/date_format.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;

namespace {

// The time is in frames, 75 to a second. An empty artist means that the track stores none of its
// own.
struct Track {
  const char* title;
  const char* artist;
  const char* composer;
  int frames;
  int rating;
  int single;
};

// Index 0 holds the album's own fields and tracks start at index 1, so tracks[0] is written at
// index 1.
void Album(tarvik::ICatalogDatabase* db, plat::DWORD id, const char* title, const char* artist,
           const std::vector<Track>& tracks, const char* artistList = nullptr) {
  vlmapi::CRecordRef ref;
  ref.id = id;
  if (plat::FAILED(db->CreateRecord(vlmapi::kAlbumRecordKind, id, ref.record.ReleaseAndGetAddressOf()))) return;
  ref.SetText(vlmapi::kFieldTitle, 0, title);
  ref.SetText(vlmapi::kFieldArtist, 0, artist);
  ref.SetInt(vlmapi::kFieldTrackCount, 0, static_cast<int>(tracks.size()));
  for (size_t i = 0; i < tracks.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    ref.SetText(vlmapi::kFieldTrackTitle, n, tracks[i].title);
    // The field is left out, not stored empty, for a track that follows the disc's artist.
    if (*tracks[i].artist) ref.SetText(vlmapi::kFieldArtist, n, tracks[i].artist);
    ref.SetText(vlmapi::kFieldComposer, n, tracks[i].composer);
    ref.SetInt(vlmapi::kFieldTrackTime, n, tracks[i].frames);
    ref.SetInt(vlmapi::kFieldRating, n, tracks[i].rating);
    ref.SetInt(vlmapi::kFieldSingle, n, tracks[i].single);
    // Each track gets another date, 1962, 1963 and 1964 for three tracks, so a selection of
    // several has differing values here.
    ref.SetInt(vlmapi::kFieldFirstRelease, n, static_cast<int>(vlmimg::PackDate(0, 0, 1962 + static_cast<int>(i))));
  }
  // The list goes to the first track, not to the album's index 0.
  if (artistList) ref.SetText(vlmapi::kFieldArtistList, 1, artistList);
  ref.record->Save();
}

// For example, 2:21 is 2 * 4500 + 21 * 75 = 10575 frames.
int Frames(int minutes, int seconds) { return minutes * 4500 + seconds * 75; }

// Each call of Shoot builds and destroys its own edit set and sheet, so one picture leaves no open
// sheet for the next. The database and settings pointers are borrowed and must outlive the
// shooter; main declares both before it.
class Shooter {
 public:
  Shooter(tarvik::ICatalogDatabase* db, vlmapi::CSettingsRecord* settings, QString out)
      : db_(db), settings_(settings), out_(std::move(out)) {}

  // The sheet on the tracks of an album; `menu` opens the multiple-artist menu for the picture.
  int Shoot(plat::DWORD id, const std::vector<int>& tracks, int trackCount, const char* name, bool menu = false,
            bool dialog = false) {
    // Previous and Next as a host that walks the tracks offers them.
    TestEditSet set(true);
    std::vector<vlmapi::TrackRef> selection;
    // Track numbers count from 0 here, unlike the record's field indexes: {1} is the album's
    // second track.
    for (int t : tracks) selection.push_back({0, t});
    set.Open(db_, {id}, selection);
    vlmapi::DiscSheetParams params;
    params.database = db_;
    params.settings = settings_;
    // The sheet opens on the first chosen track, so the vector must not be empty.
    params.trackIndex = tracks.front();
    params.trackCount = trackCount;
    // The sheet is handed the addresses of params and set. Both are declared before it, so they
    // are destroyed after it.
    vlmapi::CDiscPropSheet sheet(&params, &set);
    if (!sheet.CreateModeless()) return 1;
    QWidget* window = sheet.GetWidget();
    window->show();
    window->activateWindow();
    bool saved = false;
    auto* page = dynamic_cast<vlmapi::CTrackGeneralPage*>(sheet.GetPage(0));
    if (!page) return 1;
    // The dialog wins over the menu if both flags are set.
    if (dialog) {
      // The real dialog from the menu's command, pictured, then cancelled.
      auto answer = vlmtest::AnswerNextModal([&](QWidget* shown) {
        // The picture must be taken before the click, which closes the dialog.
        saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(shown), out_, name);
        vlmtest::Click(shown, plat::IDCANCEL);
      });
      // The timer starts before ShowArtistMenu, so that it fires while that call is still busy
      // with the open menu. The keys then choose the command as a user would, and the handler
      // above meets the dialog.
      QTimer::singleShot(400, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
          QTest::keyClick(popup, Qt::Key_Down);
          QTest::keyClick(popup, Qt::Key_Return);
        }
      });
      page->ShowArtistMenu();
      // The handler refers to locals of this call, so it is dropped before they go out of scope.
      answer->answer = nullptr;
    } else if (menu) {
      // This runner answers at once with no choice, so no dialog can open while the menu is
      // pictured.
      page->SetMultiArtistRunner([](QWidget*, const vlmapi::MultiArtistPreset&) { return std::nullopt; });
      QTimer::singleShot(400, [&] {
        // The right margin of 160 takes in the part of the menu that reaches past the window's
        // edge.
        saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, 160, 0)), out_, name);
        // Closing the popup ends the menu, and saved is read once ShowArtistMenu has returned.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      });
      page->ShowArtistMenu();
    } else {
      saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out_, name);
    }
    sheet.DestroyDialog();
    return saved ? 0 : 1;
  }

 private:
  tarvik::ICatalogDatabase* db_;
  vlmapi::CSettingsRecord* settings_;
  QString out_;
};

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  QString out;
  if (int code = vlmtest::StartPictureProgram(argc, argv, &out)) return code;
  auto db = shotscatalog::NewCatalog("track_general_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  const char* bach = "Johann Sebastian Bach";
  // The low byte of the id sets the kind of album: 0x5A0000 ends in 00 and is a media folder's
  // album, while 0x5D0007 further down ends in 07 and is a CD's.
  Album(db.Get(), 0x5A0000, "The Well-Tempered Clavier, Book I", "Lena Marwick",
        {{"Prelude No. 1 in C major, BWV 846", "", bach, Frames(2, 21), 90, 0},
         {"Fugue No. 1 in C major, BWV 846", "", bach, Frames(1, 56), 80, 0},
         {"Prelude No. 2 in C minor, BWV 847", "", bach, Frames(1, 38), 70, 0}});
  // Artists, composers, times and ratings differ from track to track, and the single flag is 1, 0,
  // 1, so the page over all three has neither a common value nor a common tick. The hex escapes in
  // the names end where they should because the letters after them, t and l, are not hex digits.
  Album(db.Get(), 0x5B0000, "Summer Radio Hits", "Various Artists",
        {{"Harbour Lights", "The Tidewater Band", "Mara Quill", Frames(3, 12), 60, 1},
         {"Paper Kites", "Jonas Ferrell", "Jonas Ferrell", Frames(4, 5), 80, 0},
         {"Neon \xC3\x89t\xC3\xA9", "\xC3\x89lodie Varenne", "Luc Ambrose", Frames(3, 47), 0, 1}});
  // The shown name joins the artists with an ampersand, while the stored list needs the pipe to
  // count as a list.
  Album(db.Get(), 0x5C0000, "Duets", "Ann Halden",
        {{"Two Rivers", "Ann Halden & Bob Carrow", "Ann Halden", Frames(3, 30), 70, 1}}, "Ann Halden|Bob Carrow");
  Album(db.Get(), 0x5D0007, "Live at the Old Mill", "The Tidewater Band",
        {{"Opening", "", "Mara Quill", Frames(1, 2), 50, 0}, {"Harbour Lights", "", "Mara Quill", Frames(3, 40), 90, 1}});
  vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);

  Shooter shooter(db.Get(), &settings, out);
  // Failures are added up instead of ending the run, so one bad picture does not cost the others.
  int failures = 0;
  failures += shooter.Shoot(0x5A0000, {1}, 3, "one-track-classical");
  // The track count given here must match the album's: two tracks for this one.
  failures += shooter.Shoot(0x5D0007, {1}, 2, "one-track-cd-album");
  failures += shooter.Shoot(0x5B0000, {0, 1, 2}, 3, "three-tracks-various-artists");
  failures += shooter.Shoot(0x5C0000, {0}, 1, "several-artists-menu", true);
  failures += shooter.Shoot(0x5C0000, {0}, 1, "several-artists-dialog", false, true);
  return failures ? 1 : 0;
}
