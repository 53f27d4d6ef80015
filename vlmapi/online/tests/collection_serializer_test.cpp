// The collection document of a real catalog: sets grouped into albums, online ids given, kept and
// dropped, the album, volume and track elements, and the artists section.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "catalog_fixture.h"
#include "collection_server.h"
#include "collection_test_support.h"
#include "plat/xml/xml.h"
#include "random_sources.h"
#include "vlmapi/album_elements.h"
#include "vlmapi/collection_serializer.h"
#include "vlmapi/sync_state.h"

namespace {

using namespace vlmapi;
using colltest::AlbumSpec;
using colltest::TrackSpec;

using colltest::kOnlineIdField;
constexpr plat::DWORD kPath = 0x2C22CF9E;
constexpr plat::DWORD kFileName = 0x34A9E5F2;
constexpr plat::DWORD kLive = 0x002B7B10;
using colltest::kCommentField;

// The base writer, recording which ids it was told to drop.
class RecordingWriter : public CCollectionXmlWriter {
 public:
  RecordingWriter(XmlOutput* out, tarvik::ICatalogDatabase* db) : CCollectionXmlWriter(out, 0, db, nullptr) {}
  plat::BOOL OnOnlineIdDropped(const char* id) override {
    dropped.push_back(id);
    return 1;
  }
  std::vector<std::string> dropped;
};

class CollectionSerializerTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    db_ = NewCatalog();
    ASSERT_TRUE(db_);
  }

  // One run of the base writer; the document is parsed into doc_.
  std::string Run(std::vector<std::string>* dropped = nullptr) {
    XmlStringOutput out;
    RecordingWriter writer(&out, db_.Get());
    EXPECT_EQ(writer.WriteCollectionXml(nullptr, 0), 1);
    EXPECT_EQ(writer.RunResult(), plat::S_OK);
    if (dropped) *dropped = writer.dropped;
    std::string why;
    EXPECT_TRUE(vlmtest::IsWellFormedXml(out.Text(), &why)) << why << "\n" << out.Text();
    EXPECT_EQ(doc_.LoadXml(out.Text()), plat::XmlLoadStatus::Ok);
    return out.Text();
  }
  std::string Attr(const std::string& xpath, const char* name) { return doc_.SelectSingleNode(xpath).Attribute(name); }
  std::string TextAt(const std::string& xpath) { return doc_.SelectSingleNode(xpath).Text(); }
  size_t Count(const std::string& xpath) { return doc_.SelectNodes(xpath).size(); }

  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  plat::XmlDocument doc_;
  colltest::ProfileHost host_;
};

// New online ids need random bytes. Without them (or with a source that keeps repeating itself) no
// album may go out under an empty or a shared id: the run stops before any album is written.
TEST_F(CollectionSerializerTest, WithoutRandomBytesTheRunStopsRatherThanGiveABadId) {
  struct Case {
    const char* what;
    RandomSource source;
    std::size_t idsGiven;
  } cases[] = {
      {"no random bytes at all", apitest::NoRandomBytes, 0},
      {"one id, then no bytes", apitest::OneDrawThenNone, 1},
      {"the same bytes every time", apitest::SameBytesEveryTime, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    db_ = NewCatalog("ids" + std::to_string(++n) + ".tkb");
    for (plat::DWORD i = 1; i <= 3; ++i) {
      colltest::PutAlbum(db_.Get(), AlbumSpec{.id = 0x0A300000 + i, .artist = "A" + std::to_string(i), .title = "T"});
    }
    XmlStringOutput out;
    {
      apitest::RandomSourceScope scope(c.source);
      RecordingWriter writer(&out, db_.Get());
      EXPECT_EQ(writer.WriteCollectionXml(nullptr, 0), 1) << c.what;
      EXPECT_EQ(writer.RunResult(), plat::E_FAIL) << c.what;
      EXPECT_EQ(writer.AlbumsWritten(), 0) << c.what;
    }
    EXPECT_EQ(out.Text().find("<Album"), std::string::npos) << c.what << "\n" << out.Text();
    std::set<std::string> given;
    for (plat::DWORD i = 1; i <= 3; ++i) {
      const std::string id = colltest::ReadText(db_.Get(), 0x0A300000 + i, kOnlineIdField);
      if (id.empty()) continue;
      EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{16}"))) << c.what << ": " << id;
      EXPECT_TRUE(given.insert(id).second) << c.what << ": " << id << " given twice";
    }
    EXPECT_EQ(given.size(), c.idsGiven) << c.what;
  }
}

TEST_F(CollectionSerializerTest, AnEmptyCatalogGivesTheCollectionFrame) {
  const std::string text = Run();
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Collection Version=\"1.0\">", 0), 0u) << text;
  EXPECT_EQ(Count("/Collection/Albums"), 1u);
  EXPECT_EQ(Count("/Collection/Albums/*"), 0u);
  EXPECT_EQ(Count("/Collection/Artists"), 1u);
  EXPECT_EQ(Count("/Collection/Formats"), 1u);
}

TEST_F(CollectionSerializerTest, TheVolumesOfASetFormOneAlbumInTheirOrder) {
  AlbumSpec disc2{.id = 0x0A300002, .artist = "Band", .title = "Opus", .format = "CD", .setSize = 2, .numberInSet = 2};
  AlbumSpec disc1{.id = 0x0A300001, .artist = "Band", .title = "Opus", .format = "CD", .setSize = 2, .numberInSet = 1};
  AlbumSpec alone1{.id = 0x0B300001, .artist = "Solo", .title = "Twin", .format = "CD", .setSize = 1};
  AlbumSpec alone2{.id = 0x0B300002, .artist = "Solo", .title = "Twin", .format = "CD", .setSize = 1};
  for (const AlbumSpec* a : {&disc2, &disc1, &alone1, &alone2}) colltest::PutAlbum(db_.Get(), *a);
  Run();
  EXPECT_EQ(Count("//Album"), 3u);
  const auto opus = doc_.SelectSingleNode("//Album[Title='Opus']");
  ASSERT_TRUE(opus);
  const auto volumes = opus.SelectNodes("Volumes/Volume");
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0].Attribute("ID"), "0A300001");
  EXPECT_EQ(volumes[1].Attribute("ID"), "0A300002");
  EXPECT_EQ(Count("//Album[Title='Twin']"), 2u) << "set size 1 keeps albums apart";
}

TEST_F(CollectionSerializerTest, EveryAlbumGetsAProperOnlineIdSavedInItsRecord) {
  const struct {
    const char* what;
    std::string stored;
    bool kept;
  } cases[] = {
      {"none", "", false},
      {"fifteen digits", "0123456789ABCDE", false},
      {"not hex", "0123456789ABCDEZ", false},
      {"a proper id", "00000000DEADBEEF", true},
  };
  plat::DWORD id = 0x0A300001;
  for (const auto& c : cases) {
    colltest::PutAlbum(db_.Get(), AlbumSpec{.id = id++, .artist = c.what, .title = c.what, .onlineId = c.stored});
  }
  Run();
  id = 0x0A300001;
  for (const auto& c : cases) {
    const std::string saved = colltest::ReadText(db_.Get(), id++, kOnlineIdField);
    EXPECT_TRUE(std::regex_match(saved, std::regex("[0-9A-F]{16}"))) << c.what << ": " << saved;
    if (c.kept) {
      EXPECT_EQ(saved, c.stored) << c.what;
    }
    EXPECT_EQ(Attr("//Album[Title='" + std::string(c.what) + "']", "ID"), saved) << c.what;
  }
}

TEST_F(CollectionSerializerTest, OneIdForTwoAlbumsStaysWithOneAndTheOtherGetsItsOwn) {
  colltest::PutAlbum(db_.Get(), AlbumSpec{.id = 0x0A300001, .artist = "A", .title = "One", .onlineId = "1111111111111111"});
  colltest::PutAlbum(db_.Get(), AlbumSpec{.id = 0x0A300002, .artist = "B", .title = "Two", .onlineId = "1111111111111111"});
  std::vector<std::string> dropped;
  Run(&dropped);
  const std::string one = colltest::ReadText(db_.Get(), 0x0A300001, kOnlineIdField);
  const std::string two = colltest::ReadText(db_.Get(), 0x0A300002, kOnlineIdField);
  EXPECT_NE(one, two);
  EXPECT_TRUE(one == "1111111111111111" || two == "1111111111111111");
  EXPECT_TRUE(dropped.empty()) << "the id lives on with the other album";
}

TEST_F(CollectionSerializerTest, VolumesOfASetTakeTheFirstVolumesIdAndAnOrphanedIdIsReported) {
  AlbumSpec disc1{.id = 0x0A300001, .artist = "Band", .title = "Opus", .setSize = 2, .numberInSet = 1,
                  .onlineId = "AAAAAAAAAAAAAAAA"};
  AlbumSpec disc2{.id = 0x0A300002, .artist = "Band", .title = "Opus", .setSize = 2, .numberInSet = 2,
                  .onlineId = "BBBBBBBBBBBBBBBB"};
  colltest::PutAlbum(db_.Get(), disc1);
  colltest::PutAlbum(db_.Get(), disc2);
  std::vector<std::string> dropped;
  Run(&dropped);
  EXPECT_EQ(colltest::ReadText(db_.Get(), 0x0A300002, kOnlineIdField), "AAAAAAAAAAAAAAAA");
  EXPECT_EQ(dropped, (std::vector<std::string>{"BBBBBBBBBBBBBBBB"}));
  EXPECT_EQ(Attr("//Album", "ID"), "AAAAAAAAAAAAAAAA");
}

TEST_F(CollectionSerializerTest, AlbumValuesKeepTheServicesFormats) {
  AlbumSpec album{.id = 0x0A300003, .artist = "Band", .title = "", .format = ""};
  album.texts[kCommentField] = "a]]>b";
  // Three tracks, all live, two by a guest: "Live" moves to Common, the guest stays on its tracks.
  for (int t = 0; t < 3; ++t) {
    TrackSpec track{.title = "Song " + std::to_string(t + 1), .frames = 4500 * (20 + t) + 75 * 7};
    track.ints[kLive] = 1;
    if (t < 2) track.texts[0x9FEFA437] = "Guest";
    album.tracks.push_back(track);
  }
  colltest::PutAlbum(db_.Get(), album);
  AlbumSpec single{.id = 0x0B300001, .artist = "Other", .title = "Single"};
  single.tracks.push_back(TrackSpec{.title = "Only", .frames = 4500 * 3, .ints = {{kLive, 1}}});
  colltest::PutAlbum(db_.Get(), single);
  const std::string text = Run();

  const std::string band = "//Album[Artists/Artist='Band']";
  EXPECT_EQ(TextAt(band + "/Format"), "CD") << "an empty format";
  EXPECT_EQ(Count(band + "/Title"), 1u) << "an album without a title still has one";
  // 3 tracks of 20, 21, 22 minutes and 7 seconds: over an hour.
  EXPECT_EQ(Attr(band, "Time"), "1:03:21");
  EXPECT_EQ(Attr(band, "Frames"), std::to_string(4500 * 63 + 75 * 21));
  EXPECT_EQ(Attr(band + "//Track[@Number='01']", "Time"), "20:07");
  EXPECT_EQ(Attr(band + "//Common", "Live"), "1");
  EXPECT_EQ(Count(band + "//Track[@Live]"), 0u);
  EXPECT_EQ(Count(band + "//Track/Artist[.='Guest']"), 2u);
  EXPECT_NE(text.find("<![CDATA[a]]]><![CDATA[]>b]]>"), std::string::npos) << text;
  EXPECT_EQ(TextAt(band + "/Comment"), "a]]>b");
  // One track: nothing to share, so no Common, and the flag stays on the track.
  EXPECT_EQ(Count("//Album[Title='Single']//Common"), 0u);
  EXPECT_EQ(Attr("//Album[Title='Single']//Track", "Live"), "1");
  EXPECT_EQ(Attr("//Album[Title='Single']//Track", "Time"), "3:00");
  // Every artist named is in the Artists section's name set (the dictionary decides the elements).
  EXPECT_EQ(Count("/Collection/Artists"), 1u);
}

// A track's value may come from another field of its record: the studio from the track's
// recording place. A value held by one track stays with that track.
TEST_F(CollectionSerializerTest, TrackValuesTheRecordHoldsElsewhereAreWrittenAndOthersStayWithTheirTrack) {
  constexpr plat::DWORD kText5 = 0x28555D81;
  constexpr plat::DWORD kRecordingPlace = 0xCA112658;
  AlbumSpec album{.id = 0x0A400003, .artist = "Band", .title = "Places"};
  for (int t = 0; t < 3; ++t) {
    TrackSpec track{.title = "Song " + std::to_string(t + 1), .frames = 4500};
    if (t == 1) track.texts[kText5] = "second only";
    track.texts[kRecordingPlace] = "Studio " + std::to_string(t + 1);
    album.tracks.push_back(track);
  }
  colltest::PutAlbum(db_.Get(), album);
  Run();
  const std::string tracks = "//Album[Title='Places']//Track";
  EXPECT_EQ(Count(tracks + "/Text5"), 1u);
  EXPECT_EQ(TextAt(tracks + "[@Number='02']/Text5"), "second only");
  EXPECT_EQ(TextAt(tracks + "[@Number='01']/RecStudio"), "Studio 1");
  EXPECT_EQ(TextAt(tracks + "[@Number='03']/RecStudio"), "Studio 3");
}

TEST_F(CollectionSerializerTest, FilesOfASetAreNamedBelowTheAlbumRoot) {
  for (int disc = 1; disc <= 2; ++disc) {
    AlbumSpec spec{.id = 0x0A300000u + disc, .artist = "Band", .title = "Opus", .setSize = 2, .numberInSet = disc};
    spec.texts[kPath] = "C:\\Music\\Set\\Disc" + std::to_string(disc) + "\\";
    spec.tracks.push_back(TrackSpec{.title = "t", .frames = 75, .texts = {{kFileName, "01 Song.mp3"}}});
    colltest::PutAlbum(db_.Get(), spec);
  }
  Run();
  EXPECT_EQ(TextAt("//Album/Path"), "C:\\Music\\Set");
  const auto files = doc_.SelectNodes("//Track/File");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Text(), "Disc1\\01 Song.mp3");
  EXPECT_EQ(files[1].Text(), "Disc2\\01 Song.mp3");
}

TEST_F(CollectionSerializerTest, ACancelStopsTheRunAndSaysSo) {
  for (plat::DWORD i = 1; i <= 5; ++i)
    colltest::PutAlbum(db_.Get(), AlbumSpec{.id = 0x0A300000 + i, .artist = "A", .title = std::to_string(i)});
  XmlStringOutput out;
  CCollectionXmlWriter writer(&out, 0, db_.Get(), nullptr);
  static int calls;
  calls = 0;
  EXPECT_EQ(writer.WriteCollectionXml([](int limit) { return ++calls < limit ? 1 : 0; }, 3), 0);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(writer.AlbumsWritten(), 0);
}

}  // namespace
