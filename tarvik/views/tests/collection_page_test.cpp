// The collection page over small catalogs: album selections (modes, counts, fields, their
// errors), the walk orders of ranked selections, multi-disc sets chosen once, sorting inside
// groups, group lists (values, initials, untyped values last), saved queries, catalog facts and
// the tags that only some pages answer.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/field_codes.h"
#include "plat/com/vlm_codes.h"
#include "plat/archive/memory_file.h"
#include "plat/com/variant.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "page_test_support.h"
#include "report_catalog.h"
#include "views/collection_page.h"
#include "views/disc_collection.h"
#include "views/link_builder.h"
#include "vlmimg/data_folders.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using tarvik::CCollectionPage;
using tarvik::CDiscCollection;
using viewstest::AlbumSpec;
using namespace tarvik;  // field codes

// The set test stores 2 here for both discs of its set, and 1 or 2 in the field below as the place
// of each disc.
constexpr std::uint32_t kTotalInSet = 0x0F65FA47;
constexpr std::uint32_t kNumInSet = 0x2E15AA53;

// The year is read from the release date (a packed date whose top byte is the year - 1900).
viewstest::FieldSet Year(std::int32_t year) { return {kFieldReleaseDate, 0, std::int32_t(std::uint32_t(year - 1900) << 24)}; }

// The title goes in first at index 0, where the album's own fields live. The extra fields keep the
// index they bring, such as 1 and 2 for the track titles of a two-track album.
AlbumSpec Album(std::uint32_t id, const std::string& title, std::vector<viewstest::FieldSet> more = {}) {
  AlbumSpec a{id, {{kFieldTitle, 0, title}}};
  for (auto& f : more) a.fields.push_back(f);
  return a;
}

// A page over the whole catalog with the fake link builder; Render gives the output or
// "FAILED <code>: <message>".
class CollectionTest : public vlmtest::IsolatedTest {
 protected:
  // Expected texts are fetched from this library by number, so it has to be loaded first. A fatal
  // failure in SetUp keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }

  void Make(const std::vector<AlbumSpec>& albums) { db_ = viewstest::MakeCatalog(env_.path("music.tkb"), albums); }

  std::string Render(const std::string& tpl, tarvik::CLinkBuilder* links = nullptr,
                     const tarvik::PageExportOptions* options = nullptr) {
    // Each call gets a new collection and a new page, so no selection or count carries over
    // between two templates of one test. The page is given the collection's address, so the
    // collection is declared first and outlives it.
    CDiscCollection collection(db_.Get());
    CCollectionPage page(tpl.data(), int(tpl.size()), links ? links : &links_, plat::TRUE, &collection, options);
    const std::string out = viewstest::RenderPage(page, tpl);
    lastAlbumCount_ = page.AlbumCount();
    lastGroupCount_ = page.GroupCount();
    return out;
  }

  plat::ComPtr<tarvik::CTKDatabase> db_;
  viewstest::FakeLinkBuilder links_;
  std::uint32_t lastAlbumCount_ = 0, lastGroupCount_ = 0;
};

// Gives only the start of a failure text. Callers look for it with rfind(prefix, 0), which can
// match at position 0 alone, so the message after the code stays free.
std::string Failed(plat::HRESULT code) { return plat::Format("FAILED %08X", unsigned(code)); }

TEST_F(CollectionTest, BadAlbumSelectionsEndTheRunWithTheSelectionError) {
  Make({Album(1, "One", {Year(1999)})});
  const char* cases[] = {
      "<tkx:album(top,5)>x</tkx:album>",              // no field
      "<tkx:album(home,5,title)>x</tkx:album>",       // home takes no field
      "<tkx:album(top,1025,year)>x</tkx:album>",      // count above 1024
      "<tkx:album(top,-1,year)>x</tkx:album>",        // not a number
      "<tkx:album(top,,year)>x</tkx:album>",          // empty count
      "<tkx:album(bottom)>x</tkx:album>",             // no count
      "<tkx:album(sideways)>x</tkx:album>",           // no such mode
      "<tkx:album(top,5,year,title)>x</tkx:album>",   // two fields
      "<tkx:album(all,nosuchfield)>x</tkx:album>",    // unknown field
      "<tkx:album(all,title,)>x</tkx:album>",         // empty field name
  };
  // The selection error has a code of its own, different from the template error that unanswered
  // tags give. The catalog holds an album, so an empty catalog cannot be the reason for a failure.
  for (const char* tpl : cases)
    EXPECT_EQ(Render(tpl).rfind(Failed(plat::VLM_E_COLLECTION_SELECTION), 0), 0u) << tpl << " -> " << Render(tpl);
}

TEST_F(CollectionTest, ModesAndFieldNamesIgnoreCaseAndCountZeroSkipsTheBody) {
  Make({Album(1, "One", {Year(1999)}), Album(2, "Two", {Year(2001)})});
  EXPECT_EQ(Render("[<tkx:album(HOME,0)>x</tkx:album>]<tkx:albumcount/>"), "[]0");
  EXPECT_EQ(Render("[<tkx:album(Top,0,Year)>x</tkx:album>]<tkx:albumcount/>"), "[]0");
  EXPECT_EQ(Render("<tkx:album(ALL,YEAR)><tkx:title/>,</tkx:album><tkx:albumcount/>"), "One,Two,2");
  // For the year, top starts at the lowest value: 1999 comes before 2001, so One is chosen, and
  // the final 1 is the album count.
  EXPECT_EQ(Render("<tkx:album(top,1,year)><tkx:title/></tkx:album><tkx:albumcount/>"), "One1");
}

TEST_F(CollectionTest, RankedSelectionsWalkTheValuesForwardOrBackward) {
  // Ratings 20 (A), 50 (B and C, in that order), 80 (D); dates added likewise.
  Make({Album(0xA, "A", {{kFieldRating, 0, 20}, {kFieldDateAdded, 0, 1000}}),
        Album(0xB, "B", {{kFieldRating, 0, 50}, {kFieldDateAdded, 0, 2000}}),
        Album(0xC, "C", {{kFieldRating, 0, 50}, {kFieldDateAdded, 0, 2000}}),
        Album(0xD, "D", {{kFieldRating, 0, 80}, {kFieldDateAdded, 0, 3000}})});
  // Walking backward also turns albums of equal value around: B and C share rating 50 and come out
  // as C, B from the bottom. A count of 10 over four albums simply gives all four, and a count of
  // 2 stops after D and C.
  struct Case {
    const char* tpl;
    const char* out;
  } cases[] = {
      {"<tkx:album(top,10,rating)><tkx:title/></tkx:album>", "ABCD"},
      {"<tkx:album(bottom,10,rating)><tkx:title/></tkx:album>", "DCBA"},
      {"<tkx:album(bottom,2,rating)><tkx:title/></tkx:album>", "DC"},
      // Newest first is what "top" means for the date added.
      {"<tkx:album(top,10,dateadded)><tkx:title/></tkx:album>", "DCBA"},
      {"<tkx:album(bottom,10,dateadded)><tkx:title/></tkx:album>", "ABCD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.tpl), c.out) << c.tpl;
}

TEST_F(CollectionTest, TheDiscsOfOneSetAreOneAlbumInEverySelection) {
  const std::vector<viewstest::FieldSet> set = {{kFieldArtist, 0, "Band"}, {kTotalInSet, 0, 2}};
  // Both discs share title, artist and set size and differ only in id, disc number and rating.
  auto disc = [&](std::uint32_t id, int number, int rating) {
    AlbumSpec a = Album(id, "Double", set);
    a.fields.push_back({kNumInSet, 0, number});
    a.fields.push_back({kFieldRating, 0, rating});
    return a;
  };
  // Disc 2 is stored before disc 1, yet the volume loop below must list 20 ahead of 21, so the
  // order of storing does not decide.
  Make({disc(0x21, 2, 10), disc(0x20, 1, 90), Album(0x30, "Single", {{kFieldRating, 0, 50}})});
  EXPECT_EQ(Render("<tkx:album(all,title)>[<tkx:title/>:<tkx:volume><tkx:cddbid/>,</tkx:volume>]</tkx:album>"),
            "[Double:00000020,00000021,][Single:00000030,]");
  // The set holds the lowest and the highest rating: it is met at both ends, chosen once.
  EXPECT_EQ(Render("<tkx:album(top,10,rating)><tkx:title/>;</tkx:album><tkx:albumcount/>"), "Double;Single;2");
  // From the bottom the walk meets 90 (Double), 50 (Single) and 10 (Double again, skipped). From
  // the top it meets 10, 50 and 90, so the result reads the same both ways and the count is 2, not
  // 3.
  EXPECT_EQ(Render("<tkx:album(bottom,10,rating)><tkx:title/>;</tkx:album><tkx:albumcount/>"), "Double;Single;2");
}

TEST_F(CollectionTest, AllInsideAGroupKeepsTheGroupsAlbumsSortedByEveryField) {
  Make({Album(1, "Zeta", {{kFieldGenre, 0, "Jazz"}, Year(1960)}),
        Album(2, "Alpha", {{kFieldGenre, 0, "Jazz"}, Year(1960)}),
        Album(3, "Mid", {{kFieldGenre, 0, "Jazz"}, Year(1950)}),
        Album(4, "Rocky", {{kFieldGenre, 0, "Rock"}, Year(1940)})});
  // Within Jazz, Mid comes first with 1950, and the tie at 1960 is settled by title, Alpha before
  // Zeta. Rocky is the oldest album but stays out of Jazz. The album count is that of the current
  // group, 3 and then 1, while the group count after the loop is 2.
  EXPECT_EQ(Render("<tkx:group(genre)><tkx:groupfield/>:<tkx:album(all,year,title)><tkx:title/>,</tkx:album>"
                   "(<tkx:albumcount/>) </tkx:group><tkx:groupcount/>"),
            "Jazz:Mid,Alpha,Zeta,(3) Rock:Rocky,(1) 2");
  // A duplicate field is taken once.
  EXPECT_EQ(Render("<tkx:album(all,title,title)><tkx:title/>,</tkx:album>"), "Alpha,Mid,Rocky,Zeta,");
  // The engine passes at most 8 arguments, so an unknown name among them always counts.
  EXPECT_EQ(Render("<tkx:album(all,year,title,genre,label,format,country,nosuchfield)><tkx:title/>,</tkx:album>")
                .rfind(Failed(plat::VLM_E_COLLECTION_SELECTION), 0),
            0u);
}

TEST_F(CollectionTest, GroupsByValueByInitialAndUntypedValuesLast) {
  // One album for each kind of initial: a plain letter, a digit, a name with a leading article,
  // and punctuation. Album c has no genre on purpose, and one genre contains markup to show the
  // escaping.
  Make({Album(1, "a", {{kFieldArtist, 0, "Abba"}, {kFieldGenre, 0, "Pop"}}),
        Album(2, "b", {{kFieldArtist, 0, "10cc"}, {kFieldGenre, 0, "<b>Rock</b>"}}),
        Album(3, "c", {{kFieldArtist, 0, "the Beatles"}}),
        Album(4, "d", {{kFieldArtist, 0, "!!!"}, {kFieldGenre, 0, "Pop"}})});
  const std::string digits = viewstest::English(5629), other = viewstest::English(5628);
  // Initials skip the article; digits and other characters have groups of their own.
  const std::string initials =
      Render("<tkx:group(artist,OVERVIEW)>[<tkx:groupfield/>:<tkx:album(all,title)><tkx:title/></tkx:album>]</tkx:group>");
  // Each group is searched for on its own, so these checks do not fix the order in which the
  // groups appear.
  EXPECT_NE(initials.find("[" + digits + ":b]"), std::string::npos) << initials;
  EXPECT_NE(initials.find("[" + other + ":d]"), std::string::npos) << initials;
  EXPECT_NE(initials.find("[A:a]"), std::string::npos) << initials;
  EXPECT_NE(initials.find("[B:c]"), std::string::npos) << initials;
  // Values are escaped; the album without a genre has the empty value.
  const std::string genres = Render("<tkx:group(genre)>[<tkx:groupfield/>:<tkx:album(all,title)><tkx:title/></tkx:album>]</tkx:group>");
  EXPECT_NE(genres.find("[&lt;b&gt;Rock&lt;/b&gt;:b]"), std::string::npos) << genres;
  EXPECT_NE(genres.find("[Pop:ad]"), std::string::npos) << genres;
  EXPECT_EQ(genres.find("<b>"), std::string::npos);
  // An unknown field gives no groups and no error.
  EXPECT_EQ(Render("[<tkx:group(nosuchfield)>x</tkx:group>]<tkx:groupcount/>"), "[]0");
}

TEST_F(CollectionTest, AlbumPageAndTrackPageOpenTheirAlbumWithoutALoop) {
  Make({Album(0x40, "Solo", {{kFieldTrackCount, 0, 2}, {kFieldTrackTitle, 1, "First"}, {kFieldTrackTitle, 2, "Second"}})});
  CDiscCollection collection(db_.Get());
  plat::ComPtr<tarvik::ICatalogRecord> record;
  // The first argument selects the kind of record: 2 fetches an album here, while the catalog
  // facts test passes 1 for the settings record.
  ASSERT_EQ(db_->GetRecord(2, 0x40, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
  const tarvik::DiscEntry entry{record.Get(), 0x40};
  // RenderPage is not used here, because the page has to be started through RunAlbumPage or
  // RunTrackPage. The callable picks the entry point, and a failed run returns the page's message,
  // which then shows up in the comparison.
  auto run = [&](auto&& call, const std::string& tpl) {
    plat::MemoryFile output;
    CCollectionPage page(tpl.data(), int(tpl.size()), &links_, plat::TRUE, &collection, nullptr, true);
    page.SetOutput(&output);
    const bool ok = call(page);
    const auto bytes = output.Bytes();
    return ok ? std::string(bytes.begin(), bytes.end()) : "FAILED " + page.GetErrorMessage();
  };
  EXPECT_EQ(run([&](CCollectionPage& p) { return p.RunAlbumPage(&entry, 1, nullptr); },
                "<tkx:title/>:<tkx:volume><tkx:track><tkx:tracktitle/>,</tkx:track></tkx:volume>"),
            "Solo:First,Second,");
  // The track argument counts from 0 while the stored fields count from 1: passing 1 selects the
  // title stored under index 2, Second.
  EXPECT_EQ(run([&](CCollectionPage& p) { return p.RunTrackPage(&entry, 1, 1); }, "<tkx:title/>/<tkx:tracktitle/>"),
            "Solo/Second");
}

TEST_F(CollectionTest, AGroupPageKeepsItsAlbumLoopsToTheGroup) {
  Make({Album(1, "In", {{kFieldGenre, 0, "Jazz"}}), Album(2, "Out", {{kFieldGenre, 0, "Rock"}})});
  CDiscCollection collection(db_.Get());
  // The id list holds album 1 only, so the loop over all albums must leave out Out. The title
  // differs from the stored genre Jazz, which shows that groupfield prints the entry's own value,
  // escaped.
  tarvik::GroupEntry group{tarvik::MakeIdList(std::vector<plat::DWORD>{1}), std::string("Jazz & Blues"), 0};
  const std::string tpl = "<tkx:groupfield/>: <tkx:album(all)><tkx:title/></tkx:album>";
  plat::MemoryFile output;
  CCollectionPage page(tpl.data(), int(tpl.size()), &links_, plat::TRUE, &collection, nullptr);
  page.SetOutput(&output);
  ASSERT_TRUE(page.RunGroupPage(group)) << page.GetErrorMessage();
  const auto bytes = output.Bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Jazz &amp; Blues: In");
}

TEST_F(CollectionTest, HomeSelectionsFollowTheHomeView) {
  Make({Album(1, "Never", {{kFieldLastPlayed, 0, 0}}), Album(2, "Old", {{kFieldLastPlayed, 0, 1000}}),
        Album(3, "New", {{kFieldLastPlayed, 0, 5000}}), Album(4, "Viewed")});
  // The order of these calls matters: album 4 is touched last and so leads in view 0. View 3 goes
  // by the last-played field instead, 5000 before 1000, and leaves out the albums where it is 0 or
  // absent.
  db_->TouchRecent(2);
  db_->TouchRecent(4);
  struct Case {
    int view;
    const char* out;
  } cases[] = {{0, "Viewed,Old,"}, {3, "New,Old,"}};
  for (const Case& c : cases) {
    vlmimg::SetHomeView(c.view);
    EXPECT_EQ(Render("<tkx:album(home,10)><tkx:title/>,</tkx:album>"), c.out) << c.view;
  }
  // The home view is set outside the fixture, so it is put back to 0 for whatever runs next in
  // this process.
  vlmimg::SetHomeView(0);
}

TEST_F(CollectionTest, ElapsedTimesAndFileSizesReadAsTheLanguageLibrarySaysThem) {
  const std::int64_t now = 2000000000;
  // Marks the case with no stored time. The loop turns it into a time of 0 instead of subtracting
  // it, which would overflow.
  constexpr std::int64_t kNever = INT64_MIN;
  struct Case {
    std::int64_t ago;  // kNever: no time stored
    std::string text;
  } cases[] = {
      {kNever, viewstest::English(5609)},
      {30, viewstest::English(6155)},
      {-50, viewstest::English(6155)},  // a time in the future
      {119, viewstest::English(6155)},
      {120, plat::FormatPlaceholders(viewstest::English(6160), "2")},
      {3599, plat::FormatPlaceholders(viewstest::English(6160), "59")},
      {3600, viewstest::English(6202)},
      {7200, plat::FormatPlaceholders(viewstest::English(6203), "2")},
      {86400, viewstest::English(6208)},
      {172800, plat::FormatPlaceholders(viewstest::English(6205), "2")},
      {6 * 86400, plat::FormatPlaceholders(viewstest::English(6205), "6")},
      {8 * 86400, "<span style=\"color: red;\">" + plat::FormatPlaceholders(viewstest::English(6205), "8") + "</span>"},
  };
  // The clock is a fixed argument, so the limits can be hit exactly: 119 seconds still read as
  // just now, 120 give 2 minutes, and 3599 give 59 because the division truncates. One hour and
  // one day have texts of their own, and 8 days turn red where 6 do not.
  for (const Case& c : cases)
    EXPECT_EQ(CCollectionPage::FormatElapsed(c.ago == kNever ? 0 : now - c.ago, now), c.text) << c.ago;
  // Above the limit the size is divided by 1048576 and keeps its fraction: 3500000 / 1048576 is
  // exactly 3.337860107421875.
  EXPECT_EQ(CCollectionPage::FormatFileSize(3500000),
            plat::FormatPlaceholders(viewstest::English(5308), "3.337860107421875"));
  // Exactly 1048576 bytes still use the smaller unit, 1048576 / 1024 = 1024. That unit drops the
  // fraction, so 5000 bytes, about 4.88, read as 4.
  EXPECT_EQ(CCollectionPage::FormatFileSize(1048576), plat::FormatPlaceholders(viewstest::English(5610), "1024"));
  EXPECT_EQ(CCollectionPage::FormatFileSize(5000), plat::FormatPlaceholders(viewstest::English(5610), "4"));
}

TEST_F(CollectionTest, CatalogFactsComeFromTheFileAndTheSettingsRecord) {
  Make({Album(1, "One"), Album(2, "Two")});
  {
    plat::ComPtr<tarvik::ICatalogRecord> settings;
    ASSERT_EQ(db_->GetRecord(1, 0, 0, settings.ReleaseAndGetAddressOf()), plat::S_OK);
    // The page measures against the real clock, so the backup is placed 30 seconds back. That
    // leaves about 90 seconds before the text would change at 120. No sync date is stored, so that
    // tag gives the text for a missing time.
    plat::Variant login("me&you"), backup(plat::LONG(std::time(nullptr) - 30));
    ASSERT_EQ(settings->SetField(tarvik::HashFieldName("db_opts\\sync_login"), 0, &login), plat::S_OK);
    ASSERT_EQ(settings->SetField(tarvik::HashFieldName("db_opts\\last_bkp_date"), 0, &backup), plat::S_OK);
    ASSERT_EQ(settings->Save(), plat::S_OK);
  }
  EXPECT_EQ(Render("<tkx:totalvolumes/>|<tkx:lastbackupdate/>|<tkx:zplastsyncdate/>|<tkx:zpusername/>|"
                   "<tkx:if(zpusername)>yes</tkx:if>"),
            "2|" + viewstest::English(6155) + "|" + viewstest::English(5609) + "|me&amp;you|yes");
  EXPECT_EQ(Render("<tkx:datafilename/>"), env_.path("music.tkb").string());
  const std::string size = Render("<tkx:datafilesize/>");
  EXPECT_NE(size, "");
  EXPECT_EQ(Render("<tkx:sitetitle/>"), viewstest::English(5681));
  tarvik::PageExportOptions options;
  options.siteTitle = "My <site>";
  options.customHead = "<meta name=\"x\">";
  // The site title is text and gets escaped, while the custom head is meant as markup and goes out
  // unchanged.
  EXPECT_EQ(Render("<tkx:sitetitle/>|<tkx:customhead/>", nullptr, &options), "My &lt;site&gt;|<meta name=\"x\">");
  // The login is known, so the user's page is linked (through the builder's web link).
  links_.calls.clear();
  // The login reaches the link percent-encoded, with %26 for its ampersand, unlike the HTML
  // escaping used when the same login is shown as text. The calls were cleared first so that only
  // this link is recorded.
  EXPECT_EQ(Render("<tkx:zpweblink>me</tkx:zpweblink>"), "<a href=\"web\">me</a>");
  EXPECT_EQ(links_.calls, std::vector<std::string>{"WebLink https://zephra.halvorne.example/users/me%26you/"});
}

TEST_F(CollectionTest, TagsThatOnlySomePagesAnswerAreUnknownElsewhere) {
  Make({Album(1, "One")});
  struct Case {
    const char* what;
    const char* tpl;
  } cases[] = {
      {"search without saved-query links", "<tkx:search>x</tkx:search>"},
      {"user page without a login", "<tkx:zpweblink>x</tkx:zpweblink>"},
      {"album loop without arguments on live pages", "<tkx:album>x</tkx:album>"},
      {"group loop without arguments on live pages", "<tkx:group>x</tkx:group>"},
      {"group field name on live pages", "<tkx:groupfieldname/>"},
      {"search name outside its loop", "<tkx:searchname/>"},
      {"group title outside a group", "<tkx:groupfield/>"},
      {"a track tag outside an album", "<tkx:tracktitle/>"},
  };
  // These names are in the tag table, otherwise the message would say undefined. The page refuses
  // them because its state or options lack what they need: no login, no open album or group, no
  // style model.
  for (const Case& c : cases) {
    const std::string out = Render(c.tpl);
    EXPECT_EQ(out.rfind(Failed(plat::VLM_E_TEMPLATE), 0), 0u) << c.what << ": " << out;
    EXPECT_NE(out.find("Unknown tag or section"), std::string::npos) << c.what << ": " << out;
  }
}

TEST_F(CollectionTest, ExportStyleVariablesChooseTheDefaultLoops) {
  Make({Album(1, "B", {{kFieldGenre, 0, "Jazz"}, Year(2000)}),
        Album(2, "A", {{kFieldGenre, 0, "Jazz"}, Year(2000)}),
        Album(3, "C", {{kFieldGenre, 0, "Rock"}, Year(1990)})});
  vlmimg::StyleModelPtr model(tarvik::CreateViewStyleDefaults());
  ASSERT_TRUE(model);
  auto setField = [&](const char* name, const char* value) {
    vlmimg::StyleNode* node = vlmimg::FindStyleVariable(name, int(std::strlen(name)), model.get());
    ASSERT_TRUE(node) << name;
    // The node's text is heap memory from the malloc family, so the old string is freed and its
    // replacement made with strdup. A string literal or memory from new would not match a later
    // free.
    std::free(node->text);
    node->text = strdup(value);
  };
  setField("v4_groupfield", "genre");
  setField("v4_sortfield1", "year");
  setField("v4_sortfield2", "title");
  tarvik::PageExportOptions options;
  options.styleModel = model.get();
  // With no arguments, the loops take their fields from the style variables set above: groups by
  // genre, albums by year and then title. A and B tie at 2000, so the title puts A first. Without
  // the style model the same bare loops are template errors.
  EXPECT_EQ(Render("<tkx:groupfieldname/>: <tkx:group>[<tkx:groupfield/>:<tkx:album><tkx:title/></tkx:album>]</tkx:group>",
                   nullptr, &options),
            "genre: [Jazz:AB][Rock:C]");
}

TEST_F(CollectionTest, FieldNamesAreLowerCaseExceptTheUsersOwn) {
  Make({Album(1, "One")});
  EXPECT_EQ(Render("<tkx:fieldname(genre)/>|<tkx:fieldname(ARTISTSORT)/>"),
            plat::AsciiLowered(viewstest::English(5334)) + "|" + plat::AsciiLowered(viewstest::English(5330)));
  EXPECT_EQ(Render("<tkx:fieldname(nosuchfield)/>").rfind("FAILED", 0), 0u);
}

TEST_F(CollectionTest, SavedQueriesAreListedOnLivePages) {
  Make({Album(1, "One")});
  vlmimg::ResetDataFolders();
  vlmimg::InitDataFolders(plat::TRUE);
  std::string folder;
  vlmimg::GetQueriesFolder(folder);
  ASSERT_FALSE(folder.empty());
  // Only the first of these four entries may be listed. The others each break one condition: a
  // leading dot, another extension, and a directory in place of a file.
  vlmtest::WriteFile(std::filesystem::path(folder) / "Best <of>.tkq", "q");
  vlmtest::WriteFile(std::filesystem::path(folder) / ".hidden.tkq", "q");
  vlmtest::WriteFile(std::filesystem::path(folder) / "notes.txt", "q");
  std::filesystem::create_directories(std::filesystem::path(folder) / "folder.tkq");
  // The real link builder is needed, because with the fake one the search tag is not answered at
  // all.
  tarvik::CBrowseLinkBuilder browse(db_.Get(), nullptr, nullptr);
  const std::string out = Render("<tkx:search>[<tkx:searchname/>|<tkx:searchlink>go</tkx:searchlink>]</tkx:search>", &browse);
  EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
  EXPECT_NE(out.find("[Best &lt;of&gt;|"), std::string::npos) << out;
  EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
  EXPECT_EQ(out.find("notes"), std::string::npos) << out;
  EXPECT_EQ(out.find("folder"), std::string::npos) << out;
  vlmimg::ResetDataFolders();
}

TEST_F(CollectionTest, PagesOnSeveralThreadsSortAtTheSameTime) {
  std::vector<AlbumSpec> albums;
  // Titles run down from T999 to T940 as ids go up, so title order is the reverse of storing
  // order. Years repeat every seven albums, 1990 to 1996, which leaves ties for the title to
  // settle.
  for (std::uint32_t i = 1; i <= 60; ++i)
    albums.push_back(Album(i, "T" + std::to_string(1000 - i), {Year(std::int32_t(1990 + i % 7))}));
  Make(albums);
  // The fixture's own handle is closed before the lambda opens the same file again for each run.
  db_->Close(false);
  // Each thread opens its own database object, as the protocol's workers do.
  auto render = [this](const std::string& tpl) {
    auto db = tarvik::CTKDatabase::Make();
    if (plat::FAILED(db->Open(env_.path("music.tkb").string(), true, false))) return std::string("open failed");
    CDiscCollection collection(db.Get());
    viewstest::FakeLinkBuilder links;
    CCollectionPage page(tpl.data(), int(tpl.size()), &links, plat::TRUE, &collection, nullptr);
    return viewstest::RenderPage(page, tpl);
  };
  const std::string byYear = "<tkx:album(all,year,title)><tkx:year/>:<tkx:title/>,</tkx:album>";
  const std::string byTitle = "<tkx:album(all,title)><tkx:title/>,</tkx:album>";
  const std::string expectYear = render(byYear), expectTitle = render(byTitle);
  // A failed open returns a plain text, which would compare equal in every run. Checking that the
  // reference starts with the lowest year and a title rules that out.
  ASSERT_EQ(expectYear.rfind("1990:T", 0), 0u) << expectYear;
  std::vector<std::future<std::string>> runs;
  // The async policy forces a thread for each run, where the default one could defer the work to
  // get(). Odd runs sort by year and title, even ones by title alone, so sort fields shared
  // between threads would show as a wrong order.
  for (int i = 0; i < 8; ++i) runs.push_back(std::async(std::launch::async, render, i % 2 ? byYear : byTitle));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(runs[std::size_t(i)].get(), i % 2 ? expectYear : expectTitle) << i;
}

}  // namespace
