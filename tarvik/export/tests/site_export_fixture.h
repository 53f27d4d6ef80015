#pragma once
// What the tests of the HTML site export share: the page test catalog, the default theme copied
// into a templates folder of the test's own, an empty site folder, and a URL opener that opens
// nothing, so that no export starts a browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/tk_database.h"
#include "page_catalog.h"
#include "page_test_support.h"
#include "plat/com/com_ptr.h"
#include "vlmimg/shell_open.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace exporttest {

// The default theme as installed: a user exports with it as it is.
inline std::filesystem::path DefaultThemePath() { return vlmtest::BinDir() / "Templates" / "Default V6.tkx"; }

class SiteExportFixture : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    ASSERT_TRUE(std::filesystem::exists(DefaultThemePath())) << DefaultThemePath();
    db_ = viewstest::NewPageCatalog(env_.path("music.tkb"));
    ASSERT_EQ(pagetest::FillPageCatalog(db_.Get()), plat::S_OK);
    theme_ = env_.path("templates") / "Site.tkx";
    vlmtest::WriteFile(theme_, vlmtest::ReadFile(DefaultThemePath()));
    site_ = env_.path("site");
    std::filesystem::create_directories(site_);
    vlmimg::SetUrlOpener(env_.path("no-opener").string().c_str());
  }
  void TearDown() override { vlmimg::SetUrlOpener(nullptr); }

  // The ids of every album of the catalog.
  std::vector<plat::DWORD> AllIds() {
    std::vector<plat::DWORD> ids(64);
    std::uint32_t total = 0;
    EXPECT_EQ(db_->ListIds(2, false, static_cast<std::uint32_t>(ids.size()), ids.data(), &total), plat::S_OK);
    ids.resize(std::min<std::size_t>(total, ids.size()));
    return ids;
  }

  plat::ComPtr<tarvik::CTKDatabase> db_;
  std::filesystem::path theme_;  // the theme the export is given
  std::filesystem::path site_;   // the folder the export writes
};

}  // namespace exporttest
