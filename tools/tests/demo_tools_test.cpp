// The demo tools write a folder of their own: asked for help they print their usage, and an
// argument that looks like an option is refused, never taken for the folder to write into.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace {

namespace fs = std::filesystem;

class DemoToolsTest : public vlmtest::IsolatedTest {};

TEST_F(DemoToolsTest, HelpPrintsTheUsageAndAnOptionLikeFolderIsRefused) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"mkdemo", {"--help"}, 0},  {"mkdemo", {"-h"}, 0},  {"mkdemo", {"-x"}, 2},  {"mkdemo", {}, 2},
      {"mkdemo", {"a", "b"}, 2},  {"vlmdemo", {"--help"}, 0}, {"vlmdemo", {"-h"}, 0}, {"vlmdemo", {"-x"}, 2},
      {"vlmdemo", {"--output"}, 2}, {"vlmdemo", {"a", "b"}, 2},
  };
  // The tools run in a folder of their own, where a folder taken from an argument would appear.
  const fs::path work = env_.path("work");
  fs::create_directories(work);
  const fs::path before = fs::current_path();
  fs::current_path(work);
  for (const Case& c : cases) {
    std::vector<std::string> argv = {(vlmtest::BinDir() / c.tool).string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto child = vlmtest::ChildProcess::Spawn(argv);
    const int code = child.Wait(30000);
    const std::string what = std::string(c.tool) + " " + (c.args.empty() ? "" : c.args.front());
    EXPECT_EQ(code, c.code) << what << "\n" << child.output();
    EXPECT_NE(child.output().find(std::string("usage: ") + c.tool), std::string::npos) << what << "\n" << child.output();
    EXPECT_TRUE(fs::is_empty(work)) << what << " wrote into the folder it ran in";
    for (const auto& entry : fs::directory_iterator(work)) fs::remove_all(entry.path());
  }
  fs::current_path(before);
}

}  // namespace
