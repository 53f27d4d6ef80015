// The Artist and date-added indexes after a batch commits: they must be current for the new change
// sequence (so the next query, of any object, walks no record) and equal what a rebuild gives.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog_record.h"
#include "engine/catalog_server_app.h"
#include "engine/field_codes.h"
#include "engine/field_index.h"
#include "engine/storage_lock.h"
#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/bytes.h"
#include "plat/com/variant.h"
#include "vlmtest/temp_env.h"

namespace {

using plat::HRESULT;
using tarvik::CTKDatabase;

// The sorted (value, ids) rows of one index as a query answers them; values as text or "#n".
using UpkeepRows = std::map<std::string, std::set<std::uint32_t>>;

UpkeepRows UpkeepQuery(CTKDatabase* db, std::uint32_t code) {
  int count = 0;
  plat::VARIANT* values = nullptr;
  plat::DWORD** ids = nullptr;
  const plat::DWORD c = code, f = 0;
  EXPECT_EQ(db->GetDistinctValues(2, 1, &f, &c, 0, &count, &values, &ids, nullptr), plat::S_OK);
  UpkeepRows rows;
  for (int i = 0; i < count; ++i) {
    const std::string value = values[i].vt == plat::VT_I4 ? "#" + std::to_string(values[i].lVal)
                                                          : plat::Variant(values[i]).ToUtf8();
    for (plat::DWORD* p = ids[i]; *p; ++p) rows[value].insert(*p);
    plat::VariantClear(&values[i]);
    plat::CoTaskMemFree(ids[i]);
  }
  plat::CoTaskMemFree(values);
  plat::CoTaskMemFree(ids);
  return rows;
}

// The change sequence an index stream was written for (its first word); 0 when there is none.
std::uint32_t UpkeepStreamSequence(const std::filesystem::path& file, std::uint32_t code) {
  const auto streams = enginetest::DumpCatalog(file);
  const auto at = streams.find(tarvik::IndexStreamName(code, 0));
  if (at == streams.end() || at->second.size() < 4) return 0;
  return plat::LoadLe32(reinterpret_cast<const std::uint8_t*>(at->second.data()));
}

class IndexUpkeepTest : public vlmtest::IsolatedTest {
 protected:
  // Album n: one of five artists, added on day n.
  void SaveUpkeepAlbum(CTKDatabase* db, int n, const std::string& artist) {
    const std::uint32_t id = static_cast<std::uint32_t>(0x100 + n) << 12 | 0x01;
    plat::ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db->NewRecord(id, record.ReleaseAndGetAddressOf()), plat::S_OK);
    plat::Variant a(artist), t("Album " + std::to_string(n)), d(static_cast<plat::LONG>(1700000000 + n * 86400));
    ASSERT_EQ(record->SetField(tarvik::kFieldArtist, 0, &a), plat::S_OK);
    ASSERT_EQ(record->SetField(tarvik::kFieldTitle, 0, &t), plat::S_OK);
    ASSERT_EQ(record->SetField(tarvik::kFieldDateAdded, 0, &d), plat::S_OK);
    ASSERT_EQ(record->Save(), plat::S_OK);
    model_[id] = {artist, "#" + std::to_string(1700000000 + n * 86400)};
  }
  void DeleteUpkeepAlbum(CTKDatabase* db, int n) {
    const std::uint32_t id = static_cast<std::uint32_t>(0x100 + n) << 12 | 0x01;
    ASSERT_EQ(db->DeleteRecord(id), plat::S_OK);
    model_.erase(id);
  }
  UpkeepRows Expected(bool dates) const {
    UpkeepRows rows;
    for (const auto& [id, values] : model_) rows[dates ? values.second : values.first].insert(id);
    return rows;
  }
  static std::string ArtistOf(int n) { return "Artist " + std::to_string(n % 5); }

  std::filesystem::path file_ = env_.path("upkeep.tkb");
  std::map<std::uint32_t, std::pair<std::string, std::string>> model_;  // id -> artist, date added
};

// More changes than the change log holds: a later query could only walk every record, so the
// commit does it once, and a new object of the process answers without any walk.
TEST_F(IndexUpkeepTest, ABatchPastTheChangeLogLeavesTheListIndexesCurrent) {
  auto db = enginetest::NewCatalog(file_);
  {
    tarvik::StorageLock lock = tarvik::StorageLock::ForWrite(*db.Get());
    for (int n = 0; n < 60; ++n) SaveUpkeepAlbum(db.Get(), n, ArtistOf(n));
    DeleteUpkeepAlbum(db.Get(), 7);
    SaveUpkeepAlbum(db.Get(), 8, "Someone Else");
    ASSERT_EQ(lock.Finish(), plat::S_OK);
  }
  const std::uint32_t sequence = db->ChangeSequence();
  ASSERT_EQ(db->Close(false), plat::S_OK);
  for (std::uint32_t code : {tarvik::kFieldArtist, tarvik::kFieldDateAdded})
    EXPECT_EQ(UpkeepStreamSequence(file_, code), sequence) << std::hex << code;

  auto again = enginetest::OpenCatalog(file_);
  EXPECT_EQ(UpkeepQuery(again.Get(), tarvik::kFieldArtist), Expected(false));
  EXPECT_EQ(UpkeepQuery(again.Get(), tarvik::kFieldDateAdded), Expected(true));
  EXPECT_EQ(again->BucketsRead(), 0u) << "the answers came from the streams the commit wrote";
}

// A batch inside the change log's reach, after a query: the answer kept from that query is
// brought forward with the batch's saves and deletions, checked against a rebuild.
TEST_F(IndexUpkeepTest, ABatchAfterAQueryBringsTheKeptAnswersForward) {
  auto db = enginetest::NewCatalog(file_);
  for (int n = 0; n < 6; ++n) SaveUpkeepAlbum(db.Get(), n, ArtistOf(n));
  EXPECT_EQ(UpkeepQuery(db.Get(), tarvik::kFieldArtist), Expected(false));
  tarvik::g_verifyIncrementalIndex = 1;
  {
    tarvik::StorageLock lock = tarvik::StorageLock::ForWrite(*db.Get());
    SaveUpkeepAlbum(db.Get(), 6, "Newcomer");
    SaveUpkeepAlbum(db.Get(), 2, "Renamed");
    DeleteUpkeepAlbum(db.Get(), 4);
    SaveUpkeepAlbum(db.Get(), 9, "Gone Again");
    DeleteUpkeepAlbum(db.Get(), 9);
    ASSERT_EQ(lock.Finish(), plat::S_OK);
  }
  tarvik::g_verifyIncrementalIndex = 0;
  EXPECT_EQ(db->IncrementalIndexMismatches(), 0);
  for (std::uint32_t code : {tarvik::kFieldArtist, tarvik::kFieldDateAdded})
    EXPECT_EQ(UpkeepStreamSequence(file_, code), db->ChangeSequence()) << std::hex << code;
  EXPECT_EQ(UpkeepQuery(db.Get(), tarvik::kFieldArtist), Expected(false));
  EXPECT_EQ(UpkeepQuery(db.Get(), tarvik::kFieldDateAdded), Expected(true));
  EXPECT_EQ(db->IncrementalIndexUpdates(), 0) << "nothing was left for the query to catch up";
}

}  // namespace
