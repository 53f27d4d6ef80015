// The recording page in a shown disc or track sheet over real catalogs, driven with real keys and
// mouse clicks: a live album typed in and read back by another process, two discs that differ
// (grey marker, three-state boxes, nothing written that was left alone), the hybrid boxes under
// their surround and high-resolution boxes, beats per minute as typed and stepped, the date's
// range, the instrumental box that only disc mode has, and the tab's mark before the page opens.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

#include "plat/resources/resources.h"
#include "recording_test_fixture.h"
#include "sheets/recording_page.h"
#include "vlmapi/date_combo_box.h"
#include "vlmimg/date_format.h"
#include "vlmtest/ui_support.h"

using rectest::RecAlbum;
using rectest::RecTrack;
using vlmapi::CRecordingPage;

namespace {

VLM_USE_QT_APPLICATION();

// Reads hexadecimal without needing a 0x prefix, so "610000" gives 0x610000. std::stoul throws
// when the text does not start with a hex digit.
plat::DWORD RecordingHex(const std::string& text) { return static_cast<plat::DWORD>(std::stoul(text, nullptr, 16)); }

// The first argument is the catalog's path; each further one is "id:code:index" with id and code
// in hexadecimal and the index in decimal. Values are printed in the order of the arguments, one
// line each. The exit codes 2 and 3 tell a database that could not be created from one that could
// not be opened.
VLMTEST_CHILD_ROLE(recording_dump) {
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::TRUE) != plat::S_OK) return 3;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::stringstream parts(args[i]);
    std::string id, code, index;
    std::getline(parts, id, ':');
    std::getline(parts, code, ':');
    std::getline(parts, index, ':');
    vlmapi::CRecordRef ref;
    std::string value = "<missing>";
    if (db->GetRecord(vlmapi::kAlbumRecordKind, RecordingHex(id), 0, ref.record.ReleaseAndGetAddressOf()) == plat::S_OK)
      ref.GetText(&value, RecordingHex(code), std::stoi(index), "<none>");
    std::printf("%s=%s\n", args[i].c_str(), value.c_str());
  }
  return 0;
}

// Tests with several cases add 0x100 per album to the first id. They go no higher than 0x610600,
// so they stay clear of the second id.
constexpr plat::DWORD kRecordingAlbum = 0x610000;
constexpr plat::DWORD kRecordingOther = 0x620000;

class RecordingPageTest : public rectest::RecordingSheetTest {
 protected:
  // The page's controls are there only once its tab has been opened. A failure is reported here,
  // but the pointer is still returned, so callers check it for null before they go on.
  CRecordingPage* OpenRecordingTab() {
    CRecordingPage* page = ClickTabOf<CRecordingPage>();
    EXPECT_NE(page, nullptr) << "the recording tab opens";
    return page;
  }
  QCheckBox* Box(int id) const { return Control<QCheckBox>(id); }
  // Compares the edit's active text colour with its own disabled text colour, so no fixed colour
  // is assumed. Both groups are read explicitly; a disabled edit therefore does not count as grey
  // unless the page has coloured its text.
  bool Grey(int id) const {
    QLineEdit* edit = Edit(id);
    return edit->palette().color(QPalette::Active, QPalette::Text) == edit->palette().color(QPalette::Disabled, QPalette::Text);
  }
  // The same field of the tracks 1 .. n as stored. (The engine answers a disc's flags and dates
  // at index 0 from its tracks.)
  std::vector<std::string> StoredOnEveryTrack(plat::DWORD id, plat::DWORD code, int tracks) {
    std::vector<std::string> fields;
    for (int t = 1; t <= tracks; ++t) fields.push_back(Field(id, code, t));
    return Dump(fields);
  }
};

// Starts from an album with nothing but titles, fills the page as a user would, saves with OK and
// reads both tracks back in another process. Values entered for the disc must arrive on each
// track, and fields that were not touched must not be written at all.
TEST_F(RecordingPageTest, ALiveAlbumTypedAndClickedInReachesEveryTrackAsAnotherProcessReadsIt) {
  Store({kRecordingAlbum, {}, {}, {{{{rectest::kRecTrackTitle, "Opening"}}, {}}, {{{rectest::kRecTrackTitle, "Encore"}}, {}}}});
  OpenSheet({kRecordingAlbum});
  CRecordingPage* page = OpenRecordingTab();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->GetWidget()->isWindow());
  EXPECT_TRUE(Box(vlmapi::IDC_REC_INSTRUMENTAL)->isVisible()) << "disc mode has the instrumental box";
  for (int id : {vlmapi::IDC_REC_VENUE, vlmapi::IDC_REC_TOUR, vlmapi::IDC_REC_VENUE_LABEL, vlmapi::IDC_REC_TOUR_LABEL})
    EXPECT_FALSE(Control(id)->isEnabled()) << id << " waits for a live recording";
  EXPECT_FALSE(Box(vlmapi::IDC_REC_HYBRID_QUADRO)->isEnabled());
  EXPECT_FALSE(Box(vlmapi::IDC_REC_HYBRID_HIRES)->isEnabled());
  EXPECT_FALSE(page->HasContent());
  // With one record the page reports the change as not handled, since no marker can be involved;
  // with several records the same call returns TRUE in the next test.
  EXPECT_FALSE(page->OnFieldChanged(Edit(vlmapi::IDC_REC_STUDIO), vlmapi::IDC_REC_STUDIO)) << "one record";

  // Venue and tour belong to a live recording, so this click has to come before they are typed
  // into.
  ClickOn(Box(vlmapi::IDC_REC_LIVE));
  for (int id : {vlmapi::IDC_REC_VENUE, vlmapi::IDC_REC_TOUR, vlmapi::IDC_REC_VENUE_LABEL, vlmapi::IDC_REC_TOUR_LABEL})
    EXPECT_TRUE(Control(id)->isEnabled()) << id;
  Retype(Edit(vlmapi::IDC_REC_DATE), "1971");
  Retype(Edit(vlmapi::IDC_REC_VENUE), "Royal Albert Hall");
  Retype(Edit(vlmapi::IDC_REC_TOUR), "Autumn Tour");
  Retype(Edit(vlmapi::IDC_REC_CITY), "London");
  // Tags and an entity in the text have to be stored as typed, neither read as markup nor decoded.
  Retype(Edit(vlmapi::IDC_REC_COUNTRY), "United Kingdom <b>UK</b> &amp;");
  Retype(Edit(vlmapi::IDC_REC_SOURCE), "Soundboard");
  Retype(Edit(vlmapi::IDC_REC_SPARS), "AAD");
  // The trailing blank must not keep the number from being read; 128 is expected in the catalog.
  Retype(Edit(vlmapi::IDC_REC_BPM), "128 ");
  ClickOn(Box(vlmapi::IDC_REC_MONO));
  ClickOn(Box(vlmapi::IDC_REC_INSTRUMENTAL));
  EXPECT_TRUE(page->HasContent()) << "the tab's mark follows what is typed";
  PressOk();
  ASSERT_TRUE(Closed()) << "OK saved and closed";

  // A year alone is packed with day and month 0. The cast matters because the catalog returns
  // packed dates as signed numbers.
  const std::string date = std::to_string(static_cast<int>(vlmimg::PackDate(0, 0, 1971)));
  struct Expect {
    plat::DWORD code;
    std::string value;
  } expects[] = {
      {vlmapi::kFieldLive, "1"},
      {vlmapi::kFieldVenue, "Royal Albert Hall"},
      {vlmapi::kFieldTour, "Autumn Tour"},
      {vlmapi::kFieldRecordingCity, "London"},
      {vlmapi::kFieldRecordingCountry, "United Kingdom <b>UK</b> &amp;"},
      {vlmapi::kFieldRecSource, "Soundboard"},
      {vlmapi::kFieldSpars, "AAD"},
      {vlmapi::kFieldBpm, "128"},
      {vlmapi::kFieldMono, "1"},
      {vlmapi::kFieldInstrumental, "1"},
      {vlmapi::kFieldRecordingDate, date},
      {vlmapi::kFieldQuadro, "<none>"},  // left alone: not written
      {vlmapi::kFieldStudio, "<none>"},
  };
  for (const Expect& e : expects) {
    // Both tracks are compared at once, so a value written only to the first one fails as well.
    EXPECT_EQ(StoredOnEveryTrack(kRecordingAlbum, e.code, 2), (std::vector<std::string>{e.value, e.value}))
        << std::hex << e.code << ": every track has it";
  }
}

// Two discs agree on the city and the mono flag and differ in the rest. What differs shows as the
// marker or a partially checked box, and leaving it like that, or typing the marker again, must
// write nothing. Only the city, typed anew, changes on both.
TEST_F(RecordingPageTest, TwoDiscsWhoseStudiosDifferShowTheGreyMarkerAndKeepWhatTheUserLeftAlone) {
  // `live` sets the live flag and the surround flag together, so the two discs differ in both,
  // while mono is 1 on each.
  auto disc = [](plat::DWORD id, const char* studio, int live) {
    return RecAlbum{id, {}, {},
                    {{{{vlmapi::kFieldStudio, studio}, {vlmapi::kFieldRecordingCity, "Berlin"}},
                      {{vlmapi::kFieldLive, live}, {vlmapi::kFieldMono, 1}, {vlmapi::kFieldQuadro, live}}}}};
  };
  Store(disc(kRecordingAlbum, "Hansa Tonstudio", 1));
  Store(disc(kRecordingOther, "Tritonus", 0));
  OpenSheet({kRecordingAlbum, kRecordingOther});
  CRecordingPage* page = OpenRecordingTab();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->OnFieldChanged(Edit(vlmapi::IDC_REC_STUDIO), vlmapi::IDC_REC_STUDIO)) << "several records";
  const std::string marker = set_->GetMarker();
  EXPECT_EQ(Edit(vlmapi::IDC_REC_STUDIO)->text().toStdString(), marker);
  EXPECT_TRUE(Grey(vlmapi::IDC_REC_STUDIO)) << "the marker is grey";
  EXPECT_EQ(Edit(vlmapi::IDC_REC_CITY)->text().toStdString(), "Berlin");
  EXPECT_FALSE(Grey(vlmapi::IDC_REC_CITY)) << "a common value is not";
  EXPECT_TRUE(Box(vlmapi::IDC_REC_LIVE)->isTristate());
  EXPECT_EQ(Box(vlmapi::IDC_REC_LIVE)->checkState(), Qt::PartiallyChecked);
  // A partially checked box enables its dependent fields just as a checked one does, because they
  // apply to at least one of the records.
  EXPECT_TRUE(Control(vlmapi::IDC_REC_VENUE)->isEnabled()) << "some of them are live";
  EXPECT_TRUE(Box(vlmapi::IDC_REC_HYBRID_QUADRO)->isEnabled()) << "some of them are surround";
  EXPECT_FALSE(Box(vlmapi::IDC_REC_MONO)->isTristate()) << "the discs agree";
  EXPECT_EQ(Box(vlmapi::IDC_REC_MONO)->checkState(), Qt::Checked);
  EXPECT_FALSE(Box(vlmapi::IDC_REC_REMASTERED)->isTristate());

  // Typing over the marker makes the text black; the marker typed back is grey again.
  Retype(Edit(vlmapi::IDC_REC_STUDIO), "Somewhere");
  EXPECT_FALSE(Grey(vlmapi::IDC_REC_STUDIO));
  // The page recognises the marker by its text, so typing it counts as leaving the studios alone;
  // the dump below still finds both original names.
  Retype(Edit(vlmapi::IDC_REC_STUDIO), QString::fromStdString(marker));
  EXPECT_TRUE(Grey(vlmapi::IDC_REC_STUDIO));
  Retype(Edit(vlmapi::IDC_REC_CITY), "Paris");
  PressOk();
  ASSERT_TRUE(Closed());
  // The studios and live flags are as stored before, although OK was pressed with the marker and a
  // partially checked box showing.
  EXPECT_EQ(Dump({Field(kRecordingAlbum, vlmapi::kFieldStudio, 1), Field(kRecordingOther, vlmapi::kFieldStudio, 1),
                  Field(kRecordingAlbum, vlmapi::kFieldLive, 1), Field(kRecordingOther, vlmapi::kFieldLive, 1),
                  Field(kRecordingAlbum, vlmapi::kFieldRecordingCity, 1), Field(kRecordingOther, vlmapi::kFieldRecordingCity, 1)}),
            (std::vector<std::string>{"Hansa Tonstudio", "Tritonus", "1", "0", "Paris", "Paris"}));
}

// The hybrid flag only makes sense while its main box is set. The first click clears and disables
// the hybrid box, the second enables it without bringing the tick back, and the third clears the
// main box again, so that both flags are written as 0 over the stored 1.
TEST_F(RecordingPageTest, ClearingSurroundOrHighResolutionClearsAndGreysItsHybridBoxAndBothAreWrittenAsZero) {
  struct Case {
    const char* what;
    int box, hybrid;
    plat::DWORD boxCode, hybridCode;
  } cases[] = {
      {"surround", vlmapi::IDC_REC_QUADRO, vlmapi::IDC_REC_HYBRID_QUADRO, vlmapi::kFieldQuadro, vlmapi::kFieldHybridQuadro},
      {"high resolution", vlmapi::IDC_REC_HIRES, vlmapi::IDC_REC_HYBRID_HIRES, vlmapi::kFieldHires, vlmapi::kFieldHybridHires},
  };
  plat::DWORD id = kRecordingAlbum;
  for (const Case& c : cases) {
    id += 0x100;
    Store({id, {}, {}, {{{}, {{c.boxCode, 1}, {c.hybridCode, 1}}}}});
    OpenSheet({id});
    ASSERT_NE(OpenRecordingTab(), nullptr) << c.what;
    EXPECT_TRUE(Box(c.hybrid)->isEnabled()) << c.what;
    EXPECT_TRUE(Box(c.hybrid)->isChecked()) << c.what;
    ClickOn(Box(c.box));
    EXPECT_FALSE(Box(c.hybrid)->isChecked()) << c.what;
    EXPECT_FALSE(Box(c.hybrid)->isEnabled()) << c.what;
    ClickOn(Box(c.box));
    EXPECT_TRUE(Box(c.hybrid)->isEnabled()) << c.what << ": checked again, the hybrid box may be set";
    EXPECT_FALSE(Box(c.hybrid)->isChecked()) << c.what << ": but stays cleared";
    ClickOn(Box(c.box));
    PressOk();
    ASSERT_TRUE(Closed()) << c.what;
    EXPECT_EQ(Dump({Field(id, c.boxCode, 1), Field(id, c.hybridCode, 1)}), (std::vector<std::string>{"0", "0"})) << c.what;
    // The sheet is released before the next case opens its own over another album.
    sheet_.reset();
  }
}

// A three-state box goes from partially checked to checked, then to unchecked and back to
// partially checked. Passing through unchecked clears the hybrid box, so the page must remember
// its earlier state and restore it on the third click. OK must then write neither flag, or the
// records would lose their differences.
TEST_F(RecordingPageTest, ABoxClickedRoundBackToDifferingGivesItsHybridBoxBackAndEveryRecordKeepsItsFlags) {
  struct Case {
    const char* what;
    int box, hybrid;
    plat::DWORD boxCode, hybridCode;
    int hybridA, hybridB;
    // The state of the hybrid box at the start and again after the round. It is Checked in the
    // second case, although the main flag is set on only one of the two records.
    Qt::CheckState shown;
  } cases[] = {
      {"surround, hybrid differs", vlmapi::IDC_REC_QUADRO, vlmapi::IDC_REC_HYBRID_QUADRO, vlmapi::kFieldQuadro,
       vlmapi::kFieldHybridQuadro, 1, 0, Qt::PartiallyChecked},
      {"surround, hybrid on both", vlmapi::IDC_REC_QUADRO, vlmapi::IDC_REC_HYBRID_QUADRO, vlmapi::kFieldQuadro,
       vlmapi::kFieldHybridQuadro, 1, 1, Qt::Checked},
      {"high resolution, hybrid differs", vlmapi::IDC_REC_HIRES, vlmapi::IDC_REC_HYBRID_HIRES, vlmapi::kFieldHires,
       vlmapi::kFieldHybridHires, 0, 1, Qt::PartiallyChecked},
  };
  plat::DWORD id = kRecordingAlbum;
  for (const Case& c : cases) {
    // Each step adds 0x100 before the value is taken, so the first case uses 0x610100 and 0x610200
    // and no two cases share an album.
    const plat::DWORD a = id += 0x100, b = id += 0x100;
    Store({a, {}, {}, {{{}, {{c.boxCode, 1}, {c.hybridCode, c.hybridA}}}}});
    Store({b, {}, {}, {{{}, {{c.boxCode, 0}, {c.hybridCode, c.hybridB}}}}});
    OpenSheet({a, b});
    ASSERT_NE(OpenRecordingTab(), nullptr) << c.what;
    ASSERT_EQ(Box(c.box)->checkState(), Qt::PartiallyChecked) << c.what;
    ASSERT_EQ(Box(c.hybrid)->checkState(), c.shown) << c.what;
    ClickOn(Box(c.box));
    EXPECT_EQ(Box(c.box)->checkState(), Qt::Checked) << c.what;
    ClickOn(Box(c.box));
    EXPECT_EQ(Box(c.box)->checkState(), Qt::Unchecked) << c.what;
    EXPECT_FALSE(Box(c.hybrid)->isChecked()) << c.what << ": cleared with its box";
    ClickOn(Box(c.box));
    ASSERT_EQ(Box(c.box)->checkState(), Qt::PartiallyChecked) << c.what << ": round to differing";
    EXPECT_EQ(Box(c.hybrid)->checkState(), c.shown) << c.what << ": the hybrid box as it was";
    EXPECT_TRUE(Box(c.hybrid)->isEnabled()) << c.what;
    PressOk();
    ASSERT_TRUE(Closed()) << c.what;
    EXPECT_EQ(Dump({Field(a, c.boxCode, 1), Field(b, c.boxCode, 1), Field(a, c.hybridCode, 1), Field(b, c.hybridCode, 1)}),
              (std::vector<std::string>{"1", "0", std::to_string(c.hybridA), std::to_string(c.hybridB)}))
        << c.what << ": every record keeps its own flags";
    sheet_.reset();
  }
}

// Text that starts as no usable number is stored as 0, and so is a negative one, while the marker
// means that each track keeps its own value. Two tracks of one disc are enough to bring the marker
// up; several discs are not needed.
TEST_F(RecordingPageTest, TypedBeatsPerMinuteAreStoredAsTheirNumberAndTheMarkerLeavesTheTracksAlone) {
  struct Case {
    const char* what;
    std::vector<int> stored;  // per track
    const char* typed;        // null: leave the box as it is
    std::vector<std::string> result;
  } cases[] = {
      {"a number and a blank", {90, 90}, "128 ", {"128", "128"}},
      {"a negative number", {90, 90}, "-5", {"0", "0"}},
      {"no number", {90, 90}, "fast", {"0", "0"}},
      {"the marker left as it is", {90, 100}, nullptr, {"90", "100"}},
      {"the marker typed again", {90, 100}, "(various)", {"90", "100"}},
      {"a number over the marker", {90, 100}, "75", {"75", "75"}},
  };
  plat::DWORD id = kRecordingAlbum;
  for (const Case& c : cases) {
    id += 0x100;
    Store({id, {}, {}, {{{}, {{vlmapi::kFieldBpm, c.stored[0]}}}, {{}, {{vlmapi::kFieldBpm, c.stored[1]}}}}});
    OpenSheet({id});
    ASSERT_NE(OpenRecordingTab(), nullptr) << c.what;
    const bool differ = c.stored[0] != c.stored[1];
    // Equal tracks show their number and unequal ones the marker, so {90, 90} reads "90" and {90,
    // 100} reads "(various)".
    EXPECT_EQ(Edit(vlmapi::IDC_REC_BPM)->text().toStdString(), differ ? set_->GetMarker() : std::to_string(c.stored[0]))
        << c.what;
    EXPECT_EQ(Grey(vlmapi::IDC_REC_BPM), differ) << c.what << ": a disc's tracks that differ show the grey marker";
    if (c.typed) Retype(Edit(vlmapi::IDC_REC_BPM), QString::fromUtf8(c.typed));
    PressOk();
    ASSERT_TRUE(Closed()) << c.what;
    EXPECT_EQ(Dump({Field(id, vlmapi::kFieldBpm, 1), Field(id, vlmapi::kFieldBpm, 2)}), c.result) << c.what;
    sheet_.reset();
  }
}

// The steps start at 999 to reach the top at once: 999, 1000, and 1000 again. Two key presses then
// lead to 998. At the other end, 1 goes to 0 and stays there.
TEST_F(RecordingPageTest, TheArrowsAndTheArrowKeysStepTheBeatsWithinZeroToAThousand) {
  Store({kRecordingAlbum, {}, {}, {{{}, {{vlmapi::kFieldBpm, 999}}}}});
  OpenSheet({kRecordingAlbum});
  ASSERT_NE(OpenRecordingTab(), nullptr);
  QLineEdit* bpm = Edit(vlmapi::IDC_REC_BPM);
  QWidget* spin = Control(vlmapi::IDC_REC_BPM_SPIN);
  auto* up = spin->findChild<QToolButton*>(QStringLiteral("up"));
  auto* down = spin->findChild<QToolButton*>(QStringLiteral("down"));
  // Both buttons are looked up by object name, and a null pointer from a renamed one has to stop
  // the test before the first click.
  ASSERT_TRUE(up && down);
  ClickOn(up);
  EXPECT_EQ(bpm->text(), "1000");
  ClickOn(up);
  EXPECT_EQ(bpm->text(), "1000") << "the top of the range";
  bpm->setFocus(Qt::TabFocusReason);
  QTest::keyClick(bpm, Qt::Key_Down);
  QTest::keyClick(bpm, Qt::Key_Down);
  EXPECT_EQ(bpm->text(), "998");
  Retype(bpm, "1");
  ClickOn(down);
  ClickOn(down);
  EXPECT_EQ(bpm->text(), "0") << "the bottom of the range";
  // An empty box must behave like 0 when stepped, so the first press gives 1.
  Retype(bpm, "");
  QTest::keyClick(bpm, Qt::Key_Up);
  EXPECT_EQ(bpm->text(), "1") << "an empty box counts from 0";
}

// Each album starts with the year 1999. An accepted year replaces it and closes the sheet; a
// refused date leaves 1999 in the catalog, shows one message and puts the focus back on the date.
// "31/31/31" fails in any order of day and month, since no month has the number 31.
TEST_F(RecordingPageTest, ARecordingDateUpTo2155IsStoredAndOneBeyondIsRefusedWithTheSheetKeptOpen) {
  struct Case {
    const char* typed;
    bool accepted;
  } cases[] = {{"2155", true}, {"1901", true}, {"2156", false}, {"31/31/31", false}};
  plat::DWORD id = kRecordingAlbum;
  for (const Case& c : cases) {
    id += 0x100;
    Store({id, {}, {}, {{{}, {{vlmapi::kFieldRecordingDate, static_cast<int>(vlmimg::PackDate(0, 0, 1999))}}}}});
    OpenSheet({id});
    ASSERT_NE(OpenRecordingTab(), nullptr) << c.typed;
    Retype(Edit(vlmapi::IDC_REC_DATE), c.typed);
    Retype(Edit(vlmapi::IDC_REC_STUDIO), "Not saved unless the date is");
    // Answers the message box that a refused date brings up, which would otherwise wait for a
    // user, and keeps its text for the check below.
    vlmtest::RecordingResponder boxes(plat::IDOK);
    PressOk();
    EXPECT_EQ(Closed(), c.accepted) << c.typed;
    // Packed dates are stored as signed numbers.
    const std::string stored = std::to_string(static_cast<int>(vlmimg::PackDate(0, 0, c.accepted ? std::stoi(c.typed) : 1999)));
    EXPECT_EQ(Dump({Field(id, vlmapi::kFieldRecordingDate, 1)}), std::vector<std::string>{stored}) << c.typed;
    if (!c.accepted) {
      ASSERT_EQ(boxes.requests.size(), 1u) << c.typed;
      EXPECT_EQ(boxes.requests[0].text, plat::LoadString(5726)) << c.typed;
      EXPECT_TRUE(Edit(vlmapi::IDC_REC_DATE)->hasFocus()) << c.typed;
      // After a refusal the sheet is still open, so its window is destroyed explicitly before the
      // object goes.
      sheet_->DestroyDialog();
    }
    sheet_.reset();
  }
}

// The two tracks have different instrumental flags, so one written value would show in the dump.
// The selection counts tracks from 0 while the stored fields count from 1: {0, 0} is the track
// read back at index 1, "Electric Lady".
TEST_F(RecordingPageTest, InTrackModeTheInstrumentalBoxIsHiddenAndNeverWritten) {
  Store({kRecordingAlbum, {}, {},
         {{{{vlmapi::kFieldStudio, "Electric Lady"}}, {{vlmapi::kFieldInstrumental, 1}, {vlmapi::kFieldLive, 1}}},
          {{{vlmapi::kFieldStudio, "Sunset Sound"}}, {{vlmapi::kFieldInstrumental, 0}, {vlmapi::kFieldLive, 0}}}}});
  struct Case {
    const char* what;
    std::vector<vlmapi::TrackRef> selection;
  } cases[] = {{"one track", {{0, 0}}}, {"two tracks", {{0, 0}, {0, 1}}}};
  // Both cases work on the same album. The first one saves only the city, so the studios and live
  // flags still differ when the second one selects both tracks.
  for (const Case& c : cases) {
    OpenSheet({kRecordingAlbum}, c.selection, 0, 2);
    ASSERT_NE(OpenRecordingTab(), nullptr) << c.what;
    EXPECT_FALSE(Box(vlmapi::IDC_REC_INSTRUMENTAL)->isVisible()) << c.what;
    const bool several = c.selection.size() > 1;
    EXPECT_EQ(Box(vlmapi::IDC_REC_LIVE)->isTristate(), several) << c.what;
    EXPECT_EQ(Edit(vlmapi::IDC_REC_STUDIO)->text().toStdString(), several ? set_->GetMarker() : "Electric Lady") << c.what;
    EXPECT_EQ(Grey(vlmapi::IDC_REC_STUDIO), several) << c.what;
    Retype(Edit(vlmapi::IDC_REC_CITY), "Los Angeles");
    PressOk();
    ASSERT_TRUE(Closed()) << c.what;
    // Instrumental stays 1 and 0 although OK saved the page, and the new city proves that the save
    // took place.
    EXPECT_EQ(Dump({Field(kRecordingAlbum, vlmapi::kFieldInstrumental, 1), Field(kRecordingAlbum, vlmapi::kFieldInstrumental, 2),
                    Field(kRecordingAlbum, vlmapi::kFieldRecordingCity, 1)}),
              (std::vector<std::string>{"1", "0", "Los Angeles"}))
        << c.what;
    sheet_.reset();
  }
}

// The first disc is chosen to leave traces: a three-state live box, a grey marker for the venue
// and an enabled hybrid box. After the move, each of them must follow the second disc, which has
// one track, no surround and no venue.
TEST_F(RecordingPageTest, MovingToTheNextDiscShowsItsOwnValuesAndBoxes) {
  const plat::DWORD next = kRecordingOther;
  Store({kRecordingAlbum, {}, {},
         {{{{vlmapi::kFieldVenue, "Fillmore East"}}, {{vlmapi::kFieldLive, 1}, {vlmapi::kFieldQuadro, 1}}},
          {{{vlmapi::kFieldVenue, "Fillmore West"}}, {{vlmapi::kFieldLive, 0}, {vlmapi::kFieldQuadro, 1}}}}});
  Store({next, {}, {}, {{{{vlmapi::kFieldStudio, "Sun Studio"}}, {{vlmapi::kFieldLive, 0}}}}});
  // The last argument lists the discs the sheet can move through; F8 takes it from position 0 to
  // position 1.
  OpenSheet({kRecordingAlbum}, {}, 0, -1, nullptr, {kRecordingAlbum, next});
  ASSERT_NE(OpenRecordingTab(), nullptr);
  EXPECT_TRUE(Box(vlmapi::IDC_REC_LIVE)->isTristate());
  EXPECT_TRUE(Grey(vlmapi::IDC_REC_VENUE));
  QTest::keyClick(Window(), Qt::Key_F8);
  ASSERT_EQ(set_->position, 1) << "the sheet moved";
  EXPECT_FALSE(Box(vlmapi::IDC_REC_LIVE)->isTristate()) << "this disc's tracks agree";
  EXPECT_EQ(Box(vlmapi::IDC_REC_LIVE)->checkState(), Qt::Unchecked);
  EXPECT_FALSE(Control(vlmapi::IDC_REC_VENUE)->isEnabled());
  EXPECT_FALSE(Box(vlmapi::IDC_REC_HYBRID_QUADRO)->isEnabled());
  EXPECT_EQ(Edit(vlmapi::IDC_REC_VENUE)->text().toStdString(), "");
  // The field is now disabled, but the grey set for the marker must be gone, or the next text in
  // it would look like a marker.
  EXPECT_FALSE(Grey(vlmapi::IDC_REC_VENUE));
  EXPECT_EQ(Edit(vlmapi::IDC_REC_STUDIO)->text().toStdString(), "Sun Studio");
}

// The page has no controls yet, so HasContent has to answer from the records themselves. Each case
// sets one kind of field, a text, a flag, a date or a number, and any one of them is enough to
// mark the tab.
TEST_F(RecordingPageTest, TheTabIsMarkedFromTheRecordsBeforeThePageIsOpened) {
  struct Case {
    const char* what;
    RecTrack track;
    bool content;
  } cases[] = {
      {"nothing recorded", {}, false},
      {"a studio", {{{vlmapi::kFieldStudio, "Muscle Shoals"}}, {}}, true},
      {"a live track", {{}, {{vlmapi::kFieldLive, 1}}}, true},
      {"a recording date", {{}, {{vlmapi::kFieldRecordingDate, static_cast<int>(vlmimg::PackDate(0, 0, 1968))}}}, true},
      {"beats per minute", {{}, {{vlmapi::kFieldBpm, 120}}}, true},
  };
  plat::DWORD id = kRecordingAlbum;
  for (const Case& c : cases) {
    id += 0x100;
    Store({id, {}, {}, {c.track}});
    OpenSheet({id});
    // Finds the page without clicking its tab; opening it would create the controls and defeat the
    // test.
    CRecordingPage* page = FindPage<CRecordingPage>();
    ASSERT_NE(page, nullptr) << c.what;
    EXPECT_FALSE(page->IsCreated()) << c.what;
    EXPECT_EQ(page->HasContent() != plat::FALSE, c.content) << c.what;
    sheet_.reset();
  }
}

// The answer must not be kept from the first disc. Here the page never gets controls that could be
// refilled, so after F8 the mark has to be worked out again from the next disc's records.
TEST_F(RecordingPageTest, TheMarkOfATabNeverOpenedFollowsTheDiscAfterNext) {
  const plat::DWORD next = kRecordingOther;
  Store({kRecordingAlbum, {}, {}, {{{{vlmapi::kFieldStudio, "Abbey Road"}}, {}}}});
  Store({next, {}, {}, {{}}});
  OpenSheet({kRecordingAlbum}, {}, 0, -1, nullptr, {kRecordingAlbum, next});
  CRecordingPage* page = FindPage<CRecordingPage>();
  ASSERT_NE(page, nullptr);
  ASSERT_FALSE(page->IsCreated());
  EXPECT_TRUE(page->HasContent()) << "the first disc names its studio";
  QTest::keyClick(Window(), Qt::Key_F8);
  ASSERT_EQ(set_->position, 1) << "the sheet moved";
  EXPECT_FALSE(page->IsCreated());
  EXPECT_FALSE(page->HasContent()) << "the next disc has nothing recorded";
}

}  // namespace
