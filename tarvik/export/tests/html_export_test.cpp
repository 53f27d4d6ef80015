// The HTML site export: the plug-in's identity and options, a whole site of the test catalog
// through the default theme (every link and picture of every page is a file of the site), a
// second export that leaves unchanged files alone, the template failures, targets that refuse
// or fill up or hold links and files of the same names, cancelling, the style sheet, opening the
// start page, and the exported site in a real browser.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/field_codes.h"
#include "export/html_export_engine.h"
#include "export/html_plugin.h"
#include "html_pages_support.h"
#include "page_catalog.h"
#include "page_test_support.h"
#include "plat/com/bstr.h"
#include "plat/com/oleauto.h"
#include "plat/com/vlm_codes.h"
#include "plat/text/text.h"
#include "plat/win32_errors.h"
#include "site_export_fixture.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/png_codec.h"
#include "vlmimg/shell_open.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

namespace fs = std::filesystem;
using namespace plat;
using namespace tarvik;

// A small package: the sections given (CR LF line ends, as packages need).
std::string Package(const std::vector<std::pair<std::string, std::string>>& sections, const std::string& header = "") {
  // Joins header and sections: {{"start", "X"}} alone becomes "tkx_version = 2;", "::start" and
  // "X", each line ended by CR LF. A header that is passed in replaces the version line, so a
  // caller with style variables has to repeat that line itself, as the callers below do.
  std::string text = header.empty() ? "tkx_version = 2;\r\n" : header;
  for (const auto& [name, body] : sections) text += "::" + name + "\r\n" + body + "\r\n";
  return text;
}

// The host sink: remembers what the export told it and cancels after a number of polls.
class FakeHost final : public ICatalogPluginHost {
 public:
  // Follows the COM rule that a pointer handed out carries a reference of its own, hence the
  // AddRef before S_OK. For an unknown identifier the output is set to null, so the caller cannot
  // use a stale pointer.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IUnknown::kIid || iid == ICatalogPluginHost::kIid) {
      *object = static_cast<ICatalogPluginHost*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Counts but does not delete, because the hosts are fixture members or locals of a test. The
  // count starts at 1 for that owner, and a test can read from it how many references the plug-in
  // holds.
  ULONG Release() override { return --refs; }
  HRESULT GetHostText(int kind, DWORD bytes, WCHAR* buffer) override {
    if (kind != kHostTextOwnerName || bytes < 2) return E_INVALIDARG;
    const std::u16string owner = Utf8ToUtf16("Ada <Owner> & Co");
    // `bytes` is the size of the buffer in bytes, and one WCHAR of it is kept for the closing
    // zero. A buffer of 20 bytes takes 20 / 2 - 1 = 9 characters and the zero; the check above has
    // refused sizes below 2, for which the subtraction would wrap around.
    const std::size_t chars = std::min<std::size_t>(owner.size(), bytes / 2 - 1);
    std::copy_n(owner.data(), chars, buffer);
    buffer[chars] = 0;
    return S_OK;
  }
  HRESULT SetStatusText(const WCHAR* text) override {
    statuses.push_back(Utf16ToUtf8(text ? text : u""));
    return S_OK;
  }
  HRESULT SetProgress(DWORD done, DWORD total) override {
    progress.emplace_back(done, total);
    return S_OK;
  }
  HRESULT OnRunReport(const PluginRunReport*) override {
    ++reports;
    return S_OK;
  }
  HRESULT Reserved() override { return E_NOTIMPL; }
  int QueryCancel() override {
    // Noted before the answer, so statusAtPoll has one entry for each poll, the cancelled one
    // included. Entry i belongs to poll i + 1, which the cancel test uses to find the poll it
    // wants.
    statusAtPoll.push_back(statuses.empty() ? std::string() : statuses.back());
    // The counter moves at each poll, whether or not a cancel is set. With cancelAt 3 the polls 1
    // and 2 answer 0 and the third answers 1, as would any after it; with cancelAt 0 the second
    // condition keeps the answer at 0.
    return ++polls >= cancelAt && cancelAt > 0 ? 1 : 0;
  }
  HRESULT ExportXml(const WCHAR*) override { return E_NOTIMPL; }

  ULONG refs = 1;
  int polls = 0;
  int cancelAt = 0;  // 0: never
  int reports = 0;
  std::vector<std::string> statuses;
  std::vector<std::string> statusAtPoll;  // the last status text at each poll
  std::vector<std::pair<DWORD, DWORD>> progress;
};

// Size and time of a file, enough to add up a site and to see a rewrite without reading the bytes.
// The time tells a file left alone from one written again with the same content.
struct FileFacts {
  std::uintmax_t size = 0;
  fs::file_time_type time;
};

// Every regular file under `root` by its path relative to it.
std::map<std::string, FileFacts> SiteFiles(const fs::path& root) {
  std::map<std::string, FileFacts> files;
  // A folder that was not created counts as an empty site. The directory iterator would throw for
  // it.
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Folders are left out, so a directory that bears the name of a page does not show up as a
    // written file. The tests that block a page with a folder rely on this.
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), root).generic_string()] = {entry.file_size(), entry.last_write_time()};
  }
  return files;
}

// Leftovers of an interrupted write: the temporary names of the page writer ("name.XXXXXX").
std::vector<std::string> TemporaryFiles(const fs::path& root) {
  std::vector<std::string> found;
  static const std::regex temp(R"(.*\.[A-Za-z0-9]{6})");
  for (const auto& [name, facts] : SiteFiles(root)) {
    const std::string leaf = fs::path(name).filename().string();
    if (std::regex_match(leaf, temp) && leaf.find(".html") == std::string::npos && leaf.find(".jpeg") == std::string::npos &&
        leaf.find(".css") == std::string::npos)
      found.push_back(name);
  }
  return found;
}

// The href and src values of the page's elements (record texts show as escaped text, never as
// elements, so what they hold is not looked at).
std::vector<std::string> References(const std::string& html) {
  std::vector<std::string> refs;
  // Works in two steps: the first pattern picks out whole elements, the second looks for
  // attributes inside them. Text such as href="x" between elements is therefore not a reference.
  // The blank required before the name keeps an attribute like data-href out, and only values in
  // double quotes are found.
  static const std::regex tag(R"re(<[A-Za-z][^<>]*>)re");
  static const std::regex attribute(R"re(\s(?:href|src)\s*=\s*"([^"]*)")re", std::regex::icase);
  for (auto t = std::sregex_iterator(html.begin(), html.end(), tag); t != std::sregex_iterator(); ++t) {
    // The element needs a variable of its own: the inner iterator keeps positions in the string,
    // and a temporary would be gone after the loop's first statement.
    const std::string element = t->str();
    for (auto a = std::sregex_iterator(element.begin(), element.end(), attribute); a != std::sregex_iterator(); ++a)
      refs.push_back((*a)[1].str());
  }
  return refs;
}

// A page ends with its closing tag, a JPEG with its end marker: a file cut short does not.
bool WholeFile(const fs::path& file) {
  std::string bytes = vlmtest::ReadFile(file);
  // FF D9 is the end-of-image marker of JPEG. A file with any other extension is judged as a page,
  // by its last seven characters after trailing white space has been dropped.
  if (file.extension() == ".jpeg") return bytes.size() > 4 && bytes.substr(bytes.size() - 2) == "\xFF\xD9";
  while (!bytes.empty() && std::isspace(static_cast<unsigned char>(bytes.back()))) bytes.pop_back();
  return bytes.size() > 7 && bytes.substr(bytes.size() - 7) == "</html>";
}

// Whether a reference of a page of the site leads to a file of the site; what is wrong otherwise.
std::string CheckReference(const fs::path& site, const fs::path& page, const std::string& ref) {
  // Returns an empty text when the reference is fine, so that a caller can print the reason
  // otherwise. An empty reference or a bare fragment stays on the same page and needs no file.
  if (ref.empty() || ref[0] == '#') return {};
  if (ref.rfind("http://", 0) == 0 || ref.rfind("https://", 0) == 0 || ref.rfind("mailto:", 0) == 0)
    return {};  // stored web links of the records
  // The web and mail schemes have been let through above, so a colon here means some other scheme,
  // for instance javascript: or a leftover tarvik: link. A file name with a colon in it would be
  // refused too.
  if (ref.find(':') != std::string::npos) return "leaves the site: " + ref;
  if (ref[0] == '/') return "absolute path: " + ref;
  // Cuts off query and fragment: "a.html#top" becomes "a.html", and "?x=1" becomes empty, which
  // stands for the page itself. Without either character find_first_of gives npos and the whole
  // text stays.
  std::string path = ref.substr(0, ref.find_first_of("?#"));
  // Resolved against the folder of the page, as a browser does it. On site/a/b.html the reference
  // "../c.html" leads to site/c.html.
  const fs::path target = path.empty() ? page : (page.parent_path() / path).lexically_normal();
  const std::string relative = fs::relative(target, site).generic_string();
  // Comes before the look at the disk, so that a link to an existing file outside the site is
  // reported as leaving it and does not pass because the file is there.
  if (relative.rfind("..", 0) == 0) return "leaves the site folder: " + ref;
  if (!fs::is_regular_file(target)) return "no such file: " + ref;
  return {};
}

class HtmlExportTest : public exporttest::SiteExportFixture {
 protected:
  // A plug-in set up for the test site, no preview: every album of the catalog unless `albums`
  // names some; without a host when `host` is null.
  ComPtr<CHTMLPlugin> NewPlugin(FakeHost* host, const fs::path& templatePath, const fs::path& folder,
                                std::vector<DWORD> albums = {}) {
    ComPtr<CHTMLPlugin> plugin;
    plugin.Attach(new CHTMLPlugin(nullptr));
    // An empty list stands for the whole catalog, so a test cannot ask for an export of no album
    // through this helper.
    const std::vector<DWORD> ids = albums.empty() ? AllIds() : std::move(albums);
    // EXPECT and not ASSERT, because the fatal checks of GoogleTest return without a value and so
    // cannot stand in a function that returns something.
    EXPECT_EQ(plugin->SetSource(db_.Get(), static_cast<DWORD>(ids.size()), ids.data()), S_OK);
    if (host) {
      EXPECT_EQ(plugin->SetHost(host), S_OK);
    }
    EXPECT_EQ(plugin->SetOption("Template", templatePath.string().c_str()), S_OK);
    EXPECT_EQ(plugin->SetOption("Path", folder.string().c_str()), S_OK);
    // Switched off for the tests, or each run could open its start page in a browser. The preview
    // test sets the option back to 1 after this call.
    EXPECT_EQ(plugin->SetOption("PreviewIndex", "0"), S_OK);
    return plugin;
  }

  // An album of one track, by `artist`, whose stored cover is `cover`.
  HRESULT SaveCoverAlbum(DWORD id, const std::string& title, const std::string& artist, const viewstest::Bytes& cover) {
    // The single track matters for the pages: it gives the album a track page besides its own
    // page. The result is left to the caller, which can name the album in the message of its
    // ASSERT.
    return viewstest::RecordWriter(db_.Get(), id)
        .Text(kFieldTitle, 0, title)
        .Text(kFieldArtist, 0, artist)
        .Tracks({"One"})
        .Picture(u"cover", cover)
        .Save();
  }

  // Takes the text as UTF-8 and frees the BSTR, which belongs to the caller. The length comes from
  // SysStringLen, so a null BSTR reads as an empty text. A result other than S_OK also gives an
  // empty text, and the template test takes that as "no error was set".
  static std::string LastError(CHTMLPlugin* plugin) {
    BSTR text = nullptr;
    if (plugin->GetLastError(&text) != S_OK) return {};
    const std::string utf8 = Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
    SysFreeString(text);
    return utf8;
  }

  FakeHost host_;
  // Number of polls in a whole run. The cancel test measures it and derives the middle of the run
  // from it.
  int polls_ = 0;
};

// ---- The plug-in ----------------------------------------------------------------------------------

TEST_F(HtmlExportTest, ThePlugInReportsTheHtmlKindItsNamesAndAnswersTheAlternateIdentifier) {
  ComPtr<CHTMLPlugin> plugin;
  plugin.Attach(new CHTMLPlugin(nullptr));
  PluginInfo info{};
  ASSERT_EQ(plugin->GetInfo(&info), S_OK);
  EXPECT_EQ(info.flags, 1u);
  ASSERT_NE(info.name, nullptr);
  EXPECT_EQ(Utf16ToUtf8(info.name), viewstest::English(kStrHtmlPluginName));
  // Checked against the string table and against the literal text, so both a plug-in that takes
  // another string and a changed table entry are noticed.
  EXPECT_EQ(Utf16ToUtf8(info.name), "HTML export");
  ASSERT_NE(info.description, nullptr);
  EXPECT_EQ(Utf16ToUtf8(info.description), viewstest::English(kStrHtmlPluginDescription));
  SysFreeString(info.name);
  SysFreeString(info.description);

  void* main = nullptr;
  void* alternate = nullptr;
  ASSERT_EQ(plugin->QueryInterface(IID_ICatalogPlugin, &main), S_OK);
  ASSERT_EQ(plugin->QueryInterface(IID_ICatalogPluginAlt, &alternate), S_OK);
  // Both identifiers have to lead to the same pointer. The casts below rest on that: the alternate
  // pointer is released through ICatalogPlugin, which would be wrong if it pointed to another
  // interface.
  EXPECT_EQ(main, alternate);
  static_cast<ICatalogPlugin*>(main)->Release();
  static_cast<ICatalogPlugin*>(alternate)->Release();
  EXPECT_EQ(std::string(CHTMLPlugin::kRuntimeClassName), "CHTMLPlugin");
}

TEST_F(HtmlExportTest, OptionsSetTheSettingsByTheirProfileNamesAndRefuseWhatTheyCannotTake) {
  ComPtr<CHTMLPlugin> plugin;
  plugin.Attach(new CHTMLPlugin(nullptr));
  // The rows run in order on one plug-in, and some depend on the row before. "maybe" is refused
  // and RelativePath still reads "1", and an empty PreviewIndex leaves the "0" set before it: a
  // refused value must not disturb the stored one. "template" shows that names are compared with
  // regard to case.
  struct Case {
    const char* name;
    const char* value;
    HRESULT result;
    const char* readBack;  // null: not read back
  } cases[] = {
      {"Template", "/t/Site.tkx", S_OK, "/t/Site.tkx"},
      {"CSS", "/t/site.css", S_OK, "/t/site.css"},
      {"Path", "/out", S_OK, "/out"},
      {"MediaFolder", "/music", S_OK, "/music"},
      {"Extension", "htm", S_OK, "htm"},
      {"SiteTitle", "My <music>", S_OK, "My <music>"},
      {"CustomHead", "<meta name=x>", S_OK, "<meta name=x>"},
      {"RelativePath", "1", S_OK, "1"},
      {"RelativePath", "true", S_OK, "1"},
      {"RelativePath", "maybe", E_INVALIDARG, "1"},
      {"PreviewIndex", "0", S_OK, "0"},
      {"PreviewIndex", "", E_INVALIDARG, "0"},
      {"$v4_coversize", "200", S_OK, "200"},
      {"Colour", "red", DISP_E_UNKNOWNNAME, nullptr},
      {"template", "/lower/case", DISP_E_UNKNOWNNAME, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plugin->SetOption(c.name, c.value), c.result) << c.name << "=" << c.value;
    if (!c.readBack) continue;
    BSTR value = nullptr;
    ASSERT_EQ(plugin->GetOption(c.name, &value), S_OK) << c.name;
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(value, SysStringLen(value))), c.readBack) << c.name;
    SysFreeString(value);
  }
  // Looks past the option texts at the settings the export will use. RelativePath was last set by
  // "true", since "maybe" was refused, and PreviewIndex "0" arrives as openInBrowser being false.
  EXPECT_EQ(plugin->Settings().outputFolder, "/out");
  EXPECT_TRUE(plugin->Settings().relativePath);
  EXPECT_FALSE(plugin->Settings().openInBrowser);
  EXPECT_EQ(plugin->SetOption(nullptr, "x"), E_INVALIDARG);
  BSTR names = nullptr;
  ASSERT_EQ(plugin->ListOptions(&names), S_OK);
  const std::string list = Utf16ToUtf8(std::u16string_view(names, SysStringLen(names)));
  SysFreeString(names);
  for (const char* name : {"Template", "CSS", "Preset", "Path", "MediaFolder", "Extension", "SiteTitle", "CustomHead",
                           "RelativePath", "PreviewIndex"})
    EXPECT_NE(list.find(std::string(name) + "\n"), std::string::npos) << name;
}

// The throttle lets a pair through when done * 1000 / total, rounded down, is above that of the
// last pair sent. For a total of 100000 the values 1, 50 and 99 give 0, and 100 and 101 give 1, so
// the first goes because nothing was sent before, the fourth because 0 became 1, and the others
// stay back.
TEST(ProgressThrottleTest, AnswersOnlyWhenTheThousandthMoves) {
  struct Case {
    const char* what;
    // In the row with the growing total 3 of 4 is 750 thousandths, 3 of 8 falls back to 375 and is
    // held, and 7 of 8 is 875 and goes. The last row holds pairs with no meaning: a total of zero,
    // more done than there is, and a negative count.
    std::vector<std::pair<int, int>> pairs;
    std::vector<bool> sent;
  } cases[] = {
      {"the first pair always goes", {{0, 5}}, {true}},
      {"small totals move every step", {{0, 5}, {1, 5}, {1, 5}, {2, 5}}, {true, true, false, true}},
      {"large totals wait for the next thousandth", {{1, 100000}, {50, 100000}, {99, 100000}, {100, 100000}, {101, 100000}},
       {true, false, false, true, false}},
      {"a total that grows may take the fraction back", {{3, 4}, {3, 8}, {7, 8}}, {true, false, true}},
      {"nothing to do or more done than there is", {{0, 0}, {5, 4}, {-1, 4}}, {false, false, false}},
  };
  for (const Case& c : cases) {
    // A new throttle for each row, since it remembers what it sent last; a row would otherwise
    // start from the fraction of the row before.
    ProgressThrottle throttle;
    for (std::size_t i = 0; i < c.pairs.size(); ++i)
      EXPECT_EQ(throttle.Accept(c.pairs[i].first, c.pairs[i].second), c.sent[i]) << c.what << ", pair " << i;
  }
}

// ---- The site ----------------------------------------------------------------------------------

TEST_F(HtmlExportTest, TheTestCatalogBecomesASiteWhoseLinksAndPicturesAreAllFilesOfTheSite) {
  // Adds an album whose texts hold markup and scripts. Its page is 00000666.html, and its texts
  // also reach other pages that list it, so the checks for raw markup below run over the whole
  // site.
  ASSERT_EQ(pagetest::AddHostileAlbum(db_.Get()), S_OK);
  auto plugin = NewPlugin(&host_, theme_, site_);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());

  const auto files = SiteFiles(site_);
  for (const char* expected : {"index.html", "0a1b2c3d.html", "00000012.html", "00000021.html", "00000666.html"})
    EXPECT_TRUE(files.count(expected)) << expected;
  EXPECT_FALSE(files.count("00000022.html")) << "the second disc of a set is on its first disc's page";
  std::size_t pages = 0, covers = 0;
  for (const auto& [name, facts] : files) {
    if (name.size() > 5 && name.substr(name.size() - 5) == ".html") ++pages;
    // Asked before the general "covers/" test, which a star file would also match. Stars are PNGs
    // and would fail the checks for the .jpeg name and the JPEG start bytes.
    if (name.rfind("covers/star_", 0) == 0) {
      EXPECT_EQ(vlmtest::ReadFile(site_ / name).substr(0, 4), "\x89PNG") << name << ": a rating star is a PNG";
    } else if (name.rfind("covers/", 0) == 0) {
      ++covers;
      EXPECT_EQ(name.substr(name.size() - 5), ".jpeg") << name;
      const std::string bytes = vlmtest::ReadFile(site_ / name);
      EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8") << name << " is a JPEG";
    }
  }
  EXPECT_GT(pages, 8u) << "start, albums, tracks, groups and artists";
  EXPECT_GE(covers, 2u) << "both albums with a cover";
  EXPECT_TRUE(TemporaryFiles(site_).empty());

  int titlesWithLineEnds = 0;
  for (const auto& [name, facts] : files) {
    if (name.substr(name.size() - 5) != ".html") continue;
    const std::string html = vlmtest::ReadFile(site_ / name);
    // Links with this scheme mean something to the program's own pages only. One left in an
    // exported page would lead nowhere in a browser.
    EXPECT_EQ(html.find("tarvik:"), std::string::npos) << name;
    // (The theme's footer shows the catalog file's name as text; only references matter here.)
    for (const std::string& ref : References(html)) {
      const std::string problem = CheckReference(site_, site_ / name, ref);
      EXPECT_TRUE(problem.empty()) << name << ": " << problem;
    }
    // The hostile texts stay text on every page.
    EXPECT_EQ(html.find("<script>document.title='pwned'"), std::string::npos) << name;
    EXPECT_EQ(html.find("<img src=x onerror"), std::string::npos) << name;
    EXPECT_EQ(html.find("<iframe src=\"javascript:"), std::string::npos) << name;
    EXPECT_EQ(html.find("<b onmouseover"), std::string::npos) << name;
    // A title element is plain text: the hostile track "Line\r\nbreak" has a blank there.
    const std::size_t open = html.find("<title>"), close = html.find("</title>");
    // The test for `close > open` keeps the length for substr from wrapping around. A missing
    // closing tag gives npos, which is larger than any position, and the rest of the page is then
    // looked at.
    if (open != std::string::npos && close > open) {
      const std::string title = html.substr(open, close - open);
      EXPECT_EQ(title.find("<br"), std::string::npos) << name << ": " << title;
      if (title.find("Line break") != std::string::npos) ++titlesWithLineEnds;
    }
  }
  EXPECT_GE(titlesWithLineEnds, 1) << "the track page of \"Line\r\nbreak\"";
  const std::string hostile = vlmtest::ReadFile(site_ / "00000666.html");
  // The counterpart of the searches for raw markup above. They would also pass if the hostile
  // texts had been dropped, so here the escaped form has to be on the page.
  EXPECT_NE(hostile.find("&lt;script&gt;document.title="), std::string::npos);
}

TEST_F(HtmlExportTest, TheHostHearsEveryFileAndProgressAtMostOncePerThousandthInOrder) {
  auto plugin = NewPlugin(&host_, theme_, site_);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
  ASSERT_FALSE(host_.statuses.empty());
  EXPECT_EQ(host_.statuses.front(), "Writing index.html");
  EXPECT_NE(std::find(host_.statuses.begin(), host_.statuses.end(), "Writing 0a1b2c3d.html"), host_.statuses.end());
  // Picture files are announced too, by their bare file name without the covers folder in front.
  EXPECT_NE(std::find(host_.statuses.begin(), host_.statuses.end(), "Writing 0a1b2c3d.jpeg"), host_.statuses.end());
  ASSERT_FALSE(host_.progress.empty());
  for (std::size_t i = 0; i < host_.progress.size(); ++i) {
    const auto [done, total] = host_.progress[i];
    EXPECT_LE(done, total);
    EXPECT_GT(total, 0u);
    if (i == 0) continue;
    const auto [lastDone, lastTotal] = host_.progress[i - 1];
    // Every pair after the first has to reach a higher thousandth than the one before, even where
    // the total has changed in between. The product is taken in 64 bits because a DWORD would
    // overflow once `done` passes 4294967.
    EXPECT_GT(std::uint64_t(done) * 1000 / total, std::uint64_t(lastDone) * 1000 / lastTotal) << "pair " << i;
  }
  EXPECT_EQ(host_.reports, 0) << "the HTML export sets no run-report values";
  // One reference is the host's own starting count and one is the plug-in's. A larger number here
  // would mean that a run took a reference and did not give it back.
  EXPECT_EQ(host_.refs, 2u) << "the plug-in holds one reference while it has the host";
}

TEST_F(HtmlExportTest, ASecondExportLeavesEveryFileWhoseContentIsTheSameAsItWas) {
  auto plugin = NewPlugin(&host_, theme_, site_);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
  // Older times, so that any rewrite would show.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  std::map<std::string, std::string> before;
  for (const auto& [name, facts] : SiteFiles(site_)) {
    // Moves every file two days back before the next run. Two runs may follow so quickly that a
    // rewrite gets a time equal to the first one's, and the comparison below would miss it.
    fs::last_write_time(site_ / name, old);
    before[name] = vlmtest::ReadFile(site_ / name);
  }

  // The start page shows today's date and time: it may change, every other file must not.
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
  auto after = SiteFiles(site_);
  ASSERT_EQ(after.size(), before.size());
  std::size_t untouched = 0;
  for (const auto& [name, bytes] : before) {
    ASSERT_TRUE(after.count(name)) << name;
    const bool same = vlmtest::ReadFile(site_ / name) == bytes;
    // Checked in both directions: a file with the same bytes must keep the old time, and one with
    // other bytes must have a new time. A plain test of the times alone would fail for the start
    // page whenever its clock text moves on.
    EXPECT_EQ(after.at(name).time == old, same) << name << (same ? " was written again" : " changed but kept its time");
    untouched += same ? 1 : 0;
  }
  EXPECT_GE(untouched, before.size() - 1) << "only the start page may differ";

  // One album changes: its page is written, pages that do not show it stay.
  ASSERT_EQ(viewstest::RecordWriter(db_.Get(), pagetest::kHarbourSongs)
                .Text(kFieldTitle, 0, "Harbour Songs (Remastered)")
                .Text(kFieldArtist, 0, "Mira Holt")
                .Tracks({"Low Tide", "Gulls", "Lighthouse"})
                .Save(),
            S_OK);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
  after = SiteFiles(site_);
  EXPECT_NE(after.at("00000012.html").time, old);
  EXPECT_NE(vlmtest::ReadFile(site_ / "00000012.html").find("Harbour Songs (Remastered)"), std::string::npos);
  // The times set two days back are still there after two more runs. The album that did not change
  // keeps its page and its cover although the site was rendered again for the other album.
  EXPECT_EQ(after.at("0a1b2c3d.html").time, old);
  EXPECT_EQ(after.at("covers/0a1b2c3d.jpeg").time, old);
}

TEST_F(HtmlExportTest, AnyExtensionNamesEveryPageAndLinkAndOneThatLeavesTheFolderIsRefused) {
  {
    auto plugin = NewPlugin(&host_, theme_, site_);
    ASSERT_EQ(plugin->SetOption("Extension", "shtml"), S_OK);
    ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
    const auto files = SiteFiles(site_);
    EXPECT_TRUE(files.count("index.shtml"));
    EXPECT_TRUE(files.count("0a1b2c3d.shtml"));
    for (const auto& [name, facts] : files) {
      // Holds for the new pages as well: in ".shtml" an s follows the dot, so ".html" is not a
      // part of it. A hit would therefore be a file that still has the default extension.
      EXPECT_EQ(name.find(".html"), std::string::npos) << name;
      if (name.find(".shtml") == std::string::npos) continue;
      for (const std::string& ref : References(vlmtest::ReadFile(site_ / name)))
        EXPECT_TRUE(CheckReference(site_, site_ / name, ref).empty()) << name << ": " << ref;
    }
  }
  struct Case {
    // The first two would lead out of the folder through ".." parts, with either kind of slash.
    // The characters ? and # are legal in file names but would cut a link short, since a browser
    // starts the query or the fragment there. The last one holds a line break.
    const char* extension;
  } refused[] = {{"x/../../escaped"}, {"html\\..\\x"}, {"ht?ml"}, {"ht#ml"}, {".."}, {"a\nb"}};
  for (const Case& c : refused) {
    // The site lies one level down so that an escape can be seen. A page "index.x/../../escaped"
    // in refused/site would end up as refused/escaped, which the listing of the parent folder at
    // the end of the loop would find.
    const fs::path folder = env_.path("refused") / "site";
    fs::create_directories(folder);
    auto plugin = NewPlugin(&host_, theme_, folder);
    // The option itself takes any text; the refusal comes from Run. So the message is asked for
    // after the run.
    ASSERT_EQ(plugin->SetOption("Extension", c.extension), S_OK);
    EXPECT_EQ(plugin->Run(), E_INVALIDARG) << c.extension;
    EXPECT_NE(LastError(plugin.Get()).find("cannot be used"), std::string::npos) << c.extension;
    EXPECT_TRUE(SiteFiles(env_.path("refused")).empty()) << c.extension;
  }
}

TEST_F(HtmlExportTest, ARunWithoutAHostGoesToTheEnd) {
  auto plugin = NewPlugin(nullptr, theme_, site_);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
  EXPECT_TRUE(fs::exists(site_ / "index.html"));
  EXPECT_TRUE(fs::exists(site_ / "covers" / "0a1b2c3d.jpeg"));
}

// ---- Covers ---------------------------------------------------------------------------------------

// A 24-bit DIB of one colour (0xRRGGBB).
std::vector<std::uint8_t> SolidDib(int width, int height, std::uint32_t rgb, vlmimg::BITMAPINFO* info) {
  // Rows of a DIB are padded to a multiple of four bytes, so a pixel is found by the stride and
  // not by width * 3: 50 pixels are 150 bytes in a row of 152. Within a pixel the order is blue,
  // green, red, so 0x2A6F97 is stored as 97 6F 2A. With a single colour the order of the rows does
  // not matter.
  vlmimg::FillDibHeader(info, width, height, 24);
  const std::size_t stride = vlmimg::DibStride24(width);
  std::vector<std::uint8_t> bits(stride * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = bits.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3;
      pixel[0] = rgb & 0xFF;
      pixel[1] = (rgb >> 8) & 0xFF;
      pixel[2] = (rgb >> 16) & 0xFF;
    }
  return bits;
}

viewstest::Bytes PngOf(int width, int height, std::uint32_t rgb) {
  vlmimg::BITMAPINFO info{};
  const std::vector<std::uint8_t> bits = SolidDib(width, height, rgb, &info);
  vlmimg::MemoryImageStream stream;
  EXPECT_TRUE(vlmimg::EncodePng(bits.data(), &info, &stream, 0, width));
  // Copied out of the stream, whose memory goes away at the end of the function.
  return viewstest::Bytes(stream.data(), stream.data() + stream.size());
}

std::string SolidJpeg(int width, int height, std::uint32_t rgb) {
  vlmimg::BITMAPINFO info{};
  const std::vector<std::uint8_t> bits = SolidDib(width, height, rgb, &info);
  vlmimg::MallocBytes bytes;
  std::size_t length = 0;
  EXPECT_TRUE(vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &bytes, &length, 90));
  // The length is passed along because JPEG data holds zero bytes, at which a string made from the
  // pointer alone would end.
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

// A Windows BMP file: the file header, then the DIB as it is.
viewstest::Bytes BmpOf(int width, int height, std::uint32_t rgb) {
  vlmimg::BITMAPINFO info{};
  const std::vector<std::uint8_t> bits = SolidDib(width, height, rgb, &info);
  // The header is copied into the file below, so the size of the pixels has to be in it before
  // that.
  info.bmiHeader.biSizeImage = static_cast<DWORD>(bits.size());
  viewstest::Bytes file = {'B', 'M'};
  // Numbers in a BMP file are little-endian, so the low byte goes first. Written byte by byte,
  // this does not depend on the machine.
  const auto put32 = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  // The 14 bytes of the file header, the 40 of the info header and the pixels. For 50 x 20 the
  // pixels take 152 * 20 = 3040 bytes and the file 3094. The next number is the reserved field,
  // and the last one, 54, is where the pixels start, as a 24-bit picture has no colour table.
  put32(static_cast<std::uint32_t>(14 + 40 + bits.size()));
  put32(0);
  put32(14 + 40);
  const auto* header = reinterpret_cast<const std::uint8_t*>(&info.bmiHeader);
  file.insert(file.end(), header, header + 40);
  file.insert(file.end(), bits.begin(), bits.end());
  return file;
}

// The middle pixel of a JPEG file as 0xRRGGBB, and its size; false when it does not decode.
bool JpegFacts(const std::string& bytes, int* width, int* height, std::uint32_t* middle) {
  // The outputs are written after a successful decode only, so on false they keep what the caller
  // put there. The middle pixel is used because it lies away from the edges, where resampling
  // could show.
  vlmimg::BITMAPINFO info{};
  const vlmimg::DibBits bits =
      vlmimg::DecodeJpeg(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &info);
  if (!bits) return false;
  *width = info.bmiHeader.biWidth;
  *height = info.bmiHeader.biHeight;
  const std::uint8_t* pixel = bits.get() + static_cast<std::size_t>(*height / 2) * vlmimg::DibStride24(*width) +
                              static_cast<std::size_t>(*width / 2) * 3;
  *middle = (std::uint32_t(pixel[2]) << 16) | (std::uint32_t(pixel[1]) << 8) | pixel[0];
  return true;
}

// JPEG does not keep colours exactly, so every channel may differ by up to 12. 0x2A6F97 and
// 0x2E6F8C count as near, with differences of 4, 0 and 11; a single channel off by 13 is enough
// for false.
bool NearColour(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 12) return false;
  return true;
}

TEST_F(HtmlExportTest, EveryCoverFileIsAJpegOfItsSizeWhateverTheCatalogKeepsAndAnUnreadableOneIsLeftOut) {
  struct Case {
    const char* title;
    DWORD id;
    viewstest::Bytes cover;
    int width, height;  // of the picture; 0 for one that does not decode
    std::uint32_t rgb;
  };
  const std::string jpeg = SolidJpeg(64, 48, 0x2A6F97);
  // Of a PNG the first 33 bytes are the signature and the header chunk, so a cut at 40 keeps the
  // size of the picture readable but leaves no pixels. The cover looks like a PNG by its start and
  // fails only when it is decoded.
  viewstest::Bytes cutPng = PngOf(30, 30, 0x00FF00);
  cutPng.resize(40);
  viewstest::Bytes cutJpeg(jpeg.begin(), jpeg.end());
  cutJpeg.resize(30);
  const std::string garbage = "a text where a picture belongs";
  const Case cases[] = {
      {"CoverJpeg", 0x00C0FF01, viewstest::Bytes(jpeg.begin(), jpeg.end()), 64, 48, 0x2A6F97},
      {"CoverPng", 0x00C0FF02, PngOf(60, 30, 0xC03020), 60, 30, 0xC03020},
      {"CoverBmp", 0x00C0FF03, BmpOf(50, 20, 0x2040C0), 50, 20, 0x2040C0},
      {"CoverText", 0x00C0FF04, viewstest::Bytes(garbage.begin(), garbage.end()), 0, 0, 0},
      {"CoverCutPng", 0x00C0FF05, cutPng, 0, 0, 0},
      {"CoverCutJpeg", 0x00C0FF06, cutJpeg, 0, 0, 0},
  };
  std::vector<DWORD> ids;
  for (const Case& c : cases) {
    ASSERT_EQ(SaveCoverAlbum(c.id, c.title, "Cover Tester", c.cover), S_OK) << c.title;
    ids.push_back(c.id);
  }
  // The cover at full size (the view option), and fitted into 40 pixels.
  const fs::path templatePath = env_.path("templates") / "covers.tkx";
  // Gives each album one paragraph: title, cover at full size, cover fitted into 40, with bars
  // between. The loop below finds its row by this form and takes the first picture as the full
  // size and the second as the fitted one.
  vlmtest::WriteFile(templatePath,
                     Package({{"start", "<html><body><tkx:album(all,title)><p><tkx:title/>|<tkx:cover/>|"
                                        "<tkx:cover(40)/></p>\r\n</tkx:album></body></html>"}},
                             "tkx_version = 2;\r\nv4_realsizecover : bool = true;\r\n"));
  const ComPtr<CHTMLPlugin> plugin = NewPlugin(nullptr, templatePath, site_, ids);
  ASSERT_EQ(plugin->Run(), S_OK) << "a cover that cannot be read is left out, the export goes on: "
                                 << LastError(plugin.Get());

  const std::string page = vlmtest::ReadFile(site_ / "index.html");
  // Captures width, height and file of a picture. The attributes must come in just this order for
  // a match, so a change in how the pages write a cover shows up as a wrong number of pictures.
  static const std::regex image(R"re(style="width: (\d+)px; height: (\d+)px" src="([^"]+)")re");
  for (const Case& c : cases) {
    const std::size_t at = page.find(std::string("<p>") + c.title + "|");
    ASSERT_NE(at, std::string::npos) << c.title << " in\n" << page;
    const std::string line = page.substr(at, page.find("</p>", at) - at);
    // The matches hold positions in `line`, so `line` must outlive them; both live for one round
    // of the loop.
    std::vector<std::smatch> images;
    for (auto i = std::sregex_iterator(line.begin(), line.end(), image); i != std::sregex_iterator(); ++i)
      images.push_back(*i);
    if (c.width == 0) {
      EXPECT_TRUE(images.empty()) << c.title << ": the page links no file for a picture that does not decode: " << line;
      // Eight hex digits and the closing zero. The two suffixes tried below are the names the two
      // sizes of one cover would have, so a file that was written but not linked is noticed as
      // well.
      char stem[9];
      std::snprintf(stem, sizeof stem, "%08x", static_cast<unsigned>(c.id));
      for (const char* suffix : {"", "_1"})
        EXPECT_FALSE(fs::exists(site_ / "covers" / (std::string(stem) + suffix + ".jpeg"))) << c.title;
      continue;
    }
    ASSERT_EQ(images.size(), 2u) << c.title << ": " << line;
    for (std::size_t size = 0; size < images.size(); ++size) {
      const bool fullSize = size == 0;
      const std::string what = std::string(c.title) + (fullSize ? " at full size" : " fitted");
      const fs::path file = site_ / images[size][3].str();
      ASSERT_EQ(file.extension(), ".jpeg") << what;
      ASSERT_TRUE(fs::is_regular_file(file)) << what;
      const std::string bytes = vlmtest::ReadFile(file);
      int width = 0, height = 0;
      std::uint32_t middle = 0;
      ASSERT_TRUE(JpegFacts(bytes, &width, &height, &middle)) << what << ": the file is a JPEG, as its name says";
      if (fullSize) {
        EXPECT_EQ(width, c.width) << what;
        EXPECT_EQ(height, c.height) << what;
      } else {
        // The fitted size is not computed here but read from the page, so that the file and the
        // size the page states are held against each other. The limit of 40 pixels is checked
        // apart: 60 x 30 has to shrink.
        EXPECT_EQ(width, std::stoi(images[size][1].str())) << what << ": the size the page shows";
        EXPECT_EQ(height, std::stoi(images[size][2].str())) << what;
        EXPECT_LE(std::max(width, height), 40) << what;
      }
      EXPECT_TRUE(NearColour(middle, c.rgb)) << what << std::hex << ": " << middle << " for " << c.rgb;
      if (fullSize && c.id == 0x00C0FF01) {
        // Compared byte for byte: a stored JPEG shown at its own size is to be copied. A new
        // encoding would have about the same colours and pass NearColour, but would lose quality.
        EXPECT_EQ(bytes, jpeg) << "a JPEG at full size is the picture as stored";
      }
    }
  }
}

// Whether the page holds a cover or photo file of the covers folder (the rating stars there are PNGs).
bool ShowsACoverFile(const std::string& html) {
  static const std::regex image(R"re(<img\s[^>]*\bsrc="covers/[^"]*\.jpeg")re");
  return std::regex_search(html, image);
}

// Every page of a site, with the default theme: the start page's album index, the group pages, the
// album, track and artist pages link only cover and photo files the export wrote, and the album page
// says "No cover" for a picture the site leaves out. A live page shows a PNG damaged in its pixel
// data by its headers (the browser draws what it can), but the export needs its pixels: it is left
// out, as a picture that is no picture at all.
TEST_F(HtmlExportTest, ThePagesLinkOnlyThePictureFilesTheSiteHasAndSayNoCoverForTheRest) {
  const auto bytesOf = [](const std::string& text) { return viewstest::Bytes(text.begin(), text.end()); };
  const std::string jpeg = SolidJpeg(64, 48, 0x2A6F97);
  // The same picture serves as the cover of an album and as the photo of its artist, and `shown`
  // is what both pages have to do with it. The rejected ones range from PNGs with good headers and
  // bad pixels to texts that are no bitmap at all.
  struct Case {
    const char* artist;
    viewstest::Bytes picture;
    bool shown;
  } cases[] = {
      {"Painter Jpeg", bytesOf(jpeg), true},
      {"Painter Png", PngOf(60, 30, 0xC03020), true},
      {"Painter Damaged", viewstest::PngDamagedInItsPixels(40, 30), false},
      {"Painter Cut", viewstest::PngOfTwoRows(300, 200), false},
      {"Painter Huge", viewstest::PngOfTwoRows(20000, 20000), false},
      {"Painter Svg", bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>"), false},
      {"Painter Html", bytesOf("<html><body>no picture</body></html>"), false},
  };
  std::vector<DWORD> ids;
  DWORD id = 0x00C0DE00;
  for (const Case& c : cases) {
    ++id;
    ASSERT_EQ(SaveCoverAlbum(id, std::string("Pictures of ") + c.artist, c.artist, c.picture), S_OK) << c.artist;
    // Gives each artist a record number of its own that still ends in 0x64. For album 0x00C0DE01
    // the low byte 01 moves up by eight bits and is added, which makes 0x00A10164; the next artist
    // is 0x00A10264.
    const DWORD artistRecord = 0x00A10064 + ((id & 0xFF) << 8);  // artist records end in 0x64
    viewstest::AddArtist(db_.Get(), artistRecord, {{Utf8ToUtf16(c.artist), 3}});
    ASSERT_EQ(viewstest::RecordWriter(db_.Get(), artistRecord)
                  .Text(kFieldArtist, 0, c.artist)
                  .Picture(u"bandpic0", c.picture)
                  .Save(),
              S_OK)
        << c.artist;
    ids.push_back(id);
  }
  const ComPtr<CHTMLPlugin> plugin = NewPlugin(nullptr, theme_, site_, ids);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());

  std::map<std::string, std::string> artistPages;  // by the artist's name
  std::size_t pages = 0;
  for (const auto& [name, facts] : SiteFiles(site_)) {
    // The length is checked first, since size() - 5 would wrap around for a shorter name and
    // substr would throw.
    if (name.size() < 5 || name.substr(name.size() - 5) != ".html") continue;
    ++pages;
    const std::string html = vlmtest::ReadFile(site_ / name);
    for (const std::string& ref : References(html)) {
      const std::string problem = CheckReference(site_, site_ / name, ref);
      EXPECT_TRUE(problem.empty()) << name << ": " << problem;
    }
    // The references of every page are checked above; from here on only artist pages go further.
    // They are told by the class of their body and stored by the name in the heading, because
    // their file names are not known here.
    if (html.find("<body class=\"artist\">") == std::string::npos) continue;
    for (const Case& c : cases)
      if (html.find(std::string("<h1>") + c.artist) != std::string::npos) artistPages[c.artist] = html;
  }
  EXPECT_GT(pages, 2 * std::size(cases)) << "the start page, the album, track, group and artist pages";
  // Starts over with the number used before the first loop, so that counting up again gives the
  // albums in the order in which they were saved.
  id = 0x00C0DE00;
  for (const Case& c : cases) {
    char album[16];
    std::snprintf(album, sizeof album, "%08x.html", static_cast<unsigned>(++id));
    const std::string html = vlmtest::ReadFile(site_ / album);
    ASSERT_FALSE(html.empty()) << c.artist << ": " << album;
    EXPECT_EQ(ShowsACoverFile(html), c.shown) << c.artist << ": the album page";
    // A page must do one of two things: show a cover file or say "No cover". Together with the
    // line above this catches a page that does both and one that does neither.
    EXPECT_EQ(html.find("No cover") != std::string::npos, !c.shown) << c.artist << ": the album page";
    ASSERT_TRUE(artistPages.count(c.artist)) << c.artist << ": no artist page";
    EXPECT_EQ(ShowsACoverFile(artistPages[c.artist]), c.shown) << c.artist << ": the artist page";
  }
}

// The picture a file holds, decoded whole as a browser would: its size, or 0 x 0 when it is no
// JPEG, PNG or BMP that decodes.
std::pair<int, int> DecodedSize(const fs::path& file) {
  // Picks the decoder by the first bytes and not by the file name, so a picture under a wrong
  // extension is still read for what it is. A kind without a decoder here counts as no picture.
  const std::string bytes = vlmtest::ReadFile(file);
  const auto* data = reinterpret_cast<const plat::BYTE*>(bytes.data());
  vlmimg::BITMAPINFO info{};
  bool decoded = false;
  if (bytes.rfind("\xFF\xD8\xFF", 0) == 0) decoded = vlmimg::DecodeJpeg(data, bytes.size(), &info) != nullptr;
  else if (bytes.rfind("\x89PNG", 0) == 0) decoded = vlmimg::DecodePngMemory(data, bytes.size(), &info) != nullptr;
  else if (bytes.rfind("BM", 0) == 0) decoded = vlmimg::DecodeBmpMemory(data, bytes.size(), &info) != nullptr;
  if (!decoded) return {0, 0};
  // A DIB stored from the top down has a negative height, hence the absolute value.
  return {info.bmiHeader.biWidth, std::abs(info.bmiHeader.biHeight)};
}

// The sources of every <img> of a page.
std::vector<std::string> ImageSources(const std::string& html) {
  std::vector<std::string> sources;
  static const std::regex image(R"re(<img\s[^>]*\bsrc="([^"]*)")re", std::regex::icase);
  for (auto i = std::sregex_iterator(html.begin(), html.end(), image); i != std::sregex_iterator(); ++i)
    sources.push_back((*i)[1].str());
  return sources;
}

// A site of rated and unrated albums and tracks, with covers of every kind a catalog keeps: every
// picture of every page (covers, rating stars) is a file of the site that decodes. An album whose
// covers-folder copy cannot be made into files (a PNG damaged in its pixel data) shows its stored
// JPEG, as the live page at thumbnail size does; the other way round, a damaged stored picture gives
// way to the covers-folder JPEG.
TEST_F(HtmlExportTest, EveryPictureOfEveryPageIsAFileOfTheSiteThatDecodes) {
  const std::string jpegText = SolidJpeg(64, 48, 0x2A6F97);
  const viewstest::Bytes jpeg(jpegText.begin(), jpegText.end());
  const viewstest::Bytes damaged = viewstest::PngDamagedInItsPixels(120, 120);
  struct Case {
    const char* title;
    DWORD id;
    viewstest::Bytes stored, inFolder;  // empty: none
    int rating;                         // of the album and of its second track; 0 unrated
    bool shown;
  } cases[] = {
      {"Stored Jpeg", 0x00C1A001, jpeg, {}, 80, true},
      {"Folder Jpeg", 0x00C1A002, {}, jpeg, 0, true},
      {"Folder Png", 0x00C1A003, {}, PngOf(60, 30, 0xC03020), 45, true},
      {"Folder Bmp", 0x00C1A004, {}, BmpOf(50, 20, 0x2040C0), 0, true},
      {"Mixed Folder Damaged", 0x00C1A005, jpeg, damaged, 100, true},
      {"Mixed Stored Damaged", 0x00C1A006, damaged, jpeg, 10, true},
      {"Both Damaged", 0x00C1A007, damaged, damaged, 60, false},
      {"No Cover", 0x00C1A008, {}, {}, 0, false},
  };
  std::vector<DWORD> ids;
  for (const Case& c : cases) {
    viewstest::RecordWriter album(db_.Get(), c.id);
    album.Text(kFieldTitle, 0, c.title).Text(kFieldArtist, 0, "Picture Tester").Tracks({"One", "Two"});
    // An unrated album gets no rating field at all instead of one with the value 0. For a rated
    // one the value goes to index 0, the album, and to index 2, the second track; the first track
    // stays without one.
    if (c.rating) album.Number(kFieldRating, c.rating, 0).Number(kFieldRating, c.rating, 2);
    if (!c.stored.empty()) album.Picture(u"cover", c.stored);
    ASSERT_EQ(album.Save(), S_OK) << c.title;
    if (!c.inFolder.empty()) {
      // The catalog says where the copy of a cover belongs, and the folder need not exist yet.
      // Putting the file there directly gives the album a covers-folder form without touching its
      // record.
      const fs::path file = db_->CoverFilePath(c.id, "cover");
      fs::create_directories(file.parent_path());
      vlmtest::WriteFile(file, std::string(c.inFolder.begin(), c.inFolder.end()));
    }
    ids.push_back(c.id);
  }
  const ComPtr<CHTMLPlugin> plugin = NewPlugin(nullptr, theme_, site_, ids);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());

  std::size_t images = 0, stars = 0, pages = 0;
  for (const auto& [name, facts] : SiteFiles(site_)) {
    if (name.size() < 5 || name.substr(name.size() - 5) != ".html") continue;
    ++pages;
    const std::string html = vlmtest::ReadFile(site_ / name);
    for (const std::string& source : ImageSources(html)) {
      ++images;
      if (source.find("star") != std::string::npos) ++stars;
      const std::string problem = CheckReference(site_, site_ / name, source);
      // ASSERT, because the next steps open the file the source names. Going on after a bad
      // reference would report a second failure that only follows from the first.
      ASSERT_TRUE(problem.empty()) << name << ": " << problem;
      // CheckReference cuts off a query before it looks for the file, so a source with one would
      // pass there. In an exported site there is no program that could answer it.
      ASSERT_EQ(source.find('?'), std::string::npos) << name << ": nothing of a site answers " << source;
      const auto [width, height] = DecodedSize(site_ / source);
      EXPECT_GT(width, 0) << name << ": " << source << " is no picture";
      EXPECT_GT(height, 0) << name << ": " << source << " is no picture";
    }
  }
  EXPECT_GT(pages, std::size(cases)) << "the start page, album and track pages";
  EXPECT_GE(stars, 5 * std::size(cases)) << "five stars on every album page";
  // Makes sure that covers were among the pictures. With stars alone the loop above would have
  // passed without looking at a single cover.
  EXPECT_GT(images, stars);
  for (const Case& c : cases) {
    char album[16];
    std::snprintf(album, sizeof album, "%08x.html", static_cast<unsigned>(c.id));
    const std::string html = vlmtest::ReadFile(site_ / album);
    ASSERT_FALSE(html.empty()) << c.title;
    EXPECT_EQ(ShowsACoverFile(html), c.shown) << c.title;
    EXPECT_EQ(html.find("No cover") != std::string::npos, !c.shown) << c.title;
  }
  // The mixed albums show the picture that could be made: the stored JPEG's colour.
  for (const DWORD id : {0x00C1A005u, 0x00C1A006u}) {
    char album[16];
    std::snprintf(album, sizeof album, "%08x.html", static_cast<unsigned>(id));
    const std::string html = vlmtest::ReadFile(site_ / album);
    for (const std::string& source : ImageSources(html)) {
      if (source.find("star") != std::string::npos) continue;
      int width = 0, height = 0;
      std::uint32_t middle = 0;
      ASSERT_TRUE(JpegFacts(vlmtest::ReadFile(site_ / source), &width, &height, &middle)) << source;
      EXPECT_TRUE(NearColour(middle, 0x2A6F97)) << album << " " << source << std::hex << ": " << middle;
    }
  }
}

// The "art" part of the start page's entry of an album: its cover or "No cover".
std::string StartPageArt(const std::string& html, const std::string& title) {
  // Finds the title first and then searches backwards for the nearest "art" part, because in an
  // entry the picture stands before the title. A forward search would land in the entry of the
  // next album.
  const std::size_t at = html.find("<span class=\"title\">" + title + "</span>");
  if (at == std::string::npos) return {};
  const std::size_t art = html.rfind("<span class=\"art\">", at);
  return art == std::string::npos ? std::string() : html.substr(art, at - art);
}

// A PNG or BMP cover is decoded whole only to make files of it: once for the site's verdict on it
// and all its files (the start page's 128, the album's 300, the tracks' 200), whatever number of
// pages shows it. A form that cannot be made into files gives way to the other form, and when
// neither can, every page that would show the picture says "No cover" (none links a file the site
// lacks).
TEST_F(HtmlExportTest, EachCoverIsDecodedOnceForTheWholeSiteAndOneThatCannotBeMadeIsNoCoverOnEveryPage) {
  const std::string jpegText = SolidJpeg(64, 48, 0x2A6F97);
  const viewstest::Bytes jpeg(jpegText.begin(), jpegText.end());
  const viewstest::Bytes damaged = viewstest::PngDamagedInItsPixels(120, 120);
  // Another size than `damaged`, so that its file has another byte count. The decodes are counted
  // by that number, and two pictures of the same length would be added together.
  const viewstest::Bytes bothDamaged = viewstest::PngDamagedInItsPixels(130, 90);
  struct Case {
    const char* title;
    DWORD id;
    viewstest::Bytes stored, inFolder;  // empty: none
    bool shown;
  } cases[] = {
      {"Stored Png", 0x00C2A001, PngOf(600, 300, 0xC03020), {}, true},
      {"Stored Bmp", 0x00C2A002, BmpOf(500, 200, 0x2040C0), {}, true},
      {"Folder Png", 0x00C2A003, {}, PngOf(400, 400, 0x20C040), true},
      {"Folder Bmp", 0x00C2A004, {}, BmpOf(350, 250, 0x808020), true},
      {"Stored Jpeg", 0x00C2A005, jpeg, {}, true},
      {"Folder Damaged", 0x00C2A006, PngOf(300, 310, 0x2A6F97), damaged, true},
      {"Both Damaged", 0x00C2A007, bothDamaged, bothDamaged, false},
  };
  std::set<std::size_t> sizes;
  // Guards the counting below: each distinct picture must have its own length. The exception is an
  // album whose two forms are the same bytes, as in the last row, where the shared count is
  // wanted.
  for (const Case& c : cases)
    for (const viewstest::Bytes* form : {&c.stored, &c.inFolder})
      ASSERT_TRUE(form->empty() || (form == &c.inFolder && *form == c.stored) || sizes.insert(form->size()).second)
          << c.title << ": every picture has its own byte count";
  std::vector<DWORD> ids;
  for (const Case& c : cases) {
    viewstest::RecordWriter album(db_.Get(), c.id);
    album.Text(kFieldTitle, 0, c.title).Text(kFieldArtist, 0, "Decode Counter").Tracks({"One", "Two"});
    if (!c.stored.empty()) album.Picture(u"cover", c.stored);
    ASSERT_EQ(album.Save(), S_OK) << c.title;
    if (!c.inFolder.empty()) {
      const fs::path file = db_->CoverFilePath(c.id, "cover");
      fs::create_directories(file.parent_path());
      vlmtest::WriteFile(file, std::string(c.inFolder.begin(), c.inFolder.end()));
    }
    ids.push_back(c.id);
  }
  // Decodes by the picture's byte count: every picture of the table has its own.
  std::mutex mutex;
  std::map<DWORD, int> decodes;
  // The hook refers to locals of this test, and it stays set until it is replaced. The lock covers
  // the case that covers are decoded on more than one thread.
  CoverPicture::SetDecodeHookForTesting([&](const BYTE*, DWORD size) {
    std::lock_guard lock(mutex);
    ++decodes[size];
  });
  const ComPtr<CHTMLPlugin> plugin = NewPlugin(nullptr, theme_, site_, ids);
  const HRESULT result = plugin->Run();
  // Taken off before the result is asserted. A failing ASSERT leaves the test at once, and a hook
  // still in place would then write to a map and a mutex that no longer exist.
  CoverPicture::SetDecodeHookForTesting({});
  ASSERT_EQ(result, S_OK) << LastError(plugin.Get());

  for (const Case& c : cases)
    for (const viewstest::Bytes* form : {&c.stored, &c.inFolder}) {
      if (form->empty() || (form == &c.inFolder && c.inFolder == c.stored)) continue;
      const bool jpeg = (*form)[0] == 0xFF;  // copied as stored where it fits, decoded for other sizes
      // A picture that was not decoded at all has no entry, and the index operator then gives 0.
      // For a PNG or BMP that fails the check as much as a second decode does.
      const int count = decodes[static_cast<DWORD>(form->size())];
      // The damaged pictures must be decoded once too: the verdict that they cannot be used has to
      // be remembered, not found again for each page. In the last row both forms share their bytes
      // and still come to one decode in all.
      EXPECT_TRUE(jpeg ? count <= 1 : count == 1)
          << c.title << (form == &c.stored ? ": the stored form" : ": the covers-folder form") << " decoded "
          << count << " times";
    }

  const std::string start = vlmtest::ReadFile(site_ / "index.html");
  for (const Case& c : cases) {
    char stem[9];
    std::snprintf(stem, sizeof stem, "%08x", static_cast<unsigned>(c.id));
    const std::string art = StartPageArt(start, c.title);
    ASSERT_FALSE(art.empty()) << c.title << ": on the start page";
    // From the start page only the part of this album is taken. The page as a whole shows covers
    // and "No cover" of the other albums, and both checks below would be muddled by them.
    std::vector<std::pair<std::string, std::string>> pages = {{"the start page", art},
                                                              {"the album page", vlmtest::ReadFile(site_ / (std::string(stem) + ".html"))}};
    // Track pages are numbered from zero, so two tracks have the suffixes _0 and _1.
    for (const char* track : {"_0", "_1"})
      pages.emplace_back(std::string("the track page ") + track,
                         vlmtest::ReadFile(site_ / (std::string(stem) + track + ".html")));
    for (const auto& [what, html] : pages) {
      ASSERT_FALSE(html.empty()) << c.title << ": " << what;
      EXPECT_EQ(ShowsACoverFile(html), c.shown) << c.title << ": " << what;
      EXPECT_EQ(html.find("No cover") != std::string::npos, !c.shown) << c.title << ": " << what;
      for (const std::string& source : ImageSources(html))
        EXPECT_GT(DecodedSize(site_ / source).first, 0) << c.title << ": " << what << " shows " << source;
    }
  }
}

// A cover the live page shows but too large to resample as it is (over about 67 megapixels) is made
// small another way, and the site is whole: a JPEG of 10000 x 7000 (decoded at a reduced scale)
// and a PNG of 11600 x 5800 (its pixels averaged down first).
TEST_F(HtmlExportTest, AVeryLargeCoverBecomesItsSmallFilesAndTheExportGoesOn) {
  // The pictures lie just above the limit: 10000 x 7000 is 70 million pixels and 11600 x 5800 is
  // 67.28 million. Smaller ones would go the ordinary way and test nothing new. The colour shows
  // that the reduced picture still has the content and is not just a file of the right size.
  struct Case {
    const char* title;
    DWORD id;
    viewstest::Bytes cover;
    std::uint32_t rgb;
  };
  const Case cases[] = {
      {"LargeJpeg", 0x00C0FE01, viewstest::JpegClaiming(10000, 7000), 0x808080},
      {"LargePng", 0x00C0FE02, viewstest::GreyPng(11600, 5800, 0x5A), 0x5A5A5A},
  };
  std::vector<DWORD> ids;
  for (const Case& c : cases) {
    ASSERT_EQ(SaveCoverAlbum(c.id, c.title, "Cover Tester", c.cover), S_OK) << c.title;
    ids.push_back(c.id);
  }
  const fs::path templatePath = env_.path("templates") / "large.tkx";
  // Two pictures for each album, one fitted into 300 pixels and one thumbnail, so one large source
  // has to give files of two sizes. The count at the end of the loop expects both.
  vlmtest::WriteFile(templatePath, Package({{"start", "<html><body><tkx:album(all,title)><p><tkx:title/>|"
                                                      "<tkx:cover(300)/>|<tkx:thumbnail/></p>\r\n</tkx:album>"
                                                      "</body></html>"}}));
  const ComPtr<CHTMLPlugin> plugin = NewPlugin(nullptr, templatePath, site_, ids);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());

  const std::string page = vlmtest::ReadFile(site_ / "index.html");
  static const std::regex image(R"re(style="width: (\d+)px; height: (\d+)px" src="([^"]+)")re");
  for (const Case& c : cases) {
    const std::size_t at = page.find(std::string("<p>") + c.title + "|");
    ASSERT_NE(at, std::string::npos) << c.title << " in\n" << page;
    const std::string line = page.substr(at, page.find("</p>", at) - at);
    std::size_t files = 0;
    // `files` counts the matches along with the iterator. Without it a page that shows no picture
    // at all would skip the loop body and pass.
    for (auto i = std::sregex_iterator(line.begin(), line.end(), image); i != std::sregex_iterator(); ++i, ++files) {
      const std::string what = std::string(c.title) + " " + (*i)[3].str();
      const std::string bytes = vlmtest::ReadFile(site_ / (*i)[3].str());
      int width = 0, height = 0;
      std::uint32_t middle = 0;
      ASSERT_TRUE(JpegFacts(bytes, &width, &height, &middle)) << what << ": a JPEG file of the site";
      EXPECT_EQ(width, std::stoi((*i)[1].str())) << what << ": the size the page shows";
      EXPECT_EQ(height, std::stoi((*i)[2].str())) << what;
      EXPECT_TRUE(NearColour(middle, c.rgb)) << what << std::hex << ": " << middle << " for " << c.rgb;
    }
    // Also catches a cover that was given up as unreadable, since the page would then hold fewer
    // than two pictures.
    EXPECT_EQ(files, 2u) << c.title << ": " << line;
  }
}

// ---- Templates ----------------------------------------------------------------------------------

TEST_F(HtmlExportTest, TemplateFailuresEndTheRunWithTheirCodeAndText) {
  // Two start pages that differ in one point: this one links album pages and the next one does
  // not. That decides whether a package without an album section is an error.
  const std::string linksAlbums = "<html><body><tkx:album(all,title)><tkx:albumpagelink><tkx:title/></tkx:albumpagelink>"
                                  "</tkx:album></body></html>";
  const std::string linksNothing = "<html><body><h1>Hello</h1></body></html>";
  // `written` is the exact content of the folder after the run. A missing album section is found
  // after the start page was written, so index.html is there; an unknown variable or tag stops the
  // start page itself, and then nothing is there.
  struct Case {
    const char* what;
    std::string package;   // empty: no template chosen
    bool emptyFolder;
    HRESULT result;
    const char* errorText;  // a part of it; null: no text
    std::vector<const char*> written;
    bool named = false;  // an empty package names a template file that is not there
  } cases[] = {
      {"no template chosen, and the theme is not installed", "", false,
       HRESULT_FROM_WIN32(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND)), "Default V6.tkx is not installed", {}},
      {"no output folder", Package({{"start", linksNothing}}), true, E_UNEXPECTED, "No folder was given", {}},
      {"a template that is not there", "", false, HRESULT_FROM_WIN32(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND)),
       "is not there or cannot be read", {}, true},
      {"no start section", Package({{"album", linksNothing}}), false, VLM_E_TEMPLATE_SECTION_MISSING,
       "\"start/web\" is missing", {}},
      {"no album section, and a page links an album", Package({{"start", linksAlbums}}), false,
       VLM_E_TEMPLATE_SECTION_MISSING, "\"album/web\" is missing", {"index.html"}},
      {"no album section, and no page links one", Package({{"start", linksNothing}}), false, S_OK, nullptr,
       {"index.html"}},
      {"an undefined style variable", Package({{"start", "<p>$nosuchvariable</p>"}}), false, VLM_E_TEMPLATE,
       "unknown variable $nosuchvariable", {}},
      {"an undefined tag", Package({{"start", "<tkx:nosuchtag/>"}}), false, VLM_E_TEMPLATE, "nosuchtag", {}},
  };
  // A templates folder without the default theme.
  htmlpagestest::TemplatesFolderHost templates(env_.path("no-themes"));
  // The folder exists but is empty, so what the first row meets is a missing theme and not a
  // missing folder.
  fs::create_directories(env_.path("no-themes"));
  int n = 0;
  for (const Case& c : cases) {
    const fs::path folder = env_.path("case" + std::to_string(++n));
    fs::create_directories(folder);
    const fs::path templatePath = env_.path("templates") / ("case" + std::to_string(n) + ".tkx");
    if (!c.package.empty()) vlmtest::WriteFile(templatePath, c.package);
    // Keeps three situations apart: no template chosen at all, a template named but not on disk,
    // and a package written for the row. The first two both have an empty package, and `named`
    // tells which is meant.
    const bool named = c.named || !c.package.empty();
    auto plugin = NewPlugin(&host_, named ? templatePath : fs::path(), c.emptyFolder ? fs::path() : folder);
    EXPECT_EQ(plugin->Run(), c.result) << c.what;
    const std::string text = LastError(plugin.Get());
    if (c.errorText) {
      EXPECT_NE(text.find(c.errorText), std::string::npos) << c.what << ": " << text;
    } else {
      // A successful run must leave no error text behind, not even one that speaks of the section
      // it could do without.
      EXPECT_EQ(text, "") << c.what;
    }
    std::set<std::string> written;
    for (const auto& [name, facts] : SiteFiles(folder)) written.insert(name);
    // Compared as a whole set, so a file too many fails the row as much as one that is missing.
    EXPECT_EQ(written, std::set<std::string>(c.written.begin(), c.written.end())) << c.what;
  }
}

TEST_F(HtmlExportTest, AStyleValueSetByNameReachesThePagesAndAnUnknownOneFailsTheRun) {
  // The header declares both variables with a type and a default. The page shows the default 170
  // unless the option reaches it, so finding 240 proves that the value set by name won.
  const std::string package = Package({{"start", "<p class=\"size\">$coversize</p><p>$ink</p>"}},
                                      "tkx_version = 2;\r\ncoversize : int = 170;\r\nink : color = #102030;\r\n");
  const fs::path templatePath = env_.path("templates") / "values.tkx";
  vlmtest::WriteFile(templatePath, package);
  auto plugin = NewPlugin(&host_, templatePath, site_);
  ASSERT_EQ(plugin->SetOption("$coversize", "240"), S_OK);
  ASSERT_EQ(plugin->SetOption("$ink", "#A0B0C0"), S_OK);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
  const std::string page = vlmtest::ReadFile(site_ / "index.html");
  EXPECT_NE(page.find("<p class=\"size\">240</p>"), std::string::npos) << page;
  EXPECT_NE(page.find("#A0B0C0"), std::string::npos) << page;

  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
           {"$nosuch", "1"}, {"$coversize", "big"}, {"$ink", "blue"}}) {
    auto failing = NewPlugin(&host_, templatePath, site_);
    // Accepted here in spite of the bad value: the options with a $ are checked when the run has
    // the template and its variables at hand. So the error comes from Run.
    ASSERT_EQ(failing->SetOption(name, value), S_OK);
    EXPECT_EQ(failing->Run(), E_INVALIDARG) << name;
    // Skips the $ of the option name, so the message is only required to hold the bare name of the
    // variable.
    EXPECT_NE(LastError(failing.Get()).find(std::string(name + 1)), std::string::npos) << name;
  }
}

// ---- Style sheet ----------------------------------------------------------------------------------

TEST_F(HtmlExportTest, TheChosenStyleSheetIsCopiedAndAFailedCopyIsReported) {
  const fs::path css = env_.path("styles") / "night.css";
  vlmtest::WriteFile(css, "body { background: #000; }\n");
  {
    auto plugin = NewPlugin(&host_, theme_, site_);
    ASSERT_EQ(plugin->SetOption("CSS", css.string().c_str()), S_OK);
    ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
    EXPECT_EQ(vlmtest::ReadFile(site_ / "night.css"), "body { background: #000; }\n");
    // The copy alone is not enough: the page has to refer to the file by its bare name, so that
    // the link still works when the folder is moved.
    EXPECT_NE(vlmtest::ReadFile(site_ / "index.html").find("href=\"night.css\""), std::string::npos);
  }
  struct Case {
    const char* what;
    // Two ways for a copy to fail: the source is not there, or it is there but is a folder. The
    // runs go into the site of the first part, where an older night.css lies, so that file must
    // not hide the failure.
    fs::path css;
  } failing[] = {
      {"a style sheet that is not there", env_.path("styles") / "missing.css"},
      {"a folder in place of the style sheet", env_.path("styles")},
  };
  for (const Case& c : failing) {
    auto plugin = NewPlugin(&host_, theme_, site_);
    ASSERT_EQ(plugin->SetOption("CSS", c.css.string().c_str()), S_OK);
    const HRESULT result = plugin->Run();
    EXPECT_TRUE(FAILED(result)) << c.what << ": " << std::hex << result;
    EXPECT_NE(LastError(plugin.Get()).find("could not be copied"), std::string::npos) << c.what;
  }
}

// ---- Targets ------------------------------------------------------------------------------------

// A private mount namespace for the process, where tmpfs folders can be mounted without touching
// the machine's mounts; false when the process may not have one (not root).
bool PrivateMounts() {
  // Worked out once and kept, since the step changes the process for good: the tests that run
  // later stay in the new mount namespace. The order is fixed by the &&: first leave the shared
  // namespace, then mark every mount as private, so that what is mounted afterwards does not
  // spread to the rest of the machine.
  static const bool ok = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ok;
}

TEST_F(HtmlExportTest, AFolderThatCannotBeWrittenFailsTheRunAndLeavesNothing) {
  // Root passes by permissions: only a read-only mount stops it.
  if (geteuid() == 0 && !PrivateMounts()) {
    GTEST_SKIP() << "root without a private mount namespace (a chroot whose root is no mount point, or no "
                    "right to unshare): no folder it cannot write";
  }
  const fs::path folder = env_.path("readonly");
  fs::create_directories(folder);
  if (PrivateMounts()) {
    // The tmpfs is read-only from the start, so it is empty and stays empty. That makes the check
    // for leftovers below meaningful for root too.
    ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k"), 0) << strerror(errno);
  } else {
    // Reading and entering stay allowed, because SiteFiles still has to list the folder after the
    // run. Only the right to create files is taken away.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  auto plugin = NewPlugin(&host_, theme_, folder);
  const HRESULT result = plugin->Run();
  // The two set-ups fail in different ways: a read-only mount reports write protection, missing
  // permissions report denied access. Either one is accepted.
  EXPECT_TRUE(result == HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT) || result == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))
      << std::hex << result;
  EXPECT_NE(LastError(plugin.Get()).find("index.html"), std::string::npos) << LastError(plugin.Get());
  EXPECT_TRUE(SiteFiles(folder).empty());
  if (PrivateMounts()) {
    // Undone at the end so that the temporary folder can be removed. The checks since the set-up
    // are EXPECTs, so a failure among them does not skip this.
    umount(folder.c_str());
  } else {
    fs::permissions(folder, fs::perms::owner_all);
  }
}

TEST_F(HtmlExportTest, AFolderThatFillsUpFailsTheRunAndLeavesOnlyCompleteFiles) {
  // The whole site's size, to give the full folder about half of it.
  {
    auto plugin = NewPlugin(nullptr, theme_, site_);
    ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
  }
  const auto complete = SiteFiles(site_);
  std::uintmax_t total = 0, largest = 0;
  for (const auto& [name, facts] : complete) {
    total += facts.size;
    largest = std::max(largest, facts.size);
  }
  const fs::path folder = env_.path("full");
  fs::create_directories(folder);
  const bool mounted = PrivateMounts();
  struct rlimit saved {};
  if (mounted) {
    // Half of the site, but at least 64 KiB. A site of 300000 bytes gets a folder of 150000; for
    // one of 100000 the half would be less than the minimum, and it gets 65536.
    const std::string options = "size=" + std::to_string(std::max<std::uintmax_t>(total / 2, 64 * 1024));
    ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()), 0) << strerror(errno);
  } else {
    // No folder of our own size: a file size limit below the largest page fails that page instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // Saved because the limit holds for the whole process. Only the soft limit is lowered below;
    // the hard one stays, so a process without special rights can raise it again.
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    limit.rlim_cur = largest / 2;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  auto plugin = NewPlugin(&host_, theme_, folder);
  const HRESULT result = plugin->Run();
  // Before any check, so that neither a failed one nor the files of later tests meet the lowered
  // limit.
  if (!mounted) setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(FAILED(result)) << std::hex << result;
  if (mounted) {
    // The exact code is asked for on the full mount only. Under the size limit the write fails for
    // another reason, and the test is content with some failure there.
    EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_DISK_FULL)) << std::hex << result;
  }
  EXPECT_TRUE(TemporaryFiles(folder).empty());
  // Whatever is there under a final name is the whole file.
  const auto written = SiteFiles(folder);
  // Under the size limit it is the start page, written first and the largest, that fails: then
  // nothing is there, which is what a run that fails at once has to leave.
  if (mounted) {
    EXPECT_FALSE(written.empty()) << "the folder took a part of the site";
  }
  // Fewer files than in the whole site. The loop below then makes sure that those which are there
  // bear names of the site and are not cut short.
  EXPECT_LT(written.size(), complete.size());
  for (const auto& [name, facts] : written) {
    EXPECT_TRUE(complete.count(name)) << name;
    EXPECT_TRUE(WholeFile(folder / name)) << name;
  }
  if (mounted) umount(folder.c_str());
}

TEST_F(HtmlExportTest, FilesOfTheSameNamesAreReplacedAndOtherFilesStay) {
  vlmtest::WriteFile(site_ / "index.html", "an older start page");
  vlmtest::WriteFile(site_ / "notes.txt", "mine");
  // Lies in the folder the export itself fills and has the extension of its pictures. It must stay
  // all the same: the export replaces files by name and does not clear the folder.
  vlmtest::WriteFile(site_ / "covers" / "holiday.jpeg", "a picture of mine");
  auto plugin = NewPlugin(&host_, theme_, site_);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
  EXPECT_NE(vlmtest::ReadFile(site_ / "index.html").find("<html"), std::string::npos);
  EXPECT_EQ(vlmtest::ReadFile(site_ / "notes.txt"), "mine");
  EXPECT_EQ(vlmtest::ReadFile(site_ / "covers" / "holiday.jpeg"), "a picture of mine");

  // A folder where a page goes cannot be replaced: the run says so.
  fs::remove(site_ / "0a1b2c3d.html");
  // A folder cannot be replaced by renaming a file over it. The run must report this, and at the
  // end the folder must still be there and not have been deleted to make room.
  fs::create_directories(site_ / "0a1b2c3d.html");
  auto again = NewPlugin(&host_, theme_, site_);
  const HRESULT result = again->Run();
  EXPECT_TRUE(FAILED(result)) << std::hex << result;
  EXPECT_NE(LastError(again.Get()).find("0a1b2c3d.html"), std::string::npos) << LastError(again.Get());
  EXPECT_TRUE(fs::is_directory(site_ / "0a1b2c3d.html"));
}

TEST_F(HtmlExportTest, APageThatCannotBeWrittenEndsTheRunWithThePagesBeforeItWrittenAndNoneAfter) {
  // A folder where an album page goes, in a new site: the pages are written in the order the
  // host hears their names.
  const fs::path folder = env_.path("blocked");
  // Creates the site folder along with the blocking one inside it, so the export starts in a
  // folder that is empty apart from the obstacle.
  fs::create_directories(folder / "00000012.html");
  auto plugin = NewPlugin(&host_, theme_, folder);
  const HRESULT result = plugin->Run();
  EXPECT_TRUE(FAILED(result)) << std::hex << result;
  // E_ABORT is the result of a cancelled run. A page that cannot be written must not be mistaken
  // for one, or the user would see no error.
  EXPECT_NE(result, E_ABORT);
  EXPECT_NE(LastError(plugin.Get()).find("00000012.html"), std::string::npos) << LastError(plugin.Get());
  std::set<std::string> before;
  bool reached = false;
  // Collects the names announced before the blocked page. "Writing " is eight characters long, so
  // substr(8) leaves the file name.
  for (const std::string& status : host_.statuses) {
    if (status == "Writing 00000012.html") {
      reached = true;
      break;
    }
    if (status.rfind("Writing ", 0) == 0) before.insert(status.substr(8));
  }
  ASSERT_TRUE(reached);
  ASSERT_FALSE(before.empty());
  std::set<std::string> written;
  for (const auto& [name, facts] : SiteFiles(folder)) {
    written.insert(name);
    EXPECT_TRUE(WholeFile(folder / name)) << name;
  }
  // Equality covers both directions: a page announced earlier must be on disk, and nothing may
  // have been written after the failure. The blocking folder does not count, since SiteFiles lists
  // regular files only.
  EXPECT_EQ(written, before);
  EXPECT_TRUE(TemporaryFiles(folder).empty());
}

TEST_F(HtmlExportTest, LinksInTheFolderAreReplacedAndNothingOutsideItIsWritten) {
  const fs::path outside = env_.path("outside");
  vlmtest::WriteFile(outside / "victim.html", "precious");
  fs::create_directories(outside / "pictures");
  // Three kinds of link: to an existing file, to a folder, and to a name that does not exist yet.
  // Writing through them would change victim.html, put covers into the folder outside, or create
  // not-there.html, and each is checked after the run.
  struct Case {
    const char* name;   // in the site
    fs::path target;    // what the link points at
  } links[] = {
      {"index.html", outside / "victim.html"},
      {"covers", outside / "pictures"},
      {"00000012.html", outside / "not-there.html"},
  };
  for (const Case& c : links) fs::create_symlink(c.target, site_ / c.name);
  auto plugin = NewPlugin(&host_, theme_, site_);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
  EXPECT_EQ(vlmtest::ReadFile(outside / "victim.html"), "precious");
  EXPECT_TRUE(fs::is_empty(outside / "pictures"));
  EXPECT_FALSE(fs::exists(outside / "not-there.html"));
  for (const Case& c : links) EXPECT_FALSE(fs::is_symlink(site_ / c.name)) << c.name;
  // The link is gone and a real folder has taken its place, with the picture inside. Just removing
  // the link would pass the checks above.
  EXPECT_TRUE(fs::is_directory(site_ / "covers"));
  EXPECT_TRUE(fs::exists(site_ / "covers" / "0a1b2c3d.jpeg"));
  EXPECT_NE(vlmtest::ReadFile(site_ / "index.html").find("<html"), std::string::npos);
}

// ---- Cancel ---------------------------------------------------------------------------------------

TEST_F(HtmlExportTest, CancellingStopsWithAbortAndLeavesOnlyWholeFiles) {
  // How often a whole run asks, and what it writes. Every page says its name before the poll
  // that follows it; the first picture's poll follows the last page's with no name between.
  int firstPicturePoll = 0;
  {
    FakeHost counter;
    auto plugin = NewPlugin(&counter, theme_, site_);
    ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
    ASSERT_GT(counter.polls, 4);
    polls_ = counter.polls;
    // Looks for the first poll that heard the same status as the one before it. With the names A,
    // B, C, C the match is at index 3, which is poll 4, hence the + 1.
    for (std::size_t i = 1; i < counter.statusAtPoll.size() && firstPicturePoll == 0; ++i)
      if (counter.statusAtPoll[i] == counter.statusAtPoll[i - 1]) firstPicturePoll = static_cast<int>(i) + 1;
    ASSERT_GT(firstPicturePoll, 1);
  }
  const auto complete = SiteFiles(site_);
  struct Case {
    const char* what;
    int cancelAt;
    // The row with polls_ / 2 needs that poll to fall among the pages, that is, before the first
    // picture's poll. If the pictures asked more often than the pages, the check for missing pages
    // below would fail.
    bool pagesDone;  // every page written, no picture
  } cases[] = {
      {"after the start page", 1, false},
      {"in the middle of the pages", polls_ / 2, false},
      {"at the first picture", firstPicturePoll, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path folder = env_.path("cancel" + std::to_string(++n));
    fs::create_directories(folder);
    FakeHost host;
    host.cancelAt = c.cancelAt;
    auto plugin = NewPlugin(&host, theme_, folder);
    EXPECT_EQ(plugin->Run(), E_ABORT) << c.what;
    // Exactly as many polls as it took to cancel: the run must stop at the first yes and not ask
    // again.
    EXPECT_EQ(host.polls, c.cancelAt) << c.what << ": no poll after the cancel";
    EXPECT_TRUE(TemporaryFiles(folder).empty()) << c.what;
    const auto written = SiteFiles(folder);
    EXPECT_FALSE(written.empty()) << c.what;
    for (const auto& [name, facts] : written) {
      EXPECT_TRUE(complete.count(name)) << c.what << ": " << name;
      EXPECT_TRUE(WholeFile(folder / name)) << c.what << ": " << name;
    }
    std::size_t pagesWritten = 0, pictures = 0, pagesAll = 0;
    // The conditional picks the counter to raise. Whatever lies outside the covers folder counts
    // as a page, in this site and in the complete one alike.
    for (const auto& [name, facts] : written) (name.rfind("covers/", 0) == 0 ? pictures : pagesWritten)++;
    for (const auto& [name, facts] : complete) pagesAll += name.rfind("covers/", 0) == 0 ? 0 : 1;
    if (c.pagesDone) {
      EXPECT_EQ(pagesWritten, pagesAll) << c.what;
      EXPECT_EQ(pictures, 0u) << c.what;
    } else {
      EXPECT_LT(pagesWritten, pagesAll) << c.what;
      // Each page polls once after it is done: every page done before the cancel is there.
      EXPECT_EQ(pagesWritten, static_cast<std::size_t>(c.cancelAt)) << c.what;
    }
  }
}
TEST_F(HtmlExportTest, WithoutATemplateTheSiteTakesThePagesThemeFromTheTemplatesFolder) {
  const fs::path themes = env_.path("themes");
  // Puts the shipped theme and its style sheet into a folder of the test's own, so the run depends
  // on that folder and not on where the program is installed.
  for (const char* file : {"Default V6.tkx", "Default V6.css"})
    vlmtest::WriteFile(themes / file, vlmtest::ReadFile(vlmtest::BinDir() / "Templates" / file));
  htmlpagestest::TemplatesFolderHost templates(themes);
  // The empty path is passed on as an empty Template option, which stands for no choice. The theme
  // must then come from the folder that `templates` points to.
  auto plugin = NewPlugin(&host_, fs::path(), site_);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
  const std::string index = vlmtest::ReadFile(site_ / "index.html");
  EXPECT_NE(index.find(pagetest::kArtist), std::string::npos) << "the theme's start page lists the albums";
  EXPECT_TRUE(WholeFile(site_ / "index.html"));
}


// ---- Opening the start page ---------------------------------------------------------------------

TEST_F(HtmlExportTest, ThePreviewOptionOpensTheStartPageAfterTheExport) {
  const fs::path opened = env_.path("opened.txt");
  const fs::path opener = env_.path("opener.sh");
  // The script writes to a .part file and renames it when it is complete. The test waits for the
  // final name to appear, so it cannot read a half-written path. printf '%s' adds no line end,
  // which would spoil the comparison.
  vlmtest::WriteFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + ".part' && mv '" + opened.string() +
                                 ".part' '" + opened.string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  vlmimg::SetUrlOpener(opener.string().c_str());

  auto quiet = NewPlugin(&host_, theme_, site_);
  ASSERT_EQ(quiet->Run(), S_OK);
  auto plugin = NewPlugin(&host_, theme_, site_);
  ASSERT_EQ(plugin->SetOption("PreviewIndex", "1"), S_OK);
  ASSERT_EQ(plugin->Run(), S_OK) << LastError(plugin.Get());
  // The opener is a process of its own and may finish after Run has returned, so the file is
  // waited for. The loop ends as soon as it appears; the 20 seconds count only when it does not
  // come.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(opened) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(opened)) << "the opener was not started";
  // Compared as paths and not as texts, so a doubled slash between folder and file name makes no
  // difference.
  EXPECT_EQ(fs::path(vlmtest::ReadFile(opened)), site_ / "index.html");
}

}  // namespace
