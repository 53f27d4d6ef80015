// The CD play handler, autoplay and start at log-in: registry values, desktop entries,
// mimeapps.list and the autostart folder, and putting back what was there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plat/registry/reg_key.h"
#include "plat/registry/registry.h"
#include "vlmapi/shell_registration.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

using namespace vlmapi;
namespace fs = std::filesystem;

namespace {

// A null value name reads the key's default value. A missing key and a key without a default value
// both give nullopt, while a value set to the empty string gives "", and the autoplay test relies
// on that difference.
std::optional<std::string> ClassesValue(const char* key) {
  plat::RegKey k;
  if (k.Open(plat::HKEY_CLASSES_ROOT, key) != plat::ERROR_SUCCESS) return std::nullopt;
  std::string text;
  if (k.QueryString(nullptr, &text) != plat::ERROR_SUCCESS) return std::nullopt;
  return text;
}

// Create is used instead of Open because the key may not exist yet in a fresh registry. ASSERT in
// a void helper leaves just this helper: the calling test is marked as failed but runs on.
void SetClassesValue(const char* key, const char* text) {
  plat::RegKey k;
  ASSERT_EQ(k.Create(plat::HKEY_CLASSES_ROOT, key), plat::ERROR_SUCCESS);
  ASSERT_EQ(k.SetString(nullptr, text), plat::ERROR_SUCCESS);
}

// Reads the value as raw bytes, so that the zero ending the stored string is part of what a test
// compares.
std::optional<std::vector<plat::BYTE>> RunValueBytes() {
  plat::RegKey k;
  if (k.Open(plat::HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run") != plat::ERROR_SUCCESS)
    return std::nullopt;
  std::vector<plat::BYTE> bytes;
  if (k.QueryBytes("Velmorin", &bytes) != plat::ERROR_SUCCESS) return std::nullopt;
  return bytes;
}

// Keeps a missing file (nullopt) apart from an empty one (""). The round-trip tests need this,
// since handing the role back must remove a file that registering created but leave an empty one
// in place.
std::optional<std::string> FileText(const std::string& path) {
  if (!fs::exists(path)) return std::nullopt;
  return vlmtest::ReadFile(path);
}

// GNOME's string lists, kept in memory.
class FakeDesktopSettings : public DesktopSettingsPort {
 public:
  // Cleared by a test to play a desktop without GNOME's settings.
  bool available = true;
  // Keyed by schema, a slash and the key, for example
  // "org.gnome.desktop.media-handling/autorun-x-content-ignore".
  std::map<std::string, std::vector<std::string>> lists;
  // Counts the calls to SetStringList, so a test can show that nothing was written and not merely
  // that the lists look the same.
  int writes = 0;
  bool Available() override { return available; }
  // Reading a key that was never set succeeds with an empty list, because operator[] inserts one.
  bool GetStringList(const char* schema, const char* key, std::vector<std::string>* out) override {
    *out = lists[std::string(schema) + "/" + key];
    return true;
  }
  bool SetStringList(const char* schema, const char* key, const std::vector<std::string>& values) override {
    ++writes;
    lists[std::string(schema) + "/" + key] = values;
    return true;
  }
  const std::vector<std::string>& List(const char* key) { return lists[std::string("org.gnome.desktop.media-handling/") + key]; }
};

// Points the code under test at a made-up program path and at an in-memory settings port.
// googletest builds a new fixture for each test, so the lists and the write count start afresh.
class ShellRegistrationTest : public vlmtest::IsolatedTest {
 protected:
  // The program path holds spaces on purpose: a command written without quotes around the path
  // would fail the comparisons below.
  void SetUp() override {
    program_ = env_.path("Program Files/Velmorin Player/velmorin").string();
    SetShellProgramPath(program_.c_str());
    SetDesktopSettingsPort(&desktop_);
  }
  // Runs before the fixture's members are destroyed, so the pointer to desktop_ is withdrawn while
  // the object still exists. Null also ends the path override, after which the running program's
  // own path is used.
  void TearDown() override {
    SetShellProgramPath(nullptr);
    SetDesktopSettingsPort(nullptr);
  }

  std::string program_;
  FakeDesktopSettings desktop_;
};

// --- Registry values --------------------------------------------------------------------------------

TEST_F(ShellRegistrationTest, TakingTheRoleWritesEveryClassesValueOfTheTable) {
  RegisterCdPlayHandler(kCdPlayThisProgram, nullptr);
  // Commands carry the path in quotes, while the icon values below use it bare, followed by ",7".
  const std::string q = "\"" + program_ + "\"";
  const std::map<std::string, std::string> expected = {
      {"AudioCD\\DefaultIcon", program_ + ",7"},
      {"cdafile\\DefaultIcon", program_ + ",7"},
      {"AudioCD\\shell\\play", "&Play"},
      {"AudioCD\\shell\\play\\command", q + " /autorun \"%1\""},
      {".cda", "cdafile"},
      {"cdafile\\shell\\play", "&Play"},
      {"cdafile\\shell\\play\\command", q + " /nologo \"%1\""},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(ClassesValue(key.c_str()), value) << key;
  // The autoplay verb is a switch of its own.
  EXPECT_EQ(ClassesValue("AudioCD\\shell"), std::nullopt);
}

// Each case registers its modes in order in a registry of its own and then asks once. The list
// shows that the last known mode decides, and that an unknown mode after this program's
// registration does not take the role away.
TEST_F(ShellRegistrationTest, IsCdPlayHandlerFollowsTheModeLastRegistered) {
  const std::string other = env_.path("other player/play").string();
  struct Case {
    const char* what;
    std::vector<int> modes;
    plat::BOOL expected;
  } cases[] = {
      {"nothing registered", {}, plat::FALSE},
      {"this program", {kCdPlayThisProgram}, plat::TRUE},
      {"the system player", {kCdPlaySystemPlayer}, plat::FALSE},
      {"another program", {kCdPlayOtherProgram}, plat::FALSE},
      {"this program, then the system player", {kCdPlayThisProgram, kCdPlaySystemPlayer}, plat::FALSE},
      {"this program, then another", {kCdPlayThisProgram, kCdPlayOtherProgram}, plat::FALSE},
      {"the system player, then this program", {kCdPlaySystemPlayer, kCdPlayThisProgram}, plat::TRUE},
      {"this program twice", {kCdPlayThisProgram, kCdPlayThisProgram}, plat::TRUE},
      {"this program, then an unknown mode (icons only)", {kCdPlayThisProgram, 7}, plat::TRUE},
  };
  for (const Case& c : cases) {
    vlmtest::TempEnv fresh;  // a registry and desktop of its own for each case
    // The other program's path is passed for every mode. It has an effect just for
    // kCdPlayOtherProgram, so the cases need no path of their own.
    for (int mode : c.modes) RegisterCdPlayHandler(mode, other.c_str());
    EXPECT_EQ(IsCdPlayHandler(), c.expected) << c.what;
  }
}

TEST_F(ShellRegistrationTest, CommandsAreComparedWithoutRegardToCase) {
  RegisterCdPlayHandler(kCdPlayThisProgram, nullptr);
  // Only the switch changes its case here; the path stays as registered.
  SetClassesValue("AudioCD\\shell\\play\\command", ("\"" + program_ + "\" /AUTORUN \"%1\"").c_str());
  EXPECT_EQ(IsCdPlayHandler(), plat::TRUE);
  // The command still matches at this point, so the next three checks turn on the .cda
  // association: "CDAFile" counts as "cdafile", but "wavfile" loses the role although the play
  // command is untouched.
  SetClassesValue(".cda", "CDAFile");
  EXPECT_EQ(IsCdPlayHandler(), plat::TRUE);
  SetClassesValue(".cda", "wavfile");
  EXPECT_EQ(IsCdPlayHandler(), plat::FALSE);
}

TEST_F(ShellRegistrationTest, AnotherProgramAsDefaultOnTheDesktopMeansWeAreNotTheHandler) {
  RegisterCdPlayHandler(kCdPlayThisProgram, nullptr);
  // This replaces the whole list, including the line registering had written, while the registry
  // still names this program. Being the handler therefore takes both: matching registry values and
  // no other default on the desktop.
  vlmtest::WriteFile(MimeAppsListPath(), "[Default Applications]\nx-content/audio-cdda=other-player.desktop;\n");
  EXPECT_EQ(IsCdPlayHandler(), plat::FALSE);
}

TEST_F(ShellRegistrationTest, GivingTheRoleBackLeavesCdaAndTheIconsAlone) {
  const std::string other = env_.path("Other Player/play").string();
  struct Case {
    const char* what;
    int mode;
    // The command expected under both AudioCD and cdafile. The two keys get the same text here,
    // unlike this program's own registration, where the switches differ.
    std::string command;
  } cases[] = {
      {"the system player", kCdPlaySystemPlayer, "cdplayer.exe /play %1"},
      {"another program", kCdPlayOtherProgram, "\"" + other + "\" \"%1\""},
  };
  for (const Case& c : cases) {
    vlmtest::TempEnv fresh;
    // Set before registering, so that the check below shows the value was left as it was. With no
    // earlier value, an untouched .cda would read as nullopt.
    SetClassesValue(".cda", "cdafile-of-someone-else");
    RegisterCdPlayHandler(c.mode, other.c_str());
    EXPECT_EQ(ClassesValue("AudioCD\\shell\\play\\command"), c.command) << c.what;
    EXPECT_EQ(ClassesValue("cdafile\\shell\\play\\command"), c.command) << c.what;
    EXPECT_EQ(ClassesValue("AudioCD\\shell\\play"), "&Play") << c.what;
    EXPECT_EQ(ClassesValue("cdafile\\shell\\play"), "&Play") << c.what;
    EXPECT_EQ(ClassesValue(".cda"), "cdafile-of-someone-else") << c.what;
    // The icons are written in these modes too, and they name this program and not the one taking
    // the role. The path override from SetUp still holds inside the fresh environment.
    EXPECT_EQ(ClassesValue("AudioCD\\DefaultIcon"), program_ + ",7") << c.what;
    EXPECT_EQ(ClassesValue("cdafile\\DefaultIcon"), program_ + ",7") << c.what;
  }
}

TEST_F(ShellRegistrationTest, AnotherProgramWithoutAPathWritesOnlyTheIcons) {
  RegisterCdPlayHandler(kCdPlayThisProgram, nullptr);
  // An empty path gives no command to write, so the earlier registration stays whole: its command
  // is still there and this program is still the handler.
  RegisterCdPlayHandler(kCdPlayOtherProgram, "");
  EXPECT_EQ(ClassesValue("AudioCD\\shell\\play\\command"), "\"" + program_ + "\" /autorun \"%1\"");
  EXPECT_EQ(IsCdPlayHandler(), plat::TRUE);
}

TEST_F(ShellRegistrationTest, UnknownModeWritesOnlyTheIcons) {
  // Nothing was registered before, so the missing command and the missing desktop entry show that
  // an unknown mode does not take the role either.
  RegisterCdPlayHandler(5, nullptr);
  EXPECT_EQ(ClassesValue("AudioCD\\DefaultIcon"), program_ + ",7");
  EXPECT_EQ(ClassesValue("cdafile\\DefaultIcon"), program_ + ",7");
  EXPECT_EQ(ClassesValue("AudioCD\\shell\\play\\command"), std::nullopt);
  EXPECT_FALSE(fs::exists(CdPlayDesktopEntryPath()));
}

TEST_F(ShellRegistrationTest, WithoutAnOverrideTheRunningProgramIsRegistered) {
  // Drops the override made in SetUp, so the path has to come from the process itself. On Linux,
  // /proc/self/exe links to the running executable, here the test binary.
  SetShellProgramPath(nullptr);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(GetShellProgramPath(), self);
  RegisterCdPlayHandler(kCdPlayThisProgram, nullptr);
  EXPECT_EQ(ClassesValue("AudioCD\\shell\\play\\command"), "\"" + self + "\" /autorun \"%1\"");
}

// --- Quoting ----------------------------------------------------------------------------------------

TEST(ShellCommands, ProgramPathsAreQuotedInEveryCommand) {
  // These builders work from the path they are given, so a plain TEST without registry or folders
  // is enough. The icon value stays unquoted, with the icon index following the path after a
  // comma.
  const std::string p = "/opt/My Programs/velmorin";
  EXPECT_EQ(AudioCdPlayCommand(p), "\"/opt/My Programs/velmorin\" /autorun \"%1\"");
  EXPECT_EQ(CdaFilePlayCommand(p), "\"/opt/My Programs/velmorin\" /nologo \"%1\"");
  EXPECT_EQ(OtherProgramCommand(p), "\"/opt/My Programs/velmorin\" \"%1\"");
  EXPECT_EQ(RunKeyCommand(p), "\"/opt/My Programs/velmorin\" /nologo");
  EXPECT_EQ(ProgramIconValue(p), "/opt/My Programs/velmorin,7");
}

// Two layers of escaping add up. A double quote first becomes backslash-quote, then the key file
// doubles that backslash, giving two backslashes and the quote. A backslash becomes two and then
// four. A percent sign is doubled instead, because a single one starts a field code such as %U.
// The C++ literals double each backslash once more, so eight in the source are four in the file.
TEST(ShellCommands, DesktopExecArgumentsEscapeWhatTheFormatReserves) {
  struct Case {
    const char* argument;
    const char* quoted;  // as it stands in the file
  } cases[] = {
      {"/usr/bin/velmorin", "\"/usr/bin/velmorin\""},
      {"/opt/My Programs/velmorin", "\"/opt/My Programs/velmorin\""},
      {"/opt/100%/velmorin", "\"/opt/100%%/velmorin\""},
      // The quoting rule's escapes, with the key file's escape of the backslash on top.
      {"/opt/a\"b/velmorin", "\"/opt/a\\\\\"b/velmorin\""},
      {"/opt/$HOME/velmorin", "\"/opt/\\\\$HOME/velmorin\""},
      {"/opt/`x`/velmorin", "\"/opt/\\\\`x\\\\`/velmorin\""},
      {"/opt/a\\b/velmorin", "\"/opt/a\\\\\\\\b/velmorin\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteDesktopExecArgument(c.argument), c.quoted) << c.argument;
}

TEST_F(ShellRegistrationTest, DesktopEntriesStartThisProgramWithItsSwitches) {
  const std::string cd = CdPlayDesktopEntry(program_);
  // The line feeds on both sides pin the whole line: a longer key ending in "Exec", or extra
  // arguments after %U, would not match.
  EXPECT_NE(cd.find("\nExec=\"" + program_ + "\" /autorun %U\n"), std::string::npos) << cd;
  EXPECT_NE(cd.find("\nMimeType=x-content/audio-cdda;\n"), std::string::npos) << cd;
  const std::string autostart = AutostartDesktopEntry(program_);
  EXPECT_NE(autostart.find("\nExec=\"" + program_ + "\" /nologo\n"), std::string::npos) << autostart;
}

// desktop-file-validate is the desktop's own judge of entries.
TEST_F(ShellRegistrationTest, EveryEntryWrittenPassesDesktopFileValidate) {
  // The shell's "command -v" returns non-zero when the tool is not on the PATH. The test is then
  // skipped, since a missing tool says nothing about the entries.
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
  // The third path puts the percent sign, double quote, dollar sign, backtick and backslash into
  // one name, so their escapes are checked together by an outside parser.
  const char* programs[] = {"/usr/bin/velmorin", "/opt/My Programs/velmorin", "/opt/100% \"odd\" $dir/`x`\\y/velmorin"};
  for (const char* p : programs) {
    vlmtest::TempEnv fresh;
    SetShellProgramPath(p);
    RegisterCdPlayHandler(kCdPlayThisProgram, nullptr);
    // Registering wrote the CD play entry; this call writes the autostart one. Both must exist
    // before the loop below can hand them to the validator.
    ASSERT_EQ(SetAutoRun(plat::TRUE), plat::ERROR_SUCCESS);
    for (const std::string& entry : {CdPlayDesktopEntryPath(), AutostartEntryPath()}) {
      ASSERT_TRUE(fs::exists(entry)) << entry;
      auto check = vlmtest::ChildProcess::Spawn({"desktop-file-validate", entry});
      EXPECT_EQ(check.Wait(), 0) << p << "\n" << entry << "\n" << check.output() << vlmtest::ReadFile(entry);
      // Checked apart from the exit status, so that a message printed for an entry the tool still
      // accepts fails the test as well.
      EXPECT_EQ(check.output(), "") << p;
    }
  }
}

// --- mimeapps.list ------------------------------------------------------------------------------------

TEST_F(ShellRegistrationTest, MimeAppsListComesBackByteForByte) {
  // Has no line ending, so the search below also finds it in the file that uses carriage returns.
  const std::string ours = "x-content/audio-cdda=velmorin-cdplay.desktop;";
  struct Case {
    const char* what;
    // nullopt means that no file is written first; an empty string means a file of zero bytes. The
    // two must come back as different results.
    std::optional<std::string> before;
  } cases[] = {
      {"no file", std::nullopt},
      {"an empty file", std::string()},
      {"other sections only", std::string("[Added Associations]\ntext/plain=gedit.desktop;\n")},
      {"no line feed at the end", std::string("[Added Associations]\ntext/plain=gedit.desktop;")},
      {"the section with other types",
       std::string("[Default Applications]\ntext/html=firefox.desktop;\n\n[Added Associations]\nimage/png=eog.desktop;\n")},
      {"another player's line", std::string("# mine\n[Default Applications]\nx-content/audio-cdda = rhythmbox.desktop;\n")},
      {"the section header last without a line feed", std::string("[Other]\na=b\n[Default Applications]")},
      {"carriage returns", std::string("[Default Applications]\r\nx-content/audio-cdda=rhythmbox.desktop;\r\ntext/html=x;\r\n")},
  };
  for (const Case& c : cases) {
    vlmtest::TempEnv fresh;
    if (c.before) vlmtest::WriteFile(MimeAppsListPath(), *c.before);
    RegisterCdPlayHandler(kCdPlayThisProgram, nullptr);
    const std::optional<std::string> during = FileText(MimeAppsListPath());
    ASSERT_TRUE(during) << c.what;
    EXPECT_NE(during->find("[Default Applications]"), std::string::npos) << c.what;
    EXPECT_NE(during->find(ours), std::string::npos) << c.what << "\n" << *during;
    // Finding the text is not enough, because a header or line glued to a last line without a line
    // feed would also be found. IsCdPlayHandler has to recognise the entry as well.
    EXPECT_EQ(IsCdPlayHandler(), plat::TRUE) << c.what << "\n" << *during;
    RegisterCdPlayHandler(kCdPlaySystemPlayer, nullptr);
    // Compares optionals: where there was no file before, there must be none now, and otherwise
    // each byte must match, including spaces around "=", carriage returns and a missing last line
    // feed.
    EXPECT_EQ(FileText(MimeAppsListPath()), c.before) << c.what;
    EXPECT_FALSE(fs::exists(CdPlayDesktopEntryPath())) << c.what;
  }
}

TEST_F(ShellRegistrationTest, RegisteringAgainKeepsWhatStoodThereFirst) {
  const std::string before = "[Default Applications]\nx-content/audio-cdda=rhythmbox.desktop;\n";
  vlmtest::WriteFile(MimeAppsListPath(), before);
  RegisterCdPlayHandler(kCdPlayThisProgram, nullptr);
  // The second registration finds this program's own line in the list. If it took that for the
  // earlier state, the hand-back would restore velmorin-cdplay.desktop instead of
  // rhythmbox.desktop.
  RegisterCdPlayHandler(kCdPlayThisProgram, nullptr);
  RegisterCdPlayHandler(kCdPlayOtherProgram, "/usr/bin/other");
  EXPECT_EQ(FileText(MimeAppsListPath()), before);
  // A second hand-back has nothing more to put back.
  RegisterCdPlayHandler(kCdPlaySystemPlayer, nullptr);
  EXPECT_EQ(FileText(MimeAppsListPath()), before);
}

TEST_F(ShellRegistrationTest, ChangesOthersMadeMeanwhileSurviveTheHandBack) {
  vlmtest::WriteFile(MimeAppsListPath(), "[Default Applications]\ntext/html=firefox.desktop;\n");
  RegisterCdPlayHandler(kCdPlayThisProgram, nullptr);
  std::string text = vlmtest::ReadFile(MimeAppsListPath());
  // Stands for another program adding a section while this one holds the role. Putting back a
  // saved copy of the whole file would lose it, so the hand-back has to take out just its own
  // line.
  text += "[Added Associations]\nimage/png=eog.desktop;\n";
  vlmtest::WriteFile(MimeAppsListPath(), text);
  RegisterCdPlayHandler(kCdPlaySystemPlayer, nullptr);
  EXPECT_EQ(vlmtest::ReadFile(MimeAppsListPath()),
            "[Default Applications]\ntext/html=firefox.desktop;\n[Added Associations]\nimage/png=eog.desktop;\n");
}

TEST_F(ShellRegistrationTest, AUserChoiceMadeSinceIsNotUndone) {
  // There is no list beforehand, so this call creates it. A hand-back that went by that alone
  // would delete the file, and with it the choice written below.
  RegisterCdPlayHandler(kCdPlayThisProgram, nullptr);
  const std::string chosen = "[Default Applications]\nx-content/audio-cdda=rhythmbox.desktop;\n";
  vlmtest::WriteFile(MimeAppsListPath(), chosen);
  RegisterCdPlayHandler(kCdPlaySystemPlayer, nullptr);
  EXPECT_EQ(FileText(MimeAppsListPath()), chosen);
}

TEST_F(ShellRegistrationTest, ALinkedMimeAppsListStaysALink) {
  const fs::path target = env_.path("dotfiles/mimeapps.list");
  vlmtest::WriteFile(target, "[Default Applications]\n");
  // create_symlink does not make missing parent folders, so the folder of the list has to exist
  // first.
  fs::create_directories(fs::path(MimeAppsListPath()).parent_path());
  fs::create_symlink(target, MimeAppsListPath());
  RegisterCdPlayHandler(kCdPlayThisProgram, nullptr);
  // Replacing the path by renaming a new file over it would turn the link into a regular file and
  // leave the target stale. The text has to arrive in the target while the link stays.
  EXPECT_TRUE(fs::is_symlink(MimeAppsListPath()));
  EXPECT_NE(vlmtest::ReadFile(target).find("velmorin-cdplay.desktop"), std::string::npos);
  RegisterCdPlayHandler(kCdPlaySystemPlayer, nullptr);
  EXPECT_TRUE(fs::is_symlink(MimeAppsListPath()));
  EXPECT_EQ(vlmtest::ReadFile(target), "[Default Applications]\n");
}

TEST_F(ShellRegistrationTest, TheDesktopFilesFollowTheXdgFolders) {
  // Building a string from getenv needs the variable to be set, so these checks depend on the
  // isolated environment defining the XDG folders.
  EXPECT_EQ(CdPlayDesktopEntryPath(), std::string(std::getenv("XDG_DATA_HOME")) + "/applications/velmorin-cdplay.desktop");
  EXPECT_EQ(MimeAppsListPath(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list");
  EXPECT_EQ(AutostartEntryPath(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/velmorin.desktop");
  // A relative folder is not valid there: the home folder's defaults apply.
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  // The variable was changed after the first calls, so this also shows that the path is worked out
  // anew on each call and not kept from before.
  EXPECT_EQ(MimeAppsListPath(), std::string(std::getenv("HOME")) + "/.config/mimeapps.list");
}

// --- Start at log-in ----------------------------------------------------------------------------------

TEST_F(ShellRegistrationTest, AutoRunWritesTheRunValueWithItsZeroAndTheAutostartEntry) {
  EXPECT_EQ(IsAutoRun(), plat::FALSE);
  ASSERT_EQ(SetAutoRun(plat::TRUE), plat::ERROR_SUCCESS);
  EXPECT_EQ(IsAutoRun(), plat::TRUE);
  const std::string command = "\"" + program_ + "\" /nologo";
  // The stored bytes are the command's characters plus one zero. Comparing strings would not show
  // whether that zero was written.
  std::vector<plat::BYTE> expected(command.begin(), command.end());
  expected.push_back(0);
  EXPECT_EQ(RunValueBytes(), expected);
  EXPECT_EQ(FileText(AutostartEntryPath()), AutostartDesktopEntry(program_));

  ASSERT_EQ(SetAutoRun(plat::FALSE), plat::ERROR_SUCCESS);
  EXPECT_EQ(IsAutoRun(), plat::FALSE);
  // Turning it off deletes the value; an emptied value would come back as a byte vector and not as
  // nullopt.
  EXPECT_EQ(RunValueBytes(), std::nullopt);
  EXPECT_FALSE(fs::exists(AutostartEntryPath()));
}

TEST_F(ShellRegistrationTest, TurningAutoRunOffWhenItIsOffSucceeds) {
  // Neither the Run value nor the entry exists here, and their absence must not be reported as an
  // error.
  EXPECT_EQ(SetAutoRun(plat::FALSE), plat::ERROR_SUCCESS);
  EXPECT_EQ(IsAutoRun(), plat::FALSE);
  EXPECT_FALSE(fs::exists(AutostartEntryPath()));
}

TEST_F(ShellRegistrationTest, AnAutostartEntryThatWasThereBeforeComesBack) {
  const std::string before = "[Desktop Entry]\nType=Application\nName=Old\nExec=/old/velmorin\nHidden=true\n";
  vlmtest::WriteFile(AutostartEntryPath(), before);
  ASSERT_EQ(SetAutoRun(plat::TRUE), plat::ERROR_SUCCESS);
  // Turning it on twice is deliberate: the second call finds this program's own entry, which must
  // not replace the old one as the text to bring back.
  ASSERT_EQ(SetAutoRun(plat::TRUE), plat::ERROR_SUCCESS);
  EXPECT_EQ(FileText(AutostartEntryPath()), AutostartDesktopEntry(program_));
  ASSERT_EQ(SetAutoRun(plat::FALSE), plat::ERROR_SUCCESS);
  EXPECT_EQ(FileText(AutostartEntryPath()), before);
}

TEST_F(ShellRegistrationTest, StartAtLogInThatCannotWriteItsEntryFailsAndChangesNothing) {
  // A file where the autostart folder should be.
  const fs::path folder = fs::path(AutostartEntryPath()).parent_path();
  // A regular file at the folder's path makes creating the entry fail whatever rights the test
  // runs with, which taking away write permission would not do for root.
  vlmtest::WriteFile(folder, "not a folder");
  EXPECT_NE(SetAutoRun(plat::TRUE), plat::ERROR_SUCCESS);
  // The Run value and the entry go together: when the entry cannot be written, no Run value may
  // remain, or IsAutoRun would report a start that was only half set up.
  EXPECT_EQ(IsAutoRun(), plat::FALSE) << "no Run value without the entry";
  EXPECT_EQ(RunValueBytes(), std::nullopt);
  EXPECT_EQ(vlmtest::ReadFile(folder), "not a folder");
  EXPECT_EQ(SetAutoRun(plat::FALSE), plat::ERROR_SUCCESS) << "nothing to take back";

  // Once the folder can be made, on and off leave nothing of the failed try behind.
  fs::remove(folder);
  ASSERT_EQ(SetAutoRun(plat::TRUE), plat::ERROR_SUCCESS);
  EXPECT_EQ(IsAutoRun(), plat::TRUE);
  ASSERT_EQ(SetAutoRun(plat::FALSE), plat::ERROR_SUCCESS);
  // The failed try must not have recorded an earlier entry, or switching off would now write one
  // back.
  EXPECT_FALSE(fs::exists(AutostartEntryPath()));
  EXPECT_EQ(IsAutoRun(), plat::FALSE);
}

// --- Autoplay -----------------------------------------------------------------------------------------

TEST_F(ShellRegistrationTest, AutoplaySwitchesTheVerbAndGnomesLists) {
  // The other types in both lists belong to someone else and must come through the switch.
  // audio-cdda starts on the ignore list, so turning autoplay on has to remove it there as well as
  // add it to the start list.
  desktop_.lists["org.gnome.desktop.media-handling/autorun-x-content-start-app"] = {"x-content/unix-software"};
  desktop_.lists["org.gnome.desktop.media-handling/autorun-x-content-ignore"] = {"x-content/audio-cdda", "x-content/blank-cd"};
  EXPECT_EQ(GetAudioCdAutoplay(), plat::FALSE);

  EXPECT_EQ(SetAudioCdAutoplay(plat::TRUE), plat::ERROR_SUCCESS);
  EXPECT_EQ(ClassesValue("AudioCD\\shell"), "play");
  EXPECT_EQ(GetAudioCdAutoplay(), plat::TRUE);
  // The new type goes behind the one already there, and the comparison depends on that order.
  EXPECT_EQ(desktop_.List("autorun-x-content-start-app"),
            (std::vector<std::string>{"x-content/unix-software", "x-content/audio-cdda"}));
  EXPECT_EQ(desktop_.List("autorun-x-content-ignore"), (std::vector<std::string>{"x-content/blank-cd"}));

  EXPECT_EQ(SetAudioCdAutoplay(plat::FALSE), plat::ERROR_SUCCESS);
  // Off leaves the verb as an empty string and does not delete it, unlike the state before the
  // first switch, where the value is missing.
  EXPECT_EQ(ClassesValue("AudioCD\\shell"), "");
  EXPECT_EQ(GetAudioCdAutoplay(), plat::FALSE);
  EXPECT_EQ(desktop_.List("autorun-x-content-start-app"), (std::vector<std::string>{"x-content/unix-software"}));
}

TEST_F(ShellRegistrationTest, AutoplayWithoutGnomeSettingsIsTheRegistryAlone) {
  desktop_.available = false;
  EXPECT_EQ(SetAudioCdAutoplay(plat::TRUE), plat::ERROR_SUCCESS);
  EXPECT_EQ(GetAudioCdAutoplay(), plat::TRUE);
  // The fake would accept a write even while unavailable, so the count is what proves that the
  // port was left alone.
  EXPECT_EQ(desktop_.writes, 0);
}

// The real gsettings program, with GLib's key-file backend inside the test's own folder.
TEST_F(ShellRegistrationTest, TheGsettingsProgramCarriesTheAutoplaySwitch) {
  // list-keys fails both when the program is missing and when the schema is, so one call covers
  // both reasons to skip.
  if (std::system("gsettings list-keys org.gnome.desktop.media-handling >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gsettings or the schema org.gnome.desktop.media-handling is not installed";
  // The destructor clears the variable even when an ASSERT leaves the test early, so later tests
  // do not inherit the backend. Programs started meanwhile get it through their environment.
  struct KeyFileBackend {
    KeyFileBackend() { setenv("GSETTINGS_BACKEND", "keyfile", 1); }
    ~KeyFileBackend() { unsetenv("GSETTINGS_BACKEND"); }
  } backend;
  // Removes the fake installed by SetUp, so that GetDesktopSettingsPort hands out the real one.
  SetDesktopSettingsPort(nullptr);
  DesktopSettingsPort* port = GetDesktopSettingsPort();
  ASSERT_TRUE(port->Available());
  std::vector<std::string> list;
  SetAudioCdAutoplay(plat::TRUE);
  // Read back through the port and not through GetAudioCdAutoplay, which gives the right answer
  // from the registry even without GNOME's settings.
  ASSERT_TRUE(port->GetStringList("org.gnome.desktop.media-handling", "autorun-x-content-start-app", &list));
  EXPECT_NE(std::find(list.begin(), list.end(), "x-content/audio-cdda"), list.end());
  SetAudioCdAutoplay(plat::FALSE);
  ASSERT_TRUE(port->GetStringList("org.gnome.desktop.media-handling", "autorun-x-content-start-app", &list));
  EXPECT_EQ(std::find(list.begin(), list.end(), "x-content/audio-cdda"), list.end());
  // Values with quotes survive the round trip through the program's text form.
  ASSERT_TRUE(port->SetStringList("org.gnome.desktop.media-handling", "autorun-x-content-ignore", {"it's", "a\\b"}));
  // GLib prints a string holding an apostrophe in double quotes and others in single quotes, with
  // backslashes escaped. These two values make the reader handle both kinds of quotes and the
  // escape.
  ASSERT_TRUE(port->GetStringList("org.gnome.desktop.media-handling", "autorun-x-content-ignore", &list));
  EXPECT_EQ(list, (std::vector<std::string>{"it's", "a\\b"}));
}

}  // namespace
