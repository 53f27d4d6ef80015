// The artist context on artist pages and inside album pages: names from the dictionary, the
// record's texts, the line-up, the photo, and the web shortcuts of one or several artists.
#include <gtest/gtest.h>

#include "engine/field_codes.h"
#include "page_test_support.h"
#include "plat/text/format.h"
#include "views/album_context.h"
#include "views/artist_context.h"
#include "views/field_values.h"
#include "vlmimg/date_format.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace tarvik;
using viewstest::English;
using viewstest::RecordWriter;
using viewstest::RenderPage;

// The low-level ids are spelled out in the expected markup: kBand appears there as photo:00a00164,
// eight lower-case hex digits. A new value here needs the same change in those strings.
constexpr std::uint32_t kBand = 0x00A00164;
constexpr std::uint32_t kSecond = 0x00A00264;
constexpr std::uint32_t kDisc = 0x0A1B2C05;

// Each test gets a fresh fixture object, so SetUp builds a new catalog every time and no record
// written by one test reaches the next. The catalog starts with one artist in the dictionary but
// no record; a test that needs a record stores it for kBand itself.
class ArtistContextTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // The English texts have to be loaded because expected strings are built from them. A fatal
    // failure in SetUp makes GoogleTest skip the test body, so the tests never run without them.
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    db_ = viewstest::NewPageCatalog(env_.path("music.tkb"));
    // Both names belong to one artist, so a test may select it by either of them. The pages show
    // "The Band" as the primary name and "Band, The" as the sort name.
    viewstest::AddArtist(db_.Get(), kBand, {{u"The Band", 2}, {u"Band, The", 1}});
  }

  plat::ComPtr<CTKDatabase> db_;
  viewstest::FakeLinkBuilder links_;
  // It holds the address of links_, so links_ has to be declared before it: members are built in
  // declaration order and destroyed in reverse. The last argument, null here, is the place of the
  // export options.
  CArtistContext artist_{nullptr, 0, &links_, plat::TRUE, nullptr};
};

TEST_F(ArtistContextTest, TheArtistPageShowsTheDictionaryNamesAndTheRecord) {
  // Only the year is set. The expected text comes from the same formatter further down, so the
  // test does not depend on how such a date is written.
  const plat::DWORD formed = vlmimg::PackDate(0, 0, 1990);
  ASSERT_EQ(RecordWriter(db_.Get(), kBand)
                .Text(kFieldArtist, 0, "The Band")
                .Text(kFieldArtistCountry, 0, "<UK>")
                .Text(kFieldBiography, 0, "Line one\nline two")
                .Number(kFieldDateFormed, 0, std::int32_t(formed))
                .Number(kFieldArtistIsBand, 0, 2)
                .Save(),
            plat::S_OK);
  // Selected by the sort name on purpose: the primary name on the page must then come from the
  // dictionary and not from the text passed in.
  artist_.SetArtist(db_.Get(), "Band, The", nullptr, plat::FALSE);
  std::string formedText;
  vlmimg::FormatPackedDate(formed, formedText);
  // The country is escaped, and the line break in the biography turns into a br tag. The stored 2
  // is enough for the isband condition. The record has no disbanding date and no awards, so the
  // last two conditions write nothing and the text ends in two bars.
  EXPECT_EQ(RenderPage(artist_, "<tkx:primaryname/>|<tkx:sortname/>|<tkx:artistcountry/>|<tkx:biography/>|"
                                "<tkx:dateformed/>|<tkx:if(isband)>band</tkx:if>|<tkx:if(datedisbanded)>over</tkx:if>|"
                                "<tkx:if(awards)>awards</tkx:if>"),
            "The Band|Band, The|&lt;UK&gt;|Line one<br />line two|" + formedText + "|band||");
}

TEST_F(ArtistContextTest, AnArtistTheDictionaryDoesNotKnowHasNamesButNoRecord) {
  // With no dictionary entry to draw on, the passed text serves as both names and is escaped like
  // any other text.
  artist_.SetArtist(db_.Get(), "Nobody <x>", nullptr, plat::FALSE);
  EXPECT_FALSE(artist_.HasRecord());
  // The missing record leaves the country empty, makes the conditions false and drops the blocks
  // together with their contents, so nothing follows the third bar.
  EXPECT_EQ(RenderPage(artist_, "<tkx:primaryname/>|<tkx:sortname/>|<tkx:artistcountry/>|"
                                "<tkx:if(artistcountry)>c</tkx:if><tkx:if(isband)>b</tkx:if><tkx:if(lineup)>l</tkx:if>"
                                "<tkx:lineup>x</tkx:lineup><tkx:artistphotolink>p</tkx:artistphotolink>"),
            "Nobody &lt;x&gt;|Nobody &lt;x&gt;||");
  // The photo link tag still asks the link builder when there is no photo. The builder has nothing
  // to offer, and so the "p" inside the tag is dropped too.
  EXPECT_EQ(links_.calls.back(), "PhotoLink none");
}

TEST_F(ArtistContextTest, TheLineupIsWalkedAndHiddenFromItself) {
  // Bob has neither role nor years, which exercises the role condition inside the loop for a
  // member without one.
  ASSERT_EQ(RecordWriter(db_.Get(), kBand)
                .Text(kFieldArtist, 0, "The Band")
                .Lineup(kFieldLineup, {{"Ann", "Voice", "1990-1995"}, {"Bob", "", ""}})
                .Save(),
            plat::S_OK);
  artist_.SetArtist(db_.Get(), "The Band", nullptr, plat::FALSE);
  // Ann gives "Ann", then "(Voice)", then the semicolon; Bob gives only "Bob;". Inside the block
  // the lineup condition is false and a nested lineup block writes nothing, so a template cannot
  // recurse. After the block no member is current, and the name between the brackets is empty.
  EXPECT_EQ(RenderPage(artist_, "<tkx:if(lineup)>has:</tkx:if><tkx:lineup><tkx:lineupname/>"
                                "<tkx:if(lineuprole)>(<tkx:lineuprole/>)</tkx:if><tkx:if(lineup)>!</tkx:if>"
                                "<tkx:lineup>nested</tkx:lineup>;</tkx:lineup>[<tkx:lineupname/>]"),
            "has:Ann(Voice);Bob;[]");
}

TEST_F(ArtistContextTest, PhotosAreSizedAndTheirArgumentsChecked) {
  ASSERT_EQ(RecordWriter(db_.Get(), kBand)
                .Text(kFieldArtist, 0, "The Band")
                .Picture(kArtistPhotoName, viewstest::MakeJpeg(600, 300))
                .Save(),
            plat::S_OK);
  artist_.SetArtist(db_.Get(), "The Band", nullptr, plat::FALSE);
  // Without an argument the 600 x 300 photo is written as 300 x 150. With 100 it becomes 100 x 50:
  // the number limits the size and the proportions stay.
  EXPECT_EQ(RenderPage(artist_, "<tkx:artistphoto/><tkx:artistphoto(100)/><tkx:if(artistphoto)>yes</tkx:if>"
                                "<tkx:artistphotolink>big</tkx:artistphotolink>"),
            "<img src=\"photo:00a00164\" width=300 height=150><img src=\"photo:00a00164\" width=100 height=50>yes"
            "<a href=\"photo:00a00164\">big</a>");
  EXPECT_EQ(links_.calls[0], "PhotoImage 300x150 natural=0 The Band");
  // Zero, 4097, a letter and a second argument are each refused. The refusal is part of the
  // rendered text, and it speaks of COVER although the tag is the artist's photo.
  for (const char* tpl : {"<tkx:artistphoto(0)/>", "<tkx:artistphoto(4097)/>", "<tkx:artistphoto(x)/>",
                          "<tkx:artistphoto(1,2)/>"}) {
    const std::string out = RenderPage(artist_, tpl);
    EXPECT_NE(out.find("Invalid COVER arguments"), std::string::npos) << tpl << ": " << out;
  }
}

// The photo follows the cover's rule: its condition holds and its tag writes markup only for a
// picture the photo's address would send.
TEST_F(ArtistContextTest, APhotoTheAddressWouldRefuseIsNotShown) {
  const auto bytesOf = [](const std::string& text) { return viewstest::Bytes(text.begin(), text.end()); };
  // The shown text joins both answers, the condition's before the bar and the tag's after it, so a
  // case fails if the two disagree. The 60 x 30 JPEG keeps its own size and is not enlarged to the
  // default one.
  struct Case {
    const char* what;
    viewstest::Bytes stored;
    const char* shown;
  } cases[] = {
      {"a JPEG", viewstest::MakeJpeg(60, 30), "yes|<img src=\"photo:00a00164\" width=60 height=30>"},
      {"an SVG", bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>"), "no|"},
      {"a page", bytesOf("<html><body>no picture</body></html>"), "no|"},
      {"a PNG of 20000 x 20000", viewstest::PngOfTwoRows(20000, 20000), "no|"},
  };
  // Every pass saves the same record id with another picture and then sets the artist again, so
  // each result belongs to the picture just stored.
  for (const Case& c : cases) {
    ASSERT_EQ(RecordWriter(db_.Get(), kBand).Text(kFieldArtist, 0, "The Band").Picture(kArtistPhotoName, c.stored).Save(),
              plat::S_OK)
        << c.what;
    artist_.SetArtist(db_.Get(), "The Band", nullptr, plat::FALSE);
    EXPECT_EQ(RenderPage(artist_, "<tkx:if(artistphoto)>yes<tkx:else>no</tkx:if>|<tkx:artistphoto/>"), c.shown)
        << c.what;
  }
}

TEST_F(ArtistContextTest, SiteTitleAndHeadComeFromTheExportOptions) {
  // Null options make the site title fall back to a library text and leave the custom head empty.
  artist_.SetArtist(db_.Get(), "The Band", nullptr, plat::FALSE);
  EXPECT_EQ(RenderPage(artist_, "<tkx:sitetitle/>|<tkx:customhead/>|<tkx:charset/>"),
            English(5681) + "||" + plat::FormatPlaceholders(English(5511), "Windows-1252"));
  // The title is plain text and gets escaped, whereas the custom head is meant to be markup and is
  // written as it stands. The context receives the address of these options, so they are declared
  // before it and outlive it.
  PageExportOptions options{"Ann's <Music>", "<meta name=\"x\">", nullptr, ""};
  CArtistContext exported(nullptr, 0, &links_, plat::TRUE, &options);
  exported.SetArtist(db_.Get(), "The Band", nullptr, plat::FALSE);
  EXPECT_EQ(RenderPage(exported, "<tkx:sitetitle/>|<tkx:customhead/>"), "Ann&#39;s &lt;Music&gt;|<meta name=\"x\">");
}

TEST_F(ArtistContextTest, WebShortcutLinksNeedTheirBlock) {
  artist_.SetArtist(db_.Get(), "The Band", nullptr, plat::FALSE);
  // The link tag needs a current shortcut, which only the surrounding block provides. Used alone,
  // it writes a nesting error into the page.
  const std::string out = RenderPage(artist_, "<tkx:webshortcutlink>x</tkx:webshortcutlink>");
  EXPECT_NE(out.find("Invalid nesting (WEBSHORTCUTLINK outside WEBSHORTCUT)"), std::string::npos) << out;
}

TEST_F(ArtistContextTest, AnAlbumOfTwoArtistsListsTheShortcutsOfBoth) {
  viewstest::AddArtist(db_.Get(), kSecond, {{u"Guest", 3}});
  // The second shortcut has no address and is expected to vanish while the list is read. The
  // country is stored so that its absence from the album page below means something.
  ASSERT_EQ(RecordWriter(db_.Get(), kBand)
                .Text(kFieldArtist, 0, "The Band")
                .Text(kFieldArtistCountry, 0, "UK")
                .Blob(kFieldWebShortcuts, 0,
                      viewstest::WebShortcutBlob(256, {{"Home", "http://band.example/", "Official"},
                                                       {"No address", "", "dropped"}}))
                .Save(),
            plat::S_OK);
  // This list uses version 257 while the first uses 256, so one page draws on both stored forms.
  ASSERT_EQ(RecordWriter(db_.Get(), kSecond)
                .Text(kFieldArtist, 0, "Guest")
                .Blob(kFieldWebShortcuts, 0, viewstest::WebShortcutBlob(257, {{"Fans", "http://fans.example/", ""}}))
                .Save(),
            plat::S_OK);
  // The joined text is what makes this an album of two artists; the plain artist field names only
  // the first.
  ASSERT_EQ(RecordWriter(db_.Get(), kDisc)
                .Text(kFieldTitle, 0, "Duet")
                .Text(kFieldArtist, 0, "The Band")
                .Text(kFieldJoinedArtists, 0, "The Band\twith|Guest")
                .Save(),
            plat::S_OK);
  plat::ComPtr<ICatalogRecord> record;
  ASSERT_EQ(db_->LoadRecord(kDisc, record.ReleaseAndGetAddressOf()), plat::S_OK);
  // The entry carries a raw pointer to the record, so the ComPtr above must stay alive as long as
  // the album context is used.
  const DiscEntry entry{record.Get(), kDisc};
  CAlbumContext album(&links_, nullptr, nullptr, plat::TRUE);
  album.SetAlbum(db_.Get(), &entry, 1);
  // With two artists the country stays empty although the first record has one, and the condition
  // outside the block writes nothing. The block itself runs over the shortcuts of both artists in
  // their order on the album. Guest's has no description, so its colon is left out.
  EXPECT_EQ(RenderPage(album, "[<tkx:artistcountry/>]<tkx:if(webshortcut)>cond</tkx:if>"
                              "<tkx:webshortcut><tkx:webshortcutlink><tkx:webshortcuttitle/></tkx:webshortcutlink>"
                              "<tkx:if(webshortcutdesc)>: <tkx:webshortcutdesc/></tkx:if>;</tkx:webshortcut>"),
            "[]<a href=\"web\">Home</a>: Official;<a href=\"web\">Fans</a>;");
  // Comparing the whole call list also shows that the entry without an address never reached the
  // link builder.
  EXPECT_EQ(links_.calls, (std::vector<std::string>{"WebLink http://band.example/", "WebLink http://fans.example/"}));
}

TEST_F(ArtistContextTest, OnlyWebAddressesBecomeLinks) {
  ASSERT_EQ(RecordWriter(db_.Get(), kBand)
                .Text(kFieldArtist, 0, "The Band")
                .Blob(kFieldWebShortcuts, 0,
                      viewstest::WebShortcutBlob(256, {{"<b>Bad</b>", "javascript:alert(1)", "\"'<script>"},
                                                       {"Data", "data:text/html,<script>alert(2)</script>", ""},
                                                       {"Good", "https://ok.example/a b?x='1'", ""}}))
                .Save(),
            plat::S_OK);
  // The fixture's fake builder answers with a fixed "web" link, so this test takes the browsing
  // builder, whose choice of addresses is what is being tested.
  CBrowseLinkBuilder browse(db_.Get(), nullptr, nullptr);
  CArtistContext artist(nullptr, 0, &browse, plat::TRUE, nullptr);
  artist.SetArtist(db_.Get(), "The Band", nullptr, plat::FALSE);
  // For a refused address the link tag writes nothing, not even its "go", while title and
  // description remain as escaped text. The first shortcut therefore reads title, colon,
  // description, semicolon, and the second just "Data:;".
  const std::string out = RenderPage(artist, "<tkx:webshortcut><tkx:webshortcuttitle/>:<tkx:webshortcutlink>go"
                                             "</tkx:webshortcutlink><tkx:webshortcutdesc/>;</tkx:webshortcut>");
  EXPECT_EQ(out.find("javascript:"), std::string::npos) << out;
  // The search respects case, so the title "Data" followed by the template's colon does not match.
  EXPECT_EQ(out.find("data:"), std::string::npos) << out;
  EXPECT_EQ(out.find("<script"), std::string::npos) << out;
  EXPECT_EQ(out.find("<b>"), std::string::npos) << out;
  EXPECT_NE(out.find("&lt;b&gt;Bad&lt;/b&gt;"), std::string::npos) << "the title stays, as text, without a link";
  EXPECT_NE(out.find("href=\"https://ok.example/"), std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("&lt;b&gt;Bad&lt;/b&gt;:&quot;&#39;&lt;script&gt;;Data:;Good:<a href=")) << out;
  EXPECT_TRUE(out.ends_with(">go</a>;")) << out;
}

TEST(WebShortcutBlobTest, ReadsTheStoredVersionsAndRefusesTheRest) {
  // The entries field counts what a read adds, which may be zero on success: items lacking a title
  // or an address are skipped without failing the list. Both hand-written blobs start with 256 in
  // little-endian order, so they are refused for what follows the version and not for the version
  // itself.
  const struct {
    const char* what;
    viewstest::Bytes blob;
    bool ok;
    std::size_t entries;
  } cases[] = {
      {"version 256", viewstest::WebShortcutBlob(256, {{"a", "http://a", "d"}, {"b", "http://b", ""}}), true, 2},
      {"version 257 with its extra value", viewstest::WebShortcutBlob(257, {{"a", "http://a", ""}}), true, 1},
      {"entries without title or address", viewstest::WebShortcutBlob(256, {{"", "http://a", ""}, {"t", "", ""}}),
       true, 0},
      {"another version", viewstest::WebShortcutBlob(300, {{"a", "http://a", ""}}), false, 0},
      {"empty", {}, false, 0},
      {"cut short", viewstest::Bytes{0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 'a'}, false, 0},
      {"a count far beyond the bytes", viewstest::Bytes{0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0},
  };
  for (const auto& c : cases) {
    // The vector starts with one entry to show that reading appends. Two stored shortcuts leave
    // three entries, and a refused blob leaves the one.
    std::vector<WebShortcut> out{{"kept", "kept", "kept"}};
    EXPECT_EQ(ReadWebShortcuts(c.blob, &out), c.ok) << c.what;
    EXPECT_EQ(out.size(), 1 + c.entries) << c.what << ": a failed read adds nothing";
  }
}

}  // namespace
