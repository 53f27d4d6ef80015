// The components dialog: which files of a program folder it lists, in what order and with what
// versions; the copy button; the dialog itself, and a picture of it on a real display.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/resources/resources.h"
#include "plat/ui/dialog_codes.h"
#include "vlmapi/components_dlg.h"
#include "vlmimg/version_info.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
namespace fs = std::filesystem;

namespace {

// Expected versions are read from the files themselves, so no version number is written into the
// tests.
std::string CompactVersion(const fs::path& p) { return vlmimg::CVersionInfo(p.c_str()).GetCompactProductVersion(); }

// Sets the mode explicitly after copying, because the execute bit is one of the things that decide
// whether a file is listed.
void Copy(const fs::path& from, const fs::path& to, fs::perms mode) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, mode);
}

constexpr fs::perms kExec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms kData = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// A program folder with one of every kind of file the passes must tell apart. This test program
// carries a version record of its own and stands in for the program.
class ComponentsTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    folder_ = env_.path("Program Folder");
    // The link resolves to the real path of the running test program, which is then copied under
    // several names.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path library = vlmtest::BinDir() / "libvlmimg.so";
    Copy(self, folder_ / "velmorin", kExec);
    // Both uninstaller names are real executables that the listing must drop by name. The second
    // starts with a capital, so the match cannot depend on the case of that letter.
    Copy(self, folder_ / "unins000", kExec);
    Copy(self, folder_ / "Uninstaller", kExec);
    Copy(self, folder_ / "data-copy", kData);                  // an executable without the execute bit
    Copy(library, folder_ / "plugin", kExec);                  // a library with the bit but no interpreter
    Copy(library, folder_ / "libvlmimg.so", kData);
    Copy(library, folder_ / "libExec.so", kExec);              // a library with the bit: the library pass only
    Copy(library, folder_ / "libvlmimg.so.1", kExec);          // neither pass
    Copy(library, folder_ / "unins-helper.so", kData);
    // Listed, unlike unins-helper.so: the name is dropped only where it begins with "unins", not
    // where it merely contains it.
    Copy(library, folder_ / "libunins.so", kData);
    // The same name as in the main folder, so the listing shows it twice.
    Copy(library, folder_ / "Plugins" / "libvlmimg.so", kData);
    Copy(self, folder_ / "Plugins" / "helper", kExec);         // executables of Plugins are not listed
    // Listed with an empty version: the library pass goes by name and does not demand a readable
    // version record.
    vlmtest::WriteFile(folder_ / "libplain.so", "not an ELF file");
    vlmtest::WriteFile(folder_ / "notes.sh", "#!/bin/sh\necho hi\n");
    fs::permissions(folder_ / "notes.sh", kExec);
    vlmtest::WriteFile(folder_ / "readme.txt", "read me");
    // A directory whose name looks like a library; it must not turn up in the list.
    fs::create_directories(folder_ / "dir.so");
    programVersion_ = CompactVersion(self);
    libraryVersion_ = CompactVersion(library);
  }

  fs::path folder_;
  std::string programVersion_, libraryVersion_;
};

TEST_F(ComponentsTest, TheTestProgramAndLibraryCarryVersions) {
  // Without them the listing below would prove nothing about versions.
  EXPECT_FALSE(programVersion_.empty());
  EXPECT_FALSE(libraryVersion_.empty());
}

TEST_F(ComponentsTest, ExecutablesThenLibrariesThenPlugins) {
  ComponentList list;
  list.Scan(folder_.string());
  const std::vector<ComponentEntry> expected = {
      {"velmorin", programVersion_},      {"libExec.so", libraryVersion_},  {"libplain.so", ""},
      {"libunins.so", libraryVersion_},   {"libvlmimg.so", libraryVersion_}, {"libvlmimg.so", libraryVersion_},
  };
  // Stops here on a mismatch, because the loop indexes both lists by the same number.
  ASSERT_EQ(list.Entries().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(list.Entries()[i].name, expected[i].name) << i;
    EXPECT_EQ(list.Entries()[i].version, expected[i].version) << i;
  }
}

TEST_F(ComponentsTest, WhatCountsAsAnExecutable) {
  // The uninstaller counts as an executable here, so leaving it out is the scan's decision and not
  // this check's. The script shows that the execute bit alone is not enough.
  struct Case {
    const char* file;
    bool executable;
  } cases[] = {
      {"velmorin", true},     {"unins000", true},      {"data-copy", false},  {"plugin", false},
      {"libExec.so", false},  {"libvlmimg.so.1", false}, {"notes.sh", false},  {"readme.txt", false},
      {"dir.so", false},      {"missing", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ComponentList::IsExecutableFile((folder_ / c.file).string()), c.executable) << c.file;
}

TEST_F(ComponentsTest, TheCopyTextHasOneLinePerFile) {
  ComponentList list;
  list.Scan(folder_.string());
  // Name, tab, version, newline. A file without a version keeps its tab, so the columns still line
  // up when pasted.
  EXPECT_EQ(list.CopyText(), "velmorin\t" + programVersion_ + "\nlibExec.so\t" + libraryVersion_ + "\nlibplain.so\t\nlibunins.so\t" +
                                 libraryVersion_ + "\nlibvlmimg.so\t" + libraryVersion_ + "\nlibvlmimg.so\t" + libraryVersion_ + "\n");
  // A folder that does not exist gives an empty list and an empty text instead of an error.
  ComponentList empty;
  empty.Scan(env_.path("no such folder").string());
  EXPECT_TRUE(empty.Entries().empty());
  EXPECT_EQ(empty.CopyText(), "");
}

TEST_F(ComponentsTest, WithoutAFolderTheProgramsOwnIsListed) {
  EXPECT_EQ(ComponentList::ProgramFolder(), fs::read_symlink("/proc/self/exe").parent_path().string());
}

// --- The dialog ---------------------------------------------------------------------------------

struct Seen {
  // Stays false when the list or its model could not be found, which tells a dialog that never
  // came up from one with an empty list.
  bool ran = false;
  // Starts at -1 so that a count of 0 proves the model was read.
  int rows = -1;
  std::vector<std::string> headings;
  std::vector<int> widths;
  int viewport = 0;
  // Row by row, two cells each: row r has its name at 2r and its version at 2r + 1.
  std::vector<std::string> cells;
  std::string copyLabel;
  std::string title;
};

// Runs the dialog over a folder, lets `during` act on it, then closes it with OK.
int RunDialog(const std::string& folder, Seen* seen, const std::function<void(CComponentsDlg&)>& during = {}) {
  vlmtest::App();
  CComponentsDlg dialog;
  dialog.folder = folder;
  // DoModal blocks, so the work is queued first and runs once the dialog's own event loop turns.
  // Everything of interest is copied into Seen while the widgets exist.
  QTimer::singleShot(0, [&] {
    auto* tree = qobject_cast<QTreeView*>(dialog.GetDlgItem(CComponentsDlg::kListId));
    if (tree && tree->model()) {
      seen->ran = true;
      seen->rows = tree->model()->rowCount();
      for (int c = 0; c < tree->model()->columnCount(); ++c) {
        seen->headings.push_back(tree->model()->headerData(c, Qt::Horizontal).toString().toStdString());
        seen->widths.push_back(tree->header()->sectionSize(c));
      }
      for (int r = 0; r < seen->rows; ++r)
        for (int c = 0; c < 2; ++c) seen->cells.push_back(tree->model()->index(r, c).data().toString().toStdString());
      seen->viewport = tree->viewport()->width();
    }
    if (auto* copy = qobject_cast<QPushButton*>(dialog.GetDlgItem(CComponentsDlg::kCopyButtonId)))
      seen->copyLabel = copy->text().toStdString();
    if (dialog.GetWidget()) seen->title = dialog.GetWidget()->windowTitle().toStdString();
    // Runs after the fields are recorded, so Seen shows the dialog as it was before the callback
    // acted on it.
    if (during) during(dialog);
    // Outside every condition above: if a lookup fails, the dialog must still close or DoModal
    // would never return.
    dialog.EndDialog(plat::IDOK);
  });
  return static_cast<int>(dialog.DoModal());
}

TEST_F(ComponentsTest, TheDialogShowsNamesAndVersionsInTwoColumns) {
  // The check for the literal heading "File" needs the English texts.
  vlmtest::EnglishLibrary english;
  Seen seen;
  EXPECT_EQ(RunDialog(folder_.string(), &seen), plat::IDOK);
  ASSERT_TRUE(seen.ran);
  EXPECT_EQ(seen.rows, 6);
  EXPECT_EQ(seen.headings, (std::vector<std::string>{plat::LoadString(7000), plat::LoadString(7001)}));
  EXPECT_EQ(seen.headings[0], "File");
  // For a list 300 pixels wide the first column should be 200, give or take two for rounding.
  ASSERT_EQ(seen.widths.size(), 2u);
  // Two thirds and the rest of the list's width.
  EXPECT_NEAR(seen.widths[0], 2 * (seen.widths[0] + seen.widths[1]) / 3, 2);
  ASSERT_GE(seen.cells.size(), 4u);
  EXPECT_EQ(seen.cells[0], "velmorin") << "names as they are on disk";
  EXPECT_EQ(seen.cells[1], programVersion_);
  EXPECT_EQ(seen.cells[2], "libExec.so");
  EXPECT_EQ(seen.cells[3], libraryVersion_);
  EXPECT_EQ(seen.copyLabel, plat::LoadString(7021));
  EXPECT_EQ(seen.title, plat::LoadString(7020));
  EXPECT_FALSE(seen.title.empty());
}

TEST_F(ComponentsTest, TheCopyButtonPutsTheListOnTheClipboard) {
  vlmtest::App();
  // A known text goes in first, so that finding the list afterwards proves the button wrote it.
  QGuiApplication::clipboard()->setText("before");
  Seen seen;
  RunDialog(folder_.string(), &seen, [](CComponentsDlg& dialog) {
    qobject_cast<QPushButton*>(dialog.GetDlgItem(CComponentsDlg::kCopyButtonId))->click();
  });
  ComponentList list;
  list.Scan(folder_.string());
  // Read after the dialog has gone, so the text must outlast the dialog that put it there.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), list.CopyText());
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("text/plain"));
}

TEST_F(ComponentsTest, AnEmptyListLeavesTheClipboardAlone) {
  vlmtest::App();
  QGuiApplication::clipboard()->setText("before");
  Seen seen;
  RunDialog(env_.path("empty").string(), &seen, [](CComponentsDlg& dialog) {
    qobject_cast<QPushButton*>(dialog.GetDlgItem(CComponentsDlg::kCopyButtonId))->click();
  });
  // Zero, not -1: the dialog really ran over an empty list, which makes the unchanged clipboard
  // below meaningful.
  EXPECT_EQ(seen.rows, 0);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
}

TEST_F(ComponentsTest, ShowComponentsDlgRunsTheDialogOverItsParentAndTakesItDown) {
  vlmtest::App();
  vlmtest::EnglishLibrary english;
  QWidget parent;
  std::string title;
  bool overParent = false;
  // Queued before the blocking call, as in RunDialog. If no modal window is up, the title stays
  // empty and the checks below fail.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    title = modal->windowTitle().toStdString();
    overParent = modal->parentWidget() == &parent;
    // Closes the window itself instead of pressing OK, so this way out must end the modal loop
    // too.
    modal->close();
  });
  ShowComponentsDlg(&parent);
  EXPECT_EQ(title, plat::LoadString(7020));
  EXPECT_TRUE(overParent);
  // No event loop runs at this point, so widgets waiting for deleteLater would still exist and be
  // taken for leftovers. Sending the deferred deletions by hand clears them first.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->windowTitle().toStdString(), title) << "a dialog is left over";
}

// A picture of the dialog over the built program folder, for a person to look at. Under Xvfb
// (QT_QPA_PLATFORM=xcb) it is read back from the screen; VLM_SCREENSHOT_DIR names where it goes.
TEST(ComponentsScreenshot, TheDialogAsAPersonSeesIt) {
  vlmtest::App();
  vlmtest::EnglishLibrary english;
  QImage picture;
  bool window = false;
  CComponentsDlg dialog;
  dialog.folder = vlmtest::BinDir().string();
  // The delay gives the window time to be shown and painted before it is read from the screen.
  QTimer::singleShot(300, [&] {
    QWidget* w = dialog.GetWidget();
    window = w && w->isWindow();
    if (w) picture = vlmtest::GrabFromScreen(w);
    dialog.EndDialog(plat::IDOK);
  });
  dialog.DoModal();
  EXPECT_TRUE(window);
  ASSERT_FALSE(picture.isNull());
  EXPECT_GT(picture.width(), 300);
  // Without the variable the picture is only checked and no file is written.
  if (const char* dir = std::getenv("VLM_SCREENSHOT_DIR")) {
    EXPECT_TRUE(vlmtest::SavePicture(picture, QString::fromLocal8Bit(dir), "components_dlg"));
  }
}

}  // namespace
