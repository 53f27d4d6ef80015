// The trace log appends time-stamped lines to a file in the application data folder and never
// fails loudly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "vlmimg/data_folders.h"
#include "vlmimg/trace_log.h"
#include "vlmtest/temp_env.h"

using namespace vlmimg;
using plat::FALSE;
using plat::TRUE;

namespace {

class TraceLogTest : public vlmtest::IsolatedTest {
 protected:
  // Points the data folder into the test's own directory; the final 1 replaces a value that is
  // already set.
  void SetUp() override { setenv("XDG_DATA_HOME", env_.path("appdata").c_str(), 1); }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }
  std::filesystem::path LogPath(const char* name) { return env_.path("appdata") / "halvorne" / name; }
};

TEST_F(TraceLogTest, AppendsStampedLinesInTheDataFolder) {
  {
    // The first log is destroyed before the second opens the same name, so all the lines survive
    // only if opening appends rather than truncates.
    CTraceLog log("scan.log");
    log.Write("first", TRUE);
    // FALSE leaves the line open, yet the next Write still adds its own stamp, so "second " and
    // "part" share a line with two stamps.
    log.Write("second ", FALSE);
    log.Write("part", TRUE);
  }
  {
    CTraceLog again("scan.log");
    again.Write("after reopening", TRUE);
  }
  EXPECT_EQ(env_.path("appdata").string() + "/halvorne/", GetAppDataFolder(false));
  // The C locale's "%X %x " is "HH:MM:SS MM/DD/YY ".
  const std::string stamp = "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{2}/[0-9]{2}/[0-9]{2} ";
  const std::regex expected(stamp + "first\n" + stamp + "second " + stamp + "part\n" + stamp +
                            "after reopening\n");
  // regex_match must cover the whole text, so an extra or missing line fails too.
  const std::string text = vlmtest::ReadFile(LogPath("scan.log"));
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(TraceLogTest, UnwritablePlacesAndBadNamesWriteNothing) {
  // A plain file in the folder's place blocks its creation whatever the user's rights, which
  // permission bits would not do for root.
  vlmtest::WriteFile(env_.path("appdata"), "a file where the folder should be");
  CTraceLog blocked("scan.log");
  blocked.Write("lost", TRUE);  // must not throw or crash
  // Frees the name so that the folder can be created later in the test.
  std::filesystem::remove(env_.path("appdata"));

  for (const char* name : {"../escape.log", "sub/dir.log", "..", ""}) {
    CTraceLog log(name);
    log.Write("lost", TRUE);
  }
  EXPECT_FALSE(std::filesystem::exists(env_.path("escape.log")));
  EXPECT_FALSE(std::filesystem::exists(env_.path("appdata") / "halvorne" / "sub"));

  CTraceLog recovered("scan.log");  // the folder can be made now
  recovered.Write("kept", TRUE);
  EXPECT_NE(std::string::npos, vlmtest::ReadFile(LogPath("scan.log")).find("kept\n"));
}

}  // namespace
