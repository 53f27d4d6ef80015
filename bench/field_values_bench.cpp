// The artist drop-down of a 50,000-album catalog in which every album has an artist of its own:
// FillFieldValueList delivering 50,000 distinct names into a list of strings, against SQLite,
// which a user would pick for the same job: one row per album, an index on the artist column, and
// SELECT DISTINCT artist collected into a list of strings. Both are timed on their first query
// after the file was opened (index and file data already in the operating system's cache) and
// warm (the same open database asked again). The catalog's index stream is current in every case,
// as it is in use: the engine rebuilds a stale index once and keeps it.
// The ratios (catalog time / SQLite time) are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench_catalog.h"
#include "bench_report.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "vlmapi/lookup_lists.h"

using namespace plat;
using tarvik::CTKDatabase;

namespace {

constexpr int kAlbums = 50000;

std::filesystem::path Dir() { return vlmbench::BenchDir("vlm_values_bench"); }

std::string ArtistOf(int album) {
  char name[40];
  std::snprintf(name, sizeof name, "Artist %06d", (album * 7919) % kAlbums);
  return name;
}

std::uint32_t AlbumId(int album) { return (static_cast<std::uint32_t>(album + 1) << 8) | 0x0A; }

// Receives the values the way a drop-down's completion list keeps them: as copies.
class StringListSink : public vlmapi::CValueSink {
 public:
  std::vector<std::string> items;
  int AddValue(const char* text, DWORD) override {
    items.emplace_back(text);
    return static_cast<int>(items.size()) - 1;
  }
  void Reset() override { items.clear(); }
  void Reserve(int count, int) override { items.reserve(items.size() + count); }
};

// The catalog file, written once and closed; each run opens it afresh.
const std::filesystem::path& CatalogPath() {
  static const std::filesystem::path path = [] {
    const auto file = Dir() / "values_bench.tkb";
    CTKDatabase* db = vlmbench::NewCatalogFile(file);
    db->BeginBatch();
    for (int i = 0; i < kAlbums; ++i) {
      ComPtr<tarvik::ICatalogRecord> record;
      if (FAILED(db->NewRecord(AlbumId(i), record.ReleaseAndGetAddressOf()))) std::abort();
      Variant title("Album " + std::to_string(i)), artist(ArtistOf(i));
      record->SetField(tarvik::kFieldTitle, 0, &title);
      record->SetField(tarvik::kFieldArtist, 0, &artist);
      if (FAILED(record->Save())) std::abort();
    }
    db->EndBatch();
    // Builds the artist index stream, so that every timed query finds it current.
    StringListSink sink;
    int total = -1, added = -1;
    if (vlmapi::FillFieldValueList(db, &sink, tarvik::kFieldArtist, nullptr, &total, &added) != kAlbums) std::abort();
    db->Close();
    db->Release();
    return file;
  }();
  return path;
}

ComPtr<tarvik::ICatalogDatabase> OpenCatalog() {
  ComPtr<tarvik::ICatalogDatabase> db;
  db.Attach(new CTKDatabase());
  if (FAILED(db->Open(Utf8ToUtf16(CatalogPath().string()).c_str(), FALSE))) std::abort();
  return db;
}

void FillArtists(tarvik::ICatalogDatabase* db) {
  StringListSink sink;
  int total = -1, added = -1;
  if (vlmapi::FillFieldValueList(db, &sink, tarvik::kFieldArtist, nullptr, &total, &added) != kAlbums) std::abort();
  benchmark::DoNotOptimize(sink.items.data());
}

const std::filesystem::path& SqlitePath() {
  static const std::filesystem::path path = [] {
    const auto file = Dir() / "values_bench.sqlite";
    std::filesystem::remove(file);
    sqlite3* s = nullptr;
    if (sqlite3_open(file.string().c_str(), &s) != SQLITE_OK) std::abort();
    sqlite3_exec(s, "CREATE TABLE albums(id INTEGER PRIMARY KEY, title TEXT, artist TEXT);"
                    "CREATE INDEX albums_artist ON albums(artist);", nullptr, nullptr, nullptr);
    sqlite3_exec(s, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s, "INSERT INTO albums VALUES(?,?,?)", -1, &st, nullptr);
    for (int i = 0; i < kAlbums; ++i) {
      sqlite3_bind_int64(st, 1, AlbumId(i));
      sqlite3_bind_text(st, 2, ("Album " + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, ArtistOf(i).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(s, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(s);
    return file;
  }();
  return path;
}

sqlite3* OpenSqlite() {
  sqlite3* s = nullptr;
  if (sqlite3_open_v2(SqlitePath().string().c_str(), &s, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  return s;
}

void SelectArtists(sqlite3* s, sqlite3_stmt* st) {
  std::vector<std::string> items;
  while (sqlite3_step(st) == SQLITE_ROW) items.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_reset(st);
  if (items.size() != kAlbums) std::abort();
  benchmark::DoNotOptimize(items.data());
}

constexpr char kDistinctArtists[] = "SELECT DISTINCT artist FROM albums";

void BM_CatalogFirstAfterOpen(benchmark::State& state) {
  CatalogPath();
  for (auto _ : state) {
    state.PauseTiming();
    auto db = OpenCatalog();
    state.ResumeTiming();
    FillArtists(db.Get());
    state.PauseTiming();
    db->Close();
    db.Reset();
    state.ResumeTiming();
  }
}

void BM_CatalogWarm(benchmark::State& state) {
  auto db = OpenCatalog();
  FillArtists(db.Get());
  for (auto _ : state) FillArtists(db.Get());
  db->Close();
}

// The engine's part of the warm fill: the query alone, its values freed unread.
void BM_CatalogQueryOnly(benchmark::State& state) {
  auto db = OpenCatalog();
  FillArtists(db.Get());
  const DWORD code = tarvik::kFieldArtist, flags = 1;
  for (auto _ : state) {
    int count = 0;
    VARIANT* values = nullptr;
    if (FAILED(db->GetDistinctValues(2, 1, &flags, &code, 0, &count, &values, nullptr, nullptr))) std::abort();
    for (int i = 0; i < count; ++i) VariantClear(&values[i]);
    CoTaskMemFree(values);
  }
  db->Close();
}

void BM_SqliteFirstAfterOpen(benchmark::State& state) {
  SqlitePath();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* s = OpenSqlite();
    state.ResumeTiming();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s, kDistinctArtists, -1, &st, nullptr);
    SelectArtists(s, st);
    sqlite3_finalize(st);
    state.PauseTiming();
    sqlite3_close(s);
    state.ResumeTiming();
  }
}

void BM_SqliteWarm(benchmark::State& state) {
  sqlite3* s = OpenSqlite();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s, kDistinctArtists, -1, &st, nullptr);
  SelectArtists(s, st);
  for (auto _ : state) SelectArtists(s, st);
  sqlite3_finalize(st);
  sqlite3_close(s);
}

BENCHMARK(BM_CatalogFirstAfterOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteFirstAfterOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogQueryOnly)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratios: the median when the runs were
// repeated (--benchmark_repetitions), else the one run.

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vlmbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const char* what : {"FirstAfterOpen", "Warm"}) {
    const double catalog = reporter.Real(std::string("BM_Catalog") + what);
    const double sqlite = reporter.Real(std::string("BM_Sqlite") + what);
    if (catalog < 0 || sqlite <= 0) continue;
    std::printf("catalog / SQLite, %s: %.2f\n", what, catalog / sqlite);
  }
  return 0;
}
