// The secret store's private file: permissions, links, round trips, bad names, and the file as
// the automatic choice where no session bus is there.
#include "plat/secret/secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vlmtest/temp_env.h"

namespace {

namespace fs = std::filesystem;
using namespace plat;

// Uses lstat, so a link reports its own mode and not its target's; -1 means nothing could be
// examined.
int ModeOf(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

// Every test: its own folders, the file form, and no session bus it could reach.
class SecretFileTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // The backend is one setting for the whole process, so it is saved here and put back in
    // TearDown for whichever test runs next.
    saved_ = GetSecretBackend();
    SetSecretBackend(SecretBackend::kFile);
  }
  void TearDown() override { SetSecretBackend(saved_); }
  fs::path Folder() const { return SecretFileFolder(); }

 private:
  SecretBackend saved_ = SecretBackend::kAuto;
};

TEST_F(SecretFileTest, FolderAndFileAreTheUsersAloneAndTheKeyComesBack) {
  // With mask 0 the modes passed to mkdirat and openat take effect unchanged, so 0700 and 0600
  // below come from the store itself.
  const mode_t oldMask = ::umask(0);  // a careless umask must not widen what we make
  const HRESULT stored = StoreSecret("cover.signing-key", "wJuaoMHzmHKAO/D6ANUZS+yTwIjjVP");
  ::umask(oldMask);
  // Asserted after the mask is restored, because a failed ASSERT returns from the test at once.
  ASSERT_EQ(stored, S_OK);
  EXPECT_EQ(Folder(), env_.path("data") / "halvorne" / "secrets");
  EXPECT_EQ(ModeOf(Folder()), 0700);
  EXPECT_EQ(ModeOf(Folder() / "cover.signing-key"), 0600);
  EXPECT_EQ(vlmtest::ReadFile(Folder() / "cover.signing-key"), "wJuaoMHzmHKAO/D6ANUZS+yTwIjjVP");

  std::string back;
  EXPECT_EQ(LoadSecret("cover.signing-key", &back), S_OK);
  EXPECT_EQ(back, "wJuaoMHzmHKAO/D6ANUZS+yTwIjjVP");

  // A second store goes through a new temporary file renamed over the first, which the count below
  // checks: each entry other than the secret adds one.
  ASSERT_EQ(StoreSecret("cover.signing-key", "second key"), S_OK);
  EXPECT_EQ(LoadSecret("cover.signing-key", &back), S_OK);
  EXPECT_EQ(back, "second key");
  int leftovers = 0;
  for (const auto& entry : fs::directory_iterator(Folder())) leftovers += entry.path().filename() != "cover.signing-key";
  EXPECT_EQ(leftovers, 0) << "no temporary file stays behind";
}

TEST_F(SecretFileTest, MissingSecretsAnswerFalseAndEmptyStoresDelete) {
  // Starts non-empty to show that LoadSecret clears the output even when it finds nothing.
  std::string back = "stale";
  EXPECT_EQ(LoadSecret("never.stored", &back), S_FALSE) << "no folder yet";
  EXPECT_EQ(back, "");
  ASSERT_EQ(StoreSecret("a", "x"), S_OK);
  EXPECT_EQ(LoadSecret("never.stored", &back), S_FALSE) << "folder, no file";
  // An empty secret is passed on to DeleteSecret, and its S_FALSE for a missing name would also
  // become S_OK here.
  EXPECT_EQ(StoreSecret("a", ""), S_OK);
  EXPECT_FALSE(fs::exists(Folder() / "a"));
  EXPECT_EQ(LoadSecret("a", &back), S_FALSE);
  ASSERT_EQ(StoreSecret("a", "x"), S_OK);
  EXPECT_EQ(DeleteSecret("a"), S_OK);
  EXPECT_EQ(DeleteSecret("a"), S_FALSE);
  EXPECT_EQ(LoadSecret("a", nullptr), E_POINTER);
}

TEST_F(SecretFileTest, NamesThatCouldLeaveTheFolderAndUnfitSecretsAreRefused) {
  struct Case {
    const char* what;
    std::string name, secret;
  } cases[] = {
      {"empty name", "", "k"},
      {"parent folder", "../escape", "k"},
      {"a path", "dir/key", "k"},
      {"hidden file", ".key", "k"},
      {"space", "my key", "k"},
      {"too long", std::string(101, 'k'), "k"},
      {"NUL in the secret", "k", std::string("ab\0cd", 5)},
      {"secret over 64 KB", "k", std::string(64 * 1024 + 1, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoreSecret(c.name, c.secret), E_INVALIDARG) << c.what;
    std::string back;
    // Rows whose secret is "k" are the ones with a bad name. The last two have the valid name "k",
    // for which loading and deleting would answer S_FALSE, not E_INVALIDARG.
    if (c.secret == "k") {
      EXPECT_EQ(LoadSecret(c.name, &back), E_INVALIDARG) << c.what;
      EXPECT_EQ(DeleteSecret(c.name), E_INVALIDARG) << c.what;
    }
  }
  EXPECT_FALSE(fs::exists(env_.path("escape")));
  // Must come before the store below, which makes the folder. Name and secret are checked before
  // any folder is opened or created.
  EXPECT_FALSE(fs::exists(Folder())) << "nothing was made for a refused call";
  EXPECT_EQ(StoreSecret(std::string(100, 'k'), std::string(64 * 1024, 'x')), S_OK) << "the limits themselves fit";
}

// Loading does the narrowing: OpenFolder takes the folder from 0755 to 0700, then FileLoad takes
// the file from 0644 to 0600 before reading it.
TEST_F(SecretFileTest, WidePermissionsAreNarrowedBeforeUse) {
  ASSERT_EQ(StoreSecret("k", "secret"), S_OK);
  fs::permissions(Folder(), fs::perms(0755));
  fs::permissions(Folder() / "k", fs::perms(0644));
  std::string back;
  EXPECT_EQ(LoadSecret("k", &back), S_OK);
  EXPECT_EQ(back, "secret");
  EXPECT_EQ(ModeOf(Folder()), 0700);
  EXPECT_EQ(ModeOf(Folder() / "k"), 0600);
}

TEST_F(SecretFileTest, LinksInPlaceOfTheFolderOrTheFileAreRefused) {
  // A link where the folder should be: nothing is written through it.
  const fs::path elsewhere = env_.path("elsewhere");
  fs::create_directories(elsewhere);
  fs::create_directories(Folder().parent_path());
  fs::create_directory_symlink(elsewhere, Folder());
  // mkdirat finds the name taken and goes on, then openat with O_NOFOLLOW fails on the link.
  // FromErrno turns ELOOP or ENOTDIR into Win32 code 5, which is E_ACCESSDENIED.
  EXPECT_EQ(StoreSecret("k", "secret"), E_ACCESSDENIED);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  std::string back;
  EXPECT_EQ(LoadSecret("k", &back), E_ACCESSDENIED);

  // A link where the file should be: not followed for reading, replaced (not written through)
  // for writing.
  fs::remove(Folder());
  // Storing another secret makes the real folder again, so that a link can be put inside it.
  ASSERT_EQ(StoreSecret("other", "x"), S_OK);
  vlmtest::WriteFile(elsewhere / "target", "not a secret");
  fs::create_symlink(elsewhere / "target", Folder() / "k");
  EXPECT_EQ(LoadSecret("k", &back), E_ACCESSDENIED);
  EXPECT_EQ(back, "");
  // The rename replaces the link itself, so the target keeps its text and "k" becomes a regular
  // file.
  ASSERT_EQ(StoreSecret("k", "secret"), S_OK);
  EXPECT_EQ(vlmtest::ReadFile(elsewhere / "target"), "not a secret");
  EXPECT_FALSE(fs::is_symlink(Folder() / "k"));
}

TEST_F(SecretFileTest, WithoutASessionBusTheAutomaticChoiceIsTheFile) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* chosen = std::getenv("VELMORIN_SECRET_STORE");
  // Copied before unsetenv, since the text getenv returned may not survive a change to the
  // environment. Later the pointers serve just to tell whether each variable was set.
  const std::string savedBus = bus ? bus : "", savedChoice = chosen ? chosen : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");  // and XDG_RUNTIME_DIR is this test's own, without a bus
  unsetenv("VELMORIN_SECRET_STORE");
  SetSecretBackend(SecretBackend::kAuto);
  EXPECT_FALSE(SecretServiceAnswers());
  // EXPECT, not ASSERT, from here on: an early return would skip putting the variables back.
  EXPECT_EQ(StoreSecret("k", "secret"), S_OK);
  EXPECT_TRUE(fs::exists(Folder() / "k"));
  if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
  if (chosen) setenv("VELMORIN_SECRET_STORE", savedChoice.c_str(), 1);
}

}  // namespace
