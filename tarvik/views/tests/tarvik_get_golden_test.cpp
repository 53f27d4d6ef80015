// tarvik-get end to end: the engine registered as an installer does it, the page catalog made
// through COM, and the tool's bytes for a page, a cover, a style sheet and a chart compared with
// the golden files in golden/. After an intended change of a page or the theme, rewrite them with
//   VLM_UPDATE_GOLDEN=1 <build>/bin/views_golden_test
// and look at what changed before committing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "catalog_fixture.h"
#include "page_catalog.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace plat;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path GoldenFolder() { return vlmtest::SourceDir() / "tarvik/views/tests/golden"; }

class TarvikGetTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    // Dates on pages are local times: the tool runs in one zone wherever the tests run.
    utc_.emplace("UTC");
    db_ = NewCatalog("music.tkb");
    ASSERT_TRUE(db_);
    ASSERT_EQ(pagetest::FillPageCatalog(db_.Get()), S_OK);
  }
  void TearDown() override {
    if (db_) db_->Close();
  }

  std::string Url(const std::string& query) const { return "tarvik:" + env_.path("music.tkb").string() + "?" + query; }

  // Runs the tool; its exit code, and the bytes and the MIME type it printed.
  int Run(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    std::vector<std::string> argv = {(vlmtest::BinDir() / "tarvik-get").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto child = vlmtest::ChildProcess::Spawn(argv);
    const int code = child.Wait(60000);
    if (output) *output = child.output();
    return code;
  }

  std::string MaskCatalogPath(std::string text) const {
    const std::string path = env_.path("music.tkb").string();
    for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at))
      text.replace(at, path.size(), "@CATALOG@");
    return text;
  }

  std::optional<vlmtest::ScopedTimeZone> utc_;
  ComPtr<tarvik::ICatalogDatabase> db_;
};

TEST_F(TarvikGetTest, PageCoverStyleSheetAndChartMatchTheirGoldenFiles) {
  struct Case {
    const char* query;
    const char* golden;
    const char* mime;
  } cases[] = {
      {"disc=0A1B2C3D", "album.html", "text/html"},
      {"disc=0A1B2C3D&cover=1&w=100&h=100", "cover-100.jpg", "image/jpeg"},
      {"disc=0A1B2C3D&cover=1&w=64&h=48", "cover-64x48.jpg", "image/jpeg"},
      {"css=1", "style.css", "text/css"},
      {"report=genre&image=1", "chart-genre.png", "image/png"},
  };
  const bool update = std::getenv("VLM_UPDATE_GOLDEN") && std::string(std::getenv("VLM_UPDATE_GOLDEN")) == "1";
  for (const Case& c : cases) {
    const fs::path out = env_.path(c.golden);
    std::string printed;
    ASSERT_EQ(Run({"--mime", "-o", out.string(), Url(c.query)}, &printed), 0) << c.query << ": " << printed;
    EXPECT_EQ(printed, std::string(c.mime) + "\n") << c.query;
    // The catalog's own path (a temporary folder) is the one part that differs from run to run.
    const std::string bytes = MaskCatalogPath(ReadFile(out));
    ASSERT_FALSE(bytes.empty()) << c.query;
    if (update) {
      std::ofstream(GoldenFolder() / c.golden, std::ios::binary) << bytes;
      continue;
    }
    const std::string golden = ReadFile(GoldenFolder() / c.golden);
    const auto first = std::mismatch(bytes.begin(), bytes.end(), golden.begin(), golden.end());
    const std::size_t at = static_cast<std::size_t>(first.first - bytes.begin());
    EXPECT_TRUE(bytes == golden) << c.query << " differs from golden/" << c.golden << " (" << bytes.size() << " vs "
                                 << golden.size() << " bytes) from byte " << at << ": \""
                                 << bytes.substr(at > 40 ? at - 40 : 0, 80) << "\"";
  }
}

TEST_F(TarvikGetTest, TheBytesGoToStandardOutputAndTheTypeToStandardError) {
  std::string printed;
  ASSERT_EQ(Run({Url("css=1")}, &printed), 0);
  EXPECT_EQ(printed.rfind("Content-Type: text/css\n", 0), 0u) << printed.substr(0, 200);
  EXPECT_NE(printed.find(ReadFile(GoldenFolder() / "style.css").substr(0, 200)), std::string::npos);
}

TEST_F(TarvikGetTest, FailuresHaveTheirOwnExitCodes) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
    const char* what;
  } cases[] = {
      {{}, 1, "no address"},
      {{"--bogus", Url("css=1")}, 1, "an unknown switch"},
      {{"nosuchscheme:/x"}, 2, "no handler for the scheme"},
      {{Url("disc=123")}, 3, "an address that does not parse"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.arguments), c.code) << c.what;
}

}  // namespace
