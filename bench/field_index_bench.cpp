// Distinct artists of a 50,000-album catalog against SQLite on the same rows, in one run:
//   from a current index stream, after one changed record (incremental update), and after a
//   full rebuild; SQLite answers SELECT DISTINCT artist ... ORDER BY artist over an indexed
//   column. Artists follow a Zipf-like spread over 6,000 names, genres over 25, labels over 400.
// Volume sets of a 20,000-album catalog (a fifth of the albums in sets of three) against SQLite
// selecting the albums of the disc's artist over an indexed column and keying them the same way:
// the catalog finds its candidates in the Artist index, then reads those records.
// The ratios (catalog time / SQLite time) are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_catalog.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"

using namespace plat;
using tarvik::CTKDatabase;

namespace {

constexpr int kAlbums = 50000;

std::filesystem::path Dir() { return vlmbench::BenchDir("vlm_index_bench"); }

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
    CTKDatabase* d = vlmbench::NewCatalogFile(Dir() / "index_bench.tkb");  // held for the whole run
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

// ---- volume sets ----

constexpr int kSetAlbums = 20000;

struct Disc {
  std::uint32_t id;
  std::string artist, title;
  int total, number;
};

// Every tenth group of three consecutive albums is a three-disc set; the others are single discs.
// Set artists come from the same spread as the singles', so some share their name with many.
const std::vector<Disc>& Discs() {
  static const std::vector<Disc> discs = [] {
    std::mt19937 rng(11);
    std::vector<Disc> out;
    for (int i = 0; i < kSetAlbums; ++i) {
      const std::uint32_t id = (static_cast<std::uint32_t>(i + 1) * 2654435761u & 0xFFFFFF00u) | 0x0B;
      const std::string artist = "Artist " + std::to_string(Pick(rng, 6000));
      if (i % 10 < 3 && i % 10 > 0) {
        Disc d = out.back();  // the next disc of the set that the previous album began
        d.id = id;
        d.number = i % 10 + 1;
        out.push_back(d);
      } else if (i % 10 == 0) {
        out.push_back({id, artist, "Set " + std::to_string(i / 10), 3, 1});
      } else {
        out.push_back({id, artist, "Album " + std::to_string(i), 1, 1});
      }
    }
    return out;
  }();
  return discs;
}

CTKDatabase* SetCatalog() {
  static CTKDatabase* db = [] {
    CTKDatabase* d = vlmbench::NewCatalogFile(Dir() / "volume_bench.tkb");  // held for the whole run
    d->BeginBatch();
    for (const Disc& disc : Discs()) {
      ComPtr<tarvik::ICatalogRecord> record;
      if (FAILED(d->NewRecord(disc.id, record.ReleaseAndGetAddressOf()))) std::abort();
      Variant artist(disc.artist), title(disc.title), total(static_cast<LONG>(disc.total)),
          number(static_cast<LONG>(disc.number));
      record->SetField(tarvik::kFieldArtist, 0, &artist);
      record->SetField(tarvik::kFieldTitle, 0, &title);
      record->SetField(tarvik::kFieldTotalInSet, 0, &total);
      record->SetField(tarvik::kFieldNumInSet, 0, &number);
      if (FAILED(record->Save())) std::abort();
    }
    d->EndBatch();
    return d;
  }();
  return db;
}

// The set members to ask for, in a fixed order.
const std::vector<std::uint32_t>& SetMembers() {
  static const std::vector<std::uint32_t> ids = [] {
    std::vector<std::uint32_t> out;
    for (const Disc& d : Discs())
      if (d.total == 3) out.push_back(d.id);
    return out;
  }();
  return ids;
}

// Argument 0: every call opens the catalog file; 1: inside one batch, as a page worker that keeps
// its catalog open.
void BM_VolumeSet(benchmark::State& state) {
  CTKDatabase* db = SetCatalog();
  std::size_t turn = 0;
  std::uint32_t count = 0, *ids = nullptr;
  db->GetVolumeSet(SetMembers()[0], &count, &ids, nullptr);  // makes the Artist index current
  CoTaskMemFree(ids);
  if (state.range(0)) db->BeginBatch();
  for (auto _ : state) {
    if (FAILED(db->GetVolumeSet(SetMembers()[turn++ % SetMembers().size()], &count, &ids, nullptr)) || count != 3)
      std::abort();
    CoTaskMemFree(ids);
  }
  if (state.range(0)) db->EndBatch();
}

sqlite3* SetSqlite() {
  static sqlite3* db = [] {
    sqlite3* s = nullptr;
    const auto file = Dir() / "volume_bench.sqlite";
    std::filesystem::remove(file);
    sqlite3_open(file.string().c_str(), &s);
    sqlite3_exec(s, "CREATE TABLE discs(id INTEGER PRIMARY KEY, artist TEXT, composer TEXT, title TEXT, format TEXT,"
                    " total INTEGER, number INTEGER);"
                    "CREATE INDEX discs_artist ON discs(artist COLLATE NOCASE);", nullptr, nullptr, nullptr);
    sqlite3_exec(s, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s, "INSERT INTO discs VALUES(?,?,NULL,?,NULL,?,?)", -1, &st, nullptr);
    for (const Disc& d : Discs()) {
      sqlite3_bind_int64(st, 1, d.id);
      sqlite3_bind_text(st, 2, d.artist.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, d.title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 4, d.total);
      sqlite3_bind_int(st, 5, d.number);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(s, "COMMIT", nullptr, nullptr, nullptr);
    return s;
  }();
  return db;
}

// The set key of a row, as the catalog makes it from the record's fields.
std::uint32_t RowKey(sqlite3_stmt* st) {
  auto text = [st](int column) {
    const auto* t = sqlite3_column_text(st, column);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  const std::string format = sqlite3_column_type(st, 4) == SQLITE_NULL
                                 ? "|" + std::to_string(sqlite3_column_int(st, 5)) : text(4);
  return tarvik::HashFieldName(text(1) + "|" + text(2) + "|" + text(3) + "|" + format);
}

void BM_SqliteVolumeSet(benchmark::State& state) {
  sqlite3* s = SetSqlite();
  sqlite3_stmt* disc = nullptr;
  sqlite3_stmt* byArtist = nullptr;
  const char* columns = "SELECT id, artist, composer, title, format, total, number FROM discs ";
  sqlite3_prepare_v2(s, (std::string(columns) + "WHERE id = ?").c_str(), -1, &disc, nullptr);
  sqlite3_prepare_v2(s, (std::string(columns) + "WHERE artist = ? COLLATE NOCASE").c_str(), -1, &byArtist, nullptr);
  std::size_t turn = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(disc, 1, SetMembers()[turn++ % SetMembers().size()]);
    if (sqlite3_step(disc) != SQLITE_ROW) std::abort();
    const std::uint32_t key = RowKey(disc);
    sqlite3_bind_text(byArtist, 1, reinterpret_cast<const char*>(sqlite3_column_text(disc, 1)), -1, SQLITE_TRANSIENT);
    std::vector<std::pair<int, std::uint32_t>> members;
    while (sqlite3_step(byArtist) == SQLITE_ROW)
      if (RowKey(byArtist) == key)
        members.emplace_back(sqlite3_column_int(byArtist, 6), static_cast<std::uint32_t>(sqlite3_column_int64(byArtist, 0)));
    std::sort(members.begin(), members.end());
    if (members.size() != 3) std::abort();
    sqlite3_reset(byArtist);
    sqlite3_reset(disc);
    benchmark::DoNotOptimize(members.data());
  }
  sqlite3_finalize(byArtist);
  sqlite3_finalize(disc);
}

BENCHMARK(BM_IndexFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexAfterOneChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexFullRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteDistinct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteVolumeSet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
