// The language page in a test host's sheet (offscreen), over a folder that holds the English
// library and a small German one built for the tests: what it offers, what it writes, what a
// program started afterwards shows, and a value that cannot be written.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <cstdio>
#include <filesystem>
#include <map>

#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "vlmapi/language_prefs_page.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmimg/language.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace vlmapi {
namespace {

namespace fs = std::filesystem;

// Runs the language page inside a property sheet and checks the rows it offers, the code it writes
// and what a fresh process then shows. Scripts act on the controls while the sheet is up and copy
// what they see into locals, which the tests check once the sheet has closed. The stored code
// (ReadLanguageCode) and the running one (GetLanguageCode) are separate state: OK changes the
// first and leaves the second, so a child process has to show the switch. The fixture supplies the
// folder with two libraries and the program key that the write needs.
VLM_USE_QT_APPLICATION();

constexpr char kLanguageProgramKey[] = "SOFTWARE\\Halvorne\\Velmorin";

// Returns the code that ended the sheet, such as IDOK or IDCANCEL. The script runs during the
// modal run and has to end it, by a button or EndDialog; the page goes in by pointer and must
// outlive the call.
plat::INT_PTR RunLanguageSheet(CLanguagePrefsPage& page, std::function<void(CVPropertySheet&)> script) {
  CVPropertySheet sheet(std::string("Options"));
  sheet.AddPage(&page);
  return vlmtest::RunModal(sheet, [&] { script(sheet); });
}

// Call this from a sheet script, while the page's controls exist.
QStringList LanguageItems(CLanguagePrefsPage& page) {
  QStringList items;
  auto* combo = qobject_cast<QComboBox*>(page.GetDlgItem(IDC_LANGUAGE_COMBO));
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

int LanguageCurrent(CLanguagePrefsPage& page) {
  return qobject_cast<QComboBox*>(page.GetDlgItem(IDC_LANGUAGE_COMBO))->currentIndex();
}

// Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is sent by
// hand to make the page see a pick.
void LanguagePick(CLanguagePrefsPage& page, int row) {
  auto* combo = qobject_cast<QComboBox*>(page.GetDlgItem(IDC_LANGUAGE_COMBO));
  combo->setCurrentIndex(row);
  Q_EMIT combo->activated(row);
}

// A program started after the choice: it loads the language the profile names from the folder,
// as the programs of the suite do at start-up, and says what it shows.
VLMTEST_CHILD_ROLE(language_page_next_start) {
  vlmtest::App();
  vlmimg::ResetLanguageCode();
  const std::string folder = args.at(0);
  vlmimg::ExtensionModule language, fallback;
  // The exit code 1 fails the parent's check on Wait(), which prints the output collected so far.
  if (!vlmimg::LoadLanguageDllFrom(folder, vlmimg::GetLanguageCode(), nullptr, language, fallback)) return 1;
  CLanguagePrefsPage page(folder);
  QStringList items;
  std::string title, note;
  RunLanguageSheet(page, [&](CVPropertySheet& sheet) {
    items = LanguageItems(page);
    title = page.GetTitle();
    note = page.GetDlgItemText(IDC_LANGUAGE_NOTE);
    sheet.EndDialog(plat::IDCANCEL);
  });
  // One value per line: the parent searches for the text with its line break, so "code=de\n" would
  // not match a longer code. The note comes last and is matched by its beginning alone.
  std::printf("code=%s\ntitle=%s\nitems=%s\nnote=%s\n", vlmimg::GetLanguageCode(), title.c_str(),
              items.join('|').toStdString().c_str(), note.c_str());
  std::fflush(stdout);
  return 0;
}

class LanguagePageTest : public vlmtest::IsolatedTest {
 protected:
  // The folder has to exist before the copies, because copy_file does not create the target's
  // directory. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    vlmimg::ResetLanguageCode();
    folder_ = env_.path("modules");
    fs::create_directories(folder_);
    fs::copy_file(vlmtest::EnglishLibraryPath(), folder_ / "libnls_en.so");
    fs::copy_file(VLM_NLS_DE_FIXTURE, folder_ / "libnls_de.so");
    // The program's key exists once the program has run; the language value goes into it.
    plat::HKEY key = nullptr;
    // The test of a failing write deletes this key again.
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, kLanguageProgramKey, plat::KEY_WRITE, &key),
              plat::ERROR_SUCCESS);
    plat::RegCloseKey(key);
  }
  // The code is state of the whole process, so it is reset to keep one test's language from
  // reaching the next.
  void TearDown() override { vlmimg::ResetLanguageCode(); }

  std::string Folder() const { return folder_.string() + "/"; }

  // Maps each file's path to its content, so that a file added, removed or altered between two
  // calls makes the maps differ.
  std::map<std::string, std::string> RegistryFiles() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(env_.path("config")))
      if (entry.is_regular_file()) files[entry.path().string()] = vlmtest::ReadFile(entry.path());
    return files;
  }

  fs::path folder_;
};

TEST_F(LanguagePageTest, OnlyEnglishShipsSoTheProgramsOfferNoChoice) {
  // FindLanguages takes no folder and so does not see the fixture's two libraries, whereas the
  // page below is given that folder.
  EXPECT_FALSE(CLanguagePrefsPage::FindLanguages());
  CLanguagePrefsPage page(Folder());
  EXPECT_EQ(page.Languages().size(), 2u);
}

TEST_F(LanguagePageTest, ChoosingGermanIsStoredAndTheNextStartSpeaksGerman) {
  CLanguagePrefsPage page(Folder());
  QStringList items;
  int current = -1;
  // The starting values are the opposite of what is expected, so a script that did not run fails
  // the test.
  bool embedded = false, applyBefore = true, applyAfter = false;
  const plat::INT_PTR result = RunLanguageSheet(page, [&](CVPropertySheet& sheet) {
    items = LanguageItems(page);
    current = LanguageCurrent(page);
    embedded = !page.GetWidget()->isWindow() && !page.GetDlgItem(IDC_LANGUAGE_COMBO)->isWindow();
    applyBefore = sheet.IsApplyEnabled();
    LanguagePick(page, 0);
    applyAfter = sheet.IsApplyEnabled();
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(page.GetTitle(), "Language");
  // The rows follow the file names: libnls_de.so gives row 0 and libnls_en.so row 1, hence the
  // pick of row 0 for German.
  EXPECT_EQ(items.join("|").toStdString(), "German|English");
  EXPECT_EQ(current, 1) << "nothing stored reads as English";
  EXPECT_TRUE(embedded);
  EXPECT_FALSE(applyBefore);
  EXPECT_TRUE(applyAfter);
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_STREQ(vlmimg::ReadLanguageCode(), "de");
  EXPECT_STREQ(vlmimg::GetLanguageCode(), "en") << "the running program keeps its language";

  vlmtest::ChildProcess next = vlmtest::ChildProcess::SpawnRole("language_page_next_start", {Folder()});
  ASSERT_EQ(next.Wait(), 0) << next.output();
  EXPECT_NE(next.output().find("code=de\n"), std::string::npos) << next.output();
  EXPECT_NE(next.output().find("title=Sprache\n"), std::string::npos) << next.output();
  EXPECT_NE(next.output().find("items=Deutsch|English\n"), std::string::npos)
      << "the running language in its own words: " << next.output();
  EXPECT_NE(next.output().find("note=Das Programm verwendet"), std::string::npos) << next.output();
}

TEST_F(LanguagePageTest, OkWithoutAnotherChoiceWritesNothing) {
  ASSERT_EQ(vlmimg::WriteLanguageCode("de"), plat::ERROR_SUCCESS);
  // Taken after "de" is stored, so that only what the sheet does can make a difference.
  const auto before = RegistryFiles();
  CLanguagePrefsPage page(Folder());
  int current = -1;
  RunLanguageSheet(page, [&](CVPropertySheet& sheet) {
    current = LanguageCurrent(page);
    // Away to English and back to the stored German: a page that merely noted that a pick had
    // happened would write here.
    LanguagePick(page, 1);
    LanguagePick(page, 0);
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(current, 0);
  EXPECT_EQ(RegistryFiles(), before);
}

TEST_F(LanguagePageTest, AStoredLanguageWithoutLibraryShowsTheFirstWhichOkStores) {
  // No libnls_fr.so lies in the folder, so the page falls back to row 0, German. OK then stores
  // "de" although nothing was picked.
  ASSERT_EQ(vlmimg::WriteLanguageCode("fr"), plat::ERROR_SUCCESS);
  CLanguagePrefsPage page(Folder());
  int current = -1;
  RunLanguageSheet(page, [&](CVPropertySheet& sheet) {
    current = LanguageCurrent(page);
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(current, 0);
  EXPECT_STREQ(vlmimg::ReadLanguageCode(), "de");
}

TEST_F(LanguagePageTest, AValueThatCannotBeWrittenIsReportedAndKeepsTheSheetOpen) {
  ASSERT_EQ(plat::RegDeleteKey(plat::HKEY_CURRENT_USER, kLanguageProgramKey), plat::ERROR_SUCCESS);
  CLanguagePrefsPage page(Folder());
  // Answers the error box with OK and records its text, so the box does not wait for a user.
  vlmtest::RecordingResponder boxes(plat::IDOK);
  bool stillOpen = false;
  const plat::INT_PTR result = RunLanguageSheet(page, [&](CVPropertySheet& sheet) {
    LanguagePick(page, 0);
    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
    stillOpen = sheet.IsCreated() && sheet.GetWidget()->isVisible();
    // The failed OK left the modal run going, so Cancel has to end it.
    vlmtest::ClickCancel(sheet);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(result, plat::IDCANCEL);
  ASSERT_EQ(boxes.requests.size(), 1u);
  // rfind with position 0 tests for a prefix; the text may go on after the sentence.
  EXPECT_EQ(boxes.requests[0].text.rfind("The language could not be saved.", 0), 0u) << boxes.requests[0].text;
  EXPECT_STREQ(vlmimg::ReadLanguageCode(), "en");
}

}  // namespace
}  // namespace vlmapi
