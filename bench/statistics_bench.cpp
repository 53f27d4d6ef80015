// The statistics page counting a whole catalog of 20,000, 50,000 and 100,000 albums (10 tracks
// each, one album in ten a two-disc set), against the plainest pass a developer would write over
// SQLite set up as a user would (one row per album, its fields in a BLOB, indexed list columns,
// WAL): every row read, its BLOB decoded, and the same totals (time, tracks, records, albums told
// apart by artist, title, format and set size) added up in one loop.
//   ours:      CStatisticsCounter::Prepare, then Tick until done, as the page's timer calls them
//   reference: SELECT fields FROM albums, decoded and summed
// Both sides open their file before the clock starts and must reach the same totals. Besides the
// time, the page side reports its longest single step (Prepare or one Tick, each a step on the
// interface thread) as max_step_ms (Prepare alone as prepare_ms), and both report per_album
// (seconds per album): flat across the three sizes when the counting is linear in the catalog.
//
// The files are made once per size and kept in VLM_BENCH_DIR (default: a folder in the temporary
// folder); delete them to make them again.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_catalog.h"
#include "bench_report.h"
#include "bench_sqlite.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "vlmapi/statistics_page.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

constexpr int kTracks = 10;
// An album in ten is a set of two discs: two records that make one album.
constexpr int kSetEvery = 10;

fs::path Dir() { return vlmbench::BenchDir("vlm_statistics_bench"); }
fs::path CatalogFile(int albums) { return Dir() / ("statistics_" + std::to_string(albums) + ".tkb"); }
fs::path SqliteFile(int albums) { return Dir() / ("statistics_" + std::to_string(albums) + ".sqlite"); }
fs::path Ready(int albums) { return Dir() / ("ready_" + std::to_string(albums)); }

std::uint32_t RecordId(int i) { return (static_cast<std::uint32_t>(i + 1) << 8) | kTracks; }

// One record's values: both sides store and read exactly these.
struct BenchRecord {
  std::string artist, title, format;
  int discs = 1;
  std::uint32_t frames[kTracks] = {};
};

// Records 2k and 2k + 1 are the two discs of one set when k is a multiple of kSetEvery; every
// other record is an album of its own.
BenchRecord RecordOf(int i) {
  BenchRecord r;
  const int pair = i / 2;
  const bool set = pair % kSetEvery == 0;
  const int album = set ? pair : i;
  r.artist = "Artist " + std::to_string(album % 5000);
  r.title = (set ? "Box " : "Album ") + std::to_string(album);
  r.format = album % 7 ? "CD" : "LP";
  r.discs = set ? 2 : 1;
  for (int t = 0; t < kTracks; ++t) r.frames[t] = static_cast<std::uint32_t>(75 * (150 + 7 * t + i % 60) + (i + t) % 75);
  return r;
}

// The records as many as `albums` distinct albums take.
int RecordsFor(int albums) {
  // Of every 2 * kSetEvery records, two make one set: 2 * kSetEvery - 1 albums. A block begun
  // starts with its set, which takes one record more than its album.
  const int blocks = albums / (2 * kSetEvery - 1);
  const int rest = albums % (2 * kSetEvery - 1);
  return blocks * 2 * kSetEvery + (rest == 0 ? 0 : rest + 1);
}

void BuildFiles(int albums) {
  if (fs::exists(Ready(albums))) return;
  const int records = RecordsFor(albums);
  {
    tarvik::CTKDatabase* db = vlmbench::NewCatalogFile(CatalogFile(albums));
    db->BeginBatch();
    for (int i = 0; i < records; ++i) {
      const BenchRecord r = RecordOf(i);
      ComPtr<tarvik::ICatalogRecord> record;
      if (FAILED(db->NewRecord(RecordId(i), record.ReleaseAndGetAddressOf()))) std::abort();
      const Variant artist(r.artist), title(r.title), format(r.format);
      const Variant discs(static_cast<LONG>(r.discs)), tracks(static_cast<LONG>(kTracks));
      record->SetField(vlmapi::kStatisticsArtistCode, 0, &artist);
      record->SetField(vlmapi::kStatisticsTitleCode, 0, &title);
      record->SetField(vlmapi::kStatisticsFormatCode, 0, &format);
      record->SetField(vlmapi::kStatisticsDiscsInSetCode, 0, &discs);
      record->SetField(vlmapi::kStatisticsTrackCountCode, 0, &tracks);
      for (int t = 0; t < kTracks; ++t) {
        const Variant frames(static_cast<LONG>(r.frames[t]));
        record->SetField(vlmapi::kStatisticsTrackTimeCode, t + 1, &frames);
      }
      if (FAILED(record->Save())) std::abort();
    }
    if (FAILED(db->EndBatch())) std::abort();
    db->Close();
    db->Release();
  }
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(SqliteFile(albums).string() + suffix);
  sqlite3* s = nullptr;
  if (sqlite3_open(SqliteFile(albums).c_str(), &s) != SQLITE_OK) std::abort();
  vlmbench::Exec(s, "PRAGMA journal_mode=WAL");
  vlmbench::Exec(s, "PRAGMA synchronous=NORMAL");
  vlmbench::Exec(s, "CREATE TABLE albums(id INTEGER PRIMARY KEY, title TEXT, artist TEXT, fields BLOB);"
                    "CREATE INDEX albums_title ON albums(title);"
                    "CREATE INDEX albums_artist ON albums(artist)");
  vlmbench::Exec(s, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(s, "INSERT INTO albums VALUES(?,?,?,?)", -1, &insert, nullptr);
  std::string blob;
  for (int i = 0; i < records; ++i) {
    const BenchRecord r = RecordOf(i);
    std::vector<vlmbench::BlobField> fields = {{vlmapi::kStatisticsArtistCode, true, r.artist, 0},
                                               {vlmapi::kStatisticsTitleCode, true, r.title, 0},
                                               {vlmapi::kStatisticsFormatCode, true, r.format, 0},
                                               {vlmapi::kStatisticsDiscsInSetCode, false, {}, r.discs},
                                               {vlmapi::kStatisticsTrackCountCode, false, {}, kTracks}};
    for (int t = 0; t < kTracks; ++t)
      fields.push_back({tarvik::ExtendFieldCode(vlmapi::kStatisticsTrackTimeCode, static_cast<std::uint32_t>(t + 1)),
                        false, {}, static_cast<int>(r.frames[t])});
    vlmbench::EncodeBlob(fields, &blob);
    sqlite3_bind_int64(insert, 1, RecordId(i));
    sqlite3_bind_text(insert, 2, r.title.data(), static_cast<int>(r.title.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, r.artist.data(), static_cast<int>(r.artist.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 4, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  vlmbench::Exec(s, "COMMIT");
  sqlite3_close(s);
  std::ofstream(Ready(albums)) << "made\n";
}

void Report(benchmark::State& state, const vlmapi::StatisticsTotals& t, int albums) {
  if (t.albums != static_cast<std::uint32_t>(albums) ||
      t.recordsCounted != static_cast<std::uint32_t>(RecordsFor(albums)) ||
      t.tracks != t.recordsCounted * kTracks) {
    state.SkipWithError("the totals are wrong");
    return;
  }
  state.counters["records"] = t.recordsCounted;
  state.counters["albums"] = t.albums;
  state.counters["seconds"] = t.seconds;
}

// The page's path: Prepare when it is first shown, then one Tick per timer period until done.
void BM_StatisticsPage(benchmark::State& state) {
  const int albums = static_cast<int>(state.range(0));
  BuildFiles(albums);
  ComPtr<tarvik::ICatalogDatabase> db;
  db.Attach(new tarvik::CTKDatabase());
  if (FAILED(db->Open(Utf8ToUtf16(CatalogFile(albums).string()).c_str(), TRUE))) std::abort();
  vlmapi::StatisticsTotals totals;
  double longest = 0, prepare = 0;
  int steps = 0;
  for (auto _ : state) {
    vlmapi::CStatisticsCounter counter(0, 0, std::string(), 0, nullptr);
    auto step = [&](auto&& work) {
      const auto start = std::chrono::steady_clock::now();
      const bool more = work();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      ++steps;
      return more;
    };
    longest = 0;
    steps = 0;
    step([&] {
      counter.Prepare(db.Get());
      return true;
    });
    prepare = longest;
    while (step([&] { return counter.Tick(db.Get()); })) {
    }
    totals = counter.CatalogTotals();
  }
  Report(state, totals, albums);
  state.counters["max_step_ms"] = longest;
  state.counters["prepare_ms"] = prepare;
  state.counters["steps"] = steps;
  state.counters["per_album"] = benchmark::Counter(static_cast<double>(albums), benchmark::Counter::kIsIterationInvariantRate |
                                                                                 benchmark::Counter::kInvert);
}

// The same totals from one plain pass over the SQLite rows.
void BM_SqlitePlainPass(benchmark::State& state) {
  const int albums = static_cast<int>(state.range(0));
  BuildFiles(albums);
  sqlite3* s = nullptr;
  if (sqlite3_open_v2(SqliteFile(albums).c_str(), &s, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
  sqlite3_stmt* all = nullptr;
  sqlite3_prepare_v2(s, "SELECT fields FROM albums", -1, &all, nullptr);
  vlmapi::StatisticsTotals totals;
  std::vector<vlmbench::BlobField> fields;
  for (auto _ : state) {
    vlmapi::StatisticsTotals t;
    std::unordered_map<std::string, std::uint32_t> seen;
    while (sqlite3_step(all) == SQLITE_ROW) {
      const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(all, 0));
      if (!vlmbench::DecodeBlob(blob, static_cast<std::size_t>(sqlite3_column_bytes(all, 0)), &fields)) std::abort();
      std::string artist, title, format;
      int discs = 1, tracks = 0;
      for (const vlmbench::BlobField& f : fields) {
        if (f.code == vlmapi::kStatisticsArtistCode) artist = f.s;
        else if (f.code == vlmapi::kStatisticsTitleCode) title = f.s;
        else if (f.code == vlmapi::kStatisticsFormatCode) format = f.s;
        else if (f.code == vlmapi::kStatisticsDiscsInSetCode) discs = std::max(f.n, 1);
        else if (f.code == vlmapi::kStatisticsTrackCountCode) tracks = f.n;
        else if (!f.text) t.seconds += vlmapi::StatisticsRules::FramesToSeconds(static_cast<std::uint32_t>(f.n));
      }
      t.recordsCounted += 1;
      t.tracks += static_cast<std::uint32_t>(tracks);
      std::uint32_t& count = seen[artist + "|" + title + "|" + format + "|" + std::to_string(discs)];
      const std::uint32_t before = count;
      count = discs < 2 ? count + 1 : 1;
      t.albums += count - before;
    }
    sqlite3_reset(all);
    totals = t;
  }
  sqlite3_finalize(all);
  sqlite3_close(s);
  Report(state, totals, albums);
  state.counters["per_album"] = benchmark::Counter(static_cast<double>(albums), benchmark::Counter::kIsIterationInvariantRate |
                                                                                 benchmark::Counter::kInvert);
}

constexpr int kSizes[] = {20000, 50000, 100000};

void Sizes(benchmark::internal::Benchmark* b) {
  for (int albums : kSizes) b->Arg(albums);
}

BENCHMARK(BM_StatisticsPage)->Apply(Sizes)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlitePlainPass)->Apply(Sizes)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vlmbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (int albums : kSizes) {
    const std::string suffix = "/" + std::to_string(albums) + "/iterations:1/repeats:5";
    const double page = reporter.Real("BM_StatisticsPage" + suffix);
    const double sqlite = reporter.Real("BM_SqlitePlainPass" + suffix);
    if (page < 0 || sqlite <= 0) continue;
    std::printf("statistics page / SQLite pass, %d albums (medians): %.2f\n", albums, page / sqlite);
  }
  return 0;
}
