// Distinct-value queries through ICatalogDatabase over small catalogs whose answers are worked
// out by hand: value order, blanks, the "CD" default, hidden records, stored and damaged index
// streams, the abort callback and the one-query-at-a-time rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog_record.h"
#include "engine/catalog_server_app.h"
#include "engine/collation.h"
#include "engine/engine_codes.h"
#include "engine/field_codes.h"
#include "engine/field_index.h"
#include "engine/tk_database.h"
#include "engine/tk_database_state.h"
#include "engine_test_util.h"
#include "plat/archive/memory_file.h"
#include "plat/com/variant.h"
#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "vlmimg/language.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using plat::FAILED;
using plat::HRESULT;
using tarvik::CTKDatabase;
using tarvik::ICatalogDatabase;

constexpr std::uint32_t kAbbey = 0x0B300001, kBlue = 0x0B300002, kWall = 0x0B300003, kHidden = 0x0B300004;
constexpr std::uint32_t kRecordFlagHiddenBit = 1;

// One value of an answer: its text ("" for a blank, "#n" for an integer) and its ids.
struct ValueRow {
  std::string value;
  std::vector<std::uint32_t> ids;
  bool operator==(const ValueRow&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ValueRow& r) {
  os << "{\"" << r.value << "\":";
  for (std::uint32_t id : r.ids) os << " " << std::hex << id << std::dec;
  return os << "}";
}

std::string Describe(const plat::VARIANT& v) {
  if (v.vt == plat::VT_I4) return "#" + std::to_string(v.lVal);
  if (v.vt == plat::VT_BSTR) return plat::Variant(v).ToUtf8();
  return "";
}

HRESULT Query(ICatalogDatabase* cat, std::uint32_t code, std::uint32_t flags, std::vector<ValueRow>* rows,
              tarvik::IEnumAbortCallback* abort = nullptr) {
  int count = -1;
  plat::VARIANT* values = nullptr;
  plat::DWORD** ids = nullptr;
  const plat::DWORD c = code, f = flags;
  const HRESULT hr = cat->GetDistinctValues(2, 1, &f, &c, 0, &count, &values, &ids, abort);
  if (FAILED(hr)) return hr;
  rows->clear();
  for (int i = 0; i < count; ++i) {
    ValueRow row{Describe(values[i]), {}};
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
  std::vector<ValueRow> rows;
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
      std::vector<ValueRow> rows;
      ASSERT_EQ(Query(db_.Get(), c.code, c.flags, &rows), plat::S_OK) << c.what;
      EXPECT_EQ(rows, c.rows) << c.what << " pass " << pass;
    }
  }
}

TEST_F(DistinctValuesTest, StoresTheIndexStreamInTheFile) {
  using plat::Le16Bytes;
  using plat::Le32Bytes;
  std::vector<ValueRow> rows;
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldFormat, 0, &rows), plat::S_OK);
  const std::string stream = enginetest::DumpCatalog(file_)["index-00-ab621bc9"];
  ASSERT_GE(stream.size(), 16u);
  EXPECT_EQ(enginetest::Hex(stream.substr(0, 8)), enginetest::Hex(Le32Bytes(db_->ChangeSequence()) + Le32Bytes(0xFFFF0109)));
  const std::string body = Le32Bytes(2) + Le16Bytes(8) + std::string("\x02" "CD") + Le32Bytes(2) + Le32Bytes(kAbbey) + Le32Bytes(kWall) + Le16Bytes(8) +
                           std::string("\x02" "LP") + Le32Bytes(1) + Le32Bytes(kBlue);
  EXPECT_EQ(enginetest::Hex(stream.substr(16)), enginetest::Hex(body));
}

TEST_F(DistinctValuesTest, FollowsSavesAndDeletes) {
  std::vector<ValueRow> rows;
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldFormat, 0, &rows), plat::S_OK);
  ASSERT_EQ(SaveFields(db_.Get(), kWall, {{tarvik::kFieldTitle, "the Wall"}, {tarvik::kFieldFormat, "LP"}}), plat::S_OK);
  ASSERT_EQ(db_->DeleteRecord(kAbbey), plat::S_OK);
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldFormat, 0, &rows), plat::S_OK);
  EXPECT_EQ(rows, (std::vector<ValueRow>{{"LP", {kBlue, kWall}}}));
}

void PlantIndexStream(const std::filesystem::path& file, std::uint32_t sequence, std::uint32_t listedId,
                      std::uint32_t code);

// A repeated query is answered without reading the catalog again, for only as long as nothing
// changed it: not this object, not another object or program on the same file.
TEST_F(DistinctValuesTest, RepeatedQueriesAreAnsweredAgainOnlyWhileTheCatalogIsUnchanged) {
  using namespace tarvik;
  std::vector<ValueRow> rows, again;
  ASSERT_EQ(Query(db_.Get(), kFieldArtist, 0, &rows), plat::S_OK);
  const std::uint64_t read = db_->BucketsRead();
  ASSERT_EQ(Query(db_.Get(), kFieldArtist, 0, &again), plat::S_OK);
  EXPECT_EQ(again, rows);
  EXPECT_EQ(db_->BucketsRead(), read) << "an unchanged catalog is not read again";

  struct Change {
    const char* what;
    std::function<void()> make;
    std::vector<ValueRow> artists;
  } changes[] = {
      {"this object saves",
       [&] { ASSERT_EQ(SaveFields(db_.Get(), kWall, {{kFieldTitle, "the Wall"}, {kFieldArtist, "Roger Waters"}}), plat::S_OK); },
       {{"The Beatles", {kAbbey}}, {"Miles Davis", {kBlue}}, {"Roger Waters", {kWall}}}},
      {"another object on the file saves",
       [&] {
         auto other = enginetest::OpenCatalog(file_, false);
         ASSERT_EQ(SaveFields(other.Get(), kBlue, {{kFieldTitle, "Kind of Blue"}, {kFieldArtist, "Bill Evans"}}), plat::S_OK);
       },
       {{"The Beatles", {kAbbey}}, {"Bill Evans", {kBlue}}, {"Roger Waters", {kWall}}}},
      {"another object deletes",
       [&] { ASSERT_EQ(enginetest::OpenCatalog(file_, false)->DeleteRecord(kAbbey), plat::S_OK); },
       {{"Bill Evans", {kBlue}}, {"Roger Waters", {kWall}}}},
      {"a program rewrites the stored index at the same change sequence",
       [&] { PlantIndexStream(file_, db_->ChangeSequence(), kBlue, kFieldArtist); },
       {{"Bogus", {kBlue}}}},
  };
  for (const Change& c : changes) {
    ASSERT_EQ(Query(db_.Get(), kFieldArtist, 0, &rows), plat::S_OK) << c.what;  // kept
    c.make();
    ASSERT_EQ(Query(db_.Get(), kFieldArtist, 0, &rows), plat::S_OK) << c.what;
    EXPECT_EQ(rows, c.artists) << c.what;
  }
}

TEST_F(DistinctValuesTest, RefusesBadRequestsBeforeLocking) {
  struct Bad {
    std::uint32_t code, flags;
  } cases[] = {{0, 0}, {tarvik::kFieldTitle, 0}, {tarvik::kFieldTitle, 3}, {tarvik::kFieldDateAddedText, 2},
               {tarvik::kFieldRating, 3}};
  std::vector<ValueRow> rows;
  for (const Bad& b : cases) EXPECT_EQ(Query(db_.Get(), b.code, b.flags, &rows), plat::E_INVALIDARG) << b.code;
  EXPECT_EQ(db_->LockLevel(), 0);
}

// Writes an index stream (by default the genres') straight into the file, with the given
// sequence and collation id.
void PlantIndex(const std::filesystem::path& file, std::uint32_t sequence, std::uint32_t listedId,
                std::uint32_t code = tarvik::kFieldGenre, std::uint32_t collationId = 0) {
  tarvik::CFieldIndex index(tarvik::IgnoredWordSet::BuiltIn(), true);
  index.AddValue(plat::Variant("Bogus"), 0, listedId);
  plat::MemoryFile out;
  plat::Archive ar(out, plat::Archive::Mode::kStore);
  tarvik::WriteIndexHeader(ar, {sequence, tarvik::kIndexMagic, 0, collationId});
  index.Save(ar);
  const auto bytes = out.Bytes();
  const std::string name = tarvik::IndexStreamName(code, 0);
  enginetest::ReplaceStream(file, u"", std::u16string(name.begin(), name.end()), std::string(bytes.begin(), bytes.end()));
}

void PlantIndexStream(const std::filesystem::path& file, std::uint32_t sequence, std::uint32_t listedId,
                      std::uint32_t code) {
  PlantIndex(file, sequence, listedId, code, tarvik::collation::CollationIdFromLanguageCode(vlmimg::GetLanguageCode()));
}

TEST_F(DistinctValuesTest, DamagedOrFalseStreamsAreRebuilt) {
  const std::vector<ValueRow> genres = Cases()[1].rows;
  std::vector<ValueRow> rows;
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
  EXPECT_EQ(rows, (std::vector<ValueRow>{{"Bogus", {kBlue}}}));
}

// The ids known to exist are carried forward from the change log after saves and deletes, so a
// stream listing a record deleted since is still refused and one listing a new record is trusted.
TEST_F(DistinctValuesTest, KnownIdsFollowTheChangeLog) {
  std::vector<ValueRow> rows;
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);  // builds and stores
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);  // loads: the ids are checked
  constexpr std::uint32_t kNew = 0x0B300005;
  ASSERT_EQ(db_->DeleteRecord(kBlue), plat::S_OK);
  ASSERT_EQ(SaveFields(db_.Get(), kNew, {{tarvik::kFieldTitle, "New"}, {tarvik::kFieldGenre, "Ska"}}), plat::S_OK);
  const std::vector<ValueRow> genres{{"", {kWall}}, {"Rock", {kAbbey}}, {"Ska", {kNew}}};

  PlantIndex(file_, db_->ChangeSequence(), kBlue);
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
  EXPECT_EQ(rows, genres) << "a stream listing the deleted record must be rebuilt";

  PlantIndex(file_, db_->ChangeSequence(), kNew);
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
  EXPECT_EQ(rows, (std::vector<ValueRow>{{"Bogus", {kNew}}})) << "a stream listing the new record is trusted";
}

TEST_F(DistinctValuesTest, DamagedBucketIsSkippedAndReported) {
  ASSERT_EQ(SaveFields(db_.Get(), 0x0C100001, {{tarvik::kFieldTitle, "Other"}, {tarvik::kFieldGenre, "Soul"}}), plat::S_OK);
  enginetest::ReplaceStream(file_, u"cd_data", u"0B3-", std::string("\x97\x91\x59\x19\x09\0\0\0", 8));
  std::vector<ValueRow> rows;
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
  EXPECT_EQ(rows, (std::vector<ValueRow>{{"Soul", {0x0C100001}}}));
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
  auto cb = Callback::Make();
  std::vector<ValueRow> rows;
  cb->body = [] { return 1; };
  EXPECT_EQ(Query(db_.Get(), tarvik::kFieldLabel, 0, &rows, cb.Get()), plat::E_ABORT);
  EXPECT_GE(cb->calls, 1);
  EXPECT_EQ(db_->LockLevel(), 0);

  HRESULT inner = plat::S_OK;
  cb->body = [&] {
    std::vector<ValueRow> nested;
    inner = Query(db_.Get(), tarvik::kFieldGenre, 0, &nested);
    return 0;
  };
  EXPECT_EQ(Query(db_.Get(), tarvik::kFieldLabel, 0, &rows, cb.Get()), plat::S_OK);
  EXPECT_EQ(inner, tarvik::kQueryRunning);
  EXPECT_EQ(rows, (std::vector<ValueRow>{{"", {kAbbey, kBlue, kWall}}}));
  // Once the query is over the object answers again.
  EXPECT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
}

// A query the caller stops (a lookup box that lost the focus) stores no index: the file stays as
// it was, and a later stopped query does not write it again. A query that runs to its end stores
// the index once; further queries, stopped or not, answer from it and leave the file alone.
TEST_F(DistinctValuesTest, AStoppedQueryStoresNothingAndACurrentIndexIsNotWrittenAgain) {
  auto stop = Callback::Make();
  stop->body = [] { return 1; };
  auto go = Callback::Make();
  go->body = [] { return 0; };
  std::vector<ValueRow> rows;
  const std::string fresh = FileBytes(file_);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows, stop.Get()), plat::E_ABORT) << pass;
    EXPECT_TRUE(FileBytes(file_) == fresh) << "a stopped query changed the file, pass " << pass;
  }
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows, go.Get()), plat::S_OK);
  EXPECT_EQ(rows, Cases()[1].rows);
  const std::string stored = FileBytes(file_);
  EXPECT_FALSE(stored == fresh) << "the index built on first use was not stored";
  // Another object on the file, as the next sheet of another program would be.
  ASSERT_EQ(db_->Close(false), plat::S_OK);
  db_ = enginetest::OpenCatalog(file_, false);
  ASSERT_TRUE(db_);
  for (Callback* callback : {stop.Get(), go.Get(), static_cast<Callback*>(nullptr)}) {
    ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows, callback), plat::S_OK);
    EXPECT_EQ(rows, Cases()[1].rows);
    EXPECT_TRUE(FileBytes(file_) == stored) << "a current index was written again";
  }
}

TEST_F(DistinctValuesTest, ReadOnlyCatalogKeepsItsFileUntouched) {
  ASSERT_EQ(db_->Close(false), plat::S_OK);
  db_.Reset();
  const std::string before = FileBytes(file_);
  auto ro = enginetest::OpenCatalog(file_, true);
  std::vector<ValueRow> rows;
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
// equal both a rebuild (VerifyIncrIndex) and a model of the catalog kept by the test. Every run
// makes 1,500 changes; the stress run (VLM_STRESS=1, ctest -L stress) makes 10,000.
TEST_F(DistinctValuesTest, IncrementalUpdatesMatchRebuildsAndAModel) {
  const char* const genres[] = {"", "Blues", "Jazz", "Rock", "Soul"};
  std::map<std::uint32_t, int> model = {{kAbbey, 3}, {kBlue, 2}, {kWall, 0}};
  std::mt19937 rng(20261214);
  tarvik::g_verifyIncrementalIndex = 1;
  std::vector<ValueRow> rows;
  ASSERT_EQ(Query(db_.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
  const int operations = std::getenv("VLM_STRESS") ? 10000 : 1500;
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
    std::vector<ValueRow> expected;
    for (int g = 0; g < 5; ++g) {
      ValueRow row{genres[g], {}};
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

namespace {

// Saves a record with the given fields; an index above 0 stores a per-track (or per-person) value
// as it is, the way the editors keep people entered on one track.
struct FieldValue {
  std::uint32_t code;
  int index;
  plat::Variant value;
};

HRESULT SaveValues(CTKDatabase* db, std::uint32_t id, const std::vector<FieldValue>& fields) {
  plat::ComPtr<tarvik::ICatalogRecord> record;
  HRESULT hr = db->NewRecord(id, record.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  auto* object = static_cast<tarvik::CCatalogRecord*>(record.Get());
  for (const FieldValue& f : fields) {
    if (f.index == 0) hr = record->SetField(f.code, 0, &f.value);
    else hr = object->SetFieldValue(tarvik::ExtendFieldCode(f.code, static_cast<std::uint32_t>(f.index)), f.value);
    if (FAILED(hr)) return hr;
  }
  return record->Save();
}

plat::Variant Number(std::uint32_t bits) { return plat::Variant(static_cast<plat::LONG>(bits)); }

// The text Describe gives an integer answer.
std::string IntegerRow(std::uint32_t bits) { return "#" + std::to_string(static_cast<std::int32_t>(bits)); }

TEST_F(DistinctValuesTest, PeopleEnteredPerTrackAreIndexedUnderTheirNames) {
  using namespace tarvik;
  constexpr std::uint32_t kProduced = 0x0E100001;
  ASSERT_EQ(SaveValues(db_.Get(), kProduced, {{kFieldTitle, 0, plat::Variant("Produced")},
                                              {kFieldTrackCount, 0, Number(2)},
                                              {kFieldProducer, 1, plat::Variant("Alice")},
                                              {kFieldProducer, 2, plat::Variant("Bob")}}),
            plat::S_OK);
  const QueryCase cases[] = {
      {"the production credits list both producers", kFieldProductionCredits, 0,
       {{"Alice", {kProduced}}, {"Bob", {kProduced}}}},
      {"the producer field lists them instead of the blank", kFieldProducer, 0,
       {{"", {kAbbey, kBlue, kWall}}, {"Alice", {kProduced}}, {"Bob", {kProduced}}}},
  };
  for (const QueryCase& c : cases) {
    std::vector<ValueRow> rows;
    ASSERT_EQ(Query(db_.Get(), c.code, c.flags, &rows), plat::S_OK) << c.what;
    EXPECT_EQ(rows, c.rows) << c.what;
  }
}

// Albums flagged as various artists or various composers are listed under the English library's
// texts, read from the real library as the program loads it.
TEST_F(DistinctValuesTest, FlaggedAlbumsAreListedUnderTheLanguageLibrarysTexts) {
  using namespace tarvik;
  const vlmtest::EnglishLibrary english;
  ASSERT_TRUE(english.ok()) << "libnls_en.so is not built";
  constexpr std::uint32_t kHits = 0x0E200001, kUnflagged = 0x0E200002;
  ASSERT_EQ(SaveValues(db_.Get(), kHits, {{kFieldTitle, 0, plat::Variant("Hits")},
                                          {kFieldArtist, 0, plat::Variant("Anybody")},
                                          {kFieldVariousArtists, 0, Number(1)},
                                          {kFieldComposer, 0, plat::Variant("Somebody")},
                                          {kFieldPublic21, 0, Number(1)}}),
            plat::S_OK);
  ASSERT_EQ(SaveValues(db_.Get(), kUnflagged, {{kFieldTitle, 0, plat::Variant("Solo")},
                                               {kFieldArtist, 0, plat::Variant("Anybody")},
                                               {kFieldVariousArtists, 0, Number(0)},
                                               {kFieldComposer, 0, plat::Variant("Somebody")},
                                               {kFieldPublic21, 0, Number(0)}}),
            plat::S_OK);
  const QueryCase cases[] = {
      {"artists", kFieldArtist, 0,
       {{"Anybody", {kUnflagged}}, {"The Beatles", {kAbbey}}, {"Miles Davis", {kBlue}}, {"Pink Floyd", {kWall}},
        {"Various Artists", {kHits}}}},
      {"composers", kFieldComposer, 0,
       {{"", {kAbbey, kBlue, kWall}}, {"Somebody", {kUnflagged}}, {"Various Composers", {kHits}}}},
  };
  for (const QueryCase& c : cases) {
    std::vector<ValueRow> rows;
    EXPECT_EQ(Query(db_.Get(), c.code, c.flags, &rows), plat::S_OK) << c.what;
    EXPECT_EQ(rows, c.rows) << c.what;
  }
}

// Packed dates keep their year in the top byte, so a date from 2028 on has bit 31 set, and times
// pass bit 31 in 2038: both must still sort after the dates before them.
TEST_F(DistinctValuesTest, LaterDatesSortAfterEarlierOnesPastBit31) {
  using namespace tarvik;
  constexpr std::uint32_t k2030 = (2030u - 1900u) << 24, k2020 = (2020u - 1900u) << 24, k1999 = 0x63478000;
  constexpr std::uint32_t kTime2040 = 2208988800u, kTime2020 = 1577836800u, kTime2000 = 946684800u;
  struct DateCase {
    const char* what;
    std::uint32_t stored;  // the code the records store
    std::uint32_t abbey, blue, wall;
    std::uint32_t queried;
    std::vector<ValueRow> rows;
  };
  const DateCase cases[] = {
      {"release dates", kFieldReleaseDate, k2030, k2020, k1999, kFieldReleaseDate,
       {{IntegerRow(k1999), {kWall}}, {IntegerRow(k2020), {kBlue}}, {IntegerRow(k2030), {kAbbey}}}},
      {"years of release dates", kFieldReleaseDate, k2030, k2020, k1999, kFieldYear,
       {{"#1999", {kWall}}, {"#2020", {kBlue}}, {"#2030", {kAbbey}}}},
      {"reissue dates", kFieldReissueDate, k2030, k2020, k1999, kFieldReissueDate,
       {{IntegerRow(k1999), {kWall}}, {IntegerRow(k2020), {kBlue}}, {IntegerRow(k2030), {kAbbey}}}},
      {"times added", kFieldDateAdded, kTime2040, kTime2020, kTime2000, kFieldDateAdded,
       {{IntegerRow(kTime2000), {kWall}}, {IntegerRow(kTime2020), {kBlue}}, {IntegerRow(kTime2040), {kAbbey}}}},
  };
  for (const DateCase& c : cases) {
    const std::pair<std::uint32_t, std::uint32_t> records[] = {{kAbbey, c.abbey}, {kBlue, c.blue}, {kWall, c.wall}};
    for (const auto& [id, value] : records)
      ASSERT_EQ(SaveValues(db_.Get(), id, {{kFieldTitle, 0, plat::Variant("t")}, {c.stored, 0, Number(value)}}),
                plat::S_OK) << c.what;
    for (int pass = 0; pass < 2; ++pass) {  // built, then read back from its stream
      std::vector<ValueRow> rows;
      ASSERT_EQ(Query(db_.Get(), c.queried, 0, &rows), plat::S_OK) << c.what;
      EXPECT_EQ(rows, c.rows) << c.what << " pass " << pass;
    }
  }
}

// The UI language the user chose, as the language option page stores it.
class LanguageCollationTest : public DistinctValuesTest {
 protected:
  void TearDown() override { vlmimg::ResetLanguageCode(); }

  static void ChooseLanguage(const char* code) {
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "SOFTWARE\\Halvorne\\Velmorin", plat::KEY_ALL_ACCESS, &key,
                                   nullptr), 0);
    ASSERT_EQ(plat::RegSetValueEx(key, "Language", plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(code),
                                  static_cast<plat::DWORD>(std::string(code).size() + 1)), 0);
    plat::RegCloseKey(key);
    vlmimg::ResetLanguageCode();  // as a new run of the program would read it
  }
};

TEST_F(LanguageCollationTest, IndexHeadersCarryTheCollationIdOfTheUiLanguage) {
  const struct {
    const char* language;
    std::uint32_t id;
  } cases[] = {{"en", 0x00006E65}, {"ptbr", 0x72627470}, {"DE", 0x00006564}};
  for (const auto& c : cases) {
    ChooseLanguage(c.language);
    std::vector<ValueRow> rows;
    ASSERT_EQ(Query(db_.Get(), tarvik::kFieldArtist, 0, &rows), plat::S_OK) << c.language;
    const std::string stream = enginetest::DumpCatalog(file_)["index-00-9fefa437"];
    ASSERT_GE(stream.size(), 16u) << c.language;
    EXPECT_EQ(enginetest::Hex(stream.substr(12, 4)), enginetest::Hex(plat::Le32Bytes(c.id))) << c.language;
  }
}

TEST_F(LanguageCollationTest, ALanguageChangeMakesOnlyTheNameIndexesStale) {
  using namespace tarvik;
  const struct {
    std::uint32_t code;
    bool names;
  } cases[] = {{kFieldArtist, true},  {kFieldArtistSort, true}, {kFieldComposer, true},
               {kFieldComposerSort, true}, {kFieldGenre, false}, {kFieldLabel, false}};
  ChooseLanguage("en");
  std::map<std::uint32_t, std::vector<ValueRow>> built;
  for (const auto& c : cases) ASSERT_EQ(Query(db_.Get(), c.code, 0, &built[c.code]), plat::S_OK) << std::hex << c.code;
  // Streams that only the stored order could have made: trusted while the language stays.
  for (const auto& c : cases) PlantIndex(file_, db_->ChangeSequence(), kBlue, c.code, 0x00006E65);
  const std::vector<ValueRow> planted{{"Bogus", {kBlue}}};
  std::vector<ValueRow> rows;
  for (const auto& c : cases) {
    ASSERT_EQ(Query(db_.Get(), c.code, 0, &rows), plat::S_OK) << std::hex << c.code;
    EXPECT_EQ(rows, planted) << "same language, code " << std::hex << c.code;
  }
  ChooseLanguage("de");
  for (const auto& c : cases) {
    ASSERT_EQ(Query(db_.Get(), c.code, 0, &rows), plat::S_OK) << std::hex << c.code;
    EXPECT_EQ(rows, c.names ? built[c.code] : planted) << "after the change, code " << std::hex << c.code;
  }
}

}  // namespace

namespace {

// `count` albums with a label, each in a bucket of its own (ids whose top twelve bits differ) or
// all in one bucket.
void SaveLabelledAlbums(CTKDatabase* db, int count, bool bucketEach) {
  for (int i = 0; i < count; ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    const std::uint32_t id = bucketEach ? ((0x100 + n) << 20 | 1) : 0x0D000001 + n * 0x100;
    ASSERT_EQ(SaveFields(db, id, {{tarvik::kFieldTitle, "t"}, {tarvik::kFieldLabel, "Label " + std::to_string(i % 7)}}),
              plat::S_OK);
  }
}

class AbortPacingTest : public vlmtest::IsolatedTest {};

// The callback may pump messages: it is asked once per 64 elements of the record storage and once
// per index written, however many records a bucket holds.
TEST_F(AbortPacingTest, AskedPerSixtyFourStorageElementsAndPerIndexWritten) {
  const struct {
    const char* what;
    int albums;
    bool bucketEach;
    int calls;
  } cases[] = {
      {"130 albums in one bucket", 130, false, 0 + 1},
      {"130 albums in buckets of their own", 130, true, 2 + 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto db = enginetest::NewCatalog(env_.path("pacing" + std::to_string(n++) + ".tkb"));
    SaveLabelledAlbums(db.Get(), c.albums, c.bucketEach);
    std::vector<ValueRow> rows;
    ASSERT_EQ(Query(db.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK) << c.what;  // the date index is current now
    auto cb = Callback::Make();
    cb->body = [] { return 0; };
    ASSERT_EQ(Query(db.Get(), tarvik::kFieldLabel, 0, &rows, cb.Get()), plat::S_OK) << c.what;
    EXPECT_EQ(rows.size(), 7u) << c.what;
    EXPECT_EQ(cb->calls, c.calls) << c.what;
  }
}

TEST_F(AbortPacingTest, AnAbortReadsNoFurtherBucket) {
  auto db = enginetest::NewCatalog(env_.path("abort.tkb"));
  SaveLabelledAlbums(db.Get(), 200, true);
  std::vector<ValueRow> rows;
  // Builds the genre and date indexes, then reads them back, which learns the record ids: the
  // aborted query below walks the buckets once, for its rebuild only.
  for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(Query(db.Get(), tarvik::kFieldGenre, 0, &rows), plat::S_OK);
  auto cb = Callback::Make();
  cb->body = [] { return 1; };
  const std::uint64_t before = db->BucketsRead();
  EXPECT_EQ(Query(db.Get(), tarvik::kFieldLabel, 0, &rows, cb.Get()), plat::E_ABORT);
  EXPECT_EQ(cb->calls, 1);
  EXPECT_EQ(db->BucketsRead() - before, 64u);
  EXPECT_EQ(db->LockLevel(), 0);
  // The aborted index is rebuilt whole by the next query.
  ASSERT_EQ(Query(db.Get(), tarvik::kFieldLabel, 0, &rows), plat::S_OK);
  std::size_t listed = 0;
  for (const ValueRow& r : rows) listed += r.ids.size();
  EXPECT_EQ(listed, 200u);
}

}  // namespace

namespace {

// The set of known ids answers as a plain set through a random series of inserts and erases: ids
// that crowd into few slots (erasing one moves the others of its run), repeats, and the id whose
// value marks an empty slot.
TEST(RecordIdSetTest, AnswersAsASetThroughInsertsAndErases) {
  using Set = tarvik::CTKDatabase::Impl::RecordIdSet;
  std::mt19937 rng(7);
  std::vector<std::uint32_t> pool;
  for (std::uint32_t i = 0; i < 300; ++i) pool.push_back(i << 20 | 10);  // as disc ids: bucket bits, track count
  pool.push_back(0xFFFFFFFF);
  pool.push_back(0);
  std::vector<std::uint32_t> first(pool.begin(), pool.begin() + 40);
  first.insert(first.end(), pool.begin(), pool.begin() + 10);  // repeats
  Set set(first);
  std::set<std::uint32_t> model(first.begin(), first.end());
  for (int step = 0; step < 5000; ++step) {
    const std::uint32_t id = pool[rng() % pool.size()];
    if (rng() % 3 == 0) {
      set.Erase(id);
      model.erase(id);
    } else {
      set.Insert(id);
      model.insert(id);
    }
    if (step % 50 != 0) continue;
    for (std::uint32_t probe : pool) {
      ASSERT_EQ(set.Contains(probe), model.count(probe) == 1) << "step " << step;
    }
  }
  Set copy = set;  // as an object copies a shared set before it changes it
  copy.Erase(*model.begin());
  EXPECT_TRUE(set.Contains(*model.begin()));
}

}  // namespace
