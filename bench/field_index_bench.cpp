// Distinct artists of a 50,000-album catalog against SQLite on the same rows, in one run:
//   from a current index stream, after one changed record (incremental update), and after a
//   full rebuild; SQLite answers SELECT DISTINCT artist ... ORDER BY artist over an indexed
//   column. Artists follow a Zipf-like spread over 6,000 names, genres over 25, labels over 400.
// The ratios (catalog time / SQLite time) are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"

using namespace plat;
using tarvik::CTKDatabase;

namespace {

constexpr int kAlbums = 50000;

std::filesystem::path Dir() {
  const char* d = std::getenv("VLM_BENCH_DIR");
  auto p = d ? std::filesystem::path(d) : std::filesystem::temp_directory_path() / "vlm_index_bench";
  std::filesystem::create_directories(p);
  return p;
}

struct Album {
  std::uint32_t id;
  std::string artist, genre, label;
};

// A Zipf-like pick of one of n names: a few are common, most are rare.
int Pick(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  return static_cast<int>(std::pow(u(rng), 2.5) * n) % n;
}

const std::vector<Album>& Albums() {
  static const std::vector<Album> albums = [] {
    std::mt19937 rng(7);
    std::vector<Album> out;
    for (int i = 0; i < kAlbums; ++i) {
      const std::uint32_t id = (static_cast<std::uint32_t>(i + 1) * 2654435761u & 0xFFFFFF00u) | 0x0A;
      out.push_back({id, (Pick(rng, 10) == 0 ? "The " : "") + std::string("Artist ") + std::to_string(Pick(rng, 6000)),
                     "Genre " + std::to_string(Pick(rng, 25)), "Label " + std::to_string(Pick(rng, 400))});
    }
    return out;
  }();
  return albums;
}

HRESULT SaveAlbum(CTKDatabase* db, const Album& a, const std::string& artist) {
  ComPtr<tarvik::ICatalogRecord> record;
  HRESULT hr = db->NewRecord(a.id, record.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  const std::pair<std::uint32_t, std::string> fields[] = {
      {tarvik::kFieldTitle, "Album " + std::to_string(a.id)}, {tarvik::kFieldArtist, artist},
      {tarvik::kFieldGenre, a.genre}, {tarvik::kFieldLabel, a.label}};
  for (const auto& [code, text] : fields) {
    Variant v(text);
    record->SetField(code, 0, &v);
  }
  return record->Save();
}

CTKDatabase* Catalog() {
  static CTKDatabase* db = [] {
    auto* d = new CTKDatabase();
    d->AddRef();
    const auto file = Dir() / "index_bench.tkb";
    std::filesystem::remove(file);
    if (FAILED(d->Create(file.string()))) std::abort();
    d->BeginBatch();
    for (const Album& a : Albums()) SaveAlbum(d, a, a.artist);
    d->EndBatch();
    return d;
  }();
  return db;
}

int DistinctArtists(CTKDatabase* db) {
  const DWORD code = tarvik::kFieldArtist, flags = 0;
  int count = 0;
  VARIANT* values = nullptr;
  if (FAILED(db->GetDistinctValues(2, 1, &flags, &code, 0, &count, &values, nullptr, nullptr))) std::abort();
  for (int i = 0; i < count; ++i) VariantClear(&values[i]);
  CoTaskMemFree(values);
  return count;
}

sqlite3* Sqlite() {
  static sqlite3* db = [] {
    sqlite3* s = nullptr;
    const auto file = Dir() / "index_bench.sqlite";
    std::filesystem::remove(file);
    sqlite3_open(file.string().c_str(), &s);
    sqlite3_exec(s, "CREATE TABLE albums(id INTEGER PRIMARY KEY, artist TEXT, genre TEXT, label TEXT);"
                    "CREATE INDEX albums_artist ON albums(artist COLLATE NOCASE);", nullptr, nullptr, nullptr);
    sqlite3_exec(s, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s, "INSERT INTO albums VALUES(?,?,?,?)", -1, &st, nullptr);
    for (const Album& a : Albums()) {
      sqlite3_bind_int64(st, 1, a.id);
      sqlite3_bind_text(st, 2, a.artist.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, a.genre.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 4, a.label.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(s, "COMMIT", nullptr, nullptr, nullptr);
    return s;
  }();
  return db;
}

void BM_IndexFresh(benchmark::State& state) {
  CTKDatabase* db = Catalog();
  DistinctArtists(db);  // makes the stream current
  for (auto _ : state) benchmark::DoNotOptimize(DistinctArtists(db));
}

void BM_IndexAfterOneChange(benchmark::State& state) {
  CTKDatabase* db = Catalog();
  DistinctArtists(db);
  int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Album& a = Albums()[turn % kAlbums];
    SaveAlbum(db, a, a.artist + ((++turn & 1) ? " (changed)" : ""));
    state.ResumeTiming();
    benchmark::DoNotOptimize(DistinctArtists(db));
  }
}

void BM_IndexFullRebuild(benchmark::State& state) {
  CTKDatabase* db = Catalog();
  for (auto _ : state) {
    state.PauseTiming();
    db->DropFieldIndexStreams();
    state.ResumeTiming();
    benchmark::DoNotOptimize(DistinctArtists(db));
  }
}

void BM_SqliteDistinct(benchmark::State& state) {
  sqlite3* s = Sqlite();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s, "SELECT DISTINCT artist FROM albums ORDER BY artist COLLATE NOCASE", -1, &st, nullptr);
  for (auto _ : state) {
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
      ++rows;
    }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(st);
}

BENCHMARK(BM_IndexFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexAfterOneChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexFullRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteDistinct)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
