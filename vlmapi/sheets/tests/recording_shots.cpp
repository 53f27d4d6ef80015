// Pictures of the recording and volumes pages on a real display, for a person to look at: the
// recording page of a live album, of a studio album, of two albums whose studios differ (grey
// marker, three-state boxes) and of one track (no instrumental box); the volumes page of a
// three-disc set with a row selected, and of a set whose size is not counted (256).
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTest>
#include <cstdio>

#include "disc_sheet_fixture.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "sheets/recording_page.h"
#include "sheets/sheet_fields.h"
#include "sheets/volumes_page.h"
#include "shots_catalog.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/date_format.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;

namespace {

// Fills a new catalog with sample albums, opens the disc sheet over them and saves screen grabs of
// its pages. StoreShotAlbum writes the records first, because the shooter then opens them by id.
// Each shooting method builds its own edit set and sheet, while the catalog, the settings and the
// output folder are shared by them. The methods return a number of failures, which main adds up
// into the exit status.
struct ShotTrack {
  const char* title;
  int seconds;
  // Pairs of field code and value, written at the track's own index. The empty defaults let a row
  // give a title and a length alone.
  std::vector<std::pair<plat::DWORD, std::string>> texts = {};
  std::vector<std::pair<plat::DWORD, int>> ints = {};
};

struct ShotAlbum {
  plat::DWORD id;
  const char* title;
  const char* artist;
  // Written at index 0, which holds the fields of the disc as a whole.
  std::vector<std::pair<plat::DWORD, int>> ints;
  std::vector<ShotTrack> tracks;
};

// Creates the record under the album's id, fills in disc fields and then track fields, and saves
// last, so that one save covers them all.
void StoreShotAlbum(tarvik::ICatalogDatabase* db, const ShotAlbum& album) {
  vlmapi::CRecordRef ref;
  ref.id = album.id;
  if (plat::FAILED(db->CreateRecord(vlmapi::kAlbumRecordKind, album.id, ref.record.ReleaseAndGetAddressOf()))) return;
  ref.SetText(vlmapi::kFieldTitle, 0, album.title);
  ref.SetText(vlmapi::kFieldArtist, 0, album.artist);
  for (const auto& [code, value] : album.ints) ref.SetInt(code, 0, value);
  // Taken from the list itself, so the stored count agrees with the track rows written below.
  ref.SetInt(vlmapi::kFieldTrackCount, 0, static_cast<int>(album.tracks.size()));
  for (size_t i = 0; i < album.tracks.size(); ++i) {
    // Index 0 belongs to the disc, so tracks start at 1: tracks[0] is written at index 1.
    const int n = static_cast<int>(i) + 1;
    const ShotTrack& t = album.tracks[i];
    ref.SetText(vlmapi::kFieldTrackTitle, n, t.title);
    // The field counts 75 units to the second: a track of 252 seconds is stored as 18900.
    ref.SetInt(vlmapi::kFieldTrackTime, n, t.seconds * 75);
    for (const auto& [code, text] : t.texts) ref.SetText(code, n, text.c_str());
    for (const auto& [code, value] : t.ints) ref.SetInt(code, n, value);
  }
  ref.record->Save();
}

// Only the year is given, the other two parts are zero. The cast lets the packed date go into the
// int field lists.
int Date(int year) { return static_cast<int>(vlmimg::PackDate(0, 0, year)); }

class RecordingShooter {
 public:
  RecordingShooter(tarvik::ICatalogDatabase* db, vlmapi::CSettingsRecord* settings, QString out)
      : db_(db), settings_(settings), out_(std::move(out)) {}

  // The sheet over the records (or the selected tracks) with the page of kind P in front.
  template <class P>
  int Shoot(const std::vector<plat::DWORD>& ids, const std::vector<vlmapi::TrackRef>& selection, const char* name,
            int selectRow = -1) {
    // The set and the parameters are declared before the sheet, which gets pointers to both, so
    // they are destroyed after it.
    TestEditSet set;
    set.Open(db_, ids, selection);
    vlmapi::DiscSheetParams params;
    params.database = db_;
    params.settings = settings_;
    // -1 stands for no selected track and gives the sheet of a whole disc; otherwise the first
    // selected track counts.
    params.trackIndex = selection.empty() ? -1 : selection.front().track;
    // Four is the number of tracks on 0x920000, the one album main opens with a track selected.
    params.trackCount = 4;
    vlmapi::CDiscPropSheet sheet(&params, &set);
    if (!sheet.CreateModeless()) return 1;
    QWidget* window = sheet.GetWidget();
    window->show();
    window->activateWindow();
    P* page = nullptr;
    for (int i = 0; i < sheet.GetPageCount() && !page; ++i) {
      // The page is looked up by its type because its tab number depends on the mode: Recording is
      // tab 5 for a disc but tab 3 for a track.
      page = dynamic_cast<P*>(sheet.GetPage(i));
      if (page) sheet.SetActivePage(i);
    }
    // Asking for a page does not prove that it came to the front, so the active page is compared
    // too; otherwise a picture of another page could be saved under this name.
    if (!page || sheet.GetActivePage() != page) {
      std::fprintf(stderr, "recording_shots: %s: the page did not open\n", name);
      return 1;
    }
    // Rows count from 0, so the 1 that main passes selects the second disc in the list; the
    // default of -1 leaves the selection alone.
    if (selectRow >= 0) {
      if (auto* list = vlmtest::Control<QListWidget>(page->GetWidget(), vlmapi::IDC_VOLUMES_LIST)) {
        list->setFocus();
        list->setCurrentRow(selectRow);
      }
    }
    // The grab is taken from the screen, so it has to come before the dialog is destroyed.
    const bool saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out_, name);
    sheet.DestroyDialog();
    return saved ? 0 : 1;
  }

  // A new, empty album: a press on the Tracks tab, which the general page refuses (its message
  // answered as the user would, taking the release); the tab row shows the page that stays.
  int RefusedTab(plat::DWORD id, const char* name) {
    TestEditSet set;
    set.Open(db_, {id});
    vlmapi::DiscSheetParams params;
    params.database = db_;
    params.settings = settings_;
    params.trackIndex = -1;
    vlmapi::CDiscPropSheet sheet(&params, &set);
    if (!sheet.CreateModeless()) return 1;
    QWidget* window = sheet.GetWidget();
    window->show();
    window->activateWindow();
    QTabBar* tabs = sheet.GetTabControl();
    if (!tabs) return 1;
    // The real message box: the user answers it with a click of its own, so the tab row never
    // hears the release.
    QTimer::singleShot(400, [this, window] {
      // Runs while the message box is still open, so this picture shows the sheet together with
      // its message. The box is answered afterwards, which lets the press below return.
      vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out_, "sheet-new-album-tracks-tab-message");
      if (QWidget* box = QApplication::activeModalWidget())
        if (auto* button = box->findChild<QPushButton*>()) QTest::mouseClick(button, Qt::LeftButton);
    });
    // Only a press is sent, with no release. The timer has to be set before this line, because the
    // call does not return while the modal box waits for its answer.
    QTest::mousePress(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    // Takes the pointer off the tab row and lets waiting events run, so that the second picture
    // shows the tabs as they settle.
    QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
    QApplication::processEvents();
    const bool saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out_, name);
    sheet.DestroyDialog();
    return saved ? 0 : 1;
  }

  // The sheet as the user goes from tab to tab: opened, on each of the tabs given, and back on
  // the first page; one picture each ("<name>-<step>-<tab>"), to see that nothing moves.
  int Tour(const std::vector<plat::DWORD>& ids, const std::vector<vlmapi::TrackRef>& selection, const char* name,
           const std::vector<int>& tabs) {
    TestEditSet set;
    set.Open(db_, ids, selection);
    vlmapi::DiscSheetParams params;
    params.database = db_;
    params.settings = settings_;
    params.trackIndex = selection.empty() ? -1 : selection.front().track;
    params.trackCount = 4;
    vlmapi::CDiscPropSheet sheet(&params, &set);
    if (!sheet.CreateModeless()) return 1;
    QWidget* window = sheet.GetWidget();
    window->show();
    window->activateWindow();
    // The first page is put at both ends: tabs {3, 5} become the steps 0, 3, 5, 0 and give four
    // pictures.
    std::vector<int> steps{0};
    steps.insert(steps.end(), tabs.begin(), tabs.end());
    steps.push_back(0);
    int failures = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
      sheet.SetActivePage(steps[i]);
      // Lets the new page lay itself out and paint before it is grabbed.
      QApplication::processEvents();
      // The step number keeps the two pictures of the first page apart, as in
      // "sheet-tour-disc-1-tab0" and "sheet-tour-disc-4-tab0".
      const std::string picture = std::string(name) + "-" + std::to_string(i + 1) + "-tab" + std::to_string(steps[i]);
      // A picture that can't be saved is counted and the tour goes on, so the result may be more
      // than 1.
      if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out_, picture.c_str())) ++failures;
    }
    sheet.DestroyDialog();
    return failures;
  }

 private:
  // Borrowed, like the settings: main declares both before the shooter, so they outlive it.
  tarvik::ICatalogDatabase* db_;
  vlmapi::CSettingsRecord* settings_;
  QString out_;
};

}  // namespace

int main(int argc, char** argv) {
  // Declared first so that it is destroyed last, after the catalog that lies in its folder.
  vlmtest::TempEnv env;
  QString out;
  if (int code = vlmtest::StartPictureProgram(argc, argv, &out)) return code;
  auto db = shotscatalog::NewCatalog("recording_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  using namespace vlmapi;
  // These lists go to each of the album's tracks unchanged, so the tracks agree and the page has
  // one value to show per field.
  const std::vector<std::pair<plat::DWORD, std::string>> liveTexts = {
      {kFieldVenue, "Royal Albert Hall"}, {kFieldTour, "Autumn Nights Tour"}, {kFieldRecordingCity, "London"},
      {kFieldRecordingCountry, "United Kingdom"}, {kFieldRecSource, "Soundboard"}, {kFieldRecQuality, "Excellent"},
      {kFieldGeneration, "Master"}, {kFieldSpars, "DDD"}};
  const std::vector<std::pair<plat::DWORD, int>> liveInts = {{kFieldLive, 1}, {kFieldRecordingDate, Date(1998)}, {kFieldBpm, 124}};
  StoreShotAlbum(db.Get(), {0x910000, "Live at the Royal Albert Hall", "The Tidewater Band", {},
                            {{"Harbour Lights", 252, liveTexts, liveInts},
                             {"Paper Kites", 301, liveTexts, liveInts},
                             {"Northern Line", 275, liveTexts, liveInts}}});
  const std::vector<std::pair<plat::DWORD, std::string>> studioTexts = {
      {kFieldStudio, "Abbey Lane Studio"}, {kFieldRecordingCity, "London"}, {kFieldRecordingCountry, "United Kingdom"},
      {kFieldRecSource, "Master tape"}, {kFieldRecQuality, "Excellent"}, {kFieldSpars, "AAD"}};
  const std::vector<std::pair<plat::DWORD, int>> studioInts = {
      {kFieldRecordingDate, Date(1973)}, {kFieldQuadro, 1}, {kFieldHybridQuadro, 1}, {kFieldRemastered, 1}, {kFieldBpm, 96}};
  StoreShotAlbum(db.Get(), {0x920000, "Dark Water", "Mara Quill", {},
                            {{"Speak to Me", 90, studioTexts, studioInts},
                             {"Breathe Slowly", 163, studioTexts, studioInts},
                             {"On the Run", 216, studioTexts, studioInts},
                             {"Time and Tide", 413, studioTexts, studioInts}}});
  // This album and the next share the mono flag but differ in the live flag, studio, city and
  // country, so one picture shows boxes that agree beside one that differs.
  StoreShotAlbum(db.Get(), {0x930000, "Berlin Sessions", "Jonas Ferrell", {},
                            {{"Wall Song", 244,
                              {{kFieldStudio, "Hansa Tonstudio"}, {kFieldRecordingCity, "Berlin"}, {kFieldRecordingCountry, "Germany"}},
                              {{kFieldMono, 1}, {kFieldLive, 1}}}}});
  StoreShotAlbum(db.Get(), {0x940000, "Munich Sessions", "Jonas Ferrell", {},
                            {{"Isar Morning", 198,
                              {{kFieldStudio, "Musicland"}, {kFieldRecordingCity, "Munich"}, {kFieldRecordingCountry, "Germany"}},
                              {{kFieldMono, 1}, {kFieldLive, 0}}}}});
  // A set of three discs, stored out of order.
  auto disc = [](int number, int size) {
    // Gives the disc-level fields for a place in a set: disc(2, 3) is disc 2 of 3.
    return std::vector<std::pair<plat::DWORD, int>>{{kFieldVolumeDiscNumber, number}, {kFieldDiscsInSet, size}};
  };
  // The lowest id holds disc 2 and the next one disc 1, so neither the ids nor the order of
  // storing gives the order of the discs.
  StoreShotAlbum(db.Get(), {0xA10000, "The Complete Symphonies", "Vienna Chamber Orchestra", disc(2, 3),
                            {{"Symphony No. 3 in E-flat major, Op. 55 \"Eroica\": I. Allegro con brio", 1080},
                             {"II. Marcia funebre: Adagio assai", 960},
                             {"III. Scherzo: Allegro vivace", 340},
                             {"IV. Finale: Allegro molto", 700},
                             {"Symphony No. 4 in B-flat major, Op. 60: I. Adagio - Allegro vivace", 680}}});
  StoreShotAlbum(db.Get(), {0xA20000, "The Complete Symphonies", "Vienna Chamber Orchestra", disc(1, 3),
                            {{"Symphony No. 1 in C major, Op. 21: I. Adagio molto - Allegro con brio", 560},
                             {"II. Andante cantabile con moto", 480},
                             {"III. Menuetto: Allegro molto e vivace", 230},
                             {"IV. Finale: Adagio - Allegro molto e vivace", 350},
                             {"Symphony No. 2 in D major, Op. 36: I. Adagio molto", 740}}});
  StoreShotAlbum(db.Get(), {0xA30000, "The Complete Symphonies", "Vienna Chamber Orchestra", disc(3, 3),
                            {{"Symphony No. 9 in D minor, Op. 125: I. Allegro ma non troppo", 960},
                             {"II. Molto vivace", 720},
                             {"III. Adagio molto e cantabile", 1020},
                             {"IV. Presto - Allegro assai (Ode to Joy)", 1440}}});
  // A set whose size is not counted.
  StoreShotAlbum(db.Get(), {0xB10000, "Radio Archive", "Various Artists", disc(1, 256),
                            {{"Morning Show, 12 May", 3540}, {"Evening Concert", 1800}}});
  // At 3601 seconds this disc runs just past one hour.
  StoreShotAlbum(db.Get(), {0xB20000, "Radio Archive", "Various Artists", disc(2, 256),
                            {{"Late Night Jazz", 3601}}});
  // The disc numbers jump from 2 to 7, and the first track has a length of zero.
  StoreShotAlbum(db.Get(), {0xB30000, "Radio Archive", "Various Artists", disc(7, 256),
                            {{"Sunday Service", 0}, {"News at Noon", 600}}});
  vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);

  RecordingShooter shooter(db.Get(), &settings, out);
  int failures = 0;
  failures += shooter.Shoot<CRecordingPage>({0x910000}, {}, "recording-live-album");
  failures += shooter.Shoot<CRecordingPage>({0x920000}, {}, "recording-studio-album");
  failures += shooter.Shoot<CRecordingPage>({0x930000, 0x940000}, {}, "recording-two-albums-differ");
  failures += shooter.Shoot<CRecordingPage>({0x920000}, {{0, 1}}, "recording-one-track");
  failures += shooter.Shoot<CVolumesPage>({0xA10000, 0xA20000, 0xA30000}, {}, "volumes-three-disc-set", 1);
  failures += shooter.Shoot<CVolumesPage>({0xB10000, 0xB20000, 0xB30000}, {}, "volumes-set-of-256");
  // Disc mode: General, then Credits (tab 3) and Recording (tab 5); track mode: Track, then
  // Credits (tab 1) and Recording (tab 3).
  failures += shooter.Tour({0x920000}, {}, "sheet-tour-disc", {3, 5});
  {
    // Saved without a title or an artist, unlike the albums above, which is what makes the general
    // page refuse to let go in RefusedTab.
    vlmapi::CRecordRef empty;
    if (db->CreateRecord(vlmapi::kAlbumRecordKind, 0xC10000, empty.record.ReleaseAndGetAddressOf()) != plat::S_OK ||
        empty.record->Save() != plat::S_OK)
      return 1;
  }
  failures += shooter.RefusedTab(0xC10000, "sheet-new-album-tracks-tab-refused");
  failures += shooter.Tour({0x920000}, {{0, 1}}, "sheet-tour-track", {1, 3});
  // The sum can exceed 1, so it is reduced to a plain 0 or 1 for the exit status.
  return failures ? 1 : 0;
}
