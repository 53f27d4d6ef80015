// Data folders from the host's profile and the XDG user folders, the home view, and the clean-up
// helpers for folder trees and registry keys.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "plat/registry/app_profile.h"
#include "plat/registry/registry.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/host_app.h"
#include "vlmtest/temp_env.h"

using namespace vlmimg;
using plat::FALSE;
using plat::TRUE;
namespace fs = std::filesystem;

namespace {

class TestHost : public IHostApp {
 public:
  // The profile_ member is built before this body runs, so the registry key can be set on it here.
  // Together with a profile name it gives the path under Software\Halvorne that the tests also
  // open directly.
  TestHost() { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_{"Velmorin"};
};

class DataFoldersTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    fs::create_directories(env_.path("home"));
    setenv("HOME", env_.path("home").c_str(), 1);
    // The host is handed over as a plain pointer to a member of this fixture, so TearDown has to
    // withdraw it before the fixture is destroyed.
    SetHostApp(&host_);
    // Folder state outlives a single test; without this reset, InitDataFolders would keep what an
    // earlier test had loaded.
    ResetDataFolders();
  }
  void TearDown() override { SetHostApp(nullptr); }
  // A profile value under HKCU\Software\Halvorne\Tarvik\HTML, written as another program would.
  static void SetTarvikValue(const char* name, const std::string& text) {
    plat::HKEY key = nullptr;
    // Direct registry calls leave the host's current profile name alone, so the code under test
    // has to switch to Tarvik by itself to find the value.
    ASSERT_EQ(0, plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "Software\\Halvorne\\Tarvik\\HTML",
                                      plat::KEY_ALL_ACCESS, &key, nullptr));
    // The size counts the terminating NUL, as is usual for REG_SZ data.
    plat::RegSetValueEx(key, name, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(text.c_str()),
                        static_cast<plat::DWORD>(text.size() + 1));
    plat::RegCloseKey(key);
  }
  void WriteUserDirs(const std::string& lines) {
    // XDG_CONFIG_HOME must already be set here, because a path cannot be built from a null
    // pointer; SetUp in this class sets only HOME.
    vlmtest::WriteFile(fs::path(getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs", lines);
  }
  std::string Home() { return env_.path("home").string(); }
  // The getter fills the string it is given; the result becomes a separate std::string before the
  // local s is destroyed.
  static std::string Queries() { std::string s; return GetQueriesFolder(s); }
  static std::string Lists() { std::string s; return GetListsFolder(s); }
  static std::string Templates() { std::string s; return GetTemplatesFolder(s); }

  TestHost host_;
};

// No InitDataFolders call here: until it runs, the getters answer with empty strings and view 0
// rather than with defaults.
TEST_F(DataFoldersTest, EmptyBeforeInitialisation) {
  EXPECT_EQ("", Queries());
  EXPECT_EQ("", Templates());
  EXPECT_EQ(0, GetHomeView());
}

// "/srv/templates" gains a slash while "/srv/lists/" does not get a second one, so callers can
// append a file name directly. The test creates none of these folders.
TEST_F(DataFoldersTest, ConfiguredFoldersGetATrailingSlash) {
  SetTarvikValue("TemplateDir", "/srv/templates");
  SetTarvikValue("QueryDir", "/srv/queries");
  SetTarvikValue("ListDir", "/srv/lists/");
  host_.Profile().SetProfileName("Velmorin");
  InitDataFolders(FALSE);
  EXPECT_EQ("/srv/templates/", Templates());
  EXPECT_EQ("/srv/queries/", Queries());
  EXPECT_EQ("/srv/lists/", Lists());
  EXPECT_EQ("Velmorin", host_.Profile().GetProfileName());  // switched back after reading
}

// By the xdg-user-dirs convention, an entry that is just "$HOME/" means the folder is switched
// off. The music entry is therefore passed over and "My Music" is placed under the documents
// folder. TRUE also creates the folders on disk.
TEST_F(DataFoldersTest, WithoutMusicFolderTheDocumentsFolderHoldsMyMusic) {
  WriteUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_MUSIC_DIR=\"$HOME/\"\n");
  fs::create_directories(Home() + "/Docs");
  InitDataFolders(TRUE);
  EXPECT_EQ(Home() + "/Docs/My Music/Queries/", Queries());
  EXPECT_EQ(Home() + "/Docs/My Music/Lists/", Lists());
  EXPECT_TRUE(fs::is_directory(Home() + "/Docs/My Music/Queries"));
}

// Covers an absolute path without $HOME and a comment line in the file. Queries goes straight into
// the music folder, with no "My Music" between, and FALSE only computes the path.
TEST_F(DataFoldersTest, MusicFolderComesFirstAndIsCreatedOnlyWhenAsked) {
  WriteUserDirs("# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"" + Home() + "/Musik\"\n");
  fs::create_directories(Home() + "/Musik");
  InitDataFolders(FALSE);
  EXPECT_EQ(Home() + "/Musik/Queries/", Queries());
  EXPECT_FALSE(fs::exists(Home() + "/Musik/Queries"));
}

// Both entries name folders that do not exist, so the search runs through music and documents and
// ends at the home folder.
TEST_F(DataFoldersTest, MissingUserFoldersAreSkipped) {
  WriteUserDirs("XDG_MUSIC_DIR=\"$HOME/Gone\"\nXDG_DOCUMENTS_DIR=\"/nonexistent-vlm-docs\"\n");
  InitDataFolders(FALSE);
  EXPECT_EQ(Home() + "/My Music/Queries/", Queries());
}

TEST_F(DataFoldersTest, NoUserDirsFileMeansTheHomeFolderAsDocuments) {
  InitDataFolders(FALSE);
  EXPECT_EQ(Home() + "/My Music/Lists/", Lists());
  EXPECT_EQ(GetLibraryFolder() + "Templates/", Templates());
  // Finding the library itself there proves that GetLibraryFolder names the folder it was loaded
  // from, which is the base of the default template path.
  EXPECT_TRUE(fs::exists(GetLibraryFolder() + "libvlmimg.so"));
}

// The second InitDataFolders must not pick up "/second": a changed profile value takes effect only
// after ResetDataFolders.
TEST_F(DataFoldersTest, ProfileIsReadOnceOnly) {
  SetTarvikValue("QueryDir", "/first");
  InitDataFolders(FALSE);
  SetTarvikValue("QueryDir", "/second");
  InitDataFolders(FALSE);
  EXPECT_EQ("/first/", Queries());
}

TEST_F(DataFoldersTest, HomeViewIsKeptInTheTarvikProfile) {
  {
    // The scope ends before InitDataFolders, so the host is back under its own profile name when
    // the value is read.
    plat::ScopedProfileName tarvik(host_.Profile(), "Tarvik");
    host_.Profile().WriteProfileInt("HTML", "HomeView", 2);
  }
  InitDataFolders(FALSE);
  EXPECT_EQ(2, GetHomeView());
  // A refused view is handed back as the result and changes nothing: 5 and -1 come back and the
  // view stays 2. An accepted one gives TRUE, so 4 is the highest valid view.
  EXPECT_EQ(5, SetHomeView(5));
  EXPECT_EQ(-1, SetHomeView(-1));
  EXPECT_EQ(2, GetHomeView());
  EXPECT_EQ(TRUE, SetHomeView(4));
  EXPECT_EQ(4, GetHomeView());
  plat::HKEY key = nullptr;
  // Reading the registry directly shows that 4 was really stored, and as a REG_DWORD; GetHomeView
  // alone could answer from memory.
  ASSERT_EQ(0, plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, "Software\\Halvorne\\Tarvik\\HTML",
                                  plat::KEY_READ, &key));
  plat::DWORD value = 0, size = sizeof value, type = 0;
  EXPECT_EQ(0, plat::RegQueryValueEx(key, "HomeView", &type, reinterpret_cast<plat::BYTE*>(&value), &size));
  plat::RegCloseKey(key);
  EXPECT_EQ(plat::REG_DWORD, type);
  EXPECT_EQ(4u, value);
}

// The stored number is checked on reading too, since another program can write it: 9 becomes 0 and
// is not cut down to the highest view.
TEST_F(DataFoldersTest, StoredHomeViewOutOfRangeReadsAsZero) {
  {
    plat::ScopedProfileName tarvik(host_.Profile(), "Tarvik");
    host_.Profile().WriteProfileInt("HTML", "HomeView", 9);
  }
  InitDataFolders(FALSE);
  EXPECT_EQ(0, GetHomeView());
}

class DeleteFolderTreeTest : public vlmtest::IsolatedTest {
 protected:
  // Tests pass nested names such as "tree/sub/b.txt" without making the folders first, so
  // WriteFile has to create the parents.
  fs::path Make(const std::string& relative, const std::string& bytes = "x") {
    const fs::path p = env_.path(relative);
    vlmtest::WriteFile(p, bytes);
    return p;
  }
};

// A folder that is already gone is success, as the wanted state is reached; an empty or null path
// is a failure.
TEST_F(DeleteFolderTreeTest, MissingFolderCountsAsDeleted) {
  EXPECT_EQ(TRUE, DeleteFolderTree(env_.path("missing").c_str(), TRUE, nullptr));
  EXPECT_EQ(FALSE, DeleteFolderTree("", TRUE, nullptr));
  EXPECT_EQ(FALSE, DeleteFolderTree(nullptr, TRUE, nullptr));
}

TEST_F(DeleteFolderTreeTest, ReadOnlyFilesGoWithTheFolder) {
  const fs::path file = Make("tree/locked.txt");
  // On POSIX, removing a file needs write permission on its folder, not on the file.
  chmod(file.c_str(), 0444);
  EXPECT_EQ(TRUE, DeleteFolderTree(env_.path("tree").c_str(), FALSE, nullptr));
  EXPECT_FALSE(fs::exists(env_.path("tree")));
}

// FALSE does not mean that nothing happened: files within reach are deleted even when a subfolder
// keeps the tree alive. Without the flag only a.txt goes; with it sub/b.txt goes too, but
// sub/deeper is one level too far down. Once deeper is removed, the same call succeeds.
TEST_F(DeleteFolderTreeTest, SubFoldersNeedTheRecurseFlagAndGoOneLevelDeep) {
  Make("tree/a.txt");
  Make("tree/sub/b.txt");
  EXPECT_EQ(FALSE, DeleteFolderTree(env_.path("tree").c_str(), FALSE, nullptr));
  EXPECT_FALSE(fs::exists(env_.path("tree/a.txt")));
  EXPECT_TRUE(fs::exists(env_.path("tree/sub/b.txt")));

  Make("tree/sub/deeper/c.txt");
  EXPECT_EQ(FALSE, DeleteFolderTree(env_.path("tree").c_str(), TRUE, nullptr));
  EXPECT_FALSE(fs::exists(env_.path("tree/sub/b.txt")));
  EXPECT_TRUE(fs::exists(env_.path("tree/sub/deeper/c.txt")));

  fs::remove_all(env_.path("tree/sub/deeper"));
  EXPECT_EQ(TRUE, DeleteFolderTree(env_.path("tree").c_str(), TRUE, nullptr));
  EXPECT_FALSE(fs::exists(env_.path("tree")));
}

TEST_F(DeleteFolderTreeTest, FilesNotOlderThanTheLimitStay) {
  const fs::path old = Make("tree/old.txt");
  const fs::path fresh = Make("tree/fresh.txt");
  // The limit is one hour ago. The file set back two hours is older and goes; the one just written
  // stays, so its folder stays and the result is FALSE.
  const std::time_t limit = std::time(nullptr) - 3600;
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(2));
  EXPECT_EQ(FALSE, DeleteFolderTree(env_.path("tree").c_str(), FALSE, &limit));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(DeleteFolderTreeTest, LinksAreRemovedWithoutTouchingWhatTheyPointAt) {
  const fs::path outsideFile = Make("outside/keep.txt");
  Make("outside/folder/keep-too.txt");
  fs::create_directories(env_.path("tree"));
  fs::create_symlink(outsideFile, env_.path("tree/file-link"));
  fs::create_directory_symlink(env_.path("outside/folder"), env_.path("tree/folder-link"));
  // The recurse flag is set on purpose: a link to a folder must be removed as a link, not entered
  // like a subfolder.
  EXPECT_EQ(TRUE, DeleteFolderTree(env_.path("tree").c_str(), TRUE, nullptr));
  EXPECT_FALSE(fs::exists(env_.path("tree")));
  EXPECT_TRUE(fs::exists(outsideFile));
  EXPECT_TRUE(fs::exists(env_.path("outside/folder/keep-too.txt")));

  // A link given as the tree itself is not followed either.
  fs::create_directory_symlink(env_.path("outside/folder"), env_.path("linked-tree"));
  EXPECT_EQ(FALSE, DeleteFolderTree(env_.path("linked-tree").c_str(), TRUE, nullptr));
  EXPECT_TRUE(fs::exists(env_.path("outside/folder/keep-too.txt")));
}

class RegistryKeyTest : public vlmtest::IsolatedTest {
 protected:
  static plat::HKEY Create(const char* path) {
    plat::HKEY key = nullptr;
    // EXPECT and not ASSERT, because gtest's fatal checks cannot be used in a function that
    // returns a value. The caller owns the returned handle and has to close it.
    EXPECT_EQ(0, plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, path, plat::KEY_ALL_ACCESS, &key, nullptr));
    return key;
  }
  static bool Exists(const char* path) {
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, path, plat::KEY_READ, &key) != 0) return false;
    plat::RegCloseKey(key);
    return true;
  }
};

TEST_F(RegistryKeyTest, OnlyKeysWithoutValuesAreDeleted) {
  plat::RegCloseKey(Create("Software\\VlmTest\\Empty"));
  plat::HKEY full = Create("Software\\VlmTest\\Full");
  const plat::DWORD one = 1;
  plat::RegSetValueEx(full, "v", plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&one), 4);
  plat::RegCloseKey(full);

  plat::HKEY parent = Create("Software\\VlmTest");
  // The last argument says whether the parent handle is closed as well; FALSE keeps parent usable
  // for the calls that follow.
  EXPECT_EQ(TRUE, DeleteRegistryKeyIfEmpty(parent, "Empty", FALSE));
  EXPECT_EQ(FALSE, DeleteRegistryKeyIfEmpty(parent, "Full", FALSE));
  plat::HKEY empty = Create("Software\\VlmTest\\Parent");
  EXPECT_EQ(FALSE, DeleteRegistryKeyIfEmpty(empty, "", FALSE));  // never the parent itself
  // TRUE passes the handle over for closing even though the name is null, so the test does not
  // close it again.
  EXPECT_EQ(FALSE, DeleteRegistryKeyIfEmpty(empty, nullptr, TRUE));
  EXPECT_TRUE(Exists("Software\\VlmTest\\Parent"));
  EXPECT_EQ(FALSE, DeleteRegistryKeyIfEmpty(parent, "Missing", TRUE));  // closes the parent
  EXPECT_FALSE(Exists("Software\\VlmTest\\Empty"));
  EXPECT_TRUE(Exists("Software\\VlmTest\\Full"));
  plat::DWORD count = 0;
  // A query on the closed handle must fail with this code, which shows that the parent was closed
  // although the key to delete was missing.
  EXPECT_EQ(plat::ERROR_INVALID_HANDLE,
            plat::RegQueryValueEx(parent, "x", nullptr, nullptr, &count));
}

}  // namespace
