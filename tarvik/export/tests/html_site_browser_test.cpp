// The exported site as a browser sees it: Debian's headless Chromium loads the start page, an
// album page and an artist page from disk and dumps the document it built (after running any
// script). Every link and picture of that document must be a file of the site, nothing may point
// outside it (also where a cover's file could not be made), and the hostile album's texts must have
// stayed text. Screenshots of the three pages and of the album whose cover the site leaves out go
// to html-export-shots/ in the build folder for a person to look at.
//
// Then a catalog whose every text tries to run script (hostile_catalog.h) is exported, and its
// live pages are saved beside the site: a harness page loads every page in a frame, points at and
// focuses every element, clicks every link (each in a fresh copy of the page) and loads every
// picture and script address, while the hostile texts try to call top.pwn. No call may arrive but
// those of a canary page whose own links and handlers prove that the harness would hear one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/field_codes.h"
#include "export/html_plugin.h"
#include "hostile_catalog.h"
#include "page_catalog.h"
#include "page_test_support.h"
#include "views/catalog_request.h"
#include "views/protocol_impl.h"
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

std::vector<std::string> ElementReferences(const std::string& html) {
  std::vector<std::string> refs;
  static const std::regex attribute(R"re(\s(?:href|src)\s*=\s*"([^"]*)")re", std::regex::icase);
  for (const std::string& element : Elements(html))
    for (auto a = std::sregex_iterator(element.begin(), element.end(), attribute); a != std::sregex_iterator(); ++a)
      refs.push_back((*a)[1].str());
  return refs;
}

constexpr DWORD kCrackedCover = 0x00000040;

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
    // A cover whose headers are right but whose pixel data is damaged: a live page shows what the
    // browser can draw of it, the site cannot make its file and says "No cover".
    ASSERT_EQ(viewstest::RecordWriter(db_.Get(), kCrackedCover)
                  .Text(kFieldTitle, 0, "Cracked Glass")
                  .Text(kFieldArtist, 0, pagetest::kArtist)
                  .Tracks({"Shards"})
                  .Picture(u"cover", viewstest::PngDamagedInItsPixels(120, 120))
                  .Save(),
              S_OK);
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
      {"album page of a cover the site cannot make", site_ / "00000040.html", "No cover"},
  };
  for (const Case& c : cases) {
    const std::string dom = DumpDom(browser_, c.page);
    ASSERT_EQ(dom.rfind("<html", 0), 0u) << c.what << ": " << dom;
    EXPECT_NE(dom.find(c.shows), std::string::npos) << c.what;
    EXPECT_EQ(dom.find("tarvik:"), std::string::npos) << c.what;
    EXPECT_EQ(dom.find("file:"), std::string::npos) << c.what;
    EXPECT_EQ(dom.find(site_.string()), std::string::npos) << c.what << " names a path of this machine";
    std::size_t checked = 0;
    for (const std::string& ref : ElementReferences(dom)) {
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

// The natural size the browser gave each picture of a page, after the page loaded: the page is
// copied beside itself (its relative addresses stay the same) with a script that notes the sizes
// into the document the browser dumps.
std::vector<std::pair<std::string, std::string>> NaturalSizes(const std::string& browser, const fs::path& page) {
  const fs::path copy = page.parent_path() / (page.stem().string() + "-natural.html");
  vlmtest::WriteFile(copy, vlmtest::ReadFile(page) +
                               "<script>window.addEventListener('load', () => { for (const i of document.images) "
                               "i.setAttribute('data-natural', i.naturalWidth + 'x' + i.naturalHeight); "
                               "document.body.setAttribute('data-measured', '1'); });</script>");
  auto args = BrowserArguments(browser);
  args.push_back("--virtual-time-budget=5000");
  args.push_back("--dump-dom");
  args.push_back(FileUrl(copy));
  auto child = vlmtest::ChildProcess::Spawn(args);
  const int code = child.Wait(60000);
  fs::remove(copy);
  std::vector<std::pair<std::string, std::string>> sizes;
  const std::string& dom = child.output();
  if (code != 0 || dom.find("data-measured=\"1\"") == std::string::npos) {
    sizes.emplace_back("BROWSER FAILED (" + std::to_string(code) + ")", dom.substr(0, 2000));
    return sizes;
  }
  static const std::regex image(R"re(<img\s[^>]*>)re", std::regex::icase);
  static const std::regex source(R"re(\ssrc="([^"]*)")re"), natural(R"re(\sdata-natural="(\d+)x(\d+)")re");
  for (auto i = std::sregex_iterator(dom.begin(), dom.end(), image); i != std::sregex_iterator(); ++i) {
    const std::string element = i->str();
    std::smatch src, size;
    std::regex_search(element, src, source);
    std::regex_search(element, size, natural);
    sizes.emplace_back(src.empty() ? element : src[1].str(), size.empty() ? "none" : size[1].str() + "x" + size[2].str());
  }
  return sizes;
}

// Every picture of the pages, the rating stars among them, is drawn: the browser gave it a size.
TEST_F(HtmlSiteBrowserTest, EveryPictureOfThePagesHasANaturalSizeInTheBrowser) {
  const std::pair<const char*, fs::path> pages[] = {
      {"start page", site_ / "index.html"},
      {"album page", site_ / "0a1b2c3d.html"},
      {"album page of a cover the site cannot make", site_ / "00000040.html"},
  };
  std::size_t stars = 0;
  for (const auto& [what, page] : pages) {
    const auto sizes = NaturalSizes(browser_, page);
    ASSERT_FALSE(sizes.empty()) << what << ": no picture";
    for (const auto& [src, size] : sizes) {
      if (src.find("star") != std::string::npos) ++stars;
      const bool drawn = size != "none" && size.rfind("0x", 0) != 0 && size.find("x0") == std::string::npos;
      EXPECT_TRUE(drawn) << what << ": " << src << " is " << size;
    }
  }
  EXPECT_GE(stars, 10u) << "the rated albums' stars";
}

TEST_F(HtmlSiteBrowserTest, ScreenshotsOfTheStartAlbumAndArtistPages) {
  const fs::path shots = vlmtest::BinDir().parent_path() / "html-export-shots";
  const fs::path artist = ArtistPage();
  ASSERT_FALSE(artist.empty());
  for (const auto& [name, page] : std::vector<std::pair<const char*, fs::path>>{
           {"index.png", site_ / "index.html"},
           {"album.png", site_ / "0a1b2c3d.html"},
           {"artist.png", artist},
           {"album-no-cover.png", site_ / "00000040.html"}}) {
    EXPECT_TRUE(Screenshot(browser_, page, shots / name)) << name;
    std::printf("picture: %s\n", (shots / name).c_str());
  }
}

// ---- The hostile catalog's pages, clicked through ----

// The harness: loads each page in a frame, fires pointer and focus events at every element, clicks
// each link in a fresh copy of the page and loads each "src" address in a frame of its own, then
// writes what it did and every top.pwn call it heard into <pre id="result">.
constexpr char kHarness[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>harness</title></head><body>
<script>
'use strict';
const pages = PAGES;
const heard = [];
window.pwn = (where) => { heard.push(String(where)); };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
function load(src) {
  return new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.width = 900;
    frame.height = 700;
    let done = false;
    const finish = () => { if (!done) { done = true; resolve(frame); } };
    frame.onload = finish;
    setTimeout(finish, 5000);
    frame.src = src;
    document.body.appendChild(frame);
  });
}
function elementsOf(frame) {
  try { return Array.from(frame.contentDocument.querySelectorAll('*')); } catch (e) { return null; }
}
(async () => {
  let loaded = 0, links = 0, clicks = 0, sources = 0, events = 0;
  const failed = [];
  for (const page of pages) {
    const first = await load(page);
    const all = elementsOf(first);
    if (!all || all.length < 3) { failed.push(page); first.remove(); continue; }
    ++loaded;
    for (const element of all) {
      for (const type of ['mouseover', 'mouseenter', 'mousemove', 'mousedown', 'mouseup', 'focus', 'focusin', 'dblclick', 'load', 'error']) {
        element.dispatchEvent(new Event(type));
        ++events;
      }
    }
    const count = all.filter((e) => e.tagName === 'A').length;
    links += count;
    const base = new URL(page, location.href);
    const addresses = all.filter((e) => e.hasAttribute('src')).map((e) => new URL(e.getAttribute('src'), base).href);
    first.remove();
    for (let i = 0; i < count; ++i) {
      const frame = await load(page);
      const link = (elementsOf(frame) || []).filter((e) => e.tagName === 'A')[i];
      if (link) { link.click(); ++clicks; }
      await sleep(100);
      frame.remove();
    }
    for (const address of addresses) {
      const frame = await load(address);
      ++sources;
      await sleep(50);
      frame.remove();
    }
  }
  const result = document.createElement('pre');
  result.id = 'result';
  result.textContent = JSON.stringify({ pages: pages.length, loaded, links, clicks, sources, events, failed, heard });
  document.body.appendChild(result);
})();
</script></body></html>
)html";

// A page that the harness must hear from: a script link, an event handler and a script address.
constexpr char kCanary[] = R"html(<!DOCTYPE html><html><body>
<p><a href="javascript:top.pwn('canary-click')">a link that runs</a></p>
<p onmouseover="top.pwn('canary-event')">a handler that runs</p>
<img alt="" src="javascript:top.pwn('canary-source')">
</body></html>
)html";

struct HarnessResult {
  int pages = -1, loaded = -1, links = -1, clicks = -1, sources = -1;
  std::string failed;
  std::set<std::string> heard;
  std::string raw;
};

int JsonNumber(const std::string& json, const char* key) {
  const std::regex number(std::string("\"") + key + "\":(\\d+)");
  std::smatch m;
  return std::regex_search(json, m, number) ? std::stoi(m[1].str()) : -1;
}

HarnessResult ReadHarness(const std::string& dom) {
  HarnessResult r;
  static const std::regex result(R"re(<pre id="result">([^<]*)</pre>)re");
  std::smatch m;
  if (!std::regex_search(dom, m, result)) {
    r.raw = dom.substr(0, 2000);
    return r;
  }
  r.raw = m[1].str();
  for (const auto& [entity, ch] : std::vector<std::pair<std::string, std::string>>{{"&quot;", "\""}, {"&amp;", "&"}})
    for (std::size_t p = r.raw.find(entity); p != std::string::npos; p = r.raw.find(entity, p + 1))
      r.raw.replace(p, entity.size(), ch);
  r.pages = JsonNumber(r.raw, "pages");
  r.loaded = JsonNumber(r.raw, "loaded");
  r.links = JsonNumber(r.raw, "links");
  r.clicks = JsonNumber(r.raw, "clicks");
  r.sources = JsonNumber(r.raw, "sources");
  std::smatch list;
  if (std::regex_search(r.raw, list, std::regex(R"re("failed":\[([^\]]*)\])re"))) r.failed = list[1].str();
  if (std::regex_search(r.raw, list, std::regex(R"re("heard":\[([^\]]*)\])re"))) {
    const std::string items = list[1].str();
    static const std::regex item(R"re("([^"]*)")re");
    for (auto i = std::sregex_iterator(items.begin(), items.end(), item); i != std::sregex_iterator(); ++i)
      r.heard.insert((*i)[1].str());
  }
  return r;
}

class HostileSiteBrowserTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    browser_ = BrowserPath();
    if (browser_.empty()) GTEST_SKIP() << "no headless Chromium: install chromium-headless-shell (tools/setup does)";
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    const fs::path theme = vlmtest::BinDir() / "Templates" / "Default V6.tkx";
    ASSERT_TRUE(fs::exists(theme)) << theme;
    vlmtest::WriteFile(env_.path("templates") / "Site.tkx", vlmtest::ReadFile(theme));
    catalog_ = env_.path("hostile.tkb");
    db_ = viewstest::NewPageCatalog(catalog_);
    ASSERT_EQ(hostiletest::AddHostileCatalog(db_.Get()), S_OK);
    vlmimg::SetUrlOpener(env_.path("no-opener").string().c_str());
  }
  void TearDown() override { vlmimg::SetUrlOpener(nullptr); }

  // Exports the hostile album with the options as they come (no media folder).
  void ExportSite(const fs::path& site) {
    fs::create_directories(site);
    DWORD ids[] = {hostiletest::kHostileAlbum};
    ComPtr<CHTMLPlugin> plugin;
    plugin.Attach(new CHTMLPlugin(nullptr));
    ASSERT_EQ(plugin->SetSource(db_.Get(), 1, ids), S_OK);
    ASSERT_EQ(plugin->SetOption("Template", (env_.path("templates") / "Site.tkx").string().c_str()), S_OK);
    ASSERT_EQ(plugin->SetOption("Path", site.string().c_str()), S_OK);
    ASSERT_EQ(plugin->SetOption("PreviewIndex", "0"), S_OK);
    ASSERT_EQ(plugin->Run(), S_OK);
  }

  // A live page of the catalog as the protocol renders it, saved as a file.
  void SaveLivePage(const std::string& query, const fs::path& file) {
    tarvik::CatalogRequestSpec spec;
    plat::DWORD ids[32] = {};
    ASSERT_EQ(tarvik::ParseCatalogUrl(tarvik::BuildCatalogUrl(catalog_.string()) + query, &spec.kind,
                                      &spec.databasePath, ids, &spec.trackOrFull, &spec.request),
              S_OK)
        << query;
    for (plat::DWORD id : ids) {
      if (id == 0) break;
      spec.ids.push_back(id);
    }
    if (spec.kind == tarvik::ReqReportPage && !spec.request.terms.empty())
      spec.reportField = spec.request.terms.front().fieldCode;
    std::string page, mime;
    tarvik::RunCatalogRequest(spec, &page, &mime);
    ASSERT_EQ(mime, "text/html") << query;
    EXPECT_EQ(page.find("This catalog page is not available"), std::string::npos) << query << "\n" << page;
    vlmtest::WriteFile(file, page);
  }

  // Runs the harness over the pages (paths relative to the test's folder).
  HarnessResult RunHarness(const std::vector<std::string>& pages) {
    std::string list = "[";
    for (const std::string& page : pages) list += (list.size() > 1 ? ",'" : "'") + page + "'";
    list += "]";
    std::string harness = kHarness;
    harness.replace(harness.find("PAGES"), 5, list);
    const fs::path file = env_.path("harness.html");
    vlmtest::WriteFile(file, harness);
    auto args = BrowserArguments(browser_);
    // Nothing leaves the machine: every host name fails to resolve.
    args.push_back("--host-resolver-rules=MAP * ~NOTFOUND");
    // Timers run on virtual time, so the harness's pauses cost nothing; the budget only bounds it.
    args.push_back("--virtual-time-budget=3600000");
    args.push_back("--dump-dom");
    args.push_back(FileUrl(file));
    auto child = vlmtest::ChildProcess::Spawn(args);
    const int code = child.Wait(240000);
    EXPECT_EQ(code, 0) << child.output().substr(0, 2000);
    return ReadHarness(child.output());
  }

  std::string browser_;
  fs::path catalog_;
  ComPtr<CTKDatabase> db_;
};

TEST_F(HostileSiteBrowserTest, NoRecordTextRunsInTheExportedSiteOrTheLivePagesClicksIncluded) {
  ExportSite(env_.path("site"));
  std::vector<std::string> pages;
  for (const auto& entry : fs::directory_iterator(env_.path("site")))
    if (entry.path().extension() == ".html") pages.push_back("site/" + entry.path().filename().string());
  std::sort(pages.begin(), pages.end());
  ASSERT_GE(pages.size(), 4u) << "the start, album, track and artist pages";

  const std::string artist = hostiletest::Attack("artist");
  const std::string composer = hostiletest::Attack("composer");
  const std::string live[] = {
      "?home=1",
      "?disc=00000667",
      "?disc=00000667&quickview=1",
      "?disc=00000667&track=1",
      "?disc=00000667&track=2&quickview=1",
      "?artistinfo=" + tarvik::EscapeUrlValue(artist),
      "?composerinfo=" + tarvik::EscapeUrlValue(composer),
      "?artist=" + tarvik::EscapeUrlValue(artist),
      "?term=" + tarvik::EscapeUrlValue(hostiletest::Attack("term")),
      "?report=genre",
  };
  for (std::size_t i = 0; i < std::size(live); ++i) {
    const std::string name = "live/page" + std::to_string(i) + ".html";
    SaveLivePage(live[i], env_.path(name));
    pages.push_back(name);
  }
  vlmtest::WriteFile(env_.path("canary.html"), kCanary);
  pages.push_back("canary.html");

  const HarnessResult r = RunHarness(pages);
  ASSERT_EQ(r.pages, static_cast<int>(pages.size())) << r.raw;
  EXPECT_EQ(r.loaded, r.pages) << "pages that did not load: " << r.failed;
  EXPECT_EQ(r.clicks, r.links) << "every link is clicked: " << r.raw;
  EXPECT_GT(r.links, 5 * r.pages) << r.raw;
  EXPECT_GT(r.sources, r.pages) << r.raw;
  const std::set<std::string> canary = {"canary-click", "canary-event", "canary-source"};
  for (const std::string& heard : canary) EXPECT_EQ(r.heard.count(heard), 1u) << "the harness missed " << heard;
  for (const std::string& heard : r.heard)
    EXPECT_EQ(canary.count(heard), 1u) << "a record text ran: top.pwn('" << heard << "')";

  // The texts are on the pages, as text.
  const struct {
    const char* page;
    std::vector<const char*> shows;
  } shown[] = {
      {"site/00000667.html",
       {"title", "artist", "composer", "comment", "genre", "trackcustom1", "trackmemo1", "membername", "customname1"}},
      {"site/00000667_0.html", {"tracktitle1", "path", "file1", "lyric1", "trackcomment", "grouptitle1"}},
      {"live/page5.html", {"artistbiography", "artistlineupname", "artisttitle7", "artistdesc1"}},
  };
  for (const auto& s : shown) {
    const std::string dom = DumpDom(browser_, env_.path(s.page));
    for (const char* where : s.shows)
      EXPECT_NE(dom.find(std::string("top.pwn('") + where + "')"), std::string::npos) << s.page << ": " << where << " is not shown";
  }
}

TEST_F(HostileSiteBrowserTest, ScreenshotsOfTheHostileAlbumAndTrackPages) {
  ExportSite(env_.path("site"));
  const fs::path shots = vlmtest::BinDir().parent_path() / "html-export-shots";
  for (const auto& [name, page] : std::vector<std::pair<const char*, fs::path>>{
           {"hostile-album.png", env_.path("site/00000667.html")}, {"hostile-track.png", env_.path("site/00000667_0.html")}}) {
    EXPECT_TRUE(Screenshot(browser_, page, shots / name)) << name;
    std::printf("picture: %s\n", (shots / name).c_str());
  }
}

}  // namespace
