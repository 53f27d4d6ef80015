// Profile access of an application object: where values land, their types, defaults, deletion
// and the switched profile name.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plat/bytes.h"
#include "plat/registry/app_profile.h"
#include "plat/registry/reg_key.h"
#include "registry_test_util.h"
#include "vlmtest/temp_env.h"

using namespace plat;
using namespace regtest;

namespace {

// Gives each test a fresh profile object for application Velmorin under the registry key Halvorne,
// so sections are expected below Software\Halvorne\Velmorin in HKCU.
class AppProfileTest : public vlmtest::IsolatedTest {
 protected:
  AppProfileTest() : app_("Velmorin") { app_.SetRegistryKey("Halvorne"); }
  AppProfile app_;
};

// Reads a value straight from the registry path the profile must use.
std::string RawValue(const char* path, const char* name, DWORD* type) {
  // Opens the key on its own, not through AppProfile, so a value that both writes and reads at a
  // wrong place is still caught. The bracketed texts make a missing key or value readable in a
  // failed comparison.
  RegKey key;
  if (key.Open(HKEY_CURRENT_USER, path) != 0) return "<no key>";
  std::vector<BYTE> bytes;
  if (key.QueryBytes(name, &bytes, type) != 0) return "<no value>";
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(AppProfileTest, SetRegistryKeyTakesTheApplicationNameAsProfile) {
  EXPECT_EQ(app_.GetRegistryKey(), "Halvorne");
  EXPECT_EQ(app_.GetProfileName(), "Velmorin");
  // A profile name set by hand does not outlast the next SetRegistryKey, which puts the
  // application name back.
  app_.SetProfileName("Other");
  app_.SetRegistryKey("Halvorne");
  EXPECT_EQ(app_.GetProfileName(), "Velmorin");
}

TEST_F(AppProfileTest, IntegersAreDwordsUnderTheProfileKey) {
  // Covers the sign and range edges: -1 must come back as the UINT 4294967295 and be stored as
  // four FF bytes.
  for (int v : {0, 1, 80, -1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(v);
    ASSERT_TRUE(app_.WriteProfileInt("Settings", "JpegQuality", v));
    EXPECT_EQ(app_.GetProfileInt("Settings", "JpegQuality", 5), static_cast<UINT>(v));
    DWORD type = 0;
    EXPECT_EQ(RawValue("Software\\Halvorne\\Velmorin\\Settings", "JpegQuality", &type),
              plat::Le32Bytes(static_cast<DWORD>(v)));
    EXPECT_EQ(type, REG_DWORD);
  }
}

TEST_F(AppProfileTest, StringsAndBinaryRoundTrip) {
  const std::string longText(5000, 'x');
  // The literal is split before the last e because e is a hex digit and would otherwise be read as
  // part of the \x9F escape.
  for (const std::string& text : {std::string(), std::string("C:\\Music\\"), std::string("Gr\xC3\xBC\xC3\x9F" "e"), longText}) {
    ASSERT_TRUE(app_.WriteProfileString("Zephra", "SyncHostName", text.c_str()));
    EXPECT_EQ(app_.GetProfileString("Zephra", "SyncHostName", "default"), text);
    DWORD type = 0;
    // The raw bytes include the closing NUL, so even the empty text is stored as one byte.
    EXPECT_EQ(RawValue("Software\\Halvorne\\Velmorin\\Zephra", "SyncHostName", &type), text + '\0');
    EXPECT_EQ(type, REG_SZ);
  }
  std::vector<BYTE> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<BYTE>(i);
  for (const std::vector<BYTE>& blob : {std::vector<BYTE>{}, std::vector<BYTE>{0}, all}) {
    ASSERT_TRUE(app_.WriteProfileBinary("Layout", "Columns", blob.data(), static_cast<UINT>(blob.size())));
    // Starts out filled, so the call must replace the old content rather than append to it; this
    // matters most for the empty blob.
    std::vector<BYTE> back{9, 9};
    ASSERT_TRUE(app_.GetProfileBinary("Layout", "Columns", &back));
    EXPECT_EQ(back, blob);
    BYTE* raw = nullptr;
    UINT rawSize = 99;
    ASSERT_TRUE(app_.GetProfileBinary("Layout", "Columns", &raw, &rawSize));
    EXPECT_EQ(std::vector<BYTE>(raw, raw + rawSize), blob);
    // The pointer form hands over a new[] buffer that the caller has to free.
    delete[] raw;
    DWORD type = 0;
    RawValue("Software\\Halvorne\\Velmorin\\Layout", "Columns", &type);
    EXPECT_EQ(type, REG_BINARY);
  }
}

// A value of another type than the call reads is answered with the default.
TEST_F(AppProfileTest, WrongTypeOrMissingGivesTheDefault) {
  // Values of each type are placed directly in the registry, so the profile object meets data it
  // did not write.
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, "Software\\Halvorne\\Velmorin\\Mixed"), 0);
  key.SetString("text", "12");
  key.SetDword("number", 5);
  // Goes past SetDword, which always writes four bytes, to get a REG_DWORD of two; GetProfileInt
  // must answer its default for it.
  RegSetValueEx(key.get(), "shortDword", REG_DWORD, reinterpret_cast<const BYTE*>("\x01\x02"), 2);
  key.SetBinary("blob", reinterpret_cast<const BYTE*>("ab"), 2);
  struct Case {
    const char* section;
    const char* entry;
  } missingOrWrongInt[] = {{"Mixed", "text"}, {"Mixed", "blob"}, {"Mixed", "shortDword"}, {"Mixed", "none"},
                           {"NoSection", "x"}, {"Mixed", nullptr}, {nullptr, "x"}};
  for (const Case& c : missingOrWrongInt)
    EXPECT_EQ(app_.GetProfileInt(c.section, c.entry, 7), 7u) << (c.entry ? c.entry : "(null)");
  EXPECT_EQ(app_.GetProfileString("Mixed", "number", "d"), "d");
  EXPECT_EQ(app_.GetProfileString("Mixed", "blob", "d"), "d");
  // With no default given, a missing entry reads as empty text.
  EXPECT_EQ(app_.GetProfileString("Mixed", "none"), "");
  std::vector<BYTE> data{1};
  EXPECT_FALSE(app_.GetProfileBinary("Mixed", "text", &data));
  // The vector form leaves the caller's content alone on failure.
  EXPECT_EQ(data, std::vector<BYTE>{1});
  // Any non-null pointer will do as a start value, since it is never followed; it shows that a
  // failed call resets pointer and size to null and 0.
  BYTE* raw = reinterpret_cast<BYTE*>(&data);
  UINT size = 3;
  EXPECT_FALSE(app_.GetProfileBinary("Mixed", "number", &raw, &size));
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(AppProfileTest, ReadingCreatesNoKeys) {
  EXPECT_EQ(app_.GetProfileString("Messages", "Prompt-3", "x"), "x");
  EXPECT_EQ(app_.GetProfileInt("Messages", "Prompt-3", 0), 0u);
  RegKey key;
  // The 2 is ERROR_FILE_NOT_FOUND: even the topmost profile key must be missing after reads alone.
  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Halvorne"), 2);
}

TEST_F(AppProfileTest, NullValueDeletesEntryAndNullEntryDeletesSection) {
  ASSERT_TRUE(app_.WriteProfileInt("Messages", "Prompt-3", 1));
  ASSERT_TRUE(app_.WriteProfileInt("Messages", "Prompt-4", 1));
  // Deletes one entry through the string call although it was written as an integer; its neighbour
  // Prompt-4 has to survive.
  EXPECT_TRUE(app_.WriteProfileString("Messages", "Prompt-3", nullptr));
  EXPECT_EQ(app_.GetProfileInt("Messages", "Prompt-3", 0), 0u);
  EXPECT_EQ(app_.GetProfileInt("Messages", "Prompt-4", 0), 1u);
  EXPECT_FALSE(app_.WriteProfileString("Messages", "Prompt-3", nullptr)) << "already gone";

  EXPECT_TRUE(app_.WriteProfileString("Messages", nullptr, nullptr));
  RegKey key;
  // Only the section's own key goes; the profile key above it still opens.
  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Halvorne\\Velmorin\\Messages"), 2);
  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Halvorne\\Velmorin"), 0);
  EXPECT_FALSE(app_.WriteProfileString("Messages", nullptr, nullptr)) << "already gone";
}

TEST_F(AppProfileTest, SwitchedProfileNameWritesUnderIt) {
  {
    // The inner block ends the scope of the switched name, so the check after it sees the
    // application's own profile name restored.
    ScopedProfileName tarvik(app_, "Tarvik");
    EXPECT_EQ(app_.GetProfileName(), "Tarvik");
    ASSERT_TRUE(app_.WriteProfileInt("HTML", "HomeView", 3));
    ASSERT_TRUE(app_.WriteProfileString("HTML", "TemplateDir", "/srv/templates/"));
  }
  EXPECT_EQ(app_.GetProfileName(), "Velmorin");
  DWORD type = 0;
  // SOFTWARE in capitals reaches the key written as Software, since key names compare by their
  // upper-case form. The explicit length is needed because the bytes contain NULs: 3 is stored as
  // 03 00 00 00.
  EXPECT_EQ(RawValue("SOFTWARE\\Halvorne\\Tarvik\\HTML", "HomeView", &type), std::string("\x03\0\0\0", 4));
  // Length 16 is the 15 characters of the path plus the stored NUL.
  EXPECT_EQ(RawValue("SOFTWARE\\Halvorne\\Tarvik\\HTML", "TemplateDir", &type), std::string("/srv/templates/\0", 16));
  EXPECT_EQ(app_.GetProfileInt("HTML", "HomeView", 0), 0u) << "the Velmorin profile has no such value";
}

TEST_F(AppProfileTest, WithoutARegistryKeyNothingIsStored) {
  // Built without SetRegistryKey, unlike app_, so it has no place to store to.
  AppProfile bare("Velmorin");
  EXPECT_FALSE(bare.WriteProfileInt("Settings", "x", 1));
  EXPECT_FALSE(bare.WriteProfileString("Settings", "x", "y"));
  EXPECT_EQ(bare.GetProfileInt("Settings", "x", 4), 4u);
  EXPECT_EQ(bare.GetAppRegistryKey(), nullptr);
  // A refused write must not even leave a hive file behind.
  EXPECT_FALSE(std::filesystem::exists(HiveFile("HKCU.json")));
}

TEST_F(AppProfileTest, SectionKeyIsCreatedAndOwnedByTheCaller) {
  HKEY section = app_.GetSectionKey("Volume Control");
  ASSERT_NE(section, nullptr);
  SetDword(section, "Bass", 4);
  // Checks that the returned handle is live and is the caller's to close. The value is read back
  // afterwards through the profile, so it does not depend on the handle staying open.
  EXPECT_EQ(RegCloseKey(section), 0);
  EXPECT_EQ(app_.GetProfileInt("Volume Control", "Bass", 0), 4u);
}

}  // namespace
