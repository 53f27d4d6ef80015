// Distinct-value queries through ICatalogDatabase over small catalogs whose answers are worked
// out by hand: value order, blanks, the "CD" default, hidden records, stored and damaged index
// streams, the abort callback and the one-query-at-a-time rule.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog_server_app.h"
#include "engine/field_codes.h"
#include "engine/field_index.h"
#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/archive/memory_file.h"
#include "plat/com/variant.h"
#include "vlmtest/temp_env.h"

namespace {

using plat::FAILED;
using plat::HRESULT;
using tarvik::CTKDatabase;
using tarvik::ICatalogDatabase;

constexpr std::uint32_t kAbbey = 0x0B300001, kBlue = 0x0B300002, kWall = 0x0B300003, kHidden = 0x0B300004;
constexpr std::uint32_t kRecordFlagHiddenBit = 1;

// One value of an answer: its text ("" for a blank, "#n" for an integer) and its ids.
struct Row {
  std::string value;
  std::vector<std::uint32_t> ids;
  bool operator==(const Row&) const = default;
};

std::string Describe(const plat::VARIANT& v) {
  if (v.vt == plat::VT_I4) return "#" + std::to_string(v.lVal);
  if (v.vt == plat::VT_BSTR) return plat::Variant(v).ToUtf8();
  return "";
}

HRESULT Query(ICatalogDatabase* cat, std::uint32_t code, std::uint32_t flags, std::vector<Row>* rows,
              tarvik::IEnumAbortCallback* abort = nullptr) {
  int count = -1;
  plat::VARIANT* values = nullptr;
  plat::DWORD** ids = nullptr;
  const plat::DWORD c = code, f = flags;
  const HRESULT hr = cat->GetDistinctValues(2, 1, &f, &c, 0, &count, &values, &ids, abort);
  if (FAILED(hr)) return hr;
  rows->clear();
  for (int i = 0; i < count; ++i) {
    Row row{Describe(values[i]), {}};
    for (plat::DWORD* p = ids[i]; *p != 0; ++p) row.ids.push_back(*p);
    rows->push_back(row);
    plat::VariantClear(&values[i]);
    plat::CoTaskMemFree(ids[i]);
  }
  plat::CoTaskMemFree(values);
  plat::CoTaskMemFree(ids);
  return hr;
}

HRESULT SaveFields(CTKDatabase* db, std::uint32_t id, std::vector<std::pair<std::uint32_t, std::string>> fields,
                   std::uint32_t headerFlags = 0) {
  plat::ComPtr<tarvik::ICatalogRecord> record;
  HRESULT hr = db->NewRecord(id, record.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  for (const auto& [code, text] : fields) {
    plat::Variant v(text);
    if (FAILED(hr = record->SetField(code, 0, &v))) return hr;
  }
  const tarvik::RecordHeader header{id, headerFlags, 0};
  if (FAILED(hr = record->SetHeader(&header))) return hr;
  return record->Save();
}

std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DistinctValuesTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    db_ = enginetest::NewCatalog(file_);
    using namespace tarvik;
    ASSERT_EQ(SaveFields(db_.Get(), kAbbey, {{kFieldTitle, "Abbey Road"}, {kFieldArtist, "The Beatles"},
                                             {kFieldGenre, "Rock"}, {kFieldGenre2, "rock"}}), plat::S_OK);
    ASSERT_EQ(SaveFields(db_.Get(), kBlue, {{kFieldTitle, "Kind of Blue"}, {kFieldArtist, "Miles Davis"},
                                            {kFieldGenre, "Jazz"}, {kFieldFormat, "LP"}}), plat::S_OK);
    ASSERT_EQ(SaveFields(db_.Get(), kWall, {{kFieldTitle, "the Wall"}, {kFieldArtist, "Pink Floyd"}}), plat::S_OK);
    ASSERT_EQ(SaveFields(db_.Get(), kHidden, {{kFieldTitle, "Zzz"}, {kFieldArtist, "Hidden Guy"},
                                              {kFieldGenre, "Polka"}}, kRecordFlagHiddenBit), plat::S_OK);
  }

  std::filesystem::path file_ = env_.path("music.tkb");
  plat::ComPtr<CTKDatabase> db_;
};

struct QueryCase {
  const char* what;
  std::uint32_t code, flags;
  std::vector<Row> rows;
};

const std::vector<QueryCase>& Cases() {
  using namespace tarvik;
  static const std::vector<QueryCase> cases = {
      {"artists in shelf order, hidden left out", kFieldArtist, 0,
       {{"The Beatles", {kAbbey}}, {"Miles Davis", {kBlue}}, {"Pink Floyd", {kWall}}}},
      {"genres: equal pair once, none under the blank", kFieldGenre, 0,
       {{"", {kWall}}, {"Jazz", {kBlue}}, {"Rock", {kAbbey}}}},
      {"formats default to CD", kFieldFormat, 0, {{"CD", {kAbbey, kWall}}, {"LP", {kBlue}}}},
      {"title initials skip the article", kFieldTitle, kIndexInitials,
       {{"#65", {kAbbey}}, {"#75", {kBlue}}, {"#87", {kWall}}}},
  };
  return cases;
}

TEST_F(DistinctValuesTest, AnswersByHandWorkedLists) {
  for (int pass = 0; pass < 2; ++pass) {  // the second pass reads the stored streams
    for (const QueryCase& c : Cases()) {
      std::vector<Row> rows;
      ASSERT_EQ(Query(db_.Get(), c.code, c.flags, &rows), plat::S_OK) << c.what;
      EXPECT_EQ(rows, c.rows) << c.what << " pass " << pass;
    }
  }
}

TEST_F(DistinctValuesTest, StoresTheIndexStreamInTheFile) {
  using enginetest::U16;
  using enginetest::U32;
  std::vector<Row> rows;
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldFormat, 0, &rows), plat::S_OK);
  const std::string stream = enginetest::DumpCatalog(file_)["index-00-ab621bc9"];
  ASSERT_GE(stream.size(), 16u);
  EXPECT_EQ(enginetest::Hex(stream.substr(0, 8)), enginetest::Hex(U32(db_->ChangeSequence()) + U32(0xFFFF0109)));
  const std::string body = U32(2) + U16(8) + std::string("\x02" "CD") + U32(2) + U32(kAbbey) + U32(kWall) + U16(8) +
                           std::string("\x02" "LP") + U32(1) + U32(kBlue);
  EXPECT_EQ(enginetest::Hex(stream.substr(16)), enginetest::Hex(body));
}

TEST_F(DistinctValuesTest, FollowsSavesAndDeletes) {
  std::vector<Row> rows;
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldFormat, 0, &rows), plat::S_OK);
  ASSERT_EQ(SaveFields(db_.Get(), kWall, {{tarvik::kFieldTitle, "the Wall"}, {tarvik::kFieldFormat, "LP"}}), plat::S_OK);
  ASSERT_EQ(db_->DeleteRecord(kAbbey), plat::S_OK);
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldFormat, 0, &rows), plat::S_OK);
  EXPECT_EQ(rows, (std::vector<Row>{{"LP", {kBlue, kWall}}}));
}

TEST_F(DistinctValuesTest, RefusesBadRequestsBeforeLocking) {
  struct Bad {
    std::uint32_t code, flags;
  } cases[] = {{0, 0}, {tarvik::kFieldTitle, 0}, {tarvik::kFieldTitle, 3}, {tarvik::kFieldDateAddedText, 2},
               {tarvik::kFieldRating, 3}};
  std::vector<Row> rows;
  for (const Bad& b : cases) EXPECT_EQ(Query(db_.Get(), b.code, b.flags, &rows), plat::E_INVALIDARG) << b.code;
  EXPECT_EQ(db_->LockLevel(), 0);
}

// Writes an index stream straight into the file, with the catalog's current sequence.
void PlantIndex(const std::filesystem::path& file, std::uint32_t sequence, std::uint32_t listedId) {
  tarvik::CFieldIndex index(tarvik::IgnoredWordSet::BuiltIn(), true);
  index.AddValue(plat::Variant("Bogus"), 0, listedId);
  plat::MemoryFile out;
  plat::Archive ar(out, plat::Archive::Mode::kStore);
  tarvik::WriteIndexHeader(ar, {sequence, tarvik::kIndexMagic, 0, 0});
  index.Save(ar);
  const auto bytes = out.Bytes();
  enginetest::ReplaceStream(file, u"", u"index-00-ad003362", std::string(bytes.begin(), bytes.end()));
}

TEST_F(DistinctValuesTest, DamagedOrFalseStreamsAreRebuilt) {
  const std::vector<Row> genres = Cases()[1].rows;
  std::vector<Row> rows;
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
  const std::uint32_t sequence = db_->ChangeSequence();
  struct Plant {
    const char* what;
    std::function<void()> plant;
  } plants[] = {
      {"an id that no record has", [&] { PlantIndex(file_, sequence, 0x0DEAD001); }},
      {"truncated", [&] { enginetest::ReplaceStream(file_, u"", u"index-00-ad003362", std::string(10, '\0')); }},
      {"a wrong magic", [&] { enginetest::ReplaceStream(file_, u"", u"index-00-ad003362", std::string(40, '\x09')); }},
  };
  for (const Plant& p : plants) {
    p.plant();
    ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK) << p.what;
    EXPECT_EQ(rows, genres) << p.what;
  }
  // The same planted stream listing an existing id is trusted: the check is not a blanket rebuild.
  PlantIndex(file_, sequence, kBlue);
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
  EXPECT_EQ(rows, (std::vector<Row>{{"Bogus", {kBlue}}}));
}

// The ids known to exist are carried forward from the change log after saves and deletes, so a
// stream listing a record deleted since is still refused and one listing a new record is trusted.
TEST_F(DistinctValuesTest, KnownIdsFollowTheChangeLog) {
  std::vector<Row> rows;
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);  // builds and stores
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);  // loads: the ids are checked
  constexpr std::uint32_t kNew = 0x0B300005;
  ASSERT_EQ(db_->DeleteRecord(kBlue), plat::S_OK);
  ASSERT_EQ(SaveFields(db_.Get(), kNew, {{tarvik::kFieldTitle, "New"}, {tarvik::kFieldGenre, "Ska"}}), plat::S_OK);
  const std::vector<Row> genres{{"", {kWall}}, {"Rock", {kAbbey}}, {"Ska", {kNew}}};

  PlantIndex(file_, db_->ChangeSequence(), kBlue);
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
  EXPECT_EQ(rows, genres) << "a stream listing the deleted record must be rebuilt";

  PlantIndex(file_, db_->ChangeSequence(), kNew);
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
  EXPECT_EQ(rows, (std::vector<Row>{{"Bogus", {kNew}}})) << "a stream listing the new record is trusted";
}

TEST_F(DistinctValuesTest, DamagedBucketIsSkippedAndReported) {
  ASSERT_EQ(SaveFields(db_.Get(), 0x0C100001, {{tarvik::kFieldTitle, "Other"}, {tarvik::kFieldGenre, "Soul"}}), plat::S_OK);
  enginetest::ReplaceStream(file_, u"cd_data", u"0B3-", std::string("\x97\x91\x59\x19\x09\0\0\0", 8));
  std::vector<Row> rows;
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
  EXPECT_EQ(rows, (std::vector<Row>{{"Soul", {0x0C100001}}}));
  EXPECT_TRUE(plat::FAILED(db_->LastIndexBuildDamage()));
}

class Callback final : public plat::ComObject<Callback, tarvik::IEnumAbortCallback> {
 public:
  std::function<int()> body;
  int calls = 0;
  int QueryAbort() override {
    ++calls;
    return body();
  }
};

TEST_F(DistinctValuesTest, AbortAndReentry) {
  plat::ComPtr<Callback> cb(new Callback);
  std::vector<Row> rows;
  cb->body = [] { return 1; };
  EXPECT_EQ(Query(db_.Get(), tarvik::kFieldLabel, 0, &rows, cb.Get()), plat::E_ABORT);
  EXPECT_GE(cb->calls, 1);
  EXPECT_EQ(db_->LockLevel(), 0);

  HRESULT inner = plat::S_OK;
  cb->body = [&] {
    std::vector<Row> nested;
    inner = Query(db_.Get(), tarvik::kFieldGenre, 0, &nested);
    return 0;
  };
  EXPECT_EQ(Query(db_.Get(), tarvik::kFieldLabel, 0, &rows, cb.Get()), plat::S_OK);
  EXPECT_EQ(inner, plat::MakeHResult(0x811100B3));
  EXPECT_EQ(rows, (std::vector<Row>{{"", {kAbbey, kBlue, kWall}}}));
  // Once the query is over the object answers again.
  EXPECT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
}

TEST_F(DistinctValuesTest, ReadOnlyCatalogKeepsItsFileUntouched) {
  ASSERT_EQ(db_->Close(false), plat::S_OK);
  db_.Reset();
  const std::string before = FileBytes(file_);
  auto ro = enginetest::OpenCatalog(file_, true);
  std::vector<Row> rows;
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(Query(ro.Get(), tarvik::kFieldArtist, 0, &rows), plat::S_OK);
    EXPECT_EQ(rows, Cases()[0].rows);
  }
  ASSERT_EQ(ro->Close(false), plat::S_OK);
  EXPECT_EQ(FileBytes(file_), before);
}

}  // namespace

namespace {

// Random saves, changes and deletions, each followed by a query: the incremental answer must
// equal both a rebuild (VerifyIncrIndex) and a model of the catalog kept by the test.
TEST_F(DistinctValuesTest, IncrementalUpdatesMatchRebuildsAndAModel) {
  const char* const genres[] = {"", "Blues", "Jazz", "Rock", "Soul"};
  std::map<std::uint32_t, int> model = {{kAbbey, 3}, {kBlue, 2}, {kWall, 0}};
  std::mt19937 rng(20261214);
  tarvik::g_verifyIncrementalIndex = 1;
  std::vector<Row> rows;
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
  const int operations = 10000;
  for (int op = 0; op < operations; ++op) {
    const std::uint32_t id = 0x0C000001 + static_cast<std::uint32_t>(rng() % 40) * 0x100;
    if (rng() % 4 == 0) {
      const HRESULT hr = db_->DeleteRecord(id);
      ASSERT_TRUE(hr == plat::S_OK || !model.count(id)) << std::hex << hr;
      model.erase(id);
    } else {
      const int g = static_cast<int>(rng() % 5);
      std::vector<std::pair<std::uint32_t, std::string>> fields = {{tarvik::kFieldTitle, "t"}};
      if (g) fields.push_back({tarvik::kFieldGenre, genres[g]});
      ASSERT_EQ(SaveFields(db_.Get(), id, fields), plat::S_OK);
      model[id] = g;
    }
    if (op % 7 != 0 && op != operations - 1) continue;
    ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
    std::vector<Row> expected;
    for (int g = 0; g < 5; ++g) {
      Row row{genres[g], {}};
      for (const auto& [rid, rg] : model) if (rg == g) row.ids.push_back(rid);
      if (!row.ids.empty()) expected.push_back(row);
    }
    ASSERT_EQ(rows, expected) << "after operation " << op;
  }
  tarvik::g_verifyIncrementalIndex = 0;
  EXPECT_EQ(db_->IncrementalIndexMismatches(), 0);
  EXPECT_GT(db_->IncrementalIndexUpdates(), operations / 10);  // the log path was really taken
}

}  // namespace
