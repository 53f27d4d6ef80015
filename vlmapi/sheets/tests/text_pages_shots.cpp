// Pictures of the comments and lyrics pages on a real display, for a person to look at: an album's
// review of several paragraphs, two albums whose reviews differ (the grey marker), one track's
// notes; the lyrics of a sung track, of an instrumental track (read-only on grey) and of several
// tracks that differ (disabled, a three-state box).
#include <QApplication>
#include <QTest>
#include <cstdio>

#include "disc_sheet_fixture.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "sheets/comments_page.h"
#include "sheets/lyrics_page.h"
#include "sheets/sheet_fields.h"
#include "shots_catalog.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;

namespace {

// These ids are fixed here so that ShotsAlbum can create the records under them and main can name
// the same albums again in its shots.
constexpr plat::DWORD kShotsAlbum = 0x8A0000;
constexpr plat::DWORD kShotsReissue = 0x8B0000;

// The doubled \r\n leaves an empty line between paragraphs.
constexpr const char* kShotsReview =
    "Recorded over three winter nights in a harbour chapel, Night Ferry is the choir's most intimate "
    "record yet. The voices sit close to the microphones, and you can hear the building breathe "
    "between the verses.\r\n"
    "\r\n"
    "The first side keeps to the old hymns, sung almost without accompaniment; the drone that opens "
    "\"Overture\" returns under \"Harbour Lights\" and binds the songs together.\r\n"
    "\r\n"
    "The second side turns darker. \"Ballad of the Keeper\" is the centrepiece: eight minutes that "
    "grow from a single voice to the full choir and fall back to silence.\r\n"
    "\r\n"
    "An essential record for anyone who loves choral music outside the concert hall.";

// A track has no number of its own: its place in the vector decides it, so reordering the entries
// in main changes which track each shot selects.
struct ShotsTrack {
  const char* title;
  const char* lyrics;
  int instrumental;
};

// Stores one album in which everything but the id, the review and the tracks is the same on each
// call. main passes the same tracks twice, so its two albums differ only in the review. If the
// record can't be created, nothing is stored and the caller isn't told.
void ShotsAlbum(tarvik::ICatalogDatabase* db, plat::DWORD id, const char* review, const std::vector<ShotsTrack>& tracks) {
  vlmapi::CRecordRef ref;
  ref.id = id;
  if (plat::FAILED(db->CreateRecord(vlmapi::kAlbumRecordKind, id, ref.record.ReleaseAndGetAddressOf()))) return;
  ref.SetText(vlmapi::kFieldTitle, 0, "Night Ferry");
  ref.SetText(vlmapi::kFieldArtist, 0, "The Lantern Choir");
  ref.SetText(vlmapi::kFieldComment, 0, review);
  // The doubled backslash puts a backslash and the letter n into the text, not a line break.
  ref.SetText(vlmapi::kFieldCddbExtended, 0, "YEAR: 1998\\nRecorded live at St. Brendan's, Kilcross.");
  ref.SetText(vlmapi::kFieldKeywords, 0, "choir, hymns, winter, live");
  ref.SetText(vlmapi::kFieldReviewSource, 0, "Folk Monthly, March 1999");
  ref.SetInt(vlmapi::kFieldTrackCount, 0, static_cast<int>(tracks.size()));
  for (size_t i = 0; i < tracks.size(); ++i) {
    // Index 0 carries the album's own values, so tracks are stored from 1: tracks[0] goes under
    // index 1.
    const int n = static_cast<int>(i) + 1;
    ref.SetText(vlmapi::kFieldTrackTitle, n, tracks[i].title);
    ref.SetText(vlmapi::kFieldLyrics, n, tracks[i].lyrics);
    ref.SetInt(vlmapi::kFieldInstrumental, n, tracks[i].instrumental);
  }
  // Same field as the album's review, but under index 3, which gives the third track notes of its
  // own.
  ref.SetText(vlmapi::kFieldComment, 3, "Sung by the keeper's granddaughter, the last verse by the whole choir.");
  ref.record->Save();
}

// Borrows the database and the settings; both must outlive the shooter.
class TextPagesShooter {
 public:
  TextPagesShooter(tarvik::ICatalogDatabase* db, vlmapi::CSettingsRecord* settings, QString out)
      : db_(db), settings_(settings), out_(std::move(out)) {}

  // The sheet over the albums (tracks of the first when given), with the page of type P shown.
  template <class P>
  int Shoot(const std::vector<plat::DWORD>& ids, const std::vector<int>& tracks, int trackCount, const char* name) {
    // The sheet gets pointers to the set and to params, so both are declared before it and are
    // destroyed after it.
    TestEditSet set;
    std::vector<vlmapi::TrackRef> selection;
    // The 0 picks the first entry of ids, and t counts tracks from 0, one less than the index
    // ShotsAlbum stores under. With no tracks the selection stays empty and the sheet covers whole
    // albums.
    for (int t : tracks) selection.push_back({0, t});
    set.Open(db_, ids, selection);
    vlmapi::DiscSheetParams params;
    params.database = db_;
    params.settings = settings_;
    // Of several tracks only the first is named here; the full choice is in the selection. -1
    // stands for no track.
    params.trackIndex = tracks.empty() ? -1 : tracks.front();
    params.trackCount = trackCount;
    vlmapi::CDiscPropSheet sheet(&params, &set);
    if (!sheet.CreateModeless()) return 1;
    QWidget* window = sheet.GetWidget();
    window->show();
    window->activateWindow();
    P* page = nullptr;
    // The page is found by its type, so the shot doesn't depend on the order of the sheet's pages.
    // A sheet without such a page counts as a failed shot.
    for (int i = 0; i < sheet.GetPageCount() && !page; ++i) page = dynamic_cast<P*>(sheet.GetPage(i));
    if (!page || !sheet.SetActivePage(page)) return 1;
    // The picture is taken from the screen, so it must come before the dialog is destroyed.
    const bool saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out_, name);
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
  auto db = shotscatalog::NewCatalog("text_pages_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  // The last entry has both words and the instrumental flag, so its read-only lyrics page still
  // has text to show.
  const std::vector<ShotsTrack> tracks{
      {"Overture", "", 1},
      {"Harbour Lights",
       "When the harbour lights are burning\r\nand the tide is running low,\r\nI will row out to the "
       "ferry\r\nwhere the winter waters go.\r\n\r\nHold the lantern, hold it steady,\r\nlet the bells ring "
       "through the rain;\r\nevery light along the harbour\r\ncalls the sailors home again.",
       0},
      {"Ballad of the Keeper", "The keeper climbs the hundred stairs\r\nas evening falls on Kilcross.", 0},
      {"Drone for the Drowned", "(wordless; the choir hums the hymn tune)", 1},
  };
  ShotsAlbum(db.Get(), kShotsAlbum, kShotsReview, tracks);
  ShotsAlbum(db.Get(), kShotsReissue, "The 2008 reissue adds two rehearsal takes.", tracks);
  vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);

  TextPagesShooter shooter(db.Get(), &settings, out);
  // Each shot adds 0 or 1, so one failure doesn't stop the later shots but still makes the program
  // return 1.
  int failures = 0;
  failures += shooter.Shoot<vlmapi::CCommentsPage>({kShotsAlbum}, {}, -1, "comments-one-album");
  failures += shooter.Shoot<vlmapi::CCommentsPage>({kShotsAlbum, kShotsReissue}, {}, -1, "comments-two-albums-differ");
  // Track 2 counted from 0 is "Ballad of the Keeper", stored under index 3, where ShotsAlbum put
  // the track's notes.
  failures += shooter.Shoot<vlmapi::CCommentsPage>({kShotsAlbum}, {2}, 4, "comments-one-track");
  failures += shooter.Shoot<vlmapi::CLyricsPage>({kShotsAlbum}, {1}, 4, "lyrics-one-track");
  failures += shooter.Shoot<vlmapi::CLyricsPage>({kShotsAlbum}, {3}, 4, "lyrics-instrumental");
  // The flags of these three tracks are 1, 0 and 0 and their lyrics differ, so neither has one
  // common value to show.
  failures += shooter.Shoot<vlmapi::CLyricsPage>({kShotsAlbum}, {0, 1, 2}, 4, "lyrics-several-tracks");
  return failures ? 1 : 0;
}
