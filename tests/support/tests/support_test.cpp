#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plat/com/com_ptr.h"
#include "plat/storage/storage.h"
#include "vlmtest/child_process.h"
#include "vlmtest/other_user.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/time_scale.h"
#include "vlmtest/write_fault.h"

VLMTEST_CHILD_ROLE(echo_env) {
  std::printf("%s\n", std::getenv("XDG_CONFIG_HOME"));
  std::printf("args=%zu\n", args.size());
  std::fflush(stdout);
  return 7;
}

VLMTEST_CHILD_ROLE(echo_variables) {
  const auto value = [](const char* name, const char* otherwise) {
    const char* v = std::getenv(name);
    return v ? v : otherwise;
  };
  std::printf("%s|%s|%s\n", value("VLMTEST_ADDED", ""), value("VLMTEST_DROPPED", "unset"), value("VLMTEST_KEPT", ""));
  std::fflush(stdout);
  return 0;
}

TEST(TempEnvTest, PointsUserFoldersIntoItsOwnFolderAndRestoresThem) {
  std::string before = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path root;
  {
    vlmtest::TempEnv env;
    root = env.root();
    EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), (root / "config").string());
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), env.runtime().string());
    EXPECT_EQ(std::getenv("TMPDIR"), (root / "tmp").string());
    EXPECT_EQ(std::getenv("XDG_DATA_HOME"), (root / "data").string());
    EXPECT_EQ(std::getenv("HOME"), (root / "home").string());
    EXPECT_TRUE(std::filesystem::is_directory(root / "config"));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_EQ(before, std::getenv("XDG_CONFIG_HOME"));
}

// Sockets live in the runtime folder, and a socket's whole path must fit in 107 bytes: a test run
// from a deep temporary folder still gets one short enough, private, and gone afterwards.
TEST(TempEnvTest, TheRuntimeFolderHasRoomForASocketWhateverFolderTheTestsRunIn) {
  vlmtest::TempEnv outer;
  const std::filesystem::path deep = outer.path(std::string(60, 'd')) / std::string(20, 'e');
  std::filesystem::create_directories(deep);
  const vlmtest::ScopedEnvVar tmp("TMPDIR", deep.string());
  std::filesystem::path runtime;
  {
    vlmtest::TempEnv env;
    runtime = std::getenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(env.root().string().rfind(deep.string(), 0), 0u) << env.root();
    const std::string socket = (runtime / "velmorin" / "RemoteSendTest.sock").string();
    EXPECT_LT(socket.size(), 80u) << socket;
    struct stat st {};
    ASSERT_EQ(lstat(runtime.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
  }
  EXPECT_FALSE(std::filesystem::exists(runtime)) << runtime;
}

TEST(ChildProcessTest, RunsARoleInheritingTheEnvironment) {
  vlmtest::TempEnv env;
  auto child = vlmtest::ChildProcess::SpawnRole("echo_env", {"a", "b"});
  ASSERT_TRUE(child.WaitForLine((env.root() / "config").string()));
  ASSERT_TRUE(child.WaitForLine("args=2"));
  EXPECT_EQ(child.Wait(), 7);
}

// A child's own environment leaves this process's as it was, so that the next test (or the next
// child) starts with the environment the program started with.
TEST(ChildProcessTest, AChildGetsAnEnvironmentOfItsOwnAndOursStaysAsItWas) {
  const vlmtest::ScopedEnvVar kept("VLMTEST_KEPT", std::string("ours"));
  const vlmtest::ScopedEnvVar dropped("VLMTEST_DROPPED", std::string("ours"));
  const vlmtest::ScopedEnvVar unset("VLMTEST_ADDED", std::nullopt);
  const vlmtest::ChildProcess::Environment changes = {
      {"VLMTEST_ADDED", "first"}, {"VLMTEST_DROPPED", std::nullopt}, {"VLMTEST_ADDED", "the child's"}};
  for (auto spawn : {+[](const vlmtest::ChildProcess::Environment& c) {
                       return vlmtest::ChildProcess::Spawn(
                           {"sh", "-c", "echo \"$VLMTEST_ADDED|${VLMTEST_DROPPED-unset}|$VLMTEST_KEPT\""}, c);
                     },
                     +[](const vlmtest::ChildProcess::Environment& c) {
                       return vlmtest::ChildProcess::SpawnRole("echo_variables", {}, c);
                     }}) {
    auto child = spawn(changes);
    EXPECT_TRUE(child.WaitForLine("the child's|unset|ours")) << child.output();
    EXPECT_EQ(child.Wait(), 0);
  }
  EXPECT_EQ(std::getenv("VLMTEST_ADDED"), nullptr);
  EXPECT_STREQ(std::getenv("VLMTEST_DROPPED"), "ours");
  EXPECT_STREQ(std::getenv("VLMTEST_KEPT"), "ours");
}

// What a scoped variable set or unset was before comes back when it ends.
TEST(ScopedEnvVarTest, PutsBackWhatWasThereSetOrUnset) {
  const vlmtest::ScopedEnvVar before("VLMTEST_SCOPED", std::string("before"));
  {
    const vlmtest::ScopedEnvVar gone("VLMTEST_SCOPED", std::nullopt);
    EXPECT_EQ(std::getenv("VLMTEST_SCOPED"), nullptr);
    {
      const vlmtest::ScopedEnvVar set("VLMTEST_SCOPED", std::string("inside"));
      EXPECT_STREQ(std::getenv("VLMTEST_SCOPED"), "inside");
    }
    EXPECT_EQ(std::getenv("VLMTEST_SCOPED"), nullptr);
  }
  EXPECT_STREQ(std::getenv("VLMTEST_SCOPED"), "before");
}

TEST(ChildProcessTest, ReportsTheSignalThatKilledTheChild) {
  auto child = vlmtest::ChildProcess::Spawn({"sleep", "30"});
  child.Kill(SIGKILL);
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
}

// A child that the code under test waits on (regsvr registering the engine, a second process
// writing a catalog) runs several times slower in a sanitized build: the default wait still sees
// the end of one that takes longer than a plain build's limit.
TEST(ChildProcessTest, TheDefaultWaitGrowsWithASanitizedBuildsSlowness) {
  if (vlmtest::kTimeScale == 1) GTEST_SKIP() << "a plain build runs at full speed";
  auto child = vlmtest::ChildProcess::Spawn({"sleep", "31"});
  EXPECT_EQ(child.Wait(), 0) << "the child ran 31 s";
}

// The same for a child's line: one that comes later than a plain build's limit is still seen.
TEST(ChildProcessTest, TheDefaultWaitForALineGrowsWithASanitizedBuildsSlowness) {
  if (vlmtest::kTimeScale == 1) GTEST_SKIP() << "a plain build runs at full speed";
  auto child = vlmtest::ChildProcess::Spawn({"sh", "-c", "sleep 11; echo ready; sleep 30"});
  EXPECT_TRUE(child.WaitForLine("ready")) << "the line came after 11 s";
  child.Kill(SIGKILL);
}

// The check a test makes before it acts as the user nobody names the first path that stops that
// user, and how; and stops none where that user may go (a wrong stop would only skip the test).
TEST(OtherUserTest, TheCheckNamesWhatStopsTheUserNobodyAndNothingElse) {
  if (!vlmtest::CanActAsNobody()) GTEST_SKIP() << "needs to act as the user nobody (uid 65534), which takes root";
  if (!vlmtest::WhyNobodyCannotReach({{"/tmp", X_OK}}).empty()) GTEST_SKIP() << "the user nobody may not pass /tmp";
  // In /tmp, which every user passes: this test's own folder there, removed at the end.
  std::string made = "/tmp/vlmtest-other-user-XXXXXX";
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  const std::filesystem::path base = made;
  struct Removed {
    std::filesystem::path folder;
    ~Removed() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } removed{base};
  ::chmod(base.c_str(), 0755);
  std::filesystem::create_directories(base / "open");
  std::filesystem::create_directories(base / "private" / "inner");
  ::chmod((base / "open").c_str(), 0755);
  ::chmod((base / "private").c_str(), 0700);
  ::chmod((base / "private" / "inner").c_str(), 0777);
  const std::string denied = " (" + std::string(std::strerror(EACCES)) + ")";
  struct Case {
    const char* what;
    std::vector<vlmtest::NobodyNeeds> needs;
    std::string why;
  } cases[] = {
      {"a folder open to all, entered and read", {{base / "open", R_OK | X_OK}}, ""},
      {"a folder below one only root may enter",
       {{base / "open", X_OK}, {base / "private" / "inner", W_OK}},
       "the user nobody may not pass through " + (base / "private").string() + denied},
      {"a folder it may enter but not write", {{base / "open", W_OK | X_OK}},
       "the user nobody may not write/enter or run " + (base / "open").string() + denied},
      {"a path that does not exist", {{base / "gone" / "x", R_OK}},
       "the user nobody may not pass through " + (base / "gone").string() + " (" + std::strerror(ENOENT) + ")"},
  };
  for (const Case& c : cases) EXPECT_EQ(vlmtest::WhyNobodyCannotReach(c.needs), c.why) << c.what;
}

// The failing writes: the chosen call and every later one of the arming thread fail and change
// nothing; other threads and the calls before it write as usual; a library's calls are reached.
TEST(WriteFaultTest, TheChosenWriteAndEveryLaterOneOfThisThreadFailAndChangeNothing) {
  using vlmtest::WriteFault;
  ASSERT_TRUE(WriteFault::Active()) << "the program does not export its writing calls";
  const vlmtest::TempEnv env;
  const std::string path = env.path("file").string();
  const auto writeFile = [&](const char* text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return errno;
    const bool ok = ::write(fd, text, 1) == 1 && ::write(fd, text + 1, std::strlen(text) - 1) > 0;
    const int error = ok ? 0 : errno;
    ::close(fd);
    return error;
  };
  const auto contents = [&] { return vlmtest::ReadFile(path); };
  WriteFault::Count();
  EXPECT_EQ(writeFile("old"), 0);
  WriteFault::Off();
  EXPECT_EQ(WriteFault::Seen(), 3);  // the open that creates, two writes
  EXPECT_EQ(WriteFault::Failed(), 0);
  {
    const vlmtest::ScopedWriteFault fault(0, EIO);
    EXPECT_EQ(writeFile("new"), EIO);
    int otherThread = -1;
    std::thread([&] { otherThread = writeFile("xy"); }).join();
    EXPECT_EQ(otherThread, 0);
    EXPECT_EQ(contents(), "xy");
    EXPECT_EQ(WriteFault::Failed(), 1);
  }
  {
    const vlmtest::ScopedWriteFault fault(2);
    EXPECT_EQ(writeFile("abc"), ENOSPC);
    EXPECT_EQ(contents(), "a");  // the first write went through, the second did not
  }
  EXPECT_EQ(writeFile("again"), 0);
  EXPECT_EQ(contents(), "again");
  // A library's writes reach the fault: a compound file's first commit cannot be made.
  plat::ComPtr<plat::IStorage> root;
  const std::string catalog = env.path("doc").string();
  {
    const vlmtest::ScopedWriteFault fault(1);
    plat::HRESULT hr = plat::StgCreateDocfile(catalog, plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE,
                                        root.ReleaseAndGetAddressOf());
    if (plat::SUCCEEDED(hr)) hr = root->Commit(plat::STGC_DEFAULT);
    EXPECT_TRUE(plat::FAILED(hr));
    EXPECT_GT(WriteFault::Failed(), 0);
    root.Reset();
  }
}

// A sync of a whole file system is a writing call like a file's: counted, made to fail alone, and
// found among the others by its name.
TEST(WriteFaultTest, ASyncOfTheFileSystemIsAWritingCallFoundByItsName) {
  using vlmtest::WriteFault;
  ASSERT_TRUE(WriteFault::Active()) << "the program does not export its writing calls";
  const vlmtest::TempEnv env;
  const int folder = ::open(env.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  const int file = ::open(env.path("file").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  WriteFault::Count();
  EXPECT_EQ(::write(file, "x", 1), 1);
  EXPECT_EQ(::syncfs(folder), 0);
  EXPECT_EQ(::fsync(file), 0);
  WriteFault::Off();
  EXPECT_EQ(WriteFault::Seen(), 3);
  EXPECT_EQ(WriteFault::LastCallOf("write"), 0);
  EXPECT_EQ(WriteFault::LastCallOf("syncfs"), 1);
  EXPECT_EQ(WriteFault::LastCallOf("fsync"), 2);
  EXPECT_EQ(WriteFault::LastCallOf("rename"), -1) << "none was made";
  EXPECT_EQ(WriteFault::LastCallOf("no such call"), -1);
  WriteFault::FailAt(1, EIO);
  EXPECT_EQ(::write(file, "y", 1), 1);
  EXPECT_EQ(::syncfs(folder), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(::fsync(file), 0) << "the calls after it are made";
  WriteFault::Off();
  EXPECT_EQ(WriteFault::Failed(), 1);
  ::close(file);
  ::close(folder);
}
