// The disc general page in real sheets over real catalogs: every field read and written back as
// another process reads the file, the refusals of its checks, several records with values that
// differ (grey marker, three-state boxes, nothing written that the user left alone), the
// data-found bit, both layouts, the artist and composer menus, and real keys and clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "settings_catalog_fixture.h"
#include "disc_sheet_fixture.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "sheets/disc_general_page.h"
#include "sheets/disc_general_rules.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/date_parse.h"
#include "vlmapi/message_dialogs.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using namespace vlmapi;

namespace {

VLM_USE_QT_APPLICATION();

// These codes travel as text between two processes: Field() writes one in hex into an argument and
// the child role parses it back. A number changed here alters both what FullAlbum stores and what
// the dump asks for, so such tests would still agree with themselves, but no longer with the field
// the page edits.
constexpr plat::DWORD kNumber = 0xBE7507A9;
constexpr plat::DWORD kLabel = 0x05962560;
constexpr plat::DWORD kUpc = 0x5FAADA15;
constexpr plat::DWORD kDistributor = 0xE9EF765C;
constexpr plat::DWORD kCountry = 0xD21EE055;
constexpr plat::DWORD kCompany = 0xD18EE3B8;
constexpr plat::DWORD kSubtitle = 0xB6C16D92;
constexpr plat::DWORD kReissueLabel = 0x88E347E0;
constexpr plat::DWORD kReleaseDate = 0xFF0EE431;
constexpr plat::DWORD kReissueDate = 0xE519C83E;
constexpr plat::DWORD kPrivate = 0x1FCD819B;
constexpr plat::DWORD kCompilation = 0x334E5E7F;
constexpr plat::DWORD kSingle = 0xC9464F42;
constexpr plat::DWORD kSoundtrack = 0xD0B5993E;
constexpr plat::DWORD kBootleg = 0xE38A5C4C;
constexpr plat::DWORD kPromo = 0x02F67850;
constexpr plat::DWORD kRare = 0x002EA2CA;

// The text carries no "0x" prefix, as UpperHex writes it. A code with its top bit set, such as
// E9EF765C, still fits, since unsigned long has at least 32 bits. std::stoul throws when the text
// has no hex digit at its start.
plat::DWORD ParseHex(const std::string& text) { return static_cast<plat::DWORD>(std::stoul(text, nullptr, 16)); }

// dump <catalog> <id>:<code>:<t|i>...: one line "<id>:<code>:<t|i>=<value>" per field of an album
// as this process's own database object reads the file ("<none>" for a text that is absent, -99
// for an integer that is).
VLMTEST_CHILD_ROLE(discgeneral_dump) {
  // Opening a database object here, in the child, means that the values come from the file and not
  // from anything the test's own process still holds in memory. Each failing step has its own exit
  // code (2 create, 3 open, 4 record), which the parent shows when its check of the exit code
  // fails.
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::TRUE) != plat::S_OK) return 3;
  for (size_t i = 1; i < args.size(); ++i) {
    std::stringstream parts(args[i]);
    std::string id, code, kind;
    // An argument such as "101:2EA2CA:i" splits into the id "101", the code "2EA2CA" and the kind
    // "i".
    std::getline(parts, id, ':');
    std::getline(parts, code, ':');
    std::getline(parts, kind, ':');
    CRecordRef ref;
    if (db->GetRecord(kAlbumRecordKind, ParseHex(id), 0, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK) return 4;
    std::string value;
    // Any kind but "i" is read as a text. The default values keep an absent field apart from a
    // stored 0 or a stored empty text, which several tests rely on to show that nothing was
    // written.
    if (kind == "i")
      value = std::to_string(ref.GetInt(ParseHex(code), 0, -99));
    else
      ref.GetText(&value, ParseHex(code), 0, "<none>");
    // The argument is repeated before the value so that the parent can tell result lines from
    // other output by their '='. Arguments hold no '=' themselves, so the first one in a line is
    // the separator, and a value may contain more of them. A value with a line break would be cut
    // at the break.
    std::printf("%s=%s\n", args[i].c_str(), value.c_str());
  }
  return 0;
}

// A typed date as the date boxes read it.
int DateOf(const char* text) {
  // A text that does not parse leaves 0 here unless the parser writes something, and the failed
  // check names the text. Going through ParseDateText spares the tests any knowledge of how a date
  // is packed into the integer.
  plat::DWORD packed = 0;
  EXPECT_TRUE(ParseDateText(text, 0, &packed)) << text;
  return static_cast<int>(packed);
}

// Leading zeros are dropped, so 0x05962560 becomes "5962560", which ParseHex turns back into the
// same number. Eight digits and the terminator are the longest result, well within the 16
// characters.
std::string UpperHex(plat::DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// Tests build albums with Albums(), open an edit set on their ids, make a sheet from Params() and
// that set, and bring it up with Show(). The helpers then reach controls by their id through the
// general page, PressOk() saves, and DumpInAnotherProcess() reads the result from the file. The
// database, the settings and the environment come from the base class.
class DiscGeneralPageTest : public apitest::PageCatalogTest {
 protected:
  void Albums(const std::vector<AlbumValues>& albums) {
    // A fatal assertion in a helper returns from the helper alone: after a failure here the
    // remaining albums are not made, yet the calling test goes on.
    for (const AlbumValues& a : albums) ASSERT_EQ(MakeAlbum(db_.Get(), a), plat::S_OK) << a.id;
  }

  // The parameters hold plain pointers to the database and settings that the fixture owns, so they
  // must not be used after the fixture is gone.
  DiscSheetParams Params(plat::DWORD flags = 0) {
    DiscSheetParams p;
    p.database = db_.Get();
    p.settings = settings_.get();
    p.flags = flags;
    return p;
  }

  // Shows the sheet as a window of its own, active, so that keys reach it.
  static void Show(CDiscPropSheet& sheet) {
    // The widget is asked for after CreateModeless has succeeded. The wait at the end matters
    // because activation arrives asynchronously: keys and focus checks that follow need a window
    // that is already active. A sheet shown this way is closed by the test with DestroyDialog().
    ASSERT_TRUE(sheet.CreateModeless());
    QWidget* w = sheet.GetWidget();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  }

  // The cast gives null when the sheet's general page is of another class. Item() and TextOf() use
  // the result without a check, so a test that replaces the page has to supply a class derived
  // from CDiscGeneralPage.
  static CDiscGeneralPage* Page(CDiscPropSheet& sheet) { return dynamic_cast<CDiscGeneralPage*>(sheet.GetGeneralPage()); }
  static QWidget* Item(CDiscPropSheet& sheet, int id) { return Page(sheet)->GetDlgItem(id); }
  // Some fields are combo boxes and others plain edits; both come back as the line edit that holds
  // the text, so tests need not know which is which. The result is null for a control that is
  // neither, and for a combo box that is not editable.
  static QLineEdit* EditOf(CDiscPropSheet& sheet, int id) {
    QWidget* control = Item(sheet, id);
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->lineEdit();
    return qobject_cast<QLineEdit*>(control);
  }
  static std::string TextOf(CDiscPropSheet& sheet, int id) { return Page(sheet)->GetDlgItemText(id); }
  // QLineEdit::setText emits textChanged but not textEdited and moves no focus. Tests that want
  // the path of a real user, such as those for dates, send key clicks to the line edit instead.
  static void SetText(CDiscPropSheet& sheet, int id, const std::string& text) {
    EditOf(sheet, id)->setText(QString::fromStdString(text));
  }
  static QCheckBox* Box(CDiscPropSheet& sheet, int id) { return qobject_cast<QCheckBox*>(Item(sheet, id)); }

  // Values of albums as another process reads them: {"id:code:t", value} ...
  std::vector<std::string> DumpInAnotherProcess(const std::vector<std::string>& fields) {
    std::vector<std::string> args{env_.path("catalog.tkb").string()};
    args.insert(args.end(), fields.begin(), fields.end());
    auto child = vlmtest::ChildProcess::SpawnRole("discgeneral_dump", args);
    // Waiting for the child to end comes before its output is split into lines. A failure is
    // recorded without stopping, so the caller may get fewer values than it asked for; callers
    // that index the result check its size first.
    EXPECT_EQ(child.Wait(), 0) << child.output();
    std::vector<std::string> lines;
    std::stringstream out(child.output());
    // Values come back in the order of the requested fields, because the child prints one line per
    // argument in turn. "101:2EA2CA:i=1" yields "1"; a line without '=' is skipped.
    for (std::string line; std::getline(out, line);)
      if (line.find('=') != std::string::npos) lines.push_back(line.substr(line.find('=') + 1));
    return lines;
  }
  // Field(0x101, kRare, 'i') gives "101:2EA2CA:i", the form that the child role splits again at
  // its colons.
  static std::string Field(plat::DWORD id, plat::DWORD code, char kind) {
    return UpperHex(id) + ":" + UpperHex(code) + ":" + std::string(1, kind);
  }

  // What OK does with message boxes answered: the texts they showed.
  static std::vector<std::string> PressOk(CDiscPropSheet& sheet, bool* accepted = nullptr) {
    // The responder has to exist before the button is pressed, since message boxes come up during
    // the press and would otherwise wait for a user. An empty result means that no message was
    // shown, while the accepted flag tells separately whether the sheet took the OK.
    vlmtest::RecordingResponder boxes(plat::IDOK);
    const plat::BOOL ok = sheet.PressButton(plat::PSBTN_OK);
    if (accepted) *accepted = ok != plat::FALSE;
    std::vector<std::string> texts;
    for (const auto& request : boxes.requests) texts.push_back(request.text);
    return texts;
  }
};

// The gaps are as important as the values: there is no in-collection, various-artists, update or
// reissue-date field, so tests can see how the page treats an absent field and whether it writes
// one. The release date is present but 0, which the page shows as "Unknown", and disc 1 with a
// count of 2 is shown as "1/2".
AlbumValues FullAlbum(plat::DWORD id) {
  return {id,
          {{kFieldArtist, "Miles Davis"},
           {kFieldTitle, "Kind of Blue"},
           {kSubtitle, "Legacy Edition"},
           {kLabel, "Columbia"},
           {kNumber, "CL 1355"},
           {kFieldCategory, "Jazz"},
           {kFieldFormat, "Vinyl"},
           {kUpc, "074646593527"},
           {kDistributor, "Sony"},
           {kCountry, "USA"},
           {kCompany, "CBS"},
           {kReissueLabel, "Legacy"}},
          {{kFieldDiscNumber, 1}, {kFieldDiscsInSet, 2}, {kReleaseDate, 0}, {kCompilation, 1}, {kRare, 1}},
          {"So What", "Freddie Freeloader"}};
}

}  // namespace

TEST_F(DiscGeneralPageTest, TheGeneralPageIsTheFirstPageOfEveryDiscSheetAndAChildOfIt) {
  Albums({FullAlbum(0x101)});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  // The page object exists as soon as the sheet is constructed, before any window does; its widget
  // is looked at after Show().
  ASSERT_NE(Page(sheet), nullptr);
  EXPECT_EQ(sheet.GetPage(0), sheet.GetGeneralPage());
  Show(sheet);
  QWidget* face = Page(sheet)->GetWidget();
  ASSERT_NE(face, nullptr);
  EXPECT_FALSE(face->isWindow());
  EXPECT_TRUE(sheet.GetWidget()->isAncestorOf(face));
  EXPECT_TRUE(Page(sheet)->HasContent());
  sheet.DestroyDialog();
}

TEST_F(DiscGeneralPageTest, EveryFieldIsReadAndWhatTheUserTypedReachesTheFileAsAnotherProcessReadsIt) {
  Albums({FullAlbum(0x101)});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  const std::pair<int, std::string> shown[] = {
      {IDC_GENERAL_ARTIST, "Miles Davis"}, {IDC_GENERAL_TITLE, "Kind of Blue"},
      {IDC_GENERAL_SUBTITLE, "Legacy Edition"}, {IDC_GENERAL_LABEL, "Columbia"},
      {IDC_GENERAL_NUMBER, "CL 1355"}, {IDC_GENERAL_CATEGORY, "Jazz"},
      {IDC_GENERAL_FORMAT, "Vinyl"}, {IDC_GENERAL_DISC_IN_SET, "1/2"},
      {IDC_GENERAL_UPC, "074646593527"}, {IDC_GENERAL_DISTRIBUTOR, "Sony"},
      {IDC_GENERAL_COUNTRY, "USA"}, {IDC_GENERAL_COMPANY, "CBS"},
      {IDC_GENERAL_REISSUE_LABEL, "Legacy"}, {IDC_GENERAL_RELEASE_DATE, "Unknown"},
  };
  for (const auto& [id, text] : shown) EXPECT_EQ(TextOf(sheet, id), text) << id;
  EXPECT_EQ(Box(sheet, IDC_GENERAL_COMPILATION)->checkState(), Qt::Checked);
  EXPECT_EQ(Box(sheet, IDC_GENERAL_RARE)->checkState(), Qt::Checked);
  // FullAlbum has neither the in-collection nor the single field, yet one box starts checked and
  // the other unchecked: an absent in-collection field counts as yes.
  EXPECT_EQ(Box(sheet, IDC_GENERAL_IN_COLLECTION)->checkState(), Qt::Checked) << "a record without the field";
  EXPECT_EQ(Box(sheet, IDC_GENERAL_SINGLE)->checkState(), Qt::Unchecked);

  // Each text differs from the stored one, so a field that was not written would keep its old
  // value and fail the comparison below. "2/?" and "CD" are here because they are stored in
  // another form than they are typed.
  const std::pair<int, std::string> typed[] = {
      {IDC_GENERAL_ARTIST, "John Coltrane"}, {IDC_GENERAL_TITLE, "Blue Train"},
      {IDC_GENERAL_SUBTITLE, "Remastered"}, {IDC_GENERAL_LABEL, "Blue Note"},
      {IDC_GENERAL_NUMBER, "BLP 1577"}, {IDC_GENERAL_CATEGORY, "Hard Bop"},
      {IDC_GENERAL_FORMAT, "CD"}, {IDC_GENERAL_DISC_IN_SET, "2/?"},
      {IDC_GENERAL_UPC, "724349532725"}, {IDC_GENERAL_DISTRIBUTOR, "EMI"},
      {IDC_GENERAL_COUNTRY, "Japan"}, {IDC_GENERAL_COMPANY, "Capitol"},
      {IDC_GENERAL_REISSUE_LABEL, "RVG"}, {IDC_GENERAL_RELEASE_DATE, "1957"},
      {IDC_GENERAL_REISSUE_DATE, "2003"},
  };
  for (const auto& [id, text] : typed) {
    if (id == IDC_GENERAL_RELEASE_DATE || id == IDC_GENERAL_REISSUE_DATE) {
      // A date is typed as a user types it.
      QLineEdit* line = EditOf(sheet, id);
      line->setFocus();
      // With everything selected the first key replaces the present text, such as "Unknown",
      // rather than adding to it.
      line->selectAll();
      QTest::keyClicks(line, QString::fromStdString(text));
    } else {
      SetText(sheet, id, text);
    }
  }
  // On the box itself, as a user clicks: a box is as wide as its column, and past its text a
  // click does nothing.
  for (int id : {IDC_GENERAL_COMPILATION, IDC_GENERAL_SINGLE, IDC_GENERAL_PRIVATE, IDC_GENERAL_IN_COLLECTION}) {
    // The style is asked where it draws the indicator, and the click goes to its centre. Each
    // click flips a box: compilation and in-collection go from checked to unchecked, single and
    // private the other way. Rare is not clicked and must keep its 1.
    QCheckBox* box = Box(sheet, id);
    QStyleOptionButton option;
    option.initFrom(box);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
  }
  bool accepted = false;
  EXPECT_EQ(PressOk(sheet, &accepted), std::vector<std::string>{});
  EXPECT_TRUE(accepted);

  const std::vector<std::pair<std::string, std::string>> expected = {
      {Field(0x101, kFieldArtist, 't'), "John Coltrane"},
      {Field(0x101, kFieldTitle, 't'), "Blue Train"},
      {Field(0x101, kSubtitle, 't'), "Remastered"},
      {Field(0x101, kLabel, 't'), "Blue Note"},
      {Field(0x101, kNumber, 't'), "BLP 1577"},
      {Field(0x101, kFieldCategory, 't'), "Hard Bop"},
      {Field(0x101, kFieldFormat, 't'), ""},
      {Field(0x101, kFieldDiscNumber, 'i'), "2"},
      {Field(0x101, kFieldDiscsInSet, 'i'), "256"},
      {Field(0x101, kUpc, 't'), "724349532725"},
      {Field(0x101, kDistributor, 't'), "EMI"},
      {Field(0x101, kCountry, 't'), "Japan"},
      {Field(0x101, kCompany, 't'), "Capitol"},
      {Field(0x101, kReissueLabel, 't'), "RVG"},
      {Field(0x101, kReleaseDate, 'i'), std::to_string(DateOf("1957"))},
      {Field(0x101, kReissueDate, 'i'), std::to_string(DateOf("2003"))},
      {Field(0x101, kCompilation, 'i'), "0"},
      {Field(0x101, kSingle, 'i'), "1"},
      {Field(0x101, kPrivate, 'i'), "1"},
      {Field(0x101, kFieldInCollection, 'i'), "0"},
      {Field(0x101, kRare, 'i'), "1"},
      // The album had no various-artists flag and the user did not set one: nothing is written.
      {Field(0x101, kFieldVariousArtists, 'i'), "-99"},
      {Field(0x101, kFieldUpdate, 'i'), "1"},
  };
  std::vector<std::string> fields, values;
  for (const auto& [field, value] : expected) {
    fields.push_back(field);
    values.push_back(value);
  }
  const std::vector<std::string> read = DumpInAnotherProcess(fields);
  // This has to be fatal, as the loop below indexes both lists by the same position.
  ASSERT_EQ(read.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(read[i], values[i]) << fields[i];

  // Opened again, the page shows what was saved; the empty format shows as "CD" once more.
  TestEditSet again;
  // A fresh edit set reads the records anew, so the second sheet shows what is in the catalog and
  // not the state of the first sheet, which is still open at this point.
  ASSERT_TRUE(again.Open(db_.Get(), {0x101}));
  CDiscPropSheet reopened(&params, &again);
  Show(reopened);
  EXPECT_EQ(TextOf(reopened, IDC_GENERAL_FORMAT), "CD");
  EXPECT_EQ(TextOf(reopened, IDC_GENERAL_DISC_IN_SET), "2/?");
  EXPECT_EQ(TextOf(reopened, IDC_GENERAL_TITLE), "Blue Train");
  reopened.DestroyDialog();
  sheet.DestroyDialog();
}

TEST_F(DiscGeneralPageTest, BadInputIsRefusedWithItsMessageAndTheFocusOnItsFieldAndNothingIsSaved) {
  // The message decides which half of a case counts: with a message the focus is checked and the
  // two numbers are ignored; with 0 the numbers are checked and the focus is ignored.
  struct Case {
    const char* what;
    bool classical;
    std::vector<std::pair<int, std::string>> typed;
    plat::UINT message;  // 0: accepted
    int focus;
    int number, count;   // stored after an accepted OK
  };
  // 4294967298 is 2^32 + 2: cut to 32 bits it would read as 2, and "2/3" would be valid, so the
  // case shows that the large number itself is refused. An empty box is accepted and stores 1 of 1
  // over the album's 1 of 2, while the composer case leaves 1 of 2 alone. A title of blanks counts
  // as no title. With two faults at once, the message shows which check comes first.
  const Case cases[] = {
      {"three of two", false, {{IDC_GENERAL_DISC_IN_SET, "3/2"}}, IDS_GENERAL_BAD_DISC_IN_SET, IDC_GENERAL_DISC_IN_SET, 0, 0},
      {"zero of zero", false, {{IDC_GENERAL_DISC_IN_SET, "0/0"}}, IDS_GENERAL_BAD_DISC_IN_SET, IDC_GENERAL_DISC_IN_SET, 0, 0},
      {"beyond 256", false, {{IDC_GENERAL_DISC_IN_SET, "257/300"}}, IDS_GENERAL_BAD_DISC_IN_SET, IDC_GENERAL_DISC_IN_SET, 0, 0},
      {"a number that wraps", false, {{IDC_GENERAL_DISC_IN_SET, "4294967298/3"}}, IDS_GENERAL_BAD_DISC_IN_SET,
       IDC_GENERAL_DISC_IN_SET, 0, 0},
      {"an open count", false, {{IDC_GENERAL_DISC_IN_SET, "2/?"}}, 0, 0, 2, 256},
      {"empty", false, {{IDC_GENERAL_DISC_IN_SET, ""}}, 0, 0, 1, 1},
      {"no title", false, {{IDC_GENERAL_TITLE, "  "}}, IDS_GENERAL_NEED_TITLE, IDC_GENERAL_TITLE, 0, 0},
      {"no artist", false, {{IDC_GENERAL_ARTIST, ""}}, IDS_GENERAL_NEED_ARTIST, IDC_GENERAL_ARTIST, 0, 0},
      {"no artist but a composer in the classical layout", true,
       {{IDC_GENERAL_ARTIST, ""}, {IDC_GENERAL_COMPOSER, "Bach"}}, 0, 0, 1, 2},
      {"neither in the classical layout", true, {{IDC_GENERAL_ARTIST, ""}, {IDC_GENERAL_COMPOSER, ""}},
       IDS_GENERAL_NEED_NAME, IDC_GENERAL_COMPOSER, 0, 0},
      {"the artist is checked before the title", false, {{IDC_GENERAL_ARTIST, ""}, {IDC_GENERAL_TITLE, ""}},
       IDS_GENERAL_NEED_ARTIST, IDC_GENERAL_ARTIST, 0, 0},
  };
  plat::DWORD id = 0x100;
  for (const Case& c : cases) {
    // Every case works on an album of its own, from 0x200 to 0xC00, so values saved by an accepted
    // case cannot reach the next one.
    id += 0x100;
    Albums({FullAlbum(id)});
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {id}));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    // The layout is switched before the texts are set, since the rule being tested depends on it:
    // the composer can stand in for a missing artist in the classical layout.
    if (c.classical) sheet.ToggleClassicalLayout();
    for (const auto& [control, text] : c.typed) SetText(sheet, control, text);
    bool accepted = false;
    const std::vector<std::string> shown = PressOk(sheet, &accepted);
    if (c.message) {
      EXPECT_FALSE(accepted) << c.what;
      EXPECT_EQ(shown, std::vector<std::string>{plat::LoadString(c.message)}) << c.what;
      QWidget* focus = QApplication::focusWidget();
      // For a combo box the focus may be reported on the box or on a widget inside it, so both
      // count. A null focus widget fails the check instead of being used.
      EXPECT_TRUE(focus && (focus == Item(sheet, c.focus) || Item(sheet, c.focus)->isAncestorOf(focus))) << c.what;
      EXPECT_EQ(StoredText(db_.Get(), id, kFieldTitle), "Kind of Blue") << c.what << ": nothing saved";
    } else {
      EXPECT_TRUE(accepted) << c.what;
      EXPECT_EQ(shown, std::vector<std::string>{}) << c.what;
      CRecordRef ref;
      ASSERT_EQ(db_->GetRecord(kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
      // The default of -1 keeps an absent field from passing as one of the expected numbers.
      EXPECT_EQ(ref.GetInt(kFieldDiscNumber, 0, -1), c.number) << c.what;
      EXPECT_EQ(ref.GetInt(kFieldDiscsInSet, 0, -1), c.count) << c.what;
    }
    sheet.DestroyDialog();
  }
}

TEST_F(DiscGeneralPageTest, AHundredThousandCharacterTitleIsKeptWholeAndAnEmptyCategoryWritesNothing) {
  // 100,000 characters, many of them beyond ASCII.
  QString characters;
  while (characters.size() < 100000) characters += QStringLiteral("Ünïcödé title ");
  // The 14-character piece is added until the text has 100,002 characters, and left() cuts it to
  // exactly 100,000. The UTF-8 string has more bytes than that, since each accented letter takes
  // two, so size() below counts bytes and not characters.
  const std::string title = characters.left(100000).toStdString();
  AlbumValues album = FullAlbum(0x101);
  // The album now lists the title twice, with the long one after "Kind of Blue". The test depends
  // on the later entry being the one stored, which the first check on the shown title confirms.
  album.texts.push_back({kFieldTitle, title});
  Albums({album});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  EXPECT_EQ(TextOf(sheet, IDC_GENERAL_TITLE), title);
  SetText(sheet, IDC_GENERAL_CATEGORY, "");
  SetText(sheet, IDC_GENERAL_LABEL, "<b>x</b>");
  bool accepted = false;
  PressOk(sheet, &accepted);
  EXPECT_TRUE(accepted);
  const std::vector<std::string> read = DumpInAnotherProcess(
      {Field(0x101, kFieldTitle, 't'), Field(0x101, kFieldCategory, 't'), Field(0x101, kLabel, 't')});
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].size(), title.size());
  EXPECT_EQ(read[0], title);
  EXPECT_EQ(read[1], "Jazz") << "an empty category leaves the stored one";
  EXPECT_EQ(read[2], "<b>x</b>") << "stored as text";
  sheet.DestroyDialog();
}

TEST_F(DiscGeneralPageTest, RecordsThatDifferShowTheGreyMarkerAndThreeStateBoxesAndKeepWhatTheUserLeftAlone) {
  // The two records cover each kind of difference: title, label and category differ, artist and
  // rare agree, compilation is 1 against 0, and the composer and the various-composers flag are
  // each present in one record and absent in the other.
  Albums({{0x101, {{kFieldArtist, "Same"}, {kFieldTitle, "Alpha"}, {kLabel, "L1"}, {kFieldCategory, "Rock"}},
           {{kCompilation, 1}, {kRare, 1}, {kFieldVariousComposers, 1}}, {}},
          {0x201, {{kFieldArtist, "Same"}, {kFieldTitle, "Beta"}, {kLabel, "L2"}, {kFieldCategory, "Pop"},
                   {kFieldComposer, "Bach"}},
           {{kCompilation, 0}, {kRare, 1}}, {}}});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101, 0x201}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  const std::string marker = set.GetMarker();
  // The marker is expected in the palette's colour for disabled text, although the field itself
  // can be edited. If the style used one colour for both states, the comparisons below would prove
  // nothing, hence the fatal check that they differ.
  const QColor grey = Page(sheet)->GetWidget()->palette().color(QPalette::Disabled, QPalette::Text);
  const QColor normal = Page(sheet)->GetWidget()->palette().color(QPalette::Active, QPalette::Text);
  ASSERT_NE(grey, normal);
  struct Shown {
    int id;
    std::string text;
    bool grey;
  };
  // Not every difference is shown by the marker. The category stays empty even though "Rock" and
  // "Pop" differ, and the disc-in-set box is empty and disabled. The composer gets the marker
  // although one record has none at all, so absent against "Bach" counts as a difference.
  const Shown shown[] = {
      {IDC_GENERAL_TITLE, marker, true},   {IDC_GENERAL_LABEL, marker, true},
      {IDC_GENERAL_ARTIST, "Same", false}, {IDC_GENERAL_COMPOSER, marker, true},
      {IDC_GENERAL_CATEGORY, "", false},   {IDC_GENERAL_DISC_IN_SET, "", false},
  };
  for (const Shown& s : shown) {
    EXPECT_EQ(TextOf(sheet, s.id), s.text) << s.id;
    EXPECT_EQ(EditOf(sheet, s.id)->palette().color(QPalette::Active, QPalette::Text), s.grey ? grey : normal) << s.id;
  }
  EXPECT_FALSE(Item(sheet, IDC_GENERAL_DISC_IN_SET)->isEnabled());
  // 2 is the mixed state, beside 0 for off and 1 for on: one record has the flag and the other
  // lacks it.
  EXPECT_EQ(Page(sheet)->GetVariousComposers(), 2);
  QCheckBox* compilation = Box(sheet, IDC_GENERAL_COMPILATION);
  EXPECT_TRUE(compilation->isTristate());
  EXPECT_EQ(compilation->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(Box(sheet, IDC_GENERAL_RARE)->checkState(), Qt::Checked);

  // Typed over, the marker's grey goes; typed back, it returns.
  QLineEdit* label = EditOf(sheet, IDC_GENERAL_LABEL);
  label->setFocus();
  label->selectAll();
  QTest::keyClicks(label, "Shared");
  EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::Text), normal);
  // The colour follows the text and not whether the field was touched: typing the marker by hand
  // brings the grey back. The last round of typing leaves "Shared" in the field, which is what OK
  // then saves to both records.
  label->selectAll();
  QTest::keyClicks(label, QString::fromStdString(marker));
  EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::Text), grey);
  label->selectAll();
  QTest::keyClicks(label, "Shared");

  bool accepted = false;
  PressOk(sheet, &accepted);
  EXPECT_TRUE(accepted);
  const std::vector<std::string> read = DumpInAnotherProcess(
      {Field(0x101, kFieldTitle, 't'), Field(0x201, kFieldTitle, 't'), Field(0x101, kLabel, 't'),
       Field(0x201, kLabel, 't'), Field(0x101, kFieldCategory, 't'), Field(0x201, kFieldCategory, 't'),
       Field(0x101, kCompilation, 'i'), Field(0x201, kCompilation, 'i'), Field(0x101, kFieldVariousComposers, 'i'),
       Field(0x201, kFieldVariousComposers, 'i'), Field(0x201, kFieldComposer, 't')});
  // The label alone was edited and reaches both records. The marker in the title, the empty
  // category and the half-checked compilation box each leave the stored values as they were, and
  // the second record still has no various-composers field (-99).
  EXPECT_EQ(read, (std::vector<std::string>{"Alpha", "Beta", "Shared", "Shared", "Rock", "Pop", "1", "0", "1", "-99",
                                            "Bach"}));
  sheet.DestroyDialog();
}

TEST_F(DiscGeneralPageTest, DiscsOfOneSetShareTheirTitleAndRefuseTheMarkerWhereTheyMustAgree) {
  // The disc number is taken from the id: 0x101, 0x201 and 0x301 shifted right by 8 bits give 1, 2
  // and 3, so the titles run from "Sessions [Disc 1]" to "Sessions [Disc 3]". Disc 2 gets another
  // label, to show that fields outside the shared ones may still differ.
  for (plat::DWORD id : {0x101u, 0x201u, 0x301u})
    Albums({{id, {{kFieldArtist, "The Quartet"}, {kFieldTitle, "Sessions [Disc " + std::to_string(id >> 8) + "]"},
                  {kLabel, id == 0x201 ? "Other" : "Blue"}},
             {{kFieldDiscsInSet, 3}, {kFieldDiscNumber, static_cast<int>(id >> 8)}}, {}}});
  struct Case {
    const char* what;
    int id;
    bool typeMarker;
    plat::UINT message;
  };
  const Case cases[] = {
      {"the shared title is accepted", 0, false, 0},
      {"the marker typed into the title", IDC_GENERAL_TITLE, true, IDS_GENERAL_NO_MARKER_IN_SET},
      {"the marker typed into the artist", IDC_GENERAL_ARTIST, true, IDS_GENERAL_NO_MARKER_IN_SET},
      {"the marker typed into the format", IDC_GENERAL_FORMAT, true, IDS_GENERAL_NO_MARKER_IN_SET},
  };
  // The cases share the three albums, so their order has a meaning. The first one starts from
  // titles with a disc suffix and stores "Sessions" in them; the later ones open albums whose
  // titles already agree, and since they are refused they save nothing.
  for (const Case& c : cases) {
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {0x101, 0x201, 0x301}));
    DiscSheetParams params = Params(kDiscSheetVolumesPage);
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    EXPECT_EQ(TextOf(sheet, IDC_GENERAL_TITLE), "Sessions") << c.what;
    EXPECT_FALSE(Item(sheet, IDC_GENERAL_DISC_IN_SET)->isEnabled()) << c.what;
    if (c.typeMarker) SetText(sheet, c.id, set.GetMarker());
    bool accepted = false;
    const std::vector<std::string> shown = PressOk(sheet, &accepted);
    EXPECT_EQ(accepted, c.message == 0) << c.what;
    if (c.message) {
      EXPECT_EQ(shown, std::vector<std::string>{plat::LoadString(c.message)}) << c.what;
      sheet.DestroyDialog();
      continue;
    }
    // The set now shares its title; the label the user left alone still differs.
    const std::vector<std::string> read =
        DumpInAnotherProcess({Field(0x101, kFieldTitle, 't'), Field(0x301, kFieldTitle, 't'),
                              Field(0x201, kLabel, 't'), Field(0x301, kLabel, 't'),
                              Field(0x201, kFieldDiscNumber, 'i')});
    // Pressing OK without typing is enough to write the shared title. Disc 2 keeps its number, as
    // the disabled disc-in-set box does not write, and its own label "Other".
    EXPECT_EQ(read, (std::vector<std::string>{"Sessions", "Sessions", "Other", "Blue", "2"})) << c.what;
    sheet.DestroyDialog();
  }
}

TEST_F(DiscGeneralPageTest, TheDataFoundBitIsSetOnRecordsThatLackItOnlyWhenThePageChangedSomething) {
  struct Case {
    const char* what;
    int id;  // 0: nothing typed
    std::string typed;
    std::vector<std::string> updates;
  };
  // The bit is the lowest one of the update field: 6 becomes 7, 5 already has it and stays 5, and
  // an absent field becomes 1. A changed label does not set it, so the rule is narrower than any
  // change at all: here the title and the category are the fields that do.
  const Case cases[] = {
      {"nothing changed", 0, "", {"6", "5", "-99"}},
      {"the title changed", IDC_GENERAL_TITLE, "New", {"7", "5", "1"}},
      {"the category changed", IDC_GENERAL_CATEGORY, "Folk", {"7", "5", "1"}},
      {"only the label changed", IDC_GENERAL_LABEL, "New label", {"6", "5", "-99"}},
  };
  plat::DWORD base = 0;
  for (const Case& c : cases) {
    // Each case gets three new albums, 0x1101, 0x1201 and 0x1301 for the first, because a bit set
    // by one case would hide whether the next one set it.
    base += 0x1000;
    const plat::DWORD ids[] = {base + 0x101, base + 0x201, base + 0x301};
    Albums({{ids[0], {{kFieldArtist, "A"}, {kFieldTitle, "T"}}, {{kFieldUpdate, 6}}, {}},
            {ids[1], {{kFieldArtist, "A"}, {kFieldTitle, "T"}}, {{kFieldUpdate, 5}}, {}},
            {ids[2], {{kFieldArtist, "A"}, {kFieldTitle, "T"}}, {}, {}}});
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {ids[0], ids[1], ids[2]}));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    if (c.id) {
      QLineEdit* line = EditOf(sheet, c.id);
      line->setFocus();
      line->selectAll();
      QTest::keyClicks(line, QString::fromStdString(c.typed));
    }
    bool accepted = false;
    PressOk(sheet, &accepted);
    EXPECT_TRUE(accepted) << c.what;
    EXPECT_EQ(DumpInAnotherProcess({Field(ids[0], kFieldUpdate, 'i'), Field(ids[1], kFieldUpdate, 'i'),
                                    Field(ids[2], kFieldUpdate, 'i')}),
              c.updates)
        << c.what;
    sheet.DestroyDialog();
  }
}

TEST_F(DiscGeneralPageTest, TheClassicalLayoutShowsTheComposerAboveTheArtistAndHidesFourAlbumTypes) {
  Albums({FullAlbum(0x101)});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  // The flag asks for the link that switches the layout, which the test clicks further down. The
  // way back uses ToggleClassicalLayout(), so both routes are covered.
  DiscSheetParams params = Params(kDiscSheetLayoutLink);
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  // isVisible() also needs the parents to be visible, so these checks hold for a sheet that is
  // shown. Positions come from y() and x(), which are relative to the parent widget, and therefore
  // compare controls lying in the same parent.
  auto check = [&](bool classical, const char* what) {
    EXPECT_EQ(Page(sheet)->IsClassicalShown(), classical) << what;
    for (int id : {IDC_GENERAL_COMPOSER, IDC_GENERAL_COMPOSER_LABEL, IDC_GENERAL_COMPOSER_MENU})
      EXPECT_EQ(Item(sheet, id)->isVisible(), classical) << what << " " << id;
    for (int id : {IDC_GENERAL_SINGLE, IDC_GENERAL_SOUNDTRACK, IDC_GENERAL_BOOTLEG, IDC_GENERAL_PROMO})
      EXPECT_EQ(Item(sheet, id)->isVisible(), !classical) << what << " " << id;
    for (int id : {IDC_GENERAL_PRIVATE, IDC_GENERAL_COMPILATION, IDC_GENERAL_IN_COLLECTION, IDC_GENERAL_RARE})
      EXPECT_TRUE(Item(sheet, id)->isVisible()) << what << " " << id;
    if (classical) {
      EXPECT_LT(Item(sheet, IDC_GENERAL_COMPOSER)->y(), Item(sheet, IDC_GENERAL_ARTIST)->y()) << what;
    }
    EXPECT_LT(Item(sheet, IDC_GENERAL_ARTIST)->y(), Item(sheet, IDC_GENERAL_TITLE)->y()) << what;
    // The shown boxes fill their rows in order without a hole: the four of the classical layout
    // share the first row.
    EXPECT_EQ(Item(sheet, IDC_GENERAL_IN_COLLECTION)->y() == Item(sheet, IDC_GENERAL_PRIVATE)->y(), classical) << what;
    EXPECT_EQ(Item(sheet, IDC_GENERAL_IN_COLLECTION)->y(), Item(sheet, IDC_GENERAL_RARE)->y()) << what;
    EXPECT_LT(Item(sheet, IDC_GENERAL_PRIVATE)->x(), Item(sheet, IDC_GENERAL_COMPILATION)->x()) << what;
  };
  // Pending layout work has to finish before positions are compared. After each switch
  // processEvents() does the same for the new layout.
  vlmtest::Settle(sheet.GetWidget());
  check(false, "standard");
  QTest::mouseClick(vlmtest::Control<QWidget>(sheet.GetWidget(), ID_SHEET_LAYOUT_LINK), Qt::LeftButton);
  QApplication::processEvents();
  check(true, "classical");
  sheet.ToggleClassicalLayout();
  QApplication::processEvents();
  check(false, "standard again");
  sheet.DestroyDialog();
}

TEST_F(DiscGeneralPageTest, TheArtistMenuOpensAtItsButtonAndItsCommandsSetVariousArtistsAndSortNames) {
  Albums({FullAlbum(0x101)});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  CDiscGeneralPage* page = Page(sheet);
  auto* button = qobject_cast<QPushButton*>(Item(sheet, IDC_GENERAL_ARTIST_MENU));
  ASSERT_NE(button, nullptr);

  // Chosen as a user does: the button clicked, the item highlighted, then Enter.
  auto choose = [&](plat::UINT command) {
    bool found = false;
    bool pressed = false;
    QPoint at;
    // The timer is set before the click because the menu runs inside the click: mouseClick()
    // returns once the menu has closed, and the timer fires while it is open. What the menu looked
    // like is noted in the outer variables and checked afterwards.
    QTimer::singleShot(50, [&] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!popup) return;
      // The menu takes keys once it is the active window, as a user sees it. Closed before its
      // activation arrived (a slow run), the late activation of the hidden menu would leave no
      // window active on the offscreen platform, and the sheet would never have the focus again.
      EXPECT_TRUE(QTest::qWaitForWindowActive(popup->windowHandle()));
      pressed = button->isDown();
      at = popup->pos();
      for (QAction* action : popup->actions()) {
        if (action->data().toUInt() != command) continue;
        found = true;
        popup->setActiveAction(action);
      }
      // When the command is not in the menu, Escape closes it, so the click can return and the
      // test fails on "found" instead of waiting forever.
      QKeyEvent key(QEvent::KeyPress, found ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(popup, &key);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(found) << command;
    EXPECT_TRUE(pressed) << "the button shows pressed while its menu is open";
    // At the button's top (the screen may push it left of the button's right edge).
    EXPECT_EQ(at.y(), button->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_FALSE(button->isDown());
  };

  choose(ID_NAME_VARIOUS);
  EXPECT_EQ(page->GetVariousArtists(), 1);
  EXPECT_EQ(TextOf(sheet, IDC_GENERAL_ARTIST), plat::LoadString(IDS_VARIOUS_ARTISTS));
  EXPECT_TRUE(EditOf(sheet, IDC_GENERAL_ARTIST)->isReadOnly());
  // The same command switches the flag off again. The name that stood there before, "Miles Davis",
  // does not come back: the field is left empty and writable, which the typing below builds on.
  choose(ID_NAME_VARIOUS);
  EXPECT_EQ(page->GetVariousArtists(), 0);
  EXPECT_EQ(TextOf(sheet, IDC_GENERAL_ARTIST), "");
  EXPECT_FALSE(EditOf(sheet, IDC_GENERAL_ARTIST)->isReadOnly());
  // Once the menu is gone the sheet is the active window again, with the focus in the edit.
  EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.GetWidget()->isActiveWindow(); }));
  EXPECT_TRUE(EditOf(sheet, IDC_GENERAL_ARTIST)->hasFocus());

  QTest::keyClicks(EditOf(sheet, IDC_GENERAL_ARTIST), "The Modern Quartet");
  // The toggled form moves the leading article to the end, so "The Modern Quartet" is sorted as
  // "Modern Quartet, The". It is held as pending by the sheet's alias updater under the name as it
  // is displayed.
  choose(ID_NAME_SORT_TOGGLED);
  std::string sortName;
  EXPECT_TRUE(sheet.GetAliasUpdater()->GetPending("The Modern Quartet", &sortName, nullptr));
  EXPECT_EQ(sortName, "Modern Quartet, The");

  // Another sort name through the text dialog, prefilled with the pending one.
  std::string prefilled;
  // The answer is set up before the command, since the dialog is modal and opens while the command
  // is still running. The prefilled text is read before it is overwritten with "MQ".
  vlmtest::AnswerNextModal([&](QWidget* dialog) {
    auto* edit = vlmtest::Control<QLineEdit>(dialog, IDC_TEXT_ENTRY_EDIT);
    if (!edit) return;
    prefilled = edit->text().toStdString();
    edit->setText("MQ");
    vlmtest::Click(dialog, plat::IDOK);
  });
  choose(ID_NAME_SORT_OTHER);
  EXPECT_EQ(prefilled, "Modern Quartet, The");
  EXPECT_TRUE(sheet.GetAliasUpdater()->GetPending("The Modern Quartet", &sortName, nullptr));
  EXPECT_EQ(sortName, "MQ");
  bool checkedOther = false;
  // With "MQ" pending, which is not the toggled form, the item for another sort name carries the
  // check mark.
  for (const plat::MenuItem& item : page->NameMenuItems(true))
    if (item.id == ID_NAME_SORT_OTHER) checkedOther = (item.flags & plat::MF_CHECKED) != 0;
  EXPECT_TRUE(checkedOther);

  // Typing another name lets the slot's claim go.
  QTest::keyClick(EditOf(sheet, IDC_GENERAL_ARTIST), Qt::Key_Backspace);
  EXPECT_FALSE(sheet.GetAliasUpdater()->GetPending("The Modern Quartet", &sortName, nullptr));
  sheet.DestroyDialog();
}

// A category typed as one of the listed categories, in its letter case or another, left with Tab
// and come back to: Down steps to the category after the typed one, Up to the one before it, not
// from where the list stood; what the field holds until then is the text as typed. A category
// that is none of the list's steps from where the list stood.
TEST_F(DiscGeneralPageTest, DownInTheCategoryStepsOnFromTheTypedCategory) {
  Albums({{0x101, {{kFieldTitle, "First"}, {kFieldCategory, "Rock"}}, {}, {}}});
  using Step = std::pair<Qt::Key, int>;
  const std::vector<Step> both = {{Qt::Key_Down, 1}, {Qt::Key_Up, -1}};
  struct Case {
    const char* typed;
    const char* item;  // the item it is, none: nullptr
    std::vector<Step> steps;
  } const cases[] = {
      {"folk", "folk", both}, {"Folk", "folk", both}, {"JAZZ", "jazz", both},
      // The list stands at its first item.
      {"Funk", nullptr, {{Qt::Key_Down, 1}}},
  };
  for (const Case& c : cases) {
    // Down and Up each get a new sheet, since the first step would change both the text and the
    // place in the list from which the second one starts.
    for (const auto& [key, step] : c.steps) {
      SCOPED_TRACE(std::string(c.typed) + (step > 0 ? ", Down" : ", Up"));
      TestEditSet set;
      ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
      DiscSheetParams params = Params();
      CDiscPropSheet sheet(&params, &set);
      Show(sheet);
      auto* combo = qobject_cast<QComboBox*>(Item(sheet, IDC_GENERAL_CATEGORY));
      ASSERT_NE(combo, nullptr);
      QLineEdit* edit = combo->lineEdit();
      ASSERT_EQ(TextOf(sheet, IDC_GENERAL_CATEGORY), "Rock");
      const int stood = combo->currentIndex();
      int from = stood;
      if (c.item) {
        // The item is looked up in the spelling of the list, so for the typed "Folk" the index is
        // that of "folk". The two checks after it make sure that the item has a neighbour on
        // either side; a lookup that finds nothing gives -1 and fails the first of them.
        from = combo->findText(c.item, Qt::MatchExactly | Qt::MatchCaseSensitive);
        ASSERT_GT(from, 0) << "the list of categories holds " << c.item << ", not first";
        ASSERT_LT(from + 1, combo->count());
      }
      ASSERT_GE(from + step, 0);
      edit->setFocus(Qt::TabFocusReason);
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(edit, c.typed);
      QTest::keyClick(edit, Qt::Key_Tab);
      ASSERT_FALSE(edit->hasFocus());
      EXPECT_EQ(TextOf(sheet, IDC_GENERAL_CATEGORY), c.typed);
      // After Tab another widget has the focus, so the key that goes back is sent to that one and
      // not to the category's edit.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
      ASSERT_TRUE(edit->hasFocus());
      EXPECT_EQ(TextOf(sheet, IDC_GENERAL_CATEGORY), c.typed);
      QTest::keyClick(edit, key);
      // Until the arrow key the field kept the typed letter case, as the checks above show. The
      // step itself then puts in the list's own spelling of the neighbouring item.
      EXPECT_EQ(TextOf(sheet, IDC_GENERAL_CATEGORY), combo->itemText(from + step).toStdString());
      sheet.DestroyDialog();
    }
  }
}

TEST_F(DiscGeneralPageTest, TheVariousComposersFlagOfRecordsThatDifferStaysAsItWasAndSettingItWritesIt) {
  Albums({{0x101, {{kFieldArtist, "Choir"}, {kFieldTitle, "Motets"}}, {{kFieldVariousComposers, 1}}, {}},
          {0x201, {{kFieldArtist, "Choir"}, {kFieldTitle, "Motets"}, {kFieldComposer, "Tallis"}}, {}, {}}});
  // The run that changes nothing comes first, so the second one starts from the same two records.
  for (bool setVarious : {false, true}) {
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {0x101, 0x201}));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    sheet.ToggleClassicalLayout();
    EXPECT_EQ(TextOf(sheet, IDC_GENERAL_COMPOSER), set.GetMarker());
    // The first argument picks the field: false is the composer, true the artist.
    if (setVarious) Page(sheet)->OnNameCommand(false, ID_NAME_VARIOUS);
    bool accepted = false;
    PressOk(sheet, &accepted);
    EXPECT_TRUE(accepted);
    const std::vector<std::string> expected =
        setVarious ? std::vector<std::string>{"1", "1", "Tallis"} : std::vector<std::string>{"1", "-99", "Tallis"};
    EXPECT_EQ(DumpInAnotherProcess({Field(0x101, kFieldVariousComposers, 'i'), Field(0x201, kFieldVariousComposers, 'i'),
                                    Field(0x201, kFieldComposer, 't')}),
              expected)
        << setVarious;
    sheet.DestroyDialog();
  }
}

TEST_F(DiscGeneralPageTest, TypingIntoAShownSheetThenEscapeOrCancelSavesNothingAndOkSavesIt) {
  struct Case {
    const char* what;
    int how;  // 0 Escape, 1 Cancel, 2 OK
    std::string stored;
  };
  const Case cases[] = {{"Escape", 0, "Kind of Blue"}, {"Cancel", 1, "Kind of Blue"}, {"OK", 2, "Kind of Blue!"}};
  plat::DWORD id = 0;
  for (const Case& c : cases) {
    id += 0x100;
    Albums({FullAlbum(id)});
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {id}));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    // The steps run while the modal sheet is open, and one of them has to close it for RunModal to
    // return. Clicking the title puts the cursor somewhere within the text, so End is pressed
    // before the "!" to get "Kind of Blue!".
    const plat::INT_PTR result = vlmtest::RunModal(sheet, [&] {
      QLineEdit* title = EditOf(sheet, IDC_GENERAL_TITLE);
      QTest::mouseClick(title, Qt::LeftButton);
      QTest::keyClick(title, Qt::Key_End);
      QTest::keyClicks(title, "!");
      if (c.how == 0) QTest::keyClick(title, Qt::Key_Escape);
      if (c.how == 1) vlmtest::Click(sheet.GetWidget(), plat::IDCANCEL);
      if (c.how == 2) vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    });
    // Escape and Cancel must be the same to the caller: both return IDCANCEL and leave the stored
    // title alone.
    EXPECT_EQ(result, c.how == 2 ? plat::IDOK : plat::IDCANCEL) << c.what;
    EXPECT_EQ(DumpInAnotherProcess({Field(id, kFieldTitle, 't')}), std::vector<std::string>{c.stored}) << c.what;
  }
}

namespace {

// The general page with the several-artists dialog answered by the test.
class AnsweredGeneralPage : public CDiscGeneralPage {
 public:
  using CDiscGeneralPage::CDiscGeneralPage;
  using Answer = CDiscGeneralPage::SeveralArtists;
  std::optional<Answer> answer;
  std::string givenStored, givenName;

 protected:
  // Overriding this step keeps a modal window from opening. The arguments are kept so that a test
  // can check what the page passed in, and the prepared answer goes back to the page as it is.
  std::optional<SeveralArtists> RunSeveralArtistsDialog(const std::string& stored, const std::string& name) override {
    givenStored = stored;
    givenName = name;
    return answer;
  }
};

}  // namespace

TEST_F(DiscGeneralPageTest, SeveralArtistsMakeTheArtistReadOnlyAndStoreTheirFormUntilAnotherArtistIsChosen) {
  Albums({FullAlbum(0x101), FullAlbum(0x201)});
  // The table has to be in place before a sheet is made, because it supplies the function that
  // creates the general page. The cast to AnsweredGeneralPage further down proves that it was
  // used.
  PageTables tables({{DiscSheetPageRole::kGeneral, {}, [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                        return std::make_unique<AnsweredGeneralPage>(sheet);
                      }}});
  struct Case {
    const char* what;
    bool chooseAnother;
    std::string artist, list;
  };
  const Case cases[] = {
      {"several artists kept", false, "Ann, Bob & Cy", "Ann|Bob|Cy"},
      {"another artist chosen from the list afterwards", true, "Miles Davis", ""},
  };
  plat::DWORD id = 0x001;
  for (const Case& c : cases) {
    // Starting from 0x001, the two cases take the albums 0x101 and 0x201 made above.
    id += 0x100;
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {id}));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    auto* page = dynamic_cast<AnsweredGeneralPage*>(sheet.GetGeneralPage());
    ASSERT_NE(page, nullptr);
    // The second text is the one shown and stored as the artist, and the third is the list, with
    // its names separated by '|'. The checks below follow them to the edit, to GetArtistList() and
    // to their separate fields in the file.
    page->answer = AnsweredGeneralPage::Answer{true, "Ann, Bob & Cy", "Ann|Bob|Cy", "Ann"};
    page->OnNameCommand(true, ID_NAME_SEVERAL_ARTISTS);
    EXPECT_EQ(page->givenName, "Miles Davis") << c.what << ": the dialog starts with the name shown";
    EXPECT_EQ(TextOf(sheet, IDC_GENERAL_ARTIST), "Ann, Bob & Cy") << c.what;
    EXPECT_TRUE(EditOf(sheet, IDC_GENERAL_ARTIST)->isReadOnly()) << c.what;
    EXPECT_EQ(page->GetArtistList(), "Ann|Bob|Cy") << c.what;
    if (c.chooseAnother) {
      auto* combo = qobject_cast<QComboBox*>(Item(sheet, IDC_GENERAL_ARTIST));
      combo->addItem("Miles Davis");
      combo->setCurrentIndex(combo->count() - 1);
      // Setting the current index from code does not emit activated(), which Qt sends for a choice
      // made by the user, so the test emits it itself. That choice makes the artist writable again
      // and clears the list, although the new name is just the one the album had before.
      emit combo->activated(combo->count() - 1);
      EXPECT_FALSE(EditOf(sheet, IDC_GENERAL_ARTIST)->isReadOnly()) << c.what;
      EXPECT_EQ(page->GetArtistList(), "") << c.what;
    }
    bool accepted = false;
    PressOk(sheet, &accepted);
    EXPECT_TRUE(accepted) << c.what;
    EXPECT_EQ(DumpInAnotherProcess({Field(id, kFieldArtist, 't'), Field(id, kFieldArtistList, 't')}),
              // An album that had no list of artists and ends without one is not written one.
              (std::vector<std::string>{c.artist, c.list.empty() ? "<none>" : c.list}))
        << c.what;
    sheet.DestroyDialog();
  }
}

TEST_F(DiscGeneralPageTest, TheSeveralArtistsItemOpensTheRealDialogWithTheArtistShown) {
  Albums({FullAlbum(0x101)});
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  bool opened = false;
  // OK is pressed without any edit, so the dialog returns the single name it was opened with. The
  // answer is set up first because OnNameCommand() does not return while the dialog is open.
  vlmtest::AnswerNextModal([&](QWidget* dialog) {
    opened = true;
    vlmtest::Click(dialog, plat::IDOK);
  });
  Page(sheet)->OnNameCommand(true, ID_NAME_SEVERAL_ARTISTS);
  EXPECT_TRUE(opened);
  // One name in the dialog: the artist stays a plain, writable name.
  EXPECT_EQ(TextOf(sheet, IDC_GENERAL_ARTIST), "Miles Davis");
  EXPECT_FALSE(EditOf(sheet, IDC_GENERAL_ARTIST)->isReadOnly());
  EXPECT_EQ(Page(sheet)->GetArtistList(), "");
  sheet.DestroyDialog();
}
