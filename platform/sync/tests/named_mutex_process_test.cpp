// Named mutexes between processes: exclusion, abandonment by a dead holder, existence.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "plat/module/last_error.h"
#include "plat/sync/file_mapping.h"
#include "plat/sync/named_mutex.h"
#include "sync_roles.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace {

using vlmtest::ChildProcess;

// Checks named mutexes across process borders by pairing the test process with children that play
// roles from sync_roles.cpp. Where the order of steps matters, a child prints a line once it has
// reached a known state and the parent blocks in WaitForLine before it goes on. Shared names are
// made once in the parent and passed as arguments, because UniqueName contains the caller's pid
// and a child would build a different one. The second fixture needs no children: it looks at the
// files behind the names, where they appear and when they go.
class NamedMutexProcessTest : public vlmtest::IsolatedTest {};

struct HolderEnd {
  // Also passed to the role as its second argument, so it has to be a word that hold_mutex knows:
  // any other word would act like "exit".
  const char* how;      // what the holding child does once told to go on
  // Has to be true for "sleep", since that child never looks at the go file.
  bool kill;            // the parent kills it with SIGKILL instead
  plat::DWORD expected; // what the parent's wait answers afterwards
};

TEST_F(NamedMutexProcessTest, NextOwnerLearnsHowTheHolderEnded) {
  const HolderEnd cases[] = {
      {"sleep", true, plat::WAIT_ABANDONED},
      {"exit", false, plat::WAIT_ABANDONED},
      {"release", false, plat::WAIT_OBJECT_0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string name = synctest::UniqueName(std::string("holder-") + c.how);
    const std::string go = env_.path(std::string("go-") + c.how).string();
    // "owned 0" carries the result of the child's own wait, so once it has been seen the child is
    // the owner and the parent cannot win the mutex first.
    ChildProcess child = ChildProcess::SpawnRole("hold_mutex", {name, c.how, go});
    ASSERT_TRUE(child.WaitForLine("owned 0")) << child.output();

    bool existed = false;
    // Opened while the holder still lives: this handle keeps the object, and with it the news of
    // the abandonment, after the child is gone.
    plat::HANDLE h = plat::CreateMutex(name.c_str(), plat::FALSE, &existed);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(existed);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ALREADY_EXISTS);
    EXPECT_EQ(plat::WaitForSingleObject(h, 100), plat::WAIT_TIMEOUT);

    if (c.kill) {
      child.Kill(SIGKILL);
    } else {
      vlmtest::WriteFile(go, "go");
    }
    // Stands before child.Wait(), so the answer must not depend on the test having collected the
    // child first. The 10 seconds are only an upper bound.
    EXPECT_EQ(plat::WaitForSingleObject(h, 10000), c.expected);
    // A killed child is reported as 128 plus the signal number, 128 + 9 = 137 for SIGKILL; both
    // other endings leave through _exit(0).
    EXPECT_EQ(child.Wait(), c.kill ? 128 + SIGKILL : 0);
    // Owning it now, the parent hands it on cleanly: the abandonment is reported once.
    EXPECT_TRUE(plat::ReleaseMutex(h));
    EXPECT_EQ(plat::WaitForSingleObject(h, 0), plat::WAIT_OBJECT_0);
    EXPECT_TRUE(plat::ReleaseMutex(h));
    EXPECT_TRUE(plat::CloseHandle(h));
  }
}

TEST_F(NamedMutexProcessTest, ExcludesOtherProcesses) {
  const std::string mutexName = synctest::UniqueName("counter-lock");
  const std::string mapName = synctest::UniqueName("counter");
  // Both objects must exist before the children start: the role only opens them by name and
  // returns 2 when either is missing.
  plat::HANDLE m = plat::CreateMutex(mutexName.c_str(), plat::FALSE);
  plat::HANDLE f = plat::CreateFileMapping(mapName.c_str(), 256);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(f, nullptr);
  constexpr int kRounds = 400;
  ChildProcess a = ChildProcess::SpawnRole("count_under_mutex", {mutexName, mapName, std::to_string(kRounds)});
  ChildProcess b = ChildProcess::SpawnRole("count_under_mutex", {mutexName, mapName, std::to_string(kRounds)});
  // An exit code of 4 or 5 means that a round's wait or release failed, so an abandoned mutex
  // fails here too, not just a wrong sum.
  EXPECT_EQ(a.Wait(60000), 0) << a.output();
  EXPECT_EQ(b.Wait(60000), 0) << b.output();
  // The parent's handle f has kept the mapping alive while both children came and went, so their
  // last value can still be read.
  auto* counter = static_cast<int*>(plat::MapViewOfFile(f, plat::FILE_MAP_READ));
  ASSERT_NE(counter, nullptr);
  // Two children of 400 rounds give 800. If both ever read 10 before either wrote, both would
  // store 11, and the lost step would leave the sum short.
  EXPECT_EQ(*counter, 2 * kRounds);
  plat::UnmapViewOfFile(counter);
  plat::CloseHandle(f);
  plat::CloseHandle(m);
}

TEST_F(NamedMutexProcessTest, LastHandleClosedWhileOwnedAbandonsItForOthers) {
  const std::string name = synctest::UniqueName("closed-owned");
  plat::HANDLE h = plat::CreateMutex(name.c_str(), plat::TRUE);
  ASSERT_NE(h, nullptr);
  ChildProcess child = ChildProcess::SpawnRole("wait_and_report", {name});
  // The role prints "waiting" after its OpenMutex succeeded, so its handle keeps the object when
  // the parent closes. Whether it already blocks is left open; both orders must end in
  // abandonment.
  ASSERT_TRUE(child.WaitForLine("waiting")) << child.output();
  EXPECT_TRUE(plat::CloseHandle(h));
  EXPECT_TRUE(child.WaitForLine("result " + std::to_string(plat::WAIT_ABANDONED))) << child.output();
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(NamedMutexProcessTest, ExistsWhileAnyProcessHoldsAHandle) {
  const std::string name = synctest::UniqueName("exists");
  // Opening never creates: an unknown name gives null and error 2, the same answer expected at the
  // end once the child is dead.
  EXPECT_EQ(plat::OpenMutex(name.c_str()), nullptr);
  EXPECT_EQ(plat::GetLastError(), 2u);

  ChildProcess child = ChildProcess::SpawnRole("keep_mutex_handle", {name});
  ASSERT_TRUE(child.WaitForLine("open new")) << child.output();
  plat::HANDLE opened = plat::OpenMutex(name.c_str());
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(plat::CloseHandle(opened));
  // The parent closing its own handle does not end the child's.
  opened = plat::OpenMutex(name.c_str());
  EXPECT_NE(opened, nullptr);
  plat::CloseHandle(opened);

  child.Kill(SIGKILL);
  // Kill only sends the signal. Without this wait the next open could still meet a living child
  // with its handle.
  child.Wait();
  EXPECT_EQ(plat::OpenMutex(name.c_str()), nullptr);
  EXPECT_EQ(plat::GetLastError(), 2u);
}

TEST_F(NamedMutexProcessTest, MutexCreatedAnewForgetsADeadHoldersAbandonment) {
  const std::string name = synctest::UniqueName("forgotten");
  ChildProcess child = ChildProcess::SpawnRole("hold_mutex", {name, "sleep", ""});
  ASSERT_TRUE(child.WaitForLine("owned 0")) << child.output();
  child.Kill(SIGKILL);
  child.Wait();
  // Starts as true so that the check below proves CreateMutex wrote false.
  bool existed = true;
  // Unlike in NextOwnerLearnsHowTheHolderEnded, nobody else had a handle when the holder died, so
  // this creates a new object that starts without an owner or a past.
  plat::HANDLE h = plat::CreateMutex(name.c_str(), plat::FALSE, &existed);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_EQ(plat::GetLastError(), 0u);
  EXPECT_EQ(plat::WaitForSingleObject(h, 0), plat::WAIT_OBJECT_0);
  plat::ReleaseMutex(h);
  plat::CloseHandle(h);
}

class MutexNameTest : public vlmtest::IsolatedTest {};

TEST_F(MutexNameTest, EveryNameIsItsOwnObjectInsideTheFolder) {
  // Chosen to collide under simple schemes: escaping the slash of "a/b" could yield "a%2Fb" or
  // "a_2Fb", and cutting long names would merge the two that differ only in their 301st character.
  const std::string names[] = {"Tarvik_lock_mutex", "Velmorin_DisableAutoRun", "../escape", "/etc/passwd",
                               "a/b", "a%2Fb", "a_2Fb", "Global\\x", "with space", "\xC3\xBCml",
                               ".hidden", "..", std::string(300, 'n'), std::string(300, 'n') + "x"};
  const auto runtime = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR"));
  std::vector<plat::HANDLE> handles;
  for (const auto& n : names) {
    bool existed = true;
    plat::HANDLE h = plat::CreateMutex(n.c_str(), plat::FALSE, &existed);
    ASSERT_NE(h, nullptr) << n;
    EXPECT_FALSE(existed) << n;
    // Handles stay open through the loop, otherwise two names that share one object would never
    // meet and existed would stay false.
    handles.push_back(h);
  }
  // Everything the objects created sits directly in the object folder.
  std::set<std::filesystem::path> outside;
  for (const auto& e : std::filesystem::recursive_directory_iterator(env_.root())) {
    // The test folder's own user folders (config, runtime, tmp, data...) are its direct children.
    if (e.path().parent_path() != synctest::ObjectFolder() && e.path() != synctest::ObjectFolder() &&
        e.path() != runtime && e.path().parent_path() != env_.root()) {
      outside.insert(e.path());
    }
  }
  // The message is evaluated only when the check fails, so begin() is not dereferenced on an empty
  // set.
  EXPECT_TRUE(outside.empty()) << *outside.begin();
  for (auto h : handles) EXPECT_TRUE(plat::CloseHandle(h));
  // The last holder removes what the objects kept; only the folder's gate stays.
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(synctest::ObjectFolder())) {
    left.insert(e.path().filename().string());
  }
  EXPECT_EQ(left, std::set<std::string>{".gate"});
}

TEST_F(MutexNameTest, UnnamedMutexesAreSeparateAndCannotBeOpened) {
  bool existed = true;
  plat::HANDLE a = plat::CreateMutex(nullptr, plat::TRUE, &existed);
  EXPECT_FALSE(existed);
  plat::HANDLE b = plat::CreateMutex("", plat::FALSE, &existed);
  EXPECT_FALSE(existed);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(plat::WaitForSingleObject(b, 0), plat::WAIT_OBJECT_0);  // a's ownership is not b's
  EXPECT_EQ(plat::OpenMutex(""), nullptr);
  EXPECT_EQ(plat::GetLastError(), 87u);
  plat::CloseHandle(a);
  plat::CloseHandle(b);
}

TEST_F(MutexNameTest, UnsafeObjectFolderIsRefused) {
  const auto runtime = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR"));
  const auto elsewhere = env_.path("elsewhere");
  std::filesystem::create_directories(elsewhere);
  // Made private so that the link case is refused for being a link and not for the mode of its
  // target.
  chmod(elsewhere.c_str(), 0700);
  struct Case {
    const char* name;
    void (*prepare)(const std::filesystem::path& folder, const std::filesystem::path& elsewhere);
  };
  const Case cases[] = {
      {"open to others", [](const auto& folder, const auto&) {
         std::filesystem::create_directories(folder);
         chmod(folder.c_str(), 0777);
       }},
      {"a link", [](const auto& folder, const auto& other) { std::filesystem::create_directory_symlink(other, folder); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = runtime / "velmorin";
    std::filesystem::remove_all(folder);
    c.prepare(folder, elsewhere);
    EXPECT_EQ(plat::CreateMutex("refused", plat::FALSE), nullptr);
    EXPECT_EQ(plat::GetLastError(), 5u);
    // For the link case this shows that nothing was created through the link before the refusal.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    // Removes a link itself without following it, so elsewhere survives.
    std::filesystem::remove_all(folder);
  }
}

TEST_F(MutexNameTest, WithoutRuntimeFolderAPrivateTmpFolderIsUsed) {
  unsetenv("XDG_RUNTIME_DIR");  // the fixture puts it back
  const std::string name = synctest::UniqueName("fallback");
  plat::HANDLE h = plat::CreateMutex(name.c_str(), plat::FALSE);
  ASSERT_NE(h, nullptr);
  // Spelled out because ObjectFolder() reads the variable that was just unset.
  const std::filesystem::path folder = "/tmp/velmorin-" + std::to_string(geteuid());
  struct stat st {};
  // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(folder / ("mutex-" + name + ".ref")));
  EXPECT_TRUE(plat::CloseHandle(h));
  EXPECT_FALSE(std::filesystem::exists(folder / ("mutex-" + name + ".ref")));
}

}  // namespace
