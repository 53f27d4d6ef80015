// Links of live pages and of the static site, made from records of a real catalog, including
// records whose texts try to leave their place in the page.
#include "views/link_builder.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/catalog_server_app.h"
#include "engine/field_codes.h"
#include "plat/com/oleauto.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "page_test_support.h"
#include "report_catalog.h"
#include "views/field_values.h"
#include "vlmimg/dib.h"
#include "vlmimg/error_codes.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace tarvik {
namespace {

using plat::DWORD;
using viewstest::AlbumSpec;

// Every test gets a fresh environment folder and the English string library, because the expected
// link titles are read from that library rather than typed in. A catalog is optional: tests that
// skip Make run the builders with null and get entries that carry an id but no record.
class LinkBuilderTest : public vlmtest::IsolatedTest {
 protected:
  // A fatal assertion in SetUp keeps the test body from running, so no test compares titles
  // against a library that failed to load.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }

  // Call this before Entries when the links depend on record fields. Entries looks at db_ at the
  // moment of the call, so entries made earlier keep a null record.
  void Make(const std::vector<AlbumSpec>& albums) { db_ = viewstest::MakeCatalog(env_.path("links.tkb"), albums); }

  // Entries of opened records (or of bare ids when there is no catalog), kept for the test.
  std::vector<const DiscEntry*> Entries(std::initializer_list<DWORD> ids) {
    // The pointers handed out go to separately allocated DiscEntry objects that entries_ owns.
    // Later calls may make that vector grow without moving the objects, so a caller can collect
    // pointers over many calls and drop the returned list, as the seventeen-disc case does.
    std::vector<const DiscEntry*> list;
    for (DWORD id : ids) {
      plat::ComPtr<ICatalogRecord> record;
      if (db_) {
        EXPECT_EQ(db_->LoadRecord(id, record.ReleaseAndGetAddressOf()), plat::S_OK) << id;
      }
      // DiscEntry gets the bare pointer from record.Get(), while the local ComPtr ends with this
      // loop pass. The copy in records_ is the reference that keeps the record alive as long as
      // the entry.
      records_.push_back(record);
      entries_.push_back(std::make_unique<DiscEntry>(DiscEntry{record.Get(), id}));
      list.push_back(entries_.back().get());
    }
    return list;
  }

  // Members are destroyed in reverse order of declaration: first the entries with their bare
  // pointers, then the record references, then the catalog. Keep that order when adding fields.
  plat::ComPtr<CTKDatabase> db_;
  std::vector<plat::ComPtr<ICatalogRecord>> records_;
  std::vector<std::unique_ptr<DiscEntry>> entries_;
};

TEST_F(LinkBuilderTest, LivePagesLinkWithTheirQueryKeys) {
  CBrowseLinkBuilder links(nullptr, nullptr, nullptr);
  // Ids appear in links as eight lower-case hex digits padded with zeros, so 0x12 must come out as
  // 00000012.
  const auto two = Entries({0x0A1B2C3D, 0x12});
  std::vector<DWORD> many;
  for (DWORD i = 1; i <= 17; ++i) many.push_back(i);
  std::vector<const DiscEntry*> seventeen;
  for (DWORD id : many) seventeen.push_back(Entries({id}).front());
  std::string out;

  ASSERT_TRUE(links.AlbumLink(2, two.data(), nullptr, &out));
  EXPECT_EQ(out, "<a href=\"?disc=0a1b2c3d,00000012\">");
  // Seventeen discs are not listed one by one: the link names the first and adds partial=1 to tell
  // the page that its list is not complete.
  ASSERT_TRUE(links.AlbumLink(17, seventeen.data(), nullptr, &out));
  EXPECT_EQ(out, "<a href=\"?disc=00000001&amp;partial=1\">");
  // With the flag set, partial=1 follows even a list that is written out in full.
  links.SetSetFlag(true);
  ASSERT_TRUE(links.AlbumLink(2, two.data(), nullptr, &out));
  EXPECT_EQ(out, "<a href=\"?disc=0a1b2c3d,00000012&amp;partial=1\">");
  // A refused link must also empty the output. Here out still holds the link of the call before,
  // so a stale tag would show up at once.
  EXPECT_FALSE(links.AlbumLink(0, two.data(), nullptr, &out));
  EXPECT_EQ(out, "");

  // The disc argument is an index into the array and the track argument counts from zero, while
  // the address counts tracks from one: disc 1, track 11 gives 00000012 and track=12. Index 2 of
  // two discs and track -1 are both refused.
  ASSERT_TRUE(links.TrackLink(2, two.data(), 0, 0, &out));
  EXPECT_EQ(out, "<a title=\"" + plat::LoadString(8001) + "\" href=\"?disc=0a1b2c3d&amp;track=1\">");
  ASSERT_TRUE(links.TrackLink(2, two.data(), 1, 11, &out)) << "the second link of a page";
  EXPECT_EQ(out, "<a title=\"" + plat::LoadString(8001) + "\" href=\"?disc=00000012&amp;track=12\">");
  EXPECT_FALSE(links.TrackLink(2, two.data(), 2, 0, &out));
  EXPECT_FALSE(links.TrackLink(2, two.data(), 0, -1, &out));

  ASSERT_TRUE(links.CoverLink(2, two.data(), &out));
  EXPECT_EQ(out, "<a href=\"?disc=0a1b2c3d&amp;cover=1&amp;full=1\">");
  ASSERT_TRUE(links.CoverImage(1, two.data(), 150, 120, nullptr, 0, 0, &out));
  EXPECT_EQ(out, "<img class=\"cover\" width=\"150\" height=\"120\" src=\"?disc=0a1b2c3d&amp;cover=1&amp;w=150&amp;h=120\">");
  // A live photo address goes by record id, so the name "Ann" leaves no trace in it. The static
  // site builds its file name from that same argument.
  ASSERT_TRUE(links.PhotoImage(1, two.data(), 90, 90, nullptr, 0, 0, "Ann", &out));
  EXPECT_EQ(out, "<img class=\"cover\" width=\"90\" height=\"90\" src=\"?photo=0a1b2c3d&amp;w=90&amp;h=90\">");
  ASSERT_TRUE(links.PhotoLink(two[1], &out));
  EXPECT_EQ(out, "<a href=\"?photo=00000012&amp;full=1\">");
  EXPECT_FALSE(links.PhotoLink(nullptr, &out));

  ASSERT_TRUE(links.RootLink(&out));
  EXPECT_EQ(out, "<a href=\"?term=Entire+Collection\">");
  ASSERT_TRUE(links.HomeLink(&out));
  EXPECT_EQ(out, "<a href=\"?home=1\">");
  EXPECT_TRUE(links.SupportsSavedQueries());
  EXPECT_EQ(links.OwnerName(), "");
}

TEST_F(LinkBuilderTest, LivePlayAndQueueLinksCallTheHostWithNumbersOnly) {
  CBrowseLinkBuilder links(nullptr, nullptr, nullptr);
  const auto discs = Entries({0x20, 0x21});
  // Titles are put together from two strings: 8002 is the frame for playing and 8003 the one for
  // queueing, while 8004 fills it for a whole album and 8005 for a single track.
  const std::string album = plat::FormatPlaceholders(plat::LoadString(8002), plat::LoadString(8004));
  const std::string song = plat::FormatPlaceholders(plat::LoadString(8003), plat::LoadString(8005));
  std::string out;
  // An index of -1 means no particular disc or track and reaches the host as 0, hence play(0,0). A
  // real choice is passed as a decimal id and a track counted from one: disc 1 is 0x21, which is
  // 33, and track 4 becomes 5. Only -1 has this meaning; -2 is refused.
  ASSERT_TRUE(links.MediaLink(2, discs.data(), -1, -1, kLinkTagMediaLink, &out));
  EXPECT_EQ(out, "<a href=\"#\" title=\"" + album + "\" onclick=\"window.external.play(0,0);return false;\">");
  ASSERT_TRUE(links.MediaLink(2, discs.data(), 1, 4, kLinkTagQueueMediaLink, &out));
  EXPECT_EQ(out, "<a href=\"#\" title=\"" + song + "\" onclick=\"window.external.queue(33,5);return false;\">");
  EXPECT_FALSE(links.MediaLink(2, discs.data(), 2, 0, kLinkTagMediaLink, &out));
  EXPECT_FALSE(links.MediaLink(2, discs.data(), 0, -2, kLinkTagMediaLink, &out));
  EXPECT_TRUE(links.MediaLink(2, discs.data(), 0, 0, 185, &out)) << "another tag opens its body without a link";
  EXPECT_EQ(out, "");
}

// The titles are kept from page to page; they go with the language library and come back with it.
TEST_F(LinkBuilderTest, PlayLinkTitlesFollowTheLanguageLibrary) {
  const auto discs = Entries({0x20});
  // Each call makes a new builder, as a new page would. A title that survives from one call to the
  // next is therefore kept outside the builder, and that is what this test looks at.
  const auto playLink = [&discs] {
    CBrowseLinkBuilder links(nullptr, nullptr, nullptr);
    std::string out;
    EXPECT_TRUE(links.MediaLink(1, discs.data(), 0, 0, kLinkTagMediaLink, &out));
    return out;
  };
  const std::string song = plat::FormatPlaceholders(plat::LoadString(8002), plat::LoadString(8005));
  ASSERT_FALSE(song.empty());
  EXPECT_EQ(playLink(), "<a href=\"#\" title=\"" + song + "\" onclick=\"window.external.play(32,1);return false;\">");
  // The call before has already filled the kept title. If emptying the resource chain did not drop
  // it, the next link would still show the old text instead of an empty title.
  plat::ClearResourceChain();
  EXPECT_EQ(playLink(), "<a href=\"#\" title=\"\" onclick=\"window.external.play(32,1);return false;\">")
      << "no library, no title";
  ASSERT_NE(plat::LoadResourceLibrary(vlmtest::EnglishLibraryPath().c_str()), nullptr);
  EXPECT_EQ(playLink(), "<a href=\"#\" title=\"" + song + "\" onclick=\"window.external.play(32,1);return false;\">");
}

TEST_F(LinkBuilderTest, LiveMediaFileLinksAreFileUrls) {
  // Track fields count from one, with index 0 for the album's own values, so the link for track 0
  // reads the file name stored at index 1. Record 2 starts with a variable and record 3 has no
  // file name; both must fail.
  Make({{1, {{kFieldPath, 0, std::string("/music/Pop")}, {kFieldTrackFileName, 1, std::string("a b.mp3")},
             {kFieldTrackFileName, 2, std::string("x\"><script>alert(1)</script>.mp3")}}},
        {2, {{kFieldPath, 0, std::string("%MEDIA%\\Pop")}, {kFieldTrackFileName, 1, std::string("a.mp3")}}},
        {3, {{kFieldPath, 0, std::string("/music/")}}}});
  CBrowseLinkBuilder links(db_.Get(), nullptr, nullptr);
  const auto discs = Entries({1, 2, 3});
  std::string out;
  ASSERT_TRUE(links.MediaLink(3, discs.data(), 0, 0, kLinkTagMediaFileLink, &out));
  EXPECT_EQ(out, "<a href=\"file:///music/Pop/a%20b.mp3\">");
  // Quotes and angle brackets are percent-encoded, so the name cannot close the attribute. The
  // slash in it stays a slash, because folders and file name are encoded as one path.
  ASSERT_TRUE(links.MediaLink(3, discs.data(), 0, 1, kLinkTagMediaFileLink, &out));
  EXPECT_EQ(out, "<a href=\"file:///music/Pop/x%22%3E%3Cscript%3Ealert(1)%3C/script%3E.mp3\">");
  EXPECT_FALSE(links.MediaLink(3, discs.data(), 1, 0, kLinkTagMediaFileLink, &out)) << "a path of a variable";
  EXPECT_FALSE(links.MediaLink(3, discs.data(), 2, 0, kLinkTagMediaFileLink, &out)) << "no file name";
  EXPECT_FALSE(links.MediaLink(3, discs.data(), -1, 0, kLinkTagMediaFileLink, &out)) << "the whole album";
}

TEST_F(LinkBuilderTest, ArtistLinksEncodeTheirNames) {
  Make({});
  CBrowseLinkBuilder links(db_.Get(), nullptr, nullptr);
  std::string out;
  // The address carries two keys, the sort form first and the plain name second. An ampersand
  // inside the name becomes %26, while the one between the keys is written &amp;, so the name
  // cannot start a key of its own. Passing 1 instead of 0 switches to the composer keys.
  ASSERT_TRUE(links.ArtistLink("<Band> & \"Co\"", 0, &out));
  EXPECT_EQ(out, "<a href=\"?_artistsort=%3CBand%3E%20%26%20%22Co%22&amp;term=%3CBand%3E%20%26%20%22Co%22\">");
  ASSERT_TRUE(links.ArtistLink("The Kestrels", 0, &out));
  EXPECT_EQ(out, "<a href=\"?_artistsort=Kestrels%2C%20The&amp;term=The%20Kestrels\">") << "the sort form of the name";
  ASSERT_TRUE(links.ArtistLink("Bach", 1, &out));
  EXPECT_EQ(out, "<a href=\"?_composersort=Bach&amp;term=Bach\">");
  ASSERT_TRUE(links.ArtistInfoLink("O'Hara", 0, &out));
  EXPECT_EQ(out, "<a href=\"?artistinfo=O%27Hara\">");
  ASSERT_TRUE(links.ArtistInfoLink("Bach", 1, &out));
  EXPECT_EQ(out, "<a href=\"?composerinfo=Bach\">");
  EXPECT_FALSE(links.ArtistLink("", 0, &out));
  EXPECT_FALSE(links.ArtistInfoLink(nullptr, 0, &out));
}

TEST_F(LinkBuilderTest, WebLinksOnlyForWebAddresses) {
  CBrowseLinkBuilder live(nullptr, nullptr, nullptr);
  CExportLinkBuilder site(env_.root().string(), nullptr, nullptr);
  std::string out;
  // The address is written twice, for two readers. In href the ampersand is an entity; inside the
  // script string it is \x26, since the script should not depend on entities. The single quotes
  // become %27 in both places, otherwise the first would end the script's string.
  ASSERT_TRUE(live.WebLink("http://example.com/?a=1&b='x'", &out));
  EXPECT_EQ(out,
            "<a href=\"http://example.com/?a=1&amp;b=%27x%27\" onclick=\"window.external.go("
            "'http://example.com/?a=1\\x26b=%27x%27'); return false;\" target=\"_blank\">");
  ASSERT_TRUE(site.WebLink("mailto:ann@example.com", &out));
  EXPECT_EQ(out, "<a href=\"mailto:ann@example.com\">");
  // The list varies letter case and adds a leading space, because browsers ignore both when they
  // read a scheme. Of the addresses tried, only the http and mailto ones above give a link.
  for (const char* hostile : {"javascript:alert(1)", " JAVASCRIPT:alert(1)", "data:text/html,x", "", "file:///etc"}) {
    EXPECT_FALSE(live.WebLink(hostile, &out)) << hostile;
    EXPECT_EQ(out, "") << hostile;
    EXPECT_FALSE(site.WebLink(hostile, &out)) << hostile;
  }
}

TEST_F(LinkBuilderTest, SavedQueryLinksCarryTheEscapedPath) {
  CBrowseLinkBuilder live(nullptr, nullptr, nullptr);
  CExportLinkBuilder site(env_.root().string(), nullptr, nullptr);
  std::string out;
  // The whole path is one query value here, so even its slashes are encoded as %2F, unlike in file
  // URLs. The result is put into a text from the string library.
  ASSERT_TRUE(live.SavedQueryLink("/home/ann/My Queries/it's.tkq", &out));
  EXPECT_EQ(out, plat::FormatPlaceholders(plat::LoadString(kStrSavedQueryLink),
                                          "%2Fhome%2Fann%2FMy%20Queries%2Fit%27s.tkq"));
  // The raw path must not appear anywhere in the markup, including parts that come from the
  // library's text and not from the encoder.
  EXPECT_EQ(out.find("it's"), std::string::npos);
  EXPECT_FALSE(live.SavedQueryLink("", &out));
  EXPECT_FALSE(site.SupportsSavedQueries());
  EXPECT_FALSE(site.SavedQueryLink("/q.tkq", &out));
}

TEST_F(LinkBuilderTest, LiveStyleSheetInlinesTheTemplatesCss) {
  // The sheet is the text under the ::css line of the template file, with its line break kept.
  vlmtest::WriteFile(env_.path("t.tkx"), "::start\r\n<html></html>\r\n::css\r\np { margin: 0 }\r\n");
  vlmimg::CTemplateFile templateFile(env_.path("t.tkx").string(), vlmimg::CTemplateFile::kWebMode);
  CBrowseLinkBuilder links(nullptr, nullptr, &templateFile);
  std::string out;
  ASSERT_TRUE(links.StyleSheet(nullptr, &out));
  EXPECT_EQ(out, "<style type=\"text/css\">p { margin: 0 }\r\n</style>");
  // A theme sheet named with a folder is no file of the templates folder: it is ignored.
  ASSERT_TRUE(WriteTarvikProfileString(1, "Themes", "CSS", "../../etc/passwd"));
  ASSERT_TRUE(links.StyleSheet(nullptr, &out));
  EXPECT_EQ(out, "<style type=\"text/css\">p { margin: 0 }\r\n</style>");
  // Without a template a live page succeeds with empty markup. The static site's builder reports
  // failure in the same situation, so callers cannot treat the two results alike.
  CBrowseLinkBuilder bare(nullptr, nullptr, nullptr);
  EXPECT_TRUE(bare.StyleSheet(nullptr, &out));
  EXPECT_EQ(out, "");
}

// What an export run tells the builder.
class FakeSite final : public IExportLinkSite {
 public:
  // This is the extension the builder also uses when it is given no site at all, so expected file
  // names are the same with and without the fake.
  std::string PageExtension() override { return "html"; }
  std::string StyleSheetPath() override { return sheet; }
  std::string HostOwnerName() override { return "Ann <Owner>"; }
  void WritingFile(const std::string& path) override { written.push_back(path); }
  // Tests change this between calls on the same builder, which works because the builder asks for
  // the path again for each sheet. An empty value means that the run has no sheet of its own.
  std::string sheet;
  std::vector<std::string> written;
};

TEST_F(LinkBuilderTest, SiteFileStemsAreUniqueAndReadable) {
  CExportLinkBuilder site(env_.root().string(), nullptr, nullptr);
  // All rows go through one builder, so their order matters. "rock" gets a number because "Rock"
  // came first, and "abcdefghijkXYZ" becomes abcdefghij1 because the row above took the
  // eleven-letter cut: one letter gives way to the digit and the length stays eleven.
  const struct {
    const char* what;
    std::optional<std::string> title;
    std::string stem;
  } cases[] = {
      {"a title lower-cased", "Rock", "rock"},
      {"the same letters in another case", "rock", "rock1"},
      {"index is the home page's", "Index", "index1"},
      {"eight hex digits look like a disc", "ABCDEF12", "abcdef121"},
      {"long titles are cut to eleven", "Abcdefghijklmnop", "abcdefghijk"},
      {"numbered variants keep eleven", "abcdefghijkXYZ", "abcdefghij1"},
      {"only letters and digits stay", "AC/DC & <Friends>!", "acdcfriends"},
      {"nothing left is an underscore", "<>!", "_"},
      {"no title", std::nullopt, "_1"},
  };
  // Each group is asked for twice in a row. The second answer must be the same stem and not the
  // next number, and the job count after the loop shows that asking again adds no page.
  for (const auto& c : cases) {
    const GroupEntry group{nullptr, c.title, 1};
    std::string out;
    ASSERT_TRUE(site.GroupLink(group, &out)) << c.what;
    EXPECT_EQ(out, "<a href=\"" + c.stem + ".html\">") << c.what;
    ASSERT_TRUE(site.GroupLink(group, &out)) << c.what;
    EXPECT_EQ(out, "<a href=\"" + c.stem + ".html\">") << c.what << " (asked again)";
  }
  EXPECT_EQ(site.GroupJobs().size(), std::size(cases));
  std::string stem;
  // The number is the length limit, and the final true selects the names of photos. Those are kept
  // apart from page names, which is why "Index" stays index here while a group with that title had
  // to become index1.
  site.MakeUniqueFileStem("0a1b2c3d_2", &stem, 11, true);
  EXPECT_EQ(stem, "0a1b2c3d2") << "only a-z and 0-9 survive";
  site.MakeUniqueFileStem("Index", &stem, 11, true);
  EXPECT_EQ(stem, "index") << "photos may be called index";
}

TEST_F(LinkBuilderTest, NumberedSiteStemsAreTheFirstFreeOnesHoweverManyShareABase) {
  CExportLinkBuilder site(env_.root().string(), nullptr, nullptr);
  std::string out;
  // Groups of other generations are other groups with the same title: rock, rock1 ... rock11.
  for (std::int32_t generation = 1; generation <= 12; ++generation) {
    // Twelve groups take the numbers from one digit into two: generation 1 gets rock, generation
    // 10 gets rock9 and generation 12 gets rock11. The next request for the same base must then
    // continue at rock12.
    ASSERT_TRUE(site.GroupLink(GroupEntry{nullptr, std::string("Rock"), generation}, &out));
    const std::string stem = generation == 1 ? "rock" : "rock" + std::to_string(generation - 1);
    EXPECT_EQ(out, "<a href=\"" + stem + ".html\">") << generation;
  }
  ASSERT_TRUE(site.GroupLink(GroupEntry{nullptr, std::string("Rock"), 5}, &out));
  EXPECT_EQ(out, "<a href=\"rock4.html\">") << "a group asked again keeps its stem";
  std::string stem;
  site.MakeUniqueFileStem("Rock", &stem, 11, false);
  EXPECT_EQ(stem, "rock12");
  // The base "rock" already fills the limit of four, so it loses a letter to make room for the
  // digit. Numbering then starts at 1 for the base "roc", whatever numbers "rock" has reached.
  site.MakeUniqueFileStem("Rock", &stem, 4, false);
  EXPECT_EQ(stem, "roc1") << "a shorter limit numbers its own cut of the base";
  site.MakeUniqueFileStem("Rock", &stem, 11, true);
  EXPECT_EQ(stem, "rock") << "photos have names of their own";
}

TEST_F(LinkBuilderTest, SitePagesAreRecordedOncePerAlbumTrackAndArtist) {
  // Record 1 is the second disc of the set and record 2 the first, so id order and set order
  // disagree. A mix-up between the two shows in the file name and in the order of discIds.
  Make({{1, {{kFieldTitle, 0, std::string("Double")}, {kFieldTotalInSet, 0, 2}, {kFieldNumInSet, 0, 2}}},
        {2, {{kFieldTitle, 0, std::string("Double")}, {kFieldTotalInSet, 0, 2}, {kFieldNumInSet, 0, 1}}},
        {3, {{kFieldTitle, 0, std::string("Single")}}}});
  CDiscCollection collection(db_.Get());
  FakeSite fake;
  CExportLinkBuilder site(env_.root().string(), &fake, &collection);
  const GroupEntry group{nullptr, std::string("Pop"), 1};
  std::string out;
  ASSERT_TRUE(site.GroupLink(group, &out));
  const auto second = Entries({1});
  const auto first = Entries({2});
  const auto single = Entries({3});
  // This request comes from a group page, so the job notes the group's position, 0. The next
  // request is for the other disc and names no group; it must find the same job and leave that
  // position alone. An album first linked without a group keeps -1.
  ASSERT_TRUE(site.AlbumLink(1, second.data(), &group, &out));
  EXPECT_EQ(out, "<a href=\"00000002.html\">") << "a set is named by its first disc";
  ASSERT_TRUE(site.AlbumLink(1, first.data(), nullptr, &out));
  EXPECT_EQ(out, "<a href=\"00000002.html\">");
  ASSERT_TRUE(site.AlbumLink(1, single.data(), nullptr, &out));
  ASSERT_EQ(site.AlbumJobs().size(), 2u);
  EXPECT_EQ(site.AlbumJobs()[0].discIds, (std::vector<DWORD>{2, 1}));
  EXPECT_EQ(site.AlbumJobs()[0].groupIndex, 0);
  EXPECT_EQ(site.AlbumJobs()[1].groupIndex, -1);

  // File names of track pages use the track index as it is, so the first track is _0, while live
  // addresses say track=1.
  ASSERT_TRUE(site.TrackLink(1, single.data(), 0, 0, &out));
  EXPECT_EQ(out, "<a href=\"00000003_0.html\">");
  ASSERT_TRUE(site.TrackLink(1, single.data(), 0, 0, &out));
  EXPECT_EQ(site.TrackJobs().size(), 1u);
  EXPECT_FALSE(site.TrackLink(1, single.data(), 1, 0, &out));

  ASSERT_TRUE(site.ArtistInfoLink("Kestrel", 0, &out));
  EXPECT_EQ(out, "<a href=\"kestrel.html\">");
  // Names that differ only in case share one file. The second request passes the composer flag but
  // finds the existing job, so it changes nothing.
  ASSERT_TRUE(site.ArtistInfoLink("KESTREL", 1, &out));
  EXPECT_EQ(out, "<a href=\"kestrel.html\">");
  ASSERT_EQ(site.ArtistJobs().size(), 1u);
  EXPECT_EQ(site.ArtistJobs()[0].composer, 0) << "the first request's flag stays";
  ASSERT_TRUE(site.GroupLink(GroupEntry{nullptr, std::string("Kestrel"), 1}, &out));
  EXPECT_EQ(out, "<a href=\"kestrel1.html\">") << "a group may not take an artist's file";

  // An artist link on a live page is a query, and a static site has nothing to answer it, so the
  // call fails even for an artist who has an info page.
  EXPECT_FALSE(site.ArtistLink("Kestrel", 0, &out));
  ASSERT_TRUE(site.RootLink(&out));
  EXPECT_EQ(out, "<a href=\"index.html\">");
  ASSERT_TRUE(site.HomeLink(&out));
  EXPECT_EQ(out, "<a href=\"index.html\">");
  ASSERT_TRUE(site.CoverLink(1, single.data(), &out));
  EXPECT_EQ(out, "<a href=\"#\">");
  EXPECT_EQ(site.OwnerName(), "Ann <Owner>");

  // Jobs are handed out in the order in which links first asked for them: the set before the
  // single album, and "Pop" before "Kestrel".
  AlbumPageJob album;
  ASSERT_TRUE(site.NextAlbumJob(&album));
  EXPECT_EQ(album.discIds, (std::vector<DWORD>{2, 1}));
  GroupPageJob groupJob;
  ASSERT_TRUE(site.NextGroupJob(&groupJob));
  EXPECT_EQ(groupJob.stem, "pop");
  EXPECT_TRUE(groupJob.group.SameGroup(group));
}

// A record may keep its picture twice, in the covers folder and in the record. A live page takes
// the first form whose headers are a picture, and so does a site's page at first; a site needs
// pixels for its files, so a form whose files cannot be made (the export notes it when it decodes
// the picture for them) gives way to the other, either way round, and the record's files are asked
// for anew.
TEST_F(LinkBuilderTest, ASiteTakesTheFormOfARecordsPictureThatItCanMakeFilesOf) {
  // The damaged picture has sound headers and unusable pixels, so it passes a check of headers and
  // fails only when decoded. The garbage text already fails at the headers.
  const viewstest::Bytes good = viewstest::GreyPng(40, 30, 128);
  const viewstest::Bytes damaged = viewstest::PngDamagedInItsPixels(40, 30);
  const std::string text = "no picture at all";
  const viewstest::Bytes garbage(text.begin(), text.end());
  struct Case {
    const char* what;
    viewstest::Bytes inFolder, stored;
    const viewstest::Bytes* live;  // what a live page reads, and a site's page at first
    const viewstest::Bytes* site;  // what a site reads once the files were made
  } cases[] = {
      {"a damaged folder copy, a good stored picture", damaged, good, &damaged, &good},
      {"a good folder copy, a damaged stored picture", good, damaged, &good, &good},
      {"a folder file that is no picture, a good stored one", garbage, good, &good, &good},
      {"both damaged", damaged, damaged, &damaged, nullptr},
  };
  for (const Case& c : cases) {
    // Flag value 2 asks for the copy in the covers folder; other values get the stored one. Each
    // call hands out a new CoTaskMemAlloc block that the reader does not free.
    const RecordPicture::FormReader read = [&](DWORD flags, plat::BYTE** bytes, plat::ULONG* size) {
      const viewstest::Bytes& form = flags == 2 ? c.inFolder : c.stored;
      *bytes = static_cast<plat::BYTE*>(plat::CoTaskMemAlloc(form.size()));
      std::copy(form.begin(), form.end(), *bytes);
      *size = static_cast<plat::ULONG>(form.size());
      return plat::S_OK;
    };
    // A null expectation means that no form may be left, so the picture has to be empty. Otherwise
    // the bytes are compared, which tells which of the two copies was chosen.
    const auto same = [](const RecordPicture& picture, const viewstest::Bytes* expected) {
      if (!expected) return picture.empty();
      return !picture.empty() && viewstest::Bytes(picture.data(), picture.data() + picture.size()) == *expected;
    };
    CBrowseLinkBuilder live(nullptr, nullptr, nullptr);
    EXPECT_TRUE(same(RecordPicture(read, true, live.PictureJudge(7, false)), c.live)) << c.what << ": live";
    // The folder is made anew for each case, because the case before removed it at its end.
    std::filesystem::create_directories(env_.path("site"));
    CExportLinkBuilder site(env_.path("site").string(), nullptr, nullptr);
    EXPECT_TRUE(same(RecordPicture(read, true, site.PictureJudge(7, false)), c.live)) << c.what << ": a site's page";
    std::string markup;
    ASSERT_TRUE(site.CoverImage(1, Entries({7}).data(), 40, 30, nullptr, 0, 0, &markup)) << c.what;
    // The record is reported by its id shifted left by one bit, so id 7 is expected as 14.
    EXPECT_EQ(site.TakePicturesAsked(), std::vector<std::uint64_t>{7u << 1}) << c.what;
    // The export: each form read is decoded for its file; one that cannot be is noted.
    const std::string file = env_.path("site").string() + "/covers/00000007.jpeg";
    // With a damaged folder copy, the first read decodes that copy, fails and is noted; the second
    // read then gets the stored picture, writes it and leaves the loop. An empty picture ends the
    // loop too. The bound of three stops the test from hanging if noting a form had no effect.
    for (int reads = 0; reads < 3; ++reads) {
      const RecordPicture picture(read, true, site.PictureJudge(7, false));
      if (picture.empty()) break;
      CoverPicture pixels(picture.data(), plat::DWORD(picture.size()));
      if (pixels.WriteFile(site.CoverJobs().back(), false, site.CoverFilePath(site.CoverJobs().back())) !=
          CoverFileResult::kUndecodable)
        break;
      site.NoteUnwritable(CExportLinkBuilder::FormOf(7, false, picture.data(), picture.size()));
      // The page built again asks for the record's file anew.
      const std::size_t jobs = site.CoverJobs().size();
      // Normally the same size asked for twice is one job. Once a form has been noted, the
      // record's earlier request no longer counts, so this call appends a job, and
      // CoverJobs().back() is the one that the next pass writes.
      ASSERT_TRUE(site.CoverImage(1, Entries({7}).data(), 40, 30, nullptr, 0, 0, &markup)) << c.what;
      EXPECT_EQ(site.CoverJobs().size(), jobs + 1) << c.what;
    }
    const RecordPicture last(read, true, site.PictureJudge(7, false));
    EXPECT_TRUE(same(last, c.site)) << c.what << ": site";
    EXPECT_EQ(site.ShowsPicture(7, false, last.data(), plat::DWORD(last.size())), c.site != nullptr) << c.what;
    EXPECT_EQ(std::filesystem::exists(file), c.site != nullptr) << c.what;
    // Without this, a file written in one case would satisfy the exists check of the next.
    std::filesystem::remove_all(env_.path("site"));
  }
}

TEST_F(LinkBuilderTest, SitePicturesAreNamedBySizeInOrderOfRequest) {
  CExportLinkBuilder site(env_.root().string(), nullptr, nullptr);
  const auto disc = Entries({0x0A1B2C3D});
  std::string out;
  ASSERT_TRUE(site.CoverImage(1, disc.data(), 150, 150, nullptr, 0, 0, &out));
  EXPECT_EQ(out, "<img alt=\"\" class=\"cover\" style=\"width: 150px; height: 150px\" src=\"covers/0a1b2c3d.jpeg\" />");
  // The number in the name follows the order in which sizes were first asked for: 150x150 has
  // none, 300x300 is _1 and 500x400 is _2. Asking for 150x150 again finds its old place and adds
  // no job.
  ASSERT_TRUE(site.CoverImage(1, disc.data(), 300, 300, nullptr, 0, 0, &out));
  EXPECT_EQ(out, "<img alt=\"\" class=\"cover\" style=\"width: 300px; height: 300px\" src=\"covers/0a1b2c3d_1.jpeg\" />");
  ASSERT_TRUE(site.CoverImage(1, disc.data(), 500, 400, nullptr, 0, 1, &out));
  EXPECT_NE(out.find("src=\"covers/0a1b2c3d_2.jpeg\""), std::string::npos) << out;
  ASSERT_TRUE(site.CoverImage(1, disc.data(), 150, 150, nullptr, 0, 0, &out));
  EXPECT_EQ(site.CoverJobs().size(), 3u);

  const auto artist = Entries({0x00000564});
  // The photo's file is named after the person, with only letters and digits kept. Its 90x90 is
  // the fourth size this builder has seen, hence _3, although it is the first picture of that
  // record.
  ASSERT_TRUE(site.PhotoImage(1, artist.data(), 90, 90, nullptr, 0, 0, "Ann \"Lee\"", &out));
  EXPECT_NE(out.find("src=\"covers/annlee_3.jpeg\""), std::string::npos) << out;
  ASSERT_TRUE(site.PhotoImage(1, artist.data(), 90, 90, nullptr, 0, 0, "Ann \"Lee\"", &out));
  EXPECT_EQ(site.CoverJobs().size(), 4u) << "the same photo twice is one job";
  EXPECT_FALSE(site.CoverImage(0, disc.data(), 1, 1, nullptr, 0, 0, &out));

  int done = 0, total = 0;
  site.GetProgressCounts(&done, &total);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(total, 4);
  // Sorting goes by record id, so 0x564 moves ahead of 0x0A1B2C3D although it was asked for last.
  site.SortCoverJobs();
  EXPECT_EQ(site.CoverJobs().front().recordId, 0x564u);
  CoverImageJob job;
  ASSERT_TRUE(site.NextCoverJob(&job));
  // A job added after some were taken (a page built again) is sorted among those not yet taken.
  ASSERT_TRUE(site.CoverImage(1, Entries({0x00000100}).data(), 150, 150, nullptr, 0, 0, &out));
  site.SortCoverJobs();
  EXPECT_EQ(site.CoverJobs().front().recordId, 0x564u) << "a job taken stays where it was";
  ASSERT_TRUE(site.NextCoverJob(&job));
  EXPECT_EQ(job.recordId, 0x100u);
}

TEST_F(LinkBuilderTest, ProgressCountsAlbumsGroupsTracksAndCovers) {
  CExportLinkBuilder site(env_.root().string(), nullptr, nullptr);
  std::string out;
  for (DWORD id : {1u, 2u, 3u}) site.AlbumLink(1, Entries({id}).data(), nullptr, &out);
  site.CoverImage(1, Entries({1}).data(), 10, 10, nullptr, 0, 0, &out);
  site.ArtistInfoLink("Not counted", 0, &out);
  AlbumPageJob album;
  ASSERT_TRUE(site.NextAlbumJob(&album));
  int done = 0, total = 0;
  site.GetProgressCounts(&done, &total);
  // Three albums and one cover make four, and the artist page is left out. Done counts jobs handed
  // out by the Next calls, so taking a job is enough even though nothing was written.
  EXPECT_EQ(done, 1);
  EXPECT_EQ(total, 4);
}

TEST_F(LinkBuilderTest, SiteMediaLinksAreRelativeToTheMediaBase) {
  Make({{1, {{kFieldPath, 0, std::string("/music/Pop")}, {kFieldTrackFileName, 1, std::string("a b.mp3")}}},
        {2, {{kFieldPath, 0, std::string("D:\\Music\\Pop")}, {kFieldTrackFileName, 1, std::string("a b.mp3")}}},
        {3, {{kFieldPath, 0, std::string("\\\\server\\share\\Pop\\")}, {kFieldTrackFileName, 1, std::string("c.mp3")}}},
        {4, {{kFieldPath, 0, std::string("/elsewhere")}, {kFieldTrackFileName, 1, std::string("d.mp3")}}}});
  const auto discs = Entries({1, 2, 3, 4});
  const struct {
    const char* what;
    std::string base;
    int disc;
    std::string link;  // empty: no link
  } cases[] = {
      {"inside the base", "/music", 0, "<a href=\"Pop/a%20b.mp3\">"},
      {"a Windows path inside its base", "D:\\Music", 1, "<a href=\"Pop/a%20b.mp3\">"},
      {"outside the base", "/music", 3, ""},
      {"no base: an absolute file URL", "", 0, "<a href=\"file:///music/Pop/a%20b.mp3\">"},
      {"no base: a drive path", "", 1, "<a href=\"file:///D|/Music/Pop/a%20b.mp3\">"},
      {"no base: a network share", "", 2, "<a href=\"file://///server/share/Pop/c.mp3\">"},
  };
  for (const auto& c : cases) {
    CExportLinkBuilder site(env_.root().string(), nullptr, nullptr);
    site.SetMediaBase(c.base);
    std::string out;
    // The result and the text are checked together, so a refused link must also leave the output
    // empty.
    EXPECT_EQ(site.MediaLink(4, discs.data(), c.disc, 0, kLinkTagMediaFileLink, &out) != 0, !c.link.empty()) << c.what;
    EXPECT_EQ(out, c.link) << c.what;
  }
  CExportLinkBuilder site(env_.root().string(), nullptr, nullptr);
  std::string out;
  EXPECT_FALSE(site.MediaLink(4, discs.data(), 0, 0, kLinkTagMediaLink, &out)) << "no playing from a static site";
}

// The value of a tag's href as the browser reads it (entities decoded), or "" without one.
std::string HrefOf(const std::string& markup) {
  // The search text starts with a space so that it matches an attribute name of its own; its seven
  // characters are the 7 added below.
  const std::size_t at = markup.find(" href=\"");
  if (at == std::string::npos) return {};
  const std::size_t end = markup.find('"', at + 7);
  std::string value = markup.substr(at + 7, end - at - 7);
  // &amp; has to come last. Decoded first, it would turn &amp;lt; into &lt; and then into a
  // bracket that the browser never sees. The search also resumes behind each replaced character,
  // so decoded text is not decoded again for the same entity.
  for (const auto& [entity, ch] : std::vector<std::pair<std::string, std::string>>{
           {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
    for (std::size_t p = value.find(entity); p != std::string::npos; p = value.find(entity, p + ch.size()))
      value.replace(p, entity.size(), ch);
  return value;
}

// The scheme a browser takes from a URL (lower case), "" for a relative one: leading controls
// and spaces go, tabs and line breaks anywhere are dropped, then letters, digits, "+", "-" and "."
// up to a ":" after a first letter.
std::string SchemeOf(std::string url) {
  std::size_t start = 0;
  while (start < url.size() && static_cast<unsigned char>(url[start]) <= 0x20) ++start;
  url.erase(0, start);
  // These drops must come before the scan, since a tab inside the word does not stop a browser:
  // "java<tab>script:x" still has the scheme javascript.
  std::erase_if(url, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  std::size_t i = 1;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' ||
                            url[i] == '.'))
    ++i;
  // The colon has to follow the scheme's characters directly. "javascript%3Ax" stops at the
  // percent sign and "Pop/a:b" at the slash, so both count as relative.
  if (i >= url.size() || url[i] != ':') return {};
  std::string scheme = url.substr(0, i);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

TEST_F(LinkBuilderTest, NoMediaLinkTakesASchemeFromTheRecordsPath) {
  // The text ends in two slashes so that, run as a script, the file name added behind it would be
  // a comment.
  const std::string script = "javascript:top.document.title='pwned'//";
  Make({{1, {{kFieldPath, 0, script}, {kFieldTrackFileName, 1, std::string("a.mp3")}}},
        {2, {{kFieldPath, 0, "/music/" + script}, {kFieldTrackFileName, 1, std::string("a.mp3")}}},
        {3, {{kFieldPath, 0, std::string("JavaScript:alert(1)")}, {kFieldTrackFileName, 1, std::string("x.mp3")}}},
        {4, {{kFieldPath, 0, std::string("D:\\Music\\\\evil.example\\")}, {kFieldTrackFileName, 1, std::string("b.mp3")}}},
        {5, {{kFieldPath, 0, std::string("/music/Pop")}, {kFieldTrackFileName, 1, std::string("data:text/html,x")}}},
        {6, {{kFieldPath, 0, std::string("/music/a%2fb?c#d")}, {kFieldTrackFileName, 1, std::string("e.mp3")}}}});
  const auto discs = Entries({1, 2, 3, 4, 5, 6});
  const struct {
    const char* what;
    const char* base;  // of the site; null for a live page
    int disc;
    std::string href;
  } cases[] = {
      {"a script path, no media base", "", 0, "javascript%3Atop.document.title=%27pwned%27//a.mp3"},
      {"a script path, live", nullptr, 0, "file:///javascript:top.document.title=%27pwned%27//a.mp3"},
      {"a script path inside the media base", "/music", 1, "javascript%3Atop.document.title=%27pwned%27//a.mp3"},
      {"a script path in mixed case, no media base", "", 2, "JavaScript%3Aalert(1)/x.mp3"},
      {"a script path in mixed case, live", nullptr, 2, "file:///JavaScript:alert(1)/x.mp3"},
      {"a separator that would leave the site's folder", "D:\\Music", 3, "evil.example/b.mp3"},
      {"a file name with a scheme", "/music", 4, "Pop/data%3Atext/html,x"},
      {"escapes, queries and fragments are file name bytes", "/music", 5, "a%252fb%3Fc%23d/e.mp3"},
  };
  for (const auto& c : cases) {
    CBrowseLinkBuilder live(db_.Get(), nullptr, nullptr);
    CExportLinkBuilder site(env_.root().string(), nullptr, nullptr);
    if (c.base) site.SetMediaBase(c.base);
    // The two builders are siblings, so the conditional needs both sides cast to the common base
    // before it can yield one reference.
    CLinkBuilder& links = c.base ? static_cast<CLinkBuilder&>(site) : static_cast<CLinkBuilder&>(live);
    std::string out;
    ASSERT_TRUE(links.MediaLink(6, discs.data(), c.disc, 0, kLinkTagMediaFileLink, &out)) << c.what;
    EXPECT_EQ(HrefOf(out), c.href) << c.what;
    const std::string scheme = SchemeOf(HrefOf(out));
    EXPECT_TRUE(scheme.empty() || scheme == "file") << c.what << ": " << out;
  }
}

TEST_F(LinkBuilderTest, SiteStyleSheetInlineLinkedOrFromTheTemplate) {
  FakeSite fake;
  CExportLinkBuilder site(env_.root().string(), &fake, nullptr);
  std::string out;
  site.SetInlineStyle(true, "");
  EXPECT_FALSE(site.StyleSheet(nullptr, &out));
  site.SetInlineStyle(true, "p{}");
  ASSERT_TRUE(site.StyleSheet(nullptr, &out));
  EXPECT_EQ(out, "<style type=\"text/css\">p{}</style>");

  site.SetInlineStyle(false, "");
  fake.sheet = "/themes/my \"site\".css";
  // Only the last part of the path is used, and it is percent-encoded: the folder /themes/ is
  // gone, and the space and quotes cannot break the attribute.
  ASSERT_TRUE(site.StyleSheet(nullptr, &out));
  EXPECT_EQ(out, "<link rel=\"stylesheet\" href=\"my%20%22site%22.css\" type=\"text/css\">")
      << "the copy's name as a link relative to the page";
  EXPECT_TRUE(site.StyleSheetLinked());

  fake.sheet.clear();
  EXPECT_FALSE(site.StyleSheet(nullptr, &out)) << "no template, no sheet";
  vlmtest::WriteFile(env_.path("t.tkx"), "::start\r\n<html></html>\r\n::css\r\nh1 { margin: 0 }\r\n");
  vlmimg::CTemplateFile templateFile(env_.path("t.tkx").string(), vlmimg::CTemplateFile::kWebMode);
  CExportLinkBuilder themed(env_.root().string(), nullptr, nullptr);
  themed.SetTemplate(nullptr, &templateFile);
  ASSERT_TRUE(themed.StyleSheet(nullptr, &out));
  // The site keeps a line break in front of the template's css, which the live page's sheet does
  // not have.
  EXPECT_EQ(out, "<style type=\"text/css\">\r\nh1 { margin: 0 }\r\n</style>");
}

// Makes a plain grey JPEG in memory: every byte of a 24-bit bitmap is 0x80. Rows are sized by
// DibStride and not by width alone; at 80x60 a row takes 240 bytes and the bitmap 14400. The
// result is a copy, because the encoder's buffer is released on return.
std::vector<plat::BYTE> TestJpeg(int width, int height) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, width, height, 24);
  std::vector<plat::BYTE> bits(vlmimg::DibStride(info.bmiHeader) * static_cast<std::size_t>(height), 0x80);
  vlmimg::MallocBytes bytes;
  std::size_t length = 0;
  EXPECT_TRUE(vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &bytes, &length, 90));
  return std::vector<plat::BYTE>(bytes.get(), bytes.get() + length);
}

TEST_F(LinkBuilderTest, CoverFilesAreWrittenAtTheirSize) {
  FakeSite fake;
  CExportLinkBuilder site((env_.root() / "site").string(), &fake, nullptr);
  // Only the site folder is made here. The covers folder inside it is left to WriteCoverImage.
  std::filesystem::create_directory(env_.root() / "site");
  const auto disc = Entries({0x0A1B2C3D});
  std::string out;
  site.CoverImage(1, disc.data(), 40, 30, nullptr, 0, 0, &out);
  // This second request, with zero width and height, is the full-size one. It is the second size
  // asked for, so its file ends in _1.
  site.CoverImage(1, disc.data(), 0, 0, nullptr, 0, 1, &out);
  const std::vector<plat::BYTE> jpeg = TestJpeg(80, 60);
  CoverImageJob job;
  ASSERT_TRUE(site.NextCoverJob(&job));
  ASSERT_TRUE(site.WriteCoverImage(jpeg.data(), static_cast<DWORD>(jpeg.size()), job));
  const std::string small = vlmtest::ReadFile(env_.root() / "site/covers/0a1b2c3d.jpeg");
  int width = 0, height = 0;
  ASSERT_TRUE(vlmimg::GetJpegSize(reinterpret_cast<const plat::BYTE*>(small.data()), small.size(), &width, &height));
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 30);
  ASSERT_TRUE(site.NextCoverJob(&job));
  ASSERT_TRUE(site.WriteCoverImage(jpeg.data(), static_cast<DWORD>(jpeg.size()), job));
  EXPECT_EQ(vlmtest::ReadFile(env_.root() / "site/covers/0a1b2c3d_1.jpeg"),
            std::string(jpeg.begin(), jpeg.end())) << "full size is the picture as stored";
  // The site is told once for each file written, so two covers give two reports.
  EXPECT_EQ(fake.written.size(), 2u);
  const std::string garbage = "not a picture";
  job.sizeIndex = 0;
  EXPECT_FALSE(site.WriteCoverImage(reinterpret_cast<const plat::BYTE*>(garbage.data()),
                                    static_cast<DWORD>(garbage.size()), job));
  job.sizeIndex = 1;
  EXPECT_FALSE(site.WriteCoverImage(reinterpret_cast<const plat::BYTE*>(garbage.data()),
                                    static_cast<DWORD>(garbage.size()), job))
      << "bytes that are no picture are not published, not even at full size";
  // The refused write aimed at the file that is already there. Its old bytes must survive, so the
  // picture has to be checked before the file is touched.
  EXPECT_EQ(vlmtest::ReadFile(env_.root() / "site/covers/0a1b2c3d_1.jpeg"), std::string(jpeg.begin(), jpeg.end()));
}

TEST_F(LinkBuilderTest, ACoversFolderThatCannotBeMadeRaises) {
  // A regular file takes the name of the covers folder, so the folder cannot be created. That
  // raises an exception, unlike a bad picture, which only makes the call return false: one
  // concerns the whole run, the other a single cover.
  vlmtest::WriteFile(env_.path("site/covers"), "a file where the folder belongs");
  CExportLinkBuilder site(env_.path("site").string(), nullptr, nullptr);
  const std::vector<plat::BYTE> jpeg = TestJpeg(8, 8);
  EXPECT_THROW(site.WriteCoverImage(jpeg.data(), static_cast<DWORD>(jpeg.size()), CoverImageJob{1, 8, 8, 0, ""}),
               vlmimg::CFileException);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// One opening tag and nothing else: no second tag, no attribute left open, no raw text from the
// record outside a quoted value.
void ExpectOneTag(const std::string& markup, const std::string& what) {
  // This must be a fatal check, because front() and back() have no meaning on an empty string. It
  // ends only this helper; the calling test goes on with its next link.
  ASSERT_FALSE(markup.empty()) << what;
  EXPECT_EQ(markup.front(), '<') << what;
  EXPECT_EQ(markup.back(), '>') << what;
  // A text that broke out would bring its own bracket or an odd number of quotes. Messages show
  // just the first 200 characters, since one of the texts is 10000 long.
  EXPECT_EQ(std::count(markup.begin(), markup.end(), '<'), 1) << what << ": " << markup.substr(0, 200);
  EXPECT_EQ(std::count(markup.begin(), markup.end(), '"') % 2, 0) << what << ": " << markup.substr(0, 200);
  // Single quotes only delimit the one script argument of a host call.
  const bool script = markup.find("window.external.go('") != std::string::npos;
  EXPECT_EQ(std::count(markup.begin(), markup.end(), '\''), script ? 2 : 0) << what << ": " << markup.substr(0, 200);
  for (char c : markup) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << what << ": a control character";
}

TEST_F(LinkBuilderTest, HostileRecordTextsStayInsideTheirAttributes) {
  const std::string hostile[] = {
      "<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>", "' onclick='alert(1)",
      "javascript:alert(1)", std::string(10000, 'T'), std::string("ctl\x01\x1B\x7F\r\nx"), "bad \xFF\xFE utf8",
  };
  std::vector<AlbumSpec> albums;
  // Ids start at 1, so the record for text i has id i + 1, and the loop below uses the same rule
  // to find it. Each text is used as title, folder and file name at once.
  for (std::size_t i = 0; i < std::size(hostile); ++i) {
    albums.push_back({static_cast<DWORD>(i + 1),
                      {{kFieldTitle, 0, hostile[i]}, {kFieldPath, 0, "/music/" + hostile[i]},
                       {kFieldTrackFileName, 1, hostile[i] + ".mp3"}}});
  }
  Make(albums);
  CBrowseLinkBuilder live(db_.Get(), nullptr, nullptr);
  CDiscCollection collection(db_.Get());
  CExportLinkBuilder site(env_.root().string(), nullptr, &collection);
  site.SetMediaBase("/music");
  for (std::size_t i = 0; i < std::size(hostile); ++i) {
    const std::string& text = hostile[i];
    const std::string what = "text " + std::to_string(i);
    const auto disc = Entries({static_cast<DWORD>(i + 1)});
    std::string out;
    for (CLinkBuilder* links : {static_cast<CLinkBuilder*>(&live), static_cast<CLinkBuilder*>(&site)}) {
      // The calls inside an if may be refused by one of the builders, as ArtistLink is on a site;
      // what counts is that a link, when given, is one tag. The calls under ASSERT_TRUE must give
      // a link for every text.
      if (links->ArtistInfoLink(text.c_str(), 0, &out)) ExpectOneTag(out, what + " artist info");
      if (links->ArtistLink(text.c_str(), 1, &out)) ExpectOneTag(out, what + " artist");
      if (links->MediaLink(1, disc.data(), 0, 0, kLinkTagMediaFileLink, &out)) ExpectOneTag(out, what + " media file");
      // The prefix supplies an accepted scheme, so the text gets past that check and has to be
      // made harmless by encoding. Without the prefix, none of the texts is a web address.
      if (links->WebLink(("http://x/" + text).c_str(), &out)) ExpectOneTag(out, what + " web link");
      EXPECT_FALSE(links->WebLink(text.c_str(), &out)) << what;
      const GroupEntry group{nullptr, text, 1};
      ASSERT_TRUE(links->GroupLink(group, &out));
      ExpectOneTag(out, what + " group");
      ASSERT_TRUE(links->PhotoImage(1, disc.data(), 10, 10, nullptr, 0, 0, text.c_str(), &out));
      ExpectOneTag(out, what + " photo");
      ASSERT_TRUE(links->AlbumLink(1, disc.data(), &group, &out));
      ExpectOneTag(out, what + " album");
    }
  }
  // Stems become file names, so they are held to a closed set of characters and to eleven of them,
  // with any added number included. The text of 10000 letters tests the limit.
  for (const GroupPageJob& job : site.GroupJobs()) {
    EXPECT_LE(job.stem.size(), 11u);
    EXPECT_EQ(job.stem.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << job.stem;
  }
}

}  // namespace
}  // namespace tarvik
