// Which language libraries a folder offers, headless: the file names only matter.
#include <gtest/gtest.h>

#include <filesystem>

#include "vlmapi/language_prefs_page.h"
#include "vlmtest/temp_env.h"

namespace vlmapi {
namespace {

namespace fs = std::filesystem;

// Fills folders with dummy files and checks which language codes FindLanguageLibraries derives
// from their names. Each table row gets a folder of its own, so no file of one case shows up in
// another. The codes are compared as a whole list, which covers order and duplicates too:
// libnls_en.so with libnls_DE.so must give "de", "en". The last part checks the display name and a
// folder that does not exist.
class LanguageLibrariesTest : public vlmtest::IsolatedTest {};

TEST_F(LanguageLibrariesTest, TheLanguagesOfAFolderComeFromTheLibraryNames) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> codes;  // in the order offered
  } cases[] = {
      {"English alone", {"libnls_en.so"}, {}, {"en"}},
      {"two languages, in file-name order", {"libnls_fr.so", "libnls_en.so"}, {}, {"en", "fr"}},
      {"a code in upper case is stored in lower case", {"libnls_en.so", "libnls_DE.so"}, {}, {"de", "en"}},
      {"a code the table does not know", {"libnls_en.so", "libnls_zz.so"}, {}, {"en"}},
      {"an empty code", {"libnls_.so", "libnls_en.so"}, {}, {"en"}},
      {"other names", {"nls_de.so", "libnls_de.dll", "libnls_de", "xlibnls_de.so", "libnls_en.so"}, {}, {"en"}},
      {"a folder of that name", {"libnls_en.so"}, {"libnls_fr.so"}, {"en"}},
      {"one code in two cases is offered once", {"libnls_de.so", "libnls_DE.so"}, {}, {"de"}},
      {"none at all", {"libvlmimg.so"}, {}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path folder = env_.path("case" + std::to_string(n++));
    fs::create_directories(folder);
    // Three bytes are no loadable library, so a language found here was found without loading it.
    for (const std::string& file : c.files) vlmtest::WriteFile(folder / file, "ELF");
    // A directory may carry a library's name and still must not count as a language.
    for (const std::string& sub : c.folders) fs::create_directories(folder / sub);
    std::vector<std::string> codes;
    for (const LanguageEntry& language : FindLanguageLibraries(folder.string() + "/")) codes.push_back(language.code);
    EXPECT_EQ(codes, c.codes) << c.what;
  }
  const fs::path folder = env_.path("named");
  vlmtest::WriteFile(folder / "libnls_de.so", "ELF");
  const auto languages = FindLanguageLibraries(folder.string() + "/");
  ASSERT_EQ(languages.size(), 1u);
  EXPECT_EQ(languages[0].name, "German");
  // A missing folder gives an empty list, the same as a folder without libraries.
  EXPECT_TRUE(FindLanguageLibraries(env_.path("missing").string() + "/").empty());
}

}  // namespace
}  // namespace vlmapi
