// The track general page in a shown track sheet over real catalogs, driven with real keys and
// mouse clicks: what one track's edits store as another process reads them, a CD album's fixed
// times, several tracks that differ (grey marker, nothing written that was left alone, three-state
// boxes), the rating's step to none, the refusals of an empty title and of a bad time, and the
// artists: several through the multiple-artist menu, one chosen from the list.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <sstream>

#include "settings_catalog_fixture.h"
#include "disc_sheet_fixture.h"
#include "sheet_test_helpers.h"
#include "sheet_ui_helpers.h"
#include "plat/resources/resources.h"
#include "plat/ui/message_box.h"
#include "sheets/track_general_page.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using vlmapi::CDiscPropSheet;
using vlmapi::CTrackGeneralPage;
using vlmapi::DiscSheetParams;

namespace {

VLM_USE_QT_APPLICATION();

// Both halves of a field's key travel as hexadecimal text, as Field() writes them, so base 16 is
// fixed here; the index is decimal and is parsed apart from this. std::stoul throws on text that
// does not start with a number.
plat::DWORD Hex(const std::string& text) { return static_cast<plat::DWORD>(std::stoul(text, nullptr, 16)); }

// <catalog> <id>:<code>:<index>...: one line "<id>:<code>:<index>=<text>" per field, as a database
// object of this process reads the file ("<none>" for an absent field).
VLMTEST_CHILD_ROLE(trackgeneral_dump) {
  // The exit codes 2 and 3 tell a database object that could not be created from a catalog that
  // could not be opened; Dump() expects 0 and prints the child's output otherwise.
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::TRUE) != plat::S_OK) return 3;
  // Argument 0 is the catalog's path, so the fields start at 1.
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::stringstream parts(args[i]);
    std::string id, code, index;
    std::getline(parts, id, ':');
    std::getline(parts, code, ':');
    std::getline(parts, index, ':');
    vlmapi::CRecordRef ref;
    std::string value = "<missing>";
    if (db->GetRecord(vlmapi::kAlbumRecordKind, Hex(id), 0, ref.record.ReleaseAndGetAddressOf()) == plat::S_OK)
      ref.GetText(&value, Hex(code), std::stoi(index), "<none>");
    // The argument is echoed as the key, and one line is printed per argument in the order given,
    // so a caller can match the results to its fields by position.
    std::printf("%s=%s\n", args[i].c_str(), value.c_str());
  }
  return 0;
}

// The tests that need several albums add 0x100 to this id for each one, for example 0x4A0100 and
// 0x4A0200, which leaves the low byte 0 and so keeps them albums of a media folder.
constexpr plat::DWORD kTrackGeneralMediaAlbum = 0x4A0000;  // id low byte 0: an album of a media folder
constexpr plat::DWORD kTrackGeneralCdAlbum = 0x4A0005;     // low byte 5: a CD album

// One track's own fields (stored at index track + 1).
struct TrackFields {
  // Pairs of field code and value. A field left out of both lists is not written for the track,
  // which is how a test gets an absent field rather than an empty one.
  std::vector<std::pair<plat::DWORD, std::string>> texts;
  std::vector<std::pair<plat::DWORD, int>> ints;
};

// Each test runs the same path: Album() saves a record through db_, Open() shows a sheet on it,
// keys and clicks change the controls, PressOk() commits, and Dump() has a child process read the
// file. Checking through another process proves that the values reached the file and are not just
// held by the objects of this one. Rejected input and F7/F8 moves take the same path but look at
// the file while the sheet is still open.
class TrackGeneralPageTest : public apitest::PageCatalogTest {
 protected:
  // Index 0 holds the disc's own fields and index i + 1 those of tracks[i], so the second track's
  // title is stored at index 2. The track count comes from the size of the list. The method
  // returns void because gtest's ASSERT macros need that.
  void Album(plat::DWORD id, const std::vector<std::pair<plat::DWORD, std::string>>& discTexts,
             const std::vector<TrackFields>& tracks) {
    vlmapi::CRecordRef ref;
    ref.id = id;
    ASSERT_EQ(db_->CreateRecord(vlmapi::kAlbumRecordKind, id, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    for (const auto& [code, text] : discTexts) ref.SetText(code, 0, text.c_str());
    ref.SetInt(vlmapi::kFieldTrackCount, 0, static_cast<int>(tracks.size()));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      for (const auto& [code, text] : tracks[i].texts) ref.SetText(code, index, text.c_str());
      for (const auto& [code, value] : tracks[i].ints) ref.SetInt(code, index, value);
    }
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
  }

  // Opens the sheet on the tracks (0-based) of one album, shown and active; its first page is the
  // track general page.
  CTrackGeneralPage* Open(plat::DWORD id, const std::vector<int>& tracks, int trackCount, bool navigation = false) {
    // The tracks are 0-based here, unlike the field indexes: a test that opens track 1 reads its
    // results at index 2.
    std::vector<vlmapi::TrackRef> selection;
    for (int t : tracks) selection.push_back({0, t});
    // The sheet is handed plain pointers to params_ and to this set, so both are members that
    // outlive it. Replacing the set while an earlier sheet still exists would leave that sheet
    // with a dangling pointer, which is why the tests that loop reset sheet_ before they call
    // Open() again.
    set_ = std::make_unique<TestEditSet>(navigation);
    EXPECT_TRUE(set_->Open(db_.Get(), {id}, selection));
    params_.database = db_.Get();
    params_.settings = settings_.get();
    // Needs at least one track, as front() of an empty vector is undefined.
    params_.trackIndex = tracks.front();
    params_.trackCount = trackCount;
    sheet_ = std::make_unique<CDiscPropSheet>(&params_, set_.get());
    EXPECT_TRUE(sheet_->CreateModeless());
    QWidget* window = sheet_->GetWidget();
    window->show();
    window->activateWindow();
    // Keyboard focus belongs to the active window only, so the typing and the hasFocus() checks
    // depend on this wait. The checks here are EXPECTs because a method that returns a value
    // cannot use ASSERT.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    // Gives null when the first page is of another type; the tests assert on the result before
    // they go on.
    return dynamic_cast<CTrackGeneralPage*>(sheet_->GetPage(0));
  }

  QWidget* Window() const { return sheet_->GetWidget(); }
  template <class W = QWidget>
  W* Control(int id) const {
    return vlmtest::Control<W>(Window(), id);
  }
  QLineEdit* Edit(int id) const {
    // The artist is a combo box and the title a plain edit; both come back as the line edit the
    // user types into. A missing control passes through the casts as null.
    QWidget* c = Control(id);
    if (auto* combo = qobject_cast<QComboBox*>(c)) return combo->lineEdit();
    return qobject_cast<QLineEdit*>(c);
  }

  void PressOk() { ClickOn(Control<QPushButton>(plat::IDOK)); }
  // Closed means hidden: sheet_ still exists after OK, so its window can still be asked.
  bool Closed() const { return !Window()->isVisible(); }

  // Field values as another process reads them from the file.
  std::vector<std::string> Dump(const std::vector<std::string>& fields) {
    // The catalog goes first and the fields follow in the caller's order, which is the order of
    // the values returned.
    std::vector<std::string> args{env_.path("catalog.tkb").string()};
    args.insert(args.end(), fields.begin(), fields.end());
    auto child = vlmtest::ChildProcess::SpawnRole("trackgeneral_dump", args);
    EXPECT_EQ(child.Wait(), 0) << child.output();
    return DumpLines(child.output(), true);
  }
  static std::string Field(plat::DWORD id, plat::DWORD code, int index) {
    // The longest text is 8 hex digits, a colon, 8 more, a colon and 11 characters of a negative
    // int, 30 bytes with the terminator, so 40 is enough.
    char text[40];
    std::snprintf(text, sizeof text, "%X:%08X:%d", static_cast<unsigned>(id), static_cast<unsigned>(code), index);
    return text;
  }

  // Members are destroyed in reverse order, so the sheet goes before the parameters and the set it
  // was given pointers to. Keep sheet_ last.
  std::unique_ptr<TestEditSet> set_;
  DiscSheetParams params_;
  std::unique_ptr<CDiscPropSheet> sheet_;
};

// The middle one of three tracks is edited, so the dump can also show that its neighbours at
// indexes 1 and 3 and the disc's artist at index 0 are untouched.
TEST_F(TrackGeneralPageTest, KeysAndClicksOnOneTrackReachTheFileAsAnotherProcessReadsIt) {
  Album(kTrackGeneralMediaAlbum, {{vlmapi::kFieldArtist, "Disc Artist"}, {vlmapi::kFieldTitle, "Album"}},
        {{{{vlmapi::kFieldTrackTitle, "First"}}, {}},
         {{{vlmapi::kFieldTrackTitle, "Old"}, {vlmapi::kFieldComposer, "Old Composer"}},
          {{vlmapi::kFieldTrackTime, 10000}, {vlmapi::kFieldRating, 30}, {vlmapi::kFieldLastRated, 1234}}},
         {{{vlmapi::kFieldTrackTitle, "Third"}}, {}}});
  CTrackGeneralPage* page = Open(kTrackGeneralMediaAlbum, {1}, 3);
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->GetWidget()->isWindow());
  EXPECT_EQ(Edit(vlmapi::IDC_TRACK_TITLE)->text().toStdString(), "Old");
  EXPECT_EQ(Edit(vlmapi::IDC_TRACK_ARTIST)->text().toStdString(), "Disc Artist") << "the disc's artist stands in";
  // Times are stored in units of 1/75 second: 10000 / 75 is 133.3 seconds, shown as 2:13 with the
  // rest dropped.
  EXPECT_EQ(Edit(vlmapi::IDC_TRACK_TIME)->text().toStdString(), "2:13");
  EXPECT_FALSE(Edit(vlmapi::IDC_TRACK_TIME)->isReadOnly());
  // The list has one entry for each ten points with the empty one at 0, so a rating of 30 is index
  // 3.
  EXPECT_EQ(Control<QComboBox>(vlmapi::IDC_TRACK_RATING)->currentIndex(), 3);

  // The accented letter is two bytes in UTF-8, so this also checks the way through Qt's UTF-16
  // text and back to the file. The escape ends before the "l" because that is no hex digit; a
  // letter from a to f there would be read as part of it.
  Retype(Edit(vlmapi::IDC_TRACK_TITLE), QString::fromUtf8("\xC3\x89lan Vital"));
  Retype(Edit(vlmapi::IDC_TRACK_ARTIST), "Guest Singer");
  Retype(Edit(vlmapi::IDC_TRACK_COMPOSER), "New Composer");
  Retype(Edit(vlmapi::IDC_TRACK_TIME), "4:05");
  ClickOn(Control(vlmapi::IDC_TRACK_SINGLE));
  auto* rating = Control<QComboBox>(vlmapi::IDC_TRACK_RATING);
  rating->setFocus(Qt::TabFocusReason);
  QTest::keyClick(rating, Qt::Key_Down);  // 3 -> 4 steps
  QTest::keyClick(rating, Qt::Key_Down);
  // The commit stamps the track with the current time, which cannot be known in advance, so it is
  // bracketed by clock readings on both sides of OK and tested as a range.
  const std::time_t before = std::time(nullptr);
  PressOk();
  const std::time_t after = std::time(nullptr);
  ASSERT_TRUE(Closed()) << "OK saved and closed";

  const std::vector<std::string> stored =
      Dump({Field(kTrackGeneralMediaAlbum, vlmapi::kFieldTrackTitle, 2), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldArtist, 2),
            Field(kTrackGeneralMediaAlbum, vlmapi::kFieldComposer, 2), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldTrackTime, 2),
            Field(kTrackGeneralMediaAlbum, vlmapi::kFieldSingle, 2), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldRating, 2),
            Field(kTrackGeneralMediaAlbum, vlmapi::kFieldTrackTitle, 1), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldTrackTitle, 3),
            Field(kTrackGeneralMediaAlbum, vlmapi::kFieldArtist, 0), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldLastRated, 2)});
  // Must stop the test on a short answer, because begin() + 9 and stored[9] below rely on ten
  // values.
  ASSERT_EQ(stored.size(), 10u);
  // 4:05 is 4 * 4500 + 5 * 75 = 18375 units, and two steps up from 30 make the rating 50.
  const std::vector<std::string> expected = {"\xC3\x89lan Vital", "Guest Singer", "New Composer",
                                             std::to_string(4 * 4500 + 5 * 75), "1", "50", "First", "Third",
                                             "Disc Artist"};
  EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.begin() + 9), expected);
  const long long rated = std::stoll(stored[9]);
  EXPECT_GE(rated, static_cast<long long>(before)) << "rated at the commit";
  EXPECT_LE(rated, static_cast<long long>(after));
}

TEST_F(TrackGeneralPageTest, ACdAlbumsTrackTimeCannotBeEditedAndStaysAsTheDiscGaveIt) {
  Album(kTrackGeneralCdAlbum, {}, {{{{vlmapi::kFieldTrackTitle, "Disc Track"}}, {{vlmapi::kFieldTrackTime, 10000}}}});
  ASSERT_NE(Open(kTrackGeneralCdAlbum, {0}, 1), nullptr);
  QLineEdit* time = Edit(vlmapi::IDC_TRACK_TIME);
  EXPECT_TRUE(time->isReadOnly());
  // The field is read-only but not disabled, so its look comes from the active palette: its base
  // colour has to equal the window's background.
  EXPECT_EQ(time->palette().color(QPalette::Active, QPalette::Base), Window()->palette().color(QPalette::Active, QPalette::Window))
      << "it looks fixed";
  EXPECT_EQ(time->text().toStdString(), "2:13");
  Retype(time, "9:59");
  EXPECT_EQ(time->text().toStdString(), "2:13") << "keys do not change it";
  // QLineEdit's read-only state blocks the user but not setText(), so the edit really holds 9:59
  // when OK is pressed. That would be 44925 units; the 10000 found in the file shows the edit's
  // text was not written.
  time->setText("9:59");  // nor does a text put there some other way reach the record
  PressOk();
  ASSERT_TRUE(Closed());
  EXPECT_EQ(Dump({Field(kTrackGeneralCdAlbum, vlmapi::kFieldTrackTime, 1)}), std::vector<std::string>{"10000"});
}

// -1 stands for an unknown time. The empty edit it gives must pass OK without the refusal that a
// badly typed time gets, and must not turn the stored -1 into 0.
TEST_F(TrackGeneralPageTest, AnUnknownTimeShowsNothingAndIsLeftUnknown) {
  Album(kTrackGeneralMediaAlbum, {}, {{{{vlmapi::kFieldTrackTitle, "Untimed"}}, {{vlmapi::kFieldTrackTime, -1}}}});
  ASSERT_NE(Open(kTrackGeneralMediaAlbum, {0}, 1), nullptr);
  EXPECT_EQ(Edit(vlmapi::IDC_TRACK_TIME)->text().toStdString(), "");
  PressOk();
  ASSERT_TRUE(Closed());
  EXPECT_EQ(Dump({Field(kTrackGeneralMediaAlbum, vlmapi::kFieldTrackTime, 1)}), std::vector<std::string>{"-1"});
}

// The two tracks share only the composer and have no bonus field, so these controls show a common
// value. The others differ, and the artist list exists on the first track alone, so that any write
// to an untouched field would show up in the dump.
TEST_F(TrackGeneralPageTest, SeveralTracksThatDifferShowTheGreyMarkerAndOnlyWhatTheUserChangedIsWritten) {
  Album(kTrackGeneralMediaAlbum, {},
        {{{{vlmapi::kFieldTrackTitle, "Prelude"}, {vlmapi::kFieldComposer, "Bach"}, {vlmapi::kFieldArtistList, "A|B"}},
          {{vlmapi::kFieldSingle, 1}, {vlmapi::kFieldRating, 40}, {vlmapi::kFieldTrackTime, 9000},
           {vlmapi::kFieldFirstRelease, 1722}}},
         {{{vlmapi::kFieldTrackTitle, "Fugue"}, {vlmapi::kFieldComposer, "Bach"}},
          {{vlmapi::kFieldSingle, 0}, {vlmapi::kFieldRating, 60}, {vlmapi::kFieldTrackTime, 12000},
           {vlmapi::kFieldFirstRelease, 1744}}}});
  ASSERT_NE(Open(kTrackGeneralMediaAlbum, {0, 1}, 2), nullptr);
  const std::string marker = set_->GetMarker();
  QLineEdit* title = Edit(vlmapi::IDC_TRACK_TITLE);
  QLineEdit* composer = Edit(vlmapi::IDC_TRACK_COMPOSER);
  // The expected grey is taken from the edit's own disabled text colour, so the check holds under
  // any style or theme.
  const QColor grey = title->palette().color(QPalette::Disabled, QPalette::Text);
  EXPECT_EQ(title->text().toStdString(), marker);
  EXPECT_EQ(title->palette().color(QPalette::Active, QPalette::Text), grey) << "the marker is grey";
  EXPECT_EQ(composer->text().toStdString(), "Bach");
  EXPECT_NE(composer->palette().color(QPalette::Active, QPalette::Text), grey) << "a common value is not";
  // The time does not use the marker: with several tracks selected it is empty and locked.
  EXPECT_EQ(Edit(vlmapi::IDC_TRACK_TIME)->text().toStdString(), "");
  EXPECT_TRUE(Edit(vlmapi::IDC_TRACK_TIME)->isReadOnly());
  auto* single = Control<QCheckBox>(vlmapi::IDC_TRACK_SINGLE);
  EXPECT_TRUE(single->isTristate());
  EXPECT_EQ(single->checkState(), Qt::PartiallyChecked);
  EXPECT_FALSE(Control<QCheckBox>(vlmapi::IDC_TRACK_BONUS)->isTristate()) << "the tracks agree";
  // No entry is selected when the ratings differ, which is not the same as entry 0, the empty
  // rating that clears the field.
  EXPECT_EQ(Control<QComboBox>(vlmapi::IDC_TRACK_RATING)->currentIndex(), -1);
  EXPECT_EQ(Edit(vlmapi::IDC_TRACK_FIRST_RELEASE)->text().toStdString(), marker);

  Retype(composer, "J. S. Bach");
  // Typing over the marker makes the text black again.
  Retype(title, "Same");
  EXPECT_NE(title->palette().color(QPalette::Active, QPalette::Text), grey);
  // Typing the marker's own text puts the field back to untouched. Both titles are therefore
  // expected to survive, although the edit held "Same" for a moment.
  Retype(title, QString::fromStdString(marker));
  EXPECT_EQ(title->palette().color(QPalette::Active, QPalette::Text), grey);
  PressOk();
  ASSERT_TRUE(Closed());
  const std::vector<std::string> expected = {"Prelude", "Fugue", "J. S. Bach", "J. S. Bach", "1", "0",
                                             "40", "60", "A|B", "<none>", "9000", "12000", "1722", "1744"};
  EXPECT_EQ(Dump({Field(kTrackGeneralMediaAlbum, vlmapi::kFieldTrackTitle, 1), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldTrackTitle, 2),
                  Field(kTrackGeneralMediaAlbum, vlmapi::kFieldComposer, 1), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldComposer, 2),
                  Field(kTrackGeneralMediaAlbum, vlmapi::kFieldSingle, 1), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldSingle, 2),
                  Field(kTrackGeneralMediaAlbum, vlmapi::kFieldRating, 1), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldRating, 2),
                  Field(kTrackGeneralMediaAlbum, vlmapi::kFieldArtistList, 1), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldArtistList, 2),
                  Field(kTrackGeneralMediaAlbum, vlmapi::kFieldTrackTime, 1), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldTrackTime, 2),
                  Field(kTrackGeneralMediaAlbum, vlmapi::kFieldFirstRelease, 1), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldFirstRelease, 2)}),
            expected);
}

TEST_F(TrackGeneralPageTest, AThreeStateBoxClickedOnceSetsEveryTrack) {
  Album(kTrackGeneralMediaAlbum, {},
        {{{{vlmapi::kFieldTrackTitle, "One"}}, {{vlmapi::kFieldBonusTrack, 1}}},
         {{{vlmapi::kFieldTrackTitle, "Two"}}, {{vlmapi::kFieldBonusTrack, 0}}}});
  ASSERT_NE(Open(kTrackGeneralMediaAlbum, {0, 1}, 2), nullptr);
  // Qt steps a three-state box from partly checked to checked, so a single click settles the
  // differing 1 and 0 into 1 for both tracks.
  ClickOn(Control(vlmapi::IDC_TRACK_BONUS));
  EXPECT_EQ(Control<QCheckBox>(vlmapi::IDC_TRACK_BONUS)->checkState(), Qt::Checked);
  PressOk();
  ASSERT_TRUE(Closed());
  EXPECT_EQ(Dump({Field(kTrackGeneralMediaAlbum, vlmapi::kFieldBonusTrack, 1), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldBonusTrack, 2)}),
            (std::vector<std::string>{"1", "1"}));
}

// The page has to compare the final step with the one it started from, not note that the control
// was touched: Down then Up on a 70 ends where it began and must keep the old time 1234567. A
// stored 65 lies between two steps and must survive OK as it is, yet one Up from it gives 60, so
// it is shown at the step for 70.
TEST_F(TrackGeneralPageTest, TheRatingIsWrittenWithItsTimeOnlyWhenItChangedAndTheEmptyStepClearsBoth) {
  struct Case {
    const char* what;
    int stored;
    std::vector<Qt::Key> keys;
    std::string rating;
    std::string lastRated;  // "now" for the commit's time
  } cases[] = {
      {"the empty step on a rated track", 70, {Qt::Key_Home}, "0", "0"},
      {"a step up", 70, {Qt::Key_Down}, "80", "now"},
      {"no change", 70, {}, "70", "1234567"},
      {"the same step chosen again", 70, {Qt::Key_Down, Qt::Key_Up}, "70", "1234567"},
      {"a rating between the steps is left alone", 65, {}, "65", "1234567"},
      {"a rating between the steps, another step chosen", 65, {Qt::Key_Up}, "60", "now"},
  };
  plat::DWORD id = kTrackGeneralMediaAlbum;
  for (const Case& c : cases) {
    // Every case gets an album of its own in the same catalog, so no case sees what another one
    // stored.
    id += 0x100;
    Album(id, {}, {{{{vlmapi::kFieldTrackTitle, "Rated"}}, {{vlmapi::kFieldRating, c.stored}, {vlmapi::kFieldLastRated, 1234567}}}});
    ASSERT_NE(Open(id, {0}, 1), nullptr) << c.what;
    auto* rating = Control<QComboBox>(vlmapi::IDC_TRACK_RATING);
    rating->setFocus(Qt::TabFocusReason);
    for (Qt::Key key : c.keys) QTest::keyClick(rating, key);
    const std::time_t before = std::time(nullptr);
    PressOk();
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(Closed()) << c.what;
    const std::vector<std::string> stored = Dump({Field(id, vlmapi::kFieldRating, 1), Field(id, vlmapi::kFieldLastRated, 1)});
    ASSERT_EQ(stored.size(), 2u) << c.what;
    EXPECT_EQ(stored[0], c.rating) << c.what;
    // "now" is a mark for the range check and is never compared as text; the other cases expect
    // the exact stored value, 0 where the rating was cleared.
    if (c.lastRated == "now") {
      EXPECT_GE(std::stoll(stored[1]), static_cast<long long>(before)) << c.what;
      EXPECT_LE(std::stoll(stored[1]), static_cast<long long>(after)) << c.what;
    } else {
      EXPECT_EQ(stored[1], c.lastRated) << c.what;
    }
    // Must come before the next Open(), which replaces the edit set this sheet points to.
    sheet_.reset();
  }
}

// The composer is changed first to a value that is fine in itself. Finding it absent from the file
// shows that one bad field holds back the whole save, not just its own value.
TEST_F(TrackGeneralPageTest, AnEmptyTitleOrATimeThatIsNoTimeIsRefusedAndTheSheetStaysOpenWithNothingSaved) {
  struct Case {
    const char* what;
    int control;
    const char* typed;
    plat::UINT message;
  } cases[] = {
      {"an empty title", vlmapi::IDC_TRACK_TITLE, "", vlmapi::IDS_TITLE_REQUIRED},
      {"sixty seconds", vlmapi::IDC_TRACK_TIME, "4:60", vlmapi::IDS_TRACK_TIME_INVALID},
      {"minutes beyond a number", vlmapi::IDC_TRACK_TIME, "99999999:00", vlmapi::IDS_TRACK_TIME_INVALID},
      {"no colon", vlmapi::IDC_TRACK_TIME, "245", vlmapi::IDS_TRACK_TIME_INVALID},
  };
  plat::DWORD id = kTrackGeneralMediaAlbum;
  for (const Case& c : cases) {
    id += 0x100;
    Album(id, {}, {{{{vlmapi::kFieldTrackTitle, "Kept"}}, {{vlmapi::kFieldTrackTime, 10000}}}});
    ASSERT_NE(Open(id, {0}, 1), nullptr) << c.what;
    Retype(Edit(vlmapi::IDC_TRACK_COMPOSER), "Not Saved");
    Retype(Edit(c.control), c.typed);
    // Takes the place of real message boxes and answers them with OK, so it has to exist before OK
    // is pressed, or the test would wait on a box.
    vlmtest::RecordingResponder boxes(plat::IDOK);
    PressOk();
    ASSERT_EQ(boxes.requests.size(), 1u) << c.what;
    EXPECT_EQ(boxes.requests[0].text, plat::LoadString(c.message)) << c.what;
    // Without this the comparison above would also hold if the message's text were missing, since
    // both sides would be empty.
    EXPECT_FALSE(plat::LoadString(c.message).empty()) << c.what;
    EXPECT_FALSE(Closed()) << c.what;
    EXPECT_TRUE(Edit(c.control)->hasFocus()) << c.what;
    EXPECT_EQ(Dump({Field(id, vlmapi::kFieldTrackTitle, 1), Field(id, vlmapi::kFieldTrackTime, 1),
                    Field(id, vlmapi::kFieldComposer, 1)}),
              (std::vector<std::string>{"Kept", "10000", "<none>"}))
        << c.what;
    // The refused sheet is still open, unlike in the tests that end with a successful OK, so its
    // window is taken down before the object goes.
    sheet_->DestroyDialog();
    sheet_.reset();
  }
}

// Chooses the command of the menu that opens next (with the keys a user presses) and notes whether
// it was checked and enabled.
struct MenuPick {
  bool shown = false;
  bool checked = false;
  bool enabled = false;
  // Call this just before the click that opens the menu. The click does not return until the menu
  // has closed, so the pick has to run from a timer inside the menu's own event loop. The timers
  // hold this object's address, so it must stay alive until a menu has been found.
  void Arm() {
    QTimer::singleShot(0, [this] { Pick(); });
  }
  void Pick() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
      // The menu may not be up yet when the timer fires, so the look is repeated every 10 ms.
      QTimer::singleShot(10, [this] { Pick(); });
      return;
    }
    shown = true;
    for (QAction* a : menu->actions()) {
      if (a->data().toUInt() == vlmapi::ID_MULTIPLE_ARTISTS) {
        checked = a->isChecked();
        enabled = a->isEnabled();
      }
    }
    // The first Down highlights the first item, so the command is chosen by position, while the
    // flags above are found by id. They are read before Return because that closes the menu and
    // runs the command.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
  }
};

// A track with a stored list must hand that list to the dialog, and one without must hand over its
// artist's name. The answer then works the other way: a list locks the artist edit, and an empty
// list unlocks it and is stored as an empty text over the old one.
TEST_F(TrackGeneralPageTest, TheMultipleArtistMenuPresetsTheDialogAndItsAnswerDecidesTheListAndTheBox) {
  struct Case {
    const char* what;
    std::string list;    // the track's own
    std::string artist;  // the track's own
    bool checked;
    vlmapi::MultiArtistPreset preset;
    vlmapi::MultiArtistChoice answer;
    bool readOnly;
    std::vector<std::string> stored;  // artist, list
  } cases[] = {
      {"a list becomes another list", "Ann\tfeat.|Bob", "Ann feat. Bob", true,
       {vlmapi::MultiArtistPreset::Kind::kStored, "Ann\tfeat.|Bob"}, {"Ann & Carl", "Ann|Carl"}, true,
       {"Ann & Carl", "Ann|Carl"}},
      {"a list becomes one name", "Ann|Bob", "Ann & Bob", true,
       {vlmapi::MultiArtistPreset::Kind::kStored, "Ann|Bob"}, {"Carl", ""}, false, {"Carl", ""}},
      {"one name becomes a list", "", "Ann", false, {vlmapi::MultiArtistPreset::Kind::kName, "Ann"},
       {"Ann & Bob", "Ann|Bob"}, true, {"Ann & Bob", "Ann|Bob"}},
  };
  plat::DWORD id = kTrackGeneralMediaAlbum;
  for (const Case& c : cases) {
    id += 0x100;
    TrackFields fields{{{vlmapi::kFieldTrackTitle, "Duet"}, {vlmapi::kFieldArtist, c.artist}}, {}};
    // Leaves the field absent, not empty, for a track with one artist.
    if (!c.list.empty()) fields.texts.push_back({vlmapi::kFieldArtistList, c.list});
    Album(id, {{vlmapi::kFieldArtist, "Disc Artist"}}, {fields});
    CTrackGeneralPage* page = Open(id, {0}, 1);
    ASSERT_NE(page, nullptr) << c.what;
    EXPECT_EQ(Edit(vlmapi::IDC_TRACK_ARTIST)->isReadOnly(), !c.list.empty()) << c.what;
    std::vector<vlmapi::MultiArtistPreset> presets;
    QWidget* parent = nullptr;
    // Stands in for the real dialog: it notes the parent and the preset it was given and returns
    // the case's answer at once, so no second window opens.
    page->SetMultiArtistRunner([&](QWidget* p, const vlmapi::MultiArtistPreset& preset) {
      parent = p;
      presets.push_back(preset);
      return std::optional<vlmapi::MultiArtistChoice>(c.answer);
    });
    MenuPick pick;
    pick.Arm();
    ClickOn(Control(vlmapi::IDC_TRACK_MULTI_ARTIST));
    EXPECT_TRUE(pick.shown) << c.what;
    EXPECT_EQ(pick.checked, c.checked) << c.what;
    EXPECT_TRUE(pick.enabled) << c.what;
    // Has to be an ASSERT, as presets[0] is read next.
    ASSERT_EQ(presets.size(), 1u) << c.what;
    EXPECT_EQ(presets[0], c.preset) << c.what;
    EXPECT_EQ(parent, Window()) << c.what;
    EXPECT_EQ(Edit(vlmapi::IDC_TRACK_ARTIST)->text().toStdString(), c.answer.display) << c.what;
    EXPECT_EQ(Edit(vlmapi::IDC_TRACK_ARTIST)->isReadOnly(), c.readOnly) << c.what;
    PressOk();
    ASSERT_TRUE(Closed()) << c.what;
    EXPECT_EQ(Dump({Field(id, vlmapi::kFieldArtist, 1), Field(id, vlmapi::kFieldArtistList, 1)}), c.stored) << c.what;
    sheet_.reset();
  }
}

TEST_F(TrackGeneralPageTest, ANameChosenFromTheArtistListReplacesTheTracksSeveralArtists) {
  // This album is never opened; it only puts a second artist's name into the catalog for the list
  // to offer.
  Album(kTrackGeneralMediaAlbum + 0x100, {{vlmapi::kFieldArtist, "Zed Quartet"}}, {{{{vlmapi::kFieldTrackTitle, "Other"}}, {}}});
  Album(kTrackGeneralMediaAlbum, {{vlmapi::kFieldArtist, "Disc Artist"}},
        {{{{vlmapi::kFieldTrackTitle, "Duet"}, {vlmapi::kFieldArtist, "Ann & Bob"}, {vlmapi::kFieldArtistList, "Ann|Bob"}},
          {}}});
  CTrackGeneralPage* page = Open(kTrackGeneralMediaAlbum, {0}, 1);
  ASSERT_NE(page, nullptr);
  auto* artist = Control<QComboBox>(vlmapi::IDC_TRACK_ARTIST);
  QLineEdit* edit = Edit(vlmapi::IDC_TRACK_ARTIST);
  EXPECT_TRUE(edit->isReadOnly());
  edit->setFocus(Qt::TabFocusReason);
  // F4 drops a Qt combo box's list down. The wait that follows needs both the visible list and the
  // name in it, because the row is looked up by its text right after.
  QTest::keyClick(edit, Qt::Key_F4);
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return artist->view()->isVisible() && artist->findText("Zed Quartet") >= 0; }));
  const QModelIndex zed = artist->model()->index(artist->findText("Zed Quartet"), 0);
  QWidget* list = artist->view()->viewport();
  QTest::mouseClick(list, Qt::LeftButton, {}, artist->view()->visualRect(zed).center());
  EXPECT_FALSE(edit->isReadOnly());
  EXPECT_EQ(edit->text().toStdString(), "Zed Quartet");
  // Choosing a name has to drop the several artists kept beside the edit too; otherwise OK would
  // store the new name together with the old list. The dump then shows the list as empty.
  EXPECT_EQ(page->ArtistList(), "");
  PressOk();
  ASSERT_TRUE(Closed());
  EXPECT_EQ(Dump({Field(kTrackGeneralMediaAlbum, vlmapi::kFieldArtist, 1), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldArtistList, 1)}),
            (std::vector<std::string>{"Zed Quartet", ""}));
}

// The tracks differ in artist list, time, rating and box, so a value left over from the track
// shown before would be noticed after each move.
TEST_F(TrackGeneralPageTest, F8AndF7SaveTheTrackAndShowTheNextOrPreviousTracksValuesOnTheSamePage) {
  Album(kTrackGeneralMediaAlbum, {{vlmapi::kFieldArtist, "Disc Artist"}},
        {{{{vlmapi::kFieldTrackTitle, "One"}, {vlmapi::kFieldArtist, "Ann & Bob"}, {vlmapi::kFieldArtistList, "Ann|Bob"}},
          {{vlmapi::kFieldTrackTime, 4500}, {vlmapi::kFieldRating, 20}, {vlmapi::kFieldSingle, 1}}},
         {{{vlmapi::kFieldTrackTitle, "Two"}}, {{vlmapi::kFieldTrackTime, 9000}, {vlmapi::kFieldRating, 90}}}});
  CTrackGeneralPage* page = Open(kTrackGeneralMediaAlbum, {0}, 2, true);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(Edit(vlmapi::IDC_TRACK_ARTIST)->isReadOnly()) << "several artists";
  Retype(Edit(vlmapi::IDC_TRACK_TITLE), "One, edited");
  // OK is never pressed in this test, so the new title can only reach the file through the move
  // itself.
  QTest::keyClick(Edit(vlmapi::IDC_TRACK_TITLE), Qt::Key_F8);
  ASSERT_EQ(set_->GetSingleTrack(), 1) << "moved on";
  EXPECT_EQ(sheet_->GetPage(0), page) << "the same page, read again";
  EXPECT_EQ(Edit(vlmapi::IDC_TRACK_TITLE)->text().toStdString(), "Two");
  EXPECT_EQ(Edit(vlmapi::IDC_TRACK_ARTIST)->text().toStdString(), "Disc Artist");
  EXPECT_FALSE(Edit(vlmapi::IDC_TRACK_ARTIST)->isReadOnly()) << "one artist on this track";
  EXPECT_EQ(page->ArtistList(), "");
  EXPECT_EQ(Edit(vlmapi::IDC_TRACK_TIME)->text().toStdString(), "2:00");
  EXPECT_EQ(Control<QComboBox>(vlmapi::IDC_TRACK_RATING)->currentIndex(), 9);
  EXPECT_EQ(Control<QCheckBox>(vlmapi::IDC_TRACK_SINGLE)->checkState(), Qt::Unchecked);
  // The child reads the file while the sheet is still open on the second track.
  EXPECT_EQ(Dump({Field(kTrackGeneralMediaAlbum, vlmapi::kFieldTrackTitle, 1), Field(kTrackGeneralMediaAlbum, vlmapi::kFieldArtistList, 1)}),
            (std::vector<std::string>{"One, edited", "Ann|Bob"}))
      << "saved when the sheet moved, the list left as it was";

  QTest::keyClick(Edit(vlmapi::IDC_TRACK_TITLE), Qt::Key_F7);
  ASSERT_EQ(set_->GetSingleTrack(), 0);
  EXPECT_EQ(Edit(vlmapi::IDC_TRACK_TITLE)->text().toStdString(), "One, edited");
  EXPECT_TRUE(Edit(vlmapi::IDC_TRACK_ARTIST)->isReadOnly());
  EXPECT_EQ(Edit(vlmapi::IDC_TRACK_TIME)->text().toStdString(), "1:00");
  // The values are read afresh on the way back too: 4500 units are 1:00 and a rating of 20 is
  // index 2.
  EXPECT_EQ(Control<QComboBox>(vlmapi::IDC_TRACK_RATING)->currentIndex(), 2);
  EXPECT_EQ(Control<QCheckBox>(vlmapi::IDC_TRACK_SINGLE)->checkState(), Qt::Checked);
}

// A QLineEdit holds 32767 characters unless told otherwise, and all three texts are longer than
// that. With the default limit, OK would write back a cut text though the user typed nothing.
TEST_F(TrackGeneralPageTest, LongNamesComeBackWholeWhenOkIsPressedWithoutTouchingThem) {
  const std::string title(100000, 't');
  // The two-byte letter stands at the very end, so a cut at the tail or in the middle of a
  // character changes the result.
  const std::string artist = std::string(40000, 'a') + "\xC3\x89";
  const std::string composer(33000, 'c');
  Album(kTrackGeneralMediaAlbum, {},
        {{{{vlmapi::kFieldTrackTitle, title}, {vlmapi::kFieldArtist, artist}, {vlmapi::kFieldComposer, composer}}, {}}});
  ASSERT_NE(Open(kTrackGeneralMediaAlbum, {0}, 1), nullptr);
  PressOk();
  ASSERT_TRUE(Closed());
  const std::vector<std::string> stored = Dump({Field(kTrackGeneralMediaAlbum, vlmapi::kFieldTrackTitle, 1),
                                                Field(kTrackGeneralMediaAlbum, vlmapi::kFieldArtist, 1),
                                                Field(kTrackGeneralMediaAlbum, vlmapi::kFieldComposer, 1)});
  ASSERT_EQ(stored.size(), 3u);
  // Sizes and a plain comparison: a failure's message stays readable.
  EXPECT_EQ(stored[0].size(), title.size());
  EXPECT_TRUE(stored[0] == title);
  EXPECT_EQ(stored[1].size(), artist.size());
  EXPECT_TRUE(stored[1] == artist);
  EXPECT_EQ(stored[2].size(), composer.size());
  EXPECT_TRUE(stored[2] == composer);
}

TEST_F(TrackGeneralPageTest, TheRealMultipleArtistDialogOpensPresetFromTheMenuAndItsOkDecidesTheArtist) {
  struct Case {
    const char* what;
    std::string list;  // the track's own
    std::string artist;
    bool ok;
    std::string shown;
    bool readOnly;
    std::vector<std::string> stored;  // artist, list
  } cases[] = {
      {"the track's list taken back as it was", "Ann Halden\tfeat.|Bob Carrow", "Ann Halden feat. Bob Carrow", true,
       "Ann Halden feat. Bob Carrow", true, {"Ann Halden feat. Bob Carrow", "Ann Halden\tfeat.|Bob Carrow"}},
      {"one name stays one artist", "", "Ann Halden", true, "Ann Halden", false, {"Ann Halden", "<none>"}},
      {"cancelled", "Ann Halden|Bob Carrow", "Ann Halden & Bob Carrow", false, "Ann Halden & Bob Carrow", true,
       {"Ann Halden & Bob Carrow", "Ann Halden|Bob Carrow"}},
  };
  plat::DWORD id = kTrackGeneralMediaAlbum;
  for (const Case& c : cases) {
    id += 0x100;
    TrackFields fields{{{vlmapi::kFieldTrackTitle, "Duet"}, {vlmapi::kFieldArtist, c.artist}}, {}};
    if (!c.list.empty()) fields.texts.push_back({vlmapi::kFieldArtistList, c.list});
    Album(id, {{vlmapi::kFieldArtist, "Disc Artist"}}, {fields});
    ASSERT_NE(Open(id, {0}, 1), nullptr) << c.what;
    std::string caption;
    // Set up before the click, because the menu and the dialog both open and close while that
    // click is still running.
    auto answer = vlmtest::AnswerNextModal([&](QWidget* dialog) {
      caption = dialog->windowTitle().toStdString();
      auto* button = vlmtest::Control<QPushButton>(dialog, c.ok ? plat::IDOK : plat::IDCANCEL);
      if (button) QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    });
    MenuPick pick;
    pick.Arm();
    ClickOn(Control(vlmapi::IDC_TRACK_MULTI_ARTIST));
    // Disarms the answer once the click is over, since it refers to this pass's local variables
    // and must not react to a later window.
    answer->answer = nullptr;
    EXPECT_TRUE(pick.enabled) << c.what;
    EXPECT_EQ(caption, plat::LoadString(5705)) << c.what;
    EXPECT_EQ(Edit(vlmapi::IDC_TRACK_ARTIST)->text().toStdString(), c.shown) << c.what;
    EXPECT_EQ(Edit(vlmapi::IDC_TRACK_ARTIST)->isReadOnly(), c.readOnly) << c.what;
    PressOk();
    ASSERT_TRUE(Closed()) << c.what;
    EXPECT_EQ(Dump({Field(id, vlmapi::kFieldArtist, 1), Field(id, vlmapi::kFieldArtistList, 1)}), c.stored) << c.what;
    sheet_.reset();
  }
}

}  // namespace
