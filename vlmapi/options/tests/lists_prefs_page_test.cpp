// The lookup-lists page in a test host's sheet, offscreen, over a real catalog with the English
// texts: what it shows, what its edits write on OK, what a refusal of the catalog does, what Cancel
// leaves alone, and the notice to the application's main window.
#include "vlmapi/lists_prefs_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>

#include "plat/ui/window.h"
#include "settings_catalog_fixture.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/list_manager_dlg.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmapi/value_sink.h"
#include "vlmimg/text_utils.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace vlmapi {
namespace {

// Works the lists page as a user would: a script picks a kind, presses the edit button and ends
// the sheet with OK or Cancel, all within the modal run. The list editor and the custom-pages
// dialog can be replaced by callbacks, which most tests do to avoid a second dialog. What was
// written is read back from the settings and the database afterwards. The page finds the main
// window through the registered application, so the fixture registers that before a page runs and
// withdraws it afterwards; the window counts the notices it gets.
VLM_USE_QT_APPLICATION();

// A main window that counts the notices it receives.
class ListsNoticeWindow : public plat::Window {
 public:
  ListsNoticeWindow() {
    OnMessage(kListsPageChangedMessage, [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
      ++notices;
      return 0;
    });
  }
  // Destroyed here, while the counter still exists, because the message handler holds this
  // object's address and writes to it.
  ~ListsNoticeWindow() override { DestroyWindow(); }
  int notices = 0;
};

class ListsPageTest : public apitest::PageCatalogTest {
 protected:
  void SetUp() override {
    PageCatalogTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so it has to be asked for
    // here before going on without a catalog.
    if (HasFatalFailure()) return;
    app_.SetRegistryKey("Halvorne");
    RegisterHostApp(&app_);
    ASSERT_TRUE(mainWindow_.Create());
    app_.SetMainWindow(mainWindow_.GetSafeHwnd());
  }
  // Undone in reverse order. The application is registered by address and is a member of the
  // fixture, so the registration has to go before the fixture does.
  void TearDown() override {
    app_.SetMainWindow(nullptr);
    RegisterHostApp(nullptr);
    PageCatalogTest::TearDown();
  }

  // The page is added by pointer and must outlive the call. The result is the code that ended the
  // sheet, and the script has to bring that end about.
  plat::INT_PTR RunSheet(CListsPrefsPage& page, std::function<void(CVPropertySheet&)> script) {
    CVPropertySheet sheet(std::string("Preferences"));
    sheet.AddPage(&page);
    return vlmtest::RunModal(sheet, [&] { script(sheet); });
  }
  // The page's editor answers OK with `text` for the kind it is asked about.
  static void EditWith(CListsPrefsPage& page, std::string text, plat::UINT* askedTitle = nullptr) {
    // The callback runs later, when the edit button is clicked, so it holds its own copy of the
    // text. askedTitle is kept as a pointer and must stay valid until then. The text is given for
    // whatever kind is selected, so a test with two edits calls this again before the second
    // click.
    page.SetListEditor([text, askedTitle](QWidget*, plat::UINT titleId, const std::string&, std::string& out) {
      if (askedTitle) *askedTitle = titleId;
      out = text;
      return static_cast<plat::INT_PTR>(plat::IDOK);
    });
  }
  static void SelectKind(CListsPrefsPage& page, int row) {
    auto* kinds = qobject_cast<QListWidget*>(page.GetDlgItem(IDC_LISTS_KINDS));
    // In a helper, ASSERT leaves only the helper; the calling test goes on with the failure
    // recorded.
    ASSERT_NE(kinds, nullptr);
    kinds->setCurrentRow(row);
  }

  std::string Stored(const char* key) {
    std::string text;
    settings_->GetSettingString(&text, kListsSection, key, "<none>");
    return text;
  }

  CLangEnabledApp app_;
  ListsNoticeWindow mainWindow_;
};

TEST_F(ListsPageTest, ThePageListsTheTwelveKindsAndTheStoredCharacterSet) {
  settings_->SetSettingInt(kListsSection, kDefaultCharsetKey, 0);  // out of the table: row 1
  CListsPrefsPage page(settings_.get(), db_.Get());
  std::vector<std::string> kinds;
  std::string description, charset, title;
  // Set to the opposite of what is expected, so that a script that did not run shows up as a
  // failure.
  bool embedded = false, applyEnabled = true, noteEnabled = false;
  int selected = -1;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    title = page.GetTitle();
    auto* list = qobject_cast<QListWidget*>(page.GetDlgItem(IDC_LISTS_KINDS));
    for (int i = 0; i < list->count(); ++i) kinds.push_back(list->item(i)->text().toStdString());
    selected = list->currentRow();
    description = page.GetDlgItemText(IDC_LISTS_DESCRIPTION);
    auto* combo = qobject_cast<QComboBox*>(page.GetDlgItem(IDC_LISTS_CHARSET));
    charset = combo->currentText().toStdString();
    noteEnabled = page.GetDlgItem(IDC_LISTS_IGNORED_NOTE)->isEnabled();
    embedded = !page.GetWidget()->isWindow() && !list->isWindow() && !combo->isWindow();
    applyEnabled = sheet.IsApplyEnabled();
    SelectKind(page, kIgnoredWordsKind);
    // Joins the texts of the first and of the ignored-words kind with a bar, to be taken apart
    // again below; it shows that the description follows the selection.
    description = description + "|" + page.GetDlgItemText(IDC_LISTS_DESCRIPTION);
    sheet.EndDialog(plat::IDCANCEL);
  });
  int rows = 0;
  const vlmimg::HtmlCharset* table = vlmimg::GetHtmlCharsets(&rows);
  EXPECT_EQ(title, "Lists");
  EXPECT_EQ(kinds, (std::vector<std::string>{"Genres", "Categories", "Formats", "Locations", "Statuses",
                                             "Ignored words", "Recording quality", "Recording generation",
                                             "Recording source", "SPARS codes", "Packagings", "Conditions"}));
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(description.substr(0, description.find('|')), "The genres offered for albums and tracks.");
  EXPECT_NE(description.find("|Words at the start"), std::string::npos) << description;
  // Guards the access to the table's first entry. Stored rows count from 1, so row 1 is table[0].
  ASSERT_GT(rows, 0);
  EXPECT_EQ(charset, table[0].displayName) << "a stored row of 0 shows row 1";
  EXPECT_TRUE(noteEnabled);
  EXPECT_TRUE(embedded);
  EXPECT_FALSE(applyEnabled);
}

TEST_F(ListsPageTest, AnEditedListIsStoredAndStampedOnOkAndTheMainWindowIsTold) {
  CListsPrefsPage page(settings_.get(), db_.Get());
  plat::UINT askedTitle = 0;
  EditWith(page, "Car\nHome\nAttic", &askedTitle);
  bool modified = false;
  // Together with the time read after the sheet has closed, this brackets the stamp, which is
  // written in whole seconds at a moment the test cannot know exactly.
  const std::time_t before = std::time(nullptr);
  const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
    SelectKind(page, 3);
    vlmtest::Click(page.GetWidget(), IDC_LISTS_EDIT);
    modified = sheet.IsApplyEnabled();
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(askedTitle, 6937u);
  EXPECT_TRUE(modified);
  EXPECT_EQ(Stored("user_locations"), "Car\nHome\nAttic");
  const long stamp = std::stol(Stored("t_user_locations"));
  EXPECT_GE(stamp, static_cast<long>(before));
  EXPECT_LE(stamp, static_cast<long>(std::time(nullptr)));
  // The genres were not edited, so neither their text nor a stamp may appear.
  EXPECT_EQ(Stored("user_genres"), "<none>");
  EXPECT_EQ(Stored("t_user_genres"), "<none>");
  // Messages are pumped until the count is 1, so a notice still waiting in the queue when the
  // sheet closes is also received.
  EXPECT_TRUE(vlmtest::PumpUntil([&] { return mainWindow_.notices == 1; }));
}

TEST_F(ListsPageTest, TheSameTextBackFromTheEditorIsNoChange) {
  CListsPrefsPage page(settings_.get(), db_.Get());
  // Ends with OK but leaves the text alone. The page has to compare texts, as OK by itself does
  // not mean a change.
  page.SetListEditor([](QWidget*, plat::UINT, const std::string&, std::string&) {
    return static_cast<plat::INT_PTR>(plat::IDOK);  // the text as it was handed over
  });
  bool modified = true;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    vlmtest::Click(page.GetWidget(), IDC_LISTS_EDIT);
    modified = sheet.IsApplyEnabled();
    sheet.EndDialog(plat::IDCANCEL);
  });
  EXPECT_FALSE(modified);
}

TEST_F(ListsPageTest, TheListManagerOpensOnTheKindWithTheBuiltInItemsAndItsCancelChangesNothing) {
  CListsPrefsPage page(settings_.get(), db_.Get());
  int items = 0;
  std::string caption;
  bool modified = true;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    // Has to be set up before the click below, because that click opens the real list manager and
    // returns only when the dialog is closed.
    auto answer = vlmtest::AnswerNextModal([&](QWidget* dialog) {
      caption = dialog->windowTitle().toStdString();
      // Without the control the count stays 0 and the check for 149 fails, rather than the test
      // crashing.
      if (auto* list = vlmtest::Control<QListWidget>(dialog, IDC_LIST_ITEMS)) items = list->count();
      vlmtest::Click(dialog, plat::IDCANCEL);
    });
    vlmtest::Click(page.GetWidget(), IDC_LISTS_EDIT);
    modified = sheet.IsApplyEnabled();
    sheet.EndDialog(plat::IDCANCEL);
  });
  EXPECT_EQ(caption, "Genres");
  EXPECT_EQ(items, 149);
  EXPECT_FALSE(modified);
}

TEST_F(ListsPageTest, AListOfAHundredThousandLinesOpensInTheManagerAndComesBackUnchanged) {
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    if (i > 0) text.push_back('\n');
    text += "Shelf " + std::to_string(i);
  }
  // Stored before the page is made, so the long list is what the page loads and not an edit of it.
  settings_->SetSettingString(kListsSection, "user_genres", text.c_str());
  CListsPrefsPage page(settings_.get(), db_.Get());
  int items = 0;
  bool modified = true;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    auto answer = vlmtest::AnswerNextModal([&](QWidget* dialog) {
      if (auto* list = vlmtest::Control<QListWidget>(dialog, IDC_LIST_ITEMS)) items = list->count();
      vlmtest::Click(dialog, plat::IDOK);
    });
    vlmtest::Click(page.GetWidget(), IDC_LISTS_EDIT);
    modified = sheet.IsApplyEnabled();
    // OK on a sheet without changes: the list must stay as it was and get no stamp, although the
    // manager was closed with OK as well.
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(items, 100000);
  EXPECT_FALSE(modified);
  EXPECT_EQ(Stored("t_user_genres"), "<none>");
  EXPECT_EQ(Stored("user_genres"), text);
}

TEST_F(ListsPageTest, IgnoredWordsReachTheCatalogLowerCasedWithoutEmptyWords) {
  CListsPrefsPage page(settings_.get(), db_.Get());
  // Splits into "The", an empty line, "DER" and an empty end; the empty ones are dropped and the
  // rest lower-cased, which leaves "the" and "der" in the order typed.
  EditWith(page, "The\n\nDER\n");
  RunSheet(page, [&](CVPropertySheet& sheet) {
    SelectKind(page, kIgnoredWordsKind);
    vlmtest::Click(page.GetWidget(), IDC_LISTS_EDIT);
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  plat::DWORD count = 0;
  plat::BSTR* words = nullptr;
  ASSERT_EQ(db_->GetIgnoredWords(0, &count, &words), plat::S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(words[0]), u"the");
  EXPECT_EQ(std::u16string(words[1]), u"der");
  // The strings and the array belong to the caller; the strings go first, as the array holds their
  // addresses.
  for (plat::DWORD i = 0; i < count; ++i) plat::SysFreeString(words[i]);
  plat::CoTaskMemFree(words);
}

TEST_F(ListsPageTest, WordsTheCatalogRefusesKeepTheSheetOpenWithTheReasonAndWriteNothing) {
  // Answers the message box that reports the refusal and keeps its text for the checks below.
  vlmtest::RecordingResponder boxes(plat::IDOK);
  CListsPrefsPage page(settings_.get(), db_.Get());
  bool stillOpen = false;
  const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
    // Two edits are pending when OK is pressed: a valid list of locations and words the catalog
    // will refuse. The refusal has to hold back the valid one too.
    EditWith(page, "Attic");
    SelectKind(page, 3);
    vlmtest::Click(page.GetWidget(), IDC_LISTS_EDIT);
    EditWith(page, "the\n" + std::string(70000, 'x'));
    SelectKind(page, kIgnoredWordsKind);
    vlmtest::Click(page.GetWidget(), IDC_LISTS_EDIT);
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    // Put off to a later turn of the event loop, so that a sheet that closes after the click would
    // be seen as closed. It also ends the modal run, which the refused OK left going.
    vlmtest::Later([&] {
      stillOpen = sheet.GetWidget() && sheet.GetWidget()->isVisible();
      sheet.EndDialog(plat::IDCANCEL);
    });
  });
  EXPECT_EQ(result, plat::IDCANCEL);
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_NE(boxes.requests[0].text.find("did not take the ignored words"), std::string::npos) << boxes.requests[0].text;
  EXPECT_TRUE(page.Model().IgnoredWordsChanged()) << "the edit is kept";
  EXPECT_EQ(Stored("user_locations"), "<none>") << "nothing else written either";
  EXPECT_EQ(mainWindow_.notices, 0);
}

TEST_F(ListsPageTest, ADatabaseThatCannotGiveItsWordsGreysTheNoteAndTheListsStillWork) {
  // The database object is not opened, so its words cannot be read; the settings are open, and the
  // conditions are stored there.
  auto unopened = NewDatabaseObject();
  CListsPrefsPage page(settings_.get(), unopened.Get());
  EditWith(page, "Mint\nSealed");
  bool noteEnabled = true;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    noteEnabled = page.GetDlgItem(IDC_LISTS_IGNORED_NOTE)->isEnabled();
    SelectKind(page, 11);
    vlmtest::Click(page.GetWidget(), IDC_LISTS_EDIT);
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_FALSE(noteEnabled);
  EXPECT_EQ(Stored("user_conditions"), "Mint\nSealed");
}

TEST_F(ListsPageTest, ACharacterSetPickedIsStoredByItsRow) {
  CListsPrefsPage page(settings_.get(), db_.Get());
  int row = 0;
  bool modified = false;
  RunSheet(page, [&](CVPropertySheet& sheet) {
    auto* combo = qobject_cast<QComboBox*>(page.GetDlgItem(IDC_LISTS_CHARSET));
    combo->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the test
    // sends it for the page to notice the pick.
    Q_EMIT combo->activated(2);
    // Each entry carries its table row as item data, and that is what gets stored, not its
    // position in the combo.
    row = combo->itemData(2).toInt();
    modified = sheet.IsApplyEnabled();
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_TRUE(modified);
  EXPECT_GT(row, 1);
  EXPECT_EQ(Stored(kDefaultCharsetKey), std::to_string(row));
}

TEST_F(ListsPageTest, CustomPagesAreStoredOnlyAfterTheirDialogEndedWithOk) {
  // Cancel comes first: after the OK round the record would exist and the check that nothing was
  // stored could not hold.
  const plat::INT_PTR answers[] = {plat::IDCANCEL, plat::IDOK};
  for (plat::INT_PTR answer : answers) {
    CListsPrefsPage page(settings_.get(), db_.Get());
    // Changes the caption whatever the answer, so in the Cancel round the page must leave an
    // altered set unsaved.
    page.SetCustomPagesRunner([answer](vlmimg::CCustomPageSet& set) {
      vlmimg::CustomPageDef def = set.GetPage(0);
      def.caption = "Collector";
      set.SetPage(0, def);
      return answer;
    });
    bool modified = false;
    RunSheet(page, [&](CVPropertySheet& sheet) {
      vlmtest::Click(page.GetWidget(), IDC_LISTS_CUSTOM_PAGES);
      modified = sheet.IsApplyEnabled();
      vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    });
    EXPECT_EQ(modified, answer == plat::IDOK);
    plat::UINT length = 0;
    void* bytes = nullptr;
    settings_->GetNamedBinary("CustomFieldSet2", &length, &bytes);
    std::free(bytes);
    // The length stays 0 when there is no such record, so it serves as the test for whether one
    // was stored. The buffer is the caller's, and freeing a null pointer does nothing.
    EXPECT_EQ(length != 0, answer == plat::IDOK) << answer;
  }
  // A separate set loaded from the same settings shows that the caption itself was saved, not just
  // some bytes.
  vlmimg::CCustomPageSet set(6814, 6815, 6922, 6923);
  CSettingsPageStore store(settings_.get());
  set.Load(&store);
  EXPECT_EQ(set.GetPage(0).caption, "Collector");
}

TEST_F(ListsPageTest, CancelLeavesTheCatalogFileByteIdentical) {
  settings_->SetSettingString(kListsSection, "user_formats", "CD\nLP");
  // Closed so that what was just written is in the file before its bytes are taken for comparison.
  settings_->Close();
  const std::string before = vlmtest::ReadFile(env_.path("catalog.tkb"));

  CListsPrefsPage page(settings_.get(), db_.Get());
  page.SetCustomPagesRunner([](vlmimg::CCustomPageSet&) { return static_cast<plat::INT_PTR>(plat::IDOK); });
  // Touches each thing the page can change: a list, the ignored words, the character set and the
  // custom pages. Cancel then has to drop all four.
  const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& sheet) {
    EditWith(page, "CD\nLP\nMD");
    SelectKind(page, 2);
    vlmtest::Click(page.GetWidget(), IDC_LISTS_EDIT);
    EditWith(page, "der\ndie");
    SelectKind(page, kIgnoredWordsKind);
    vlmtest::Click(page.GetWidget(), IDC_LISTS_EDIT);
    auto* combo = qobject_cast<QComboBox*>(page.GetDlgItem(IDC_LISTS_CHARSET));
    combo->setCurrentIndex(3);
    Q_EMIT combo->activated(3);
    vlmtest::Click(page.GetWidget(), IDC_LISTS_CUSTOM_PAGES);
    vlmtest::ClickCancel(sheet);
  });
  EXPECT_EQ(result, plat::IDCANCEL);
  // Both users of the file are closed first, so that a write still held back would reach it and be
  // noticed.
  settings_->Close();
  db_->Close();
  // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both files' bytes on a mismatch.
  EXPECT_TRUE(before == vlmtest::ReadFile(env_.path("catalog.tkb")));
  EXPECT_EQ(mainWindow_.notices, 0);
}

}  // namespace
}  // namespace vlmapi
