// The catalog engine against SQLite on the same rows, in one run:
//   save 50,000 album records (10 tracks, 62 fields each) in one batch / one transaction;
//   open the catalog and enumerate every record;
//   read 1,000 records chosen at random.
// The SQLite side keeps one row per field (record id, field code, value) in a table clustered by
// record id, which is how a general store of variable records is laid out there. The ratios
// (catalog time / SQLite time; goal: 2 or less) are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/storage_lock.h"
#include "engine/tk_database.h"
#include "plat/com/variant.h"

using namespace plat;
using tarvik::CTKDatabase;

namespace {

constexpr int kRecords = 50000;
constexpr int kTracks = 10;
constexpr int kRandomReads = 1000;

std::filesystem::path Dir() { return vlmbench::BenchDir("vlm_engine_bench"); }

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> s;
  return s;
}

// Album ids spread over the id space as disc ids are (their top byte is a checksum).
std::uint32_t AlbumId(int i) { return (static_cast<std::uint32_t>(i) * 2654435761u & 0xFFFFFF00u) | kTracks; }

struct Field {
  std::uint32_t code;
  bool text;
  std::string s;
  int n;
};

// 22 album fields and 4 per track: 62 in all.
std::vector<Field> AlbumFields(int i) {
  std::vector<Field> f;
  const std::string tag = std::to_string(i);
  auto text = [&](const char* name, std::string v) { f.push_back({tarvik::HashFieldName(name), true, std::move(v), 0}); };
  auto number = [&](const char* name, int v) { f.push_back({tarvik::HashFieldName(name), false, {}, v}); };
  text("Title", "Album title number " + tag);
  text("Artist", "Artist " + std::to_string(i % 5000));
  text("Category", "rock");
  text("Label", "Label " + std::to_string(i % 300));
  text("Number", "CAT-" + tag);
  text("Format", "CD");
  text("Comment", std::string(120, 'c') + tag);
  text("Composer", "Composer " + std::to_string(i % 900));
  text("Producer", "Producer " + std::to_string(i % 700));
  text("Country", "Norway");
  text("Keywords", "jazz, live, 1960s");
  text("Location", "Shelf " + std::to_string(i % 40));
  text("Packaging", "Jewel case");
  text("Condition", "Mint");
  number("TrackCount", kTracks);
  number("ReleaseDate", (70 + i % 50) << 24);
  number("Rating", i % 11);
  number("DateAdded", 1600000000 + i);
  number("Price", 1299);
  number("Quantity", 1);
  number("PlayCount", i % 17);
  number("BookletPages", 12);
  for (int t = 1; t <= kTracks; ++t) {
    const auto n = static_cast<std::uint32_t>(t);
    f.push_back({tarvik::ExtendFieldCode(tarvik::HashFieldName("TrackTitle"), n), true, "Track " + std::to_string(t) + " of " + tag, 0});
    f.push_back({tarvik::ExtendFieldCode(tarvik::HashFieldName("TrackTime"), n), false, {}, 180 * 75 + t});
    f.push_back({tarvik::ExtendFieldCode(tarvik::HashFieldName("TrackArtist"), n), true, "Guest " + std::to_string(t), 0});
    f.push_back({tarvik::ExtendFieldCode(tarvik::HashFieldName("TrackRating"), n), false, {}, t % 6});
  }
  return f;
}

// ---- the catalog ----

const std::filesystem::path& CatalogFile() {
  static const std::filesystem::path p = Dir() / "bench.tkb";
  return p;
}

void BuildCatalog() {
  std::filesystem::remove(CatalogFile());
  std::filesystem::remove_all(Dir() / "bench_covers");
  auto db = CTKDatabase::Make();
  if (FAILED(db->Create(CatalogFile().string()))) std::abort();  // leaves the catalog open
  // One lock for every save: they are committed together when it ends.
  tarvik::StorageLock lock = tarvik::StorageLock::ForWrite(*db.Get());
  for (int i = 0; i < kRecords; ++i) {
    ComPtr<tarvik::ICatalogRecord> record;
    db->NewRecord(AlbumId(i), record.ReleaseAndGetAddressOf());
    auto* object = static_cast<tarvik::CCatalogRecord*>(record.Get());
    for (const Field& f : AlbumFields(i)) {
      Variant v = f.text ? Variant(f.s) : Variant(static_cast<LONG>(f.n));
      object->SetFieldValue(f.code, v);
    }
    if (FAILED(record->Save())) std::abort();
  }
  if (FAILED(lock.Finish())) std::abort();
  db->Close(false);
}

void CatalogSave(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    BuildCatalog();
    Seconds()["save"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["records"] = kRecords;
}

void CatalogEnumerate(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto db = CTKDatabase::Make();
    db->Open(CatalogFile().string(), true, false);
    long fields = 0;
    db->EnumRecords([](tarvik::CCatalogRecord* r, std::uint32_t, void* user) {
      *static_cast<long*>(user) += static_cast<long>(r->Fields().Size());
    }, &fields);
    db->Close(false);
    benchmark::DoNotOptimize(fields);
    Seconds()["enumerate"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

void CatalogRandomReads(benchmark::State& state) {
  std::mt19937 random(7);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto db = CTKDatabase::Make();
    db->Open(CatalogFile().string(), true, true);
    for (int i = 0; i < kRandomReads; ++i) {
      ComPtr<tarvik::ICatalogRecord> record;
      if (FAILED(db->LoadRecord(AlbumId(static_cast<int>(random() % kRecords)), record.ReleaseAndGetAddressOf())))
        std::abort();
      Variant title;
      record->GetField(tarvik::kFieldTitle, 0, &title);
      benchmark::DoNotOptimize(title.vt);
    }
    db->Close(false);
    Seconds()["read"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

// ---- SQLite ----

const std::filesystem::path& SqliteFile() {
  static const std::filesystem::path p = Dir() / "bench.sqlite";
  return p;
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

void SqliteSave(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::filesystem::remove(SqliteFile());
    sqlite3* db = nullptr;
    sqlite3_open(SqliteFile().c_str(), &db);
    Exec(db, "CREATE TABLE fields(record INTEGER, code INTEGER, value, PRIMARY KEY(record, code)) WITHOUT ROWID");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO fields VALUES(?,?,?)", -1, &insert, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      for (const Field& f : AlbumFields(i)) {
        sqlite3_bind_int64(insert, 1, AlbumId(i));
        sqlite3_bind_int64(insert, 2, f.code);
        if (f.text) sqlite3_bind_text(insert, 3, f.s.data(), static_cast<int>(f.s.size()), SQLITE_TRANSIENT);
        else sqlite3_bind_int(insert, 3, f.n);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
      }
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    Seconds()["sqlite save"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

void SqliteEnumerate(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(SqliteFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* all = nullptr;
    sqlite3_prepare_v2(db, "SELECT record, code, value FROM fields ORDER BY record", -1, &all, nullptr);
    long fields = 0;
    while (sqlite3_step(all) == SQLITE_ROW) {
      // Materialize the value as the record object does.
      if (sqlite3_column_type(all, 2) == SQLITE_TEXT) benchmark::DoNotOptimize(std::string(
          reinterpret_cast<const char*>(sqlite3_column_text(all, 2)), static_cast<std::size_t>(sqlite3_column_bytes(all, 2))));
      ++fields;
    }
    sqlite3_finalize(all);
    sqlite3_close(db);
    benchmark::DoNotOptimize(fields);
    Seconds()["sqlite enumerate"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

void SqliteRandomReads(benchmark::State& state) {
  std::mt19937 random(7);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(SqliteFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* one = nullptr;
    sqlite3_prepare_v2(db, "SELECT code, value FROM fields WHERE record = ?", -1, &one, nullptr);
    for (int i = 0; i < kRandomReads; ++i) {
      sqlite3_bind_int64(one, 1, AlbumId(static_cast<int>(random() % kRecords)));
      int rows = 0;
      while (sqlite3_step(one) == SQLITE_ROW) ++rows;
      if (rows == 0) std::abort();
      sqlite3_reset(one);
    }
    sqlite3_finalize(one);
    sqlite3_close(db);
    Seconds()["sqlite read"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

BENCHMARK(CatalogSave)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteSave)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CatalogEnumerate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteEnumerate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CatalogRandomReads)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteRandomReads)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* what : {"save", "enumerate", "read"}) {
    auto& s = Seconds();
    if (!s.count(what) || !s.count(std::string("sqlite ") + what)) continue;
    std::printf("ratio %-9s catalog %8.3f s  sqlite %8.3f s  catalog/sqlite %.2f\n", what, s[what],
                s[std::string("sqlite ") + what], s[what] / s[std::string("sqlite ") + what]);
  }
  return 0;
}
