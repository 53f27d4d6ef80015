// The page renderers through the protocol object: which section each request loads, the
// fall-backs of the quick views and the style sheet, and how failures surface (the engine's error
// page, or the worker's error page with the Part's code).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <string_view>

#include "own_templates_folder.h"
#include "page_catalog.h"
#include "page_test_support.h"
#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "protocol_fixture.h"
#include "views/html_escape.h"
#include "views/page_renderer.h"
#include "vlmimg/data_folders.h"
#include "vlmtest/log_capture.h"

namespace {

using namespace plat;
using namespace protocoltest;
namespace fs = std::filesystem;

void SetThemeValue(const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\Halvorne\\Tarvik\\Themes", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

std::string TemplatesFolder() {
  vlmimg::InitDataFolders(FALSE);
  std::string folder;
  return vlmimg::GetTemplatesFolder(folder);
}

// A theme package of the given sections (CR LF line ends, as packages need), chosen as the
// current theme through "UITheme" (a name relative to the templates folder).
void UseTheme(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& sections) {
  std::string text = "tkx_version = 2; tkx_css = true;\r\n";
  for (const auto& [name, body] : sections) text += "::" + name + "\r\n" + body + "\r\n";
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  SetThemeValue("UITheme", fs::relative(file, TemplatesFolder()).string());
}

class PageRendererTest : public ProtocolCatalogTest {
 protected:
  void SetUp() override {
    ProtocolCatalogTest::SetUp();
    templates_ = std::make_unique<viewstest::OwnTemplatesFolder>(env_.path("Templates"));
    ASSERT_EQ(pagetest::FillPageCatalog(db_.Get()), S_OK);
  }
  void TearDown() override {
    ProtocolCatalogTest::TearDown();
    templates_.reset();
  }
  std::unique_ptr<viewstest::OwnTemplatesFolder> templates_;

  // The page of a query against the catalog; fails the test unless it is HTML answered with S_OK.
  std::string Page(const std::string& query) {
    const ProtocolResponse response = Fetch(Url(query));
    EXPECT_EQ(response.result, S_OK) << query;
    EXPECT_EQ(response.mimeType, "text/html") << query;
    return response.bytes;
  }
};

TEST_F(PageRendererTest, EveryPageKindRendersItsSectionOfTheDefaultTheme) {
  struct Case {
    const char* query;
    const char* shows;
  } cases[] = {
      {"home=1", "Northern Lights"},
      {"disc=0A1B2C3D", "Polar Night"},
      {"disc=0A1B2C3D&quickview=1", "Northern Lights"},
      {"disc=00000021&partial=1", "Crossroads"},  // the whole set of its first disc
      {"disc=0A1B2C3D&track=2", "Polar Night"},
      {"disc=0A1B2C3D&track=2&quickview=1", "Polar Night"},
      {"artist=Kestrel%20Quartet", "Kestrel Quartet"},
      {"term=Harbour", "Harbour"},
      {"search=1&term=Lanterns", "Lanterns"},
      {"artistinfo=Kestrel%20Quartet", "Kestrel Quartet"},
      {"composerinfo=Ana%20Berg", "Ana Berg"},
      {"report=genre", "Rock"},
  };
  const std::string templateError = "Template error";
  for (const Case& c : cases) {
    const std::string page = Page(c.query);
    EXPECT_NE(page.find(c.shows), std::string::npos) << c.query << "\n" << page.substr(0, 2000);
    EXPECT_EQ(page.find(templateError), std::string::npos) << c.query << "\n" << page.substr(0, 3000);
    EXPECT_EQ(page.find("This catalog page is not available"), std::string::npos) << c.query << "\n" << page;
  }
}

// The first page of each kind fills its section in from the theme file; the same page again
// comes from the kept section and style sheet and must be the same bytes (but for the catalog
// file's size, which the first pages' reads may change).
TEST_F(PageRendererTest, EveryPageKindIsTheSameFromItsKeptSection) {
  const auto sizeless = [](std::string page) {
    const std::size_t at = page.find(".tkb (");
    const std::size_t end = at == std::string::npos ? at : page.find(" KB)", at);
    if (end != std::string::npos) page.erase(at, end - at);
    return page;
  };
  for (const char* query : {"home=1", "disc=0A1B2C3D", "disc=0A1B2C3D&quickview=1", "disc=00000021&partial=1",
                            "disc=0A1B2C3D&track=2", "disc=0A1B2C3D&track=2&quickview=1",
                            "artist=Kestrel%20Quartet", "search=1&term=Lanterns", "artistinfo=Kestrel%20Quartet",
                            "report=genre", "css=1"}) {
    const ProtocolResponse first = Fetch(Url(query));
    ASSERT_EQ(first.result, S_OK) << query;
    EXPECT_GT(first.bytes.size(), 100u) << query;
    EXPECT_EQ(sizeless(Fetch(Url(query)).bytes), sizeless(first.bytes)) << query;
  }
}

TEST_F(PageRendererTest, TheReportChartIsA180PixelPng) {
  const ProtocolResponse chart = Fetch(Url("report=genre&image=1"));
  EXPECT_EQ(chart.result, S_OK);
  EXPECT_EQ(chart.mimeType, "image/png");
  EXPECT_EQ(ImageOf(chart.bytes).size(), QSize(180, 180));
}

TEST_F(PageRendererTest, TheStyleSheetIsTheSelectedFileOrTheThemesCssSection) {
  const fs::path css = env_.path("themes/mine.css");
  fs::create_directories(css.parent_path());
  std::ofstream(css, std::ios::binary) << "body { color: #123456; }";
  const std::string relative = fs::relative(css, TemplatesFolder()).string();

  const std::string section = Fetch(Url("css=1")).bytes;
  EXPECT_FALSE(section.empty()) << "no file selected: the template's css section";
  SetThemeValue("CSS", relative);
  EXPECT_EQ(Fetch(Url("css=1")).bytes, "body { color: #123456; }");
  fs::remove(css);
  const ProtocolResponse gone = Fetch(Url("css=1"));
  EXPECT_EQ(gone.result, S_OK);
  EXPECT_EQ(gone.mimeType, "text/css");
  EXPECT_EQ(gone.bytes, "") << "the selected file was deleted";
}

TEST_F(PageRendererTest, QuickViewsFallBackToTheFullSectionAndMissingSectionsGiveTheirCode) {
  UseTheme(env_.path("themes/small.tkx"), {{"album", "<p>ALBUM <tkx:title/></p>"}, {"start", "<p>START</p>"}});
  EXPECT_NE(Page("disc=0A1B2C3D&quickview=1").find("ALBUM Northern Lights"), std::string::npos);
  const std::string track = Page("disc=0A1B2C3D&track=1");
  EXPECT_NE(track.find(tarvik::EscapeHtmlText(LoadString(5696))), std::string::npos) << track;
  EXPECT_NE(track.find("0x81110013"), std::string::npos) << track;
}

TEST_F(PageRendererTest, APageGoesOutInTheCharacterSetItsMetaLineDeclares) {
  // The catalog names no set of its own: the meta says Windows-1252, so é is one byte and the
  // characters that set lacks become references. A page without a meta line stays UTF-8.
  UseTheme(env_.path("themes/sets.tkx"),
           {{"album", "<tkx:charset/><p>Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC <tkx:title/></p>"},
            {"start", "<p>Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC</p>"}});
  const std::string album = Page("disc=0A1B2C3D");
  EXPECT_NE(album.find("charset=Windows-1252"), std::string::npos) << album;
  EXPECT_NE(album.find("Caf\xE9 &#26481;&#20140; Northern Lights"), std::string::npos) << album;
  EXPECT_NE(Page("home=1").find("<p>Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC</p>"), std::string::npos);
}

// A page is gathered before it goes into the response: a page far larger than what is gathered at
// once, with a text piece larger than that on its own, comes out whole and in order.
TEST_F(PageRendererTest, ALargePageComesOutWholeAndInOrder) {
  std::string section = std::string(70000, 'x') + "[<tkx:title/>]";
  std::string expected = std::string(70000, 'x') + "[Northern Lights]";
  for (int i = 0; i < 3000; ++i) {
    section += "<b>" + std::to_string(i) + "</b><tkx:title/>|";
    expected += "<b>" + std::to_string(i) + "</b>Northern Lights|";
  }
  section += std::string(66000, 'y');
  expected += std::string(66000, 'y');
  UseTheme(env_.path("themes/large.tkx"), {{"album", section}, {"start", "-"}});
  const std::string page = Page("disc=0A1B2C3D");
  ASSERT_EQ(page.size(), expected.size());
  EXPECT_TRUE(page == expected) << "the page differs from the section with its values";
}

TEST_F(PageRendererTest, AFailedTemplateRunShowsTheShortErrorAndLogsWhereItFailed) {
  // The theme sits in a folder whose name stands for any private path of the user's.
  const fs::path theme = env_.path("private-themes-of-ann/bad.tkx");
  const std::string source = "<p><tkx:album(top,1)>SECRET-SOURCE-LINE</tkx:album></p>";
  UseTheme(theme, {{"query", source}});
  vlmtest::LogCapture log("vlm.tarvik");
  const std::string page = Page("term=Harbour");
  EXPECT_NE(page.find(tarvik::EscapeHtmlText(LoadString(5179))), std::string::npos) << page;
  EXPECT_NE(page.find("0x81110011"), std::string::npos) << page;
  for (const std::string& hidden : {std::string("private-themes-of-ann"), std::string("bad.tkx"),
                                    std::string("SECRET-SOURCE-LINE"), std::string("tkx:album"),
                                    std::string("Template error"), env_.root().string()})
    EXPECT_EQ(page.find(hidden), std::string::npos) << hidden << " is on the page:\n" << page;
  // The theme setting holds the file relative to the templates folder, so the log may name it
  // through that folder ("…/Templates/../…"); its own folder and name are always there.
  EXPECT_TRUE(log.Said("private-themes-of-ann/bad.tkx")) << "the log names the template";
  EXPECT_TRUE(log.Said("SECRET-SOURCE-LINE")) << "the log shows the excerpt";
}

TEST_F(PageRendererTest, ATrackAddressWithTheLastIdIsRefusedBeforeAnyRecordOpens) {
  MemoryFile out;
  EXPECT_EQ(tarvik::RenderTrackPage(FALSE, db_.Get(), catalogPath_, &out, 0xFFFFFFFF, 0), E_INVALIDARG);
  EXPECT_EQ(tarvik::RenderTrackPage(FALSE, db_.Get(), catalogPath_, &out, 0, 0), E_INVALIDARG);
  const DWORD ids[] = {pagetest::kNorthernLights};
  EXPECT_EQ(tarvik::RenderAlbumPage(FALSE, db_.Get(), "", &out, ids, 1, FALSE), E_INVALIDARG);
  EXPECT_EQ(tarvik::RenderAlbumPage(FALSE, db_.Get(), catalogPath_, &out, ids, 0, FALSE), E_INVALIDARG);
  EXPECT_EQ(out.Length(), 0u);
}

TEST_F(PageRendererTest, ThePartialKeyOfADiscWithoutASetShowsThatDiscAlone) {
  const std::string page = Page("disc=00000012&partial=1");
  EXPECT_NE(page.find("Harbour Songs"), std::string::npos);
  EXPECT_EQ(page.find("Northern Lights"), std::string::npos) << "no other album's content";
}

TEST_F(PageRendererTest, HostileTextsComeOutAsText) {
  ASSERT_EQ(pagetest::AddHostileAlbum(db_.Get()), S_OK);
  for (const char* query : {"disc=00000666", "disc=00000666&track=1", "home=1", "genre=javascript%3Awindow.pwned%3D3",
                            "report=genre", "artistinfo=%3Cimg%20src%3Dx%3E"}) {
    const std::string page = Page(query);
    for (const char* raw : {"<script>document.title", "<img src=x onerror", "<iframe src", "<b onmouseover",
                            "href=\"javascript:", "\x01", "\x1b"})
      EXPECT_EQ(page.find(raw), std::string::npos) << query << " has " << raw;
  }
  // Bytes that were not UTF-8 in the record were read through the legacy code page; the page
  // then carries them in the set it declares, never as stray bytes of an undeclared encoding.
  const std::string album = Page("disc=00000666");
  EXPECT_NE(album.find("charset=Windows-1252"), std::string::npos);
  EXPECT_EQ(album.find("\xC3\xBF\xC3\xBE"), std::string::npos) << "UTF-8 bytes under a Windows-1252 meta";
  EXPECT_NE(Page("disc=00000666").find("&lt;script&gt;document.title"), std::string::npos);
}

// The window's title is plain text: a record text's line ends are blanks there, while the same
// text on the page keeps its line breaks.
TEST_F(PageRendererTest, LineEndsOfRecordTextsAreBlanksInThePagesTitle) {
  ASSERT_EQ(pagetest::AddHostileAlbum(db_.Get()), S_OK);  // its second track is "Line\r\nbreak"
  AddAlbum(0x00000777, "First\r\nSecond", [&](tarvik::ICatalogRecord* record) {
    SetText(record, tarvik::kFieldArtist, "Ann\nBob");
  });
  const struct {
    const char* query;
    const char* title;
    const char* onThePage;
  } cases[] = {
      {"disc=00000777", "First Second &ndash; Ann Bob", "First<br />Second"},
      {"disc=00000666&track=2", "Line break", "Line<br />break"},
  };
  for (const auto& c : cases) {
    const std::string page = Page(c.query);
    const std::size_t open = page.find("<title>"), close = page.find("</title>");
    ASSERT_TRUE(open != std::string::npos && close > open) << c.query;
    const std::string title = page.substr(open + 7, close - open - 7);
    EXPECT_EQ(title.find("<br"), std::string::npos) << c.query << ": " << title;
    EXPECT_NE(title.find(c.title), std::string::npos) << c.query << ": " << title;
    EXPECT_NE(page.find(c.onThePage, close), std::string::npos) << c.query;
  }
}

// The default theme's album page says so when a disc has no tracks.
TEST_F(PageRendererTest, AnAlbumWithoutTracksSaysSo) {
  AddAlbum(0x00000778, "Empty");
  EXPECT_NE(Page("disc=00000778").find("No tracks"), std::string::npos);
  EXPECT_EQ(Page("disc=0A1B2C3D").find("No tracks"), std::string::npos);
}

// The album page shows its cover through the picture address. A stored cover that address would
// refuse gives the theme's "No cover" on the page, and the address itself answers with a page that
// names the picture: the catalog file is there.
TEST_F(PageRendererTest, ACoverThePictureAddressRefusesShowsNoCoverAndItsAddressNamesThePicture) {
  const std::string coverAddress = "cover=1&amp;w=";
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>";
  const std::string png = PictureOf(40, 40, Qt::red, "PNG");
  SetCovers(pagetest::kHarbourSongs, png, png);
  const std::string shown = Page("disc=00000012");
  EXPECT_NE(shown.find(coverAddress), std::string::npos) << "a PNG cover is shown";
  EXPECT_EQ(Fetch(Url("disc=00000012&cover=1&w=300&h=300")).mimeType, "image/png");

  SetCovers(pagetest::kHarbourSongs, svg, svg);
  const std::string refused = Page("disc=00000012");
  EXPECT_EQ(refused.find(coverAddress), std::string::npos) << refused;
  EXPECT_NE(refused.find("No cover"), std::string::npos);

  const std::string missingCatalog = tarvik::BuildCatalogUrl(env_.path("nowhere/missing.tkb").string());
  const struct {
    const char* what;
    std::string url;
    UINT text;
  } cases[] = {
      {"the refused cover", Url("disc=00000012&cover=1&w=300&h=300"), 8261},
      {"the refused cover at full size", Url("disc=00000012&cover=1&full=1"), 8261},
      {"an album without a cover", Url("disc=00000021&cover=1&w=300&h=300"), 8261},
      {"a cover of a catalog that is not there", missingCatalog + "?disc=00000012&cover=1&w=300&h=300", 8253},
  };
  for (const auto& c : cases) {
    const ProtocolResponse response = Fetch(c.url);
    EXPECT_EQ(response.result, S_OK) << c.what;
    EXPECT_EQ(response.mimeType, "text/html") << c.what;
    const std::string text = LoadString(c.text);
    ASSERT_FALSE(text.empty()) << c.text;
    EXPECT_NE(response.bytes.find(tarvik::EscapeHtmlText(text)), std::string::npos) << c.what << "\n" << response.bytes;
  }
}

// The picture addresses of a page's images ("?disc=...&cover=1&w=...", "?photo=..."), as queries.
std::vector<std::string> PictureQueries(const std::string& page) {
  std::vector<std::string> queries;
  static const std::regex image(R"re(<img\s[^>]*\bsrc="\?([^"]*)")re");
  for (auto i = std::sregex_iterator(page.begin(), page.end(), image); i != std::sregex_iterator(); ++i) {
    std::string query = (*i)[1].str();
    for (std::size_t at = query.find("&amp;"); at != std::string::npos; at = query.find("&amp;", at + 1))
      query.replace(at, 5, "&");
    if (query.find("cover=1") != std::string::npos || query.rfind("photo=", 0) == 0) queries.push_back(query);
  }
  return queries;
}

// Every cover and photo a page links is a picture its address sends, whatever the record keeps in
// either form (the stored picture and the covers-folder file): a picture the address would refuse
// is on no page, the album index of the start page included, and the theme says "No cover" where
// it asks; a form that would be refused gives way to the other, at every size the pages ask for.
TEST_F(PageRendererTest, EveryPictureAPageShowsIsOneItsAddressSends) {
  const auto text = [](const viewstest::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
  const std::string jpeg = PictureOf(80, 60, Qt::darkCyan);
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>";
  const std::string html = "<html><body>no picture</body></html>";
  const std::string huge = text(viewstest::PngOfTwoRows(20000, 20000));
  struct Case {
    const char* what;
    std::string stored, coversFolder;
    bool shown;
  } cases[] = {
      {"a JPEG", jpeg, jpeg, true},
      // Its headers are right: the browser draws what it can of it.
      {"a PNG damaged in its pixel data", text(viewstest::PngDamagedInItsPixels(40, 30)),
       text(viewstest::PngDamagedInItsPixels(40, 30)), true},
      {"a PNG of 20000 x 20000", huge, huge, false},
      {"SVG", svg, svg, false},
      {"HTML", html, html, false},
      {"SVG stored, a JPEG in the covers folder", svg, jpeg, true},
      {"a JPEG stored, SVG in the covers folder", jpeg, svg, true},
  };
  constexpr DWORD kHoltRecord = 0x00A00764;  // artist records end in 0x64
  viewstest::AddArtist(db_.Get(), kHoltRecord, {{u"Mira Holt", 3}});
  ASSERT_EQ(viewstest::RecordWriter(db_.Get(), kHoltRecord).Text(tarvik::kFieldArtist, 0, "Mira Holt").Save(), S_OK);
  const char* const pages[] = {"home=1", "disc=00000012", "disc=00000012&quickview=1", "disc=00000012&track=1",
                               "artistinfo=Mira%20Holt"};
  for (const Case& c : cases) {
    SetCovers(pagetest::kHarbourSongs, c.stored, c.coversFolder);
    for (const auto& [form, bytes] : {std::pair{0u, &c.stored}, std::pair{1u, &c.coversFolder}})
      ASSERT_EQ(db_->SetPicture(2, kHoltRecord, "bandpic0", form, reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                static_cast<std::uint32_t>(bytes->size())),
                S_OK);
    for (const char* query : pages) {
      const std::string page = Page(query);
      const std::vector<std::string> pictures = PictureQueries(page);
      for (const std::string& picture : pictures) {
        const ProtocolResponse response = Fetch(Url(picture));
        EXPECT_EQ(response.result, S_OK) << c.what << ", " << query << ": " << picture;
        EXPECT_EQ(response.mimeType.rfind("image/", 0), 0u)
            << c.what << ", " << query << ": " << picture << " answers " << response.mimeType;
      }
      const bool harbour = std::any_of(pictures.begin(), pictures.end(), [](const std::string& picture) {
        return picture.rfind("disc=00000012&", 0) == 0 || picture.rfind("photo=00a00764&", 0) == 0;
      });
      EXPECT_EQ(harbour, c.shown) << c.what << ", " << query << ": " << ::testing::PrintToString(pictures);
      if (!c.shown && std::string_view(query) == "disc=00000012") {
        EXPECT_NE(page.find("No cover"), std::string::npos) << c.what;
      }
    }
  }
}

// Sets the modification time of `file` ten minutes back and waits until
// its change time is older than the two seconds after which a package counts as settled.
void SettleThemeFile(const fs::path& file) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 600;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  ::sleep(3);
}

// Pages of a theme file that has not changed for a while use its sections as filled in for an
// earlier page; a changed style value or a rewritten file shows on the next page all the same.
TEST_F(PageRendererTest, SectionsKeptForLaterPagesFollowTheThemeFileAndItsSettings) {
  const fs::path file = env_.path("themes/kept.tkx");
  const auto write = [&](const std::string& word) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        << "tkx_version = 2; tkx_css = true;\r\nink : color = #102030;\r\n"
           "::css\r\nbody { color: $ink; }\r\n"
           "::album\r\n<html><head><tkx:css/></head><body>" + word + " $ink <tkx:title/></body></html>\r\n";
  };
  const auto setInk = [](const DWORD* colour) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Halvorne\\Tarvik\\Themes\\kept.tkx", KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    if (colour)
      RegSetValueEx(key, "ink", REG_DWORD, reinterpret_cast<const BYTE*>(colour), sizeof *colour);
    else
      RegDeleteValue(key, "ink");
    RegCloseKey(key);
  };
  write("ONE");
  SetThemeValue("UITheme", fs::relative(file, TemplatesFolder()).string());
  SettleThemeFile(file);

  const std::string first = Page("disc=0A1B2C3D");
  EXPECT_NE(first.find("ONE #102030 Northern Lights"), std::string::npos) << first;
  EXPECT_NE(first.find("body { color: #102030; }"), std::string::npos) << first;
  EXPECT_EQ(Page("disc=0A1B2C3D"), first) << "the kept section gives the same page";

  const DWORD ink = 0x00332211;  // #112233
  setInk(&ink);
  const std::string inked = Page("disc=0A1B2C3D");
  EXPECT_NE(inked.find("ONE #112233 Northern Lights"), std::string::npos) << inked;
  EXPECT_NE(inked.find("body { color: #112233; }"), std::string::npos) << inked;
  setInk(nullptr);
  EXPECT_EQ(Page("disc=0A1B2C3D"), first) << "back to the default value";

  // Rewritten with its old modification time put back: the change time tells it apart.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const timespec before[2] = {st.st_atim, st.st_mtim};
  write("TWO");
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), before, 0), 0);
  EXPECT_NE(Page("disc=0A1B2C3D").find("TWO #102030 Northern Lights"), std::string::npos);
  SettleThemeFile(file);
  for (int round = 0; round < 2; ++round) {
    const std::string page = Page("disc=0A1B2C3D");
    EXPECT_NE(page.find("TWO #102030 Northern Lights"), std::string::npos) << round << page;
    EXPECT_NE(page.find("body { color: #102030; }"), std::string::npos) << round << page;
  }
}

// The theme's own sheet setting is read again whenever the settings change: pages link the sheet
// while it is set, and put the css section inline when it is not.
TEST_F(PageRendererTest, ThePagesStyleFollowsTheThemesSheetSetting) {
  UseTheme(env_.path("themes/sheet.tkx"),
           {{"css", "body { color: #0a0b0c; }"}, {"album", "<html><head><tkx:css/></head><body>X</body></html>"}});
  const fs::path folder = TemplatesFolder();
  fs::create_directories(folder);
  std::ofstream(folder / "own.css", std::ios::binary) << "TKX_CSS_KEEP_STANDARD = false\r\nbody { }";
  const std::string link = "<link rel=\"stylesheet\" href=\"?css=1\" type=\"text/css\">";
  const std::string inlined = "<style type=\"text/css\">body { color: #0a0b0c; }";
  const struct {
    const char* sheet;
    bool linked;
  } steps[] = {{"", false}, {"own.css", true}, {"", false}, {"own.css", true}};
  for (const auto& step : steps) {
    SetThemeValue("CSS", step.sheet);
    for (int round = 0; round < 2; ++round) {
      const std::string page = Page("disc=0A1B2C3D");
      EXPECT_EQ(page.find(link) != std::string::npos, step.linked) << step.sheet << " round " << round << page;
      EXPECT_EQ(page.find(inlined) != std::string::npos, !step.linked) << step.sheet << " round " << round << page;
    }
  }
}

}  // namespace
