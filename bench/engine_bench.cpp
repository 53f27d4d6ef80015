// The catalog engine against SQLite on the same rows, in one run:
//   save 50,000 album records (10 tracks, 62 fields each) in one batch / one transaction;
//   open the catalog and enumerate every record;
//   read 1,000 records chosen at random, from that catalog and from one whose ids were given in
//   sequence (all in one bucket), against the same SQLite rows;
//   the distinct artists, first right after the save and then warm (the median of 25 queries).
// Every side does the same work: every field of every record it touches is decoded into one
// DecodedAlbum (code, kind, text or number) and read once.
// SQLite is set up two ways:
//   row per album, as a developer would keep a catalog there: one row per album with the fields
//   the lists show (title, artist, date added) as indexed columns and every field in a BLOB of
//   our own simple encoding; WAL, synchronous=NORMAL, prepared statements, one transaction;
//   row per field: (record id, field code, value) clustered by record id, the layout of a general
//   store of variable records.
// The ratios (catalog time / SQLite time) are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "bench_sqlite.h"
#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/storage_lock.h"
#include "engine/tk_database.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"

using namespace plat;
using tarvik::CTKDatabase;

namespace {

using vlmbench::Exec;

constexpr int kRecords = 50000;
// Also the low byte of each AlbumId, so it must stay below 256.
constexpr int kTracks = 10;
constexpr int kRandomReads = 1000;

// Every file here is made anew by each run: a folder of the run's own.
std::filesystem::path Dir() { return vlmbench::RunDir("vlm_engine_bench"); }

// The benchmarks write their times here and main reads them after the run. The catalog uses the
// bare name ("save"); the SQLite layouts put "album-row " or "sqlite " before it. A key spelled
// differently from main's list is simply not printed.
std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> s;
  return s;
}

// Odd, so that one query is the middle one: index 25 / 2 = 12 has 12 times on each side.
constexpr int kWarmQueries = 25;

// The median time of `query` asked kWarmQueries times in a row; each answer must be `expect`.
template <typename Query>
double WarmMedian(Query query, int expect) {
  std::vector<double> times;
  for (int i = 0; i < kWarmQueries; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (query() != expect) std::abort();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Puts the 13th smallest time at index 12 without sorting the rest. The median keeps one slow
  // query from moving the result.
  std::nth_element(times.begin(), times.begin() + kWarmQueries / 2, times.end());
  return times[kWarmQueries / 2];
}

// Album ids spread over the id space as disc ids are (their top byte is a checksum).
std::uint32_t AlbumId(int i) { return (static_cast<std::uint32_t>(i) * 2654435761u & 0xFFFFFF00u) | kTracks; }

using Field = vlmbench::BlobField;

// What every side decodes a record into.
using DecodedAlbum = std::vector<Field>;

// Reads every field once, so that no side can skip decoding what it pretends to have.
long Touch(const DecodedAlbum& album) {
  // A text counts with its length and a number with its value, each plus the field code. The
  // callers hand the sum to DoNotOptimize, so the compiler cannot drop the decoding that leads to
  // it.
  long sum = 0;
  for (const Field& f : album) sum += static_cast<long>(f.code) + (f.text ? static_cast<long>(f.s.size()) : f.n);
  return sum;
}

// Copies the fields, so the result does not depend on the record's lifetime. The callers pass the
// same vector for record after record, and clear() lets it keep its capacity.
void DecodeRecord(const tarvik::CCatalogRecord& record, DecodedAlbum* out) {
  out->clear();
  for (const tarvik::FieldEntry& e : record.Fields().Entries()) {
    // An entry that is neither text nor number is left out of the result.
    if (const std::string* text = e.Text()) out->push_back({e.code, true, *text, 0});
    else if (const std::int32_t* number = e.Number()) out->push_back({e.code, false, {}, *number});
  }
}

// 22 album fields and 4 per track: 62 in all.
std::vector<Field> AlbumFields(int i) {
  // The values depend on i alone, so every side stores the same data for the same index, whatever
  // id it gives the record.
  std::vector<Field> f;
  const std::string tag = std::to_string(i);
  auto text = [&](const char* name, std::string v) { f.push_back({tarvik::HashFieldName(name), true, std::move(v), 0}); };
  auto number = [&](const char* name, int v) { f.push_back({tarvik::HashFieldName(name), false, {}, v}); };
  text("Title", "Album title number " + tag);
  // 50,000 records over 5,000 names give 10 albums for each artist. The distinct benchmarks abort
  // unless they count 5,000, so this divisor and their checks must change together.
  text("Artist", "Artist " + std::to_string(i % 5000));
  text("Category", "rock");
  text("Label", "Label " + std::to_string(i % 300));
  text("Number", "CAT-" + tag);
  text("Format", "CD");
  // The longest text of a record: 120 bytes and the 1 to 5 digits of the index, so 121 to 125.
  text("Comment", std::string(120, 'c') + tag);
  text("Composer", "Composer " + std::to_string(i % 900));
  text("Producer", "Producer " + std::to_string(i % 700));
  text("Country", "Norway");
  text("Keywords", "jazz, live, 1960s");
  text("Location", "Shelf " + std::to_string(i % 40));
  text("Packaging", "Jewel case");
  text("Condition", "Mint");
  number("TrackCount", kTracks);
  // The top byte runs from 70 to 119. 119 << 24 is 1,996,488,704, which still fits a signed 32-bit
  // number; from 128 on it would not.
  number("ReleaseDate", (70 + i % 50) << 24);
  number("Rating", i % 11);
  number("DateAdded", 1600000000 + i);
  number("Price", 1299);
  number("Quantity", 1);
  number("PlayCount", i % 17);
  number("BookletPages", 12);
  // Tracks count from 1. The track number is worked into the field code, so one name such as
  // TrackTitle gives ten separate fields.
  for (int t = 1; t <= kTracks; ++t) {
    const auto n = static_cast<std::uint32_t>(t);
    f.push_back({tarvik::ExtendFieldCode(tarvik::HashFieldName("TrackTitle"), n), true, "Track " + std::to_string(t) + " of " + tag, 0});
    // 13,500 plus the track number: track 3 gets 13,503.
    f.push_back({tarvik::ExtendFieldCode(tarvik::HashFieldName("TrackTime"), n), false, {}, 180 * 75 + t});
    f.push_back({tarvik::ExtendFieldCode(tarvik::HashFieldName("TrackArtist"), n), true, "Guest " + std::to_string(t), 0});
    f.push_back({tarvik::ExtendFieldCode(tarvik::HashFieldName("TrackRating"), n), false, {}, t % 6});
  }
  return f;
}

// ---- the catalog ----

const std::filesystem::path& CatalogFile() {
  // Worked out once, so the save and the later benchmarks that open the catalog use the same path.
  static const std::filesystem::path p = Dir() / "bench.tkb";
  return p;
}

// Makes the catalog from nothing: old files go first, then the records are filled and saved under
// one lock, and the lock is finished before the catalog closes. A failed create, save or finish
// ends the process, so no later benchmark measures a half-filled catalog.
void BuildCatalog() {
  std::filesystem::remove(CatalogFile());
  std::filesystem::remove_all(Dir() / "bench_covers");
  auto db = CTKDatabase::Make();
  if (FAILED(db->Create(CatalogFile().string()))) std::abort();  // leaves the catalog open
  // One lock for every save: they are committed together when it ends.
  tarvik::StorageLock lock = tarvik::StorageLock::ForWrite(*db.Get());
  for (int i = 0; i < kRecords; ++i) {
    // Declared inside the loop, so the reference to each record is released before the next one is
    // made.
    ComPtr<tarvik::ICatalogRecord> record;
    db->NewRecord(AlbumId(i), record.ReleaseAndGetAddressOf());
    // The same object seen as its concrete class, for SetFieldValue; Save below goes through the
    // interface.
    auto* object = static_cast<tarvik::CCatalogRecord*>(record.Get());
    // UTF-8 texts straight in, as SQLite binds them.
    for (Field& f : AlbumFields(i)) {
      // The field list is a temporary of this loop, so its texts can be moved out instead of
      // copied. f.s must not be read after the move.
      if (f.text) object->SetFieldValue(f.code, tarvik::FieldValue(std::move(f.s)));
      else object->SetFieldValue(f.code, tarvik::FieldValue(static_cast<std::int32_t>(f.n)));
    }
    if (FAILED(record->Save())) std::abort();
  }
  // The saves are complete only once this succeeds, so it comes before Close and its result is
  // checked.
  if (FAILED(lock.Finish())) std::abort();
  db->Close(false);
}

void CatalogSave(benchmark::State& state) {
  for (auto _ : state) {
    // The time covers removing the old files, generating the fields, saving and committing. The
    // SQLite saves include the same steps, so the cost of AlbumFields is on both sides of the
    // ratio.
    const auto start = std::chrono::steady_clock::now();
    BuildCatalog();
    Seconds()["save"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["records"] = kRecords;
}

void CatalogEnumerate(benchmark::State& state) {
  for (auto _ : state) {
    // Opening and closing belong to the measured time, here and in the SQLite versions.
    const auto start = std::chrono::steady_clock::now();
    auto db = CTKDatabase::Make();
    db->Open(CatalogFile().string(), true, false);
    // The callback is a lambda without captures, so its state travels through the user pointer.
    // The sink lives on this stack frame and must outlast EnumRecords; its album vector is used
    // again for each record.
    struct Sink {
      DecodedAlbum album;
      long sum = 0;
    } sink;
    db->EnumRecords([](tarvik::CCatalogRecord* r, std::uint32_t, void* user) {
      auto* s = static_cast<Sink*>(user);
      DecodeRecord(*r, &s->album);
      s->sum += Touch(s->album);
    }, &sink);
    const long fields = sink.sum;
    db->Close(false);
    benchmark::DoNotOptimize(fields);
    Seconds()["enumerate"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

void CatalogRandomReads(benchmark::State& state) {
  // The three benchmarks of random reads and the one with sequential ids all start from seed 7, so
  // they draw the same 1,000 indexes in the same order. An index may come up more than once.
  std::mt19937 random(7);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto db = CTKDatabase::Make();
    db->Open(CatalogFile().string(), true, true);
    DecodedAlbum album;
    long sum = 0;
    for (int i = 0; i < kRandomReads; ++i) {
      ComPtr<tarvik::ICatalogRecord> record;
      // The draw is an index from 0 to 49,999, turned into the id the save gave it. Every such id
      // was stored, so a failed load is an error and not a miss to skip.
      if (FAILED(db->LoadRecord(AlbumId(static_cast<int>(random() % kRecords)), record.ReleaseAndGetAddressOf())))
        std::abort();
      DecodeRecord(*static_cast<tarvik::CCatalogRecord*>(record.Get()), &album);
      sum += Touch(album);
    }
    benchmark::DoNotOptimize(sum);
    db->Close(false);
    Seconds()["read"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

// Ids given in sequence (1, 2, 3, ...) share their top twelve bits: the whole catalog is one
// bucket. The same 1,000 random reads as above, against the same SQLite rows.
const std::filesystem::path& SequentialCatalogFile() {
  static const std::filesystem::path p = Dir() / "sequential.tkb";
  return p;
}

// Fills its own catalog before the measured loop, so only opening, reading and closing are timed.
// It does not depend on CatalogSave having run.
void CatalogSequentialIdReads(benchmark::State& state) {
  std::filesystem::remove(SequentialCatalogFile());
  {
    // This block ends the lock and the first catalog object before the file is opened again for
    // the reads.
    auto db = CTKDatabase::Make();
    if (FAILED(db->Create(SequentialCatalogFile().string()))) std::abort();
    tarvik::StorageLock lock = tarvik::StorageLock::ForWrite(*db.Get());
    for (int i = 0; i < kRecords; ++i) {
      ComPtr<tarvik::ICatalogRecord> record;
      // Ids run from 1 to 50,000 (0xC350). That is below 2^20, so the top twelve bits are zero in
      // all of them.
      db->NewRecord(static_cast<std::uint32_t>(i + 1), record.ReleaseAndGetAddressOf());
      auto* object = static_cast<tarvik::CCatalogRecord*>(record.Get());
      for (Field& f : AlbumFields(i)) {
        if (f.text) object->SetFieldValue(f.code, tarvik::FieldValue(std::move(f.s)));
        else object->SetFieldValue(f.code, tarvik::FieldValue(static_cast<std::int32_t>(f.n)));
      }
      if (FAILED(record->Save())) std::abort();
    }
    if (FAILED(lock.Finish())) std::abort();
    db->Close(false);
  }
  std::mt19937 random(7);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto db = CTKDatabase::Make();
    db->Open(SequentialCatalogFile().string(), true, true);
    DecodedAlbum album;
    long sum = 0;
    for (int i = 0; i < kRandomReads; ++i) {
      ComPtr<tarvik::ICatalogRecord> record;
      // Index 0 reads id 1 and index 49,999 reads id 50,000, the same shift as in the save. The
      // record drawn thus has the same fields as the SQLite row for that index.
      if (FAILED(db->LoadRecord(static_cast<std::uint32_t>(random() % kRecords + 1), record.ReleaseAndGetAddressOf())))
        std::abort();
      DecodeRecord(*static_cast<tarvik::CCatalogRecord*>(record.Get()), &album);
      sum += Touch(album);
    }
    benchmark::DoNotOptimize(sum);
    db->Close(false);
    Seconds()["read, ids in sequence"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

// Runs one query and returns the number of artists. Reading and releasing each value is part of
// the measured work, as copying the names is on the SQLite side.
int DistinctArtists(CTKDatabase* db) {
  const DWORD code = tarvik::kFieldArtist, flags = 0;
  int count = 0;
  VARIANT* values = nullptr;
  if (FAILED(db->GetDistinctValues(2, 1, &flags, &code, 0, &count, &values, nullptr, nullptr))) std::abort();
  long sum = 0;
  for (int i = 0; i < count; ++i) {
    // The type must be read first, because VariantClear resets it to VT_EMPTY.
    sum += values[i].vt;
    VariantClear(&values[i]);
  }
  // Frees only the array. The strings belong to the single VARIANTs, which is why each was cleared
  // before.
  CoTaskMemFree(values);
  benchmark::DoNotOptimize(sum);
  return count;
}

// Right after the save, as a user opens the artist list of a catalog just filled; then again.
void CatalogDistinctArtists(benchmark::State& state) {
  for (auto _ : state) {
    auto db = CTKDatabase::Make();
    // Opened before the clock starts, so the first time is that of the query alone, unlike in the
    // enumerate and read benchmarks.
    db->Open(CatalogFile().string(), false, true);
    const auto start = std::chrono::steady_clock::now();
    const int first = DistinctArtists(db.Get());
    Seconds()["distinct first"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (first != 5000) std::abort();
    // Uses the same open catalog, so whatever the first query left in memory is there for these.
    Seconds()["distinct warm"] = WarmMedian([&] { return DistinctArtists(db.Get()); }, first);
    db->Close(false);
  }
}

// ---- SQLite ----

const std::filesystem::path& SqliteFile() {
  static const std::filesystem::path p = Dir() / "bench.sqlite";
  return p;
}

// ---- SQLite, row per album ----

const std::filesystem::path& SqliteAlbumFile() {
  static const std::filesystem::path p = Dir() / "bench_albums.sqlite";
  return p;
}

using vlmbench::DecodeBlob;
using vlmbench::EncodeBlob;

// Finds a field by the hash of its name, from front to back. The result refers into the list,
// which must therefore outlive it; for a missing field it refers to a static empty string, so it
// is never dangling for that reason.
const std::string& TextOf(const std::vector<Field>& fields, const char* name) {
  static const std::string none;
  const std::uint32_t code = tarvik::HashFieldName(name);
  for (const Field& f : fields)
    if (f.code == code) return f.s;
  return none;
}

// Returns 0 for a missing field, which a caller cannot tell from a stored 0.
int NumberOf(const std::vector<Field>& fields, const char* name) {
  const std::uint32_t code = tarvik::HashFieldName(name);
  for (const Field& f : fields)
    if (f.code == code) return f.n;
  return 0;
}

void SqliteAlbumSave(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // In WAL mode SQLite keeps these two files beside the database. All three go, so that no old
    // log stays next to a new database.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(SqliteAlbumFile().string() + suffix);
    sqlite3* db = nullptr;
    sqlite3_open(SqliteAlbumFile().c_str(), &db);
    // Both settings come before BEGIN, because SQLite does not change the journal mode or the
    // synchronous level inside a transaction.
    Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, "PRAGMA synchronous=NORMAL");
    // INTEGER PRIMARY KEY makes the id the table's own row key, so a read by id needs no extra
    // index. The three indexes exist before the rows, so keeping them up to date counts in the
    // save time.
    Exec(db, "CREATE TABLE albums(id INTEGER PRIMARY KEY, title TEXT, artist TEXT, date_added INTEGER, fields BLOB);"
             "CREATE INDEX albums_title ON albums(title);"
             "CREATE INDEX albums_artist ON albums(artist);"
             "CREATE INDEX albums_date_added ON albums(date_added)");
    // Without this each insert would be a transaction of its own.
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO albums VALUES(?,?,?,?,?)", -1, &insert, nullptr);
    std::string blob;
    for (int i = 0; i < kRecords; ++i) {
      // Must live until the row is stepped: title and artist below refer into it.
      const std::vector<Field> fields = AlbumFields(i);
      EncodeBlob(fields, &blob);
      const std::string& title = TextOf(fields, "Title");
      const std::string& artist = TextOf(fields, "Artist");
      // Needs 64 bits, since ids go beyond a signed int: AlbumId(1) is 0x9E37790A, or
      // 2,654,435,594, and sqlite3_bind_int would store it as a negative number.
      sqlite3_bind_int64(insert, 1, AlbumId(i));
      // SQLITE_STATIC tells SQLite not to copy, so the texts and the blob must stay unchanged
      // until sqlite3_step has run. They do: each is replaced only in the next round.
      sqlite3_bind_text(insert, 2, title.data(), static_cast<int>(title.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, artist.data(), static_cast<int>(artist.size()), SQLITE_STATIC);
      sqlite3_bind_int(insert, 4, NumberOf(fields, "DateAdded"));
      sqlite3_bind_blob(insert, 5, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      // A statement that has been stepped must be reset before it takes new values.
      sqlite3_reset(insert);
    }
    // sqlite3_close refuses to close while a statement is still open, so the statement goes first.
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    Seconds()["album-row save"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

void SqliteAlbumEnumerate(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(SqliteAlbumFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* all = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, fields FROM albums", -1, &all, nullptr);
    DecodedAlbum album;
    long sum = 0;
    while (sqlite3_step(all) == SQLITE_ROW) {
      // The pointer is valid only until the next step, so the blob is decoded into album before
      // the loop goes on.
      const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(all, 1));
      if (!DecodeBlob(blob, static_cast<std::size_t>(sqlite3_column_bytes(all, 1)), &album)) std::abort();
      sum += Touch(album);
    }
    sqlite3_finalize(all);
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
    Seconds()["album-row enumerate"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

void SqliteAlbumRandomReads(benchmark::State& state) {
  std::mt19937 random(7);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(SqliteAlbumFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* one = nullptr;
    sqlite3_prepare_v2(db, "SELECT fields FROM albums WHERE id = ?", -1, &one, nullptr);
    DecodedAlbum album;
    long sum = 0;
    for (int i = 0; i < kRandomReads; ++i) {
      sqlite3_bind_int64(one, 1, AlbumId(static_cast<int>(random() % kRecords)));
      // The id is unique, so one step gives the whole record; anything but a row means the save
      // and the read disagree.
      if (sqlite3_step(one) != SQLITE_ROW) std::abort();
      const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(one, 0));
      if (!DecodeBlob(blob, static_cast<std::size_t>(sqlite3_column_bytes(one, 0)), &album)) std::abort();
      sum += Touch(album);
      // Comes after the decoding, because the reset ends the life of the blob pointer.
      sqlite3_reset(one);
    }
    sqlite3_finalize(one);
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
    Seconds()["album-row read"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // This layout has one set of rows for both catalogs, so its time is entered a second time as
    // the partner of the sequential-id reads. The row per field gets no such entry, and main
    // leaves that column out.
    Seconds()["album-row read, ids in sequence"] = Seconds()["album-row read"];
  }
}

int SqliteDistinctArtists(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  // Prepared and finalized for each query, so every warm query also pays for compiling the SQL.
  sqlite3_prepare_v2(db, "SELECT DISTINCT artist FROM albums ORDER BY artist", -1, &st, nullptr);
  const int count = vlmbench::CopyNames(st);
  sqlite3_finalize(st);
  return count;
}

void SqliteAlbumDistinctArtists(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(SqliteAlbumFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The database is already open here, as in the catalog's version, so both compare the query
    // alone.
    const auto start = std::chrono::steady_clock::now();
    const int first = SqliteDistinctArtists(db);
    Seconds()["album-row distinct first"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (first != 5000) std::abort();
    Seconds()["album-row distinct warm"] = WarmMedian([&] { return SqliteDistinctArtists(db); }, first);
    sqlite3_close(db);
  }
}

// ---- SQLite, row per field ----

// One (code, value) row into a decoded field.
Field ReadFieldRow(sqlite3_stmt* st, int codeColumn) {
  // Expects the code in codeColumn and the value in the column after it: 1 for the enumeration,
  // whose first column is the record, and 0 for the single read.
  Field f{static_cast<std::uint32_t>(sqlite3_column_int64(st, codeColumn)), false, {}, 0};
  if (sqlite3_column_type(st, codeColumn + 1) == SQLITE_TEXT) {
    f.text = true;
    f.s.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, codeColumn + 1)),
               static_cast<std::size_t>(sqlite3_column_bytes(st, codeColumn + 1)));
  } else {
    f.n = sqlite3_column_int(st, codeColumn + 1);
  }
  return f;
}

void SqliteSave(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::filesystem::remove(SqliteFile());
    sqlite3* db = nullptr;
    sqlite3_open(SqliteFile().c_str(), &db);
    // The value column has no declared type, so a text stays a text and a number a number, and
    // ReadFieldRow can tell them apart by the stored type. WITHOUT ROWID keeps the rows in key
    // order, so the fields of a record lie together.
    Exec(db, "CREATE TABLE fields(record INTEGER, code INTEGER, value, PRIMARY KEY(record, code)) WITHOUT ROWID");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO fields VALUES(?,?,?)", -1, &insert, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      // One insert for each field: 62 for a record, 3,100,000 in all.
      for (const Field& f : AlbumFields(i)) {
        sqlite3_bind_int64(insert, 1, AlbumId(i));
        sqlite3_bind_int64(insert, 2, f.code);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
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
    // The loop finds the end of a record by a change of id, so the rows of one record must come
    // one after another. The primary key already has this order.
    sqlite3_prepare_v2(db, "SELECT record, code, value FROM fields ORDER BY record", -1, &all, nullptr);
    DecodedAlbum album;
    long sum = 0;
    // No id is negative, so the first row always counts as a new record; the empty album touched
    // then adds 0.
    sqlite3_int64 current = -1;
    while (sqlite3_step(all) == SQLITE_ROW) {
      const sqlite3_int64 record = sqlite3_column_int64(all, 0);
      if (record != current) {
        sum += Touch(album);
        album.clear();
        current = record;
      }
      album.push_back(ReadFieldRow(all, 1));
    }
    // The last record has no row after it to trigger the check in the loop, so it is counted here.
    sum += Touch(album);
    sqlite3_finalize(all);
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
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
    DecodedAlbum album;
    long sum = 0;
    for (int i = 0; i < kRandomReads; ++i) {
      sqlite3_bind_int64(one, 1, AlbumId(static_cast<int>(random() % kRecords)));
      album.clear();
      while (sqlite3_step(one) == SQLITE_ROW) album.push_back(ReadFieldRow(one, 0));
      // An unknown id is no error to SQLite, only a query without rows, so the empty album is what
      // shows it.
      if (album.empty()) std::abort();
      sum += Touch(album);
      sqlite3_reset(one);
    }
    sqlite3_finalize(one);
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
    Seconds()["sqlite read"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

// Benchmarks run in the order they are registered, and the order matters: each save makes the file
// its reads open, and the distinct queries come right after their save. A filter that picks a read
// must pick its save too.
BENCHMARK(CatalogSave)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CatalogDistinctArtists)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteAlbumSave)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteAlbumDistinctArtists)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteSave)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CatalogEnumerate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteAlbumEnumerate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteEnumerate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CatalogRandomReads)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteAlbumRandomReads)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteRandomReads)->Iterations(1)->Unit(benchmark::kMillisecond);
// Makes its own file, so its place in the list is free.
BENCHMARK(CatalogSequentialIdReads)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN, because the table is printed after all benchmarks have
// ended.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& s = Seconds();
  for (const char* what : {"save", "enumerate", "read", "read, ids in sequence", "distinct first", "distinct warm"}) {
    // Benchmarks left out by a filter have no entry. count() is asked first because s[what] would
    // add a time of 0.
    if (!s.count(what)) continue;
    // 21 is the length of the longest name, "read, ids in sequence", so the columns line up.
    std::printf("%-21s catalog %9.4f s", what, s[what]);
    for (const char* layout : {"album-row", "sqlite"}) {
      // For "save" the keys are "album-row save" and "sqlite save"; the second is printed as
      // "field-row". A ratio below 1 means the catalog was faster: 2 s against 4 s prints 0.50.
      const std::string key = std::string(layout) + " " + what;
      if (s.count(key))
        std::printf("  | %s %9.4f s  ratio %5.2f", std::string(layout) == "sqlite" ? "field-row" : "album-row", s[key],
                    s[what] / s[key]);
    }
    std::printf("\n");
  }
  return 0;
}
