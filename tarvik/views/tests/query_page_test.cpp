// The query page over parsed "tarvik:" addresses: title, the trail of parts and their links, and
// the artist and composer links of a query about one of them.
#include <gtest/gtest.h>

#include "page_test_support.h"
#include "plat/text/format.h"
#include "views/catalog_request.h"
#include "views/link_builder.h"
#include "views/query_page.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace tarvik;
using viewstest::English;
using viewstest::RenderPage;

class QueryPageTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }

  // Parses "tarvik:/music.tkb?" + query into the request.
  void Parse(const std::string& query) {
    CatalogRequestKind kind{};
    std::string path;
    plat::DWORD ids[kMaxRequestIds] = {};
    plat::DWORD extra = 0;
    ASSERT_EQ(ParseCatalogUrl("tarvik:/music.tkb?" + query, &kind, &path, ids, &extra, &request_), plat::S_OK)
        << query;
  }
  std::string Render(const std::string& tpl) {
    CQueryPage page(nullptr, 0, &links_, plat::TRUE, nullptr, &request_);
    return RenderPage(page, tpl);
  }
  std::string Link(const std::string& target) { return plat::FormatPlaceholders(English(5606), target); }

  CatalogRequest request_;
  viewstest::FakeLinkBuilder links_;
  static inline const std::string kTrail =
      "<tkx:querypart><tkx:querypartlink><tkx:queryparttitle/></tkx:querypartlink> &gt; </tkx:querypart>"
      "<tkx:querytitle/>";
};

TEST_F(QueryPageTest, AQueryOfOneTermHasOnlyTheRoot) {
  Parse("_artistsort=Kestrel&term=Kestrel");
  EXPECT_EQ(Render(kTrail), Link("?term=Entire%20Collection") + English(5311) + "</a> &gt; Kestrel");
  Parse("term=Kestrel");
  EXPECT_EQ(Render(kTrail), "Kestrel") << "a bare term has no field terms and no trail";
}

TEST_F(QueryPageTest, EarlierTermsBecomePartsWithTheirKeys) {
  Parse("artist=X&title_ovw=65");
  CQueryPage page(nullptr, 0, &links_, plat::TRUE, nullptr, &request_);
  EXPECT_EQ(page.PartTitle(0), English(5311));
  EXPECT_EQ(page.PartTitle(1), "X");
  EXPECT_EQ(page.PartTitle(2), "A") << "the current query itself";
  EXPECT_EQ(page.PartLinkTarget(1), "?artist=X&term=X");
  EXPECT_EQ(page.PartLinkTarget(2), "?artist=X&title_ovw=65&term=A");
  EXPECT_EQ(Render(kTrail), Link("?term=Entire%20Collection") + English(5311) + "</a> &gt; " +
                                Link("?artist=X&amp;term=X") + "X</a> &gt; X");
}

TEST_F(QueryPageTest, InitialsNameTheirGroups) {
  const struct {
    const char* query;
    std::string title;
  } cases[] = {
      {"title_ovw=0", English(5626)},  {"title_ovw=48", English(5629)}, {"title_ovw=65534", English(5628)},
      {"title_ovw=-2", English(5628)}, {"title_ovw=66", "B"},           {"title_ovw=233", "\xC3\xA9"},
      {"title_ovw=60", "<"},           {"_title=", English(5626)},
  };
  for (const auto& c : cases) {
    Parse(std::string(c.query) + "&artist=Z");
    CQueryPage page(nullptr, 0, &links_, plat::TRUE, nullptr, &request_);
    EXPECT_EQ(page.PartTitle(1), c.title) << c.query;
  }
  Parse("title_ovw=60&artist=Z");
  EXPECT_NE(Render(kTrail).find("&lt;</a>"), std::string::npos) << "titles are escaped";
}

TEST_F(QueryPageTest, ArtistAndComposerLinksNeedATextTermOnTheirField) {
  const struct {
    const char* query;
    const char* artistCall;    // "" for no link
    const char* composerCall;
  } cases[] = {
      {"_artistsort=Kestrel&term=Kestrel", "ArtistInfoLink Kestrel", ""},
      {"artist=Kestrel", "ArtistInfoLink Kestrel", ""},
      {"artistsort_ovw=75", "", ""},
      {"_composersort=Bach", "", "ComposerInfoLink Bach"},
      {"composer=Bach&title=X", "", ""},
  };
  for (const auto& c : cases) {
    Parse(c.query);
    links_.calls.clear();
    const std::string out = Render("<tkx:if(artistinfolink)>A</tkx:if><tkx:artistinfolink>a</tkx:artistinfolink>|"
                                   "<tkx:if(composerinfolink)>C</tkx:if><tkx:composerinfolink>c</tkx:composerinfolink>");
    const bool artist = *c.artistCall != 0;
    const bool composer = *c.composerCall != 0;
    EXPECT_EQ(out, std::string(artist ? "A<a href=\"info\">a</a>" : "") + "|" +
                       (composer ? "C<a href=\"info\">c</a>" : ""))
        << c.query;
    std::vector<std::string> expected;
    if (artist) expected.push_back(c.artistCall);
    if (composer) expected.push_back(c.composerCall);
    EXPECT_EQ(links_.calls, expected) << c.query;
  }
}

TEST_F(QueryPageTest, QueryTextsFromTheAddressAreEscaped) {
  Parse("artist=%3Cscript%3Ealert(1)%3C%2Fscript%3E%22&title_ovw=65&term=%3Cimg%20src%3Dx%20onerror%3Dalert(2)%3E");
  const std::string out = Render(kTrail + "<tkx:if(querytitle)>!</tkx:if>");
  EXPECT_EQ(out.find("<script"), std::string::npos) << out;
  EXPECT_EQ(out.find("<img"), std::string::npos) << out;
  EXPECT_NE(out.find("?artist=%3Cscript%3Ealert%281%29%3C%2Fscript%3E%22&amp;term="), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("&lt;img src=x onerror=alert(2)&gt;!")) << out;
}

TEST_F(QueryPageTest, PageTagsAndTagsOfOtherPages) {
  Parse("term=x");
  EXPECT_EQ(Render("<tkx:css/>|<tkx:rootpagelink>r</tkx:rootpagelink><tkx:homepagelink>h</tkx:homepagelink>|"
                   "<tkx:if(css)>css</tkx:if><tkx:if(charset)>cs</tkx:if>"),
            "<link rel=\"stylesheet\" href=\"style\">|<a href=\"root\">r</a><a href=\"home\">h</a>|csscs");
  EXPECT_NE(Render("<tkx:cover/>").find("Unknown tag or section: 'cover'"), std::string::npos);
  EXPECT_EQ(Render("[<tkx:queryparttitle/>]<tkx:querypartlink>x</tkx:querypartlink>"), "[]")
      << "outside the trail: nothing";
  request_ = CatalogRequest();
  EXPECT_EQ(Render("<tkx:querypart>never</tkx:querypart>."), ".");
}

}  // namespace
