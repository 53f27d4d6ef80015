// The discs of a page grouped into albums: multi-disc sets by volume-set key and set size, in
// their order within the set, over a real catalog.
#include "views/disc_collection.h"

#include <gtest/gtest.h>

#include <set>

#include "damaged_bucket.h"
#include "engine/field_codes.h"
#include "plat/com/oleauto.h"
#include "report_catalog.h"
#include "vlmtest/temp_env.h"

namespace tarvik {
namespace {

using plat::DWORD;
using viewstest::AlbumSpec;

// Builds small catalogs on disk and checks how CDiscCollection gathers their discs into albums,
// both by a Build over many discs and by lookups of single ids. Disc describes a record, the
// fixture's Make saves the records and opens them as db_, and collections are then laid over db_.
// Albums forces a Build and sorts the albums, so their order is free while the order of discs
// inside an album counts. Some tests save, hide or overwrite records between these steps, so the
// moment a collection is made, built, reset or asked matters to the result.
AlbumSpec Disc(DWORD id, const char* title, int total, int number, const char* format = nullptr) {
  // Every disc gets artist A and composer C, so the key texts share the start "A|C|" and sets
  // differ by title, format or size alone. A null title or a 0 leaves the field out of the record
  // instead of storing an empty value.
  AlbumSpec album{id, {{kFieldArtist, 0, std::string("A")}, {kFieldComposer, 0, std::string("C")}}};
  if (title) album.fields.push_back({kFieldTitle, 0, std::string(title)});
  if (total) album.fields.push_back({kFieldTotalInSet, 0, total});
  if (number) album.fields.push_back({kFieldNumInSet, 0, number});
  if (format) album.fields.push_back({kFieldFormat, 0, std::string(format)});
  return album;
}

class DiscCollectionTest : public vlmtest::IsolatedTest {
 protected:
  // The path is the same on each call, so a test that makes several catalogs drops db_ and removes
  // the file in between.
  void Make(const std::vector<AlbumSpec>& albums) { db_ = viewstest::MakeCatalog(env_.path("discs.tkb"), albums); }

  // Every album of the collection as its disc ids, in collection order.
  static std::vector<std::vector<DWORD>> Albums(CDiscCollection& collection) {
    collection.Build();
    std::vector<std::vector<DWORD>> albums;
    for (std::size_t i = 0; i < collection.AlbumCount(); ++i)
      albums.push_back(collection.AlbumDiscIds(collection.Album(i)));
    // Albums are ordered by their id lists, so {1, 3} comes before {2, 1}. The ids inside keep
    // their set order, and a wrong order within a set still fails the test.
    std::sort(albums.begin(), albums.end());
    return albums;
  }

  plat::ComPtr<CTKDatabase> db_;
};

TEST_F(DiscCollectionTest, TheKeyJoinsArtistComposerTitleAndFormat) {
  Make({Disc(1, "T", 2, 1), Disc(2, "T", 2, 1, "LP")});
  plat::ComPtr<ICatalogRecord> record;
  ASSERT_EQ(db_->LoadRecord(1, record.ReleaseAndGetAddressOf()), plat::S_OK);
  const CFieldReader reader(record.Get(), 1);
  // The empty place between the last two bars is the missing format, and the set size 2 follows
  // it. With a format the text ends there, so the key text alone cannot tell an LP set of two from
  // an LP set of three.
  EXPECT_EQ(VolumeSetKeyText(reader), "A|C|T||2");
  EXPECT_EQ(HashVolumeSetKey(reader), HashFieldName("A|C|T||2"));
  ASSERT_EQ(db_->LoadRecord(2, record.ReleaseAndGetAddressOf()), plat::S_OK);
  EXPECT_EQ(VolumeSetKeyText(CFieldReader(record.Get(), 2)), "A|C|T|LP") << "a format leaves the set size out";
}

TEST_F(DiscCollectionTest, DiscsFormAlbumsBySetKeyAndSize) {
  const struct {
    const char* what;
    std::vector<AlbumSpec> discs;
    // Discs are listed by their number in the set, not by id. In the case with a number beyond the
    // set, discs 2, 3 and 1 carry the numbers 1, 2 and 5, which gives {2, 3, 1}.
    std::vector<std::vector<DWORD>> albums;
  } cases[] = {
      {"a set of two lists disc 1 first", {Disc(1, "T", 2, 2), Disc(2, "T", 2, 1)}, {{2, 1}}},
      {"different set sizes stay apart", {Disc(1, "T", 2, 1), Disc(2, "T", 3, 2)}, {{1}, {2}}},
      {"equal keys of single discs stay apart", {Disc(1, "T", 1, 1), Disc(2, "T", 1, 1)}, {{1}, {2}}},
      {"other titles are other sets", {Disc(1, "T", 2, 1), Disc(2, "U", 2, 2)}, {{1}, {2}}},
      {"a number beyond the set sorts last", {Disc(1, "T", 3, 5), Disc(2, "T", 3, 1), Disc(3, "T", 3, 2)}, {{2, 3, 1}}},
      {"a set with a missing disc is still one album", {Disc(1, "T", 3, 3), Disc(2, "T", 3, 1)}, {{2, 1}}},
      {"no set numbers at all", {Disc(1, "T", 0, 0), Disc(2, "T", 0, 0)}, {{1}, {2}}},
      {"a disc without a title is in no album", {Disc(1, nullptr, 2, 1), Disc(2, "T", 2, 2)}, {{2}}},
  };
  for (const auto& c : cases) {
    Make(c.discs);
    CDiscCollection collection(db_.Get());
    EXPECT_EQ(Albums(collection), c.albums) << c.what;
    // The count is of discs, not of discs in albums: the last case expects 2 although its untitled
    // disc is in no album.
    EXPECT_EQ(collection.DiscCount(), c.discs.size()) << c.what;
    db_.Reset();
    std::filesystem::remove(env_.path("discs.tkb"));
  }
}

TEST_F(DiscCollectionTest, FindAndExpandAnAlbumsDiscs) {
  Make({Disc(1, "T", 2, 2), Disc(2, "T", 2, 1), Disc(3, "Single", 1, 1), Disc(4, nullptr, 1, 1)});
  CDiscCollection collection(db_.Get());
  EXPECT_EQ(collection.ExpandToVolumeSet({1}), (std::vector<DWORD>{2, 1}));
  EXPECT_EQ(collection.ExpandToVolumeSet({2, 99}), (std::vector<DWORD>{2, 1}));
  // The first id decides, and its album replaces the whole list: disc 3 is a single, so disc 1 and
  // its set are dropped. When the first id is in no album, as disc 4 below, the list comes back as
  // given.
  EXPECT_EQ(collection.ExpandToVolumeSet({3, 1}), (std::vector<DWORD>{3}));
  EXPECT_EQ(collection.ExpandToVolumeSet({4, 1}), (std::vector<DWORD>{4, 1})) << "an untitled disc is in no album";
  EXPECT_EQ(collection.ExpandToVolumeSet({}), std::vector<DWORD>{});
  EXPECT_EQ(collection.FindAlbumOf(4), nullptr);
  // Compares addresses: both discs of the set lead to one AlbumRef, not to two equal copies.
  EXPECT_EQ(collection.FindAlbumOf(1), collection.FindAlbumOf(2));
  EXPECT_EQ(collection.DiscCount(), 4u);

  // The engine's own volume-set answer agrees with the collection.
  DWORD count = 0;
  DWORD* ids = nullptr;
  // The call allocates the id array, and the caller has to free it with CoTaskMemFree.
  ASSERT_EQ(db_->GetVolumeSet(1, &count, &ids, nullptr), plat::S_OK);
  EXPECT_EQ(std::vector<DWORD>(ids, ids + count), (std::vector<DWORD>{2, 1}));
  plat::CoTaskMemFree(ids);
}

// Titles "ab" and "bA" give key texts that hash alike under h * 33 + c: the two sets, and a single
// disc beside them, stay apart however the collection is formed, and the engine agrees.
TEST_F(DiscCollectionTest, SetsWhoseKeyTextsHashAlikeStayApart) {
  // Without this collision the test would prove nothing. After the common start, "ab" adds 97 * 33
  // + 98 = 3299 and "bA" adds 98 * 33 + 65 = 3299, and the equal endings keep the hashes equal.
  ASSERT_EQ(HashFieldName("A|C|ab||2"), HashFieldName("A|C|bA||2"));
  Make({Disc(1, "ab", 2, 1), Disc(2, "bA", 2, 1), Disc(3, "ab", 2, 2), Disc(4, "bA", 2, 2), Disc(5, "ab", 1, 1)});
  const std::vector<std::vector<DWORD>> expected{{1, 3}, {2, 4}, {5}};
  CDiscCollection whole(db_.Get());
  EXPECT_EQ(Albums(whole), expected) << "the whole catalog";
  // The ids are given in falling order for both sets, so {1, 3} and {2, 4} can only come from
  // sorting by number in the set.
  const DWORD given[] = {4, 3, 2, 1, 5};
  CDiscCollection chosen(db_.Get(), given, 5);
  EXPECT_EQ(Albums(chosen), expected) << "given ids";
  CDiscCollection lazy(db_.Get());
  EXPECT_EQ(lazy.ExpandToVolumeSet({3}), (std::vector<DWORD>{1, 3})) << "looked up one by one";
  EXPECT_EQ(lazy.ExpandToVolumeSet({2}), (std::vector<DWORD>{2, 4})) << "looked up one by one";
  EXPECT_EQ(lazy.ExpandToVolumeSet({5}), (std::vector<DWORD>{5})) << "looked up one by one";
  EXPECT_FALSE(lazy.IsBuilt());
  DWORD count = 0;
  DWORD* ids = nullptr;
  ASSERT_EQ(db_->GetVolumeSet(4, &count, &ids, nullptr), plat::S_OK);
  EXPECT_EQ(std::vector<DWORD>(ids, ids + count), (std::vector<DWORD>{2, 4})) << "the engine";
  plat::CoTaskMemFree(ids);
}

TEST_F(DiscCollectionTest, GivenIdsLimitTheCollection) {
  Make({Disc(1, "T", 2, 2), Disc(2, "T", 2, 1), Disc(3, "U", 1, 1)});
  // Disc 1 comes without its partner, and 77 is an id the catalog does not hold.
  const DWORD given[] = {1, 3, 77};
  CDiscCollection collection(db_.Get(), given, 3);
  EXPECT_EQ(Albums(collection), (std::vector<std::vector<DWORD>>{{1}, {3}})) << "disc 2 was not given; 77 is missing";
  EXPECT_EQ(collection.DiscIds(), (std::vector<DWORD>{1, 3, 77}));
  collection.Reset();
  EXPECT_FALSE(collection.IsBuilt());
  // Reset drops the albums but not the list the collection was given. The count is still 3 because
  // it includes the missing 77.
  EXPECT_EQ(collection.DiscCount(), 3u) << "given ids stay";
}

TEST_F(DiscCollectionTest, ResetReadsTheCatalogAgain) {
  Make({Disc(1, "T", 1, 1)});
  CDiscCollection collection(db_.Get());
  collection.Build();
  EXPECT_EQ(collection.AlbumCount(), 1u);
  ASSERT_EQ(viewstest::SaveAlbum(db_.Get(), Disc(2, "U", 1, 1)), plat::S_OK);
  // A second Build does nothing, so disc 2, saved after the first one, stays unseen until Reset.
  collection.Build();
  EXPECT_EQ(collection.AlbumCount(), 1u) << "built once";
  collection.Reset();
  EXPECT_FALSE(collection.IsBuilt());
  collection.Build();
  EXPECT_EQ(collection.AlbumCount(), 2u);
  EXPECT_EQ(collection.DiscCount(), 2u);
}

// Hides a saved disc the way the catalog program does: the hidden bit of its header.
void HideDisc(CTKDatabase* db, DWORD id) {
  plat::ComPtr<ICatalogRecord> record;
  // A failed ASSERT leaves only this helper; the test that called it runs on.
  ASSERT_EQ(db->LoadRecord(id, record.ReleaseAndGetAddressOf()), plat::S_OK);
  // The flags are written as the hidden bit alone and are not merged with those the record had.
  const RecordHeader header{id, kRecordFlagHidden, 0};
  ASSERT_EQ(record->SetHeader(&header), plat::S_OK);
  ASSERT_EQ(record->Save(), plat::S_OK);
}

TEST_F(DiscCollectionTest, DiscsLookedUpOneByOneFindTheAlbumsTheWholeCatalogForms) {
  // Sets of two and three (one given as a text), a set split by its size, singles, an untitled
  // disc, a hidden one, a set whose partner is hidden, and an id the catalog does not hold.
  std::vector<AlbumSpec> discs = {Disc(1, "T", 2, 2), Disc(2, "T", 2, 1),     Disc(3, "U", 3, 3),
                                  Disc(4, "U", 3, 1), Disc(5, "U", 3, 2),     Disc(6, "U", 2, 1),
                                  Disc(7, "S", 1, 1), Disc(8, "S", 0, 0),     Disc(9, nullptr, 2, 1),
                                  Disc(10, "H", 1, 1), Disc(11, "P", 2, 1),   Disc(12, "P", 2, 2),
                                  Disc(13, "V", 0, 0)};
  // Disc was called with 0, so this text "2" is the record's only set size. Disc 14 holds the same
  // size as a number.
  discs.back().fields.push_back({kFieldTotalInSet, 0, std::string("2")});
  discs.push_back(Disc(14, "V", 0, 0));
  discs.back().fields.push_back({kFieldTotalInSet, 0, 2});
  Make(discs);
  HideDisc(db_.Get(), 10);
  HideDisc(db_.Get(), 12);

  // The built collection gives the expected answers. The second one is never told to build, so its
  // answers come from single lookups.
  CDiscCollection whole(db_.Get());
  whole.Build();
  CDiscCollection lazy(db_.Get());
  // The catalog ends at 14, so 15 is the id it does not hold.
  for (DWORD id = 1; id <= 15; ++id) {
    const AlbumRef* expected = whole.FindAlbumOf(id);
    const AlbumRef* found = lazy.FindAlbumOf(id);
    // Both must be null or both set; this also guards the use of found below.
    ASSERT_EQ(found != nullptr, expected != nullptr) << "disc " << id;
    if (expected) {
      EXPECT_EQ(found->discs, expected->discs) << "disc " << id;
    }
  }
  EXPECT_FALSE(lazy.IsBuilt()) << "no disc needed the whole catalog";
  EXPECT_EQ(lazy.FindAlbumOf(3), lazy.FindAlbumOf(5)) << "one album for every disc of a set";
  // Discs 4, 5 and 3 carry the numbers 1, 2 and 3. Disc 6 has the same title but a set size of 2,
  // so it stays out.
  EXPECT_EQ(lazy.FindAlbumOf(3)->discs, (std::vector<DWORD>{4, 5, 3}));
  EXPECT_EQ(lazy.FindAlbumOf(10), nullptr) << "hidden";
  EXPECT_EQ(lazy.FindAlbumOf(11)->discs, (std::vector<DWORD>{11})) << "its partner is hidden";
  EXPECT_EQ(lazy.ExpandToVolumeSet({2, 7}), (std::vector<DWORD>{2, 1}));
  // 14 saved discs less the two hidden ones make 12. Counting builds the collection, so the check
  // that nothing was built has to come before this line.
  EXPECT_EQ(lazy.DiscCount(), 12u) << "the count reads the catalog: every disc but the hidden ones";
  EXPECT_TRUE(lazy.IsBuilt());
}

TEST_F(DiscCollectionTest, ADiscSavedAfterTheSetsWereReadIsStillFound) {
  Make({Disc(1, "T", 2, 1), Disc(3, "S", 1, 1)});
  CDiscCollection collection(db_.Get());
  // This lookup reads the sets while disc 1 is still alone in its set of two.
  EXPECT_EQ(collection.FindAlbumOf(1)->discs, (std::vector<DWORD>{1}));
  ASSERT_EQ(viewstest::SaveAlbum(db_.Get(), Disc(2, "T", 2, 2)), plat::S_OK);
  // The sets were read before disc 2 existed; looking it up finds the catalog as it is now.
  const AlbumRef* album = collection.FindAlbumOf(2);
  ASSERT_NE(album, nullptr);
  EXPECT_EQ(album->discs, (std::vector<DWORD>{1, 2}));
}

TEST_F(DiscCollectionTest, ACatalogueOfMoreThan65536DiscsKeepsEveryDisc) {
  // Just past what 16 bits hold: a 16-bit count or index would wrap 65576 to 40.
  constexpr DWORD kDiscs = 65536 + 40;
  Make({});
  ASSERT_EQ(db_->BeginBatch(), plat::S_OK);
  // All discs share one title but have no set size, so each is an album of its own and the album
  // count equals the disc count.
  for (DWORD i = 1; i <= kDiscs; ++i) ASSERT_EQ(viewstest::SaveAlbum(db_.Get(), Disc(i << 8 | 0x10, "T", 0, 0)), plat::S_OK);
  ASSERT_EQ(db_->EndBatch(), plat::S_OK);
  CDiscCollection collection(db_.Get());
  EXPECT_EQ(collection.DiscCount(), kDiscs);
  EXPECT_EQ(collection.AlbumCount(), kDiscs);
  const AlbumRef* last = collection.FindAlbumOf(kDiscs << 8 | 0x10);
  ASSERT_NE(last, nullptr) << "the last disc belongs to an album";
  EXPECT_EQ(last->discs, std::vector<DWORD>{kDiscs << 8 | 0x10});
}

// A collection of the whole catalog reads it in one walk, which reports a damaged record only when
// it ends: the records it did read are still the collection (a page of a damaged catalog shows
// what is left, not nothing).
TEST_F(DiscCollectionTest, AWholeCatalogWithDamagedRecordsKeepsTheAlbumsThatRead) {
  constexpr DWORD kFirst = 0x0C100101;
  constexpr int kAlbums = 12;
  std::vector<AlbumSpec> discs;
  std::vector<std::string> titles;
  for (int i = 0; i < kAlbums; ++i) titles.push_back("Album " + std::to_string(i));
  for (int i = 0; i < kAlbums; ++i) discs.push_back(Disc(kFirst + i, titles[i].c_str(), 0, 0));
  Make(discs);
  // The catalog has to be closed first, because the helpers below open the file for exclusive use.
  db_.Reset();
  const std::filesystem::path file = env_.path("discs.tkb");
  const std::string bucket = damagedbucket::DamagedReadBucket(file, u"0C1-");
  const std::size_t from = damagedbucket::DamagedTitleAt(bucket, 4), to = damagedbucket::DamagedTitleAt(bucket, 6);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The run starts 8 bytes before the title of album 4 and ends 10 bytes after the start of the
  // title of album 6, which is 7 bytes long. It thus reaches 3 bytes past that title.
  damagedbucket::DamageBucketInPlace(file, u"0C1-", from - 8, to + 10 - (from - 8));
  db_ = CTKDatabase::Make();
  ASSERT_EQ(db_->Open(file.string(), false, false), plat::S_OK);
  std::set<DWORD> readable;
  for (int i = 0; i < kAlbums; ++i) {
    plat::ComPtr<ICatalogRecord> record;
    // Loading the records one by one tells which survived without going through the collection
    // under test.
    if (plat::SUCCEEDED(db_->LoadRecord(kFirst + i, record.ReleaseAndGetAddressOf()))) readable.insert(kFirst + i);
  }
  ASSERT_GE(readable.size(), 6u) << "the run covers a few records only";
  // Together with the line above, this makes sure the damage hit at least one record and left at
  // least half, or the checks below would say little.
  ASSERT_LT(readable.size(), static_cast<std::size_t>(kAlbums)) << "the run made some records unreadable";
  CDiscCollection collection(db_.Get());
  std::set<DWORD> shown;
  for (const auto& album : Albums(collection)) shown.insert(album.begin(), album.end());
  // A record whose damage starts inside its title still reads, as a disc without a title (in no
  // album); a record that cannot be read is never shown, and the albums away from the run are.
  for (const DWORD id : shown) EXPECT_TRUE(readable.count(id)) << std::hex << id;
  for (const int i : {0, 1, 2, 9, 10, 11}) EXPECT_TRUE(shown.count(kFirst + i)) << "album " << i;
  EXPECT_LE(collection.DiscCount(), readable.size());
}

TEST_F(DiscCollectionTest, GroupEntriesCompareByGenerationAndTitle) {
  GroupEntry rock{MakeIdList(std::vector<DWORD>{1, 2}), std::string("Rock"), 3};
  const GroupEntry copy = rock.Clone();
  EXPECT_TRUE(copy.SameGroup(rock));
  EXPECT_EQ(IdListLength(copy.discIds.get()), 2u);
  // The clone has an id list of its own, with the same two ids at another address.
  EXPECT_NE(copy.discIds.get(), rock.discIds.get());
  EXPECT_FALSE((GroupEntry{nullptr, std::string("rock"), 3}).SameGroup(rock));
  EXPECT_FALSE((GroupEntry{nullptr, std::string("Rock"), 4}).SameGroup(rock));
  EXPECT_TRUE((GroupEntry{nullptr, std::nullopt, 1}).SameGroup(GroupEntry{nullptr, std::nullopt, 1}));
  // No title and an empty title are different groups.
  EXPECT_FALSE((GroupEntry{nullptr, std::nullopt, 1}).SameGroup(GroupEntry{nullptr, std::string(), 1}));
}

}  // namespace
}  // namespace tarvik
