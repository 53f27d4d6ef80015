// Help topics open as file URLs in the desktop's browser; an opener script stands in for the
// browser and writes down what it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include "plat/module/module.h"
#include "vlmapi/help.h"
#include "vlmimg/shell_open.h"
#include "vlmtest/temp_env.h"

using namespace vlmapi;
namespace fs = std::filesystem;

namespace {

// Each test gets its own opener script and record file in the temporary environment. The opener
// and the help folder are settings outside the object, so TearDown has to clear both or the next
// test would inherit them.
class HelpTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    record_ = env_.path("opened.txt");
    const fs::path opener = env_.path("opener.sh");
    // The script writes to a temporary name and then renames it, so the record file appears only
    // once it is complete and a polling reader cannot catch half a URL. Using printf '%s' adds no
    // line feed, which allows an exact comparison.
    vlmtest::WriteFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record_.string() + ".tmp'\nmv '" +
                                   record_.string() + ".tmp' '" + record_.string() + "'\n");
    ::chmod(opener.c_str(), 0755);
    vlmimg::SetUrlOpener(opener.c_str());
  }
  void TearDown() override {
    vlmimg::SetUrlOpener(nullptr);
    SetHelpFolder(nullptr);
  }
  // What the opener received, once it has run (empty when it did not within a few seconds).
  std::string Opened() const {
    // Polls every 10 ms, at most 500 times, so about 5 seconds, and stops as soon as the file is
    // there.
    for (int i = 0; i < 500 && !fs::exists(record_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(record_) ? vlmtest::ReadFile(record_) : std::string();
  }
  // Puts the page where HelpPagePath looks for it: html/<topic>.htm below the help folder.
  fs::path MakePage(const fs::path& folder, const std::string& topic) {
    const fs::path page = folder / "html" / (topic + ".htm");
    vlmtest::WriteFile(page, "<html><body>help</body></html>");
    return page;
  }
  fs::path record_;
};

}  // namespace

// Letters, digits, underscores and hyphens pass. Dots are refused along with separators and
// blanks, so "page.htm" is no topic: the extension is added by HelpPagePath, which gives an empty
// path for a refused name.
TEST(HelpTopicTest, OnlyPlainNamesAreTopics) {
  struct Case {
    const char* topic;
    bool valid;
  };
  const Case cases[] = {
      {"options", true},        {"cddb_lookup", true},   {"new-disc-2", true},  {"", false},
      {"../secret", false},     {"a/b", false},          {"a\\b", false},       {"..", false},
      {"page.htm", false},      {"two words", false},    {"ümlaut", false},     {"a%2fb", false},
      {"x;rm -rf", false},      {"topic\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidHelpTopic(c.topic), c.valid) << c.topic;
  EXPECT_FALSE(IsValidHelpTopic(nullptr));
  EXPECT_EQ(HelpPagePath("/opt/velmorin/help", "options"), "/opt/velmorin/help/html/options.htm");
  EXPECT_EQ(HelpPagePath("/opt/velmorin/help", "../options"), "");
}

TEST(HelpTopicTest, DefaultFolderIsBesideTheProgram) {
  SetHelpFolder(nullptr);
  const fs::path program = plat::GetModuleFilePath(nullptr);
  EXPECT_EQ(GetHelpFolder(), (program.parent_path() / "help").string());
  SetHelpFolder("/somewhere/else");
  EXPECT_EQ(GetHelpFolder(), "/somewhere/else");
  // An empty folder restores the default just as null does, and ending on it leaves no setting
  // behind for other tests.
  SetHelpFolder("");
  EXPECT_EQ(GetHelpFolder(), (program.parent_path() / "help").string());
}

TEST_F(HelpTest, TopicOpensItsPageAsAFileUrl) {
  const fs::path folder = env_.path("my help");
  MakePage(folder, "options");
  SetHelpFolder(folder.c_str());
  EXPECT_NE(ShowHelpTopic("options"), 0);
  // The blank of the folder name is escaped, so the browser gets one well-formed URL.
  EXPECT_EQ(Opened(), "file://" + (folder.parent_path() / "my%20help/html/options.htm").string());
}

TEST_F(HelpTest, RefusedTopicsAndMissingPagesOpenNothing) {
  const fs::path folder = env_.path("help");
  MakePage(folder, "options");
  // From help/html, "../../secret" leads exactly to this file. Because it exists, only the check
  // of the name can refuse that topic, not a missing page.
  vlmtest::WriteFile(env_.path("secret.htm"), "not help");
  SetHelpFolder(folder.c_str());
  for (const char* topic : {"../../secret", "missing", "", "options.htm"}) {
    EXPECT_EQ(ShowHelpTopic(topic), 0) << topic;
  }
  EXPECT_EQ(ShowHelpTopic(nullptr), 0);
  // The opener runs as a process of its own, so a wrongly started one needs a moment to leave its
  // record before the absence of the file means anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(HelpTest, AnOpenerThatCannotStartReportsNothingOpened) {
  const fs::path folder = env_.path("help");
  MakePage(folder, "options");
  SetHelpFolder(folder.c_str());
  // Replaces the script from SetUp with a path that does not exist. The page itself is there, so
  // the 0 can only come from the failed start.
  vlmimg::SetUrlOpener(env_.path("no-such-opener").c_str());
  EXPECT_EQ(ShowHelpTopic("options"), 0);
}
