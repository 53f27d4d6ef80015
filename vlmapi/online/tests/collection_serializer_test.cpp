// The collection document of a real catalog: sets grouped into albums, online ids given, kept and
// dropped, the album, volume and track elements, and the artists section.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
#include "vlmapi/sync_writers.h"
#include "vlmimg/credits.h"
#include "vlmimg/date_format.h"
#include "vlmimg/md5.h"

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

// Titles "ab" and "bA" give set key texts that hash alike under h * 33 + c: the volumes of the two
// sets, and a single album beside them, must not be merged into one album.
TEST_F(CollectionSerializerTest, SetsWhoseKeyTextsHashAlikeStayApart) {
  ASSERT_EQ(HashFieldName("Band||ab|CD|2"), HashFieldName("Band||bA|CD|2"));
  for (const char* title : {"ab", "bA"})
    for (int disc = 1; disc <= 2; ++disc)
      colltest::PutAlbum(db_.Get(), AlbumSpec{.id = (title[0] == 'a' ? 0x0A300000u : 0x0B300000u) + disc,
                                              .artist = "Band", .title = title, .format = "CD", .setSize = 2,
                                              .numberInSet = disc});
  colltest::PutAlbum(db_.Get(), AlbumSpec{.id = 0x0C300001, .artist = "Band", .title = "ab", .format = "CD", .setSize = 1});
  Run();
  std::vector<std::vector<std::string>> albums;
  for (const auto& album : doc_.SelectNodes("//Album")) {
    std::vector<std::string> ids;
    for (const auto& volume : album.SelectNodes("Volumes/Volume")) ids.push_back(volume.Attribute("ID"));
    albums.push_back(ids);
  }
  std::sort(albums.begin(), albums.end());
  EXPECT_EQ(albums, (std::vector<std::vector<std::string>>{{"0A300001", "0A300002"}, {"0B300001", "0B300002"}, {"0C300001"}}));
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

TEST_F(CollectionSerializerTest, AnIdAVolumeGivesUpIsReportedOnlyWhenNoOtherAlbumHoldsItAndIdsDifferByCase) {
  // The second volume's own id is also another album's: that album keeps it, so nothing is gone.
  colltest::PutAlbum(db_.Get(), AlbumSpec{.id = 0x0A300001, .artist = "Band", .title = "Opus", .setSize = 2,
                                          .numberInSet = 1, .onlineId = "AAAAAAAAAAAAAAAA"});
  colltest::PutAlbum(db_.Get(), AlbumSpec{.id = 0x0A300002, .artist = "Band", .title = "Opus", .setSize = 2,
                                          .numberInSet = 2, .onlineId = "CCCCCCCCCCCCCCCC"});
  colltest::PutAlbum(db_.Get(), AlbumSpec{.id = 0x0B300001, .artist = "Other", .title = "Single",
                                          .onlineId = "CCCCCCCCCCCCCCCC"});
  // The same digits in lower case are another id: both albums keep theirs.
  colltest::PutAlbum(db_.Get(), AlbumSpec{.id = 0x0C300001, .artist = "Upper", .title = "Upper",
                                          .onlineId = "DDDDDDDDDDDDDDDD"});
  colltest::PutAlbum(db_.Get(), AlbumSpec{.id = 0x0D300001, .artist = "Lower", .title = "Lower",
                                          .onlineId = "dddddddddddddddd"});
  std::vector<std::string> dropped;
  Run(&dropped);
  EXPECT_TRUE(dropped.empty()) << dropped.size() << " reported, first " << (dropped.empty() ? "" : dropped.front());
  EXPECT_EQ(colltest::ReadText(db_.Get(), 0x0A300002, kOnlineIdField), "AAAAAAAAAAAAAAAA");
  EXPECT_EQ(colltest::ReadText(db_.Get(), 0x0B300001, kOnlineIdField), "CCCCCCCCCCCCCCCC");
  EXPECT_EQ(colltest::ReadText(db_.Get(), 0x0C300001, kOnlineIdField), "DDDDDDDDDDDDDDDD");
  EXPECT_EQ(colltest::ReadText(db_.Get(), 0x0D300001, kOnlineIdField), "dddddddddddddddd");
  EXPECT_EQ(Attr("//Album[Title='Lower']", "ID"), "dddddddddddddddd");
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

// ---- The whole document, byte for byte ----
//
// A catalog with something of everything the album writer meets: texts beyond ASCII, characters
// that must be escaped or dropped, CDATA that must be split, empty fields, a set of three volumes
// below one root and one that has none, shared and differing track values, credit lists, dates,
// prices and ratings. Its documents are kept in golden/; any change to a written byte fails here.
// On a difference the written bytes are left in the build folder (golden-actual/) to compare.

constexpr plat::DWORD kKeptModified = 0x7EFE5974;
constexpr plat::DWORD kKeptDateAdded = 0xC485DAE7;

// Every album gets fixed stamps and an id of its own, so the document does not depend on the
// clock or on random bytes.
AlbumSpec KeptAlbum(plat::DWORD id, const std::string& artist, const std::string& title, int n) {
  AlbumSpec spec{.id = id, .artist = artist, .title = title};
  char onlineId[17];
  std::snprintf(onlineId, sizeof onlineId, "00C0FFEE%08X", static_cast<unsigned>(n));
  spec.onlineId = onlineId;
  spec.ints[kKeptModified] = 0x5F000000 + n;
  spec.ints[kKeptDateAdded] = 0x50000000 + n;
  return spec;
}

// Sets the record's modification stamp to `value` and saves it. The first edit of an opened record
// stamps it with the clock, a change of the stamp itself too: the second setting is the one kept.
void KeepStamp(tarvik::ICatalogRecord* record, plat::LONG value) {
  const plat::Variant modified(value);
  ASSERT_EQ(record->SetField(kKeptModified, 0, &modified), plat::S_OK);
  ASSERT_EQ(record->SetField(kKeptModified, 0, &modified), plat::S_OK);
  ASSERT_EQ(record->Save(), plat::S_OK);
}

void PutKeptAlbum(tarvik::ICatalogDatabase* db, const AlbumSpec& spec) {
  colltest::PutAlbum(db, spec);
  plat::ComPtr<tarvik::ICatalogRecord> record;
  ASSERT_EQ(db->GetRecord(2, spec.id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
  KeepStamp(record.Get(), spec.ints.at(kKeptModified));
}

void PutCredits(tarvik::ICatalogDatabase* db, plat::DWORD id, plat::DWORD listCode,
                const std::vector<std::pair<std::string, std::string>>& people) {
  vlmimg::CCreditArray credits;
  for (const auto& [name, role] : people) {
    vlmimg::CCredit credit;
    credit.name = name;
    credit.customRole = role;
    credits.push_back(credit);
  }
  plat::Variant value;
  ASSERT_TRUE(vlmimg::CreditsToVariant(&credits, &value));
  plat::ComPtr<tarvik::ICatalogRecord> record;
  ASSERT_EQ(db->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
  const plat::LONG stamp = colltest::ReadInt(db, id, kKeptModified);
  ASSERT_EQ(record->SetField(listCode, 0, &value), plat::S_OK);
  KeepStamp(record.Get(), stamp);
}

// An artist of the dictionary: sort name, display name, aliases and a country in its (hidden) record.
void PutKeptArtist(tarvik::ICatalogDatabase* db, const std::string& sort, const std::string& display,
                   const std::vector<std::string>& aliases, const std::string& country) {
  constexpr plat::DWORD kArtistField = 0x9FEFA437, kCountry = 0xBB6BF04A;
  plat::DWORD id = 0;
  plat::ComPtr<tarvik::ICatalogRecord> record;
  const std::u16string wideSort = plat::Utf8ToUtf16(sort);
  ASSERT_EQ(db->FindArtist(kArtistField, wideSort.c_str(), 1, &id, record.ReleaseAndGetAddressOf()), plat::S_OK);
  std::vector<std::u16string> texts{wideSort, plat::Utf8ToUtf16(display)};
  for (const std::string& alias : aliases) texts.push_back(plat::Utf8ToUtf16(alias));
  std::vector<tarvik::ArtistNameIn> names;
  for (std::size_t i = 0; i < texts.size(); ++i) names.push_back({texts[i].c_str(), i == 0 ? 1 : i == 1 ? 2 : 0});
  ASSERT_EQ(db->SetArtistNames(kArtistField, plat::FALSE, id, static_cast<plat::DWORD>(names.size()), names.data(),
                               nullptr),
            plat::S_OK);
  if (!country.empty()) colltest::SetText(record.Get(), kCountry, 0, country);
  // Artist records are kept hidden, out of every list of albums.
  tarvik::RecordHeader header{};
  ASSERT_EQ(record->GetHeader(&header), plat::S_OK);
  header.flags = tarvik::kRecordFlagHidden;
  ASSERT_EQ(record->SetHeader(&header), plat::S_OK);
  ASSERT_EQ(record->Save(), plat::S_OK);
}

void PutVariedCatalog(tarvik::ICatalogDatabase* db) {
  constexpr plat::DWORD kArtist = 0x9FEFA437, kComposer = 0x3C26E848, kGenre = 0xAD003362,
                        kCategory = 0x1600323E, kFreeDb = 0x503D0C16, kLabel = 0x05962560, kPrice = 0x05E7F753,
                        kRelease = 0xFF0EE431, kCompilation = 0x334E5E7F, kText1 = 0x3ECBFC6C, kDate1 = 0x7DC20618,
                        kMemo1 = 0x92F39D68, kBitrate = 0x726FFD03, kBpm = 0xCE01C40B, kLyrics = 0x05A39303,
                        kFileSize = 0x2FE341BB, kSubtitle = 0xB6C16D92, kVarious = 0x36E74233,
                        kMusicians = 0x3482B4AE, kCredits = 0x86B446A1, kRecordingPlace = 0xCA112658;
  int n = 0;

  // Texts beyond ASCII, texts to escape, a comment to split, shared and differing track values.
  AlbumSpec rich = KeptAlbum(0x0A100001, "Bj\xC3\xB6rk & <the> \"Sugar\" 'cubes'",
                             "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5", ++n);
  rich.format = "LP";
  rich.texts[kCommentField] = "first ]]> second\r\nthird line & <tag>";
  rich.texts[kFreeDb] = "DTITLE=x\nEXTD=\xC3\xA5ngstr\xC3\xB6m";
  rich.texts[kGenre] = "Art Pop";
  rich.texts[kCategory] = "Rock & Pop";
  rich.texts[kLabel] = "One Little <Indian>\x01\x1F";
  rich.texts[kPath] = "/music/bj\xC3\xB6rk/caf\xC3\xA9/";
  rich.ints[kPrice] = 1299;
  rich.ints[kRelease] = static_cast<int>(vlmimg::PackDate(17, 5, 1999));
  rich.ints[kCompilation] = 1;
  rich.ints[kRatingCode] = 80;
  rich.ints[kRatingDateCode] = 0x5E000000;
  rich.ints[kLastPlayedCode] = 0x60000000;
  for (int t = 1; t <= 4; ++t) {
    TrackSpec track{.title = t == 2 ? "" : "Song \xE2\x84\x96" + std::to_string(t) + " \"<&>\"",
                    .frames = t == 3 ? -1 : 4500 * (3 + t) + 75 * t};
    track.ints[kLive] = 1;
    track.ints[kBitrate] = t < 4 ? 320 : 256;
    if (t != 1) track.ints[kBpm] = 100 + t;
    if (t == 4) track.ints[kRatingCode] = 60;
    track.texts[kText1] = "shared \xC3\xBC";
    if (t >= 3) track.texts[kArtist] = "Guest \xC3\x98";
    track.texts[kComposer] = t == 1 ? "Writer" : "Writer";
    if (t == 2) track.texts[kMemo1] = "memo ]]> in\r\ntwo lines";
    if (t == 3) track.texts[kLyrics] = "la la\r\nla";
    if (t == 4) track.ints[kDate1] = static_cast<int>(vlmimg::PackDate(1, 1, 2001));
    // A recording place shows as the venue of a live record, on its own track only.
    if (t == 2) track.texts[kRecordingPlace] = "Studio <B>";
    track.texts[kFileName] = "0" + std::to_string(t) + " song.flac";
    track.ints[kFileSize] = 1000000 * t;
    rich.tracks.push_back(track);
  }
  PutKeptAlbum(db, rich);
  PutCredits(db, rich.id, kMusicians, {{"Player \xC3\xA6", "guitar & voice"}, {"Other", "<drums>"}});

  // Nothing but an id: no title, no format, no artist, no tracks.
  PutKeptAlbum(db, KeptAlbum(0x0A100002, "", "", ++n));

  // A set of three volumes below one root, handed to the catalog out of order.
  const int setN = ++n;
  for (int disc : {2, 3, 1}) {
    AlbumSpec volume = KeptAlbum(0x0A200000u + disc, "Orchestra", "Symphonies", setN);
    volume.format = "CD";
    volume.setSize = 3;
    volume.numberInSet = disc;
    volume.ints[kKeptModified] = 0x5F100000 + disc;
    volume.texts[kPath] = "C:\\Music\\Sym\\Disc " + std::to_string(disc) + "\\";
    volume.texts[kSubtitle] = "Disc " + std::to_string(disc) + (disc == 2 ? " & <more>" : "");
    for (int t = 1; t <= disc + 1; ++t) {
      TrackSpec track{.title = "Movement " + std::to_string(t), .frames = 4500 * 10 * t};
      track.texts[kFileName] = std::to_string(t) + ".wav";
      if (disc == 3) track.texts[kComposer] = t % 2 ? "Composer A" : "Composer B";
      volume.tracks.push_back(track);
    }
    PutKeptAlbum(db, volume);
  }
  PutCredits(db, 0x0A200001, kCredits, {{"Conductor \xC3\xA9", "conducting"}});
  PutCredits(db, 0x0A200002, kCredits, {{"Conductor \xC3\xA9", "conducting"}, {"Soloist", "violin"}});

  // A set whose second volume has no path: no root for the album.
  const int pathlessN = ++n;
  for (int disc : {1, 2}) {
    AlbumSpec volume = KeptAlbum(0x0A300000u + disc, "Duo", "Halves", pathlessN);
    volume.setSize = 2;
    volume.numberInSet = disc;
    if (disc == 1) volume.texts[kPath] = "/music/duo/one";
    volume.tracks.push_back(TrackSpec{.title = "Half " + std::to_string(disc), .frames = 4500 * 2,
                                      .texts = {{kFileName, "half.ogg"}}});
    PutKeptAlbum(db, volume);
  }

  // Various artists: the flag instead of a name, each track with its own.
  AlbumSpec various = KeptAlbum(0x0A400001, "Various", "Mix \xD0\x9C\xD0\xB8\xD0\xBA\xD1\x81", ++n);
  various.ints[kVarious] = 1;
  // A comment of the record is no comment of its tracks.
  various.texts[kCommentField] = "record only";
  for (int t = 1; t <= 3; ++t)
    various.tracks.push_back(TrackSpec{.title = "Hit " + std::to_string(t), .frames = 4500 * 3,
                                       .texts = {{kArtist, "Band " + std::to_string(t)}}});
  PutKeptAlbum(db, various);

  PutKeptArtist(db, "Bjork", "Bj\xC3\xB6rk & <the> \"Sugar\" 'cubes'", {"Gu\xC3\xB0mundsd\xC3\xB3ttir & co"},
                "\xC3\x8Dsland <north>");
  PutKeptArtist(db, "Orchestra, The", "Orchestra", {}, "");
  PutKeptArtist(db, "Nobody", "Nobody Named", {}, "Nowhere");
}

// The document with the artist dictionary's save time (the one clock value it holds) made fixed.
std::string WithoutDictionaryTime(std::string text) {
  return std::regex_replace(text, std::regex("<Artists Modified=\"[0-9A-F]{8}\""), "<Artists Modified=\"--------\"");
}

void ExpectKeptDocument(const std::string& name, const std::string& written) {
  const std::filesystem::path kept = std::filesystem::path(COLLECTION_GOLDEN_DIR) / name;
  const std::string expected = colltest::ReadFile(kept);
  if (!expected.empty() && written == expected) return;
  const std::filesystem::path actual = std::filesystem::path(COLLECTION_ACTUAL_DIR) / name;
  std::filesystem::create_directories(actual.parent_path());
  std::ofstream(actual, std::ios::binary) << written;
  std::size_t at = 0;
  while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
  ADD_FAILURE() << name << " differs from byte " << at << " on (written " << written.size() << " bytes, kept "
                << expected.size() << "); the written document is " << actual << "\n...\n"
                << written.substr(at < 200 ? 0 : at - 200, 400);
}

TEST_F(CollectionSerializerTest, TheDocumentOfAVariedCatalogIsWrittenByteForByteAsKept) {
  PutVariedCatalog(db_.Get());
  const std::string text = Run();
  EXPECT_EQ(Count("//Album"), 5u);
  ExpectKeptDocument("collection_document.xml", WithoutDictionaryTime(text));
}

// The synchronisation writer over the same albums and many more: 20 KB chunks, each a complete
// document. Kept as each chunk's size and MD5, in order.
TEST_F(CollectionSerializerTest, TheChunksOfAFullSyncAreWrittenByteForByteAsKept) {
  PutVariedCatalog(db_.Get());
  for (int i = 0; i < 120; ++i) {
    AlbumSpec album = KeptAlbum(0x0B000100u + static_cast<plat::DWORD>(i) * 0x100, "Artist " + std::to_string(i % 7),
                                "Album \xC3\xA9 & " + std::to_string(i), 100 + i);
    album.texts[kCommentField] = "kept <" + std::to_string(i) + ">";
    for (int t = 1; t <= 1 + i % 9; ++t)
      album.tracks.push_back(TrackSpec{.title = "T" + std::to_string(t) + " \"q\"", .frames = 4500 + 75 * t});
    PutKeptAlbum(db_.Get(), album);
  }
  host_.SetServiceInt(kUploadChunkSizeValue, 20);
  const std::filesystem::path temp = env_.path("sync-temp");
  std::filesystem::create_directories(temp);
  std::vector<std::string> files;
  SyncCoverList covers;
  std::string sums;
  std::string all;
  {
    CFullSyncWriter writer(temp.string(), &files, &covers, 0, db_.Get(), nullptr);
    EXPECT_EQ(writer.WriteCollectionXml(nullptr, 0), 1);
    EXPECT_EQ(writer.RunResult(), plat::S_OK);
    EXPECT_EQ(writer.AlbumsWritten(), 125);
  }
  EXPECT_GE(files.size(), 3u);
  for (const std::string& file : files) {
    const std::string chunk = WithoutDictionaryTime(colltest::ReadFile(file));
    vlmimg::CMd5 md5;
    md5.Update(reinterpret_cast<const plat::BYTE*>(chunk.data()), static_cast<unsigned>(chunk.size()));
    md5.Finalize();
    sums += std::to_string(chunk.size()) + " " + md5.GetHexDigest().get() + "\n";
    all += chunk;
  }
  DeleteSyncFiles(files, covers);
  if (sums != colltest::ReadFile(std::filesystem::path(COLLECTION_GOLDEN_DIR) / "collection_chunks.txt")) {
    const std::filesystem::path actual = std::filesystem::path(COLLECTION_ACTUAL_DIR) / "collection_chunks.xml";
    std::filesystem::create_directories(actual.parent_path());
    std::ofstream(actual, std::ios::binary) << all;
    std::ofstream(actual.parent_path() / "collection_chunks.txt", std::ios::binary) << sums;
  }
  ExpectKeptDocument("collection_chunks.txt", sums);
}

}  // namespace

namespace {

// Random bytes that differ from draw to draw but are the same in every run, so that the ids a run
// gives are kept with its document.
std::atomic<unsigned> g_countedDraws{0};
bool CountedBytes(unsigned char* buffer, std::size_t size) {
  unsigned value = ++g_countedDraws * 2654435761u;
  for (std::size_t i = 0; i < size; ++i, value = value * 1103515245u + 12345u)
    buffer[i] = static_cast<unsigned char>(value >> 24);
  return true;
}

// Albums whose set keys hash in no order of their own, sets of every shape, and the id cases a run
// decides: none, one two albums hold, one with lower-case digits, one the service cannot hold, and
// the volumes of a set under ids of their own (one of them held by another album too).
void PutOrderAndIdCatalog(tarvik::ICatalogDatabase* db) {
  plat::DWORD next = 0x0C000001;
  auto put = [&](AlbumSpec spec) {
    spec.id = next++;
    spec.tracks.push_back(TrackSpec{.title = spec.title + " one", .frames = 4500});
    spec.ints[kKeptModified] = static_cast<int>(0x5F000000 + spec.id);
    spec.ints[kKeptDateAdded] = static_cast<int>(0x50000000 + spec.id);
    PutKeptAlbum(db, spec);
  };
  for (int i = 0; i < 24; ++i)
    put(AlbumSpec{.artist = "Artist " + std::to_string(i % 5), .title = "Title " + std::to_string(i), .format = "CD"});
  put(AlbumSpec{.artist = "Kept", .title = "First holder", .onlineId = "1111222233334444"});
  put(AlbumSpec{.artist = "Kept", .title = "Second holder", .onlineId = "1111222233334444"});
  put(AlbumSpec{.artist = "Kept", .title = "Lower case", .onlineId = "abcdef0123456789"});
  put(AlbumSpec{.artist = "Kept", .title = "Ill formed", .onlineId = "XYZ"});
  put(AlbumSpec{.artist = "Kept", .title = "Shares with a volume", .onlineId = "5555666677778888"});
  // Set sizes below 1 count as 1; a number beyond the size counts as the last volume.
  put(AlbumSpec{.artist = "Same", .title = "Twin", .format = "CD", .setSize = -2});
  put(AlbumSpec{.artist = "Same", .title = "Twin", .format = "CD", .setSize = 1, .numberInSet = 4});
  for (int volume : {2, 1}) {
    put(AlbumSpec{.artist = "Set", .title = "Two ids", .setSize = 2, .numberInSet = volume,
                  .onlineId = volume == 1 ? "AAAA0000BBBB1111" : "CCCC2222DDDD3333"});
  }
  for (int volume : {3, 1, 5}) put(AlbumSpec{.artist = "Set", .title = "Three", .setSize = 3, .numberInSet = volume});
  for (int copy = 0; copy < 2; ++copy) {
    for (int volume : {2, 1}) put(AlbumSpec{.artist = "Set", .title = "Twice", .format = "LP", .setSize = 2,
                                            .numberInSet = volume});
  }
  for (int volume : {1, 2}) {
    put(AlbumSpec{.artist = "Set", .title = "Shared id", .setSize = 2, .numberInSet = volume,
                  .onlineId = volume == 1 ? "" : "5555666677778888"});
  }
  put(AlbumSpec{.artist = "Set", .title = "Lower first", .setSize = 2, .numberInSet = 1,
                .onlineId = "fedcba9876543210"});
  put(AlbumSpec{.artist = "Set", .title = "Lower first", .setSize = 2, .numberInSet = 2});
}

// The order of the albums, the ids each is given and which ids are reported dropped, in the two
// ways a run hands them on: pending in a synchronisation (with its sections and deletions), stored
// at once by the base writer. The peer depends on every byte.
TEST_F(CollectionSerializerTest, TheOrderAndIdsOfManyAlbumsAndSetsAreWrittenAsKept) {
  PutOrderAndIdCatalog(db_.Get());
  apitest::RandomSourceScope scope(CountedBytes);
  g_countedDraws = 0;
  std::string kept;
  {
    const std::filesystem::path temp = env_.path("order-temp");
    std::filesystem::create_directories(temp);
    std::vector<std::string> files;
    SyncCoverList covers;
    ServiceSyncState state;
    state.deleted = {"0000000000000009", "1111222233334444"};
    {
      CChangesSyncWriter writer(temp.string(), &files, &covers, 0, db_.Get(), &state);
      EXPECT_EQ(writer.WriteCollectionXml(nullptr, 0), 1);
      EXPECT_EQ(writer.RunResult(), plat::S_OK);
      const GivenOnlineIds& pending = writer.PendingOnlineIds();
      for (std::size_t i = 0; i < pending.size(); ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "pending %08X %s\n", static_cast<unsigned>(pending.RecordId(i)),
                      pending.Id(i).c_str());
        kept += line;
      }
    }
    for (const std::string& id : state.deleted) kept += "deleted " + id + "\n";
    for (const std::string& file : files) kept += WithoutDictionaryTime(colltest::ReadFile(file));
    DeleteSyncFiles(files, covers);
  }
  std::vector<std::string> dropped;
  kept += WithoutDictionaryTime(Run(&dropped));
  for (const std::string& id : dropped) kept += "dropped " + id + "\n";
  EXPECT_EQ(Count("//Album"), 36u);
  ExpectKeptDocument("collection_order.txt", kept);
}

}  // namespace
