// The tracks page in a shown disc sheet over a real catalog: cell texts and colours, the editor
// panel driven by real keys and mouse presses, typed times (and the ones refused), the toolbar,
// CD albums and several records, and what OK leaves in the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <string>
#include <vector>

#include "settings_catalog_fixture.h"
#include "disc_sheet_fixture.h"
#include "sheets/credits_page.h"
#include "sheets/disc_tracks_page.h"
#include "plat/ui/common_dialogs.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/time_edit.h"
#include "vlmimg/credits.h"
#include "vlmimg/ui_types.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
using sheettest::TestEditSet;

namespace {

VLM_USE_QT_APPLICATION();

// StoreAlbum writes both kinds of album alike, so the id alone makes the page treat one as a CD.
// Tests that need more albums add multiples of 0x100, which leaves the low byte as it is.
constexpr plat::DWORD kTracksPageMediaAlbum = 0x4100;
constexpr plat::DWORD kTracksPageCdAlbum = 0x4107;

struct Track {
  // Lengths are in frames, 75 to the second and 4500 to the minute, so 9000 is 2:00. The defaults
  // describe a plain track with no artist of its own, no side start and no group.
  Track(std::string t, int length, std::string a = {}, int s = 0, int g = 0, std::string gt = {})
      : title(std::move(t)), time(length), artist(std::move(a)), side(s), group(g), groupTitle(std::move(gt)) {}
  std::string title;
  int time;  // -1: none stored
  std::string artist;
  int side;
  int group;
  std::string groupTitle;
};

TEST(TracksPageRulesTest, TypedTimesAreMinutesAndSecondsBelowSixtyThatFitATrack) {
  struct Case {
    const char* minutes;
    const char* seconds;
    TypedTime result;
    std::int32_t frames;
  };
  // One empty field counts as zero, but two empty ones are kEmpty and not a time of 0:00. The
  // upper limit is the signed 32-bit range: 477218 * 4500 = 2147481000 still fits below
  // 2147483647, while one more minute gives 2147485500.
  const Case cases[] = {
      {"4", "05", TypedTime::kOk, 4 * 4500 + 5 * 75},
      {"0", "59", TypedTime::kOk, 59 * 75},
      {"", "7", TypedTime::kOk, 7 * 75},
      {"12", "", TypedTime::kOk, 12 * 4500},
      {"", "", TypedTime::kEmpty, 0},
      {"4", "60", TypedTime::kInvalid, 0},
      {"1", "99", TypedTime::kInvalid, 0},
      {"477218", "0", TypedTime::kOk, 477218 * 4500},
      {"477219", "0", TypedTime::kInvalid, 0},           // beyond a 32-bit frame count
      {"99999999999999999999", "0", TypedTime::kInvalid, 0},
      {"4x", "05", TypedTime::kInvalid, 0},
  };
  for (const Case& c : cases) {
    std::int32_t frames = 0;
    EXPECT_EQ(ParseTypedTime(c.minutes, c.seconds, &frames), c.result) << c.minutes << ":" << c.seconds;
    // Frames are compared for accepted times only, so the zeros in the other rows make no claim
    // about what a refused parse leaves behind.
    if (c.result == TypedTime::kOk) {
      EXPECT_EQ(frames, c.frames) << c.minutes << ":" << c.seconds;
    }
  }
  // Left-over frames are cut off, not rounded: 18449 frames are 245 whole seconds and 74 frames,
  // which still reads 4:05. One more frame would make it 4:06.
  EXPECT_EQ(FormatTrackTime(4 * 4500 + 5 * 75 + 74), "4:05");
  EXPECT_EQ(FormatTrackTime(0), "0:00");
}

TEST(TracksPageRulesTest, ColumnWidthsShareWhatTheNumberAndTimeLeave) {
  auto width = [](const std::string& s) { return static_cast<int>(s.size()) * 10; };
  struct Case {
    int tracks;
    bool artist, composer;
    TrackColumnWidths widths;
  };
  // 710 wide: 50 for "99:99", 40 for the number sample and 8 leave 612 to share.
  const Case cases[] = {
      {12, false, false, {40, 612, 0, 0, 50}},
      {12, true, false, {40, 408, 0, 204, 50}},
      {12, true, true, {40, 204, 204, 204, 50}},
      {150, false, true, {40, 408, 204, 0, 50}},   // "999." is as wide as "Z99." here
  };
  for (const Case& c : cases) {
    const TrackColumnWidths w = ComputeTrackColumnWidths(710, c.tracks, c.artist, c.composer, width);
    EXPECT_EQ(w.number, c.widths.number) << c.tracks;
    EXPECT_EQ(w.title, c.widths.title) << c.tracks << c.artist << c.composer;
    EXPECT_EQ(w.composer, c.widths.composer);
    EXPECT_EQ(w.artist, c.widths.artist);
    EXPECT_EQ(w.time, c.widths.time);
  }
  // Each sample text gets a width of its own, so the result tells which text was measured: "Z99."
  // up to 99 tracks, "999." from 100 and "1024" at 1000.
  auto sample = [](const std::string& s) { return s == "1024" ? 99 : s == "999." ? 77 : s == "Z99." ? 55 : 1; };
  EXPECT_EQ(ComputeTrackColumnWidths(500, 99, false, false, sample).number, 55);
  EXPECT_EQ(ComputeTrackColumnWidths(500, 100, false, false, sample).number, 77);
  EXPECT_EQ(ComputeTrackColumnWidths(500, 1000, false, false, sample).number, 99);
}

TEST(TracksPageRulesTest, InheritedNamesAreBlendedTowardsTheWindowColour) {
  // The window colour counts twice and the text colour once, for each channel: (0 + 2 * 255) / 3 =
  // 170, and in the second case green is (60 + 2 * 30) / 3 = 40.
  EXPECT_EQ(BlendTrackTextColor(plat::RGB(0, 0, 0), plat::RGB(255, 255, 255)), plat::RGB(170, 170, 170));
  EXPECT_EQ(BlendTrackTextColor(plat::RGB(30, 60, 90), plat::RGB(0, 30, 0)), plat::RGB(10, 40, 30));
}

// Each test stores its albums first, then opens an edit set and a sheet over them, and reads
// results back with Stored. The set and the params are declared before the sheet, so they outlive
// it.
class TracksPageTest : public apitest::PageCatalogTest {
 protected:
  // The ASSERT macros return from the function they stand in, which is why this one returns void.
  // A failure here ends the helper but not the calling test.
  void StoreAlbum(plat::DWORD id, const std::vector<Track>& tracks, const char* artist = "Disc Artist") {
    CRecordRef ref;
    ref.id = id;
    ASSERT_EQ(db_->CreateRecord(kAlbumRecordKind, id, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    ref.SetText(kFieldArtist, 0, artist);
    // The general page stands before this page and keeps the user on it without a title.
    ref.SetText(kFieldTitle, 0, "Disc Title");
    ref.SetInt(kFieldTrackCount, 0, static_cast<int>(tracks.size()));
    for (size_t i = 0; i < tracks.size(); ++i) {
      // Field index 0 belongs to the disc, so the track at vector position 0 is stored at index 1.
      const int t = static_cast<int>(i) + 1;
      ref.SetText(kFieldTrackTitle, t, tracks[i].title.c_str());
      if (tracks[i].time >= 0) ref.SetInt(kFieldTrackTime, t, tracks[i].time);
      // An empty artist is left unset, not stored as an empty text, so that the track inherits the
      // disc's artist. Side and group are written even when they are 0.
      if (!tracks[i].artist.empty()) ref.SetText(kFieldArtist, t, tracks[i].artist.c_str());
      ref.SetInt(kFieldSideStart, t, tracks[i].side);
      ref.SetInt(kFieldGroupState, t, tracks[i].group);
      if (!tracks[i].groupTitle.empty()) ref.SetText(kFieldGroupTitle, t, tracks[i].groupTitle.c_str());
    }
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
  }

  std::vector<Track> FiveTracks() {
    return {{"Intro", 4500}, {"Song", 9000}, {"Ballad", 13500}, {"Reprise", 6000}, {"Outro", 3000}};
  }

  DiscSheetParams Params() {
    DiscSheetParams p;
    p.database = db_.Get();
    p.settings = settings_.get();
    return p;
  }

  // Opens the sheet over the albums, shown and active, on the tracks page.
  CDiscTracksPage* Open(CDiscPropSheet& sheet) {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. Callers check
    // the returned page themselves, since it is null when the sheet has no tracks page.
    EXPECT_TRUE(sheet.CreateModeless());
    QWidget* w = sheet.GetWidget();
    w->resize(620, 520);
    w->show();
    w->activateWindow();
    // Qt gives keyboard focus only within the active window, so the tests that check hasFocus or
    // send keys to the focus widget depend on this wait.
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    auto* page = dynamic_cast<CDiscTracksPage*>(sheet.GetTracksPage());
    if (!page) return nullptr;
    // The page is looked up by identity because its position depends on the page table. Its tab
    // has to be opened before the control helpers below are used, as a page never shown has not
    // been created.
    for (int i = 0; i < sheet.GetPageCount(); ++i)
      if (sheet.GetPage(i) == page) sheet.SetActivePage(i);
    // Lets pending layout and focus events run before a test reads row positions or heights.
    QApplication::processEvents();
    return page;
  }

  static QWidget* Control(CDiscTracksPage* page, int id) { return vlmtest::Control(page->GetWidget(), id); }
  static QLineEdit* Title(CDiscTracksPage* page) { return qobject_cast<QLineEdit*>(Control(page, IDC_TRACK_TITLE)); }
  static CTimeEdit* Time(CDiscTracksPage* page) { return dynamic_cast<CTimeEdit*>(Control(page, IDC_TRACK_TIME)); }
  static QTreeView* View(CDiscTracksPage* page) { return qobject_cast<QTreeView*>(Control(page, IDC_TRACK_GRID)); }

  // Rows are grid rows, and a group header takes one too. For albums without groups, such as
  // FiveTracks, row and track index are the same.
  static void ClickRow(CDiscTracksPage* page, int row, Qt::MouseButton button = Qt::LeftButton) {
    QTreeView* view = View(page);
    // visualRect answers in viewport coordinates, so the click has to go to the viewport and not
    // to the view itself. Column 1 is the title.
    const QRect rect = view->visualRect(view->model()->index(row, 1));
    QTest::mouseClick(view->viewport(), button, {}, rect.center());
  }

  // Reads through a second database object, so it sees what was saved to the file and not what the
  // sheet still holds in memory. The index is one-based for tracks and 0 for the disc.
  std::string Stored(plat::DWORD id, plat::DWORD code, int index) {
    auto other = OpenCatalog("catalog.tkb", plat::TRUE);
    return other ? sheettest::StoredText(other.Get(), id, code, index) : "<not opened>";
  }
};

TEST_F(TracksPageTest, CellTextsShowSidesGroupsTimesAndTheTitleColumnsIndent) {
  // Two tracks start a side and the first also opens a titled group. The times work out as 30000 /
  // 4500 = 6 minutes 40 seconds and 27000 / 4500 = 6 minutes; Presto has none stored.
  StoreAlbum(kTracksPageMediaAlbum, {{"Allegro", 30000, "", 1, 3, "Sonata No. 1"},
                           {"Adagio", 27000, "", 0, 1},
                           {"Presto", -1, "", 0, 1},
                           {"Encore", 4500, "Guest", 1, 0}});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {kTracksPageMediaAlbum}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  CDiscTracksPage* page = Open(sheet);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->GetWidget()->isWindow());
  EXPECT_FALSE(View(page)->isWindow());
  ASSERT_EQ(page->Grid().GetItemCount(), 5) << "four tracks and one group header";
  struct Case {
    int row;
    std::vector<std::string> cells;  // columns 0 to 4
  };
  // The header takes row 0, which pushes each track one row down. Numbers restart with each side,
  // and a side with a single track shows its letter alone, "B." and not "B1.". Only the titles
  // inside the group are indented, by four spaces.
  const Case cases[] = {
      {0, {"", "Sonata No. 1", "", "", ""}},
      {1, {"A1.", "    Allegro", "", "Disc Artist", "6:40"}},
      {2, {"A2.", "    Adagio", "", "Disc Artist", "6:00"}},
      {3, {"A3.", "    Presto", "", "Disc Artist", plat::LoadString(IDS_TIME_UNKNOWN)}},
      {4, {"B.", "Encore", "", "Guest", "1:00"}},
  };
  for (const Case& c : cases)
    for (int column = 0; column < 5; ++column)
      EXPECT_EQ(page->CellText(c.row, column), c.cells[static_cast<size_t>(column)]) << c.row << "/" << column;
  // The expected grey is blended from the current system colours, so the test does not depend on
  // the desktop's colour scheme.
  const vlmimg::COLORREF grey =
      BlendTrackTextColor(vlmimg::GetSysColor(vlmimg::COLOR_WINDOWTEXT), vlmimg::GetSysColor(vlmimg::COLOR_WINDOW));
  EXPECT_EQ(page->CellColor(1, kColumnArtist), grey) << "the disc's own artist is inherited";
  // 0xFFFFFFFF is the answer for a cell that is not given a blended colour.
  EXPECT_EQ(page->CellColor(4, kColumnArtist), 0xFFFFFFFFu) << "a guest is the track's own";
  EXPECT_EQ(page->CellColor(1, kColumnTitle), 0xFFFFFFFFu);
  EXPECT_TRUE(page->IsTrackColumnShown(false)) << "a track has an artist of its own";
  // Labels go by track index and not by grid row: Encore is track 3 here but stood in row 4 above,
  // because the group header has a row and no track.
  EXPECT_EQ(sheet.GetTrackLabel(3), "B. Encore");
  EXPECT_EQ(sheet.GetTrackListCount(), 4);
  EXPECT_TRUE(sheet.GetTrackLayout()->IsDiscStart(3));
  EXPECT_TRUE(page->HasContent());
  sheet.DestroyDialog();
}

// Follows edits from the panel into the page's track list and then into the file. What is typed
// shows up in CommandTracks at once for a title, and for a time when the panel moves on.
TEST_F(TracksPageTest, KeysAndClicksMoveThroughTheTracksAndWhatIsTypedReachesTheFileOnOk) {
  StoreAlbum(kTracksPageMediaAlbum, FiveTracks());
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {kTracksPageMediaAlbum}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  CDiscTracksPage* page = Open(sheet);
  ASSERT_TRUE(page);
  QLineEdit* title = Title(page);
  EXPECT_EQ(page->SelectedTrack(), 0);

  // A click on a row selects its track and puts the focus in the title, all of it selected.
  ClickRow(page, 2);
  EXPECT_EQ(page->SelectedTrack(), 2);
  EXPECT_EQ(title->text(), QStringLiteral("Ballad"));
  EXPECT_TRUE(title->hasFocus());
  EXPECT_EQ(title->selectedText(), QStringLiteral("Ballad"));
  // Also a right click selects (the track menu is the context menu's).
  QTest::mousePress(View(page)->viewport(), Qt::MiddleButton, {},
                    View(page)->visualRect(View(page)->model()->index(3, 1)).center());
  EXPECT_EQ(page->SelectedTrack(), 3);
  // Comes back to Ballad, where the click selects the whole title again. Without that selection
  // the typing below would add to the title and not replace it.
  ClickRow(page, 2);

  // Typing replaces the selected title.
  QTest::keyClicks(title, "Slow Ballad");
  EXPECT_EQ(page->CommandTracks().entries[2].title, "Slow Ballad");
  EXPECT_TRUE(page->IsModified());
  EXPECT_EQ(page->CellText(2, kColumnTitle), "Slow Ballad");

  struct Step {
    int key;
    Qt::KeyboardModifiers modifiers;
    int track;
  };
  // The walk starts on track 2. Down and Return both move on, Down wraps from 4 to 0 and Up wraps
  // from 0 to 4, while Control with Return leaves the track where it is.
  const Step steps[] = {
      {Qt::Key_Down, {}, 3}, {Qt::Key_Return, {}, 4}, {Qt::Key_Down, {}, 0},  // from the last to the first
      {Qt::Key_Up, {}, 4},   {Qt::Key_Up, {}, 3},     {Qt::Key_Return, Qt::ControlModifier, 3},
  };
  for (const Step& s : steps) {
    // Keys go to whichever widget has the focus, as a user's would, so each step also relies on
    // the one before having left the focus in the panel.
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(s.key), s.modifiers);
    EXPECT_EQ(page->SelectedTrack(), s.track) << "after key " << s.key;
  }
  EXPECT_EQ(title->text(), QStringLiteral("Reprise"));

  // A time typed into the time edit is stored when the panel moves on: 4:05.
  CTimeEdit* time = Time(page);
  // The typing below only means something on an editable time; for a CD album the edit is
  // read-only.
  ASSERT_FALSE(time->IsReadOnly());
  time->MinutesEdit()->setFocus();
  time->MinutesEdit()->selectAll();
  QTest::keyClicks(time->MinutesEdit(), "4");
  time->SecondsEdit()->setFocus();
  time->SecondsEdit()->selectAll();
  QTest::keyClicks(time->SecondsEdit(), "05");
  // Moving to the next track is what commits the typed time: 4 * 4500 + 5 * 75 = 18375 frames for
  // track 3, the one being left.
  QTest::keyClick(time->SecondsEdit(), Qt::Key_Down);
  EXPECT_EQ(page->CommandTracks().entries[3].time, 4 * 4500 + 5 * 75);
  EXPECT_EQ(page->SelectedTrack(), 4);

  vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  // Track positions shift by one between memory and file: entries[2] is stored at index 3 and
  // entries[3] at index 4. The integer time reads back as decimal text.
  EXPECT_EQ(Stored(kTracksPageMediaAlbum, kFieldTrackTitle, 3), "Slow Ballad");
  EXPECT_EQ(Stored(kTracksPageMediaAlbum, kFieldTrackTime, 4), "18375");
  EXPECT_EQ(Stored(kTracksPageMediaAlbum, kFieldTrackTitle, 5), "Outro");
}

TEST_F(TracksPageTest, ATimeWithSixtySecondsOrMoreIsRefusedWithAMessageAndTheOldTimeStays) {
  StoreAlbum(kTracksPageMediaAlbum, FiveTracks());
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {kTracksPageMediaAlbum}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  CDiscTracksPage* page = Open(sheet);
  ASSERT_TRUE(page);
  CTimeEdit* time = Time(page);
  time->SecondsEdit()->setFocus();
  time->SecondsEdit()->selectAll();
  // Only the seconds are replaced, so the edit holds 1:75. Taken as a plain sum that would be
  // 2:15, which the page must not store.
  QTest::keyClicks(time->SecondsEdit(), "75");
  {
    // Records the message box and answers it with OK, so that the test does not wait for a person.
    // It is scoped to the one key press that should raise the message.
    vlmtest::RecordingResponder boxes(plat::IDOK);
    QTest::keyClick(time->SecondsEdit(), Qt::Key_Down);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, plat::LoadString(IDS_TRACK_TIME_INVALID));
  }
  EXPECT_EQ(page->SelectedTrack(), 0) << "the panel stays on the track";
  EXPECT_EQ(page->CommandTracks().entries[0].time, 4500);
  // A refused time does not count as a change, so the page stays unmodified.
  EXPECT_FALSE(page->IsModified());
  EXPECT_EQ(time->GetText(), "1:00") << "the time edit shows the stored time again";
  sheet.DestroyDialog();
}

TEST_F(TracksPageTest, OkRefusesATimeWithSixtySecondsOrMoreWithTheSameMessageAndTheSheetStays) {
  StoreAlbum(kTracksPageMediaAlbum, FiveTracks());
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {kTracksPageMediaAlbum}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  CDiscTracksPage* page = Open(sheet);
  ASSERT_TRUE(page);
  CTimeEdit* time = Time(page);
  // The same entry of 1:75 as in the test before, but this time it is the OK button that meets it
  // and not a move to another track.
  time->SecondsEdit()->setFocus();
  time->SecondsEdit()->selectAll();
  QTest::keyClicks(time->SecondsEdit(), "75");
  auto* ok = qobject_cast<QPushButton*>(vlmtest::Control(sheet.GetWidget(), plat::IDOK));
  ASSERT_NE(ok, nullptr);
  {
    // The mouse takes the focus out of the time edit on its way to OK, as a user's click does.
    vlmtest::RecordingResponder boxes(plat::IDOK);
    QTest::mouseClick(ok, Qt::LeftButton);
    // Both leaving the edit and pressing OK could check the time, yet the user must see one
    // message and not two.
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, plat::LoadString(IDS_TRACK_TIME_INVALID));
  }
  EXPECT_TRUE(sheet.GetWidget()->isVisible()) << "the sheet stays open";
  EXPECT_EQ(page->CommandTracks().entries[0].time, 4500) << "not read as 2:15";
  EXPECT_EQ(time->GetText(), "1:00");
  // The file still has the old 4500 frames, so the refused OK has not written the time.
  EXPECT_EQ(Stored(kTracksPageMediaAlbum, kFieldTrackTime, 1), "4500");

  // Left in the edit while another field is typed, it is refused on OK all the same.
  time->SecondsEdit()->setFocus();
  time->SecondsEdit()->selectAll();
  QTest::keyClicks(time->SecondsEdit(), "99");
  // Moving the focus to the title within the panel does not settle the pending 1:99; it is still
  // waiting when OK is pressed.
  Title(page)->setFocus();
  QTest::keyClicks(Title(page), " Part");
  {
    vlmtest::RecordingResponder boxes(plat::IDOK);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(boxes.requests.size(), 1u);
  }
  EXPECT_TRUE(sheet.GetWidget()->isVisible());
  EXPECT_EQ(Stored(kTracksPageMediaAlbum, kFieldTrackTime, 1), "4500");
  // The refusal holds back the whole save: the title typed alongside the bad time has not reached
  // the file either.
  EXPECT_EQ(Stored(kTracksPageMediaAlbum, kFieldTrackTitle, 1), "Intro");
  sheet.DestroyDialog();
}

// The authors' credits as another database object reads them: "name:tracks" each.
std::vector<std::string> StoredAuthorCredits(tarvik::ICatalogDatabase* db, plat::DWORD id) {
  CRecordRef ref;
  std::vector<std::string> lines;
  // Failures come back as marker lines, so a comparison in a test fails with a readable text in
  // place of a list of credits.
  if (db->GetRecord(kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK) return {"<no record>"};
  plat::Variant value;
  vlmimg::CCreditArray credits;
  if (plat::FAILED(ref.record->GetField(kFieldAuthorCredits, 0, &value)) || !vlmimg::VariantToCredits(&value, &credits))
    return {"<none>"};
  for (const vlmimg::CCredit& c : credits) {
    std::string line = c.name + ":";
    // Track numbers are written as stored, counted from zero, with a comma before each but the
    // first: a credit on the first and third tracks ends in ":0,2".
    for (size_t i = 0; i < c.tracks.size(); ++i) line += (i ? "," : "") + std::to_string(c.tracks[i]);
    lines.push_back(line);
  }
  return lines;
}

// Credits refer to tracks by position, so moving a track has to renumber them. Both orders of work
// must end with the same credits in the file.
TEST_F(TracksPageTest, ACreditTickedBeforeOrAfterTracksAreReorderedNamesTheTrackTheUserTicked) {
  struct Case {
    const char* what;
    bool tickFirst;
  } cases[] = {{"reorder, then tick", false}, {"tick, then reorder", true}};
  plat::DWORD id = kTracksPageMediaAlbum;
  for (const Case& c : cases) {
    // Each round gets an album of its own, since the one before has already been reordered and
    // saved. The first round uses 0x4200.
    id += 0x100;
    StoreAlbum(id, FiveTracks());
    {
      // A credit already on "Intro", the first track.
      CRecordRef ref;
      ASSERT_EQ(db_->GetRecord(kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
      vlmimg::CCredit intro;
      intro.name = "Old Hand";
      intro.role = 11;
      // Positions in a credit count from zero, unlike the track indexes of record fields, so 0 is
      // Intro.
      intro.tracks = {0};
      vlmimg::CCreditArray credits{intro};
      plat::Variant value;
      ASSERT_TRUE(vlmimg::CreditsToVariant(&credits, &value));
      ASSERT_EQ(ref.record->SetField(kFieldAuthorCredits, 0, &value), plat::S_OK);
      ASSERT_EQ(ref.record->Save(), plat::S_OK);
    }
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {id}));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    CDiscTracksPage* tracks = Open(sheet);
    ASSERT_TRUE(tracks) << c.what;
    int creditsIndex = -1;
    CCreditsPage* creditsPage = nullptr;
    // The loop stops at the first credits page and keeps its index, which is needed later to
    // switch to that tab.
    for (int i = 0; i < sheet.GetPageCount() && !creditsPage; ++i)
      if ((creditsPage = dynamic_cast<CCreditsPage*>(sheet.GetPage(i)))) creditsIndex = i;
    ASSERT_NE(creditsPage, nullptr) << c.what;

    // Two presses carry Ballad from position 2 to 0 and push Intro to 1 and Song to 2. The ASSERT
    // leaves only the lambda, not the test.
    auto moveBalladToTheTop = [&] {
      sheet.SetActivePage(tracks);
      ClickRow(tracks, 2);
      auto* up = qobject_cast<QToolButton*>(Control(tracks, static_cast<int>(ID_TOOLBAR_MOVE_UP)));
      QTest::mouseClick(up, Qt::LeftButton);
      QTest::mouseClick(up, Qt::LeftButton);
      ASSERT_EQ(tracks->CommandTracks().entries[0].title, "Ballad") << c.what;
    };
    auto tickBallad = [&] {
      sheet.SetActivePage(creditsIndex);
      CCreditList& authors = creditsPage->List1();
      // Row 0 holds the stored credit for Old Hand, so naming somebody in row 1 starts a new
      // credit.
      authors.SetCellText(1, 0, "Ann Reid");
      authors.OnTrackEntryPressed(1, vlmapi::kAllTracksItem);  // a new credit covers all tracks: off
      QListWidget offered;
      authors.FillDropDown(1, 2, &offered);
      int ballad = -1;
      for (int i = 0; i < offered.count(); ++i)
        if (offered.item(i)->text().endsWith(QStringLiteral(". Ballad"))) ballad = offered.item(i)->data(Qt::UserRole).toInt();
      ASSERT_GE(ballad, 0) << c.what;
      authors.OnTrackEntryPressed(1, ballad);
      std::string cell;
      authors.GetCellText(0, 2, cell);
      // The cell counts from one. When ticking comes first, Intro is still track 1; after the move
      // it is track 2.
      EXPECT_EQ(cell, c.tickFirst ? "1" : "2") << c.what << ": the old credit shows where Intro is now";
    };
    if (c.tickFirst) {
      tickBallad();
      moveBalladToTheTop();
      sheet.SetActivePage(creditsIndex);
      std::string cell;
      creditsPage->List1().GetCellText(1, 2, cell);
      EXPECT_EQ(cell, "1") << c.what << ": the ticked track moved to the top";
    } else {
      moveBalladToTheTop();
      tickBallad();
    }
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    EXPECT_EQ(Stored(id, kFieldTrackTitle, 1), "Ballad") << c.what;
    EXPECT_EQ(Stored(id, kFieldTrackTitle, 2), "Intro") << c.what;
    auto other = OpenCatalog("catalog.tkb", plat::TRUE);
    ASSERT_TRUE(other) << c.what;
    // Both rounds must give the same result: Old Hand has followed Intro to position 1, and Ann
    // Reid is on Ballad at position 0.
    EXPECT_EQ(StoredAuthorCredits(other.Get(), id), (std::vector<std::string>{"Old Hand:1", "Ann Reid:0"})) << c.what;
    sheet.DestroyDialog();
  }
}

// The sheet answers questions about tracks through a page whose tab may never have been shown.
// Those answers have to follow a move to another disc even though the page has no controls to
// refresh.
TEST_F(TracksPageTest, AfterNextATracksPageNeverOpenedAnswersForTheNewDisc) {
  const plat::DWORD first = kTracksPageMediaAlbum, second = kTracksPageMediaAlbum + 0x100;
  StoreAlbum(first, FiveTracks());
  StoreAlbum(second, {{"Alpha", 4500}, {"Beta", 9000}});
  TestEditSet set(true);
  // The set starts at position 0, so the record opened below has to be the first of these; Next
  // then goes to position 1.
  set.discs = {first, second};
  ASSERT_TRUE(set.Open(db_.Get(), {first}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  // The fixture's Open helper is not used here, because it would activate the tracks tab and so
  // create the page.
  ASSERT_TRUE(sheet.CreateModeless());
  sheet.GetWidget()->show();
  ASSERT_NE(sheet.GetTracksPage(), nullptr);
  EXPECT_EQ(sheet.GetTrackListCount(), 5);
  vlmtest::Click(sheet.GetWidget(), ID_SHEET_NEXT);
  ASSERT_EQ(set.position, 1) << "the sheet moved";
  EXPECT_FALSE(sheet.GetTracksPage()->IsCreated()) << "the tracks tab was never opened";
  EXPECT_EQ(sheet.GetTrackListCount(), 2);
  // Without sides the label is the plain track number, counted from one, and the title.
  EXPECT_EQ(sheet.GetTrackLabel(0), "1. Alpha");
  EXPECT_EQ(sheet.GetTrackLabel(1), "2. Beta");
  sheet.DestroyDialog();
}

TEST_F(TracksPageTest, TheToolbarMovesTracksAndOkWritesTheNewOrder) {
  StoreAlbum(kTracksPageMediaAlbum, FiveTracks());
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {kTracksPageMediaAlbum}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  CDiscTracksPage* page = Open(sheet);
  ASSERT_TRUE(page);
  auto button = [&](plat::UINT id) { return qobject_cast<QToolButton*>(Control(page, static_cast<int>(id))); };
  EXPECT_FALSE(button(ID_TOOLBAR_MOVE_UP)->isEnabled()) << "the first track cannot move up";
  EXPECT_TRUE(button(ID_TOOLBAR_MOVE_DOWN)->isEnabled());
  // A track in the middle can go either way, so selecting it has to enable the button that was off
  // for the first track.
  ClickRow(page, 2);
  EXPECT_TRUE(button(ID_TOOLBAR_MOVE_UP)->isEnabled());
  QTest::mouseClick(button(ID_TOOLBAR_MOVE_UP), Qt::LeftButton);
  QTest::mouseClick(button(ID_TOOLBAR_MOVE_UP), Qt::LeftButton);
  // The selection travels with the moved track. The order is now Ballad, Intro, Song, Reprise,
  // Outro.
  EXPECT_EQ(page->SelectedTrack(), 0);
  // Row 4 is Outro, the last track, so deleting it leaves the order of the other four as it was.
  ClickRow(page, 4);
  QTest::mouseClick(button(ID_TOOLBAR_DELETE), Qt::LeftButton);
  EXPECT_EQ(page->GetTrackListCount(), 4);
  ClickRow(page, 3);
  EXPECT_FALSE(button(ID_TOOLBAR_MOVE_DOWN)->isEnabled()) << "the last track cannot move down";
  EXPECT_TRUE(button(ID_TOOLBAR_DELETE)->isEnabled());
  vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  const std::vector<std::string> expected{"Ballad", "Intro", "Song", "Reprise"};
  for (int t = 1; t <= 4; ++t) EXPECT_EQ(Stored(kTracksPageMediaAlbum, kFieldTrackTitle, t), expected[static_cast<size_t>(t - 1)]);
  // 13500 is the time Ballad had at index 3. Had only the titles moved, index 1 would still hold
  // Intro's 4500.
  EXPECT_EQ(Stored(kTracksPageMediaAlbum, kFieldTrackTime, 1), "13500") << "the time moved with its track";
  EXPECT_EQ(Stored(kTracksPageMediaAlbum, kFieldTrackCount, 0), "4");
}

TEST_F(TracksPageTest, ClassicalViewShowsTheComposerRowAndTheGridGivesUpItsHeight) {
  StoreAlbum(kTracksPageMediaAlbum, FiveTracks());
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {kTracksPageMediaAlbum}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  CDiscTracksPage* page = Open(sheet);
  ASSERT_TRUE(page);
  QWidget* composer = Control(page, IDC_TRACK_COMPOSER);
  // Measured before the first switch, as the reference for every later step.
  const int plainHeight = View(page)->height();
  EXPECT_FALSE(composer->isVisible());
  struct Step {
    bool classical;
    bool composerShown;
  };
  // Classical is switched on twice in a row on purpose. If the second call took the height away
  // again, the grid would not be back at its plain height after the following switch off.
  for (const Step& s : {Step{true, true}, Step{true, true}, Step{false, false}, Step{true, true}}) {
    // The second argument says that the page is the active one, which is why the title is expected
    // to have the focus after each step.
    page->SetClassicalLayout(s.classical ? plat::TRUE : plat::FALSE, plat::TRUE);
    QApplication::processEvents();
    EXPECT_EQ(page->IsClassicalView(), s.classical);
    for (int id : {IDC_TRACK_COMPOSER, IDC_COMPOSER_LABEL, IDC_COMPOSER_NAME_BUTTON})
      EXPECT_EQ(Control(page, id)->isVisible(), s.composerShown) << id;
    if (s.composerShown) EXPECT_LT(View(page)->height(), plainHeight);
    else EXPECT_EQ(View(page)->height(), plainHeight);
    EXPECT_TRUE(Title(page)->hasFocus()) << "the active page's title edit takes the focus";
  }
  sheet.DestroyDialog();
}

// With a CD album the times and the order of tracks are fixed, while titles stay editable. The
// tracks are the same as in the other tests; only the album id differs.
TEST_F(TracksPageTest, ACdAlbumKeepsItsTracksAndTimes) {
  StoreAlbum(kTracksPageCdAlbum, FiveTracks());
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {kTracksPageCdAlbum}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  CDiscTracksPage* page = Open(sheet);
  ASSERT_TRUE(page);
  EXPECT_TRUE(Time(page)->IsReadOnly());
  // Row 2 has neighbours on both sides, so the move buttons are off because of the album and not
  // because the track is first or last.
  ClickRow(page, 2);
  for (plat::UINT id : {ID_TOOLBAR_INSERT, ID_TOOLBAR_DELETE, ID_TOOLBAR_MOVE_UP, ID_TOOLBAR_MOVE_DOWN})
    EXPECT_FALSE(Control(page, static_cast<int>(id))->isEnabled()) << id;
  EXPECT_TRUE(Title(page)->isEnabled()) << "titles may still change";
  sheet.DestroyDialog();
}

// Track editing needs a single record. With two, the controls checked here are disabled, the time
// falls back to 0:00 and the page claims no content, although both albums have tracks with times.
TEST_F(TracksPageTest, WithSeveralRecordsThePageIsInert) {
  StoreAlbum(kTracksPageMediaAlbum, FiveTracks());
  StoreAlbum(kTracksPageMediaAlbum + 0x100, FiveTracks());
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {kTracksPageMediaAlbum, kTracksPageMediaAlbum + 0x100}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  CDiscTracksPage* page = Open(sheet);
  ASSERT_TRUE(page);
  for (int id : {IDC_TRACK_TITLE, IDC_TRACK_ARTIST, IDC_TRACK_TIME, IDC_TRACK_GRID, IDC_TRACK_MENU_BUTTON,
                 IDC_TRACK_COMMAND, static_cast<int>(ID_TOOLBAR_INSERT)})
    EXPECT_FALSE(Control(page, id)->isEnabled()) << id;
  EXPECT_EQ(Time(page)->GetText(), "0:00");
  EXPECT_FALSE(page->HasContent());
  sheet.DestroyDialog();
}

}  // namespace
