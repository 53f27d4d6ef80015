// The custom fields pages in shown sheets over real catalogs, driven with real keys and clicks:
// ten albums edited at once on two pages (markers, mixed boxes, what is written and what is left
// alone, read back by another process), track mode with a field that is not editable for tracks
// and fields that do not fit, the memo's grey marker, dates, Escape, the customize link taking
// pages out of the open sheet, and the page tables leaving out what the stored layout excludes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <sstream>

#include "catalog_fixture.h"
#include "disc_sheet_fixture.h"
#include "plat/resources/resources.h"
#include "plat/text/text.h"
#include "plat/ui/message_box.h"
#include "sheets/custom_page.h"
#include "sheets/escape_guard.h"
#include "sheets/sheet_fields.h"
#include "vlmapi/custom_fields.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/date_parse.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/v_rich_edit_ctrl.h"
#include "vlmapi/value_sink.h"
#include "vlmtest/child_process.h"
#include "vlmtest/ui_support.h"
#include "vlmimg/date_format.h"

using namespace sheettest;
using vlmapi::CCustomPage;
using vlmapi::CDiscPropSheet;
using vlmapi::DiscSheetParams;
using vlmapi::GetCustomFieldCode;
using vlmimg::CustomPageDef;

namespace {

VLM_USE_QT_APPLICATION();

// <catalog> <id>:<field index>...: one line "<id>:<index>=<track 1>,<track 2>" per custom field of
// an album (the custom fields are kept per track), as a database object of this process reads the
// file.
VLMTEST_CHILD_ROLE(custompage_dump) {
  // Exit code 2 means the database object could not be created and 3 that the catalog did not
  // open; Dump expects 0 and prints this process's output otherwise.
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::TRUE) != plat::S_OK) return 3;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An argument such as "5C0000:25" splits into the id 0x5C0000, read as hexadecimal, and the
    // field index 25, read as decimal. Dump writes its arguments the same way, so both ends must
    // change together.
    const auto colon = args[i].find(':');
    const auto id = static_cast<plat::DWORD>(std::stoul(args[i].substr(0, colon), nullptr, 16));
    const int field = std::stoi(args[i].substr(colon + 1));
    vlmapi::CRecordRef ref;
    std::string value = "<missing>";
    if (db->GetRecord(vlmapi::kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()) == plat::S_OK) {
      std::string first, second;
      ref.GetText(&first, GetCustomFieldCode(static_cast<plat::UINT>(field)), 1, "<none>");
      ref.GetText(&second, GetCustomFieldCode(static_cast<plat::UINT>(field)), 2, "<none>");
      value = first + "," + second;
    }
    for (char& c : value)
      if (c == '\r') c = '|';  // one line per value
    for (char& c : value)
      if (c == '\n') c = '/';
    // The argument is echoed before the equals sign. Dump cuts at the first one, and an argument
    // contains none, so a value may itself contain an equals sign.
    std::printf("%s=%s\n", args[i].c_str(), value.c_str());
  }
  return 0;
}

// Tests add their own multiple of 0x10000 to this base and step by 0x100 from album to album,
// which keeps the ids apart.
constexpr plat::DWORD kCustomAlbumBase = 0x5C0000;

// A value as both tracks of an album hold it.
std::string CustomBoth(const std::string& value) { return value + "," + value; }

// Dates are stored as integers but read back as text, so the expected text is the packed value in
// decimal. The cast to int is the one used when the albums are filled.
std::string CustomStored(plat::DWORD packed) { return std::to_string(static_cast<int>(packed)); }

// The text is month first, as SetUp fixes the date order, so "3/14/1998" is 14 March. Call it only
// after SetUp. Text that does not parse fails the test, but the function still returns and the
// test goes on.
plat::DWORD CustomPacked(const char* text) {
  plat::DWORD packed = 0;
  EXPECT_TRUE(vlmapi::ParseDateText(text, 0, &packed)) << text;
  return packed;
}

// A page definition: {field index, option value, label}.
struct CustomTestField {
  // The index decides the kind of control. The tests use 0 to 9 as text combos, 10 and 11 as check
  // boxes, 20 to 24 as memos and 25 to 27 as dates; 30 is already out of range.
  int index;
  // The meaning depends on the kind of field. For a text, 0 makes the field not editable in track
  // mode and 1 makes it editable; for a date the number selects how the date combo behaves, as the
  // dates test checks for 0, 0x14 and 0x0D.
  int option;
  std::string label;
};
// The mask is a set of bits: 1 keeps the page out of disc sheets, 2 out of track sheets, and 4
// hides the customize link. A mask of 3 therefore hides the page in both modes.
CustomPageDef CustomTestPage(const std::vector<CustomTestField>& fields, int mask = 0, std::string caption = {}) {
  CustomPageDef def;
  def.count = static_cast<int>(fields.size());
  def.hideMask = mask;
  def.caption = std::move(caption);
  // The three arrays run in parallel, and the order of the list is the order of the fields on the
  // page. The loop checks no bound, so a list must fit the arrays; the longest one used here has
  // fifteen fields.
  for (size_t i = 0; i < fields.size(); ++i) {
    def.fieldIndexes[i] = fields[i].index;
    def.fieldValues[i] = fields[i].option;
    def.labels[i] = fields[i].label;
  }
  return def;
}

// Fixture for one catalog, its settings record and one open sheet at a time. A test stores a
// layout, creates albums, opens the sheet, works its controls, presses OK and then reads the
// result through Dump. Layout and albums must be in the catalog before Open, because the sheet
// builds its pages from the stored layout.
class CustomPageTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    // The tests compare tab titles such as "Custom 1" and texts from the string table, so the
    // English texts must be loaded before a sheet is created.
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    // Fixes the order for typed and parsed dates, so that the result does not depend on the
    // machine's regional settings. It is state shared by the process, which is why TearDown takes
    // it back.
    vlmapi::SetUserDateOrder(vlmapi::DateOrder::MonthDayYear);
    db_ = NewCatalog();
    ASSERT_TRUE(db_);
    settings_ = std::make_unique<vlmapi::CSettingsRecord>(db_.Get(), plat::FALSE);
  }
  void TearDown() override {
    for (const plat::MessageBoxRequest& box : unexpected_.requests) ADD_FAILURE() << "message: " << box.text;
    // The order matters from here on: the sheet holds pointers to set_ and params_, and the
    // settings record was made from the catalog. Users go before what they use, and the catalog is
    // closed last. The null checks cover tests that dropped the sheet themselves and a SetUp that
    // stopped early.
    if (sheet_ && sheet_->IsCreated()) sheet_->DestroyDialog();
    sheet_.reset();
    set_.reset();
    settings_.reset();
    vlmapi::SetUserDateOrder(std::nullopt);
    if (db_) db_->Close();
  }

  // Stores the four page layouts in the catalog's settings, as the layout dialog's OK does.
  void StoreLayout(const std::vector<CustomPageDef>& pages) {
    vlmimg::CCustomPageSet set(6814, 6815, 6922, 6923);
    for (size_t i = 0; i < pages.size(); ++i) set.SetPage(static_cast<int>(i), pages[i]);
    // Pages a test does not list are stored empty with mask 3, hidden in both modes. Mask 0 would
    // not do, since an empty page with that mask still gets a tab. StoreLayout with one page thus
    // yields exactly one custom tab at most.
    for (size_t i = pages.size(); i < 4; ++i) set.SetPage(static_cast<int>(i), CustomTestPage({}, 3));
    vlmapi::CSettingsPageStore store(settings_.get());
    set.Save(&store);
  }
  // Reads the settings afresh on each call, so it shows what was really saved and not the layout
  // an open sheet works with.
  vlmimg::CCustomPageSet StoredLayout() {
    vlmimg::CCustomPageSet set(6814, 6815, 6922, 6923);
    vlmapi::CSettingsPageStore store(settings_.get());
    set.Load(&store);
    return set;
  }

  // An album of two tracks with a title, an artist and custom values {field index, text} /
  // {field index, int} on both tracks (the catalog keeps custom fields per track; a disc shows
  // their common value).
  void Album(plat::DWORD id, const std::vector<std::pair<int, std::string>>& texts,
             const std::vector<std::pair<int, int>>& ints) {
    ASSERT_EQ(MakeAlbum(db_.Get(), {id, {{vlmapi::kFieldTitle, "Album"}, {vlmapi::kFieldArtist, "Artist"}}, {},
                                    {"First", "Second"}}),
              plat::S_OK);
    vlmapi::CRecordRef ref;
    ASSERT_EQ(db_->GetRecord(vlmapi::kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    // Tracks count from 1 in the record, while a TrackRef counts from 0. Opening the sheet on {0,
    // 1} therefore edits the track that is read back here as number 2.
    for (int track = 1; track <= 2; ++track) {
      ref.SetText(vlmapi::kFieldTrackTitle, track, track == 1 ? "First" : "Second");
      for (const auto& [field, text] : texts) ref.SetText(GetCustomFieldCode(static_cast<plat::UINT>(field)), track, text.c_str());
      for (const auto& [field, value] : ints) ref.SetInt(GetCustomFieldCode(static_cast<plat::UINT>(field)), track, value);
    }
    ASSERT_TRUE(plat::SUCCEEDED(ref.record->Save()));
  }

  // Opens the sheet (disc mode without tracks, else track mode on them), shown and active.
  void Open(const std::vector<plat::DWORD>& ids, const std::vector<vlmapi::TrackRef>& tracks = {}) {
    // This ends the edit set an earlier sheet still points to, so a test that opens a second sheet
    // must close the first one beforehand.
    set_ = std::make_unique<TestEditSet>();
    ASSERT_TRUE(set_->Open(db_.Get(), ids, tracks));
    // The parameters live in the fixture because the sheet is given their address. Starting from a
    // default object keeps the mode of an earlier Open from leaking into this one.
    params_ = DiscSheetParams();
    params_.database = db_.Get();
    params_.settings = settings_.get();
    params_.trackIndex = tracks.empty() ? -1 : tracks.front().track;
    // In track mode the count is 2 because Album creates two tracks; -1 in both values stands for
    // disc mode.
    params_.trackCount = tracks.empty() ? -1 : 2;
    sheet_ = std::make_unique<CDiscPropSheet>(&params_, set_.get());
    ASSERT_TRUE(sheet_->CreateModeless());
    QWidget* window = sheet_->GetWidget();
    window->show();
    window->activateWindow();
    // Qt delivers focus changes only in an active window, and the tests depend on focus for their
    // typing and for Escape.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }

  // The sheet's tab titles and its custom pages, in tab order.
  std::vector<std::string> Tabs() const {
    std::vector<std::string> tabs;
    QTabBar* bar = sheet_->GetTabControl();
    for (int i = 0; i < bar->count(); ++i) tabs.push_back(bar->tabText(i).toStdString());
    return tabs;
  }
  // The tabs of the custom pages alone, whatever built-in pages stand before them.
  std::vector<std::string> CustomTabs() const {
    std::vector<std::string> tabs;
    QTabBar* bar = sheet_->GetTabControl();
    // The page number serves as the tab number too, which relies on the sheet keeping one tab per
    // page in the same order.
    for (int i = 0; i < sheet_->GetPageCount(); ++i)
      if (dynamic_cast<CCustomPage*>(sheet_->GetPage(i))) tabs.push_back(bar->tabText(i).toStdString());
    return tabs;
  }
  CCustomPage* CustomPage(int index) const {
    // The index is the page's place in the stored layout, 0 to 3, and not its tab. The answer is
    // null when the layout keeps that page out of the current mode.
    for (int i = 0; i < sheet_->GetPageCount(); ++i)
      if (auto* page = dynamic_cast<CCustomPage*>(sheet_->GetPage(i)); page && page->PageIndex() == index) return page;
    return nullptr;
  }
  // Clicks the page's tab, as the user does; answers the page once it is shown.
  CCustomPage* ShowCustomPage(int index) {
    CCustomPage* page = CustomPage(index);
    if (!page) return nullptr;
    QTabBar* bar = sheet_->GetTabControl();
    const int tab = sheet_->GetPageIndex(page);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    // Null also covers a sheet that stayed on its old page, so one check in the test catches both
    // a page that does not exist and a refused change.
    return sheet_->GetActivePage() == page ? page : nullptr;
  }

  template <class W = QWidget>
  static W* ControlOf(CCustomPage* page, int field) {
    return qobject_cast<W*>(page->GetDlgItem(vlmapi::CustomControlId(field)));
  }
  static QLineEdit* TextEdit(CCustomPage* page, int field) {
    auto* combo = ControlOf<QComboBox>(page, field);
    return combo ? combo->lineEdit() : nullptr;
  }
  static vlmapi::CVRichEditCtrl* Memo(CCustomPage* page, int field) {
    return dynamic_cast<vlmapi::CVRichEditCtrl*>(page->GetDlgItem(vlmapi::CustomControlId(field)));
  }
  // Compares the text colour in use with the same palette's disabled colour, so no fixed colour is
  // assumed and an enabled control can count as grey. It needs a palette in which the two colours
  // differ.
  static bool Grey(QWidget* w) {
    return w->palette().color(QPalette::Active, QPalette::Text) == w->palette().color(QPalette::Disabled, QPalette::Text);
  }
  static void Retype(QWidget* edit, const QString& text) {
    // A failed assertion here leaves only this helper, not the test that called it. It keeps a
    // null from TextEdit or Memo from being used.
    ASSERT_NE(edit, nullptr);
    edit->setFocus(Qt::TabFocusReason);
    // Selecting everything first makes the first typed character replace the old text, including a
    // marker. The keys go to the widget passed in, so for a combo the tests mostly pass its line
    // edit.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
  }
  // Says nothing about whether the sheet closed, since a page may refuse its input and keep it
  // open. Tests that care check the window afterwards.
  void PressOk() {
    QWidget* ok = vlmtest::Control(sheet_->GetWidget(), plat::IDOK);
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
  }

  // Custom field values as another process reads them from the file, "<id>:<field>" each.
  std::vector<std::string> Dump(const std::vector<plat::DWORD>& ids, const std::vector<int>& fields) {
    // The file name must be the one under which the fixture's catalog was created. Reading it in a
    // second process shows what reached the file, not what db_ may hold in memory.
    std::vector<std::string> args{env_.path("catalog.tkb").string()};
    for (plat::DWORD id : ids)
      for (int field : fields) {
        char text[32];
        // Album 0x5C0000 and field 20 give "5C0000:20". Eight hexadecimal digits, a colon, at most
        // eleven characters for the int and the ending zero make 21, which fits the 32 bytes.
        std::snprintf(text, sizeof text, "%X:%d", static_cast<unsigned>(id), field);
        args.push_back(text);
      }
    auto child = vlmtest::ChildProcess::SpawnRole("custompage_dump", args);
    EXPECT_EQ(child.Wait(), 0) << child.output();
    std::vector<std::string> values;
    std::stringstream out(child.output());
    // The values keep the order of the arguments: all fields of the first album, then all of the
    // second. Lines without an equals sign are skipped, so a test that indexes the result should
    // check its size first.
    for (std::string line; std::getline(out, line);) {
      const auto at = line.find('=');
      if (at != std::string::npos) values.push_back(line.substr(at + 1));
    }
    return values;
  }

  // Members are destroyed in reverse order, so the sheet goes before its parameters, edit set,
  // settings and catalog even without TearDown. Keep that order when adding a member.
  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  std::unique_ptr<vlmapi::CSettingsRecord> settings_;
  std::unique_ptr<TestEditSet> set_;
  DiscSheetParams params_;
  std::unique_ptr<CDiscPropSheet> sheet_;
  // A box nobody expected answers at once (the test fails on it) instead of waiting for a user.
  vlmtest::RecordingResponder unexpected_{plat::IDOK};
};

TEST_F(CustomPageTest, TenAlbumsEditedOnTwoPagesKeepWhatDiffersAndTakeWhatWasTyped) {
  StoreLayout({CustomTestPage({{0, 1, "Mood"}, {1, 1, "&Shelf"}, {10, 1, "Signed"}, {20, 1, "Notes"},
                               {21, 1, "Pressing:"}, {25, 1, "Bought"}},
                              0, "Collector"),
               CustomTestPage({{2, 1, "Lent to"}, {11, 1, "Boxed"}, {26, 1, "Lent on"}}, 0)});
  std::vector<plat::DWORD> ids;
  for (int i = 0; i < 10; ++i) {
    const plat::DWORD id = kCustomAlbumBase + static_cast<plat::DWORD>(i) * 0x100;
    ids.push_back(id);
    // Fields 0, 21, 11 and 25 are the same in all ten albums; 1, 20, 2, 10 and 26 differ. Field 10
    // alternates 0 and 1, and fields 2 and 26 change at the sixth album. The note holds a
    // backslash and the letter n, not a line break, which is the form the catalog stores.
    Album(id,
          {{0, "Calm"}, {1, "Shelf " + std::to_string(i)}, {20, "Note\\n" + std::to_string(i)}, {21, "First"},
           {2, i < 5 ? "Ann" : "Bob"}},
          {{10, i % 2}, {11, 1}, {25, static_cast<int>(CustomPacked("3/14/1998"))},
           {26, static_cast<int>(CustomPacked(i < 5 ? "1/2/2001" : "5/6/2007"))}});
  }
  Open(ids);
  // The second page has no caption, so its tab is named by its place in the layout: index 1 gives
  // "Custom 2".
  EXPECT_EQ(CustomTabs(), (std::vector<std::string>{"Collector", "Custom 2"}));
  CCustomPage* page = ShowCustomPage(0);
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->GetWidget()->isWindow());
  const std::string marker = set_->GetMarker();

  // What the page shows: common values plainly, differing ones as the grey marker.
  EXPECT_EQ(TextEdit(page, 0)->text().toStdString(), "Calm");
  EXPECT_FALSE(Grey(TextEdit(page, 0)));
  EXPECT_EQ(TextEdit(page, 1)->text().toStdString(), marker);
  EXPECT_TRUE(Grey(TextEdit(page, 1)));
  auto* signed_ = ControlOf<QCheckBox>(page, 10);
  // Only a box whose albums disagree gets the third state; field 11 on the other page, 1
  // everywhere, has two.
  EXPECT_TRUE(signed_->isTristate());
  EXPECT_EQ(signed_->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(signed_->text(), "Signed");
  EXPECT_EQ(Memo(page, 20)->toPlainText().toStdString(), marker);
  EXPECT_TRUE(Grey(Memo(page, 20)));
  EXPECT_EQ(Memo(page, 21)->toPlainText().toStdString(), "First");
  EXPECT_FALSE(Grey(Memo(page, 21)));
  std::string bought;
  // The expected text comes from the same formatter as the display, so the test does not fix how a
  // date is written.
  vlmimg::FormatPackedDate(CustomPacked("3/14/1998"), bought);
  EXPECT_EQ(ControlOf<QComboBox>(page, 25)->currentText().toStdString(), bought);
  auto* label = qobject_cast<QLabel*>(page->GetDlgItem(vlmapi::CustomLabelId(21)));
  EXPECT_EQ(label->text(), "Pressing:") << "no second colon";
  // The page adds a colon to a label that has none, so "&Shelf" is shown as "&Shelf:", while
  // "Pressing:" above stays as it is. Check box texts and date titles go without one.
  EXPECT_EQ(qobject_cast<QLabel*>(page->GetDlgItem(vlmapi::CustomLabelId(1)))->text(), "&Shelf:");
  EXPECT_EQ(page->DateCombo(0)->titleText, "Bought");
  EXPECT_TRUE(page->HasContent());

  // The user's changes: one text, the mixed box set, one memo replaced; the rest left alone.
  Retype(TextEdit(page, 0), "Lively");
  // The click goes near the left edge, where the box itself is drawn; the middle of a wide control
  // could miss it. One click is enough, as Qt cycles unchecked, partial, checked, and the box
  // starts at partial.
  QTest::mouseClick(signed_, Qt::LeftButton, {}, QPoint(8, signed_->height() / 2));
  EXPECT_EQ(signed_->checkState(), Qt::Checked);
  Retype(Memo(page, 21), "Reissued 2004");
  QTest::keyClick(Memo(page, 21), Qt::Key_Return);
  QTest::keyClicks(Memo(page, 21), "remastered");

  // The first page is left with changes not yet applied. One OK on the second page must write
  // both, which "Lively" and "Carl" in the dump prove.
  CCustomPage* second = ShowCustomPage(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(TextEdit(second, 2)->text().toStdString(), marker);
  EXPECT_EQ(ControlOf<QCheckBox>(second, 11)->checkState(), Qt::Checked);
  EXPECT_FALSE(ControlOf<QCheckBox>(second, 11)->isTristate()) << "a common value: two states";
  EXPECT_EQ(ControlOf<QComboBox>(second, 26)->currentText().toStdString(), marker);
  Retype(TextEdit(second, 2), "Carl");
  PressOk();
  ASSERT_FALSE(sheet_->GetWidget() && sheet_->GetWidget()->isVisible()) << "OK closed the sheet";

  const std::vector<std::string> values = Dump(ids, {0, 1, 10, 20, 21, 25, 2, 11, 26});
  // Ten albums with nine fields each. The size is asserted because the lookup below does not check
  // its index.
  ASSERT_EQ(values.size(), 90u);
  for (int i = 0; i < 10; ++i) {
    // k is the position in the list given to Dump, not the field index. For album 3 and k 4 the
    // place is 3 * 9 + 4 = 31, which is field 21.
    const auto at = [&](int k) { return values[static_cast<size_t>(i * 9 + k)]; };
    EXPECT_EQ(at(0), CustomBoth("Lively")) << i;
    EXPECT_EQ(at(1), CustomBoth("Shelf " + std::to_string(i))) << i << ": the marker writes nothing";
    EXPECT_EQ(at(2), CustomBoth("1")) << i;
    EXPECT_EQ(at(3), CustomBoth("Note\\n" + std::to_string(i))) << i << ": the grey memo was left alone";
    EXPECT_EQ(at(4), CustomBoth("Reissued 2004|/remastered")) << i << ": a memo's lines end in CR LF";
    EXPECT_EQ(at(5), CustomBoth(CustomStored(CustomPacked("3/14/1998")))) << i;
    EXPECT_EQ(at(6), CustomBoth("Carl")) << i;
    EXPECT_EQ(at(7), CustomBoth("1")) << i;
    EXPECT_EQ(at(8), CustomBoth(CustomStored(CustomPacked(i < 5 ? "1/2/2001" : "5/6/2007")))) << i;
  }
}

TEST_F(CustomPageTest, AGreyMemoTurnsNormalAtTheFirstKeyAndAMixedBoxLeftAloneWritesNothing) {
  StoreLayout({CustomTestPage({{20, 1, "Notes"}, {10, 1, "Signed"}})});
  const std::vector<plat::DWORD> ids{kCustomAlbumBase + 0x10000, kCustomAlbumBase + 0x10100};
  Album(ids[0], {{20, "one"}}, {{10, 1}});
  Album(ids[1], {{20, "two"}}, {{10, 0}});
  Open(ids);
  CCustomPage* page = ShowCustomPage(0);
  ASSERT_NE(page, nullptr);
  vlmapi::CVRichEditCtrl* memo = Memo(page, 20);
  EXPECT_TRUE(Grey(memo));
  memo->setFocus(Qt::TabFocusReason);
  // The caret ends up behind the marker without changing the text, so the key typed next is
  // appended to it. That is why both albums are expected to hold the marker followed by "!": once
  // touched, the marker is ordinary text.
  QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
  EXPECT_TRUE(Grey(memo)) << "moving the caret is no change";
  QTest::keyClicks(memo, "!");
  EXPECT_FALSE(Grey(memo));
  PressOk();
  EXPECT_EQ(Dump(ids, {20, 10}), (std::vector<std::string>{CustomBoth(set_->GetMarker() + "!"), CustomBoth("1"),
                                                           CustomBoth(set_->GetMarker() + "!"), CustomBoth("0")}));
}

TEST_F(CustomPageTest, InTrackModeFieldsNotEditableForTracksAndFieldsThatDoNotFitAreNeverWritten) {
  // Ten texts and five memos do not fit one page: the memos are left out.
  std::vector<CustomTestField> fields;
  // Field 1 alone gets option 0 and so must be shown but locked in track mode; the other nine
  // texts stay editable.
  for (int i = 0; i < 10; ++i) fields.push_back({i, i == 1 ? 0 : 1, ""});
  for (int i = 20; i < 25; ++i) fields.push_back({i, 1, ""});
  StoreLayout({CustomTestPage(fields)});
  const plat::DWORD id = kCustomAlbumBase + 0x20000;
  Album(id, {{20, "kept"}}, {});
  // A single track, the second of the album. Its values are read back under track number 2 below.
  Open({id}, {{0, 1}});
  EXPECT_FALSE(CustomPage(0)->HasContent()) << "only a field that does not fit holds a value";
  CCustomPage* page = ShowCustomPage(0);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->IsPlaced(0));
  EXPECT_TRUE(page->IsPlaced(1));
  EXPECT_TRUE(page->IsDisabled(1));
  EXPECT_FALSE(ControlOf(page, 1)->isEnabled());
  EXPECT_FALSE(page->IsDisabled(0));
  // Ten text rows fill the area but for one row: no memo fits below them.
  for (int field = 0; field < 10; ++field) EXPECT_TRUE(page->IsPlaced(field)) << field;
  for (int field = 20; field < 25; ++field) EXPECT_FALSE(page->IsPlaced(field)) << field;
  const int lastPlaced = 9;
  // A field that does not fit still has its control, only hidden, so the test can reach it and put
  // text into it.
  EXPECT_FALSE(ControlOf(page, 20)->isVisible());
  for (int field : {0, 1}) EXPECT_TRUE(ControlOf(page, field)->isVisible()) << field;
  // The page's bottom edge holds the link below the last row, inside the page.
  QLabel* link = page->Link();
  ASSERT_TRUE(link->isVisible());
  EXPECT_EQ(link->text().toStdString(), plat::LoadString(vlmapi::IDS_CUSTOM_PAGE_CUSTOMIZE));
  EXPECT_LE(link->geometry().bottom(), page->GetWidget()->height());
  EXPECT_GT(link->geometry().top(), ControlOf(page, lastPlaced)->geometry().bottom());

  // What the page may not write is given text behind its back: none of it reaches the track.
  Retype(TextEdit(page, 0), "Live take");
  // Setting the text from code works on a disabled or hidden control, where keys would not. A page
  // that wrote whatever its controls contain would store these two texts; the checks below prove
  // that it goes by placed and enabled fields.
  ControlOf<QComboBox>(page, 1)->setEditText("not for tracks");
  Memo(page, 20)->setPlainText("hidden memo");
  PressOk();
  vlmapi::CRecordRef ref;
  ASSERT_EQ(db_->GetRecord(vlmapi::kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
  std::string text;
  EXPECT_EQ(ref.GetText(&text, GetCustomFieldCode(0), 2, "<none>"), "Live take");
  EXPECT_EQ(ref.GetText(&text, GetCustomFieldCode(1), 2, "<none>"), "<none>");
  EXPECT_EQ(ref.GetText(&text, GetCustomFieldCode(20), 2, "<none>"), "kept");
}

TEST_F(CustomPageTest, DatesTakeTheFieldsOptionsYearsTo2155AndRefuseWhatIsNoDate) {
  StoreLayout({CustomTestPage({{25, 0, "Bought:"}, {26, 0x14, "Released"}, {27, 0x0D, "Lent"}})});
  const plat::DWORD id = kCustomAlbumBase + 0x30000;
  Album(id, {}, {});
  Open({id});
  CCustomPage* page = ShowCustomPage(0);
  ASSERT_NE(page, nullptr);
  struct Case {
    int date;
    plat::DWORD flags;
    const char* title;
  } cases[] = {{0, vlmapi::kDateNoRange, "Bought"},
               {1, vlmapi::kDateFullDate, "Released"},
               {2, vlmapi::kDateShowToday, "Lent"}};
  for (const Case& c : cases) {
    // Date combos count from 0 for field 25, so field 26 is combo 1 and field 27 is combo 2. The
    // options 0, 0x14 and 0x0D must arrive as the flags listed above, and the title loses the
    // colon of "Bought:".
    EXPECT_EQ(page->DateCombo(c.date)->flags, c.flags) << c.date;
    EXPECT_EQ(page->DateCombo(c.date)->titleText, c.title) << c.date;
  }
  EXPECT_FALSE(page->HasContent());
  // A bare year where a full date is required, and no date at all: each refused with its message.
  vlmtest::RecordingResponder boxes(plat::IDOK);
  Retype(ControlOf<QComboBox>(page, 26)->lineEdit(), "1999");
  PressOk();
  // Field 26 is corrected before field 25 is spoiled, so each OK meets exactly one bad date. This
  // ties message 5730 to the bare year and 5726 to the text that is no date.
  Retype(ControlOf<QComboBox>(page, 26)->lineEdit(), "12/31/2155");
  Retype(ControlOf<QComboBox>(page, 25)->lineEdit(), "soon");
  PressOk();
  ASSERT_EQ(boxes.requests.size(), 2u);
  EXPECT_EQ(boxes.requests[0].text, plat::LoadString(5730));
  EXPECT_EQ(boxes.requests[1].text, plat::LoadString(5726));
  EXPECT_TRUE(sheet_->GetWidget()->isVisible()) << "the page stays";
  Retype(ControlOf<QComboBox>(page, 25)->lineEdit(), "7/1/2155");
  PressOk();
  EXPECT_EQ(Dump({id}, {25, 26}), (std::vector<std::string>{CustomBoth(CustomStored(CustomPacked("7/1/2155"))),
                                                             CustomBoth(CustomStored(CustomPacked("12/31/2155")))}));
}

TEST_F(CustomPageTest, EscapeAsksOnlyForTypedMemosAndPassesOnWhereThePageHasNone) {
  struct Case {
    const char* what;
    std::vector<CustomTestField> fields;
    bool type;
    int answer;
    size_t asked;
    bool closed;
  } cases[] = {
      {"typed memo, No", {{20, 1, ""}}, true, plat::IDNO, 1, false},
      {"typed memo, Yes", {{20, 1, ""}}, true, plat::IDYES, 1, true},
      {"untouched memo", {{20, 1, ""}}, false, plat::IDNO, 0, true},
      {"no memo", {{0, 1, ""}}, true, plat::IDNO, 0, true},
  };
  // The id is raised before each use, so every case works on a new album and cannot see values
  // left by the one before.
  plat::DWORD id = kCustomAlbumBase + 0x40000;
  for (const Case& c : cases) {
    id += 0x100;
    StoreLayout({CustomTestPage(c.fields)});
    Album(id, {}, {});
    Open({id});
    CCustomPage* page = ShowCustomPage(0);
    ASSERT_NE(page, nullptr) << c.what;
    QWidget* control = ControlOf(page, c.fields[0].index);
    QWidget* typing = Memo(page, 20) ? control : TextEdit(page, 0);
    if (c.type) Retype(typing, "words");
    typing->setFocus(Qt::TabFocusReason);
    // Created anew in each round, so the count of questions starts at zero and the answer is that
    // of the case.
    vlmtest::RecordingResponder boxes(c.answer);
    QTest::keyClick(typing, Qt::Key_Escape);
    EXPECT_EQ(boxes.requests.size(), c.asked) << c.what;
    if (!boxes.requests.empty()) {
      EXPECT_EQ(boxes.requests[0].text, plat::LoadString(vlmapi::IDS_DISCARD_TEXT_CHANGES));
    }
    EXPECT_EQ(!sheet_->GetWidget()->isVisible(), c.closed) << c.what;
    // Whatever the answer, the typed words must not be in the catalog: after Yes they are
    // discarded, and after No they exist only in the sheet that is still open.
    EXPECT_EQ(Dump({id}, {c.fields[0].index}), (std::vector<std::string>{CustomBoth("<none>")})) << c.what;
    // After the answer No the sheet is still there and must be taken down before the next round
    // opens its own.
    sheet_->DestroyDialog();
    sheet_.reset();
  }
}

TEST_F(CustomPageTest, TheLinkTakesExcludedPagesOutOfTheOpenSheetAtOnceRetitlesTheOthersAndAddsNone) {
  StoreLayout({CustomTestPage({{0, 1, "Mood"}}), CustomTestPage({{1, 1, "Shelf"}}, 0, "Shelf"),
               CustomTestPage({{2, 1, ""}}, 2)});
  const plat::DWORD id = kCustomAlbumBase + 0x50000;
  Album(id, {{0, "Calm"}}, {});
  struct Case {
    const char* what;
    plat::INT_PTR answer;
    std::vector<std::string> tabs;
  } cases[] = {
      {"Cancel", plat::IDCANCEL, {"Custom 1", "Shelf"}},
      {"OK", plat::IDOK, {"Moods"}},
  };
  // The layout is stored once before the loop, so Cancel has to come first: it must leave the
  // stored layout unchanged for the second round, while OK alters it.
  for (const Case& c : cases) {
    Open({id}, {{0, 1}});
    const std::vector<std::string> before = Tabs();
    // Only the last two tabs are compared, since built-in pages stand before the custom ones.
    ASSERT_EQ(std::vector<std::string>(before.end() - 2, before.end()), (std::vector<std::string>{"Custom 1", "Shelf"}))
        << "page 3 is not for tracks";
    CCustomPage* page = ShowCustomPage(1);
    ASSERT_NE(page, nullptr);
    int startedAt = -1;
    QWidget* parent = nullptr;
    // Runs in place of the modal layout dialog: it edits the set it is handed and returns the
    // case's answer. The same edits are made for Cancel too, which shows that the page drops them
    // unless the answer is OK.
    page->SetCustomizeRunner([&](vlmimg::CCustomPageSet& set, int start, QWidget* p) {
      startedAt = start;
      parent = p;
      vlmimg::CustomPageDef one = set.GetPage(0);
      one.caption = "Moods";
      set.SetPage(0, one);
      vlmimg::CustomPageDef two = set.GetPage(1);
      two.hideMask |= 2;  // no longer for tracks
      set.SetPage(1, two);
      vlmimg::CustomPageDef three = set.GetPage(2);
      three.hideMask = 0;  // now for tracks as well: not added to this sheet
      set.SetPage(2, three);
      return c.answer;
    });
    QLabel* link = page->Link();
    ASSERT_TRUE(link->isVisible());
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    // The dialog must start on the page whose link was clicked, here layout index 1.
    EXPECT_EQ(startedAt, 1) << c.what;
    EXPECT_EQ(parent, sheet_->GetWidget()) << c.what;
    const std::vector<std::string> after = Tabs();
    EXPECT_EQ(CustomTabs(), c.tabs) << c.what;
    // Removing a page has to remove its tab as well, or later tab numbers would point at the wrong
    // pages.
    EXPECT_EQ(static_cast<int>(after.size()), sheet_->GetPageCount()) << c.what;
    // With OK the clicked page is itself taken out while it is the active one, so the sheet has to
    // move to another page.
    EXPECT_NE(sheet_->GetActivePage(), nullptr) << c.what;
    EXPECT_EQ(StoredLayout().GetPage(0).caption, c.answer == plat::IDOK ? "Moods" : "") << c.what;
    // The sheet goes on working: OK applies and commits what is left.
    PressOk();
    EXPECT_FALSE(sheet_->GetWidget() && sheet_->GetWidget()->isVisible()) << c.what;
    sheet_.reset();
  }
}

TEST_F(CustomPageTest, APageWithoutFieldsShowsOnlyTheCentredLinkAndALayoutKeepsPagesOutOfAMode) {
  // Masks 0, 1 and 4 in one layout: the disc sheet leaves out the second page, the track sheet
  // shows all three, and the third page lacks the link in either mode.
  StoreLayout({CustomTestPage({}, 0), CustomTestPage({{3, 1, ""}}, 1, "Tracks only"),
               CustomTestPage({{4, 1, ""}}, 4, "No link")});
  const plat::DWORD id = kCustomAlbumBase + 0x60000;
  Album(id, {{4, "x"}}, {});
  Open({id});
  EXPECT_EQ(CustomTabs(), (std::vector<std::string>{"Custom 1", "No link"}));
  EXPECT_TRUE(CustomPage(2)->HasContent()) << "known before the page was shown";
  EXPECT_FALSE(CustomPage(0)->HasContent());
  CCustomPage* empty = ShowCustomPage(0);
  ASSERT_NE(empty, nullptr);
  QLabel* link = empty->Link();
  ASSERT_TRUE(link->isVisible());
  EXPECT_EQ(link->text().toStdString(), plat::LoadString(vlmapi::IDS_CUSTOM_PAGE_EMPTY_LINK));
  const QPoint centre = link->geometry().center();
  // Two pixels of tolerance allow for rounding when widths are halved.
  EXPECT_NEAR(centre.x(), empty->GetWidget()->width() / 2, 2);
  // Controls exist for all 30 field indexes even on a page without fields, so each must be hidden,
  // not merely absent.
  for (int field = 0; field < 30; ++field) EXPECT_FALSE(ControlOf(empty, field)->isVisible()) << field;
  CCustomPage* noLink = ShowCustomPage(2);
  ASSERT_NE(noLink, nullptr);
  EXPECT_FALSE(noLink->Link()->isVisible());
  sheet_->DestroyDialog();

  Open({id}, {{0, 0}});
  EXPECT_EQ(CustomTabs(), (std::vector<std::string>{"Custom 1", "Tracks only", "No link"}));
  // The track sheet's first page is small; the sheet has the custom pages' room from the start.
  const QSize before = sheet_->GetWidget()->size();
  ASSERT_NE(ShowCustomPage(1), nullptr);
  // Lets pending layout and resize events run first; a sheet that grew late would otherwise pass
  // the size check.
  QApplication::processEvents();
  EXPECT_EQ(sheet_->GetWidget()->size(), before);
  EXPECT_TRUE(CustomPage(1)->Link()->isVisible());
  EXPECT_LE(CustomPage(1)->Link()->geometry().bottom(), CustomPage(1)->GetWidget()->height());
}

TEST_F(CustomPageTest, ASpecWhoseMakerAnswersNullLeavesNoPage) {
  const plat::DWORD id = kCustomAlbumBase + 0x70000;
  Album(id, {}, {});
  // The replacement tables must be in place before Open builds the pages. The null in the middle
  // must neither stop the later specs nor leave an empty tab.
  PageTables tables({FieldPageSpec("One", vlmapi::kFieldTitle),
                     {vlmapi::DiscSheetPageRole::kOther, {}, [](CDiscPropSheet&) { return nullptr; }},
                     FieldPageSpec("Two", vlmapi::kFieldArtist)});
  Open({id});
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"One", "Two"}));
}

TEST_F(CustomPageTest, DamagedStoredLayoutsAreResetAndTheSheetOpensWithTheFirstPageOnly) {
  // A good page 2 beside damaged ones: cut, grown, a field index of 30, a version of 258.
  StoreLayout({CustomTestPage({{0, 1, ""}}), CustomTestPage({{1, 1, "Kept"}}, 0, "Good")});
  const auto stored = [&](int page) {
    plat::UINT size = 0;
    void* bytes = nullptr;
    EXPECT_EQ(settings_->GetNamedBinary(vlmapi::GetCustomFieldSetName(page), &size, &bytes), plat::S_OK);
    // Copies the bytes before the buffer is released; the caller of GetNamedBinary frees it here
    // with std::free.
    std::vector<unsigned char> blob(static_cast<unsigned char*>(bytes), static_cast<unsigned char*>(bytes) + size);
    std::free(bytes);
    return blob;
  };
  std::vector<unsigned char> cut = stored(0);
  cut.resize(cut.size() - 2);
  std::vector<unsigned char> wrongIndex = stored(0);
  wrongIndex[8] = 30;  // the first field's index
  std::vector<unsigned char> wrongVersion = stored(0);
  // 258 is 0x0102 stored low byte first, so only byte 0 changes to 2 and byte 1 keeps its 1. A
  // reader that looked at the low byte alone would take this for version 2.
  wrongVersion[0] = 2;  // 258
  std::vector<unsigned char> grown = stored(1);
  grown.push_back(0);
  struct Case {
    const char* what;
    int page;
    std::vector<unsigned char> blob;
  } cases[] = {{"cut", 0, cut}, {"field index 30", 0, wrongIndex}, {"version 258", 0, wrongVersion},
               {"bytes after its end", 1, grown}};
  plat::DWORD id = kCustomAlbumBase + 0x80000;
  for (const Case& c : cases) {
    // Both pages are made good again in each round, so a case has one damaged page and the other
    // shows that the damage does not spread.
    StoreLayout({CustomTestPage({{0, 1, ""}}), CustomTestPage({{1, 1, "Kept"}}, 0, "Good")});
    ASSERT_EQ(settings_->SetNamedBinary(vlmapi::GetCustomFieldSetName(c.page), static_cast<int>(c.blob.size()),
                                        c.blob.data()),
              plat::S_OK);
    id += 0x100;
    Album(id, {{0, "Calm"}}, {});
    Open({id});
    const std::vector<std::string> tabs = Tabs();
    // A damaged first page comes back empty (an invitation); damaged later pages are hidden.
    const std::vector<std::string> expected =
        c.page == 0 ? std::vector<std::string>{"Custom 1", "Good"} : std::vector<std::string>{"Custom 1"};
    EXPECT_EQ(CustomTabs(), expected) << c.what;
    CCustomPage* first = ShowCustomPage(0);
    ASSERT_NE(first, nullptr) << c.what;
    // Field 0 is on the page only if the first page's own layout was intact; after a reset that
    // page has no fields.
    EXPECT_EQ(first->IsPlaced(0), c.page != 0) << c.what;
    sheet_->DestroyDialog();
    sheet_.reset();
  }
}

TEST_F(CustomPageTest, AMemoTheUserLeftAloneKeepsItsBackslashesThoughItIsShownUnescaped) {
  StoreLayout({CustomTestPage({{0, 1, "Mood"}, {20, 1, "Notes"}})});
  const plat::DWORD id = kCustomAlbumBase + 0x90000;
  // The stored text is C:\Music\Live\new with single backslashes, and none of them was meant as an
  // escape.
  Album(id, {{20, "Ripped to C:\\Music\\Live\\new"}}, {});
  Open({id});
  CCustomPage* page = ShowCustomPage(0);
  ASSERT_NE(page, nullptr);
  // Unescaping drops the backslash before M and L and turns the one before n into a line break.
  // Writing this text back could not restore the path, so an untouched memo has to be left out of
  // what OK writes.
  EXPECT_EQ(Memo(page, 20)->toPlainText().toStdString(), "Ripped to C:MusicLive\new") << "shown unescaped";
  // Changing another field gives OK something to write on the same page, so the memo is spared by
  // its own state and not because the whole page was unchanged.
  Retype(TextEdit(page, 0), "Calm");
  PressOk();
  EXPECT_EQ(Dump({id}, {0, 20}),
            (std::vector<std::string>{CustomBoth("Calm"), CustomBoth("Ripped to C:\\Music\\Live\\new")}));
}

}  // namespace
