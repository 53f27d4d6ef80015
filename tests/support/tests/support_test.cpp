#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/time_scale.h"

VLMTEST_CHILD_ROLE(echo_env) {
  std::printf("%s\n", std::getenv("XDG_CONFIG_HOME"));
  std::printf("args=%zu\n", args.size());
  std::fflush(stdout);
  return 7;
}

TEST(TempEnvTest, PointsUserFoldersIntoItsOwnFolderAndRestoresThem) {
  std::string before = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path root;
  {
    vlmtest::TempEnv env;
    root = env.root();
    EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), (root / "config").string());
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), (root / "runtime").string());
    EXPECT_EQ(std::getenv("TMPDIR"), (root / "tmp").string());
    EXPECT_EQ(std::getenv("XDG_DATA_HOME"), (root / "data").string());
    EXPECT_EQ(std::getenv("HOME"), (root / "home").string());
    EXPECT_TRUE(std::filesystem::is_directory(root / "config"));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_EQ(before, std::getenv("XDG_CONFIG_HOME"));
}

TEST(ChildProcessTest, RunsARoleInheritingTheEnvironment) {
  vlmtest::TempEnv env;
  auto child = vlmtest::ChildProcess::SpawnRole("echo_env", {"a", "b"});
  ASSERT_TRUE(child.WaitForLine((env.root() / "config").string()));
  ASSERT_TRUE(child.WaitForLine("args=2"));
  EXPECT_EQ(child.Wait(), 7);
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
