// The folder sheet over a real artist record, shown and driven with keys and clicks: a band's
// names, info, line-up, awards and links edited and read back by another process; the names
// page's checks and read-only form; Escape on the long texts; the last tab; the link dialog's
// checks and a browser's link; file links asked about; damaged line-up blobs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <fstream>
#include <iterator>
#include <sstream>

#include "settings_catalog_fixture.h"
#include "plat/com/bstr.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/message_box.h"
#include "plat/ui/sheet_protocol.h"
#include "sheets/folder_pages.h"
#include "sheets/folder_sheet_rules.h"
#include "sheets/links_page.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/folder_prop_sheet.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/v_rich_edit_ctrl.h"
#include "vlmimg/date_format.h"
#include "vlmimg/lineup.h"
#include "vlmimg/open_save_dialog.h"
#include "vlmtest/temp_env.h"
#include "vlmimg/shell_open.h"
#include "vlmtest/child_process.h"
#include "vlmtest/ui_support.h"
#include "vlmtest/write_fault.h"

using namespace vlmapi;

namespace {

// Qt allows no widget before a QApplication exists, so this comes ahead of the tests that build
// sheets and dialogs.
VLM_USE_QT_APPLICATION();

// The child processes are given this id as the text 1264, and the deleted-artist message is
// expected to show it as 00001264, so a new value has to be changed in those strings too.
constexpr plat::DWORD kFolderArtistId = 0x1264;  // an artist record: low byte 100

// <catalog> <artist id>: the artist record's fields as another process reads them.
VLMTEST_CHILD_ROLE(folder_dump) {
  // Exit codes tell the parent how far the child came: 2 no database object, 3 catalog not opened,
  // 4 no such record, 0 dumped. StoredForAnotherProcess relies on 4 meaning that the artist is not
  // there.
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::TRUE) != plat::S_OK) return 3;
  CRecordRef ref;
  // The id arrives as hexadecimal text, so "1264" becomes 0x1264, which is 4708 in decimal.
  const auto id = static_cast<plat::DWORD>(std::stoul(args.at(1), nullptr, 16));
  if (db->GetRecord(kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK) return 4;
  std::string text;
  for (plat::DWORD code : {kFieldArtistBiography, kFieldArtistCountry, kFieldArtistAwards, kFieldArtistNotes})
    std::printf("text %08X=%s\n", static_cast<unsigned>(code), ref.GetText(&text, code, 0, "<none>").c_str());
  for (plat::DWORD code : {kFieldArtistKind, kFieldArtistFormed, kFieldArtistDisbanded})
    std::printf("int %08X=%d\n", static_cast<unsigned>(code), ref.GetInt(code, 0, -1));
  plat::VARIANT blob;
  // An initialised variant can be cleared even when GetField fails; the line-up then stays empty
  // and no member line is printed.
  plat::VariantInit(&blob);
  vlmimg::CLineupArray lineup;
  if (plat::SUCCEEDED(ref.record->GetField(kFieldLineup, 0, &blob))) vlmimg::VariantToLineup(&blob, &lineup);
  plat::VariantClear(&blob);
  for (const auto& m : lineup) std::printf("member %s|%s|%s\n", m.name.c_str(), m.role.c_str(), m.period.c_str());
  CLinkEntryArray links;
  ReadLinkList(&ref, &links);
  // Only whether a link has a date is printed, not the date itself; tests compare the exact
  // seconds through the sheet's rows instead.
  for (const auto& l : links)
    std::printf("link %s|%s|%s|%s\n", l.name.c_str(), l.url.c_str(), l.description.c_str(), l.value ? "dated" : "-");
  tarvik::RecordHeader header{};
  if (ref.record->GetHeader(&header) == plat::S_OK) std::printf("hidden %u\n", header.flags & 1u);
  plat::DWORD count = 0;
  tarvik::ArtistNameOut* names = nullptr;
  // The lookup goes by the name The Beacons and not by the artist id, so a test that expects name
  // lines must have stored that name.
  if (plat::SUCCEEDED(db->GetArtistNames(kArtistNameField, u"The Beacons", 0, &count, &names))) {
    for (plat::DWORD i = 0; i < count; ++i) {
      std::printf("name %s %d\n", plat::BstrToUtf8(names[i].name).c_str(), static_cast<int>(names[i].flags));
      // The caller owns what GetArtistNames returns: first each string is freed, then the array
      // that held their pointers.
      plat::SysFreeString(names[i].name);
    }
    plat::CoTaskMemFree(names);
  }
  return 0;
}

// <catalog> <artist id> <code>=<text>...: another program stores texts of the artist record.
VLMTEST_CHILD_ROLE(folder_write) {
  // Exit codes 2 to 4 mean the same as in folder_dump, and 5 is a failed save. The role opens the
  // catalog for itself, so its writes reach the test's process only through the file.
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::FALSE) != plat::S_OK) return 3;
  CRecordRef ref;
  ref.id = static_cast<plat::DWORD>(std::stoul(args.at(1), nullptr, 16));
  if (db->GetRecord(kAlbumRecordKind, ref.id, 0, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK) return 4;
  for (std::size_t i = 2; i < args.size(); ++i) {
    // Only the first equals sign separates code from text, so the text may contain more of them:
    // 0000000A=a=b gives code 10 and the text a=b.
    const auto equals = args[i].find('=');
    ref.SetText(static_cast<plat::DWORD>(std::stoul(args[i].substr(0, equals), nullptr, 16)), 0,
                args[i].substr(equals + 1).c_str());
  }
  // The texts are saved together in one step, after the whole argument list has been applied to
  // the record.
  return ref.record->Save() == plat::S_OK ? 0 : 5;
}

// <catalog> <artist id>: another program deletes the artist record.
VLMTEST_CHILD_ROLE(folder_delete) {
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::FALSE) != plat::S_OK) return 3;
  const auto id = static_cast<plat::DWORD>(std::stoul(args.at(1), nullptr, 16));
  // Unlike the other two roles this one needs no open record. 4 here means that the delete failed,
  // which DeleteInAnotherProcess treats as a test failure.
  return db->DeleteRecord(kAlbumRecordKind, id) == plat::S_OK ? 0 : 4;
}

// The host's own page (the sheet requires one in its full form).
class FolderHostPage : public CVPropertyPage {
 public:
  // The page-order check in the first test looks for this title behind Notes.
  FolderHostPage() : CVPropertyPage(0) { SetTitle("Host"); }
};

// Drives a real sheet over one artist record. A test usually calls Artist and StoreNames to fill
// the catalog, Open to show the sheet, then the page helpers to type and click, and after OK reads
// the result with Dump, which runs in another process and so sees only what reached the file. The
// catalog, settings and temporary folder come from the base fixture.
class FolderSheetTest : public apitest::PageCatalogTest {
 protected:
  void SetUp() override {
    PageCatalogTest::SetUp();
  }
  // The order counts: the sheet works on the record, and the record belongs to the catalog, so
  // they go in that order before the base fixture takes its own things down.
  void TearDown() override {
    Close();
    record_.record.Reset();
    PageCatalogTest::TearDown();
  }

  // The artist record with texts and integers, saved, and left open for the sheet.
  void Artist(const std::vector<std::pair<plat::DWORD, std::string>>& texts,
              const std::vector<std::pair<plat::DWORD, int>>& ints = {}) {
    // The id is set by hand because CreateRecord fills in only the record pointer. A failing
    // ASSERT in a helper like this leaves the helper, not the test that called it.
    record_.id = kFolderArtistId;
    // Whatever record an earlier round of a loop left here is released first, so Artist can be
    // called again in the same test.
    ASSERT_EQ(db_->CreateRecord(kAlbumRecordKind, kFolderArtistId, record_.record.ReleaseAndGetAddressOf()), plat::S_OK);
    for (const auto& [code, text] : texts) record_.SetText(code, 0, text.c_str());
    for (const auto& [code, value] : ints) record_.SetInt(code, 0, value);
    ASSERT_EQ(record_.record->Save(), plat::S_OK);
  }
  // Names in the artist dictionary, stored as a host stores the sheet's name list.
  void StoreNames(const std::vector<FolderNameEntry>& names) {
    // The wide strings are completed before pointers to them are taken. Pushing more strings while
    // collecting pointers could move the earlier ones and leave those pointers dangling.
    std::vector<std::u16string> wide;
    for (const auto& n : names) wide.push_back(plat::Utf8ToUtf16(n.name));
    std::vector<tarvik::ArtistNameIn> in;
    for (size_t i = 0; i < names.size(); ++i)
      in.push_back({reinterpret_cast<const plat::WCHAR*>(wide[i].c_str()), static_cast<plat::LONG>(names[i].flags)});
    std::vector<plat::LONG> results(in.size());
    ASSERT_TRUE(plat::SUCCEEDED(db_->SetArtistNames(kArtistNameField, plat::TRUE, kFolderArtistId,
                                                    static_cast<plat::DWORD>(in.size()), in.data(), results.data())));
  }

  // Shows the full form of the sheet over record_ with host_ as its last page. The new sheet is
  // built before the assignment drops an old one, and both would use the same host page, so loops
  // call Close first.
  CFolderPropSheet& Open(int startPage = 0, const char* name = "The Beacons") {
    sheet_ = std::make_unique<CFolderPropSheet>("The Beacons", &host_, name, plat::FALSE, "", &record_, db_.Get(),
                                                settings_.get(), startPage);
    Show();
    return *sheet_;
  }
  // The sheet is modeless so that the test goes on running beside it. Waiting for the window to
  // become active matters because typed keys and focus checks depend on it.
  void Show() {
    EXPECT_TRUE(sheet_->CreateModeless());
    QWidget* window = sheet_->GetWidget();
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  }
  // Finds the first page of a type, or null. Awards and notes are both CTextFieldPage, so tests
  // take those two from the sheet's own accessors instead.
  template <class P>
  P* PageOf() {
    for (int i = 0; i < sheet_->GetPageCount(); ++i)
      if (auto* page = dynamic_cast<P*>(sheet_->GetPage(i))) return page;
    return nullptr;
  }
  // Records a failure for a missing page but still returns the null, so a caller that goes on to
  // use the page should check it first.
  template <class P>
  P* Activate(P* page) {
    EXPECT_NE(page, nullptr);
    if (page) {
      EXPECT_TRUE(sheet_->SetActivePage(page));
    }
    return page;
  }
  // OK and Cancel only hide the window, as the tests that ask for its visibility afterwards show,
  // so it is destroyed here. A second call finds no sheet and does nothing.
  void Close() {
    if (sheet_ && sheet_->GetWidget()) sheet_->DestroyDialog();
    sheet_.reset();
  }
  QWidget* Window() const { return sheet_->GetWidget(); }
  template <class W = QWidget>
  W* Control(int id) const {
    return vlmtest::Control<W>(Window(), id);
  }
  // Deleting is a step of its own so that an empty text also clears the field. The text goes in as
  // key events, so the edit reacts as it does to a user, which setText would not guarantee.
  static void Retype(QWidget* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  static void Click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }
  // Clicks a grid cell, then types each text and Enter (which moves to the next cell).
  static void TypeCells(CLineupListCtrl& list, int row, int column, const std::vector<QString>& texts) {
    QTreeView* tree = list.GetView();
    const QPoint center = tree->visualRect(tree->model()->index(row, column)).center();
    // A widget may lie over the cell, for instance an open editor. The click then goes to that
    // widget, with the point mapped into its coordinates; otherwise the viewport gets it.
    QWidget* target = tree->viewport()->childAt(center);
    if (!target) target = tree->viewport();
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(tree->viewport(), center));
    // Typing has to wait until the editor exists and has the focus, or the first letters would be
    // lost. Ten seconds is the limit on a slow display.
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return list.GetEdit() && QApplication::focusWidget() == list.GetEdit(); }, 10000));
    // The editor is fetched again for each key call because Enter moves on to another cell. With
    // an empty list the helper only opens the editor, which the test of an unfinished name uses.
    for (const QString& text : texts) {
      QTest::keyClicks(list.GetEdit(), text);
      QTest::keyClick(list.GetEdit(), Qt::Key_Return);
    }
  }
  // Returns the child's output line by line. A stored text with line breaks is spread over several
  // entries, so whole-line searches suit single-line values.
  std::vector<std::string> Dump() {
    auto child = vlmtest::ChildProcess::SpawnRole("folder_dump", {env_.path("catalog.tkb").string(), "1264"});
    EXPECT_EQ(child.Wait(), 0) << child.output();
    std::vector<std::string> lines;
    std::stringstream out(child.output());
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }
  // "<code in hex>=<text>": one field for WriteInAnotherProcess.
  static std::string FieldArg(plat::DWORD code, const std::string& text) {
    // Eight hex digits, the equals sign and the terminator need 10 bytes, so 16 are enough.
    char head[16];
    std::snprintf(head, sizeof head, "%08X=", static_cast<unsigned>(code));
    return head + text;
  }
  // Another program stores texts of the artist record (FieldArg each).
  void WriteInAnotherProcess(const std::vector<std::string>& fields) {
    // The order is the one folder_write reads: catalog, id, then the fields from index 2 on.
    std::vector<std::string> args{env_.path("catalog.tkb").string(), "1264"};
    args.insert(args.end(), fields.begin(), fields.end());
    auto child = vlmtest::ChildProcess::SpawnRole("folder_write", args);
    ASSERT_EQ(child.Wait(), 0) << child.output();
  }
  void DeleteInAnotherProcess() {
    auto child = vlmtest::ChildProcess::SpawnRole("folder_delete", {env_.path("catalog.tkb").string(), "1264"});
    ASSERT_EQ(child.Wait(), 0) << child.output();
  }
  // Whether another process finds the artist record in the catalog.
  bool StoredForAnotherProcess() {
    auto child = vlmtest::ChildProcess::SpawnRole("folder_dump", {env_.path("catalog.tkb").string(), "1264"});
    const int status = child.Wait();
    // Only 0 and 4 answer the question. Another code, such as 3 for a catalog that would not open,
    // is reported as a failure and not passed off as a deleted artist.
    EXPECT_TRUE(status == 0 || status == 4) << child.output();
    return status == 0;
  }
  // The raw catalog file, compared before and after an OK to show that nothing at all was written.
  // Binary mode keeps the bytes as they are.
  std::string FileBytes() const {
    std::ifstream in(env_.path("catalog.tkb"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Builds the line exactly as folder_dump prints it; the two format strings have to change
  // together, as do those of IntLine.
  static std::string TextLine(plat::DWORD code, const std::string& value) {
    char head[32];
    std::snprintf(head, sizeof head, "text %08X=", static_cast<unsigned>(code));
    return head + value;
  }
  static std::string IntLine(plat::DWORD code, int value) {
    char head[32];
    std::snprintf(head, sizeof head, "int %08X=", static_cast<unsigned>(code));
    return head + std::to_string(value);
  }

  CRecordRef record_;
  FolderHostPage host_;
  // Declared after the record and the host page, so it is destroyed before the two objects it was
  // given pointers to.
  std::unique_ptr<CFolderPropSheet> sheet_;
};

// Covers the split of work on OK: the sheet itself writes the texts, kind and line-up into the
// record, while names and links are only handed back and the test stores them as a host would.
TEST_F(FolderSheetTest, ABandEditedOnEveryPageIsSavedHiddenAndReadBackByAnotherProcess) {
  Artist({{kFieldArtistBiography, "Formed in a garage."}, {kFieldArtistCountry, "Ireland"}});
  StoreNames({{"Beacons, The", kArtistNameSort}, {"The Beacons", kArtistNameDisplay}, {"Beacons", 0}});
  CFolderPropSheet& sheet = Open();

  // The pages in their order, the host's page last.
  std::vector<std::string> titles;
  for (int i = 0; i < sheet.GetPageCount(); ++i) titles.push_back(sheet.GetPage(i)->GetTitle());
  EXPECT_EQ(titles, (std::vector<std::string>{"Names", "Info", "Line-up", "Picture", "Awards", "Links", "Notes", "Host"}));

  // Names as the dictionary holds them.
  EXPECT_EQ(Control<QLineEdit>(IDC_FOLDER_DISPLAY_NAME)->text(), QStringLiteral("The Beacons"));
  EXPECT_EQ(Control<QLineEdit>(IDC_FOLDER_SORT_NAME)->text(), QStringLiteral("Beacons, The"));
  auto* aliases = Control<QPlainTextEdit>(IDC_FOLDER_ALIASES);
  aliases->setFocus();
  aliases->moveCursor(QTextCursor::End);
  // The loaded aliases must end with a line break, because Bcns typed at the very end has to come
  // out as an alias of its own, next to Beacons, in the name list below.
  QTest::keyClicks(aliases, "Bcns");
  EXPECT_TRUE(sheet.modified);

  CFolderInfoPage* info = Activate(PageOf<CFolderInfoPage>());
  EXPECT_EQ(info->BiographyEdit()->toPlainText(), QStringLiteral("Formed in a garage."));
  EXPECT_EQ(Control<QComboBox>(IDC_FOLDER_COUNTRY)->currentText(), QStringLiteral("Ireland"));
  // No kind is stored yet, so neither button may be chosen; a preselected one would look like the
  // user's choice.
  EXPECT_FALSE(Control<QRadioButton>(IDC_FOLDER_KIND_PERSON)->isChecked());
  EXPECT_FALSE(Control<QRadioButton>(IDC_FOLDER_KIND_BAND)->isChecked());
  Retype(Control<QComboBox>(IDC_FOLDER_COUNTRY)->lineEdit(), "Scotland");
  Click(Control<QRadioButton>(IDC_FOLDER_KIND_BAND));
  Retype(Control<QComboBox>(IDC_FOLDER_FORMED)->lineEdit(), "1987");

  CLineupPage* lineup = Activate(PageOf<CLineupPage>());
  ASSERT_EQ(lineup->List().GetRowCount(), 1) << "no line-up: one empty row";
  // Five texts fill the three cells of the first row and two of the second. Bo Lyle's period stays
  // empty, which the dump shows as a line ending in a bar.
  TypeCells(lineup->List(), 0, 0, {"Ann Reid", "Vocals", "1987-1994", "Bo Lyle", "Drums"});
  EXPECT_EQ(lineup->List().GetRowCount(), 3) << "a named row gets an empty row behind it";

  CTextFieldPage* awards = Activate(sheet.AwardsPage());
  EXPECT_EQ(Control<QLabel>(IDC_TEXT_FIELD_LABEL)->text().toStdString(), plat::LoadString(IDS_FOLDER_AWARDS_LABEL));
  awards->TextEdit()->setFocus();
  QTest::keyClicks(awards->TextEdit(), "Best live act 1991");

  CLinksPage* links = Activate(PageOf<CLinksPage>());
  // A fixed clock makes the date added predictable; the same 1700000000 is expected in the link
  // row after OK.
  links->SetClock([] { return std::time_t{1700000000}; });
  // Takes the place of the modal dialog: it fills the fields as a user would and returns OK, so
  // the click on Add does not block.
  links->SetDialogRunner([](CLinkDlg& dialog) {
    dialog.name = "Home";
    dialog.url = "beacons.example.org";
    dialog.description = "The band's own site";
    return plat::INT_PTR{plat::IDOK};
  });
  Click(Control<QPushButton>(IDC_LINKS_ADD));
  ASSERT_EQ(links->List()->topLevelItemCount(), 1);
  EXPECT_EQ(links->List()->topLevelItem(0)->text(1), QStringLiteral("http://beacons.example.org"));
  EXPECT_FALSE(links->List()->topLevelItem(0)->text(2).isEmpty()) << "the date added shows";

  // Opening a page later loads its controls; that is no change and takes none back.
  Activate(sheet.NotesPage());
  EXPECT_TRUE(sheet.modified);
  ASSERT_TRUE(sheet.PressButton(plat::PSBTN_OK));
  EXPECT_FALSE(Window()->isVisible());
  // The host stores what the sheet leaves to it.
  EXPECT_EQ(sheet.NameList(), (std::vector<FolderNameEntry>{
                                  {"Beacons, The", kArtistNameSort}, {"The Beacons", kArtistNameDisplay}, {"Beacons", 0}, {"Bcns", 0}}));
  ASSERT_EQ(sheet.LinkRows().size(), 1u);
  EXPECT_EQ(sheet.LinkRows()[0].value, 1700000000u);
  // Links go into the record and need a Save of their own, because the sheet's OK had already
  // saved it without them; names go to the artist dictionary.
  ASSERT_TRUE(WriteLinkList(&record_, &sheet.LinkRows()));
  ASSERT_EQ(record_.record->Save(), plat::S_OK);
  StoreNames(sheet.NameList());
  // This mark tells the collection service that there is something to pick up. The tests below
  // expect it to stay 0 after an OK without a change.
  EXPECT_EQ(settings_->GetSettingInt("db_opts", "sync_dict", 0), 1);
  settings_->Close();

  const std::vector<std::string> dump = Dump();
  const auto has = [&](const std::string& line) { return std::find(dump.begin(), dump.end(), line) != dump.end(); };
  EXPECT_TRUE(has(TextLine(kFieldArtistBiography, "Formed in a garage."))) << ::testing::PrintToString(dump);
  EXPECT_TRUE(has(TextLine(kFieldArtistCountry, "Scotland")));
  EXPECT_TRUE(has(TextLine(kFieldArtistAwards, "Best live act 1991")));
  EXPECT_TRUE(has(TextLine(kFieldArtistNotes, "")) || has(TextLine(kFieldArtistNotes, "<none>")))
      << "the notes page was opened and left empty";
  EXPECT_TRUE(has(IntLine(kFieldArtistKind, 2)));
  EXPECT_TRUE(has("member Ann Reid|Vocals|1987-1994"));
  EXPECT_TRUE(has("member Bo Lyle|Drums|"));
  EXPECT_TRUE(has("link Home|http://beacons.example.org|The band's own site|dated"));
  EXPECT_TRUE(has("hidden 1"));
  EXPECT_TRUE(has("name Bcns 0"));
}

// Three sheets in turn: the full form with its checks on the names, a form without a record that
// shows the names read-only, and one with the names hidden.
TEST_F(FolderSheetTest, NamesNeedBothFormsAndTheNamesOnlyFormShowsThemReadOnly) {
  Artist({});
  CFolderPropSheet& sheet = Open();
  // Answers message boxes with OK and keeps their texts. It lives through both refusals, so the
  // count goes from 1 to 2.
  vlmtest::RecordingResponder answers(plat::IDOK);
  // Names emptied (or blanks only): the sheet will not close without them.
  Retype(Control<QLineEdit>(IDC_FOLDER_DISPLAY_NAME), "   ");
  Retype(Control<QLineEdit>(IDC_FOLDER_SORT_NAME), "");
  // Both names are empty now, yet only one message comes: the displayed name is checked first, and
  // blanks alone count as empty.
  EXPECT_FALSE(sheet.PressButton(plat::PSBTN_OK));
  ASSERT_EQ(answers.requests.size(), 1u);
  EXPECT_EQ(answers.requests[0].text, plat::LoadString(IDS_FOLDER_NO_DISPLAY_NAME));
  // The blanks around the name are there on purpose; the name list below has The Wrens without
  // them.
  Retype(Control<QLineEdit>(IDC_FOLDER_DISPLAY_NAME), "  The Wrens ");
  EXPECT_FALSE(sheet.PressButton(plat::PSBTN_OK));
  ASSERT_EQ(answers.requests.size(), 2u);
  EXPECT_EQ(answers.requests[1].text, plat::LoadString(IDS_FOLDER_NO_SORT_NAME));
  // The toggle moves the article behind the name.
  Retype(Control<QLineEdit>(IDC_FOLDER_SORT_NAME), "The Wrens");
  Click(Control<QPushButton>(IDC_FOLDER_TOGGLE_SORT));
  EXPECT_EQ(Control<QLineEdit>(IDC_FOLDER_SORT_NAME)->text(), QStringLiteral("Wrens, The"));
  ASSERT_TRUE(sheet.PressButton(plat::PSBTN_OK));
  EXPECT_EQ(sheet.NameList(),
            (std::vector<FolderNameEntry>{{"Wrens, The", kArtistNameSort}, {"The Wrens", kArtistNameDisplay}}));
  Close();

  // This constructor takes the sort name as text and no record, which leaves the names page and
  // the host's page. A start page of -1 opens the first.
  sheet_ = std::make_unique<CFolderPropSheet>("The Wrens", &host_, "The Wrens", plat::FALSE, "Wrens, The", db_.Get(),
                                              settings_.get(), plat::FALSE, -1);
  Show();
  EXPECT_EQ(sheet_->GetPageCount(), 2);
  EXPECT_EQ(Control<QLineEdit>(IDC_FOLDER_DISPLAY_NAME)->text(), QStringLiteral("The Wrens"));
  EXPECT_TRUE(Control<QLineEdit>(IDC_FOLDER_SORT_NAME)->isReadOnly());
  EXPECT_FALSE(Control(IDC_FOLDER_ALIASES)->isEnabled());
  EXPECT_FALSE(Control(IDC_FOLDER_TOGGLE_SORT)->isVisible());
  ASSERT_TRUE(sheet_->PressButton(plat::PSBTN_OK));
  // The read-only form hands back no names, so a host that stores the list has nothing to write.
  EXPECT_TRUE(sheet_->NameList().empty());
  Close();

  sheet_ = std::make_unique<CFolderPropSheet>("The Wrens", nullptr, "The Wrens", plat::FALSE, "Wrens, The", db_.Get(),
                                              settings_.get(), plat::TRUE, 0);
  EXPECT_EQ(sheet_->GetPageCount(), 0) << "hidden names and no host page";
  EXPECT_EQ(sheet_->AwardsPage(), nullptr);
}

// Walks through three presses of Escape in the notes. The rows build on each other, so their order
// is part of the test.
TEST_F(FolderSheetTest, EscapeAfterTypingALongTextAsksAndNoKeepsTheSheetWithTheText) {
  Artist({{kFieldArtistNotes, "Notes."}});
  // 3 sets the sort and display flags together, so a single name serves as both forms.
  StoreNames({{"The Beacons", 3}});
  CFolderPropSheet& sheet = Open();
  struct Case {
    const char* what;
    bool type;
    int answer;
    bool asked;
    bool open;
  } cases[] = {
      {"typed, answered No", true, plat::IDNO, true, true},
      {"typed, answered Yes", true, plat::IDYES, true, false},
      {"nothing typed", false, plat::IDYES, false, false},
  };
  for (const Case& c : cases) {
    // Opens a new sheet only when the last row closed one. Nothing was saved in between, so the
    // notes start again from the stored text.
    if (!Window()->isVisible()) {
      Close();
      Open();
    }
    CTextFieldPage* notes = Activate(sheet_->NotesPage());
    notes->TextEdit()->setFocus();
    notes->TextEdit()->moveCursor(QTextCursor::End);
    if (c.type) QTest::keyClicks(notes->TextEdit(), " More.");
    // A new responder for each row starts the count of questions at zero.
    vlmtest::RecordingResponder answers(c.answer);
    QTest::keyClick(notes->TextEdit(), Qt::Key_Escape);
    EXPECT_EQ(answers.requests.size(), c.asked ? 1u : 0u) << c.what;
    EXPECT_EQ(Window()->isVisible(), c.open) << c.what;
    if (c.open) {
      EXPECT_EQ(notes->TextEdit()->toPlainText(), QStringLiteral("Notes. More.")) << c.what;
    }
  }
  (void)sheet;
}

// The sheet's last tab is read after the sheet is gone and passed to the next one as its start
// page, the way a host would do it.
TEST_F(FolderSheetTest, TheLastChosenTabOutlivesTheSheetAndANegativeStartOpensTheFirstPage) {
  Artist({});
  StoreNames({{"The Beacons", 3}});
  Open(-5);
  EXPECT_EQ(sheet_->GetActiveIndex(), 0);
  // Tabs count from 0, so 4 is Awards, behind Names, Info, Line-up and Picture.
  sheet_->GetTabControl()->setCurrentIndex(4);
  // The tab is remembered after Cancel too, not only after OK.
  ASSERT_TRUE(sheet_->PressButton(plat::PSBTN_CANCEL));
  Close();
  EXPECT_EQ(GetFolderSheetLastTab(), 4);
  Open(GetFolderSheetLastTab());
  EXPECT_EQ(sheet_->GetActiveIndex(), 4);
}

TEST_F(FolderSheetTest, AKindAndALineUpLeftAloneAreNotWrittenAndOpeningPagesChangesNothing) {
  Artist({{kFieldArtistBiography, "Bio"}, {kFieldArtistCountry, "Wales"}});
  StoreNames({{"The Beacons", 3}});
  CFolderPropSheet& sheet = Open();
  // Showing a page loads its controls, and that loading must not be taken for an edit.
  for (int i = 0; i < sheet.GetPageCount(); ++i) sheet.SetActivePage(i);
  EXPECT_FALSE(sheet.modified);
  ASSERT_TRUE(sheet.PressButton(plat::PSBTN_OK));
  plat::VARIANT value;
  plat::VariantInit(&value);
  // Two results count as no line-up: GetField fails, or it succeeds with an empty variant.
  EXPECT_FALSE(plat::SUCCEEDED(record_.record->GetField(kFieldLineup, 0, &value)) && value.vt != plat::VT_EMPTY);
  plat::VariantClear(&value);
  // -7 is only the default passed in. Getting it back shows that the record has no kind at all,
  // not some stored neutral value.
  EXPECT_EQ(record_.GetInt(kFieldArtistKind, 0, -7), -7);
}

// Another program stores a biography and a country while the sheet is open; the user clicks
// through the names, info and line-up pages and back to the names, perhaps retyping the country,
// and presses OK. OK
// carries only what the user changed into the record as the file holds it then: without an edit
// it writes nothing at all (no dates where there were none, no mark for the collection service's
// next run), and a retyped country wins over the other program's while its biography stands.
TEST_F(FolderSheetTest, OkWritesOnlyWhatTheUserChangedAndKeepsWhatAnotherProcessStoredMeanwhile) {
  Artist({});
  StoreNames({{"Beacons, The", kArtistNameSort}, {"The Beacons", kArtistNameDisplay}});
  enum class Edit { kNothing, kCountry, kAlias, kLink };
  struct Case {
    const char* what;
    Edit edit;
    const char* country;  // what the file holds after OK
    int syncMark;         // db_opts\sync_dict after OK
  } cases[] = {
      {"nothing edited", Edit::kNothing, "Scotland", 0},
      {"the country retyped", Edit::kCountry, "Wales", 1},
      // The record stays as the other program left it; the host stores names and links next.
      {"an alias typed", Edit::kAlias, "Scotland", 1},
      {"a link added", Edit::kLink, "Scotland", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round starts from the same two texts, since the one before left others in the file, and
    // the record is then read again so that the sheet opens with them.
    WriteInAnotherProcess({FieldArg(kFieldArtistBiography, "Formed in a garage."),
                           FieldArg(kFieldArtistCountry, "Ireland")});
    ASSERT_EQ(db_->GetRecord(kAlbumRecordKind, kFolderArtistId, 0, record_.record.ReleaseAndGetAddressOf()),
              plat::S_OK);
    // Clears the mark an earlier round may have set, so that a 1 found at the end comes from this
    // round's OK.
    settings_->SetSettingInt("db_opts", "sync_dict", 0);
    settings_->Close();
    CFolderPropSheet& sheet = Open();
    // This second write comes after the sheet has read its record. From here on the sheet's copy
    // is older than the file, which is the situation under test.
    WriteInAnotherProcess({FieldArg(kFieldArtistBiography, "Reformed in 2020."),
                           FieldArg(kFieldArtistCountry, "Scotland")});

    CFolderInfoPage* info = Activate(PageOf<CFolderInfoPage>());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->BiographyEdit()->toPlainText(), QStringLiteral("Formed in a garage.")) << "as the sheet opened";
    if (c.edit == Edit::kCountry) Retype(Control<QComboBox>(IDC_FOLDER_COUNTRY)->lineEdit(), "Wales");
    Activate(PageOf<CLineupPage>());
    CLinksPage* links = Activate(PageOf<CLinksPage>());
    ASSERT_NE(links, nullptr);
    if (c.edit == Edit::kLink) {
      links->SetDialogRunner([](CLinkDlg& dialog) {
        dialog.name = "Home";
        dialog.url = "https://beacons.example.org";
        return plat::INT_PTR{plat::IDOK};
      });
      Click(Control<QPushButton>(IDC_LINKS_ADD));
      ASSERT_EQ(links->List()->topLevelItemCount(), 1);
    }
    Activate(PageOf<CFolderGeneralPage>());
    if (c.edit == Edit::kAlias) {
      auto* aliases = Control<QPlainTextEdit>(IDC_FOLDER_ALIASES);
      aliases->setFocus();
      aliases->moveCursor(QTextCursor::End);
      QTest::keyClicks(aliases, "Bcns");
    }
    // (Without an edit the modified flag may still be set: the names page shown again reloads its
    // controls. What OK writes does not go by it.)
    if (c.edit != Edit::kNothing) {
      EXPECT_TRUE(sheet.modified);
    }
    // Taken after the last edit and right before OK, so a difference can come only from what OK
    // does.
    const std::string before = FileBytes();
    ASSERT_TRUE(sheet.PressButton(plat::PSBTN_OK));
    ASSERT_FALSE(Window()->isVisible());
    settings_->Close();
    if (c.edit == Edit::kNothing) {
      // Compared inside EXPECT_TRUE and not with EXPECT_EQ, so a failure does not print two whole
      // catalog files.
      EXPECT_TRUE(FileBytes() == before) << "OK without an edit changed the catalog file";
    }

    const std::vector<std::string> dump = Dump();
    const auto has = [&](const std::string& line) { return std::find(dump.begin(), dump.end(), line) != dump.end(); };
    // The sheet still showed the older biography when OK was pressed. Finding the newer one proves
    // that an untouched field is not written back.
    EXPECT_TRUE(has(TextLine(kFieldArtistBiography, "Reformed in 2020."))) << ::testing::PrintToString(dump);
    EXPECT_TRUE(has(TextLine(kFieldArtistCountry, c.country))) << ::testing::PrintToString(dump);
    EXPECT_TRUE(has(IntLine(kFieldArtistFormed, -1))) << "no date formed was given: " << ::testing::PrintToString(dump);
    EXPECT_TRUE(has(IntLine(kFieldArtistDisbanded, -1))) << "nor a date disbanded";
    EXPECT_TRUE(has(IntLine(kFieldArtistKind, -1))) << "nor a kind";
    // The default of -1 keeps a missing mark apart from a stored 0.
    EXPECT_EQ(settings_->GetSettingInt("db_opts", "sync_dict", -1), c.syncMark);
    settings_->Close();
    Close();
  }
}

// Another program deletes the artist while the sheet is open. OK does not bring the record back
// (whole, as the sheet read it) nor mark the dictionary for the collection service, whether the
// user changed something or not: it says what happened and keeps the sheet open, and Cancel then
// leaves the catalog as the other program left it.
TEST_F(FolderSheetTest, OkOverAnArtistAnotherProcessDeletedMeanwhileSaysSoAndWritesNothing) {
  enum class Edit { kNothing, kCountry, kAlias };
  struct Case {
    const char* what;
    Edit edit;
    // Presses Apply before OK, to show that an earlier Apply neither brings the artist back nor
    // changes how OK answers.
    bool applyFirst;
  } cases[] = {
      {"nothing edited", Edit::kNothing, false},
      {"the country retyped", Edit::kCountry, false},
      {"an alias typed", Edit::kAlias, false},
      {"the country retyped and applied", Edit::kCountry, true},
      {"nothing edited, applied", Edit::kNothing, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The round before ended with the artist deleted, so record and names are made again each
    // time.
    Artist({{kFieldArtistBiography, "Formed in a garage."}, {kFieldArtistCountry, "Ireland"}});
    StoreNames({{"Beacons, The", kArtistNameSort}, {"The Beacons", kArtistNameDisplay}});
    settings_->SetSettingInt("db_opts", "sync_dict", 0);
    settings_->Close();
    CFolderPropSheet& sheet = Open();
    DeleteInAnotherProcess();
    // Makes sure that the delete has reached the file before the sheet is tried against it.
    ASSERT_FALSE(StoredForAnotherProcess());

    Activate(PageOf<CFolderInfoPage>());
    if (c.edit == Edit::kCountry) Retype(Control<QComboBox>(IDC_FOLDER_COUNTRY)->lineEdit(), "Wales");
    Activate(PageOf<CFolderGeneralPage>());
    if (c.edit == Edit::kAlias) {
      auto* aliases = Control<QPlainTextEdit>(IDC_FOLDER_ALIASES);
      aliases->setFocus();
      aliases->moveCursor(QTextCursor::End);
      QTest::keyClicks(aliases, "Bcns");
    }
    if (c.applyFirst) {
      // Apply is accepted even though the artist is gone; the message is expected only from OK.
      EXPECT_TRUE(sheet.PressButton(plat::PSBTN_APPLYNOW));
    }
    const std::string before = FileBytes();
    {
      vlmtest::RecordingResponder answers(plat::IDOK);
      // The sheet must notice the missing record even when nothing was edited and it has nothing
      // to save.
      EXPECT_FALSE(sheet.PressButton(plat::PSBTN_OK)) << "OK was taken";
      EXPECT_TRUE(Window()->isVisible()) << "the sheet closed";
      EXPECT_EQ(answers.requests.size(), 1u) << "no message";
      // The count above is only an EXPECT and does not stop the test, so the list is checked again
      // before its first entry is read.
      if (!answers.requests.empty()) {
        EXPECT_EQ(answers.requests[0].text,
                  plat::FormatPlaceholders(plat::LoadString(IDS_FOLDER_RECORD_DELETED), "00001264", "The Beacons"));
      }
    }
    if (Window()->isVisible()) {
      EXPECT_TRUE(sheet.PressButton(plat::PSBTN_CANCEL));
    }
    settings_->Close();
    // Checked after Cancel, so it covers the refused OK and the cancelled sheet together.
    EXPECT_TRUE(FileBytes() == before) << "the catalog file changed";
    EXPECT_FALSE(StoredForAnotherProcess()) << "the deleted artist came back";
    EXPECT_EQ(settings_->GetSettingInt("db_opts", "sync_dict", -1), 0) << "marked for the collection service";
    settings_->Close();
    Close();
  }
}

// An OK whose save fails (the disk full, the device failing at the catalog's first write) says why,
// in the disc sheet's words, and the sheet stays open with the edit, which the next OK stores.
TEST_F(FolderSheetTest, AnOkThatCannotBeSavedSaysWhyAndTheNextOkStoresTheEdit) {
  // Without working fault injection the save would simply succeed and the test would say nothing
  // about failures, so it stops here.
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  struct Case {
    const char* what;
    int error;
    // The id of the text that names the cause; it is put into the general commit message, so the
    // full sentence can be compared.
    plat::UINT reason;
  } cases[] = {{"a full disk", ENOSPC, 7619}, {"a device that fails", EIO, 7611}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the second round this puts the country back to Ireland over the Wales stored by the
    // first, so Wales in the dump must come from the round's own OK.
    Artist({{kFieldArtistCountry, "Ireland"}});
    CFolderPropSheet& sheet = Open();
    Activate(PageOf<CFolderInfoPage>());
    Retype(Control<QComboBox>(IDC_FOLDER_COUNTRY)->lineEdit(), "Wales");
    {
      vlmtest::RecordingResponder answers(plat::IDOK);
      {
        // The fault ends with this inner block, which is why the second OK further down can write.
        const vlmtest::ScopedWriteFault failing(0, c.error);
        EXPECT_FALSE(sheet.PressButton(plat::PSBTN_OK)) << "OK was taken";
      }
      ASSERT_EQ(answers.requests.size(), 1u);
      EXPECT_EQ(answers.requests[0].text,
                plat::FormatPlaceholders(plat::LoadString(IDS_COMMIT_FAILED), plat::LoadString(c.reason)))
          << "the whole sentence, naming the cause";
    }
    ASSERT_TRUE(Window()->isVisible());
    EXPECT_EQ(Control<QComboBox>(IDC_FOLDER_COUNTRY)->currentText(), QStringLiteral("Wales"));
    EXPECT_TRUE(sheet.PressButton(plat::PSBTN_OK));
    // Read by another process, so the edit is known to be in the file and not just in the sheet's
    // record.
    const std::vector<std::string> stored = Dump();
    EXPECT_NE(std::find(stored.begin(), stored.end(), TextLine(kFieldArtistCountry, "Wales")), stored.end());
    Close();
  }
}

TEST_F(FolderSheetTest, ALineUpNameStillBeingTypedWhenOkIsPressedIsSavedAndMarksTheSheetChanged) {
  Artist({});
  StoreNames({{"The Beacons", 3}});
  CFolderPropSheet& sheet = Open();
  CLineupPage* lineup = Activate(PageOf<CLineupPage>());
  // With no texts this only opens the editor of the first cell. The name is then typed without
  // Enter, so it is still uncommitted when OK is pressed.
  TypeCells(lineup->List(), 0, 0, {});
  QTest::keyClicks(lineup->List().GetEdit(), "Ann Reid");
  EXPECT_FALSE(sheet.modified) << "nothing committed yet";
  ASSERT_TRUE(sheet.PressButton(plat::PSBTN_OK));
  // OK has to commit the open editor before it saves. The flag can still be read because OK hides
  // the window and leaves the sheet object in place.
  EXPECT_TRUE(sheet.modified) << "the host learns that the line-up changed";
  plat::VARIANT value;
  plat::VariantInit(&value);
  vlmimg::CLineupArray stored;
  ASSERT_TRUE(plat::SUCCEEDED(record_.record->GetField(kFieldLineup, 0, &value)));
  ASSERT_TRUE(vlmimg::VariantToLineup(&value, &stored));
  plat::VariantClear(&value);
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored[0].name, "Ann Reid");
}

TEST_F(FolderSheetTest, ALineUpBlobCutAtEveryByteOpensWithoutHarmAndTheWholeOneShowsItsMembers) {
  vlmimg::CLineupArray members{{"Ann Reid", "Vocals", "1987-1994"}, {"Bo Lyle", "Drums", ""}, {"Cy", "", "2001"}};
  plat::VARIANT whole;
  plat::VariantInit(&whole);
  ASSERT_TRUE(vlmimg::LineupToVariant(&members, &whole));
  const auto* bytes = static_cast<const std::uint8_t*>(whole.parray->pvData);
  // The bytes are copied out before the variant is cleared, since clearing frees the array. Its
  // elements are single bytes, so the element count is the length.
  const std::vector<std::uint8_t> blob(bytes, bytes + whole.parray->rgsabound[0].cElements);
  plat::VariantClear(&whole);
  Artist({});
  StoreNames({{"The Beacons", 3}});
  Open();
  CLineupPage* page = Activate(PageOf<CLineupPage>());
  auto* tree = Control<QTreeView>(IDC_LINEUP_LIST);
  // Runs from 0, an empty blob, up to and including the full size, the one length that must give
  // the members.
  for (size_t cut = 0; cut <= blob.size(); ++cut) {
    plat::VARIANT part;
    plat::VariantInit(&part);
    part.vt = plat::VT_ARRAY | plat::VT_UI1;
    part.parray = plat::SafeArrayCreateVector(plat::VT_UI1, 0, static_cast<plat::ULONG>(cut));
    if (cut) std::memcpy(part.parray->pvData, blob.data(), cut);
    // The damaged blob goes only into the open record and is never saved; the list reads it from
    // there through record_.
    record_.record->SetField(kFieldLineup, 0, &part);
    plat::VariantClear(&part);
    page->List().Load(tree, page, 400, 16, &record_);
    const int rows = page->List().GetRowCount();
    if (cut == blob.size()) {
      ASSERT_EQ(rows, 4) << "three members and the empty row";
      std::string text;
      // Rows and columns count from 0, so this is the period of Cy, the third member. It sits
      // behind an empty role, which must not shift it into the wrong column.
      page->List().GetCellText(2, 2, text);
      EXPECT_EQ(text, "2001");
      // Columns are parted by tabs and each row ends in a carriage return and line feed. Empty
      // cells keep their tabs, while the empty row at the end is left out.
      EXPECT_EQ(page->List().GetEntriesText(), "Ann Reid\tVocals\t1987-1994\r\nBo Lyle\tDrums\t\r\nCy\t\t2001\r\n");
    } else {
      EXPECT_EQ(rows, 1) << "cut at " << cut << ": a damaged line-up reads as none";
    }
    EXPECT_FALSE(page->List().IsModified());
  }
  // The copied members pasted back into a cleared list give names and roles; periods are typed.
  const std::string copied = page->List().GetEntriesText();
  page->List().ClearEntries();
  EXPECT_TRUE(page->List().IsModified());
  page->List().PasteText(copied);
  const vlmimg::CLineupArray& rows = page->List().Rows();
  // At least three, because an empty row may stand behind the members.
  ASSERT_GE(rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].name, members[i].name);
    EXPECT_EQ(rows[i].role, members[i].role);
    EXPECT_EQ(rows[i].period, "");
  }
}

TEST_F(FolderSheetTest, FileLinksOpenOnlyWhenTheUserAgreesAndWebLinksOpenAtOnce) {
  Artist({});
  StoreNames({{"The Beacons", 3}});
  // The fields stand in the order address, description, name, date added, with 0 for no date.
  CLinkEntryArray stored{{"file:///home/me/run.desktop", "", "Launcher", 0}, {"http://example.org", "", "Site", 0}};
  ASSERT_TRUE(WriteLinkList(&record_, &stored));
  Open();
  CLinksPage* links = Activate(PageOf<CLinksPage>());
  ASSERT_EQ(links->List()->topLevelItemCount(), 2);
  EXPECT_TRUE(links->List()->topLevelItem(0)->text(2).isEmpty()) << "no date added";
  // The opener is the system's true command, which does nothing and reports success, so links
  // count as opened without a browser starting. The setting is global and is therefore taken back
  // after the loop.
  vlmimg::SetUrlOpener("true");
  struct Case {
    const char* what;
    int row;
    int answer;
    size_t asked;
    plat::BOOL opened;
  } cases[] = {
      {"file link, No", 0, plat::IDNO, 1, plat::FALSE},
      {"file link, Yes", 0, plat::IDYES, 1, plat::TRUE},
      {"web link", 1, plat::IDNO, 0, plat::TRUE},
  };
  for (const Case& c : cases) {
    // The web link's row would be answered No if it asked; that it opens all the same shows that
    // no question came up.
    vlmtest::RecordingResponder answers(c.answer);
    EXPECT_EQ(links->OpenLink(c.row), c.opened) << c.what;
    EXPECT_EQ(answers.requests.size(), c.asked) << c.what;
  }
  vlmimg::SetUrlOpener(nullptr);
  // Removing the selected row leaves the buttons for the other one; removing that one disables them.
  links->List()->setCurrentItem(links->List()->topLevelItem(0));
  Click(Control<QPushButton>(IDC_LINKS_REMOVE));
  // Allows for either behaviour after a removal: the other row becomes selected with Edit enabled,
  // or nothing is selected.
  EXPECT_TRUE(Control(IDC_LINKS_EDIT)->isEnabled() || links->List()->selectedItems().isEmpty());
  // Selects the remaining row explicitly, so the second removal does not depend on which of the
  // two happened.
  links->List()->setCurrentItem(links->List()->topLevelItem(0));
  Click(Control<QPushButton>(IDC_LINKS_REMOVE));
  EXPECT_EQ(links->List()->topLevelItemCount(), 0);
  EXPECT_FALSE(Control(IDC_LINKS_EDIT)->isEnabled());
  EXPECT_FALSE(Control(IDC_LINKS_REMOVE)->isEnabled());
  ASSERT_TRUE(sheet_->PressButton(plat::PSBTN_OK));
  EXPECT_TRUE(sheet_->LinkRows().empty());
}

TEST_F(FolderSheetTest, EveryLinkButAWebOrMailAddressAsksFirstWhateverItsSpelling) {
  Artist({});
  StoreNames({{"The Beacons", 3}});
  // Stored as typed or imported elsewhere: the page loads them as they are.
  struct Case {
    const char* url;
    plat::UINT question;  // 0: opens at once
    const char* named;    // the link as the question names it
  } cases[] = {
      {"/home/me/run.desktop", IDS_LINK_OPEN_FILE, "/home/me/run.desktop"},
      {"file:///home/me/run.desktop", IDS_LINK_OPEN_FILE, "file:///home/me/run.desktop"},
      {"FILE:///home/me/run.desktop", IDS_LINK_OPEN_FILE, "file:///home/me/run.desktop"},
      {"scripts/run.sh", IDS_LINK_OPEN_FILE, "scripts/run.sh"},
      {"~/run.desktop", IDS_LINK_OPEN_FILE, "~/run.desktop"},
      {"  /home/me/run.desktop ", IDS_LINK_OPEN_FILE, "/home/me/run.desktop"},
      {"javascript:alert(1)", IDS_LINK_OPEN_OTHER, "javascript:alert(1)"},
      {"HTTP://EXAMPLE.ORG", 0, ""},
      {" https://example.org ", 0, ""},
      {"mailto:band@example.org", 0, ""},
  };
  CLinkEntryArray stored;
  for (const Case& c : cases) stored.push_back({c.url, "", "Link", 0});
  ASSERT_TRUE(WriteLinkList(&record_, &stored));
  Open();
  CLinksPage* links = Activate(PageOf<CLinksPage>());
  ASSERT_EQ(links->List()->topLevelItemCount(), static_cast<int>(std::size(cases)));
  vlmimg::SetUrlOpener("true");
  for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
    const Case& c = cases[row];
    // No is the answer throughout, so a link that opens can only have opened without asking.
    vlmtest::RecordingResponder answers(plat::IDNO);
    const plat::BOOL opened = links->OpenLink(row);
    if (c.question == 0) {
      EXPECT_TRUE(answers.requests.empty()) << c.url;
      EXPECT_TRUE(opened) << c.url;
      continue;
    }
    ASSERT_EQ(answers.requests.size(), 1u) << c.url;
    EXPECT_FALSE(opened) << c.url << ": No leaves it closed";
    EXPECT_EQ(answers.requests[0].text, plat::FormatPlaceholders(plat::LoadString(c.question), c.named)) << c.url;
  }
  vlmimg::SetUrlOpener(nullptr);
}

TEST_F(FolderSheetTest, EditingALinkKeepsItsDateAndTheDialogRefusesAnEmptyNameOrUrl) {
  Artist({});
  StoreNames({{"The Beacons", 3}});
  CLinkEntryArray stored{{"http://old.example.org", "old", "Old", 1600000000}};
  ASSERT_TRUE(WriteLinkList(&record_, &stored));
  Open();
  CLinksPage* links = Activate(PageOf<CLinksPage>());
  std::string presetName;
  // Changes only the address. Name and description stay as the dialog was given them, which lets
  // the comparison below prove that they survive an edit.
  links->SetDialogRunner([&](CLinkDlg& dialog) {
    presetName = dialog.name;
    dialog.url = "new.example.org";
    return plat::INT_PTR{plat::IDOK};
  });
  links->Edit();
  EXPECT_EQ(presetName, "Old");
  ASSERT_TRUE(sheet_->PressButton(plat::PSBTN_OK));
  ASSERT_EQ(sheet_->LinkRows().size(), 1u);
  // The whole entry is compared: the new address with its added scheme, and the old description,
  // name and date. An edit must not stamp the link with the current time.
  EXPECT_EQ(sheet_->LinkRows()[0], (LinkEntry{"http://new.example.org", "old", "Old", 1600000000}));

  struct Case {
    const char* what;
    const char* name;
    const char* url;
    size_t messages;
  } cases[] = {{"no name", "", "http://x", 1}, {"no URL", "X", "", 1}, {"both", "X", "http://x", 0}};
  for (const Case& c : cases) {
    CLinkDlg dialog;
    vlmtest::RecordingResponder answers(plat::IDOK);
    const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
      vlmtest::Control<QLineEdit>(dialog.GetWidget(), IDC_LINK_NAME)->setText(c.name);
      vlmtest::Control<QLineEdit>(dialog.GetWidget(), IDC_LINK_URL)->setText(c.url);
      vlmtest::Click(dialog.GetWidget(), plat::IDOK);
      // A refused OK leaves the dialog open, and RunModal would not return until it closes, so
      // Cancel ends it and the result becomes IDCANCEL. After an accepted OK the widget is gone or
      // hidden, and nothing more is clicked.
      if (dialog.GetWidget() && dialog.GetWidget()->isVisible()) vlmtest::ClickCancel(dialog);
    });
    ASSERT_EQ(answers.requests.size(), c.messages) << c.what;
    if (c.messages) {
      EXPECT_EQ(answers.requests[0].text, plat::LoadString(IDS_LINK_EMPTY)) << c.what;
    }
    EXPECT_EQ(result, c.messages ? plat::IDCANCEL : plat::IDOK) << c.what;
  }
}

TEST_F(FolderSheetTest, ImportedShortcutsAndFilesBecomeLinksNamedByTheirFilesAndBadShortcutsAreSkipped) {
  Artist({});
  StoreNames({{"The Beacons", 3}});
  // The dot in the folder's name is deliberate. The file readme has no extension, so a name cut at
  // the last dot of the whole path would come out wrong.
  const std::filesystem::path folder = env_.path("v1.2 links");
  vlmtest::WriteFile(folder / "Band site.url", "[InternetShortcut]\r\nURL=beacons.example.org\r\n");
  vlmtest::WriteFile(folder / "readme", "plain file");
  // A shortcut without an address line; it must be skipped and not become an empty link.
  vlmtest::WriteFile(folder / "empty.url", "[InternetShortcut]\r\n");
  // The filler line alone is 1,048,576 bytes long. The file is skipped for its size even though a
  // usable address follows.
  vlmtest::WriteFile(folder / "huge.url", "[InternetShortcut]\n" + std::string(1 << 20, 'x') + "\nURL=http://x\n");
  // Replaces the file chooser and hands back four chosen files at once.
  vlmimg::COpenSaveDialog::SetRunner([&](vlmimg::COpenSaveDialog& dialog) {
    EXPECT_TRUE(dialog.Flags() & vlmimg::OFN_ALLOWMULTISELECT);
    EXPECT_EQ(dialog.Title(), plat::LoadString(IDS_LINKS_IMPORT_TITLE)) << "the dialog says what it is for";
    std::string buffer = folder.string();
    // A multiple selection comes as the folder and then the bare file names, each set off by a
    // zero byte, with two zeros at the end. The zeros are added as one-character strings, because
    // a literal would stop before them.
    for (const char* name : {"Band site.url", "readme", "empty.url", "huge.url"}) buffer += std::string(1, '\0') + name;
    buffer += std::string(2, '\0');
    std::copy(buffer.begin(), buffer.end(), dialog.FileBuffer());
    return true;
  });
  Open();
  CLinksPage* links = Activate(PageOf<CLinksPage>());
  links->SetClock([] { return std::time_t{1700000000}; });
  Click(Control<QPushButton>(IDC_LINKS_IMPORT));
  // The runner is a global setting and refers to the local folder variable, so it must not outlive
  // this test.
  vlmimg::COpenSaveDialog::SetRunner({});
  const std::vector<LinkRow> rows = links->ListedRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Band site");
  // Two of the four files give links. The shortcut is named after its file without the extension,
  // and its address gets a scheme like a typed one.
  EXPECT_EQ(rows[0].url, "http://beacons.example.org");
  EXPECT_EQ(rows[1].name, "readme");
  // A file that is no shortcut becomes a link to itself as an encoded file address, in which the
  // space in the folder's name turns into %20.
  EXPECT_EQ(rows[1].url, QUrl::fromLocalFile(QString::fromStdString((folder / "readme").string())).toString(QUrl::FullyEncoded).toStdString());
  EXPECT_EQ(rows[1].dateAdded, 1700000000u);
  EXPECT_TRUE(sheet_->modified);
}

// A link's date added holds unsigned 32-bit seconds: past 2038 it keeps its day; past 2106-02-07
// the link has no date rather than one from 1970.
TEST_F(FolderSheetTest, ALinkAddedPast2038KeepsItsDateAndOnePastTheFieldHasNone) {
  struct Case {
    const char* what;
    std::time_t now;
    plat::DWORD stored;
  };
  // The first time lies above 2147483647, the signed 32-bit limit, but below 4294967295, so it
  // fits. The second does not: cut to 32 bits, 4323283200 would become 28315904, a day in November
  // 1970, so 0 is expected.
  const Case cases[] = {
      {"2040-03-01", 2214216000, 2214216000u},
      {"2107-01-01, past the field", 4323283200, 0u},
  };
  Artist({});
  StoreNames({{"The Beacons", 3}});
  Open();
  CLinksPage* links = Activate(PageOf<CLinksPage>());
  links->SetDialogRunner([](CLinkDlg& dialog) {
    dialog.name = "Home";
    dialog.url = "beacons.example.org";
    return plat::INT_PTR{plat::IDOK};
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    links->SetClock([&] { return c.now; });
    // The links pile up over the rounds, so the count before the click is also the index of the
    // row it adds.
    const int before = links->List()->topLevelItemCount();
    Click(Control<QPushButton>(IDC_LINKS_ADD));
    ASSERT_EQ(links->List()->topLevelItemCount(), before + 1);
    const std::vector<LinkRow> rows = links->ListedRows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(before + 1));
    EXPECT_EQ(rows.back().dateAdded, c.stored);
    // Stays empty for a link without a date, and the list must then show an empty column.
    // Otherwise the date is formatted from the full time, not from the stored 32 bits.
    char shown[64] = {};
    if (c.stored != 0) vlmimg::FormatTimeAsDate(c.now, shown, sizeof shown);
    EXPECT_EQ(links->List()->topLevelItem(before)->text(2).toStdString(), shown);
  }
  // The clock set last refers to the loop's variable, which is gone by now, so it is taken out
  // before the page can ask for the time again.
  links->SetClock({});
}

TEST_F(FolderSheetTest, ALinkDroppedFromABrowserOpensTheLinkDialogFilledIn) {
  Artist({});
  StoreNames({{"The Beacons", 3}});
  Open();
  CLinksPage* links = Activate(PageOf<CLinksPage>());
  std::string offeredName, offeredUrl;
  // Notes what the dialog holds before a user could touch it, then accepts it, so the captured
  // values are exactly those taken from the dropped data.
  links->SetDialogRunner([&](CLinkDlg& dialog) {
    offeredName = dialog.name;
    offeredUrl = dialog.url;
    return plat::INT_PTR{plat::IDOK};
  });
  QMimeData data;
  const std::u16string moz = u"https://beacons.example.org/tour\nTour dates";
  // The title format carries UTF-16, so the length handed over is twice the number of code units.
  data.setData(QStringLiteral("text/x-moz-url"),
               QByteArray(reinterpret_cast<const char*>(moz.data()), static_cast<qsizetype>(moz.size() * 2)));
  EXPECT_TRUE(links->AddOffered(&data));
  EXPECT_EQ(offeredName, "Tour dates");
  EXPECT_EQ(offeredUrl, "https://beacons.example.org/tour");
  ASSERT_EQ(links->ListedRows().size(), 1u);
  QMimeData words;
  words.setText(QStringLiteral("no link here"));
  // Plain words hold no address, so nothing is added and the count checked next stays at 1.
  EXPECT_FALSE(links->AddOffered(&words));
  EXPECT_EQ(links->ListedRows().size(), 1u);
}

TEST(FolderLinkDialog, ALinkFromABrowserOrAFileManagerFillsAnEmptyDialog) {
  // The three helpers build the forms in which programs offer a link: address and title together,
  // a list of addresses, and plain text. The caller has to delete what they return.
  const auto moz = [](const std::u16string& text) {
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/x-moz-url"),
                  QByteArray(reinterpret_cast<const char*>(text.data()), static_cast<qsizetype>(text.size() * 2)));
    return data;
  };
  const auto urls = [](const char* url) {
    auto* data = new QMimeData;
    data->setUrls({QUrl(QString::fromUtf8(url))});
    return data;
  };
  const auto text = [](const char* t) {
    auto* data = new QMimeData;
    data->setText(QString::fromUtf8(t));
    return data;
  };
  struct Case {
    const char* what;
    QMimeData* data;
    plat::BOOL taken;
    const char* name;
    const char* url;
  } cases[] = {
      {"a browser's link with its title", moz(u"https://beacons.example.org/\nThe Beacons"), plat::TRUE, "The Beacons",
       "https://beacons.example.org/"},
      {"a browser's link without a title", moz(u"https://beacons.example.org/tour"), plat::TRUE, "beacons.example.org",
       "https://beacons.example.org/tour"},
      {"a URL list", urls("https://example.org/a"), plat::TRUE, "example.org", "https://example.org/a"},
      {"a web address as text", text(" https://example.org/b "), plat::TRUE, "example.org", "https://example.org/b"},
      {"words as text", text("just some words"), plat::FALSE, "", ""},
  };
  for (const Case& c : cases) {
    CLinkDlg dialog;
    // Called on a dialog that was never shown, so only the reading of the data is tested.
    EXPECT_EQ(dialog.TakeOffered(c.data), c.taken) << c.what;
    EXPECT_EQ(dialog.name, c.name) << c.what;
    EXPECT_EQ(dialog.url, c.url) << c.what;
    // TakeOffered only reads the data; it still belongs to the test.
    delete c.data;
  }
  // A name alone is enough to refuse the offer, even though the address is still empty.
  CLinkDlg preset;
  preset.name = "Mine";
  auto* data = urls("https://example.org");
  EXPECT_FALSE(preset.TakeOffered(data)) << "a dialog with a name keeps it";
  delete data;
}

}  // namespace
