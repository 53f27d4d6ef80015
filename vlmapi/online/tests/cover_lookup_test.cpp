// The cover and review lookup against the signed-REST item server of tests/netserver.
#include "vlmapi/cover_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "plat/registry/app_profile.h"
#include "plat/resources/resources.h"
#include "rest_server.h"
#include "vlmapi/cover_options_dlg.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/progress_dlg.h"
#include "vlmapi/xml_reader.h"
#include "vlmimg/dib.h"
#include "vlmimg/host_app.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"
#include "test_jpeg.h"

namespace vlmapi {
namespace {

VLM_USE_QT_APPLICATION();

using vlmtest::HttpFault;
using vlmtest::HttpReply;
using vlmtest::RestItem;
using vlmtest::RestItemServer;

constexpr char kKeyId[] = "AKIDTEST0123456789AB";
// The scripted server gets the same pair as the lookup and checks signatures with it. The worker
// test also searches the transcript for this text.
constexpr char kKey[] = "test-signing-key-0123456789abcdefghijklm";
// Goes into the item answers as their XML namespace. One test below passes an empty one instead.
constexpr char kNs[] = "urn:test:items:2011-08-01";
constexpr std::time_t kFixedNow = 1797269600;  // 2026-12-14T17:33:20Z

class TestHost : public vlmimg::IHostApp {
 public:
  TestHost() { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_{"Velmorin"};
};

using onlinetest::MakeJpeg;

// Labels any bytes as image/jpeg, so the GIF and text cases can be refused only for their content
// and not for their declared type.
HttpReply Picture(std::string bytes) { return HttpReply::Text(std::move(bytes), "image/jpeg"); }

// Records every status text it is given.
struct RecordingSink : StatusSink {
  RecordingSink() : StatusSink(nullptr, 0, plat::FALSE) {}
  // Keeps the texts in the order they were reported, which lets the tests check which came first
  // and how often one appeared.
  void Report(const char* text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

// Registers a host with its own profile around each test. TearDown takes it out again before host_
// is destroyed, so no pointer to a dead object stays registered.
class CoverLookupTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // Status texts are compared with LoadString results, so the text library has to be loaded
    // before a test body runs.
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    RegisterHostApp(&host_);
  }
  void TearDown() override { RegisterHostApp(nullptr); }

  CoverServiceAccount Account(const RestItemServer& server, const std::string& key = kKey) {
    // The scheme is spelled out because a bare host name would be requested over https, while
    // these tests give the server's address with http.
    return {"http://" + server.Host(), kKeyId, key};
  }
  // Gives a lookup ready to run against the server. Tests then change single members, such as the
  // key, the host or the settings, before they start it.
  CCoverLookup Lookup(const RestItemServer& server, std::string artist, std::string title) {
    CCoverLookup lookup;
    lookup.artist = std::move(artist);
    lookup.title = std::move(title);
    lookup.account = Account(server);
    // The time goes into the request and its signature. A fixed clock keeps both the same in every
    // run.
    lookup.clock = [] { return kFixedNow; };
    // One second per request bounds the stalled cases, which would otherwise wait much longer.
    lookup.timeoutMs = 1000;
    std::strcpy(lookup.network.userAgent, "Velmorin 6.0");
    return lookup;
  }

  TestHost host_;
};

// --- Keywords and titles -------------------------------------------------------------------------

TEST(CoverKeywords, WordsOfArtistKeywordsAndTitle) {
  // Words are joined by single blanks in the order artist, extra keywords, title, and each text
  // has its own limit. In "Vol Volume PART the A x1 ... x7" the five stop words are dropped before
  // counting, so x1 to x6 fill the title's six places and x7 falls away.
  struct Case {
    const char* name;
    const char* artist;
    const char* keywords;
    const char* title;
    const char* want;
  } cases[] = {
      {"initials are left out and a parenthesis ends the title", "J. S. Bach", "", "Cello Suites (Complete)",
       "Bach Cello Suites"},
      {"the artist's article goes", "The Band", "", "", "Band"},
      {"a title gives at most six words", "", "", "one two three four five six seven", "one two three four five six"},
      {"an artist gives at most five words", "a1 b2 c3 d4 e5 f6", "", "", "a1 b2 c3 d4 e5"},
      {"stop words do not count against the limit", "", "", "Vol Volume PART the A x1 x2 x3 x4 x5 x6 x7",
       "x1 x2 x3 x4 x5 x6"},
      {"extra keywords sit between artist and title", "Miles Davis", "live", "Kind of Blue", "Miles Davis live Kind of Blue"},
      {"a parenthesis before any word does not end the text", "", "", "(Live) At Leeds", "Live At Leeds"},
      {"apostrophes and underscores belong to words", "Guns N' Roses", "", "Don't_Cry", "Guns N' Roses Don't_Cry"},
      {"a lone capital without a point is a word", "", "", "X Factor", "X Factor"},
      {"letters beyond ASCII are letters", "Anton\xC3\xADn Dvo\xC5\x99\xC3\xA1k", "", "Symphony 9",
       "Anton\xC3\xADn Dvo\xC5\x99\xC3\xA1k Symphony 9"},
      {"punctuation only gives nothing", "...", "", "- / -", ""},
      {"null texts give nothing", nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Old text in the output shows that it is replaced, also when no word is found.
    std::string out = "stale";
    BuildCoverKeywords(c.artist, c.keywords, c.title, 0, &out);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(CoverKeywords, ItemTitlesMustShareAWordWithTheAlbum) {
  // One shared word is enough, and case doesn't matter. "The Wall" gives only "Wall" and "The
  // Division Bell" gives "Division" and "Bell", so they don't meet. An empty list meets any other.
  struct Case {
    const char* item;
    const char* album;
    bool meet;
  } cases[] = {
      {"Abbey Road", "Abbey Road (Remastered)", true},
      {"Live", "Abbey Road (Remastered)", false},
      {"ABBEY road", "abbey ROAD", true},
      {"", "Abbey Road", true},             // no words on one side: nothing to disagree with
      {"The", "Abbey Road", true},          // "the" is no word of a title
      {"The Wall", "The Division Bell", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> a, b;
    SplitTitleWords(c.item, 0, &a);
    SplitTitleWords(c.album, 0, &b);
    EXPECT_EQ(WordListsMeet(a, b), c.meet) << c.item << " / " << c.album;
  }
  // The article and the initial with its point are both dropped, which leaves two words.
  std::vector<std::string> words;
  SplitTitleWords("The J. Geils Band", 0, &words);
  EXPECT_EQ(words, (std::vector<std::string>{"Geils", "Band"}));
}

// --- Settings and stores -------------------------------------------------------------------------

TEST_F(CoverLookupTest, SettingsReadWithDefaultsAndRangesUnderThePindrelProfile) {
  CoverSearchSettings s;
  // A value other than the default shows that loading writes the member even when the profile
  // holds nothing. The account below is filled beforehand for the same reason.
  s.store = 4;
  LoadCoverSearchSettings(&s);
  EXPECT_EQ(s.store, 0);
  EXPECT_EQ(s.coverSize, 0);
  EXPECT_EQ(s.getDescriptions, 1);
  EXPECT_EQ(s.autoQuery, 1);
  CoverServiceAccount account{"x", "y", "z"};
  LoadCoverServiceAccount(&account);
  EXPECT_FALSE(account.Complete()) << "no account until the user enters one";
  EXPECT_EQ(account.host + account.keyId + account.key, "");

  // A store counts from 0 to 5 and a cover size from 0 to 2; anything else reads as 0. Each value
  // is judged alone: with store 9 and size 1 the store falls back and the size stays.
  struct Case {
    int storeValue, sizeValue;
    int store, size;
  } cases[] = {{3, 2, 3, 2}, {9, 1, 0, 1}, {-1, 5, 0, 0}, {5, -2, 5, 0}};
  for (const Case& c : cases) {
    {
      // Switches the profile name for this block only. The block has to end before the settings
      // are loaded, because the loader must find the other profile by itself.
      const plat::ScopedProfileName pindrel(host_.Profile(), "Pindrel");
      host_.Profile().WriteProfileInt("AmazonSearch", "AwsServer", c.storeValue);
      host_.Profile().WriteProfileInt("AmazonSearch", "CoverSize", c.sizeValue);
      host_.Profile().WriteProfileInt("AmazonSearch", "GetDescriptions", 0);
    }
    LoadCoverSearchSettings(&s);
    EXPECT_EQ(s.store, c.store) << c.storeValue;
    EXPECT_EQ(s.coverSize, c.size) << c.sizeValue;
    EXPECT_EQ(s.getDescriptions, 0);
  }
  EXPECT_EQ(host_.Profile().GetProfileName(), "Velmorin") << "the profile name is put back";

  // The values stand for store, cover size, descriptions and automatic query, in that order.
  s = {2, 1, 0, 1};
  SaveCoverSearchSettings(&s);
  SaveCoverServiceAccount({"h.example", "KID", "secret"});
  CoverSearchSettings back;
  LoadCoverSearchSettings(&back);
  EXPECT_EQ(back.store, 2);
  EXPECT_EQ(back.coverSize, 1);
  EXPECT_EQ(back.getDescriptions, 0);
  LoadCoverServiceAccount(&account);
  EXPECT_TRUE(account.Complete());
  EXPECT_EQ(account.key, "secret");
  // The default of -7 comes back, as an unsigned number, only if the entry is absent under the
  // host's own name.
  EXPECT_EQ(host_.Profile().GetProfileInt("AmazonSearch", "AwsServer", -7), -7u) << "not in the program's own profile";
}

TEST_F(CoverLookupTest, StoreTableNamesAndHashes) {
  const CoverStore* rows = nullptr;
  // ASSERT and not EXPECT, because the loop below indexes rows up to 5.
  ASSERT_EQ(GetCoverStores(&rows), 6);
  EXPECT_EQ(GetCoverStoreCount(), 6);
  const char* names[] = {"United States", "United Kingdom", "Germany", "Japan", "France", "Canada"};
  for (int i = 0; i < 6; ++i) {
    std::string name;
    GetCoverStoreName(i, &name);
    EXPECT_EQ(name, names[i]);
    EXPECT_NE(GetCoverStoreHash(i), 0u);
    EXPECT_EQ(GetCoverStoreHash(i), HashCoverHost(rows[i].storeHost));
    // Hashes have to differ from each other, since a lookup reports the store its cover came from
    // by hash alone.
    for (int j = 0; j < i; ++j) EXPECT_NE(GetCoverStoreHash(i), GetCoverStoreHash(j)) << i << " " << j;
  }
  // An index just below, just above and far beyond the table gives hash 0 and an empty name, which
  // replaces the old text.
  for (int bad : {-1, 6, 99}) {
    EXPECT_FALSE(IsValidCoverStore(bad));
    EXPECT_EQ(GetCoverStoreHash(bad), 0u);
    std::string name = "stale";
    GetCoverStoreName(bad, &name);
    EXPECT_EQ(name, "");
  }
  EXPECT_EQ(HashCoverHost(nullptr), 0u);
  EXPECT_EQ(HashCoverHost(""), 0u);
  // Each step multiplies the hash by 33 and adds the next byte: "a" gives 97 and "ab" gives 97 *
  // 33 + 98 = 3299.
  EXPECT_EQ(HashCoverHost("ab"), 97u * 33u + 98u);
  CoverSearchSettings s;
  // SetStore returns the store now in force, so an unknown index comes back as 0.
  EXPECT_EQ(s.SetStore(9), 0);
  EXPECT_EQ(s.SetStore(5), 5);
  EXPECT_EQ(s.GetStoreHash(), GetCoverStoreHash(5));
}

// --- Signed requests -----------------------------------------------------------------------------

TEST_F(CoverLookupTest, SignedUrlWithAFixedClockAndKey) {
  const CoverServiceAccount account{"http://127.0.0.1:8080", kKeyId, kKey};
  const auto request = BuildItemSearchByKeywords("Bach Cello Suites", plat::FALSE, account, 1,
                                                 "ItemAttributes,Tracks,Images", kFixedNow);
  // Parameters stand in byte order of their names, which puts "AWS" before "Ass" because
  // upper-case letters sort first. Blanks become %20 and commas %2C. The signature covers this
  // exact text, so another order or escaping would give a different one.
  const std::string query =
      "AWSAccessKeyId=AKIDTEST0123456789AB&AssociateTag=velmorinshop-20&ItemPage=1"
      "&Keywords=Bach%20Cello%20Suites&Operation=ItemSearch&ResponseGroup=ItemAttributes%2CTracks%2CImages"
      "&SearchIndex=Music&Service=AWSECommerceService&Timestamp=2026-12-14T17%3A33%3A20Z&Version=2011-08-01";
  EXPECT_EQ(CoverStringToSign(*request), "GET\n127.0.0.1:8080\n/onca/xml\n" + query);
  // Computed apart from the library's signer, with the trailing line feed nowhere in the URL.
  std::string sig = RestItemServer::Sign(kKey, CoverStringToSign(*request));
  // The signature can contain +, = and /, which have a meaning of their own in a URL. They are
  // escaped here by hand, apart from the code under test.
  std::string escaped;
  for (char c : sig) escaped += c == '+' ? "%2B" : c == '=' ? "%3D" : c == '/' ? "%2F" : std::string(1, c);
  const std::string url = SignCoverRequest(*request, account);
  EXPECT_EQ(url, "http://127.0.0.1:8080/onca/xml?" + query + "&Signature=" + escaped);
  EXPECT_EQ(url.find("%0A"), std::string::npos);
  EXPECT_EQ(url.find('\n'), std::string::npos);

  // Bare host names go out over https.
  EXPECT_EQ(SignCoverRequest(*request, {"items.example", kKeyId, kKey}).rfind("https://", 0), 0u);
  // TRUE chooses the classical index, and a null response group leaves the parameter out
  // altogether.
  const auto classical = BuildItemSearchByKeywords("x", plat::TRUE, account, 2, nullptr, kFixedNow);
  EXPECT_EQ(classical->params.at("SearchIndex"), "Classical");
  EXPECT_EQ(classical->params.at("ItemPage"), "2");
  EXPECT_EQ(classical->params.count("ResponseGroup"), 0u);
}

TEST_F(CoverLookupTest, RequestBuildersAddTheirParameters) {
  const CoverServiceAccount account{"items.example", kKeyId, kKey};
  using Params = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::unique_ptr<CoverRequest> request;
    // The loop adds the common parameters and compares whole maps, so a parameter too many fails
    // as well as a missing one.
    Params own;  // besides the five common ones
  };
  // Values are held already escaped: "a&b=c" is stored as "a%26b%3Dc". The lookups by UPC and by
  // id pass a null and an empty response group, and neither gets the parameter.
  Case cases[] = {
      {"search by keywords", BuildItemSearchByKeywords("a&b=c", plat::FALSE, account, 3, "Images", kFixedNow),
       {{"Keywords", "a%26b%3Dc"}, {"ItemPage", "3"}, {"Operation", "ItemSearch"}, {"SearchIndex", "Music"},
        {"ResponseGroup", "Images"}}},
      {"search by artist", BuildItemSearchByArtist("AC/DC", plat::TRUE, account, 1, "A,B", kFixedNow),
       {{"Artist", "AC%2FDC"}, {"ItemPage", "1"}, {"Operation", "ItemSearch"}, {"SearchIndex", "Classical"},
        {"ResponseGroup", "A%2CB"}}},
      {"lookup by UPC", BuildItemLookupByUpc("0724384", plat::FALSE, account, nullptr, kFixedNow),
       {{"IdType", "UPC"}, {"ItemId", "0724384"}, {"Operation", "ItemLookup"}, {"SearchIndex", "Music"}}},
      {"lookup by id", BuildItemLookupById("B00&x", account, "", kFixedNow),
       {{"ItemId", "B00%26x"}, {"Operation", "ItemLookup"}}},
  };
  for (const Case& c : cases) {
    Params want = c.own;
    want["AWSAccessKeyId"] = kKeyId;
    want["AssociateTag"] = "velmorinshop-20";
    want["Version"] = "2011-08-01";
    want["Service"] = "AWSECommerceService";
    want["Timestamp"] = "2026-12-14T17%3A33%3A20Z";
    EXPECT_EQ(c.request->params, want) << c.name;
    EXPECT_EQ(c.request->host, "items.example") << c.name;
  }
}

TEST_F(CoverLookupTest, TheScriptedServerAcceptsTheSignedSearchAndRefusesAWrongKey) {
  struct Case {
    const char* name;
    std::string key;
    bool accepted;
  } cases[] = {{"right key", kKey, true}, {"wrong key", "another-key", false}};
  for (const Case& c : cases) {
    // A new server for each case starts with an empty list of searches, so the count of one below
    // belongs to this case.
    RestItemServer server(kKeyId, kKey);
    CCoverLookup lookup = Lookup(server, "J. S. Bach", "Cello Suites (Complete)");
    lookup.account.key = c.key;
    std::string transcript;
    // Both keys end in E_FAIL, the right one because the answer has no items. Only the signature
    // check recorded by the server tells the two apart.
    EXPECT_EQ(FetchCoverAndReview(&lookup, &transcript, nullptr), plat::E_FAIL) << c.name << " (no items)";
    const auto searches = server.searches();
    ASSERT_EQ(searches.size(), 1u) << c.name;
    EXPECT_EQ(searches[0].signatureOk, c.accepted) << c.name << ": " << searches[0].why;
    EXPECT_EQ(searches[0].params.at("Keywords"), "Bach%20Cello%20Suites") << c.name;
    EXPECT_EQ(searches[0].params.at("ResponseGroup"), "ItemAttributes%2CTracks%2CImages%2CEditorialReview");
    EXPECT_NE(transcript.find("Connecting to 127.0.0.1"), std::string::npos) << transcript;
  }
}

// --- The lookup ----------------------------------------------------------------------------------

TEST_F(CoverLookupTest, CoversAndReviewsFromTheItems) {
  const std::string jpeg = MakeJpeg(32, 24);
  struct Case {
    const char* name;
    // 0 asks for the large picture, 1 for the medium and 2 for the small one.
    int coverSize;
    bool autoQuery;
    std::vector<RestItem> items;           // image URLs "good"/"gif"/... name server pictures
    plat::HRESULT result;
    std::string picture;                   // fetched picture name, or empty for no cover
    std::string itemId;
    std::string review;
    std::vector<std::string> imagesAsked;  // in order
  };
  // One byte over the limit, the smallest size that has to be refused.
  const std::string big(kMaxCoverBytes + 1, 'x');
  // Each case gives the items in the order of the answer and the pictures expected to be asked
  // for. In the carry-over case "good-LargeImage" is asked for once only: the second item has no
  // id and is passed over before its picture is requested. The third then wins with an empty
  // review, not the "first" of item B008.
  Case cases[] = {
      {"the small picture, reported as size 3", 2, true,
       {{"Abbey Road", "B001", "good", "<b>Great</b> record &#38; more"}}, plat::S_OK, "good-SmallImage", "B001",
       "Great record & more", {"good-SmallImage"}},
      {"an item with another title is skipped", 0, true,
       {{"Live", "B000", "other", ""}, {"Abbey Road", "B002", "good", ""}}, plat::S_OK, "good-LargeImage", "B002", "",
       {"good-LargeImage"}},
      {"a GIF stand-in is refused and the next item tried", 1, true,
       {{"Abbey Road", "B003", "gif", ""}, {"Abbey Road", "B004", "good", ""}}, plat::S_OK, "good-MediumImage",
       "B004", "", {"gif-MediumImage", "good-MediumImage"}},
      {"bytes that are no JPEG are refused", 0, true,
       {{"Abbey Road", "B005", "fakejpeg", ""}, {"Abbey Road", "B005", "text", ""}}, plat::E_FAIL, "", "", "",
       {"fakejpeg-LargeImage", "text-LargeImage"}},
      {"a picture over the size cap is refused", 0, true, {{"Abbey Road", "B006", "huge", ""}}, plat::E_FAIL, "", "",
       "", {"huge-LargeImage"}},
      {"an answer other than 200 is refused", 0, true, {{"Abbey Road", "B007", "missing", ""}}, plat::E_FAIL, "", "",
       "", {"missing-LargeImage"}},
      {"nothing of an earlier item carries over", 0, true,
       {{"Abbey Road", "B008", "gif", "<p>first</p>"}, {"Abbey Road", "", "good", ""},
        {"Abbey Road", "B009", "good", ""}},
       plat::S_OK, "good-LargeImage", "B009", "", {"gif-LargeImage", "good-LargeImage"}},
      {"review only: no picture is fetched", 0, false, {{"Live", "", "", "<i>no</i>"}, {"Abbey Road", "B010", "good", "Fine&#33;"}},
       plat::S_OK, "", "B010", "Fine!", {}},
      {"review only without reviews fails", 0, false, {{"Abbey Road", "B011", "good", ""}}, plat::E_FAIL, "", "", "",
       {}},
  };
  for (const Case& c : cases) {
    RestItemServer server(kKeyId, kKey);
    server.SetImage("good-SmallImage", Picture(jpeg));
    server.SetImage("good-MediumImage", Picture(jpeg));
    server.SetImage("good-LargeImage", Picture(jpeg));
    server.SetImage("gif-LargeImage", Picture("GIF89a\x01\x00\x01\x00"));
    server.SetImage("gif-MediumImage", Picture("GIF89a\x01\x00\x01\x00"));
    // Begins with the bytes of a real JPEG and goes on with filler, so a check of the first bytes
    // lets it through and the refusal has to come from the rest.
    server.SetImage("fakejpeg-LargeImage", Picture(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300, 'j')));
    server.SetImage("text-LargeImage", Picture("not a picture at all"));
    server.SetImage("huge-LargeImage", Picture(big));
    // The body is a good JPEG, so the status of 404 is the only reason to refuse it.
    HttpReply gone = Picture(jpeg);
    gone.status = 404;
    server.SetImage("missing-LargeImage", gone);
    // The table holds bare names, because the server's address is known only once it runs. Empty
    // names stay empty and stand for an item without a picture.
    std::vector<RestItem> items = c.items;
    for (RestItem& item : items)
      if (!item.imageUrl.empty()) item.imageUrl = server.ImageUrl(item.imageUrl);
    // Set after the pictures' addresses are filled in, since the answer carries them as text.
    server.SetSearchReply(HttpReply::Text(vlmtest::ItemSearchXml(items, kNs), "text/xml"));

    CCoverLookup lookup = Lookup(server, "The Beatles", "Abbey Road (Remastered)");
    lookup.settings.coverSize = c.coverSize;
    lookup.settings.autoQuery = c.autoQuery;
    lookup.settings.store = 3;
    RecordingSink sink;
    std::string transcript;
    EXPECT_EQ(FetchCoverAndReview(&lookup, &transcript, &sink), c.result) << c.name;
    // Compares order and count too, so a picture fetched twice or one asked for needlessly fails
    // the case.
    EXPECT_EQ(server.imageRequests(), c.imagesAsked) << c.name;
    EXPECT_EQ(lookup.itemId, c.itemId) << c.name;
    EXPECT_EQ(lookup.review, c.review) << c.name;
    ASSERT_EQ(server.searches().size(), 1u);
    EXPECT_TRUE(server.searches()[0].signatureOk) << c.name;
    // Without a picture, both the file name and the size have to show that there is none, also
    // when a review was found.
    if (c.picture.empty()) {
      EXPECT_EQ(lookup.coverFile, "") << c.name;
      EXPECT_EQ(lookup.coverSize, 0) << c.name;
    } else {
      // The checks below read the file by this name, so an empty one ends the test here.
      ASSERT_FALSE(lookup.coverFile.empty()) << c.name;
      EXPECT_EQ(vlmtest::ReadFile(lookup.coverFile), jpeg) << c.name;
      const std::filesystem::path file(lookup.coverFile);
      // The file's name begins with "vlm", and its folder lies directly under the temporary
      // directory, open to its owner only.
      EXPECT_EQ(file.filename().string().rfind("vlm", 0), 0u) << file;
      struct stat st{};
      ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u) << "a private folder";
      EXPECT_EQ(file.parent_path().parent_path(), std::filesystem::temp_directory_path()) << file;
      // The reported size is the setting plus one, which keeps 0 free for "no cover": the small
      // picture, setting 2, is reported as 3.
      EXPECT_EQ(lookup.coverSize, c.coverSize + 1) << c.name;
      EXPECT_EQ(lookup.storeHash, GetCoverStoreHash(3)) << c.name;
    }
    // Status: what is wanted first, the download before the first picture.
    ASSERT_FALSE(sink.texts.empty()) << c.name;
    EXPECT_EQ(sink.texts[0], plat::LoadString(c.autoQuery ? IDS_COVER_WANTED : IDS_COVER_REVIEW_ONLY)) << c.name;
    // The download text is reported once for the whole lookup. In the GIF case two pictures are
    // requested and the text still appears only once.
    const std::size_t downloads =
        std::count(sink.texts.begin(), sink.texts.end(), plat::LoadString(IDS_COVER_DOWNLOADING));
    EXPECT_EQ(downloads, c.imagesAsked.empty() ? 0u : 1u) << c.name;
  }
}

TEST_F(CoverLookupTest, ImagesOnlyFromWebUrls) {
  const std::string jpeg = MakeJpeg(8, 8);
  // A local file, another protocol, a script, a path without a host and a web address with an
  // empty host. Each sits in an otherwise matching item, so only the address can stop the fetch.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x.jpg", "javascript:alert(1)", "/images/good",
                          "http:///nohost.jpg"}) {
    RestItemServer server(kKeyId, kKey);
    server.SetImage("good-LargeImage", Picture(jpeg));
    server.SetSearchReply(HttpReply::Text(vlmtest::ItemSearchXml({{"Abbey Road", "B1", url, ""}}, kNs), "text/xml"));
    CCoverLookup lookup = Lookup(server, "The Beatles", "Abbey Road");
    // Both the transcript and the status sink may be null, and the lookup runs without them.
    EXPECT_EQ(FetchCoverAndReview(&lookup, nullptr, nullptr), plat::E_FAIL) << url;
    EXPECT_TRUE(server.imageRequests().empty()) << url;
    EXPECT_EQ(lookup.coverFile, "") << url;
  }
}

TEST_F(CoverLookupTest, RefusalsBeforeAnyRequest) {
  // One server for all cases: the check after the loop shows that none of them sent a search.
  RestItemServer server(kKeyId, kKey);
  EXPECT_EQ(FetchCoverAndReview(nullptr, nullptr, nullptr), plat::E_INVALIDARG);

  // A missing account, an unusable host and a lack of keywords have different results where the
  // caller can act on them. "(...)" with an empty artist leaves no words to search for and gives
  // the general failure.
  struct Case {
    const char* name;
    CoverServiceAccount account;
    const char* title;
    plat::HRESULT result;
  } cases[] = {
      {"no account", {"", "", ""}, "Abbey Road", COVER_E_NO_ACCOUNT},
      {"no key", {"http://" + server.Host(), kKeyId, ""}, "Abbey Road", COVER_E_NO_ACCOUNT},
      {"a host with a path", {"http://" + server.Host() + "/evil?x=", kKeyId, kKey}, "Abbey Road", COVER_E_BAD_HOST},
      {"a host with a blank", {"items example", kKeyId, kKey}, "Abbey Road", COVER_E_BAD_HOST},
      {"no keywords", {"http://" + server.Host(), kKeyId, kKey}, "(...)", plat::E_FAIL},
  };
  for (const Case& c : cases) {
    CCoverLookup lookup = Lookup(server, "", c.title);
    // Replaces the working account that Lookup filled in.
    lookup.account = c.account;
    RecordingSink sink;
    std::string transcript;
    EXPECT_EQ(FetchCoverAndReview(&lookup, &transcript, &sink), c.result) << c.name;
    // A missing account is the case the user can put right, so it must give exactly one status
    // text, and the transcript has to contain the same text.
    if (c.result == COVER_E_NO_ACCOUNT) {
      ASSERT_EQ(sink.texts.size(), 1u) << c.name;
      EXPECT_EQ(sink.texts[0], plat::LoadString(IDS_COVER_NO_ACCOUNT));
      EXPECT_NE(sink.texts[0].find("key"), std::string::npos) << "a clear message, not an empty one";
      EXPECT_NE(transcript.find(sink.texts[0]), std::string::npos) << c.name;
    }
  }
  EXPECT_TRUE(server.searches().empty());
}

// Each case breaks one step, either the search or the picture, and leaves the other normal. The
// answer names a single item, so a failed picture fails the whole lookup. The chunked reply shows
// that an unusual but valid transfer still succeeds.
TEST_F(CoverLookupTest, FaultsEndWithinTheTimeOut) {
  const std::string jpeg = MakeJpeg(8, 8);
  struct Case {
    const char* name;
    std::function<HttpReply()> search;  // null: the normal item answer
    HttpFault imageFault;
    bool unusedPort;
    plat::HRESULT result;
  } cases[] = {
      {"search stalls", [] { HttpReply r; r.fault = HttpFault::Stall; return r; }, HttpFault::None, false,
       plat::E_FAIL},
      {"search closes at once", [] { HttpReply r; r.fault = HttpFault::CloseAtOnce; return r; }, HttpFault::None,
       false, plat::E_FAIL},
      {"search answers garbage", [] { HttpReply r; r.fault = HttpFault::Garbage; return r; }, HttpFault::None, false,
       plat::E_FAIL},
      {"search answers 500", [] { HttpReply r = HttpReply::Text("oops"); r.status = 500; return r; },
       HttpFault::None, false, plat::E_FAIL},
      {"search answers no XML", [] { return HttpReply::Text("<html><body>down", "text/html"); }, HttpFault::None,
       false, plat::E_FAIL},
      {"search answers another document", [] { return HttpReply::Text("<Other/>", "text/xml"); }, HttpFault::None,
       false, plat::E_FAIL},
      {"nobody listens", nullptr, HttpFault::None, true, plat::E_FAIL},
      {"picture stalls", nullptr, HttpFault::Stall, false, plat::E_FAIL},
      {"picture resets midway", nullptr, HttpFault::ResetMidReply, false, plat::E_FAIL},
      {"picture cut short", nullptr, HttpFault::LongerLength, false, plat::E_FAIL},
      {"picture chunked is fine", nullptr, HttpFault::Chunked, false, plat::S_OK},
  };
  for (const Case& c : cases) {
    RestItemServer server(kKeyId, kKey);
    HttpReply picture = Picture(jpeg);
    picture.fault = c.imageFault;
    server.SetImage("p-LargeImage", picture);
    // A search reply from the case replaces the item answer entirely, so those cases never reach a
    // picture.
    if (c.search) server.SetSearchReply(c.search());
    else server.SetSearchReply(HttpReply::Text(
             vlmtest::ItemSearchXml({{"Abbey Road", "B1", server.ImageUrl("p"), ""}}, kNs), "text/xml"));
    CCoverLookup lookup = Lookup(server, "The Beatles", "Abbey Road");
    // The server still runs, but the lookup is pointed at a port where nobody listens, so the
    // connection itself fails.
    if (c.unusedPort) lookup.account.host = "http://127.0.0.1:" + std::to_string(vlmtest::UnusedLoopbackPort());
    EXPECT_EQ(FetchCoverAndReview(&lookup, nullptr, nullptr), c.result) << c.name;
    // A stalled picture never comes: the lookup's own time-out (1 s per request) ended it.
    if (c.imageFault == HttpFault::Stall) {
      EXPECT_TRUE(server.stalls().AwaitEndedByPeer()) << c.name;
    }
  }
}

TEST_F(CoverLookupTest, AnAnswerWithoutNamespaceIsReadToo) {
  const std::string jpeg = MakeJpeg(8, 8);
  RestItemServer server(kKeyId, kKey);
  server.SetImage("p-LargeImage", Picture(jpeg));
  // The same item answer with an empty namespace has to give the same item, so elements must be
  // found whether or not a namespace is present.
  server.SetSearchReply(
      HttpReply::Text(vlmtest::ItemSearchXml({{"Abbey Road", "B1", server.ImageUrl("p"), ""}}, ""), "text/xml"));
  CCoverLookup lookup = Lookup(server, "The Beatles", "Abbey Road");
  EXPECT_EQ(FetchCoverAndReview(&lookup, nullptr, nullptr), plat::S_OK);
  EXPECT_EQ(lookup.itemId, "B1");
}

// --- The standalone worker -----------------------------------------------------------------------

TEST_F(CoverLookupTest, TheWorkerUnderTheProgressDialogCopiesItsResultBack) {
  const std::string jpeg = MakeJpeg(16, 16);
  RestItemServer server(kKeyId, kKey);
  server.SetImage("p-LargeImage", Picture(jpeg));
  server.SetSearchReply(HttpReply::Text(
      vlmtest::ItemSearchXml({{"Abbey Road", "B77", server.ImageUrl("p"), "<b>Classic</b>"}}, kNs), "text/xml"));
  CCoverLookup lookup = Lookup(server, "The Beatles", "Abbey Road");
  CoverLookupRequest request;
  // The request only points to the lookup, so both have to outlive the dialog and its worker.
  request.lookup = &lookup;
  CWorkerProgressDlg dlg;
  dlg.threadProc = CoverLookupThread;
  dlg.request = &request;
  // The action given to RunModal does nothing, so the IDOK has to come from the worker's end and
  // not from a click.
  EXPECT_EQ(vlmtest::RunModal(dlg, [] {}), plat::IDOK);
  EXPECT_EQ(request.result, plat::S_OK);
  // The results are read from the test's own lookup, which shows that the worker's findings were
  // copied back through the request.
  EXPECT_EQ(lookup.itemId, "B77");
  EXPECT_EQ(lookup.review, "Classic");
  EXPECT_EQ(vlmtest::ReadFile(lookup.coverFile), jpeg);
  // The transcript holds the request line but must not hold the signing key.
  EXPECT_NE(request.transcript.find("GET /onca/xml?"), std::string::npos) << request.transcript;
  EXPECT_EQ(request.transcript.find(kKey), std::string::npos) << "the key never shows";
  EXPECT_EQ(PendingProgressStatusCount(nullptr), 0) << "every posted status text was taken and freed";
}

TEST_F(CoverLookupTest, AWorkerWhoseRequestWasCancelledWritesNothing) {
  RestItemServer server(kKeyId, kKey);
  CCoverLookup lookup = Lookup(server, "The Beatles", "Abbey Road");
  // The block carries no request, which is how a cancelled run looks to the worker.
  WorkerSharedBlock* block = WorkerSharedBlock::Create(nullptr, nullptr);
  block->AddRef();  // the worker's reference
  std::thread worker([block] { CoverLookupThread(block); });
  // Joining first makes sure the worker has ended, so an empty list of searches means that none
  // was sent and not that one is still to come.
  worker.join();
  EXPECT_TRUE(server.searches().empty()) << "no request once cancelled";
  // The test's own reference goes last, after the thread has ended, so the block stays alive for
  // as long as the worker can use it.
  block->Release();
}

// --- The options dialog --------------------------------------------------------------------------

TEST_F(CoverLookupTest, OptionsDialogShowsAndTakesTheValues) {
  // The flags decide only which boxes are enabled. In the last case store 9 isn't in the list, so
  // the first row is shown and confirming the dialog stores 0.
  struct Case {
    const char* name;
    plat::UINT flags;
    int store;        // preset; invalid shows the first row
    int pickRow;      // row chosen in the list, -1: leave it
    int shownRow;
    int storeAfter;
  } cases[] = {
      {"both boxes enabled, store kept", kCoverOptionsReviews | kCoverOptionsPictures, 4, -1, 4, 4},
      {"only reviews, another store chosen", kCoverOptionsReviews, 1, 5, 1, 5},
      {"neither, unknown store shows the first", 0, 9, -1, 0, 0},
  };
  for (const Case& c : cases) {
    // The members set here are what the dialog shows when it opens, and after OK they hold what
    // the user chose.
    CCoverOptionsDlg dlg(c.flags, nullptr);
    dlg.store = c.store;
    dlg.coverSize = 1;
    dlg.getDescriptions = 1;
    dlg.autoQuery = 0;
    dlg.account = {"items.example", "KID", "sekrit"};
    // Each variable starts with a value that isn't what a full check expects, for example row -2,
    // so an action that never runs is noticed.
    int shownRow = -2, rows = 0;
    bool reviewsEnabled = false, picturesEnabled = false, mediumChecked = false, keyHidden = false;
    // The action runs while the dialog is open. It reads the controls into locals first, then
    // changes them, and the checks follow once the dialog has closed.
    const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] {
      QWidget* w = dlg.GetWidget();
      auto* list = vlmtest::Control<QComboBox>(w, IDC_COVER_STORE);
      rows = list->count();
      shownRow = list->currentIndex();
      reviewsEnabled = vlmtest::Control<QCheckBox>(w, IDC_COVER_DESCRIPTIONS)->isEnabled();
      picturesEnabled = vlmtest::Control<QCheckBox>(w, IDC_COVER_AUTO_QUERY)->isEnabled();
      // The three size buttons have consecutive ids from large to small, so the id offset equals
      // the cover size: 1 is medium here and 2 is small below.
      mediumChecked = vlmtest::Control<QRadioButton>(w, IDC_COVER_SIZE_LARGE + 1)->isChecked();
      keyHidden = vlmtest::Control<QLineEdit>(w, IDC_COVER_KEY)->echoMode() == QLineEdit::Password;
      if (c.pickRow >= 0) list->setCurrentIndex(c.pickRow);
      vlmtest::Control<QRadioButton>(w, IDC_COVER_SIZE_LARGE + 2)->setChecked(true);
      vlmtest::Control<QLineEdit>(w, IDC_COVER_KEY_ID)->setText("NEWKID");
      // The values are taken over through OK, so the changes above have to come before this click.
      vlmtest::Click(w, plat::IDOK);
    });
    EXPECT_EQ(result, plat::IDOK) << c.name;
    EXPECT_EQ(rows, 6) << c.name;
    EXPECT_EQ(shownRow, c.shownRow) << c.name;
    EXPECT_EQ(reviewsEnabled, (c.flags & kCoverOptionsReviews) != 0) << c.name;
    EXPECT_EQ(picturesEnabled, (c.flags & kCoverOptionsPictures) != 0) << c.name;
    EXPECT_TRUE(mediumChecked) << c.name;
    EXPECT_TRUE(keyHidden) << c.name;
    EXPECT_EQ(dlg.store, c.storeAfter) << c.name;
    EXPECT_EQ(dlg.coverSize, 2) << c.name;
    EXPECT_EQ(dlg.account.keyId, "NEWKID") << c.name;
    // The key field was left alone and shows its text hidden, yet the key comes back complete and
    // not as the characters on display.
    EXPECT_EQ(dlg.account.key, "sekrit") << c.name;
  }
}

}  // namespace
}  // namespace vlmapi
