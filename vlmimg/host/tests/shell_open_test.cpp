// Opening a URL starts a program with an argument vector: a fake opener records the arguments it
// got, so a target full of shell characters must arrive as one untouched argument.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "plat/registry/registry.h"
#include "vlmimg/host_app.h"
#include "vlmimg/shell_open.h"
#include "vlmtest/temp_env.h"

using namespace vlmimg;
using plat::FALSE;
using plat::TRUE;

namespace {

// Begin and end are counted apart, not as one depth, so a test can tell a balanced pair of calls
// from no calls at all.
class CountingHost : public IHostApp {
 public:
  plat::AppProfile& Profile() override { return profile_; }
  void BeginWaitCursor() override { ++begun; }
  void EndWaitCursor() override { ++ended; }
  int begun = 0, ended = 0;

 private:
  plat::AppProfile profile_{"Velmorin"};
};

class ShellOpenTest : public vlmtest::IsolatedTest {
 protected:
  // The opener set by a test outlives that test, so it is cleared here. EnvironmentNamesTheOpener
  // sets none itself and relies on the variable alone.
  void TearDown() override { SetUrlOpener(nullptr); }

  // A program that writes each argument in brackets to <name>.args beside itself.
  std::string FakeProgram(const std::string& name) {
    const std::filesystem::path script = env_.path(name);
    // The brackets show where arguments end: "a b" passed whole gives [a b], but split it gives
    // [a][b]. Output goes to a .part file and is renamed when complete, so a reader waiting for
    // the .args file cannot see it half written.
    vlmtest::WriteFile(script,
                       "#!/bin/sh\n"
                       "out=\"$0.args\"\n"
                       "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$out.part\"\n"
                       "mv \"$out.part\" \"$out\"\n");
    // Without the execute bit the script could not be started as a program.
    chmod(script.c_str(), 0755);
    return script.string();
  }

  // The opener runs detached; wait (bounded) for what it wrote.
  std::string ArgumentsOf(const std::string& program) {
    const std::filesystem::path out = program + ".args";
    // At most 400 waits of 25 ms, about 10 seconds. If the program never ran, the marker text
    // returned below fails the comparison instead of hanging the test.
    for (int i = 0; i < 400 && !std::filesystem::exists(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return std::filesystem::exists(out) ? vlmtest::ReadFile(out) : "<not started>";
  }

  static void SetDefault(const char* subKey, const std::string& value) {
    plat::HKEY key = nullptr;
    // A failed ASSERT returns from this helper only, not from the calling test, so the null key is
    // not used below but the test goes on.
    ASSERT_EQ(plat::ERROR_SUCCESS,
              plat::RegCreateKeyEx(plat::HKEY_CLASSES_ROOT, subKey, plat::KEY_ALL_ACCESS, &key, nullptr));
    // The null value name selects the key's default value. The size counts the terminating zero,
    // as REG_SZ data should.
    plat::RegSetValueEx(key, nullptr, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(value.c_str()),
                        static_cast<plat::DWORD>(value.size() + 1));
    plat::RegCloseKey(key);
  }
};

TEST_F(ShellOpenTest, PassesTheTargetAsOneUntouchedArgument) {
  const std::string opener = FakeProgram("opener.sh");
  SetUrlOpener(opener.c_str());
  // A target starting with a dash arrives as ./-rf, so the opener cannot mistake it for options.
  // The others must arrive byte for byte.
  struct Case { const char* target; const char* received; } cases[] = {
      {"http://example.org/a b?x=1&y=$(touch pwned);`id`|cat", "[http://example.org/a b?x=1&y=$(touch pwned);`id`|cat]"},
      {"C:\\music\\it's \"here\".htm", "[C:\\music\\it's \"here\".htm]"},
      {"-rf", "[./-rf]"},
  };
  for (const Case& c : cases) {
    // The output of the previous case must go first, or ArgumentsOf would find it at once and
    // compare stale text.
    std::filesystem::remove(opener + ".args");
    // As with ShellExecute, a result above 32 means the program was started.
    EXPECT_GT(OpenUrl(c.target, 1), 32);
    EXPECT_EQ(c.received, ArgumentsOf(opener));
  }
  // Had a shell expanded the first target, its touch command would have left this file in the
  // working directory.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(ShellOpenTest, EnvironmentNamesTheOpener) {
  const std::string opener = FakeProgram("env-opener.sh");
  {
    // The variable is set only while OpenUrl runs. The output is read after the scope ends,
    // because the detached script no longer needs it.
    const vlmtest::ScopedEnvVar chosen("VELMORIN_URL_OPENER", opener);
    EXPECT_EQ(kOpenUrlStarted, OpenUrl("https://example.org/", 1));
  }
  EXPECT_EQ("[https://example.org/]", ArgumentsOf(opener));
}

TEST_F(ShellOpenTest, FallsBackToTheHtmlHandlerCutAtItsPlaceholder) {
  // An opener that does not exist makes the first attempt fail, which forces the lookup in the
  // registry.
  SetUrlOpener(env_.path("no-such-opener").c_str());
  // The blank in the name checks that the quoted program path in the command is kept as one word.
  const std::string browser = FakeProgram("my browser.sh");
  SetDefault(".htm", "vlmtest.htmlfile");
  // The lookup takes two steps: .htm names a class, and the class holds the command. The target
  // replaces %1 and nothing after it is passed on, so --after is missing from the expected
  // arguments.
  SetDefault("vlmtest.htmlfile\\shell\\open\\command",
             "\"" + browser + "\" --new-window \"%1\" --after");
  EXPECT_GT(OpenUrl("http://example.org/?q=a b", 1), 32);
  EXPECT_EQ("[--new-window][http://example.org/?q=a b]", ArgumentsOf(browser));
}

TEST_F(ShellOpenTest, CommandWithoutPlaceholderGetsTheTargetAppended) {
  SetUrlOpener(env_.path("no-such-opener").c_str());
  const std::string browser = FakeProgram("browser.sh");
  SetDefault(".htm", "vlmtest.htmlfile");
  SetDefault("vlmtest.htmlfile\\shell\\open\\command", browser + " -a");
  EXPECT_GT(OpenUrl("file.htm", 1), 32);
  EXPECT_EQ("[-a][file.htm]", ArgumentsOf(browser));
}

TEST_F(ShellOpenTest, NothingToStartGivesTheOpenersError) {
  CountingHost host;
  SetHostApp(&host);
  SetUrlOpener(env_.path("no-such-opener").c_str());
  EXPECT_EQ(2, OpenUrl("http://example.org/", 1));  // no handler registered either
  EXPECT_EQ(2, OpenUrl("", 1));
  EXPECT_EQ(2, OpenUrl(nullptr, 1));
  EXPECT_EQ(host.begun, host.ended);
  EXPECT_EQ(1, host.begun);  // the wait cursor shows for a real attempt only
  // The host is a local object, so it must be unregistered before it goes out of scope.
  SetHostApp(nullptr);
}

}  // namespace
