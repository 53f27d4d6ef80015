// The regsvr program, run as a child process on the test server libraries.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "adder_interfaces.h"
#include "server_fixture.h"

namespace {

class RegsvrTest : public vlmtest::IsolatedTest {};

// Each kind of failure has its own exit code: 1 for bad arguments, 2 for a missing file, 3 for a
// file that does not load, 4 for an absent entry point and 5 for an entry point that fails.
TEST_F(RegsvrTest, ExitCodesAndMessages) {
  const std::string fake = env_.path("fake.so").string();
  // The file has to exist, or the row would end with code 2 for a missing file instead of 3 for a
  // failed load.
  vlmtest::WriteFile(fake, "not a library\n");
  const std::string adder = vlmtest::AdderLibrary();
  const std::string noEntry = vlmtest::NoEntryLibrary();
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool failRegister;
    int exitCode;
    const char* message;  // expected in the output; "" means no output at all
  } cases[] = {
      {"no arguments", {}, false, 1, "usage"},
      {"unknown switch", {"-x", adder}, false, 1, "usage"},
      {"two paths", {adder, adder}, false, 1, "usage"},
      {"missing file", {env_.path("gone.so").string()}, false, 2, "no such library"},
      {"not a library", {fake}, false, 3, "cannot load"},
      {"no register entry", {noEntry}, false, 4, "DllRegisterServer"},
      {"no unregister entry", {"/u", noEntry}, false, 4, "DllUnregisterServer"},
      {"failing register", {adder}, true, 5, "0x80040201"},
      {"register", {adder}, false, 0, "succeeded"},
      {"silent", {"/s", adder}, false, 0, ""},
      {"dash switches in any case", {"-U", "-S", adder}, false, 0, ""},
  };
  for (const auto& c : cases) {
    // The lambda bounds the life of the variable: it stays set until RunRegsvr has waited for the
    // child, and is gone before the next row runs.
    const vlmtest::RegsvrRun run = [&] {
      const vlmtest::ScopedEnvVar fail(vlmtest::kAdderFailRegisterVariable,
                                       c.failRegister ? std::optional<std::string>("1") : std::nullopt);
      return vlmtest::RunRegsvr(c.args);
    }();
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.output;
    // An empty message needs its own branch, since searching for "" succeeds in any output.
    if (*c.message) EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
    else EXPECT_EQ(run.output, "") << c.name;
  }
}

TEST_F(RegsvrTest, RelativePathIsRegisteredAsAbsolute) {
  const std::string adder = vlmtest::AdderLibrary();
  const std::string relative = std::filesystem::relative(adder, std::filesystem::current_path()).string();
  // With an absolute path here the test would prove nothing about resolving.
  ASSERT_NE(relative.front(), '/');
  const vlmtest::RegsvrRun run = vlmtest::RunRegsvr({relative});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string key = "CLSID\\" + plat::GuidToString(vlmtest::CLSID_VlmTestAdder) + "\\InprocServer32";
  // AdderLibrary returns a canonical path, so the registered text must match it exactly, not just
  // name the same file.
  EXPECT_EQ(vlmtest::ReadClassesDefault(key), adder);
}

}  // namespace
