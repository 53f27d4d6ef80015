// The credits pages in a shown disc sheet over real catalogs: what the user types, picks and ticks
// reaches the file as another process reads it; discs that disagree show the marker row and keep
// their credits unless the user starts over; a damaged credit blob reads as no credits and is
// written only when edited; a track of a disc edits the disc's credits of that track.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTreeView>
#include <sstream>

#include "settings_catalog_fixture.h"
#include "disc_sheet_fixture.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "sheets/credits_page.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/lineup.h"
#include "vlmtest/child_process.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using vlmapi::CCreditList;
using vlmapi::CCreditsPage;
using vlmapi::CDiscPropSheet;
using vlmapi::DiscSheetParams;
using vlmimg::CCredit;
using vlmimg::CCreditArray;

namespace {

constexpr plat::DWORD kAuthors = vlmapi::kFieldAuthorCredits;
constexpr plat::DWORD kProduction = vlmapi::kFieldProductionCredits;
constexpr plat::DWORD kMusicians = vlmapi::kFieldMusicianCredits;
// These are role numbers as they are stored. The expected dumps below spell them out as digits, so
// a change here has to be made in those strings too.
constexpr int kComposer = 11, kConductor = 80, kProducer = 8;

// The all-tracks flag keeps the default of CCredit, which the dumps below show as 1.
CCredit Credit(const char* name, int role, std::vector<plat::WORD> tracks = {}) {
  CCredit c;
  c.name = name;
  c.role = role;
  c.tracks = std::move(tracks);
  return c;
}

// A credit list as lines "name|role|custom|tracks|all".
std::string Describe(const CCreditArray& credits) {
  // List and flag are both printed, so a test sees exactly what was stored. Tracks count from 0
  // here, while the page shows them from 1: "2,3,6" on the page is "1,2,5" in this text.
  std::string text;
  for (const CCredit& c : credits) {
    text += c.name + "|" + std::to_string(c.role) + "|" + c.customRole + "|";
    for (size_t i = 0; i < c.tracks.size(); ++i) text += (i ? "," : "") + std::to_string(c.tracks[i]);
    text += "|" + std::to_string(c.allTracks) + "\n";
  }
  return text;
}

// <catalog> <id> <code>: the credits of a field as this process reads them from the file, or
// "<damaged>" / "<no record>".
VLMTEST_CHILD_ROLE(credits_dump) {
  // Failing to create or open the database ends with an exit code of its own, which fails the test
  // that started the process. A missing record or a damaged blob is a result to compare, so it is
  // printed and the code is 0.
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::TRUE) != plat::S_OK) return 3;
  plat::ComPtr<tarvik::ICatalogRecord> record;
  // Id and code arrive as hexadecimal digits without a prefix, the form that CodeInHex writes. The
  // two have to stay in step.
  const auto id = static_cast<plat::DWORD>(std::stoul(args.at(1), nullptr, 16));
  const auto code = static_cast<plat::DWORD>(std::stoul(args.at(2), nullptr, 16));
  if (db->GetRecord(vlmapi::kAlbumRecordKind, id, 0, record.ReleaseAndGetAddressOf()) != plat::S_OK) {
    std::printf("<no record>\n");
    return 0;
  }
  plat::Variant value;
  record->GetField(code, 0, &value);
  const std::vector<plat::BYTE> bytes = value.Bytes();
  CCreditArray credits;
  // A field that was never set prints nothing and does not count as damaged. The line-up test
  // relies on this when it expects an empty text.
  if (!vlmimg::BlobToCredits(bytes.data(), static_cast<int>(bytes.size()), &credits)) {
    std::printf("<damaged>\n");
    return 0;
  }
  std::printf("%s", Describe(credits).c_str());
  return 0;
}

std::string CodeInHex(plat::DWORD value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// The tests share one round trip: store credits through the fixture's open catalog, work the sheet
// with mouse and keys, press OK, and compare what a separate process finds in the file. The
// helpers that use ASSERT return nothing, and a failure in one ends only that helper, not the test
// that called it.
class CreditsPageTest : public apitest::PageCatalogTest {
 protected:
  void Album(plat::DWORD id, const char* artist, int tracks) {
    std::vector<std::string> titles;
    // Titles count from 1 while track indexes count from 0, so "Movement 3" is the track with
    // index 2.
    for (int t = 1; t <= tracks; ++t) titles.push_back("Movement " + std::to_string(t));
    ASSERT_EQ(MakeAlbum(db_.Get(), {id, {{vlmapi::kFieldTitle, "Album"}, {vlmapi::kFieldArtist, artist}}, {}, titles}),
              plat::S_OK);
  }
  // Takes the value as it is, without going through the credit encoder, so that a test can also
  // store bytes that are not a valid credit list.
  void StoreBlob(plat::DWORD id, plat::DWORD code, const plat::Variant& value) {
    plat::ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db_->GetRecord(vlmapi::kAlbumRecordKind, id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
    ASSERT_EQ(record->SetField(code, 0, &value), plat::S_OK);
    ASSERT_EQ(record->Save(), plat::S_OK);
  }
  void StoreCredits(plat::DWORD id, plat::DWORD code, const CCreditArray& credits) {
    plat::Variant value;
    ASSERT_TRUE(vlmimg::CreditsToVariant(&credits, &value));
    StoreBlob(id, code, value);
  }
  // The output is read after Wait, when the child has ended and has written all of it. EXPECT is
  // used because ASSERT cannot stand in a function that returns a value.
  std::string StoredInAnotherProcess(plat::DWORD id, plat::DWORD code) {
    auto child = vlmtest::ChildProcess::SpawnRole("credits_dump", {env_.path("catalog.tkb").string(), CodeInHex(id), CodeInHex(code)});
    EXPECT_EQ(child.Wait(), 0) << child.output();
    return child.output();
  }

  // The defaults of -1 describe a sheet for whole discs. A sheet for tracks passes an index
  // counted from 0 and the number of tracks on the disc.
  DiscSheetParams Params(int track = -1, int trackCount = -1) {
    DiscSheetParams p;
    p.database = db_.Get();
    p.settings = settings_.get();
    p.trackIndex = track;
    p.trackCount = trackCount;
    return p;
  }

  static void Show(CDiscPropSheet& sheet) {
    ASSERT_TRUE(sheet.CreateModeless());
    QWidget* w = sheet.GetWidget();
    w->show();
    w->activateWindow();
    // Qt reports a focus widget only while one of the program's windows is active, and ClickCell
    // and Key both compare against it, so nothing may be clicked or typed before this wait
    // succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  }

  // Clicks a cell of a list as the user would: on its edit when the grid edits it already.
  static void ClickCell(CCreditList& list, int row, int column) {
    // An open edit is a child of the viewport and covers its cell, so it has to receive the click
    // itself, with the point mapped into its own coordinates. Without one the viewport is the
    // target and the mapping changes nothing.
    QTreeView* tree = list.GetView();
    const QPoint center = tree->visualRect(tree->model()->index(row, column)).center();
    QWidget* target = tree->viewport()->childAt(center);
    if (!target) target = tree->viewport();
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(tree->viewport(), center));
    // The edit may open or take the focus a little later than the click, so the helper waits for
    // both. Callers can then type into GetEdit at once.
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return list.GetEdit() && QApplication::focusWidget() == list.GetEdit(); }, 10000));
  }
  static void Key(CCreditList& list, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // QTest delivers a key to whatever widget it is given, focused or not. This check makes sure
    // that a user's key press would have arrived there too.
    ASSERT_EQ(QApplication::focusWidget(), list.GetEdit());
    QTest::keyClick(list.GetEdit(), Qt::Key(key), mods);
  }
  static std::string Cell(CCreditList& list, int row, int column) {
    std::string text;
    list.GetCellText(row, column, text);
    return text;
  }

  // The order matters to the tests, which fetch the authors page as page 0 and the musicians page
  // as page 1. Each page holds two lists: authors and production on the first, musicians and
  // guests on the second.
  std::vector<vlmapi::DiscSheetPageSpec> DiscPages() {
    return {{vlmapi::DiscSheetPageRole::kOther, {}, [](CDiscPropSheet& s) -> std::unique_ptr<vlmapi::CVPropertyPage> {
               return CCreditsPage::MakeAuthorsPage(s);
             }},
            {vlmapi::DiscSheetPageRole::kOther, {}, [](CDiscPropSheet& s) -> std::unique_ptr<vlmapi::CVPropertyPage> {
               return CCreditsPage::MakeMusiciansPage(s);
             }}};
  }
};

TEST_F(CreditsPageTest, ANameTypedWithCompletionARolePickedAndTracksTickedReachTheFile) {
  Album(0x101, "Berliner Philharmoniker", 6);
  Album(0x102, "Wiener Philharmoniker", 4);
  StoreCredits(0x101, kAuthors, {Credit("Johannes Brahms", kComposer)});
  // The second album is never opened in the sheet. It is there to supply a name for the
  // completion, and at the end to show that editing one album leaves another alone.
  StoreCredits(0x102, kAuthors, {Credit("Herbert von Karajan", kConductor)});
  PageTables tables(DiscPages(), DiscPages());
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  auto* page = dynamic_cast<CCreditsPage*>(sheet.GetPage(0));
  ASSERT_NE(page, nullptr);
  CCreditList& authors = page->List1();
  EXPECT_FALSE(page->GetWidget()->isWindow());
  EXPECT_TRUE(authors.HasTrackColumn()) << "one disc: the tracks column";
  EXPECT_EQ(Cell(authors, 0, 0), "Johannes Brahms");
  EXPECT_EQ(Cell(authors, 0, 1), "Composer");
  EXPECT_EQ(Cell(authors, 0, 2), "1-6");
  EXPECT_TRUE(page->HasContent());

  ClickCell(authors, 1, 0);
  // The names are collected while the sheet is already running, so typing before they are complete
  // could find nothing to offer.
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return authors.Names().IsComplete(); }, 10000)) << "the names arrive";
  QTest::keyClicks(authors.GetEdit(), "herb");
  EXPECT_EQ(authors.GetEdit()->text(), QStringLiteral("herbert von Karajan")) << "completed from another album";
  EXPECT_EQ(authors.GetEdit()->selectedText(), QStringLiteral("ert von Karajan"));
  // The completed part is selected, so Backspace removes just that and leaves "herb". Typing the
  // rest by hand keeps the small first letter, which sets the stored name apart from the other
  // album's spelling.
  QTest::keyClick(authors.GetEdit(), Qt::Key_Backspace);  // takes the completion back
  QTest::keyClicks(authors.GetEdit(), "ert von Karajan");
  Key(authors, Qt::Key_Return);
  EXPECT_EQ(authors.GetCurrentColumn(), 1) << "Enter after a name goes to its role";
  QTest::keyClicks(authors.GetEdit(), "Cond");
  EXPECT_EQ(authors.GetEdit()->text(), QStringLiteral("Conductor"));
  Key(authors, Qt::Key_Return);
  EXPECT_EQ(Cell(authors, 1, 1), "Conductor");
  EXPECT_EQ(Cell(authors, 1, 2), "1-6") << "a new disc credit covers every track";

  // The tracks: the drop-down of the tracks cell, worked with the mouse.
  ClickCell(authors, 1, 2);
  Key(authors, Qt::Key_F4);
  ASSERT_TRUE(authors.IsDropDownOpen());
  QListWidget* tracks = authors.GetDropList();
  ASSERT_NE(tracks, nullptr);
  // Item 0 is the entry for all tracks, so item n is the track shown as n and stored as n - 1.
  ASSERT_EQ(tracks->count(), 7) << "all tracks and six tracks";
  EXPECT_EQ(tracks->item(0)->text(), QStringLiteral("All tracks"));
  EXPECT_EQ(tracks->item(3)->text(), QStringLiteral("3. Movement 3"));
  auto press = [&](int item) {
    const QRect r = tracks->visualItemRect(tracks->item(item));
    QTest::mouseClick(tracks->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  };
  // The new credit starts with all tracks, so this has to come first. Clicking a track straight
  // away would take it out of the full set instead of starting a new selection. After it, items 2,
  // 3 and 6 are stored as 1, 2 and 5.
  press(0);  // all tracks off
  press(2);
  press(3);
  press(6);
  EXPECT_TRUE(authors.IsDropDownOpen()) << "the list stays open for further clicks";
  EXPECT_EQ(authors.GetEdit()->text(), QStringLiteral("2,3,6"));
  // Escape closes the list but does not undo the clicks: the file is expected to hold the three
  // tracks.
  Key(authors, Qt::Key_Escape);
  EXPECT_FALSE(authors.IsDropDownOpen());

  vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  // OK has finished when the sheet's window is gone or hidden. The file is read only after that.
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return !sheet.GetWidget() || !sheet.GetWidget()->isVisible(); }, 10000));
  EXPECT_EQ(StoredInAnotherProcess(0x101, kAuthors),
            "Johannes Brahms|11|||1\n"
            "herbert von Karajan|80||1,2,5|1\n");
  EXPECT_EQ(StoredInAnotherProcess(0x102, kAuthors), "Herbert von Karajan|80|||1\n") << "the other album is untouched";
  sheet.DestroyDialog();
}

TEST_F(CreditsPageTest, DiscsThatDisagreeShowTheMarkerAndKeepTheirCreditsUnlessTheUserStartsOver) {
  Album(0x101, "Orchestra", 3);
  Album(0x102, "Orchestra", 3);
  StoreCredits(0x101, kAuthors, {Credit("Ludwig van Beethoven", kComposer)});
  StoreCredits(0x102, kAuthors, {Credit("Franz Schubert", kComposer)});
  StoreCredits(0x101, kProduction, {Credit("Walter Legge", kProducer)});
  StoreCredits(0x102, kProduction, {Credit("Walter Legge", kProducer)});
  // Read before any sheet is opened, so that the untouched pass has the original text to compare
  // with.
  const std::string before102 = StoredInAnotherProcess(0x102, kAuthors);
  PageTables tables(DiscPages(), DiscPages());
  // The untouched pass has to run first. Both passes use the same two albums, and starting over
  // gives them equal authors, after which there would be no difference left to show.
  for (const bool startOver : {false, true}) {
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {0x101, 0x102}));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    auto* page = dynamic_cast<CCreditsPage*>(sheet.GetPage(0));
    ASSERT_NE(page, nullptr);
    CCreditList& authors = page->List1();
    EXPECT_FALSE(authors.HasTrackColumn()) << "several discs: no tracks column";
    EXPECT_TRUE(authors.IsDiffering());
    // The marker is the only row: while the discs differ there is no row for a new credit below
    // it.
    EXPECT_EQ(authors.GetRowCount(), 1);
    EXPECT_EQ(Cell(authors, 0, 0), "(various)");
    EXPECT_EQ(authors.GetCellTextColor(0, 0), vlmimg::GetSysColor(vlmimg::COLOR_GRAYTEXT));
    EXPECT_FALSE(page->List2().IsDiffering()) << "equal production credits";
    EXPECT_EQ(Cell(page->List2(), 0, 0), "Walter Legge");
    if (startOver) {
      ClickCell(authors, 0, 0);
      int beeps = 0;
      // The handler is set after the click on the cell, so the count holds only what the typed
      // letter causes.
      authors.SetBeepHandler([&] { ++beeps; });
      QTest::keyClicks(authors.GetEdit(), "x");
      EXPECT_EQ(beeps, 1) << "the marker cannot be typed into";
      // The whole marker is selected before Delete, since it gives way only as a whole and not
      // letter by letter.
      authors.GetEdit()->selectAll();
      Key(authors, Qt::Key_Delete);
      EXPECT_FALSE(authors.IsDiffering()) << "Delete over the marker starts a new list";
      // No second click is needed: the same cell is still being edited, now empty, and Enter then
      // moves on to the role.
      QTest::keyClicks(authors.GetEdit(), "Anton Bruckner");
      Key(authors, Qt::Key_Return);
      QTest::keyClicks(authors.GetEdit(), "Composer");
      Key(authors, Qt::Key_Return);
      EXPECT_EQ(Cell(authors, 0, 0), "Anton Bruckner");
      EXPECT_EQ(Cell(authors, 0, 1), "Composer");
      EXPECT_TRUE(authors.IsModified());
    }
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return !sheet.GetWidget() || !sheet.GetWidget()->isVisible(); }, 10000));
    sheet.DestroyDialog();
    if (!startOver) {
      EXPECT_EQ(StoredInAnotherProcess(0x101, kAuthors), "Ludwig van Beethoven|11|||1\n") << "untouched, nothing written";
      EXPECT_EQ(StoredInAnotherProcess(0x102, kAuthors), before102);
    } else {
      EXPECT_EQ(StoredInAnotherProcess(0x101, kAuthors), "Anton Bruckner|11|||1\n");
      EXPECT_EQ(StoredInAnotherProcess(0x102, kAuthors), "Anton Bruckner|11|||1\n") << "written into both discs";
    }
  }
}

TEST_F(CreditsPageTest, ADamagedCreditBlobReadsAsNoCreditsAndIsWrittenOnlyWhenEdited) {
  Album(0x101, "Quartet", 99);
  const std::vector<plat::BYTE> damaged{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
  StoreBlob(0x101, kMusicians, plat::Variant(std::span<const plat::BYTE>(damaged)));
  // Confirms that the stored bytes really fail to decode before the sheet is involved, as the rest
  // of the test means nothing otherwise.
  ASSERT_EQ(StoredInAnotherProcess(0x101, kMusicians), "<damaged>\n");
  PageTables tables(DiscPages(), DiscPages());
  // The pass without an edit comes first because it needs the damaged blob in the file, and the
  // editing pass replaces it.
  for (const bool edit : {false, true}) {
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    sheet.SetActivePage(1);
    auto* page = dynamic_cast<CCreditsPage*>(sheet.GetPage(1));
    ASSERT_NE(page, nullptr);
    CCreditList& musicians = page->List1();
    EXPECT_EQ(musicians.GetRowCount(), 1) << "no credits: the row for a new one";
    EXPECT_FALSE(musicians.HasCredits());
    if (edit) {
      ClickCell(musicians, 0, 0);
      QTest::keyClicks(musicians.GetEdit(), "Gidon Kremer");
      Key(musicians, Qt::Key_Return);
      QTest::keyClicks(musicians.GetEdit(), "Violin");
      Key(musicians, Qt::Key_Return);
      // The new credit has no track list, and the column shows that as the full range of the 99
      // tracks.
      EXPECT_EQ(Cell(musicians, 0, 2), "1-99");
    }
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return !sheet.GetWidget() || !sheet.GetWidget()->isVisible(); }, 10000));
    sheet.DestroyDialog();
    // Pressing OK without an edit must leave the damaged bytes as they were, not replace them with
    // an empty list. After an edit the field holds only the new credit.
    EXPECT_EQ(StoredInAnotherProcess(0x101, kMusicians), edit ? "Gidon Kremer|26|||1\n" : "<damaged>\n");
  }
}

TEST_F(CreditsPageTest, ATrackEditsTheDiscsCreditsOfThatTrack) {
  Album(0x101, "Orchestra", 10);
  StoreCredits(0x101, kAuthors, {Credit("Antonín Dvořák", kComposer), Credit("Soloist Only Here", 81, {3})});
  PageTables tables(DiscPages(), DiscPages());
  TestEditSet set;
  // Index 3 is the fourth track. The parameters below have to name the same track as the edit set
  // does here.
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}, {{0, 3}}));
  DiscSheetParams params = Params(3, 10);
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  auto* page = dynamic_cast<CCreditsPage*>(sheet.GetPage(0));
  ASSERT_NE(page, nullptr);
  CCreditList& authors = page->List1();
  EXPECT_FALSE(authors.HasTrackColumn()) << "a track: no tracks column";
  // The rows are the composer, who has no track list and so belongs to every track, the soloist
  // listed for track 3, and the empty row for a new credit.
  ASSERT_EQ(authors.GetRowCount(), 3);
  // Remove the composer of all ten tracks from this track, and add an orchestra.
  ClickCell(authors, 0, 0);
  authors.GetEdit()->selectAll();
  Key(authors, Qt::Key_Delete);
  // Row 2 is still the row for a new credit, because emptying the composer's name leaves his row
  // in place.
  ClickCell(authors, 2, 0);
  QTest::keyClicks(authors.GetEdit(), "Czech Philharmonic");
  Key(authors, Qt::Key_Return);
  QTest::keyClicks(authors.GetEdit(), "Orchestra");
  Key(authors, Qt::Key_Return);
  vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return !sheet.GetWidget() || !sheet.GetWidget()->isVisible(); }, 10000));
  sheet.DestroyDialog();
  // The rows are merged into the disc's list for track 3 only. The composer had no list and now
  // names the nine other tracks, the soloist stays as stored, and the orchestra is added at the
  // end with this one track.
  EXPECT_EQ(StoredInAnotherProcess(0x101, kAuthors),
            "Antonín Dvořák|11||0,1,2,4,5,6,7,8,9|1\n"
            "Soloist Only Here|81||3|1\n"
            "Czech Philharmonic|82||3|1\n");
}

TEST_F(CreditsPageTest, ADiscWithoutCreditsDisagreesWithOneThatHasSome) {
  Album(0x101, "Orchestra", 3);
  Album(0x102, "Orchestra", 3);
  // Only the first disc gets production credits, and neither gets authors, so one sheet shows both
  // outcomes: one side empty counts as a difference, both sides empty do not.
  StoreCredits(0x101, kProduction, {Credit("Walter Legge", kProducer)});
  PageTables tables(DiscPages(), DiscPages());
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {0x101, 0x102}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  auto* page = dynamic_cast<CCreditsPage*>(sheet.GetPage(0));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->List2().IsDiffering()) << "no production credits are other credits";
  EXPECT_FALSE(page->List1().IsDiffering()) << "neither disc has authors";
  EXPECT_EQ(page->List1().GetRowCount(), 1);
  sheet.DestroyDialog();
}

TEST_F(CreditsPageTest, ADiscWithoutMusiciansStartsFromTheLineUpOfItsArtistAndWritesNothingUntouched) {
  Album(0x101, "Kronos Quartet", 4);
  Album(0x102, "Kronos Quartet", 2);
  Album(0x103, "Other Quartet", 2);
  // The artist and its line-up, through the engine's artist dictionary.
  constexpr plat::DWORD kArtistId = 0x00AB1264;
  const std::u16string name = u"Kronos Quartet";
  const tarvik::ArtistNameIn names[] = {{name.c_str(), 3}};  // its display and sort name
  plat::LONG results[1] = {0};
  ASSERT_EQ(db_->SetArtistNames(vlmapi::kFieldArtist, plat::TRUE, kArtistId, 1, names, results), plat::S_OK);
  plat::DWORD id = 0;
  plat::ComPtr<tarvik::ICatalogRecord> artist;
  // The line-up belongs to the artist and not to an album, so the artist's own record is fetched
  // by name and the field is saved there.
  ASSERT_EQ(db_->FindArtist(vlmapi::kFieldArtist, name.c_str(), 1, &id, artist.ReleaseAndGetAddressOf()), plat::S_OK);
  // Four members make four rows, and the row for a new musician brings the expected count to 5.
  // The last member's role is deliberately not one of the table, to check that its text is taken
  // over as it is.
  const vlmimg::CLineupArray lineup{{"David Harrington", "Violin", "1973-"},
                                    {"Hank Dutt", "Viola", "1977-"},
                                    {"Joan Jeanrenaud", "Cello", "1978-1999"},
                                    {"Mark Stein", "Tuning fork", ""}};
  plat::Variant value;
  ASSERT_TRUE(vlmimg::LineupToVariant(&lineup, &value));
  ASSERT_EQ(artist->SetField(vlmapi::kFieldLineup, 0, &value), plat::S_OK);
  ASSERT_EQ(artist->Save(), plat::S_OK);
  PageTables tables(DiscPages(), DiscPages());
  struct Case {
    std::vector<plat::DWORD> discs;
    int rows;  // with the row for a new musician
    const char* what;
  } cases[] = {
      {{0x101}, 5, "one disc of the artist"},
      {{0x101, 0x102}, 5, "two discs of the same artist"},
      {{0x101, 0x103}, 1, "discs of two artists"},
  };
  // All cases can share one catalog because none of them writes anything. If one did, the discs
  // would have musicians of their own and the line-up would no longer be offered.
  for (const Case& c : cases) {
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), c.discs));
    DiscSheetParams params = Params();
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    sheet.SetActivePage(1);
    auto* page = dynamic_cast<CCreditsPage*>(sheet.GetPage(1));
    ASSERT_NE(page, nullptr);
    CCreditList& musicians = page->List1();
    EXPECT_EQ(musicians.GetRowCount(), c.rows) << c.what;
    if (c.rows > 1) {
      EXPECT_EQ(Cell(musicians, 0, 0), "David Harrington") << c.what;
      EXPECT_EQ(Cell(musicians, 2, 1), "Cello") << c.what;
      EXPECT_EQ(musicians.Rows()[2].role, 34) << c.what << ": a role of the table";
      EXPECT_EQ(Cell(musicians, 3, 1), "Tuning fork") << c.what << ": any other role is the member's own";
    }
    // Rows filled from the line-up are only a proposal. They must not count as an edit, or
    // pressing OK would store them on the disc.
    EXPECT_FALSE(musicians.IsModified()) << c.what;
    EXPECT_TRUE(page->List2().Rows().size() == 1) << "guests come from no line-up";
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return !sheet.GetWidget() || !sheet.GetWidget()->isVisible(); }, 10000));
    sheet.DestroyDialog();
    EXPECT_EQ(StoredInAnotherProcess(0x101, kMusicians), "") << c.what << ": nothing written";
  }
}

TEST_F(CreditsPageTest, SeveralTracksShowWhatTheyShareAndTakeANewCreditTogether) {
  Album(0x101, "Orchestra", 10);
  StoreCredits(0x101, kAuthors, {Credit("Antonín Dvořák", kComposer), Credit("Soloist Only Here", 81, {3})});
  PageTables tables(DiscPages(), DiscPages());
  struct Case {
    std::vector<vlmapi::TrackRef> tracks;
    bool differing;
    const char* stored;  // after adding an orchestra, unless differing
    const char* what;
  } cases[] = {
      {{{0, 3}, {0, 4}}, true, "Antonín Dvořák|11|||1\nSoloist Only Here|81||3|1\n",
       "track 4 has a soloist that track 5 has not"},
      {{{0, 4}, {0, 6}}, false,
       "Antonín Dvořák|11|||1\nSoloist Only Here|81||3|1\nCzech Philharmonic|82||4,6|1\n",
       "tracks 5 and 7 share the composer"},
  };
  // The differing case runs first and changes nothing. The other one adds a credit to the disc,
  // which would then turn up in the text expected for the first.
  for (const Case& c : cases) {
    TestEditSet set;
    ASSERT_TRUE(set.Open(db_.Get(), {0x101}, c.tracks));
    // The parameters carry only the first track, while the edit set above holds all that are being
    // edited.
    DiscSheetParams params = Params(c.tracks[0].track, 10);
    CDiscPropSheet sheet(&params, &set);
    Show(sheet);
    auto* page = dynamic_cast<CCreditsPage*>(sheet.GetPage(0));
    ASSERT_NE(page, nullptr);
    CCreditList& authors = page->List1();
    EXPECT_FALSE(authors.HasTrackColumn()) << c.what;
    EXPECT_EQ(authors.IsDiffering(), c.differing) << c.what;
    if (!c.differing) {
      // The rows are the shared composer and the row for a new credit. The soloist is listed for
      // track 3 only, so neither of these tracks shows that credit.
      ASSERT_EQ(authors.GetRowCount(), 2) << c.what;
      EXPECT_EQ(Cell(authors, 0, 0), "Antonín Dvořák") << c.what;
      ClickCell(authors, 1, 0);
      QTest::keyClicks(authors.GetEdit(), "Czech Philharmonic");
      Key(authors, Qt::Key_Return);
      QTest::keyClicks(authors.GetEdit(), "Orchestra");
      Key(authors, Qt::Key_Return);
    }
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return !sheet.GetWidget() || !sheet.GetWidget()->isVisible(); }, 10000));
    sheet.DestroyDialog();
    // The new credit is stored once with both indexes, 4 and 6, and not once for each track. The
    // shared composer keeps an empty list, since he was not touched.
    EXPECT_EQ(StoredInAnotherProcess(0x101, kAuthors), c.stored) << c.what;
  }
}

TEST_F(CreditsPageTest, BothTabsAreMarkedFromTheRecordsBeforeTheirPagesAreOpenedAndFollowTheDiscAfterNext) {
  Album(0x101, "Orchestra", 3);
  Album(0x102, "Orchestra", 3);
  Album(0x103, "Orchestra", 3);
  StoreCredits(0x101, kAuthors, {Credit("Ludwig van Beethoven", kComposer)});
  StoreCredits(0x102, kMusicians, {Credit("Yo-Yo Ma", 34)});
  // A page in front, so that neither credits page is made when the sheet opens.
  std::vector<vlmapi::DiscSheetPageSpec> pages{FieldPageSpec("Title", vlmapi::kFieldTitle)};
  // With the title page in front, the credits pages move to positions 1 and 2, which is where they
  // are fetched below.
  for (const auto& spec : DiscPages()) pages.push_back(spec);
  PageTables tables(pages, pages);
  TestEditSet set(true);
  // The set knows three discs but opens only the first, and the Next button then moves it through
  // the others.
  set.discs = {0x101, 0x102, 0x103};
  ASSERT_TRUE(set.Open(db_.Get(), {0x101}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  Show(sheet);
  auto* authors = dynamic_cast<CCreditsPage*>(sheet.GetPage(1));
  auto* musicians = dynamic_cast<CCreditsPage*>(sheet.GetPage(2));
  ASSERT_NE(authors, nullptr);
  ASSERT_NE(musicians, nullptr);
  struct Step {
    int position;
    bool authors, musicians;
  } steps[] = {{0, true, false}, {1, false, true}, {2, false, false}};
  // Position 0 is checked as the sheet opened, and each later step presses Next once. The third
  // disc has no credits at all, so a mark left over from an earlier disc would be noticed there.
  for (const Step& s : steps) {
    if (s.position > 0) vlmtest::Click(sheet.GetWidget(), vlmapi::ID_SHEET_NEXT);
    ASSERT_EQ(set.position, s.position);
    // As long as a page is not created it has no list to look into, so the answer of HasContent
    // has to come from the record of the current disc.
    EXPECT_FALSE(authors->IsCreated()) << s.position;
    EXPECT_FALSE(musicians->IsCreated()) << s.position;
    EXPECT_EQ(authors->HasContent() != plat::FALSE, s.authors) << "disc " << s.position;
    EXPECT_EQ(musicians->HasContent() != plat::FALSE, s.musicians) << "disc " << s.position;
  }
  sheet.DestroyDialog();
}

}  // namespace
