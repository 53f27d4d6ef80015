// The default theme as the build installs it: every page section loads from the package, its
// style variables expand, and it runs through the page context that serves it against a catalog
// whose texts are hostile, so that every tag the theme uses is answered and record texts come out
// as text. The theme also names every tag the live pages can answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <set>
#include <string>

#include "engine/field_codes.h"
#include "page_test_support.h"
#include "plat/archive/memory_file.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "views/artist_context.h"
#include "views/catalog_request.h"
#include "views/collection_page.h"
#include "views/disc_collection.h"
#include "views/link_builder.h"
#include "views/query_page.h"
#include "views/report_page.h"
#include "views/tag_table.h"
#include "vlmimg/template_file.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace tarvik;

// The page links write these ids as eight lower-case hex digits, so kAlbumId appears as 0a1b2c3d
// and kSecondId, padded with zeros, as 00000012. The link checks below depend on that form.
constexpr std::uint32_t kAlbumId = 0x0A1B2C3D, kSecondId = 0x00000012, kArtistId = 0x00012364;
constexpr std::uint32_t kFieldBiography = 0x69C297BB, kFieldArtistCountry = 0xBB6BF04A, kFieldIsBand = 0x226D2588;
constexpr std::uint32_t kFieldLineup = 0x0007ABA3, kFieldWebShortcuts = 0x316451F7;
// Holds both angle brackets and double quotes, so one title shows whether each kind is escaped:
// the pages must give &lt;script&gt; and &quot;x&quot;.
const std::string kHostile = "<script>alert(\"x\")</script>";

std::filesystem::path ThemePath() { return vlmtest::BinDir() / "Templates" / "Default V6.tkx"; }

std::string ReadTheme() { return vlmtest::ReadFile(ThemePath()); }

// One section of the installed package, loaded and expanded as the page renderers do it.
struct Section {
  // The constructor names this member in its own initializer list, which replaces this default, so
  // the mode passed there is the one that counts.
  vlmimg::CTemplateFile file{ThemePath().string(), vlmimg::CTemplateFile::kUiMode};
  // Pages are built from a bare pointer and length into this string, and link builders from a
  // pointer to file, so the tests keep the Section in scope until the page has run.
  std::string body;
  vlmimg::StyleModelPtr model;
  bool ok = false;

  // Loads the section, hands the style tree to model, expands the variables with it and copies the
  // result into body. A failure throws nothing: ok stays false, so a test has to check ok before
  // it uses body.
  explicit Section(const char* name, int mode = vlmimg::CTemplateFile::kUiMode) : file(ThemePath().string(), mode) {
    char* text = nullptr;
    int length = 0, lines = 0;
    std::string used;
    vlmimg::StyleNode* tree = nullptr;
    if (!file.LoadPage(name, &text, &length, &lines, &used, &tree, nullptr)) return;
    // Ownership passes to model before the expansion, so the tree is released whether or not the
    // expansion succeeds.
    model.reset(tree);
    // Text and length go in by address because the expansion can change both. The copy and the
    // free below therefore use the values as they stand after this call.
    ok = file.ExpandVariables(&text, &length, model.get(), lines);
    // This also runs when the expansion failed, so a body with text in it does not mean that ok is
    // true.
    if (text) body.assign(text, std::size_t(length));
    std::free(text);
  }
};

class ThemeTest : public vlmtest::IsolatedTest {
 protected:
  // Builds the catalog afresh for each test. The ASSERT checks end the test here when a step
  // fails, so no test body runs against a half-filled catalog.
  void SetUp() override {
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    ASSERT_TRUE(std::filesystem::exists(ThemePath())) << ThemePath();
    db_ = viewstest::NewPageCatalog(env_.path("music.tkb"));
    // An album whose texts try every trick, a second disc of its set, and its artist.
    viewstest::RecordWriter album(db_.Get(), kAlbumId);
    // The title is 27 hostile characters followed by 3000 T's, so it tests escaping and great
    // length together. Index 0 holds the album's own texts. The track artist is written at index
    // 2, which belongs to the second track, "<b>Bold</b>", and the track sections later look for
    // both texts.
    album.Text(kFieldTitle, 0, kHostile + std::string(3000, 'T'))
        .Text(kFieldArtist, 0, "Band \"Q\" & Co")
        .Text(kFieldGenre, 0, "Rock")
        .Text(kFieldComment, 0, "<img src=x onerror=alert(1)> javascript:alert(1)")
        .Number(kFieldReleaseDate, 0, std::int32_t(99u << 24))
        .Number(kFieldRating, 0, 50)
        .Number(0x0F65FA47, 0, 2)
        .Number(0x2E15AA53, 0, 1)
        .Tracks({"Intro", "<b>Bold</b>", "Outro"})
        .Text(TagFieldCode(kTagTrackArtist), 2, "Band \"Q\" & Co feat. <i>Guest</i>")
        .Picture(u"cover", viewstest::MakeJpeg(300, 300));
    ASSERT_EQ(album.Save(), plat::S_OK);
    viewstest::RecordWriter second(db_.Get(), kSecondId);
    // Title and artist repeat the first album's exactly, as does the value of 0x0F65FA47; only
    // 0x2E15AA53 differs, 1 there and 2 here. Keep these in step when changing either record,
    // because the start page is expected to link both ids together.
    second.Text(kFieldTitle, 0, kHostile + std::string(3000, 'T'))
        .Text(kFieldArtist, 0, "Band \"Q\" & Co")
        .Number(0x0F65FA47, 0, 2)
        .Number(0x2E15AA53, 0, 2)
        .Tracks({"Second disc"});
    ASSERT_EQ(second.Save(), plat::S_OK);
    // The name must stay equal to the artist text of the two albums, since the artist pages are
    // asked for by this name and not by id.
    viewstest::AddArtist(db_.Get(), kArtistId, {{u"Band \"Q\" & Co", 3}});
    viewstest::RecordWriter artist(db_.Get(), kArtistId);
    // Each text here has its counterpart in the artist test: the bracketed words must come out
    // escaped and the https shortcut must appear. The javascript shortcut is caught by
    // ExpectSafePage if it becomes a link target.
    artist.Text(kFieldBiography, 0, "Formed in a <garage>.")
        .Text(kFieldArtistCountry, 0, "Iceland")
        .Number(kFieldIsBand, 0, 2)
        .Lineup(kFieldLineup, {{"Ann", "vocals", "1990-"}, {"<Bob>", "drums", ""}})
        .Blob(kFieldWebShortcuts, 0,
              viewstest::WebShortcutBlob(256, {{"Home", "https://band.example/", "The band's page"},
                                               {"Evil", "javascript:alert(1)", "must not link"}}));
    ASSERT_EQ(artist.Save(), plat::S_OK);
  }

  // Checks what every page must be: a finished HTML document with no record text as markup.
  void ExpectSafePage(const std::string& page, const char* what) {
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test: even a blank line before the doctype fails it.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << what << ": " << page.substr(0, 300);
    EXPECT_NE(page.find("</html>"), std::string::npos) << what;
    // This rejects every script element, the theme's own included, so a theme section that gains
    // one fails here whatever the records hold.
    EXPECT_EQ(page.find("<script"), std::string::npos) << what;
    EXPECT_EQ(page.find("<img src=x"), std::string::npos) << what;
    // Only a link target is rejected. The album's comment contains "javascript:" as ordinary
    // words, and those may be shown.
    EXPECT_EQ(page.find("href=\"javascript:"), std::string::npos) << what;
  }

  // Runs a page into memory and returns what it wrote. The caller supplies the run as a function
  // because the page kinds start through different methods. A failed run is reported with the
  // page's own error but does not stop the test; the bytes written up to then are still returned.
  std::string RunPage(CCatalogTemplatePage& page, const std::function<plat::BOOL()>& run) {
    plat::MemoryFile output;
    page.SetOutput(&output);
    page.SetName("Default V6.tkx");
    const plat::BOOL ok = run();
    // The output is a local of this function while the page belongs to the caller, so the page
    // must let go of it before the function returns.
    page.SetOutput(nullptr);
    EXPECT_TRUE(ok) << page.GetErrorMessage() << "\n" << page.GetErrorContext();
    const auto bytes = output.Bytes();
    return std::string(bytes.begin(), bytes.end());
  }

  plat::ComPtr<CTKDatabase> db_;
};

TEST_F(ThemeTest, EverySectionLoadsWithTheViewOptionsAndElementSyntax) {
  // The export's "group" section is not in this list; it is loaded in web mode by the last test.
  for (const char* name : {"start", "album", "album_q", "track", "track_q", "query", "artist", "report", "css"}) {
    Section s(name);
    EXPECT_TRUE(s.ok) << name << " error " << s.file.GetErrorKind() << " " << s.file.GetErrorText();
    EXPECT_FALSE(s.body.empty()) << name;
    EXPECT_TRUE(s.file.HasNewerModel()) << name;
    EXPECT_TRUE(s.file.HasStyleSheet()) << name;
    for (const char* variable : {"v4_thumbsize", "v4_coversize", "v4_realsizecover", "v4_groupfield", "v4_sortfield1",
                                 "v4_sortfield2"})
      EXPECT_TRUE(vlmimg::FindStyleVariable(variable, int(std::strlen(variable)), s.model.get())) << name << " " << variable;
  }
  // The standalone style sheet is the css section as it stands.
  Section css("css");
  // The body compared here has been through ExpandVariables, so the installed sheet has to match
  // the expanded text and not the theme's source.
  std::string file = vlmtest::ReadFile(vlmtest::BinDir() / "Templates" / "Default V6.css");
  std::string crlf;
  // Each \n becomes \r\n, so "a\nb" turns into "a\r\nb". The sheet on disk must have bare \n
  // endings, as an existing \r would be doubled. Line breaks at the end are then dropped from both
  // sides and do not count.
  for (char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  while (!crlf.empty() && (crlf.back() == '\n' || crlf.back() == '\r')) crlf.pop_back();
  std::string body = css.body;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  // Comparing inside EXPECT_TRUE keeps both whole sheets out of the failure message.
  EXPECT_TRUE(body == crlf) << "the css section differs from Default V6.css";
}

TEST_F(ThemeTest, TheThemeNamesEveryTagTheLivePagesAnswer) {
  const std::string theme = ReadTheme();
  std::set<std::string> used;
  // Captures the name up to the first character that cannot belong to it, so <tkx:album(top,1)>
  // gives "album". Closing tags do not match, because their slash stands between the bracket and
  // the prefix.
  const std::regex tag(R"(<tkx:([A-Za-z0-9_]+))");
  for (auto it = std::sregex_iterator(theme.begin(), theme.end(), tag); it != std::sregex_iterator(); ++it)
    used.insert((*it)[1]);
  // Tags tested in a condition count as used too. The text up to the first closing parenthesis is
  // taken and its operators become blanks, so "a&!b|c" yields the three names a, b and c.
  const std::regex condition(R"(<tkx:if\(([^)]*)\))");
  for (auto it = std::sregex_iterator(theme.begin(), theme.end(), condition); it != std::sregex_iterator(); ++it) {
    std::string names = (*it)[1];
    for (char& c : names)
      if (c == '&' || c == '|' || c == '!') c = ' ';
    std::istringstream words(names);
    for (std::string w; words >> w;) used.insert(w);
  }
  // Answered only on exported pages, whose export options name the group field.
  const std::set<std::string> exportOnly = {"groupfieldname"};
  for (int id = 0; id < kTagCount; ++id) {
    const std::string name(TagName(id));
    // The exception covers this direction only; if the theme does use such a name, the loop below
    // still requires it to be a known tag.
    if (!exportOnly.count(name)) {
      EXPECT_TRUE(used.count(name)) << "the theme never uses " << name;
    }
  }
  // The reverse check: a misspelt tag in the theme has no id and fails here. "if" and "else" are
  // let through because the first pattern also picks up the template's control words.
  for (const std::string& name : used)
    EXPECT_TRUE(name == "if" || name == "else" || FindTagId(name) >= 0) << name << " is no tag";
}

TEST_F(ThemeTest, CollectionSectionsRenderTheCatalogAsText) {
  CDiscCollection collection(db_.Get());
  plat::ComPtr<ICatalogRecord> first, second;
  ASSERT_EQ(db_->GetRecord(2, kAlbumId, 0, first.ReleaseAndGetAddressOf()), plat::S_OK);
  ASSERT_EQ(db_->GetRecord(2, kSecondId, 0, second.ReleaseAndGetAddressOf()), plat::S_OK);
  // The entries hold plain pointers taken from first and second, so those two must outlive every
  // page run over this array.
  const DiscEntry discs[] = {{first.Get(), kAlbumId}, {second.Get(), kSecondId}};
  db_->TouchRecent(kAlbumId);
  struct Case {
    const char* section;
    int run;  // 0 start, 1 album, 2 track
    // These are compared with the raw HTML, so they are written in escaped form, down to the &amp;
    // inside a link.
    std::vector<std::string> shows;
  } cases[] = {
      {"start", 0, {"&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;", "Band &quot;Q&quot; &amp; Co", "?disc=0a1b2c3d,00000012"}},
      {"album", 1, {"Intro", "&lt;b&gt;Bold&lt;/b&gt;", "Second disc", "window.external.play(", "fullstar"}},
      {"album_q", 1, {"Intro", "?disc=0a1b2c3d&amp;track=1"}},
      {"track", 2, {"&lt;b&gt;Bold&lt;/b&gt;", "&lt;i&gt;Guest&lt;/i&gt;"}},
      {"track_q", 2, {"&lt;b&gt;Bold&lt;/b&gt;"}},
  };
  for (const Case& c : cases) {
    Section s(c.section);
    ASSERT_TRUE(s.ok) << c.section;
    CBrowseLinkBuilder links(db_.Get(), nullptr, &s.file);
    CCollectionPage page(s.body.data(), int(s.body.size()), &links, s.file.HasNewerModel(), &collection, nullptr,
                         c.run == 2);
    // Album sections get both discs, which is why "Second disc" is expected there. The track
    // sections show the first album's second track, hence Bold and its Guest.
    const std::string out = RunPage(page, [&] {
      return c.run == 0 ? page.Run() : c.run == 1 ? page.RunAlbumPage(discs, 2, nullptr) : page.RunTrackPage(discs, 1, 1);
    });
    ExpectSafePage(out, c.section);
    for (const std::string& text : c.shows) EXPECT_NE(out.find(text), std::string::npos) << c.section << " lacks " << text;
  }
}

// The album sections say so when a disc has no tracks or the album no discs, and only then.
TEST_F(ThemeTest, AlbumSectionsTellADiscWithoutTracksAndAnAlbumWithoutDiscs) {
  constexpr std::uint32_t kEmptyId = 0x00000E00;
  // Saved without a call to Tracks, which is what makes it the disc without tracks.
  ASSERT_EQ(viewstest::RecordWriter(db_.Get(), kEmptyId).Text(kFieldTitle, 0, "Nothing recorded").Save(), plat::S_OK);
  CDiscCollection collection(db_.Get());
  plat::ComPtr<ICatalogRecord> full, empty;
  ASSERT_EQ(db_->GetRecord(2, kAlbumId, 0, full.ReleaseAndGetAddressOf()), plat::S_OK);
  ASSERT_EQ(db_->GetRecord(2, kEmptyId, 0, empty.ReleaseAndGetAddressOf()), plat::S_OK);
  const DiscEntry withTracks[] = {{full.Get(), kAlbumId}};
  const DiscEntry withoutTracks[] = {{empty.Get(), kEmptyId}};
  struct Case {
    const DiscEntry* discs;
    int count;
    const char* what;
    bool tracks, noTracks, noDiscs;
  } cases[] = {
      {withTracks, 1, "a disc with tracks", true, false, false},
      {withoutTracks, 1, "a disc without tracks", false, true, false},
      {nullptr, 0, "no discs", false, false, true},
  };
  for (const char* section : {"album", "album_q"}) {
    Section s(section);
    ASSERT_TRUE(s.ok) << section;
    for (const Case& c : cases) {
      CBrowseLinkBuilder links(db_.Get(), nullptr, &s.file);
      CCollectionPage page(s.body.data(), int(s.body.size()), &links, s.file.HasNewerModel(), &collection, nullptr,
                           false);
      const std::string out = RunPage(page, [&] { return page.RunAlbumPage(c.discs, c.count, nullptr); });
      ExpectSafePage(out, section);
      // "Intro" is a track of the full album and stands for its track list. Comparing two truth
      // values tests absence as well as presence, so a message shown in the wrong case fails just
      // like a missing one.
      EXPECT_EQ(out.find("Intro") != std::string::npos, c.tracks) << section << ", " << c.what;
      EXPECT_EQ(out.find("No tracks") != std::string::npos, c.noTracks) << section << ", " << c.what;
      EXPECT_EQ(out.find("No discs") != std::string::npos, c.noDiscs) << section << ", " << c.what;
    }
  }
}

TEST_F(ThemeTest, QueryArtistAndReportSectionsRender) {
  {
    Section s("query");
    ASSERT_TRUE(s.ok);
    CatalogRequest request{};
    CatalogRequestKind kind{};
    std::string path;
    plat::DWORD ids[32] = {}, extra = 0;
    // %3Cb%3EBand decodes to <b>Band, a text that no record contains. Finding it escaped in the
    // page therefore shows that text from the address is escaped too, not only text from the
    // catalog.
    const std::string url = "tarvik:" + env_.path("music.tkb").string() + "?_artistsort=%3Cb%3EBand&term=%3Cb%3EBand";
    ASSERT_EQ(ParseCatalogUrl(url, &kind, &path, ids, &extra, &request), plat::S_OK);
    CBrowseLinkBuilder links(db_.Get(), nullptr, &s.file);
    CQueryPage page(s.body.data(), int(s.body.size()), &links, plat::TRUE, db_.Get(), &request);
    const std::string out = RunPage(page, [&] { return page.Run(); });
    ExpectSafePage(out, "query");
    EXPECT_NE(out.find("&lt;b&gt;Band"), std::string::npos) << out;
    EXPECT_EQ(out.find("<b>Band"), std::string::npos);
  }
  {
    Section s("artist");
    ASSERT_TRUE(s.ok);
    CBrowseLinkBuilder links(db_.Get(), nullptr, &s.file);
    CArtistContext page(s.body.data(), int(s.body.size()), &links, plat::TRUE, nullptr);
    page.SetArtist(db_.Get(), "Band \"Q\" & Co", nullptr, plat::FALSE);
    const std::string out = RunPage(page, [&] { return page.Run(); });
    ExpectSafePage(out, "artist");
    for (const char* text : {"Formed in a &lt;garage&gt;.", "Iceland", "&lt;Bob&gt;", "https://band.example/"})
      EXPECT_NE(out.find(text), std::string::npos) << "artist lacks " << text;
  }
  {
    Section s("report");
    ASSERT_TRUE(s.ok);
    CBrowseLinkBuilder links(db_.Get(), nullptr, &s.file);
    // Only the first album has a genre, so the report's link for Rock comes from that one record.
    CReportPage page(s.body.data(), int(s.body.size()), &links, plat::TRUE, db_.Get(), kFieldGenre);
    const std::string out = RunPage(page, [&] { return page.Run(); });
    ExpectSafePage(out, "report");
    EXPECT_NE(out.find("<img class=piechart width=180 height=180 src=\"?report=genre&image=1\">"), std::string::npos);
    EXPECT_NE(out.find("<a href=\"?genre=Rock&term=Rock\">Rock</a>"), std::string::npos) << out;
    EXPECT_NE(out.find("<title>Report: " + viewstest::English(5334) + "</title>"), std::string::npos);
  }
}

// Every page section of the theme, for the views and for the export, rendered over the kept
// template structure and by reading the template text as the run goes, comes out byte for byte
// the same.
TEST_F(ThemeTest, EverySectionRendersTheSameOverTheKeptStructure) {
  CDiscCollection collection(db_.Get());
  plat::ComPtr<ICatalogRecord> first, second;
  ASSERT_EQ(db_->GetRecord(2, kAlbumId, 0, first.ReleaseAndGetAddressOf()), plat::S_OK);
  ASSERT_EQ(db_->GetRecord(2, kSecondId, 0, second.ReleaseAndGetAddressOf()), plat::S_OK);
  const DiscEntry discs[] = {{first.Get(), kAlbumId}, {second.Get(), kSecondId}};
  db_->TouchRecent(kAlbumId);
  CatalogRequest request{};
  CatalogRequestKind kind{};
  std::string path;
  plat::DWORD ids[32] = {}, extra = 0;
  const std::string url = "tarvik:" + env_.path("music.tkb").string() + "?_artistsort=%3Cb%3EBand&term=%3Cb%3EBand";
  ASSERT_EQ(ParseCatalogUrl(url, &kind, &path, ids, &extra, &request), plat::S_OK);

  // The closing 0 ends the list; CopyIdList is passed no separate count.
  const plat::DWORD groupIds[] = {kAlbumId, kSecondId, 0};
  const GroupEntry group{CopyIdList(groupIds), std::string("Rock"), 0};

  // Builds a new Section, link builder and page on every call, so two renderings of a section
  // share only the catalog, the request and whatever the engine itself keeps between runs.
  const auto render = [&](const char* section, int mode, bool kept) {
    Section s(section, mode);
    // An ASSERT cannot be used here, because it returns without a value and this lambda returns
    // the page's text.
    EXPECT_TRUE(s.ok) << section;
    CBrowseLinkBuilder links(db_.Get(), nullptr, &s.file);
    const char* body = s.body.data();
    const int length = int(s.body.size());
    const std::string name = section;
    const auto run = [&](CCatalogTemplatePage& page, const std::function<plat::BOOL()>& go) {
      // Has to be set before the run, since it selects how that run goes through the template.
      page.SetKeptStructure(kept ? plat::TRUE : plat::FALSE);
      return RunPage(page, go);
    };
    if (name == "query") {
      CQueryPage page(body, length, &links, plat::TRUE, db_.Get(), &request);
      return run(page, [&] { return page.Run(); });
    }
    if (name == "artist") {
      CArtistContext page(body, length, &links, plat::TRUE, nullptr);
      page.SetArtist(db_.Get(), "Band \"Q\" & Co", nullptr, plat::FALSE);
      return run(page, [&] { return page.Run(); });
    }
    if (name == "report") {
      CReportPage page(body, length, &links, plat::TRUE, db_.Get(), kFieldGenre);
      return run(page, [&] { return page.Run(); });
    }
    // A prefix test, so that both "track" and "track_q" take the track path.
    const bool track = name.rfind("track", 0) == 0;
    CCollectionPage page(body, length, &links, s.file.HasNewerModel(), &collection, nullptr, track);
    return run(page, [&] {
      return name == "start"   ? page.Run()
             : name == "group" ? page.RunGroupPage(group)
             : track           ? page.RunTrackPage(discs, 1, 1)
                               : page.RunAlbumPage(discs, 2, nullptr);
    });
  };
  const struct {
    int mode;
    std::vector<const char*> sections;
  } modes[] = {
      {vlmimg::CTemplateFile::kUiMode, {"start", "album", "album_q", "track", "track_q", "query", "artist", "report"}},
      {vlmimg::CTemplateFile::kWebMode, {"start", "album", "album_q", "track", "track_q", "artist", "group"}},
  };
  for (const auto& m : modes) {
    for (const char* section : m.sections) {
      // Rendered from the text first, as the reference that both runs over the kept structure are
      // measured against.
      const std::string read = render(section, m.mode, false);
      const std::string kept = render(section, m.mode, true);
      // Two empty pages would also compare equal, so the size check makes sure that there is a
      // real page to compare.
      EXPECT_GT(read.size(), 1000u) << section << " mode " << m.mode;
      EXPECT_TRUE(kept == read) << section << " mode " << m.mode << " differs over the kept structure";
      // The second page over the structure kept by the first.
      EXPECT_TRUE(render(section, m.mode, true) == read) << section << " mode " << m.mode << " differs on a second run";
    }
  }
}

}  // namespace
