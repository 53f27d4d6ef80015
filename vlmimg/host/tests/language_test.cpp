// The language value, the language table and the loading and chaining of language libraries.
// The fixture libraries are a French library older and one newer than this test program (whose
// version record carries the build's version), copied under the library names the loader asks for.
#include <gtest/gtest.h>

#include <filesystem>

#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "vlmimg/language.h"
#include "vlmtest/temp_env.h"

using namespace vlmimg;
using plat::FALSE;
using plat::TRUE;

namespace {

constexpr const char* kKey = "SOFTWARE\\Halvorne\\Velmorin";

// The language code and the resource chain are state of the whole process. SetUp drops the
// remembered code so that each test reads its own registry value, and TearDown empties the chain,
// whose exact content several tests compare.
class LanguageTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override { ResetLanguageCode(); }
  void TearDown() override { plat::ClearResourceChain(); }

  // Makes the key without a Language value, for the case where writing is allowed but nothing has
  // been stored yet.
  static void CreateKey() {
    plat::HKEY key = nullptr;
    ASSERT_EQ(0, plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, kKey, plat::KEY_ALL_ACCESS, &key, nullptr));
    plat::RegCloseKey(key);
  }
  // Takes the type and the size separately so that tests can store data that is not proper text.
  // The key is created if it is missing.
  static void SetValue(plat::DWORD type, const void* data, plat::DWORD size) {
    plat::HKEY key = nullptr;
    ASSERT_EQ(0, plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, kKey, plat::KEY_ALL_ACCESS, &key, nullptr));
    ASSERT_EQ(0, plat::RegSetValueEx(key, "Language", type, static_cast<const plat::BYTE*>(data), size));
    plat::RegCloseKey(key);
  }
  static void SetText(const std::string& text) {
    SetValue(plat::REG_SZ, text.c_str(), static_cast<plat::DWORD>(text.size() + 1));
  }
  static std::string StoredText() {
    plat::HKEY key = nullptr;
    // The bracketed answers keep a missing key apart from a missing or non-text value; neither can
    // be mistaken for a language code.
    if (plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, kKey, plat::KEY_READ, &key) != 0) return "<no key>";
    char data[64] = {};
    // The buffer starts zeroed and its last byte is never offered, so the text stays terminated
    // even if the stored data has no NUL.
    plat::DWORD size = sizeof data - 1, type = 0;
    const plat::LONG rc = plat::RegQueryValueEx(key, "Language", &type, reinterpret_cast<plat::BYTE*>(data), &size);
    plat::RegCloseKey(key);
    return rc == 0 && type == plat::REG_SZ ? data : "<no value>";
  }

  // A folder holding the libraries the loader may ask for.
  std::string LanguageFolder(const char* frenchFixture) {
    const auto folder = env_.path("nls");
    std::filesystem::create_directories(folder);
    // English is always put in, so tests can tell "not needed" from "not found" for the fallback.
    // copy_file throws if the target exists, so one call per folder is the limit.
    std::filesystem::copy_file(vlmtest::BinDir() / "libnls_en.so", folder / "libnls_en.so");
    if (frenchFixture)
      std::filesystem::copy_file(vlmtest::BinDir() / frenchFixture, folder / "libnls_fr.so");
    // The loader takes the folder with its trailing slash.
    return folder.string() + "/";
  }
};

TEST_F(LanguageTest, TableHasItsRowsInOrder) {
  int count = 0;
  const LanguageRow* rows = GetLanguageTable(&count);
  // ASSERT, because the checks below index up to row 124 and must not run on a shorter table.
  ASSERT_EQ(125, count);
  // Codes repeat: "en" stands in rows 31 and 40, "no" in 75 and 76, "es" in 91 and 93. The row
  // order therefore decides which name a code gets.
  struct Row { int index; const char* code; const char* name; } expected[] = {
      {0, "af", "Afrikaans"}, {2, "arsa", "Arabic (Saudi Arabia)"}, {31, "en", "English"},
      {40, "en", "English (Caribbean)"}, {47, "fr", "French"}, {54, "de", "German"},
      {75, "no", "Norwegian (Bokmal)"}, {76, "no", "Norwegian (Nynorsk)"},
      {91, "es", "Spanish"}, {93, "es", "Spanish (Spain Modern)"}, {124, "zu", "Zulu"},
  };
  for (const Row& r : expected) {
    EXPECT_STREQ(r.code, rows[r.index].code) << r.index;
    EXPECT_STREQ(r.name, rows[r.index].name) << r.index;
  }
}

// "no" gives the name of row 75, not of 76. Case is ignored, but the whole code has to match, so
// "e" finds nothing. On failure the output string keeps its old content.
TEST_F(LanguageTest, NamesComeFromTheFirstMatchingRow) {
  struct Case { const char* code; const char* name; } cases[] = {
      {"no", "Norwegian (Bokmal)"}, {"en", "English"}, {"EN", "English"},
      {"es", "Spanish"}, {"sr", "Serbian (Cyrillic)"}, {"ZHTW", "Chinese (Taiwan)"},
  };
  for (const Case& c : cases) {
    std::string name = "untouched";
    EXPECT_EQ(TRUE, GetLanguageName(c.code, name)) << c.code;
    EXPECT_EQ(c.name, name);
  }
  for (const char* code : {"xx", "", "e"}) {
    std::string name = "untouched";
    EXPECT_EQ(FALSE, GetLanguageName(code, name)) << code;
    EXPECT_EQ("untouched", name);
  }
  std::string name = "untouched";
  EXPECT_EQ(FALSE, GetLanguageName(nullptr, name));
}

TEST_F(LanguageTest, StoredValueIsValidatedAgainstTheTable) {
  EXPECT_STREQ("en", ReadLanguageCode());  // no key at all
  // "DE" and "ZhTw" come back in lower case. With the NUL, 14 characters take 15 bytes and 15 take
  // 16, so the two long rows sit on either side of the size limit; both end as "en", as do unknown
  // and empty values.
  struct Case { const char* stored; const char* code; } cases[] = {
      {"DE", "de"}, {"fr", "fr"}, {"ZhTw", "zhtw"}, {"xx", "en"}, {"", "en"},
      {"abcdefghijklmn", "en"},   // 14 characters: read, but no code
      {"abcdefghijklmno", "en"},  // 15 characters: not read
  };
  for (const Case& c : cases) {
    SetText(c.stored);
    EXPECT_STREQ(c.code, ReadLanguageCode()) << c.stored;
  }
}

TEST_F(LanguageTest, ValueOfAnotherTypeIsNotTakenForText) {
  // The first two bytes spell a valid code, so a reader that ignored the type could answer "de"
  // here.
  const plat::DWORD number = 0x6564;  // "de" in little-endian bytes, without a terminating NUL
  SetValue(plat::REG_DWORD, &number, sizeof number);
  EXPECT_STREQ("en", ReadLanguageCode());
  // Fifteen bytes are as many as the longest text that is still read, but none of them is a NUL,
  // so treating them as a C string would run past the end.
  const char bytes[15] = {'f', 'r', 'f', 'r', 'f', 'r', 'f', 'r', 'f', 'r', 'f', 'r', 'f', 'r', 'f'};
  SetValue(plat::REG_BINARY, bytes, sizeof bytes);
  EXPECT_STREQ("en", ReadLanguageCode());
}

// GetLanguageCode keeps its first answer, so a change of the value shows only after
// ResetLanguageCode; ReadLanguageCode goes to the registry on every call.
TEST_F(LanguageTest, CodeIsReadOncePerProcess) {
  SetText("de");
  EXPECT_STREQ("de", GetLanguageCode());
  SetText("fr");
  EXPECT_STREQ("de", GetLanguageCode());
  EXPECT_STREQ("fr", ReadLanguageCode());
}

TEST_F(LanguageTest, WritingNeverCreatesTheKey) {
  // Without the key the write fails with this code and leaves no key behind; after CreateKey the
  // same call succeeds.
  EXPECT_EQ(plat::ERROR_FILE_NOT_FOUND, WriteLanguageCode("de"));
  EXPECT_EQ("<no key>", StoredText());
  CreateKey();
  EXPECT_EQ(0, WriteLanguageCode("de"));
  EXPECT_EQ("de", StoredText());
}

TEST_F(LanguageTest, EnglishLoadsAloneFromTheLibraryFolder) {
  ExtensionModule language, fallback;
  plat::HMODULE module = LoadLanguageDll(language, fallback);  // no value: "en"
  ASSERT_NE(nullptr, module);
  // By path: copies of the library that other tests load from their own folders stay loaded.
  EXPECT_EQ(plat::GetModuleHandle((vlmtest::BinDir() / "libnls_en.so").c_str()), module);
  EXPECT_EQ(module, language.module);
  // English needs no fallback behind it, so the second module stays null and the chain holds a
  // single entry.
  EXPECT_EQ(nullptr, fallback.module);
  EXPECT_EQ(std::vector<plat::HMODULE>{module}, plat::GetResourceChain());
  EXPECT_EQ("Velmorin", plat::LoadString(0xE000));
}

TEST_F(LanguageTest, MissingLanguageIsReplacedByEnglish) {
  SetText("fr");  // no libnls_fr.so beside the library
  ExtensionModule language, fallback;
  plat::HMODULE module = LoadLanguageDll(language, fallback);
  ASSERT_NE(nullptr, module);
  // The English library takes the place of the main language here instead of becoming the
  // fallback, hence the null fallback and the chain of one.
  EXPECT_EQ("en", plat::GetResourceLanguage(module));
  EXPECT_EQ(nullptr, fallback.module);
  EXPECT_EQ(1u, plat::GetResourceChain().size());
}

TEST_F(LanguageTest, OlderLanguageGetsEnglishChainedBehindIt) {
  const std::string folder = LanguageFolder("libvlmimg_fixture_nls_old.so");
  ExtensionModule language, fallback;
  plat::HMODULE module = LoadLanguageDllFrom(folder, "fr", nullptr, language, fallback);
  ASSERT_NE(nullptr, module);
  ASSERT_NE(nullptr, fallback.module);
  EXPECT_EQ("fr", plat::GetResourceLanguage(module));
  EXPECT_EQ("en", plat::GetResourceLanguage(fallback.module));
  // The order is part of the contract: LoadString asks the chain from the front, so the French
  // text wins for 0xE000, and English answers only for 0xE001, which the older library lacks.
  EXPECT_EQ((std::vector<plat::HMODULE>{module, fallback.module}), plat::GetResourceChain());
  EXPECT_EQ("Velmorinne", plat::LoadString(0xE000));  // the language library first
  EXPECT_EQ("Ready", plat::LoadString(0xE001));       // what it lacks comes from English
}

TEST_F(LanguageTest, CurrentLanguageLoadsWithoutFallback) {
  const std::string folder = LanguageFolder("libvlmimg_fixture_nls_new.so");
  ExtensionModule language, fallback;
  plat::HMODULE module = LoadLanguageDllFrom(folder, "fr", nullptr, language, fallback);
  ASSERT_NE(nullptr, module);
  // English lies in the same folder, so the null fallback is a decision based on the library's
  // version and not a failed search. The price is that a text the library lacks, 0xE001, comes
  // back empty.
  EXPECT_EQ(nullptr, fallback.module);
  EXPECT_EQ(std::vector<plat::HMODULE>{module}, plat::GetResourceChain());
  EXPECT_EQ("", plat::LoadString(0xE001));
}

TEST_F(LanguageTest, ALibraryNamedInAnotherCaseIsFoundByItsCode) {
  const std::string folder = LanguageFolder(nullptr);
  // On a case-sensitive file system the exact name libnls_fr.so does not exist, so the loader has
  // to compare names without case. English is present too and would be loaded if that search
  // failed, which is why the language is checked below.
  std::filesystem::copy_file(vlmtest::BinDir() / "libvlmimg_fixture_nls_new.so", folder + "libnls_FR.so");
  ExtensionModule language, fallback;
  plat::HMODULE module = LoadLanguageDllFrom(folder, "fr", nullptr, language, fallback);
  ASSERT_NE(nullptr, module);
  EXPECT_EQ("fr", plat::GetResourceLanguage(module));
  EXPECT_EQ("Velmorinne", plat::LoadString(0xE000));
}

TEST_F(LanguageTest, NothingLoadableAnswersNull) {
  const auto empty = env_.path("empty");
  std::filesystem::create_directories(empty);
  ExtensionModule language, fallback;
  // Neither French nor the English replacement is there, so the answer is null.
  EXPECT_EQ(nullptr, LoadLanguageDllFrom(empty.string() + "/", "fr", nullptr, language, fallback));
  // A file of that name that is no resource library is refused as well.
  std::filesystem::copy_file(vlmtest::BinDir() / "libvlmimg_fixture_ver_short.so", empty / "libnls_en.so");
  EXPECT_EQ(nullptr, LoadLanguageDllFrom(empty.string() + "/", "en", nullptr, language, fallback));
  // Neither failed attempt may leave a module in the chain, or later string lookups would go
  // through it.
  EXPECT_TRUE(plat::GetResourceChain().empty());
}

}  // namespace
