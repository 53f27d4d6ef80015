// The hive files: writers in two processes and in several threads, damaged files, the read-only
// HKLM, and the registry's place following XDG_CONFIG_HOME.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plat/registry/hive_stamp.h"
#include "plat/registry/reg_key.h"
#include "plat/registry/registry.h"
#include "registry_test_util.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

using namespace plat;
using namespace regtest;
namespace fs = std::filesystem;

namespace {

// Used by the writers and by ExpectAllValues alike, so the count that is checked follows the count
// that is written.
constexpr int kValuesPerWriter = 200;
const char* const kRaceKey = "Software\\Halvorne\\Race";

// Writes kValuesPerWriter distinct values "<id>-<n>" = n once the parent's go file appears.
VLMTEST_CHILD_ROLE(registry_writer) {
  // Takes two arguments, the prefix for the value names and the path of the go file. The exit code
  // tells where it stopped: 2 if the key could not be created, 1 if a write failed, 0 when all
  // values are in.
  const std::string& id = args.at(0);
  const std::string& goFile = args.at(1);
  RegKey key;
  if (key.Create(HKEY_CURRENT_USER, kRaceKey) != 0) return 2;
  std::printf("ready\n");
  // Output to a pipe is normally buffered. Without the flush the parent could wait for "ready"
  // while this process waits for the go file.
  std::fflush(stdout);
  while (access(goFile.c_str(), F_OK) != 0) usleep(1000);
  for (int n = 0; n < kValuesPerWriter; ++n) {
    LONG r = key.SetDword((id + "-" + std::to_string(n)).c_str(), static_cast<DWORD>(n));
    if (r != 0) {
      std::printf("write %d failed with %d\n", n, static_cast<int>(r));
      return 1;
    }
  }
  return 0;
}

// Checks that each id has all its values and that the key holds nothing else. It returns void
// because the ASSERT macros need that.
void ExpectAllValues(const std::vector<std::string>& ids) {
  RegKey key;
  ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kRaceKey), 0);
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKey(key.get(), nullptr, nullptr, &count, nullptr, nullptr), 0);
  // An exact count: two ids make 400 values. A test that put other values in the key has to delete
  // them first.
  EXPECT_EQ(count, ids.size() * kValuesPerWriter);
  int missing = 0;
  for (const std::string& id : ids) {
    for (int n = 0; n < kValuesPerWriter; ++n) {
      DWORD v = 0xFFFFFFFF;
      // A value that is absent and one with the wrong number both count as missing. Adding them up
      // gives one failure with a total instead of hundreds of messages.
      if (key.QueryDword((id + "-" + std::to_string(n)).c_str(), &v) != 0 || v != static_cast<DWORD>(n)) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

class RegistryStoreTest : public vlmtest::IsolatedTest {
 protected:
  // The machine hive is read-only unless a test says otherwise; what was set comes back after.
  vlmtest::ScopedEnvVar hklm_{"VELMORIN_HKLM_WRITABLE", std::nullopt};
};

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  // The parent caches the hive first, so it must also notice the children's files.
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kRaceKey), 0);
  key.SetDword("parent", 1);
  std::string goFile = env_.path("go").string();
  auto a = vlmtest::ChildProcess::SpawnRole("registry_writer", {"a", goFile});
  auto b = vlmtest::ChildProcess::SpawnRole("registry_writer", {"b", goFile});
  // Both children must be waiting before the go file appears. Otherwise the first could finish
  // before the second has started, and the writes would not overlap.
  ASSERT_TRUE(a.WaitForLine("ready")) << a.output();
  ASSERT_TRUE(b.WaitForLine("ready")) << b.output();
  vlmtest::WriteFile(goFile, "go");
  EXPECT_EQ(a.Wait(120000), 0) << a.output();
  EXPECT_EQ(b.Wait(120000), 0) << b.output();
  // The delete is itself a test: if the parent wrote back the copy it cached at the start, the 400
  // values from the children would be lost. It also brings the count down to what ExpectAllValues
  // wants.
  ASSERT_EQ(RegDeleteValue(key.get(), "parent"), 0);
  ExpectAllValues({"a", "b"});
}

TEST_F(RegistryStoreTest, ThreadsWritingAtOnceLoseNothing) {
  std::vector<std::string> ids{"t0", "t1", "t2", "t3"};
  std::vector<std::thread> threads;
  // One slot per thread, and the vector keeps its size while they run, so no lock is needed.
  std::vector<LONG> failures(ids.size(), 0);
  for (size_t i = 0; i < ids.size(); ++i) {
    // i is copied because the loop goes on changing it. The rest is captured by reference and
    // lives until the threads are joined.
    threads.emplace_back([&, i] {
      RegKey key;
      // Any result other than 0 ends the write loop, so -1 here skips it, and a failed write keeps
      // its error number for the comparison after the join.
      if (key.Create(HKEY_CURRENT_USER, kRaceKey) != 0) failures[i] = -1;
      for (int n = 0; n < kValuesPerWriter && !failures[i]; ++n)
        failures[i] = key.SetDword((ids[i] + "-" + std::to_string(n)).c_str(), static_cast<DWORD>(n));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<LONG>(ids.size(), 0));
  ExpectAllValues(ids);
}

// Lists the files in the hive folder whose names begin with "HKCU.json.damaged-". A folder that
// does not exist yet gives an empty list.
std::vector<fs::path> DamagedFiles() {
  std::vector<fs::path> found;
  if (!fs::exists(HiveDir())) return found;
  for (const auto& e : fs::directory_iterator(HiveDir()))
    if (e.path().filename().string().rfind("HKCU.json.damaged-", 0) == 0) found.push_back(e.path());
  return found;
}

TEST_F(RegistryStoreTest, DamagedHiveIsMovedAsideWithItsBytes) {
  // A valid start for the cases whose fault lies inside root. They add a node and the closing
  // brace, so the format and version checks pass and the fault is met further in.
  const std::string head = R"({"format": "velmorin-registry-hive", "version": 1, "root": )";
  // firstCallWrites chooses whether the damage is met by a set or by an open, since reading and
  // writing calls must both report it. "A" and "a" count as one key twice because names ignore
  // case.
  struct Case {
    const char* what;
    std::string bytes;
    bool firstCallWrites;
  } cases[] = {
      {"not JSON", "{\"format\": \"velmorin-registry-hive\", \"root\": {\"keys\": [", false},
      {"binary junk", std::string("\x00\xFF\x10garbage\n", 11), true},
      {"empty file", "", false},
      {"a JSON array", "[1, 2, 3]", true},
      {"no format member", R"({"version": 1, "root": {}})", false},
      {"a future version", R"({"format": "velmorin-registry-hive", "version": 2, "root": {}})", false},
      {"bad hex digits", head + R"({"values": [{"name": "x", "type": 3, "hex": "zz"}]}})", true},
      {"text data on a DWORD", head + R"({"values": [{"name": "x", "type": 4, "sz": "1"}]}})", false},
      {"one key twice in two cases", head + R"({"keys": [{"name": "A"}, {"name": "a"}]}})", true},
      {"a value without a type", head + R"({"values": [{"name": "x", "sz": "1"}]}})", false},
      {"trailing garbage", head + "{}} extra", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the round before left, so that the single file expected below belongs to this
    // case.
    for (const fs::path& p : DamagedFiles()) fs::remove(p);
    vlmtest::WriteFile(HiveFile("HKCU.json"), c.bytes);

    testing::internal::CaptureStderr();
    HKEY k = nullptr;
    DWORD disposition = 0;
    LONG first = c.firstCallWrites
                     ? RegSetValueEx(HKEY_CURRENT_USER, "v", REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1)
                     : RegOpenKeyEx(HKEY_CURRENT_USER, "Software", KEY_READ, &k);
    std::string report = testing::internal::GetCapturedStderr();
    // The call that meets the damage fails with 1009 even when it is a write; it does not quietly
    // start on an empty hive.
    EXPECT_EQ(first, 1009);
    EXPECT_EQ(k, nullptr);
    EXPECT_NE(report.find(HiveFile("HKCU.json").string()), std::string::npos) << report;

    std::vector<fs::path> damaged = DamagedFiles();
    // An ASSERT, because the lines after it use damaged[0].
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(vlmtest::ReadFile(damaged[0]), c.bytes);
    EXPECT_NE(report.find(damaged[0].string()), std::string::npos) << report;

    // From the second call on, the hive is empty and usable again: the key is new and nothing more
    // is printed. The file moved aside must keep its bytes through these writes.
    testing::internal::CaptureStderr();
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\X", KEY_ALL_ACCESS, &k, &disposition), 0);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    SetDword(k, "fresh", 1);
    RegCloseKey(k);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "reported once only";
    EXPECT_EQ(vlmtest::ReadFile(damaged[0]), c.bytes);
  }
}

TEST_F(RegistryStoreTest, LocalMachineIsReadOnlyUnlessConfigured) {
  const std::string hklm = R"({"format": "velmorin-registry-hive", "version": 1, "root": {"keys": [
    {"name": "SOFTWARE", "keys": [{"name": "Halvorne", "keys": [{"name": "Tarvik", "keys": [{"name": "Plugins",
      "keys": [{"name": "{0245E9B0-3227-11d5-BCF7-0080ADB8683C}",
                "values": [{"name": "", "type": 1, "sz": "HTML export"}]}]}]}]}]}]}})";
  vlmtest::WriteFile(HiveFile("HKLM.json"), hklm);
  const char* plugins = "SOFTWARE\\Halvorne\\Tarvik\\Plugins";
  const char* html = "SOFTWARE\\Halvorne\\Tarvik\\Plugins\\{0245E9B0-3227-11d5-BCF7-0080ADB8683C}";

  // The null pointer stands for an unset variable. Only "1", tried after the loop, allows writing;
  // "0", "yes" and the empty string do not. The variable changes while the process runs, so its
  // value must not be fixed at first use.
  for (const char* setting : {static_cast<const char*>(nullptr), "0", "yes", ""}) {
    SCOPED_TRACE(setting ? setting : "(unset)");
    if (setting) setenv("VELMORIN_HKLM_WRITABLE", setting, 1);
    else unsetenv("VELMORIN_HKLM_WRITABLE");
    RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, html), 0);
    std::string text;
    EXPECT_EQ(key.QueryString(nullptr, &text), 0);
    EXPECT_EQ(text, "HTML export");

    RegKey existing;
    // Full access is granted here although the hive is read-only. The refusal comes with the write
    // itself, as the calls below show with 5.
    EXPECT_EQ(existing.Create(HKEY_LOCAL_MACHINE, html, KEY_ALL_ACCESS), 0) << "opening an existing key works";
    HKEY created = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", KEY_ALL_ACCESS, &created), 5);
    EXPECT_EQ(existing.SetString(nullptr, "changed"), 5);
    EXPECT_EQ(RegDeleteValue(existing.get(), nullptr), 5);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, html), 5);
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, plugins), 5);
    // Compared byte for byte, so even a rewrite with the same content in another layout would be
    // noticed.
    EXPECT_EQ(vlmtest::ReadFile(HiveFile("HKLM.json")), hklm);
  }

  setenv("VELMORIN_HKLM_WRITABLE", "1", 1);
  RegKey key;
  // The same process may write now. The key joins the one from the file, so Plugins ends up with
  // two subkeys.
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvorne\\Tarvik\\Plugins\\{5187EA24-1D5D-4820-A5CA-C45CD2DB4575}"), 0);
  EXPECT_EQ(key.SetString(nullptr, "XML Export"), 0);
  EXPECT_NE(vlmtest::ReadFile(HiveFile("HKLM.json")).find("XML Export"), std::string::npos);
  EXPECT_EQ(EnumKeys(key.get()).size(), 0u);
  RegKey parent;
  ASSERT_EQ(parent.Open(HKEY_LOCAL_MACHINE, plugins), 0);
  EXPECT_EQ(EnumKeys(parent.get()).size(), 2u);
}

TEST_F(RegistryStoreTest, HivesFollowTheConfigFolder) {
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, "Software\\Here"), 0);
  ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, "CLSID\\{X}"), 0);
  key.Close();
  const fs::path first = env_.path("config");
  EXPECT_TRUE(fs::exists(first / "halvorne" / "HKCU.json"));
  EXPECT_TRUE(fs::exists(first / "halvorne" / "HKCR.json"));
  // A hive gets its file when something is written to it; this test has not touched HKLM.
  EXPECT_FALSE(fs::exists(first / "halvorne" / "HKLM.json"));

  const fs::path second = env_.path("other-config");
  // Moves the registry while the process runs. The folder has to be looked up again on later calls
  // and the hive cached from the first folder left out of use.
  setenv("XDG_CONFIG_HOME", second.c_str(), 1);
  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Here"), 2) << "a new folder is a fresh registry";
  EXPECT_FALSE(fs::exists(second)) << "reading creates nothing";

  const char* home = std::getenv("HOME");
  // Copied, because the string getenv returned may be changed or freed by the setenv below.
  std::string savedHome = home ? home : "";
  unsetenv("XDG_CONFIG_HOME");
  // Without XDG_CONFIG_HOME the hives go to .config below HOME, so HOME is pointed into the test's
  // own folder first.
  setenv("HOME", env_.path("home").c_str(), 1);
  EXPECT_EQ(key.Create(HKEY_CURRENT_USER, "Software\\AtHome"), 0);
  EXPECT_TRUE(fs::exists(env_.path("home") / ".config" / "halvorne" / "HKCU.json"));
  if (home) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");

  // Back in the first folder the earlier key is found again, so neither the switch nor the writes
  // elsewhere have changed that hive.
  setenv("XDG_CONFIG_HOME", first.c_str(), 1);
  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Here"), 0);
}

TEST_F(RegistryStoreTest, FailedWriteChangesNothing) {
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, "Software\\Io"), 0);
  ASSERT_EQ(key.SetDword("v", 1), 0);
  const std::string before = vlmtest::ReadFile(HiveFile("HKCU.json"));
  fs::remove(HiveFile("HKCU.json.lock"));
  fs::create_directory(HiveFile("HKCU.json.lock"));  // the lock file cannot be opened now
  // The write must take the lock before it changes anything. The checks after it look at both
  // places: the value read through the key is still 1, and the file has the same bytes.
  EXPECT_EQ(key.SetDword("v", 2), 1016);
  DWORD v = 0;
  EXPECT_EQ(key.QueryDword("v", &v), 0);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(vlmtest::ReadFile(HiveFile("HKCU.json")), before);
  fs::remove(HiveFile("HKCU.json.lock"));
  // The same key works again once the lock file can be created, so the failure left nothing stuck.
  EXPECT_EQ(key.SetDword("v", 2), 0);
  EXPECT_EQ(key.QueryDword("v", &v), 0);
  EXPECT_EQ(v, 2u);
}

// The stamp stays while nothing changes and moves with a change of this process, with a file
// another process wrote and with another configuration folder.
TEST_F(RegistryStoreTest, TheHiveStampMovesWithEveryChange) {
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kRaceKey), 0);
  ASSERT_EQ(key.SetDword("v", 1), 0);
  // Asks through the root on each call. A failed call is recorded as a test failure and yields 0.
  const auto stampNow = [] {
    std::uint64_t stamp = 0;
    EXPECT_EQ(RegGetHiveStamp(HKEY_CURRENT_USER, &stamp), 0);
    return stamp;
  };
  const std::uint64_t first = stampNow();
  DWORD v = 0;
  EXPECT_EQ(key.QueryDword("v", &v), 0);
  RegKey opened;
  EXPECT_EQ(opened.Create(HKEY_CURRENT_USER, kRaceKey), 0) << "opening an existing key changes nothing";
  EXPECT_EQ(stampNow(), first) << "reads leave the stamp";
  std::uint64_t same = 0;
  EXPECT_EQ(RegGetHiveStamp(key.get(), &same), 0);
  EXPECT_EQ(same, first) << "any key of the hive answers the hive's stamp";

  ASSERT_EQ(key.SetDword("v", 2), 0);
  const std::uint64_t written = stampNow();
  EXPECT_NE(written, first);

  const std::string goFile = env_.path("go").string();
  // The go file is there before the child starts, so it writes at once and there is no need to
  // wait for "ready".
  vlmtest::WriteFile(goFile, "go");
  auto child = vlmtest::ChildProcess::SpawnRole("registry_writer", {"c", goFile});
  ASSERT_EQ(child.Wait(120000), 0) << child.output();
  const std::uint64_t fromChild = stampNow();
  EXPECT_NE(fromChild, written) << "another process replaced the file";
  // The parent also sees the child's data, not just a new stamp.
  EXPECT_EQ(key.QueryDword("c-0", &v), 0);

  setenv("XDG_CONFIG_HOME", env_.path("other-config").c_str(), 1);
  // The stamp belongs to the hive in the current folder. Back in the first folder the earlier
  // stamp must return unchanged, so the number cannot simply count up with each switch.
  const std::uint64_t other = stampNow();
  EXPECT_NE(other, fromChild);
  EXPECT_NE(other, first);
  setenv("XDG_CONFIG_HOME", env_.path("config").c_str(), 1);
  EXPECT_EQ(stampNow(), fromChild);

  EXPECT_EQ(RegGetHiveStamp(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
  std::uint64_t none = 0;
  // A handle value made up on the spot, never returned by an open or create call.
  EXPECT_EQ(RegGetHiveStamp(reinterpret_cast<HKEY>(std::uintptr_t{0x1234}), &none), ERROR_INVALID_HANDLE);
}

}  // namespace
