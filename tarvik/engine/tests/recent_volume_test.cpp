// Recently viewed lists and multi-disc volume sets.
#include <gtest/gtest.h>

#include <thread>

#include "engine/field_codes.h"
#include "engine/recent_list.h"
#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace enginetest;
using plat::ComPtr;
using tarvik::CTKDatabase;

class RecentListTest : public vlmtest::IsolatedTest {
 protected:
  void TearDown() override { tarvik::FreeRecentLists(); }
  std::filesystem::path file_ = env_.path("music.tkb");
};

std::vector<std::uint32_t> RecentIds(CTKDatabase* db) {
  std::vector<std::uint32_t> ids(300);
  ids.resize(static_cast<std::size_t>(db->GetRecentIds(ids.data(), static_cast<int>(ids.size()))));
  return ids;
}

TEST_F(RecentListTest, TouchMovesToTheFrontAndTheListIsCapped) {
  auto db = NewCatalog(file_);
  for (std::uint32_t id : {1u, 2u, 3u}) db->TouchRecent(id);
  EXPECT_EQ(RecentIds(db.Get()), (std::vector<std::uint32_t>{3, 2, 1}));
  db->TouchRecent(1);
  EXPECT_EQ(RecentIds(db.Get()), (std::vector<std::uint32_t>{1, 3, 2}));
  for (std::uint32_t id = 100; id < 100 + 300; ++id) db->TouchRecent(id);
  const auto ids = RecentIds(db.Get());
  ASSERT_EQ(ids.size(), 257u);
  EXPECT_EQ(ids.front(), 399u);
  EXPECT_EQ(ids.back(), 399u - 256u);
  std::uint32_t none[1];
  EXPECT_EQ(db->GetRecentIds(none, 0), 0);
  db->RemoveRecent(399);
  EXPECT_EQ(RecentIds(db.Get()).front(), 398u);
}

TEST_F(RecentListTest, ObjectsOfOneCatalogShareOneList) {
  auto a = NewCatalog(file_);
  auto b = OpenCatalog(file_);
  a->TouchRecent(42);
  EXPECT_EQ(RecentIds(b.Get()), std::vector<std::uint32_t>{42});
  auto other = NewCatalog(env_.path("Music.tkb"));  // another file on Linux
  EXPECT_TRUE(RecentIds(other.Get()).empty());
}

TEST_F(RecentListTest, CloseStoresTheListAndTheNextProcessLoadsIt) {
  auto db = NewCatalog(file_);
  for (std::uint32_t id : {7u, 8u, 9u}) db->TouchRecent(id);
  ASSERT_EQ(db->Close(true), plat::S_OK);
  EXPECT_EQ(DumpCatalog(file_).at("recent"), Le32Bytes(9) + Le32Bytes(8) + Le32Bytes(7));
  tarvik::FreeRecentLists();  // as a new process would start
  auto again = OpenCatalog(file_);
  EXPECT_EQ(RecentIds(again.Get()), (std::vector<std::uint32_t>{9, 8, 7}));
}

TEST_F(RecentListTest, StreamsThatDoNotLoad) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"6 bytes", Le32Bytes(5) + "\x01\x02"}, {"empty", ""}};
  for (const auto& c : cases) {
    std::filesystem::remove(file_);
    NewCatalog(file_);
    ReplaceStream(file_, u"", u"recent", c.bytes);
    tarvik::FreeRecentLists();
    auto db = OpenCatalog(file_);
    EXPECT_TRUE(RecentIds(db.Get()).empty()) << c.what;
    plat::CriticalSectionGuard guard(tarvik::RecentListLock());
    EXPECT_FALSE(db->GetRecentList()->loaded) << c.what;
  }
}

TEST_F(RecentListTest, AnOversizedStreamLoadsOnlyAFullList) {
  NewCatalog(file_);
  std::string bytes;
  for (std::uint32_t id = 1; id <= 300; ++id) bytes += Le32Bytes(id);
  ReplaceStream(file_, u"", u"recent", bytes);
  tarvik::FreeRecentLists();
  auto db = OpenCatalog(file_);
  const auto ids = RecentIds(db.Get());
  ASSERT_EQ(ids.size(), 257u);
  EXPECT_EQ(ids.front(), 1u);
  EXPECT_EQ(ids.back(), 257u);
}

TEST_F(RecentListTest, ReadOnlyCatalogNeitherLoadsNorSaves) {
  auto db = NewCatalog(file_);
  db->TouchRecent(5);
  ASSERT_EQ(db->Close(true), plat::S_OK);
  tarvik::FreeRecentLists();
  auto ro = OpenCatalog(file_, true);
  EXPECT_TRUE(RecentIds(ro.Get()).empty());
  ro->TouchRecent(6);
  ASSERT_EQ(ro->Close(true), plat::S_OK);
  EXPECT_EQ(DumpCatalog(file_).at("recent"), Le32Bytes(5));
}

class VolumeSetTest : public vlmtest::IsolatedTest {
 protected:
  std::filesystem::path file_ = env_.path("music.tkb");

  void SaveDisc(CTKDatabase* db, std::uint32_t id, int total, int number, const char* artist = "Band",
                const char* title = "Opus") {
    ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db->NewRecord(id, record.ReleaseAndGetAddressOf()), plat::S_OK);
    plat::Variant a(artist), t(title), n(static_cast<plat::LONG>(total)), k(static_cast<plat::LONG>(number));
    ASSERT_EQ(record->SetField(tarvik::kFieldArtist, 0, &a), plat::S_OK);
    ASSERT_EQ(record->SetField(tarvik::kFieldTitle, 0, &t), plat::S_OK);
    ASSERT_EQ(record->SetField(tarvik::kFieldTotalInSet, 0, &n), plat::S_OK);
    ASSERT_EQ(record->SetField(tarvik::kFieldNumInSet, 0, &k), plat::S_OK);
    ASSERT_EQ(record->Save(), plat::S_OK);
  }

  std::vector<std::uint32_t> Set(CTKDatabase* db, std::uint32_t id) {
    plat::DWORD count = 0;
    plat::DWORD* ids = nullptr;
    EXPECT_EQ(static_cast<tarvik::ICatalogDatabase*>(db)->GetVolumeSet(id, &count, &ids), plat::S_OK);
    std::vector<std::uint32_t> out(ids, ids + count);
    plat::CoTaskMemFree(ids);
    return out;
  }
};

TEST_F(VolumeSetTest, SetsInDiscOrderWithoutNegativeNumbersOrStrangers) {
  auto db = NewCatalog(file_);
  SaveDisc(db.Get(), 0x10000001, 1, 1);
  SaveDisc(db.Get(), 0x20000003, 3, 3);
  SaveDisc(db.Get(), 0x30000001, 3, 1);
  SaveDisc(db.Get(), 0x40000002, 3, 2);
  SaveDisc(db.Get(), 0x50000002, 3, 2, "BAND", "Other work");  // another set key
  SaveDisc(db.Get(), 0x60000009, 3, -1);                       // a member left out
  EXPECT_EQ(Set(db.Get(), 0x10000001), std::vector<std::uint32_t>{0x10000001});
  const std::vector<std::uint32_t> expected{0x30000001, 0x40000002, 0x20000003};
  EXPECT_EQ(Set(db.Get(), 0x20000003), expected);
  EXPECT_EQ(Set(db.Get(), 0x40000002), expected);
  // Any thread may ask: the set is found without the thread-checked interface slots.
  std::vector<std::uint32_t> elsewhere;
  std::thread([&] { elsewhere = Set(db.Get(), 0x20000003); }).join();
  EXPECT_EQ(elsewhere, expected);
  plat::DWORD count = 0;
  plat::DWORD* ids = nullptr;
  EXPECT_EQ(static_cast<tarvik::ICatalogDatabase*>(db.Get())->GetVolumeSet(0x70000001, &count, &ids),
            plat::VLM_E_RECORD_NOT_FOUND);
}

// The disc's artists list names the artist in other letter case than the siblings' Artist fields
// store it (and with a role after a TAB): the siblings are still found.
TEST_F(VolumeSetTest, ArtistsListNamesMatchTheArtistIndexWithoutRegardToCase) {
  auto db = NewCatalog(file_);
  SaveDisc(db.Get(), 0x30000001, 2, 1, "Åke Band");
  SaveDisc(db.Get(), 0x40000002, 2, 2, "Åke Band");
  SaveDisc(db.Get(), 0x50000001, 2, 1, "Other");
  {
    ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db->LoadRecord(0x40000002, record.ReleaseAndGetAddressOf()), plat::S_OK);
    plat::Variant list("\tignored|åKE BAND\tleader|Guest");
    ASSERT_EQ(record->SetField(0x403572B4, 0, &list), plat::S_OK);
    ASSERT_EQ(record->Save(), plat::S_OK);
  }
  const std::vector<std::uint32_t> expected{0x30000001, 0x40000002};
  EXPECT_EQ(Set(db.Get(), 0x40000002), expected);
  EXPECT_EQ(Set(db.Get(), 0x30000001), expected);
}

// What one set found out about its siblings must not outlive a change to them, whether this object
// or another one (another process alike) made it.
TEST_F(VolumeSetTest, ASiblingChangedSinceTheLastSetIsLookedAtAgain) {
  auto db = NewCatalog(file_);
  SaveDisc(db.Get(), 0x30000001, 3, 1);
  SaveDisc(db.Get(), 0x40000002, 3, 2);
  SaveDisc(db.Get(), 0x50000003, 3, 3);
  EXPECT_EQ(Set(db.Get(), 0x30000001), (std::vector<std::uint32_t>{0x30000001, 0x40000002, 0x50000003}));
  {
    auto other = OpenCatalog(file_);
    SaveDisc(other.Get(), 0x40000002, 3, 2, "Band", "Another work");
    other->Close(false);
  }
  EXPECT_EQ(Set(db.Get(), 0x30000001), (std::vector<std::uint32_t>{0x30000001, 0x50000003}));
  SaveDisc(db.Get(), 0x50000003, 3, 0);
  EXPECT_EQ(Set(db.Get(), 0x30000001), (std::vector<std::uint32_t>{0x50000003, 0x30000001}));
}

// The candidates come from the Artist index: once its stream is current (and its ids known), a
// set is answered without walking the record buckets.
TEST_F(VolumeSetTest, AnswersFromTheArtistIndexWithoutReadingEveryRecord) {
  auto db = NewCatalog(file_);
  for (std::uint32_t i = 0; i < 40; ++i)
    SaveDisc(db.Get(), (0x100 + i) << 20 | 1, 2, 1, ("Other " + std::to_string(i)).c_str());
  SaveDisc(db.Get(), 0x30000001, 2, 1);
  SaveDisc(db.Get(), 0x40000002, 2, 2);
  const std::vector<std::uint32_t> expected{0x30000001, 0x40000002};
  for (int warm = 0; warm < 2; ++warm) EXPECT_EQ(Set(db.Get(), 0x40000002), expected);
  const std::uint64_t before = db->BucketsRead();
  EXPECT_EQ(Set(db.Get(), 0x40000002), expected);
  EXPECT_EQ(Set(db.Get(), 0x30000001), expected);
  EXPECT_EQ(db->BucketsRead(), before);
}

// A page request asks on a database object of its own: a new object on an unchanged file takes the
// Artist index answer another object of the process read and checked, and only that state's; after
// a save by another object the next new object reads the stream again and sees the new sibling.
TEST_F(VolumeSetTest, NewObjectsShareTheIndexAnswerOfAnUnchangedFileOnly) {
  {
    auto db = NewCatalog(file_);
    SaveDisc(db.Get(), 0x30000001, 3, 1);
    SaveDisc(db.Get(), 0x40000002, 3, 2);
    SaveDisc(db.Get(), 0x60000001, 1, 1, "Someone else");
    ASSERT_EQ(db->Close(false), plat::S_OK);
  }
  const std::vector<std::uint32_t> two{0x30000001, 0x40000002};
  {
    auto first = OpenCatalog(file_);  // stores the index the single saves left behind
    EXPECT_EQ(Set(first.Get(), 0x40000002), two);
  }
  {
    auto second = OpenCatalog(file_);
    EXPECT_EQ(Set(second.Get(), 0x40000002), two);
    EXPECT_EQ(second->IndexStreamsRead(), 1u);
  }
  {
    auto page = OpenCatalog(file_);
    EXPECT_EQ(Set(page.Get(), 0x30000001), two);
    EXPECT_EQ(page->IndexStreamsRead(), 0u);
    SaveDisc(page.Get(), 0x50000003, 3, 3);
    page->Close(false);
  }
  const std::vector<std::uint32_t> three{0x30000001, 0x40000002, 0x50000003};
  auto after = OpenCatalog(file_);
  EXPECT_EQ(Set(after.Get(), 0x40000002), three);
  EXPECT_EQ(Set(after.Get(), 0x50000003), three);
}

// Titles "ab" and "bA" make set key texts that hash alike under h * 33 + c: two sets of one artist
// stay apart, whether the siblings are read or remembered from an earlier answer, and a caller that
// wants the records gets only its own set's.
TEST_F(VolumeSetTest, SetsWhoseKeysHashAlikeStayApart) {
  ASSERT_EQ(tarvik::HashFieldName("Band||ab||2"), tarvik::HashFieldName("Band||bA||2"));
  auto db = NewCatalog(file_);
  SaveDisc(db.Get(), 0x30000001, 2, 1, "Band", "ab");
  SaveDisc(db.Get(), 0x40000002, 2, 2, "Band", "ab");
  SaveDisc(db.Get(), 0x50000001, 2, 1, "Band", "bA");
  SaveDisc(db.Get(), 0x60000002, 2, 2, "Band", "bA");
  const std::vector<std::uint32_t> first{0x30000001, 0x40000002}, second{0x50000001, 0x60000002};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "siblings read" : "siblings remembered");
    EXPECT_EQ(Set(db.Get(), 0x40000002), first);
    EXPECT_EQ(Set(db.Get(), 0x50000001), second);
  }
  std::map<std::uint32_t, tarvik::ICatalogRecord*> records;
  std::uint32_t count = 0, *ids = nullptr;
  ASSERT_EQ(db->GetVolumeSet(0x60000002, &count, &ids, &records), plat::S_OK);
  EXPECT_EQ(std::vector<std::uint32_t>(ids, ids + count), second);
  plat::CoTaskMemFree(ids);
  std::vector<std::uint32_t> opened;
  for (auto& [id, record] : records) {
    opened.push_back(id);
    record->Release();
  }
  EXPECT_EQ(opened, second);
}

// With a Format the key text leaves the set size out: a single disc, or a disc of a set of another
// size, of the same artist, title and format is still no volume of the set (the pages agree).
TEST_F(VolumeSetTest, DiscsOfAnotherSetSizeAreNotVolumesOfTheSet) {
  auto db = NewCatalog(file_);
  SaveDisc(db.Get(), 0x30000001, 2, 1);
  SaveDisc(db.Get(), 0x40000002, 2, 2);
  SaveDisc(db.Get(), 0x50000001, 1, 1);  // a single disc
  SaveDisc(db.Get(), 0x60000003, 3, 3);  // the last disc of a set of three
  SaveDisc(db.Get(), 0x70000001, 0, 1);  // no set size at all
  for (std::uint32_t id : {0x30000001u, 0x40000002u, 0x50000001u, 0x60000003u, 0x70000001u}) {
    ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db->LoadRecord(id, record.ReleaseAndGetAddressOf()), plat::S_OK);
    plat::Variant format("CD");
    ASSERT_EQ(record->SetField(tarvik::kFieldFormat, 0, &format), plat::S_OK);
    ASSERT_EQ(record->Save(), plat::S_OK);
  }
  const std::vector<std::uint32_t> pair{0x30000001, 0x40000002};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "siblings read" : "siblings remembered");
    EXPECT_EQ(Set(db.Get(), 0x40000002), pair);
    EXPECT_EQ(Set(db.Get(), 0x30000001), pair);
    EXPECT_EQ(Set(db.Get(), 0x60000003), std::vector<std::uint32_t>{0x60000003});
    EXPECT_EQ(Set(db.Get(), 0x50000001), std::vector<std::uint32_t>{0x50000001});
  }
}

TEST_F(VolumeSetTest, RecordMapHoldsAReferencePerMember) {
  auto db = NewCatalog(file_);
  SaveDisc(db.Get(), 0x30000001, 2, 1);
  SaveDisc(db.Get(), 0x40000002, 2, 2);
  std::map<std::uint32_t, tarvik::ICatalogRecord*> records;
  std::uint32_t count = 0, *ids = nullptr;
  ASSERT_EQ(db->GetVolumeSet(0x40000002, &count, &ids, &records), plat::S_OK);
  EXPECT_EQ(count, 2u);
  plat::CoTaskMemFree(ids);
  ASSERT_EQ(records.size(), 2u);
  for (auto& [id, record] : records) {
    tarvik::RecordHeader header{};
    ASSERT_EQ(record->GetHeader(&header), plat::S_OK);
    EXPECT_EQ(header.id, id);
    EXPECT_EQ(record->Release(), 0u);  // the map's reference was the only one
  }
}

}  // namespace
