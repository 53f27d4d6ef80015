#pragma once
// The player's preferences sheet (command 32138): the player's own pages and the option pages of
// the helper library, in one sheet. The pages are listed in one place (PreferencePages), each with
// the function that makes it; a function may answer null when its page has nothing to offer here
// (the language page with a single language), and the page is left out.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"

namespace tarvik {
struct ICatalogDatabase;
}
namespace vlmapi {
class CSettingsRecord;
class CVPropertyPage;
}  // namespace vlmapi

namespace player {

inline constexpr plat::UINT IDS_PREFERENCES_CAPTION = 5200;

struct PreferencePageSpec {
  const char* name;  // for the log and the tests
  std::function<std::unique_ptr<vlmapi::CVPropertyPage>(vlmapi::CSettingsRecord* settings,
                                                        tarvik::ICatalogDatabase* database)>
      make;
};

// The sheet's pages in order. Tests may replace the list (and put the old one back).
std::vector<PreferencePageSpec>& PreferencePages();
// The list the program starts with.
std::vector<PreferencePageSpec> DefaultPreferencePages();

// The folder whose language libraries the language page offers; empty (the program's case) means
// the folder beside the libraries. Tests name a folder of their own, so that nothing is ever
// written beside the built libraries.
std::string& LanguageLibraryFolder();

// Makes the pages of the list for a sheet, leaving out those whose maker answers null.
std::vector<std::unique_ptr<vlmapi::CVPropertyPage>> MakePreferencePages(vlmapi::CSettingsRecord* settings,
                                                                          tarvik::ICatalogDatabase* database);

}  // namespace player
