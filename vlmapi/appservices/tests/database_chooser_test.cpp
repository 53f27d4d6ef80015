// The database chooser: the names it proposes, the decisions of its commands over a scripted
// port, the dialog with its window mapping and publish mutex, and the real port against real
// catalogs, backups and files.
#include <sys/stat.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "plat/resources/resources.h"
#include "plat/storage/storage_types.h"
#include "plat/sync/named_mutex.h"
#include "plat/sync/unique_handle.h"
#include "plat/text/format.h"
#include "plat/ui/common_dialogs.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "plat/win32_errors.h"
#include "vlmapi/backup_file.h"
#include "vlmapi/database_chooser_dlg.h"
#include "vlmapi/result_details_dlg.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

namespace fs = std::filesystem;
using plat::HRESULT;
using vlmapi::ChooserOutcome;
using vlmapi::DatabaseChooserModel;

// ---- Names ----

TEST(ChooserNamesTest, PlainFileNames) {
  struct Case {
    // A std::string and not a C string, so that the case with a zero byte in the middle keeps all
    // three characters.
    std::string name;
    bool plain;
  } cases[] = {
      {"Music.tkb", true}, {"a", true},          {"", false},         {".", false},
      {"..", false},       {"a/b.tkb", false},   {"a\\b.tkb", false}, {"C:x.tkb", false},
      {"...", true},       {std::string("a\0b", 3), false},
  };
  // Backslash and colon are refused although Linux allows them in file names, while "..." passes
  // because only "." and ".." are special.
  for (const Case& c : cases) EXPECT_EQ(vlmapi::IsPlainFileName(c.name), c.plain) << c.name;
}

TEST(ChooserNamesTest, DatedBackupNames) {
  struct Case {
    const char* stem;
    // The part before the date, or empty when the stem does not end in a date. Only the last three
    // parts are taken off, so "My_Music_Dec_31_99" keeps the underscore in its name, and
    // "x_Jan_1_2" shows that one digit is enough.
    const char* base;
  } cases[] = {
      {"Jazz_Mar_05_24", "Jazz"},
      {"My_Music_Dec_31_99", "My_Music"},
      {"x_Jan_1_2", "x"},
      {"_Mar_05_24", ""},         // no name before the date
      {"Jazz_mar_05_24", ""},     // the month starts with a capital
      {"Jazz_MAR_05_24", ""},     // and goes on in small letters
      {"Jazz_Mar_05_", ""},       // digits are needed
      {"Jazz_Mar__24", ""},
      {"Jazz-Mar_05_24", ""},
      {"JazzMar_05_24", ""},
      {"Jazz_Mar_05_24x", ""},
      {"Jazz_Ma_05_24", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(vlmapi::DatedBackupBaseName(c.stem), c.base) << c.stem;
}

TEST(ChooserNamesTest, RestoreCatalogNames) {
  struct Case {
    const char* source;
    const char* backupName;
    // The choice goes in three steps: the name stored in the backup if it is plain, then the name
    // before a date in the source's file name, then the fallback. Only the last extension is
    // removed before looking for a date, so "Jazz_Mar_05_24.old" no longer ends in one.
    const char* expected;
  } cases[] = {
      {"/b/anything.vbk", "Home.tkb", "Home.tkb"},
      {"/b/Jazz_Mar_05_24.vbk", "Home.tkb", "Home.tkb"},       // the backup's own name first
      {"/b/Jazz_Mar_05_24.vbk", "", "Jazz.tkb"},
      {"/b/Jazz_Mar_05_24.vbk", "../x.tkb", "Jazz.tkb"},       // a name that is not plain is ignored
      {"/b/Jazz_Mar_05_24.vbk", "C:x.tkb", "Jazz.tkb"},
      {"/b/Jazz_Mar_05_24", "", "Jazz.tkb"},
      {"/b.d/Jazz_Mar_05_24.old.vbk", "", "Fallback.tkb"},
      {"/b/holiday.vbk", "", "Fallback.tkb"},
      {"/b/holiday.vbk", "..", "Fallback.tkb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vlmapi::RestoreCatalogName(c.source, c.backupName, "Fallback.tkb"), c.expected) << c.source;
  }
}

TEST(ChooserNamesTest, CoversFolders) {
  EXPECT_EQ(vlmapi::CoversFolderFor("/home/u/Music/My Music.tkb"), "/home/u/Music/My Music_covers/");
  EXPECT_EQ(vlmapi::CoversFolderFor("/m/a.b.tkb"), "/m/a.b_covers/");
  // The dot in the folder "/m.d" must not be taken for the start of an extension.
  EXPECT_EQ(vlmapi::CoversFolderFor("/m.d/noext"), "/m.d/noext_covers/");
  EXPECT_EQ(vlmapi::CoversFolderFor("bare.tkb"), "bare_covers/");
}

TEST(ChooserNamesTest, FontSizes) {
  struct Case {
    // The expected numbers fit a caption of one and a half times the base and a title of one and a
    // quarter times that caption, each rounded down: 13 gives 19.5, so 19, and then 23.75, so 23.
    int base, caption, title;
  } cases[] = {{12, 18, 22}, {13, 19, 23}, {16, 24, 30}, {1, 1, 1}};
  for (const Case& c : cases) {
    const auto sizes = vlmapi::ComputeChooserFontSizes(c.base);
    EXPECT_EQ(sizes.caption, c.caption) << c.base;
    EXPECT_EQ(sizes.title, c.title) << c.base;
  }
}

// ---- The commands over a scripted port ----

// Answers from queues and writes down every call in order.
class ScriptedPort final : public vlmapi::ChooserPort {
 public:
  std::deque<std::string> files;  // answers of the file dialogs, in order ("" cancels)
  std::deque<int> answers;        // answers of the questions
  std::map<std::string, std::string> backups;  // backup path -> catalog name in it
  // FileExists compares these strings exactly, and the disk is not touched.
  std::vector<std::string> existing;
  // An empty string stands for a user without a music folder, which makes the model ask for a
  // target instead.
  std::string music = "/music";
  HRESULT createResult = plat::S_OK;
  HRESULT checkResult = plat::S_OK;
  plat::BOOL restoreResult = plat::TRUE;
  // 0 is success; another value is handed to ShowFailure as the system error.
  plat::DWORD copyResult = 0;
  // Holds the file dialogs, questions, failures and the calls that act on catalogs. Plain lookups
  // (MyMusicFolder, FileExists, ReadBackupInfo, Text, ErrorText) are left out, so the expected
  // lists do not depend on how often the model makes them.
  std::vector<std::string> calls;

  std::string ChooseNewFileName(const std::string& initial) override { return File("save(" + initial + ")"); }
  std::string ChooseCatalogToOpen() override { return File("open catalog"); }
  std::string ChooseRestoreSource() override { return File("open backup"); }
  std::string MyMusicFolder() override { return music; }
  bool FileExists(const std::string& path) override {
    return std::find(existing.begin(), existing.end(), path) != existing.end();
  }
  int Ask(const std::string& text, plat::UINT type) override {
    calls.push_back("ask(" + text + ")" + std::to_string(type));
    // A question the script did not foresee is answered with Cancel. It still lands in calls, so
    // the comparison in RunCases shows it.
    const int answer = answers.empty() ? plat::IDCANCEL : answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }
  HRESULT CreateCatalog(const std::string& path) override {
    calls.push_back("create(" + path + ")");
    return createResult;
  }
  HRESULT CheckCatalog(const std::string& path) override {
    calls.push_back("check(" + path + ")");
    return checkResult;
  }
  plat::BOOL ReadBackupInfo(const std::string& path, std::string* name) override {
    auto it = backups.find(path);
    // A path missing from backups counts as no backup: the name is cleared and the result is
    // false. That is what sends the Restore cases with a .tkb source down the copying path.
    if (name) *name = it == backups.end() ? "" : it->second;
    return it != backups.end();
  }
  plat::BOOL RestoreBackup(const std::string& target, const std::string& covers, const std::string& source) override {
    calls.push_back("restore(" + target + "," + covers + "," + source + ")");
    return restoreResult;
  }
  plat::DWORD CopyCatalogFile(const std::string& source, const std::string& target) override {
    calls.push_back("copy(" + source + "," + target + ")");
    return copyResult;
  }
  void ShowFailure(plat::UINT row, HRESULT code) override {
    calls.push_back("failure(" + std::to_string(row) + "," + std::to_string(code) + ")");
  }
  std::string Text(plat::UINT id) override {
    // Short templates replace the real resource texts, so the expected questions can be written
    // out in the cases. %1 and %2 are filled in by the model.
    switch (id) {
      case vlmapi::kCatalogErrorText: return "cannot use %1: %2";
      case vlmapi::kCatalogExistsText: return "%1 exists, open it?";
      case vlmapi::kRestoreTargetExistsText: return "%1 exists, overwrite?";
      case vlmapi::kRestoredText: return "restored to %1";
      case vlmapi::kRestoredCatalogNameText: return "Restored.tkb";
      default: return "text " + std::to_string(id);
    }
  }
  std::string ErrorText(HRESULT code) override { return "error " + std::to_string(code); }

 private:
  std::string File(const std::string& call) {
    calls.push_back(call);
    // An empty queue answers like a cancelled dialog, so a command that opens one dialog too many
    // still comes to an end.
    std::string answer = files.empty() ? "" : files.front();
    if (!files.empty()) files.pop_front();
    return answer;
  }
};

constexpr plat::UINT kStop = plat::MB_OK | plat::MB_ICONSTOP;
constexpr plat::UINT kYesNo = plat::MB_YESNO | plat::MB_ICONQUESTION;
constexpr plat::UINT kYesNoCancel = plat::MB_YESNOCANCEL | plat::MB_ICONEXCLAMATION;
// Builds the same string that ScriptedPort::Ask records; the two must change together. With the
// type in it, a wrong icon or set of buttons also fails a case.
std::string Ask(const std::string& text, plat::UINT type) { return "ask(" + text + ")" + std::to_string(type); }

struct CommandCase {
  const char* what;
  // Sets up the port before the command runs.
  std::function<void(ScriptedPort&)> script;
  // 0 means that nothing was chosen and the dialog stays open; otherwise it is the id the dialog
  // ends with.
  int result;
  std::string path;
  std::string message;
  std::vector<std::string> calls;
};

void RunCases(ChooserOutcome (DatabaseChooserModel::*command)(), const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    // Each case gets a fresh port, so no leftover answer or recorded call reaches the next one.
    ScriptedPort port;
    c.script(port);
    DatabaseChooserModel model(port);
    const ChooserOutcome outcome = (model.*command)();
    EXPECT_EQ(outcome.result, c.result) << c.what;
    EXPECT_EQ(outcome.path, c.path) << c.what;
    EXPECT_EQ(outcome.message, c.message) << c.what;
    // Comparing the whole list checks the order too, for instance that the overwrite question
    // comes before the restore.
    EXPECT_EQ(port.calls, c.calls) << c.what;
    // Leftover answers mean that the command asked less often than the case says, which the
    // outcome alone might not show.
    EXPECT_TRUE(port.files.empty() && port.answers.empty()) << c.what << ": the script was not used up";
  }
}

TEST(ChooserCommandsTest, New) {
  const HRESULT denied = plat::STG_E_ACCESSDENIED;
  // An existing file picked here ends with the Open id, not the New id: it is checked and opened
  // as it is, and no create call may appear for it.
  RunCases(&DatabaseChooserModel::OnNew, {
      {"cancelled", [](ScriptedPort& p) { p.files = {""}; }, 0, "", "", {"save()"}},
      {"a new file is created", [](ScriptedPort& p) { p.files = {"/m/new.tkb"}; }, vlmapi::kChooserNewId, "/m/new.tkb",
       "", {"save()", "create(/m/new.tkb)"}},
      {"creating fails: the error names the file and the dialog stays",
       [&](ScriptedPort& p) {
         p.files = {"/m/new.tkb"};
         p.createResult = denied;
         // The error box goes through Ask like a question does, so it uses up an answer as well.
         p.answers = {plat::IDOK};
       },
       0, "", "", {"save()", "create(/m/new.tkb)", Ask("cannot use /m/new.tkb: error " + std::to_string(denied), kStop)}},
      {"an existing file and No leaves the dialog open",
       [](ScriptedPort& p) {
         p.files = {"/m/old.tkb"};
         // The path is given twice on purpose: as the answer of the save dialog and as a file that
         // FileExists finds.
         p.existing = {"/m/old.tkb"};
         p.answers = {plat::IDNO};
       },
       0, "", "", {"save()", Ask("/m/old.tkb exists, open it?", kYesNo)}},
      {"an existing file and Yes checks it and opens it",
       [](ScriptedPort& p) {
         p.files = {"/m/old.tkb"};
         p.existing = {"/m/old.tkb"};
         p.answers = {plat::IDYES};
       },
       vlmapi::kChooserOpenId, "/m/old.tkb", "", {"save()", Ask("/m/old.tkb exists, open it?", kYesNo), "check(/m/old.tkb)"}},
      {"an existing file that is no catalog",
       [&](ScriptedPort& p) {
         p.files = {"/m/old.tkb"};
         p.existing = {"/m/old.tkb"};
         // The answers are used in order: Yes to opening the existing file, then OK on the error
         // box after the check has failed.
         p.answers = {plat::IDYES, plat::IDOK};
         p.checkResult = denied;
       },
       0, "", "",
       {"save()", Ask("/m/old.tkb exists, open it?", kYesNo), "check(/m/old.tkb)",
        Ask("cannot use /m/old.tkb: error " + std::to_string(denied), kStop)}},
  });
}

TEST(ChooserCommandsTest, Open) {
  RunCases(&DatabaseChooserModel::OnOpen, {
      {"cancelled", [](ScriptedPort& p) { p.files = {""}; }, 0, "", "", {"open catalog"}},
      {"a catalog that opens", [](ScriptedPort& p) { p.files = {"/m/a.tkb"}; }, vlmapi::kChooserOpenId, "/m/a.tkb", "",
       {"open catalog", "check(/m/a.tkb)"}},
      {"a file that does not open",
       [](ScriptedPort& p) {
         p.files = {"/m/a.tkb"};
         // The check alone fails here. The path was picked in the dialog, yet the outcome's path
         // must stay empty, as the catalog cannot be used.
         p.checkResult = plat::E_FAIL;
         p.answers = {plat::IDOK};
       },
       0, "", "", {"open catalog", "check(/m/a.tkb)", Ask("cannot use /m/a.tkb: error " + std::to_string(plat::E_FAIL), kStop)}},
  });
}

TEST(ChooserCommandsTest, Restore) {
  const std::string restoredTo = "restored to /music/Home.tkb";
  RunCases(&DatabaseChooserModel::OnRestore, {
      {"cancelled", [](ScriptedPort& p) { p.files = {""}; }, 0, "", "", {"open backup"}},
      {"a backup goes to the music folder under its own catalog name",
       [](ScriptedPort& p) {
         p.files = {"/b/x.vbk"};
         // This entry makes the source a real backup and gives it the catalog name "Home.tkb"; the
         // covers folder is derived from the target, not from the source.
         p.backups = {{"/b/x.vbk", "Home.tkb"}};
       },
       vlmapi::kChooserRestoreId, "/music/Home.tkb", restoredTo,
       {"open backup", "restore(/music/Home.tkb,/music/Home_covers/,/b/x.vbk)"}},
      {"a failed restore keeps the dialog open",
       [](ScriptedPort& p) {
         p.files = {"/b/x.vbk"};
         p.backups = {{"/b/x.vbk", "Home.tkb"}};
         // The expected calls end with the restore: after a failed one the model adds neither a
         // question nor a failure message of its own.
         p.restoreResult = plat::FALSE;
       },
       0, "", "", {"open backup", "restore(/music/Home.tkb,/music/Home_covers/,/b/x.vbk)"}},
      {"a dated copy of a catalog is copied under the name before the date",
       [](ScriptedPort& p) { p.files = {"/b/Jazz_Mar_05_24.tkb"}; }, vlmapi::kChooserRestoreId, "/music/Jazz.tkb",
       "restored to /music/Jazz.tkb", {"open backup", "copy(/b/Jazz_Mar_05_24.tkb,/music/Jazz.tkb)"}},
      {"any other name proposes the default name", [](ScriptedPort& p) { p.files = {"/b/old.tkb"}; },
       vlmapi::kChooserRestoreId, "/music/Restored.tkb", "restored to /music/Restored.tkb",
       {"open backup", "copy(/b/old.tkb,/music/Restored.tkb)"}},
      {"a failed copy shows the details with the system error",
       [](ScriptedPort& p) {
         p.files = {"/b/old.tkb"};
         // The code must reach ShowFailure unchanged, next to the text id for a failed restore.
         p.copyResult = plat::ERROR_DISK_FULL;
       },
       0, "", "",
       {"open backup", "copy(/b/old.tkb,/music/Restored.tkb)",
        "failure(" + std::to_string(vlmapi::kRestoreFailedText) + "," + std::to_string(plat::ERROR_DISK_FULL) + ")"}},
      {"without a music folder a save dialog asks where, starting with the name",
       [](ScriptedPort& p) {
         p.music = "";
         // The first answer is for the backup dialog, the second for the save dialog. The covers
         // folder follows the place chosen there.
         p.files = {"/b/x.vbk", "/elsewhere/Home.tkb"};
         p.backups = {{"/b/x.vbk", "Home.tkb"}};
       },
       vlmapi::kChooserRestoreId, "/elsewhere/Home.tkb", "restored to /elsewhere/Home.tkb",
       {"open backup", "save(Home.tkb)", "restore(/elsewhere/Home.tkb,/elsewhere/Home_covers/,/b/x.vbk)"}},
      {"without a music folder, cancelling the save dialog ends it",
       [](ScriptedPort& p) {
         p.music = "";
         // No backup entry and no date in the name, so the save dialog starts with the default
         // "Restored.tkb".
         p.files = {"/b/x.vbk", ""};
       },
       0, "", "", {"open backup", "save(Restored.tkb)"}},
      {"an existing target and Yes overwrites",
       [](ScriptedPort& p) {
         p.files = {"/b/x.vbk"};
         p.backups = {{"/b/x.vbk", "Home.tkb"}};
         p.existing = {"/music/Home.tkb"};
         // Yes keeps the proposed target, so no save dialog appears and the restore follows
         // directly.
         p.answers = {plat::IDYES};
       },
       vlmapi::kChooserRestoreId, "/music/Home.tkb", restoredTo,
       {"open backup", Ask("/music/Home.tkb exists, overwrite?", kYesNoCancel),
        "restore(/music/Home.tkb,/music/Home_covers/,/b/x.vbk)"}},
      {"an existing target and No asks for another name",
       [](ScriptedPort& p) {
         p.files = {"/b/x.vbk", "/music/Other.tkb"};
         p.backups = {{"/b/x.vbk", "Home.tkb"}};
         p.existing = {"/music/Home.tkb"};
         // No refuses this target and not the whole command: the save dialog opens with the same
         // proposed name, and the restore goes to the new place.
         p.answers = {plat::IDNO};
       },
       vlmapi::kChooserRestoreId, "/music/Other.tkb", "restored to /music/Other.tkb",
       {"open backup", Ask("/music/Home.tkb exists, overwrite?", kYesNoCancel), "save(Home.tkb)",
        "restore(/music/Other.tkb,/music/Other_covers/,/b/x.vbk)"}},
      {"No, then cancelling the save dialog restores nothing",
       [](ScriptedPort& p) {
         p.files = {"/b/x.vbk", ""};
         p.backups = {{"/b/x.vbk", "Home.tkb"}};
         p.existing = {"/music/Home.tkb"};
         p.answers = {plat::IDNO};
       },
       0, "", "", {"open backup", Ask("/music/Home.tkb exists, overwrite?", kYesNoCancel), "save(Home.tkb)"}},
      {"Cancel restores nothing",
       [](ScriptedPort& p) {
         p.files = {"/b/x.vbk"};
         p.backups = {{"/b/x.vbk", "Home.tkb"}};
         p.existing = {"/music/Home.tkb"};
         // Unlike No, Cancel ends the command at once; no save dialog may follow.
         p.answers = {plat::IDCANCEL};
       },
       0, "", "", {"open backup", Ask("/music/Home.tkb exists, overwrite?", kYesNoCancel)}},
  });
}

// ---- The dialog ----

// Tries to take a named mutex for a moment: prints "got" (and lets it go) or "busy".
VLMTEST_CHILD_ROLE(try_mutex) {
  // A mutex that exists under this name is opened instead of made anew, and FALSE means not asking
  // for ownership yet.
  plat::UniqueHandle mutex(plat::CreateMutex(args.at(0).c_str(), plat::FALSE));
  const plat::DWORD wait = plat::WaitForSingleObject(mutex.Get(), 200);
  // An abandoned mutex counts as taken too: the wait gives ownership in that case as well, so it
  // must be released the same way.
  const bool got = wait == plat::WAIT_OBJECT_0 || wait == plat::WAIT_ABANDONED;
  if (got) plat::ReleaseMutex(mutex.Get());
  std::printf("%s\n", got ? "got" : "busy");
  std::fflush(stdout);
  return 0;
}

std::string TryMutex(const std::string& name) {
  // The attempt needs another process, because a mutex lets the thread that already owns it take
  // it again; asking from the test's own thread would not show "busy". The answer comes back with
  // its line end.
  auto child = vlmtest::ChildProcess::SpawnRole("try_mutex", {name});
  child.Wait();
  return child.output();
}

class ChooserDialogTest : public vlmtest::IsolatedTest {
 protected:
  // Qt needs its application object before the first widget is made.
  void SetUp() override { vlmtest::App(); }

  // Runs the dialog; `during` runs once it is up (a dialog still open after it ends with 99).
  int Run(vlmapi::CDatabaseChooserDlg& dialog, std::function<void()> during) {
    // The context object of both timers. When Run returns it is destroyed, and a timer still
    // pending goes with it, so the ten-second one cannot reach a dialog that is gone.
    QObject guard;
    QTimer::singleShot(10000, &guard, [&] { dialog.EndDialog(99); });
    // A timer of 0 fires once the event loop turns, which is inside DoModal, so `during` finds the
    // dialog running.
    QTimer::singleShot(0, &guard, [&] { during(); });
    return static_cast<int>(dialog.DoModal());
  }

  static void Click(vlmapi::CDatabaseChooserDlg& dialog, int id) {
    // A control that is missing or is no push button is passed over in silence, and Qt ignores
    // click() on a disabled button.
    if (auto* button = qobject_cast<QPushButton*>(dialog.GetDlgItem(id))) button->click();
  }

  vlmtest::EnglishLibrary english_;
};

TEST_F(ChooserDialogTest, ACommandThatChoosesEndsTheDialogWithItsResult) {
  struct Case {
    int button;
    std::function<void(ScriptedPort&)> script;
    int result;
    std::string path;
    std::string message;
  } cases[] = {
      {vlmapi::kChooserNewId, [](ScriptedPort& p) { p.files = {"/m/n.tkb"}; }, vlmapi::kChooserNewId, "/m/n.tkb", ""},
      {vlmapi::kChooserOpenId, [](ScriptedPort& p) { p.files = {"/m/o.tkb"}; }, vlmapi::kChooserOpenId, "/m/o.tkb", ""},
      {vlmapi::kChooserRestoreId, [](ScriptedPort& p) { p.files = {"/b/r.tkb"}; }, vlmapi::kChooserRestoreId,
       "/music/Restored.tkb", "restored to /music/Restored.tkb"},
  };
  for (const Case& c : cases) {
    // The port must outlive the dialog that points to it, so it is declared first.
    ScriptedPort port;
    c.script(port);
    vlmapi::CDatabaseChooserDlg dialog(nullptr);
    dialog.SetPort(&port);
    // The click runs the model's command through the scripted port, and its outcome becomes the
    // dialog's result, path and message. The Restore source is not listed as a backup, so that
    // case takes the copying path.
    EXPECT_EQ(Run(dialog, [&] { Click(dialog, c.button); }), c.result);
    EXPECT_EQ(dialog.path, c.path);
    EXPECT_EQ(dialog.message, c.message);
  }
}

TEST_F(ChooserDialogTest, ACommandThatChoosesNothingLeavesItOpen) {
  ScriptedPort port;
  // One cancelled file dialog for New and one for Open. The click on Search adds no call, as the
  // expected list shows.
  port.files = {"", ""};
  vlmapi::CDatabaseChooserDlg dialog(nullptr);
  dialog.SetPort(&port);
  bool stillOpen = false;
  EXPECT_EQ(Run(dialog,
                [&] {
                  Click(dialog, vlmapi::kChooserNewId);
                  Click(dialog, vlmapi::kChooserOpenId);
                  Click(dialog, vlmapi::kChooserSearchId);
                  // Noted while the dialog is up, since after DoModal it would be closed in either
                  // case.
                  stillOpen = dialog.IsCreated();
                  Click(dialog, plat::IDCANCEL);
                }),
            plat::IDCANCEL);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(port.calls, (std::vector<std::string>{"save()", "open catalog"}));
  EXPECT_EQ(dialog.path, "");
}

TEST_F(ChooserDialogTest, PublishesItsWindowAndHandsOverTheMutexWhileOpen) {
  const std::string mutexName = "TestChooserPublishMutex";
  // TRUE makes this thread the owner from the start, the state the dialog expects of its caller.
  plat::UniqueHandle mutex(plat::CreateMutex(mutexName.c_str(), plat::TRUE));
  ASSERT_TRUE(mutex);
  EXPECT_EQ(TryMutex(mutexName), "busy\n") << "the caller holds it before the dialog";
  vlmapi::CDatabaseChooserDlg dialog(nullptr);
  dialog.publishMutex = mutex.Get();
  plat::DWORD published = 0;
  bool found = false;
  std::string duringRun;
  Run(dialog, [&] {
    found = vlmapi::ReadPublishedWindowId(vlmapi::kBrowserMappingName, &published);
    // Another process can take the mutex at this point, so the dialog must have let it go by the
    // time its event loop runs.
    duringRun = TryMutex(mutexName);
    Click(dialog, plat::IDCANCEL);
  });
  EXPECT_TRUE(found);
  EXPECT_NE(published, 0u);
  EXPECT_EQ(duringRun, "got\n") << "the dialog lets the mutex go once it is published";
  EXPECT_FALSE(vlmapi::ReadPublishedWindowId(vlmapi::kBrowserMappingName, &published)) << "withdrawn at the end";
  EXPECT_EQ(TryMutex(mutexName), "busy\n") << "the dialog took the mutex back";
  // Releasing works only for the thread that owns the mutex, so success shows that it came back to
  // this very thread.
  EXPECT_TRUE(plat::ReleaseMutex(mutex.Get())) << "and the caller owns it again";
}

TEST_F(ChooserDialogTest, TitleAndCaptionsUseTheLargerBoldFonts) {
  vlmapi::CDatabaseChooserDlg dialog(nullptr);
  Run(dialog, [&] {
    // QFontInfo gives the size really in use, whereas QFont::pixelSize() is -1 for a font set in
    // points.
    const int base = QFontInfo(dialog.GetWidget()->font()).pixelSize();
    const auto sizes = vlmapi::ComputeChooserFontSizes(base);
    auto* title = qobject_cast<QLabel*>(dialog.GetDlgItem(vlmapi::kChooserTitleId));
    EXPECT_EQ(title->font().pixelSize(), sizes.title);
    EXPECT_TRUE(title->font().bold());
    for (int id : {vlmapi::kChooserNewCaptionId, vlmapi::kChooserOpenCaptionId, vlmapi::kChooserRestoreCaptionId}) {
      auto* caption = qobject_cast<QLabel*>(dialog.GetDlgItem(id));
      EXPECT_EQ(caption->font().pixelSize(), sizes.caption) << id;
      EXPECT_FALSE(caption->text().isEmpty()) << id;
    }
    EXPECT_FALSE(dialog.GetDlgItem(vlmapi::kChooserSearchId)->isEnabled());
    // The button must be a child inside the dialog and not a window of its own.
    EXPECT_FALSE(dialog.GetDlgItem(vlmapi::kChooserNewId)->isWindow());
    Click(dialog, plat::IDCANCEL);
  });
}

// ---- The real port ----

class SystemPortTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    vlmtest::App();
    port_ = vlmapi::MakeSystemChooserPort(nullptr);
  }
  std::string Path(const std::string& name) const { return env_.path(name).string(); }

  vlmtest::EnglishLibrary english_;
  std::unique_ptr<vlmapi::ChooserPort> port_;
};

TEST_F(SystemPortTest, ACopiedCatalogIsWritableAndAFailedCopyChangesNothing) {
  vlmtest::WriteFile(Path("src.tkb"), "SOURCE BYTES");
  ::chmod(Path("src.tkb").c_str(), 0444);
  EXPECT_EQ(port_->CopyCatalogFile(Path("src.tkb"), Path("copy.tkb")), 0u);
  EXPECT_EQ(vlmtest::ReadFile(Path("copy.tkb")), "SOURCE BYTES");
  struct stat sb{};
  ASSERT_EQ(::stat(Path("copy.tkb").c_str(), &sb), 0);
  // The source was set to 0444, so a copy that took over its mode would not be writable for the
  // user.
  EXPECT_NE(sb.st_mode & S_IWUSR, 0u) << "the read-only state is cleared";

  vlmtest::WriteFile(Path("target.tkb"), "TARGET");
  // A missing source must be noticed before the target is opened for writing; otherwise the old
  // target would already be emptied.
  EXPECT_EQ(port_->CopyCatalogFile(Path("missing.tkb"), Path("target.tkb")), plat::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(vlmtest::ReadFile(Path("target.tkb")), "TARGET");
  // "./target.tkb" is the same file under another spelling, so comparing the two strings would not
  // be enough to notice it.
  EXPECT_EQ(port_->CopyCatalogFile(Path("target.tkb"), Path("./target.tkb")), plat::ERROR_SHARING_VIOLATION);
  EXPECT_EQ(vlmtest::ReadFile(Path("target.tkb")), "TARGET") << "a file copied onto itself is not emptied";
}

// A catalog reached through a link is restored from a copy where it is, as a restore from a backup
// does: the link stays a link, and the file it names gets the copy.
TEST_F(SystemPortTest, ACopyOntoALinkGoesToTheFileItNamesAndTheLinkStays) {
  vlmtest::WriteFile(Path("src.tkb"), "SOURCE BYTES");
  struct Case {
    const char* what;
    const char* folder;
    std::string link;  // what the link at <folder>/cat.tkb says
    std::string real;  // the file it leads to, under the case's folder
  } cases[] = {
      {"a link to a file beside it", "beside", "real.tkb", "real.tkb"},
      {"a link to a file in another folder", "elsewhere", Path("elsewhere/store/real.tkb"), "store/real.tkb"},
      {"a link to a link", "chain", "middle.tkb", "real.tkb"},
  };
  for (const Case& c : cases) {
    const fs::path folder = env_.path(c.folder);
    vlmtest::WriteFile(folder / c.real, "OLD CATALOG");
    // Makes the chain cat.tkb to middle.tkb to real.tkb. A relative link is resolved from the
    // folder it lies in.
    if (std::string(c.folder) == "chain") fs::create_symlink(c.real, folder / "middle.tkb");
    const fs::path target = folder / "cat.tkb";
    fs::create_symlink(c.link, target);

    EXPECT_EQ(port_->CopyCatalogFile(Path("src.tkb"), target.string()), 0u) << c.what;
    EXPECT_TRUE(fs::is_symlink(target)) << c.what << ": the link was replaced";
    // With the error code, a link that was replaced by a file gives an empty path and a failed
    // comparison instead of an exception that ends the test.
    std::error_code unread;
    EXPECT_EQ(fs::read_symlink(target, unread).string(), c.link) << c.what;
    EXPECT_EQ(vlmtest::ReadFile(folder / c.real), "SOURCE BYTES") << c.what;
    // symlink_status looks at the entry itself, so this shows that the file at the end is still a
    // regular file and did not become a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / c.real))) << c.what;
  }
}

TEST_F(SystemPortTest, CatalogsAreCreatedAndCheckedThroughTheEngine) {
  EXPECT_EQ(port_->CreateCatalog(Path("made.tkb")), plat::S_OK);
  EXPECT_EQ(port_->CheckCatalog(Path("made.tkb")), plat::S_OK);
  vlmtest::WriteFile(Path("junk.tkb"), "not a catalog at all");
  // Only failure is required here; which code the engine gives for junk or for a missing file is
  // left open.
  EXPECT_TRUE(plat::FAILED(port_->CheckCatalog(Path("junk.tkb"))));
  EXPECT_TRUE(plat::FAILED(port_->CheckCatalog(Path("missing.tkb"))));
}

// The whole way, as a user goes it: the chooser restores a real backup into the music folder.
TEST_F(SystemPortTest, TheChooserRestoresABackupIntoTheMusicFolder) {
  const fs::path music = env_.path("home/Music");
  fs::create_directories(music);
  // user-dirs.dirs is where the desktop's user folders are configured, so this entry makes the new
  // folder the music folder.
  vlmtest::WriteFile(fs::path(std::getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs",
                     "XDG_MUSIC_DIR=\"" + music.string() + "\"\n");
  // The catalog is closed before it is backed up, so that the backup and the comparison at the end
  // read a finished file.
  NewCatalog("Home.tkb")->Close();
  vlmtest::WriteFile(env_.path("Home_covers/c1.jpg"), "cover one");
  ASSERT_EQ(vlmapi::WriteBackup(Path("Home.tkb").c_str(), Path("Home_covers/").c_str(), Path("saved.vbk").c_str(),
                                plat::TRUE),
            plat::S_OK);

  auto previous = plat::SetCommonDialogResponder([&](const plat::CommonDialogRequest& request) {
    plat::CommonDialogAnswer answer;
    // Open dialogs get the backup's path and other kinds are cancelled, so an unexpected save
    // dialog would end the command with no result.
    answer.ok = request.kind == plat::CommonDialogKind::Open;
    if (answer.ok) answer.paths = {Path("saved.vbk")};
    return answer;
  });
  // No port is set here, so the dialog works through its own real one.
  vlmapi::CDatabaseChooserDlg dialog(nullptr);
  QObject guard;
  QTimer::singleShot(10000, &guard, [&] { dialog.EndDialog(99); });
  QTimer::singleShot(0, &guard, [&] {
    if (auto* button = qobject_cast<QPushButton*>(dialog.GetDlgItem(vlmapi::kChooserRestoreId))) button->click();
  });
  const int result = static_cast<int>(dialog.DoModal());
  // The responder captures this test object, so the previous one is put back before the test ends.
  plat::SetCommonDialogResponder(previous);

  EXPECT_EQ(result, vlmapi::kChooserRestoreId);
  // The name comes from inside the backup: the file is called saved.vbk, and by its name alone it
  // would have received the default name.
  EXPECT_EQ(dialog.path, (music / "Home.tkb").string());
  EXPECT_EQ(dialog.message, plat::FormatPlaceholders(plat::LoadString(vlmapi::kRestoredText), dialog.path));
  // Byte for byte the same as the original, which also shows that the backup left the source
  // catalog in place.
  EXPECT_EQ(vlmtest::ReadFile(music / "Home.tkb"), vlmtest::ReadFile(env_.path("Home.tkb")));
  EXPECT_EQ(vlmtest::ReadFile(music / "Home_covers" / "c1.jpg"), "cover one");
  EXPECT_EQ(port_->CheckCatalog(dialog.path), plat::S_OK);
}

}  // namespace
