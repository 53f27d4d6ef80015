// The exported site as a browser sees it: Debian's headless Chromium loads the start page, an
// album page and an artist page from disk and dumps the document it built (after running any
// script). Every link and picture of that document must be a file of the site, nothing may point
// outside it, and the hostile album's texts must have stayed text. Screenshots of the three pages
// go to html-export-shots/ in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "export/html_plugin.h"
#include "page_catalog.h"
#include "page_test_support.h"
#include "vlmimg/shell_open.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

namespace fs = std::filesystem;
using namespace plat;
using namespace tarvik;

// The browser, or empty when none is installed.
std::string BrowserPath() {
  for (const char* candidate : {"/usr/bin/chromium-headless-shell", "/usr/lib/chromium/chromium-headless-shell",
                                "/usr/bin/chromium"})
    if (fs::exists(candidate)) return candidate;
  return {};
}

// The arguments every run needs: no sandbox (the tests may run as root), no GPU, no network
// beyond the page's own files, quiet logs, and the file pages allowed to read their neighbours.
std::vector<std::string> BrowserArguments(const std::string& browser) {
  std::vector<std::string> args = {browser, "--headless", "--no-sandbox", "--disable-gpu", "--log-level=3",
                                   "--no-first-run", "--allow-file-access-from-files", "--hide-scrollbars"};
  return args;
}

std::string FileUrl(const fs::path& path) { return "file://" + path.string(); }

// The document the browser built from a page, or what went wrong.
std::string DumpDom(const std::string& browser, const fs::path& page) {
  auto args = BrowserArguments(browser);
  args.push_back("--dump-dom");
  args.push_back(FileUrl(page));
  auto child = vlmtest::ChildProcess::Spawn(args);
  const int code = child.Wait(60000);
  const std::string& out = child.output();
  const std::size_t begin = out.find("<html");
  const std::size_t end = out.rfind("</html>");
  if (code != 0 || begin == std::string::npos || end == std::string::npos)
    return "BROWSER FAILED (" + std::to_string(code) + "): " + out.substr(0, 2000);
  return out.substr(begin, end + 7 - begin);
}

bool Screenshot(const std::string& browser, const fs::path& page, const fs::path& picture) {
  fs::create_directories(picture.parent_path());
  fs::remove(picture);
  auto args = BrowserArguments(browser);
  args.push_back("--window-size=1100,1400");
  args.push_back("--screenshot=" + picture.string());
  args.push_back(FileUrl(page));
  auto child = vlmtest::ChildProcess::Spawn(args);
  return child.Wait(60000) == 0 && fs::exists(picture) && fs::file_size(picture) > 2000;
}

// The elements of a document: text is serialised escaped, so whatever starts with "<" and a
// letter is an element the browser built.
std::vector<std::string> Elements(const std::string& html) {
  std::vector<std::string> elements;
  static const std::regex tag(R"re(<[A-Za-z][^<>]*>)re");
  for (auto t = std::sregex_iterator(html.begin(), html.end(), tag); t != std::sregex_iterator(); ++t)
    elements.push_back(t->str());
  return elements;
}

std::vector<std::string> References(const std::string& html) {
  std::vector<std::string> refs;
  static const std::regex attribute(R"re(\s(?:href|src)\s*=\s*"([^"]*)")re", std::regex::icase);
  for (const std::string& element : Elements(html))
    for (auto a = std::sregex_iterator(element.begin(), element.end(), attribute); a != std::sregex_iterator(); ++a)
      refs.push_back((*a)[1].str());
  return refs;
}

class HtmlSiteBrowserTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    browser_ = BrowserPath();
    if (browser_.empty()) GTEST_SKIP() << "no headless Chromium: install chromium-headless-shell (tools/setup does)";
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    const fs::path theme = vlmtest::BinDir() / "Templates" / "Default V6.tkx";
    ASSERT_TRUE(fs::exists(theme)) << theme;
    vlmtest::WriteFile(env_.path("templates") / "Site.tkx", vlmtest::ReadFile(theme));  // as installed
    db_ = viewstest::NewPageCatalog(env_.path("music.tkb"));
    ASSERT_EQ(pagetest::FillPageCatalog(db_.Get()), S_OK);
    ASSERT_EQ(pagetest::AddHostileAlbum(db_.Get()), S_OK);
    vlmimg::SetUrlOpener(env_.path("no-opener").string().c_str());

    site_ = env_.path("site");
    fs::create_directories(site_);
    std::vector<DWORD> ids(64);
    std::uint32_t total = 0;
    ASSERT_EQ(db_->ListIds(2, false, static_cast<std::uint32_t>(ids.size()), ids.data(), &total), S_OK);
    ids.resize(total);
    ComPtr<CHTMLPlugin> plugin;
    plugin.Attach(new CHTMLPlugin(nullptr));
    ASSERT_EQ(plugin->SetSource(db_.Get(), static_cast<DWORD>(ids.size()), ids.data()), S_OK);
    for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
             {"Template", (env_.path("templates") / "Site.tkx").string()},
             {"Path", site_.string()},
             {"SiteTitle", "Kestrel & Co <records>"},
             {"PreviewIndex", "0"}})
      ASSERT_EQ(plugin->SetOption(name, value.c_str()), S_OK) << name;
    ASSERT_EQ(plugin->Run(), S_OK);
  }
  void TearDown() override { vlmimg::SetUrlOpener(nullptr); }

  // The artist page of an artist: the page an album page's artist link leads to.
  fs::path ArtistPage() {
    for (const auto& entry : fs::directory_iterator(site_)) {
      const std::string html = vlmtest::ReadFile(entry.path());
      if (html.find("<body class=\"artist\">") != std::string::npos && html.find("Kestrel Quartet") != std::string::npos)
        return entry.path();
    }
    return {};
  }

  std::string browser_;
  ComPtr<CTKDatabase> db_;
  fs::path site_;
};

TEST_F(HtmlSiteBrowserTest, EveryLinkAndPictureTheBrowserSeesIsAFileOfTheSite) {
  const fs::path artist = ArtistPage();
  ASSERT_FALSE(artist.empty()) << "no artist page was written";
  struct Case {
    const char* what;
    fs::path page;
    const char* shows;
  } cases[] = {
      {"start page", site_ / "index.html", "Northern Lights"},
      {"album page", site_ / "0a1b2c3d.html", "Polar Night"},
      {"artist page", artist, "Kestrel Quartet"},
      {"hostile album page", site_ / "00000666.html", "Quotes"},
  };
  for (const Case& c : cases) {
    const std::string dom = DumpDom(browser_, c.page);
    ASSERT_EQ(dom.rfind("<html", 0), 0u) << c.what << ": " << dom;
    EXPECT_NE(dom.find(c.shows), std::string::npos) << c.what;
    EXPECT_EQ(dom.find("tarvik:"), std::string::npos) << c.what;
    EXPECT_EQ(dom.find("file:"), std::string::npos) << c.what;
    EXPECT_EQ(dom.find(site_.string()), std::string::npos) << c.what << " names a path of this machine";
    std::size_t checked = 0;
    for (const std::string& ref : References(dom)) {
      if (ref.empty() || ref[0] == '#') continue;
      // Only the records' stored web links may go out, and the test catalog has none.
      EXPECT_EQ(ref.find(':'), std::string::npos) << c.what << ": " << ref;
      EXPECT_NE(ref[0], '/') << c.what << ": " << ref;
      const std::string file = ref.substr(0, ref.find_first_of("?#"));
      const fs::path target = file.empty() ? c.page : (c.page.parent_path() / file).lexically_normal();
      EXPECT_EQ(fs::relative(target, site_).string().rfind("..", 0), std::string::npos) << c.what << ": " << ref;
      EXPECT_TRUE(fs::is_regular_file(target)) << c.what << ": " << ref << " is no file of the site";
      ++checked;
    }
    EXPECT_GT(checked, 2u) << c.what;
    // Scripts ran: none of the hostile texts became an element, an event handler or a title.
    EXPECT_EQ(dom.find("<title>pwned"), std::string::npos) << c.what;
    static const std::regex handler(R"re(\son[a-z]+\s*=)re", std::regex::icase);
    for (const std::string& element : Elements(dom)) {
      EXPECT_FALSE(std::regex_search(element, handler)) << c.what << ": " << element;
      EXPECT_NE(element.rfind("<iframe", 0), 0u) << c.what << ": " << element;
      EXPECT_NE(element.rfind("<script", 0), 0u) << c.what << ": " << element;
    }
  }
  // The site title was given with markup characters: the start page shows them as text.
  const std::string start = DumpDom(browser_, site_ / "index.html");
  EXPECT_NE(start.find("<title>Kestrel &amp; Co &lt;records&gt;</title>"), std::string::npos);
}

TEST_F(HtmlSiteBrowserTest, ScreenshotsOfTheStartAlbumAndArtistPages) {
  const fs::path shots = vlmtest::BinDir().parent_path() / "html-export-shots";
  const fs::path artist = ArtistPage();
  ASSERT_FALSE(artist.empty());
  for (const auto& [name, page] : std::vector<std::pair<const char*, fs::path>>{
           {"index.png", site_ / "index.html"}, {"album.png", site_ / "0a1b2c3d.html"}, {"artist.png", artist}}) {
    EXPECT_TRUE(Screenshot(browser_, page, shots / name)) << name;
    std::printf("picture: %s\n", (shots / name).c_str());
  }
}

}  // namespace
