// What the picture, music-file, numbering and backup option pages show and store, without a
// window; and how the desktop's program for a playlist type is found.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vlmapi/backup_prefs_page.h"
#include "vlmapi/imaging_prefs_page.h"
#include "vlmapi/media_files_prefs_page.h"
#include "vlmapi/numbering_prefs_page.h"
#include "vlmapi/shell_registration.h"
#include "vlmtest/temp_env.h"

namespace vlmapi {
namespace {

namespace fs = std::filesystem;

// --- Imaging ---------------------------------------------------------------------------------------

TEST(ImgMediaDbValuesTest, TheQualitySliderStandsInTensAndOnTheDefaultForQualitiesThePictureCodeIgnores) {
  struct Case {
    int stored;
    int step;
  } cases[] = {{80, 8}, {85, 8}, {100, 10}, {10, 1}, {59, 5}, {120, 8}, {-5, 8}, {0, 8}, {9, 8}, {101, 8}};
  for (const Case& c : cases) EXPECT_EQ(JpegQualityStep(c.stored), c.step) << c.stored;
  EXPECT_EQ(JpegQualityOfStep(JpegQualityStep(85)), 80) << "85 goes back as 80";
  EXPECT_EQ(JpegQualityOfStep(kJpegQualityMinStep), 10) << "the lowest step is a quality the picture code uses";
}

// --- Catalog numbers --------------------------------------------------------------------------------

TEST(ImgMediaDbValuesTest, TheNumberingPreviewShowsTheFirstNumberOfAStyleAndWidth) {
  struct Case {
    int style;
    const char* width;
    const char* preview;
  } cases[] = {
      {0, "1", "1"},          {1, "3", "newage-001"}, {2, "4", "A-0001"},
      {3, "2", "T-01"},       {0, "0", "1"},          {2, "0", "A-1"},
      {1, " 16 ", "newage-0000000000000001"},
      {1, "abc", ""},         {1, "17", ""},          {1, "-1", ""},
      {1, "", ""},            {1, "4x", ""},          {-1, "4", ""},
      {4, "4", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberingPreview(c.style, c.width), c.preview) << c.style << " " << c.width;
}

// --- Backups ---------------------------------------------------------------------------------------

TEST(ImgMediaDbValuesTest, AStoredIntervalOutsideItsRangeShowsAsTen) {
  struct Case {
    int stored;
    int shown;
  } cases[] = {{0, 10}, {10000, 10}, {-1, 10}, {1, 1}, {9999, 9999}, {25, 25}};
  for (const Case& c : cases) EXPECT_EQ(BackupIntervalShown(c.stored), c.shown) << c.stored;
}

TEST(ImgMediaDbValuesTest, AnOldBackupExtensionShowsAsTheSuitesOwn) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"/home/me/Catalog.BAK", "/home/me/Catalog.vbk"}, {"/home/me/cat.bak", "/home/me/cat.vbk"},
      {"/home/me/cat.Bak", "/home/me/cat.vbk"},         {"/home/me/cat.vbk", "/home/me/cat.vbk"},
      {"/home/me/cat.bakery", "/home/me/cat.bakery"},   {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BackupFileNameShown(c.stored), c.shown) << c.stored;
}

class ImgMediaDbBackupNameTest : public vlmtest::IsolatedTest {};

TEST_F(ImgMediaDbBackupNameTest, ATypedNameIsCheckedAndGetsTheBackupExtensionWhenItHasNone) {
  const std::string root = env_.path("tmp").string();
  fs::create_directories(root + "/Backups");
  using Kind = BackupFileNameCheck::Kind;
  struct Case {
    std::string typed;
    Kind kind;
    std::string stored;
  } cases[] = {
      {root + "/catalog", Kind::kAccepted, root + "/catalog.vbk"},
      {root + "/catalog.", Kind::kAccepted, root + "/catalog.vbk"},
      {root + "/catalog.zip", Kind::kAccepted, root + "/catalog.zip"},
      {root + "/my.catalog.vbk", Kind::kAccepted, root + "/my.catalog.vbk"},
      {root + "/.catalog", Kind::kAccepted, root + "/.catalog.vbk"},
      {"relative name", Kind::kAccepted, "relative name.vbk"},
      {root + "/Backups/", Kind::kNoName, ""},
      {root + "/Backups/.", Kind::kFolder, ""},
      {root + "/Backups", Kind::kFolder, ""},
  };
  for (const Case& c : cases) {
    const BackupFileNameCheck check = CheckBackupFileName(c.typed);
    EXPECT_EQ(check.kind, c.kind) << c.typed;
    if (c.kind == Kind::kAccepted) {
      EXPECT_EQ(check.name, c.stored) << c.typed;
    }
  }
}

// --- Music files -----------------------------------------------------------------------------------

TEST(ImgMediaDbValuesTest, TypedExtensionsAreStoredBareAndJoinedBySemicolons) {
  constexpr char kDefault[] = "mp3;wma;wav;ogg;m4a;shn;flac;ape;aac;mp4;m4p";
  struct Case {
    const char* what;
    const char* typed;
    const char* shown;
    const char* stored;
  } cases[] = {
      {"wildcards, dots, commas and doubled separators", " *.MP3, .Flac ;; ogg. ", "MP3;Flac;ogg", "MP3;Flac;ogg"},
      {"tabs and line breaks", "mp3\tape\r\nwv", "mp3;ape;wv", "mp3;ape;wv"},
      {"the default list", kDefault, kDefault, ""},
      {"the default list typed loosely", "mp3 wma wav ogg m4a shn flac ape aac mp4 m4p", kDefault, ""},
      {"the default list in another case", "MP3;wma;wav;ogg;m4a;shn;flac;ape;aac;mp4;m4p",
       "MP3;wma;wav;ogg;m4a;shn;flac;ape;aac;mp4;m4p", "MP3;wma;wav;ogg;m4a;shn;flac;ape;aac;mp4;m4p"},
      {"nothing", "", kDefault, ""},
      {"only separators", " ;.,* ", kDefault, ""},
      {"letters beyond ASCII", "mp3 \xC3\xB6gg", "mp3;\xC3\xB6gg", "mp3;\xC3\xB6gg"},
  };
  for (const Case& c : cases) {
    std::string stored = "<unset>";
    EXPECT_EQ(NormaliseMediaExtensions(c.typed, &stored), c.shown) << c.what;
    EXPECT_EQ(stored, c.stored) << c.what;
  }
}

TEST(ImgMediaDbValuesTest, PlayMethodsMapToTheListAndUnknownOnesToTheBuiltInWay) {
  struct Case {
    int method;
    int index;
  } cases[] = {{4, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {9, 0}, {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(MediaMethodIndex(c.method), c.index) << c.method;
  struct Back {
    int index;
    int method;
  } backs[] = {{0, 4}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {-1, 4}};
  for (const Back& b : backs) EXPECT_EQ(MediaMethodOfIndex(b.index), b.method) << b.index;
  EXPECT_STREQ(MediaMethodMimeType(kPlayWithPlsProgram), "audio/x-scpls");
  EXPECT_STREQ(MediaMethodMimeType(kPlayWithM3uProgram), "audio/x-mpegurl");
  EXPECT_EQ(MediaMethodMimeType(kPlayWithOwnCommands), nullptr);
}

class ImgMediaDbCommandLineTest : public vlmtest::IsolatedTest {
 protected:
  // An executable program file (a script that does nothing).
  std::string MakeProgram(const std::string& folder, const std::string& name, bool executable = true) {
    fs::create_directories(folder);
    const std::string path = folder + "/" + name;
    vlmtest::WriteFile(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
};

TEST_F(ImgMediaDbCommandLineTest, AUsersCommandLineNeedsAnExistingProgramAndNoControlCharacters) {
  const std::string bin = env_.path("tmp").string() + "/bin";
  const std::string spaced = env_.path("tmp").string() + "/my programs";
  const std::string player = MakeProgram(bin, "tunes");
  MakeProgram(spaced, "tunes");
  MakeProgram(bin, "notes", false);
  vlmtest::ScopedEnvVar path("PATH", "relative:" + bin + "::/nonexistent");
  using Check = CommandLineCheck;
  struct Case {
    std::string line;
    Check check;
    std::string program;
  } cases[] = {
      {player + " --play %F", Check::kAccepted, player},
      {"tunes --enqueue %F", Check::kAccepted, "tunes"},
      {"  tunes", Check::kAccepted, "tunes"},
      {"\"" + spaced + "/tunes\" %F", Check::kAccepted, spaced + "/tunes"},
      {spaced + "/tunes %F", Check::kNoProgram, env_.path("tmp").string() + "/my"},
      {"\"" + spaced + "/tunes %F", Check::kNoProgram, ""},
      {"bin/tunes %F", Check::kNoProgram, "bin/tunes"},
      {"no-such-player %F", Check::kNoProgram, "no-such-player"},
      {"notes %F", Check::kNoProgram, "notes"},
      {bin + " %F", Check::kNoProgram, bin},
      {"", Check::kNoProgram, ""},
      {"tunes %F\nrm -rf ~", Check::kControlCharacters, ""},
      {"tunes\t%F", Check::kControlCharacters, ""},
      {"tunes %F\r", Check::kControlCharacters, ""},
      {"tunes \x7F", Check::kControlCharacters, ""},
  };
  for (const Case& c : cases) {
    std::string program = "<unset>";
    EXPECT_EQ(CheckUserCommandLine(c.line, &program), c.check) << c.line;
    if (c.check != Check::kControlCharacters) {
      EXPECT_EQ(program, c.program) << c.line;
    }
  }
}

// --- The desktop's program for a playlist type ------------------------------------------------------

class ImgMediaDbDesktopHandlerTest : public vlmtest::IsolatedTest {
 public:
  void SetUp() override {
    // The machine's own lists and entries never take part.
    configDirs_.emplace("XDG_CONFIG_DIRS", env_.path("etc-xdg").string());
    dataDirs_.emplace("XDG_DATA_DIRS", env_.path("usr-share").string());
    desktop_.emplace("XDG_CURRENT_DESKTOP", "Tiles:GNOME");
  }
  void UserList(const std::string& name, const std::string& text) {
    vlmtest::WriteFile(env_.path("config") / name, text);
  }
  void SystemList(const std::string& text) { vlmtest::WriteFile(env_.path("etc-xdg") / "mimeapps.list", text); }
  void UserEntry(const std::string& id, const std::string& text) {
    vlmtest::WriteFile(env_.path("data") / "applications" / id, text);
  }
  void SystemEntry(const std::string& relative, const std::string& text) {
    vlmtest::WriteFile(env_.path("usr-share") / "applications" / relative, text);
  }

  fs::path Folder(const char* name) const { return env_.path(name); }

 private:
  std::optional<vlmtest::ScopedEnvVar> configDirs_, dataDirs_, desktop_;
};

constexpr char kImgMediaDbPlayerEntry[] =
    "[Desktop Entry]\nType=Application\nName=Tunes\nExec=tunes --play\\s%U\nActions=Enqueue;\n\n"
    "[Desktop Action Enqueue]\nName=Add to queue\nExec=tunes --enqueue %U\n";

TEST_F(ImgMediaDbDesktopHandlerTest, TheDefaultProgramsCommandsComeFromItsDesktopEntry) {
  UserList("mimeapps.list", "[Added Associations]\naudio/x-scpls=other.desktop;\n"
                            "[Default Applications]\naudio/x-scpls=missing.desktop;tunes.desktop;\n");
  UserEntry("tunes.desktop", kImgMediaDbPlayerEntry);
  const DesktopHandlerCommands found = DesktopDefaultCommands("audio/x-scpls");
  EXPECT_EQ(found.entry, "tunes.desktop") << "an entry that is not installed is passed over";
  EXPECT_EQ(found.play, "tunes --play %U") << "the key file's escapes are undone";
  EXPECT_EQ(found.enqueue, "tunes --enqueue %U");
  EXPECT_EQ(DesktopDefaultCommands("audio/x-mpegurl").play, "") << "another type has no default here";
  EXPECT_EQ(DesktopDefaultCommands("").play, "");
  EXPECT_EQ(DesktopDefaultCommands(nullptr).play, "");
}

TEST_F(ImgMediaDbDesktopHandlerTest, ListsCountInTheirOrderAndUnusableEntriesArePassedOver) {
  struct Case {
    const char* what;
    std::function<void(ImgMediaDbDesktopHandlerTest&)> setUp;
    const char* entry;
    const char* play;
    const char* enqueue;
  } cases[] = {
      {"the system's list when the user has none",
       [](ImgMediaDbDesktopHandlerTest& t) {
         t.SystemList("[Default Applications]\naudio/x-mpegurl=tunes.desktop\n");
         t.SystemEntry("tunes.desktop", kImgMediaDbPlayerEntry);
       },
       "tunes.desktop", "tunes --play %U", "tunes --enqueue %U"},
      {"the user's list before the system's",
       [](ImgMediaDbDesktopHandlerTest& t) {
         t.SystemList("[Default Applications]\naudio/x-mpegurl=tunes.desktop\n");
         t.UserList("mimeapps.list", "[Default Applications]\naudio/x-mpegurl=radio.desktop\n");
         t.SystemEntry("tunes.desktop", kImgMediaDbPlayerEntry);
         t.UserEntry("radio.desktop", "[Desktop Entry]\nExec=radio %f\n");
       },
       "radio.desktop", "radio %f", ""},
      {"the desktop's own list before the common one",
       [](ImgMediaDbDesktopHandlerTest& t) {
         t.UserList("mimeapps.list", "[Default Applications]\naudio/x-mpegurl=tunes.desktop\n");
         t.UserList("gnome-mimeapps.list", "[Default Applications]\naudio/x-mpegurl=radio.desktop\n");
         t.UserEntry("tunes.desktop", kImgMediaDbPlayerEntry);
         t.UserEntry("radio.desktop", "[Desktop Entry]\nExec=radio %f\n[Desktop Action queue]\nExec=radio -q %f\n");
       },
       "radio.desktop", "radio %f", "radio -q %f"},
      {"a hidden entry",
       [](ImgMediaDbDesktopHandlerTest& t) {
         t.UserList("mimeapps.list", "[Default Applications]\naudio/x-mpegurl=gone.desktop;tunes.desktop\n");
         t.UserEntry("gone.desktop", "[Desktop Entry]\nExec=gone\nHidden=true\n");
         t.UserEntry("tunes.desktop", kImgMediaDbPlayerEntry);
       },
       "tunes.desktop", "tunes --play %U", "tunes --enqueue %U"},
      {"an entry named by a path out of the applications folder",
       [](ImgMediaDbDesktopHandlerTest& t) {
         t.UserList("mimeapps.list", "[Default Applications]\naudio/x-mpegurl=../evil.desktop;/tmp/evil.desktop\n");
         vlmtest::WriteFile(t.Folder("data") / "evil.desktop", "[Desktop Entry]\nExec=evil\n");
       },
       "", "", ""},
      {"an entry in a vendor's sub-folder",
       [](ImgMediaDbDesktopHandlerTest& t) {
         t.UserList("mimeapps.list", "[Default Applications]\naudio/x-mpegurl=vendor-tunes.desktop\n");
         t.SystemEntry("vendor/tunes.desktop", kImgMediaDbPlayerEntry);
       },
       "vendor-tunes.desktop", "tunes --play %U", "tunes --enqueue %U"},
      {"the type outside the default section",
       [](ImgMediaDbDesktopHandlerTest& t) {
         t.UserList("mimeapps.list", "[Added Associations]\naudio/x-mpegurl=tunes.desktop\n");
         t.UserEntry("tunes.desktop", kImgMediaDbPlayerEntry);
       },
       "", "", ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(env_.path("config"));
    fs::remove_all(env_.path("data"));
    fs::remove_all(env_.path("etc-xdg"));
    fs::remove_all(env_.path("usr-share"));
    c.setUp(*this);
    const DesktopHandlerCommands found = DesktopDefaultCommands("audio/x-mpegurl");
    EXPECT_EQ(found.entry, c.entry) << c.what;
    EXPECT_EQ(found.play, c.play) << c.what;
    EXPECT_EQ(found.enqueue, c.enqueue) << c.what;
  }
}

}  // namespace
}  // namespace vlmapi
