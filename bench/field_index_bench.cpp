// Distinct artists of a 50,000-album catalog against SQLite on the same rows, in one run:
//   from a current index stream, after one changed record (incremental update), and after a
//   full rebuild. Artists follow a Zipf-like spread over 6,000 names, genres over 25, labels over
//   400.
// Volume sets of a 20,000-album catalog (a fifth of the albums in sets of three): the catalog finds
// its candidates in the Artist index, then reads those records. Asked on one long-lived object, on
// a new database object per call as a page request makes one (against a new SQLite connection per
// call), and as the first pass of a fresh process (every set once, on new objects and on one).
// SQLite is set up two ways, both in WAL mode with synchronous=NORMAL, filled with prepared
// statements in one transaction:
//   row per album, as a developer would keep a catalog there: the fields a list shows (title, and
//   the artist's list key: the name without a leading article, as the catalog lists it) as indexed
//   columns, the artist index with the NOCASE collation, and every field of the album in a BLOB of
//   our own simple encoding;
//   row per field: (record, code, value) clustered by record, the artist's list key as one more
//   row, plus an index on (code, value) to answer distinct values of one field.
// Distinct values are asked with the NOCASE collation the index has, so that SQLite walks the index
// alone (no temporary B-tree).
// Equal work on every side: a distinct-artists answer lists the same number of artists and copies
// out each name (the catalog hands each one out in a VARIANT of its own, SQLite's sides copy each
// into a string); a volume-set answer decodes every field of the asked album and of every candidate
// sharing its artist (the catalog reads those records, the album rows decode their BLOBs, the field
// rows read every row of those records), keys them alike and sorts the set by disc number.
// The ratios (catalog time / SQLite time) are printed at the end, for both layouts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_catalog.h"
#include "bench_files.h"
#include "bench_report.h"
#include "bench_sqlite.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"

using namespace plat;
using tarvik::CTKDatabase;

namespace {

using vlmbench::Exec;

constexpr int kAlbums = 50000;

// Every file here is made anew by each run: a folder of the run's own (the first-pass children
// are told their parent's).
std::filesystem::path& DirOverride() {
  static std::filesystem::path folder;
  return folder;
}
std::filesystem::path Dir() {
  return DirOverride().empty() ? vlmbench::RunDir("vlm_index_bench") : DirOverride();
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

void CheckArtistCount(int rows);

void BM_IndexFresh(benchmark::State& state) {
  CTKDatabase* db = Catalog();
  CheckArtistCount(DistinctArtists(db));  // makes the stream current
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

// ---- SQLite, both layouts ----

using Field = vlmbench::BlobField;
using vlmbench::DecodeBlob;
using vlmbench::EncodeBlob;

// What the SQLite sides decode an album into.
using DecodedAlbum = std::vector<Field>;

const Field* Find(const DecodedAlbum& fields, std::uint32_t code) {
  for (const Field& f : fields)
    if (f.code == code) return &f;
  return nullptr;
}

std::string TextOf(const DecodedAlbum& fields, std::uint32_t code) {
  const Field* f = Find(fields, code);
  return f && f->text ? f->s : std::string();
}

// One (code, value) row into a decoded field.
Field ReadFieldRow(sqlite3_stmt* st, int codeColumn) {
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

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) std::abort();
  return st;
}

// The key the artist lists are ordered and grouped by: the name without a leading article, as the
// catalog's collation skips its ignored words ("The Artist 5" lists as "Artist 5"). SQLite keeps it
// in a column (row per album) or a row of its own (row per field), as a developer would.
constexpr std::uint32_t kArtistKey = tarvik::HashFieldName("ArtistListKey");

std::string ArtistKey(const std::string& name) {
  for (const char* article : {"the ", "a ", "an "}) {
    const std::size_t n = std::strlen(article);
    if (name.size() > n && sqlite3_strnicmp(name.c_str(), article, static_cast<int>(n)) == 0) return name.substr(n);
  }
  return name;
}

// A new database file in WAL mode with synchronous=NORMAL, filled in one transaction: every row's
// fields go to one album row (title and the artist key as columns, every field in the BLOB) or to
// one row per field and one for the artist key. The file stays open for the whole run.
sqlite3* NewSqlite(const std::string& name, bool albumRows, const std::vector<std::pair<std::uint32_t, DecodedAlbum>>& rows) {
  const std::filesystem::path file = Dir() / name;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.string().c_str(), &db) != SQLITE_OK) std::abort();
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "PRAGMA synchronous=NORMAL");
  if (albumRows) {
    Exec(db, "CREATE TABLE albums(id INTEGER PRIMARY KEY, title TEXT, artist_key TEXT, fields BLOB);"
             "CREATE INDEX albums_title ON albums(title);"
             "CREATE INDEX albums_artist ON albums(artist_key COLLATE NOCASE)");
  } else {
    Exec(db, "CREATE TABLE fields(record INTEGER, code INTEGER, value, PRIMARY KEY(record, code)) WITHOUT ROWID;"
             "CREATE INDEX fields_code_value ON fields(code, value COLLATE NOCASE)");
  }
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = Prepare(db, albumRows ? "INSERT INTO albums VALUES(?,?,?,?)" : "INSERT INTO fields VALUES(?,?,?)");
  std::string blob;
  auto step = [&] {
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  };
  for (const auto& [id, fields] : rows) {
    if (albumRows) {
      EncodeBlob(fields, &blob);
      const std::string title = TextOf(fields, tarvik::kFieldTitle), artist = ArtistKey(TextOf(fields, tarvik::kFieldArtist));
      sqlite3_bind_int64(insert, 1, id);
      sqlite3_bind_text(insert, 2, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, artist.data(), static_cast<int>(artist.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 4, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
      step();
      continue;
    }
    DecodedAlbum withKey = fields;
    withKey.push_back({kArtistKey, true, ArtistKey(TextOf(fields, tarvik::kFieldArtist)), 0});
    for (const Field& f : withKey) {
      sqlite3_bind_int64(insert, 1, id);
      sqlite3_bind_int64(insert, 2, f.code);
      if (f.text) sqlite3_bind_text(insert, 3, f.s.data(), static_cast<int>(f.s.size()), SQLITE_STATIC);
      else sqlite3_bind_int(insert, 3, f.n);
      step();
    }
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  return db;
}

// ---- SQLite: distinct artists ----

// The albums' fields as the catalog holds them.
const std::vector<std::pair<std::uint32_t, DecodedAlbum>>& AlbumRows() {
  static const auto rows = [] {
    std::vector<std::pair<std::uint32_t, DecodedAlbum>> out;
    for (const Album& a : Albums())
      out.push_back({a.id,
                     {{tarvik::kFieldTitle, true, "Album " + std::to_string(a.id), 0},
                      {tarvik::kFieldArtist, true, a.artist, 0},
                      {tarvik::kFieldGenre, true, a.genre, 0},
                      {tarvik::kFieldLabel, true, a.label, 0}}});
    return out;
  }();
  return rows;
}

sqlite3* AlbumSqlite() {
  static sqlite3* db = NewSqlite("index_bench_albums.sqlite", true, AlbumRows());
  return db;
}

sqlite3* FieldSqlite() {
  static sqlite3* db = NewSqlite("index_bench_fields.sqlite", false, AlbumRows());
  return db;
}

using vlmbench::CopyNames;

// How many artists a list shows: names that differ only in case or a leading article are one.
// Every side must answer this many, or their times compare different work.
void CheckArtistCount(int rows) {
  static const int expected = [] {
    std::set<std::string> keys;
    for (const Album& a : Albums()) {
      std::string key = ArtistKey(a.artist);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      keys.insert(key);
    }
    return static_cast<int>(keys.size());
  }();
  if (rows != expected) {
    std::fprintf(stderr, "%d artists listed, %d expected\n", rows, expected);
    std::abort();
  }
}

void BM_SqliteAlbumDistinct(benchmark::State& state) {
  sqlite3_stmt* st = Prepare(AlbumSqlite(), "SELECT DISTINCT artist_key COLLATE NOCASE FROM albums ORDER BY 1");
  CheckArtistCount(CopyNames(st));
  for (auto _ : state) benchmark::DoNotOptimize(CopyNames(st));
  sqlite3_finalize(st);
}

void BM_SqliteFieldDistinct(benchmark::State& state) {
  sqlite3_stmt* st =
      Prepare(FieldSqlite(), "SELECT DISTINCT value COLLATE NOCASE FROM fields WHERE code = ? ORDER BY 1");
  sqlite3_bind_int64(st, 1, kArtistKey);
  CheckArtistCount(CopyNames(st));
  for (auto _ : state) benchmark::DoNotOptimize(CopyNames(st));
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

// ---- SQLite: volume sets ----

const std::vector<std::pair<std::uint32_t, DecodedAlbum>>& DiscRows() {
  static const auto rows = [] {
    std::vector<std::pair<std::uint32_t, DecodedAlbum>> out;
    for (const Disc& d : Discs())
      out.push_back({d.id,
                     {{tarvik::kFieldArtist, true, d.artist, 0},
                      {tarvik::kFieldTitle, true, d.title, 0},
                      {tarvik::kFieldTotalInSet, false, {}, d.total},
                      {tarvik::kFieldNumInSet, false, {}, d.number}}});
    return out;
  }();
  return rows;
}

sqlite3* AlbumSetSqlite() {
  static sqlite3* db = NewSqlite("volume_bench_albums.sqlite", true, DiscRows());
  return db;
}

sqlite3* FieldSetSqlite() {
  static sqlite3* db = NewSqlite("volume_bench_fields.sqlite", false, DiscRows());
  return db;
}

// The set key of a decoded album, as the catalog makes it from the record's fields: artist,
// composer, title and format, or the set's size where no format is given.
std::uint32_t SetKey(const DecodedAlbum& album) {
  const Field* format = Find(album, tarvik::kFieldFormat);
  const Field* total = Find(album, tarvik::kFieldTotalInSet);
  return tarvik::HashFieldName(TextOf(album, tarvik::kFieldArtist) + "|" + TextOf(album, tarvik::kFieldComposer) + "|" +
                               TextOf(album, tarvik::kFieldTitle) + "|" +
                               (format ? format->s : "|" + std::to_string(total ? total->n : 0)));
}

int NumberInSet(const DecodedAlbum& album) {
  const Field* f = Find(album, tarvik::kFieldNumInSet);
  return f ? f->n : 0;
}

// The asked album's set, in disc order; ends the run unless it has the three discs it was made with.
void CheckSet(std::vector<std::pair<int, std::uint32_t>>* members) {
  std::sort(members->begin(), members->end());
  if (members->size() != 3) std::abort();
  benchmark::DoNotOptimize(members->data());
}

// Row per album: the asked album's BLOB, then every album of its artist through the artist index,
// each BLOB decoded whole and keyed.
class SqliteAlbumSets {
 public:
  explicit SqliteAlbumSets(sqlite3* s)
      : disc_(Prepare(s, "SELECT fields FROM albums WHERE id = ?")),
        byArtist_(Prepare(s, "SELECT id, fields FROM albums WHERE artist_key = ? COLLATE NOCASE")) {}
  ~SqliteAlbumSets() {
    sqlite3_finalize(byArtist_);
    sqlite3_finalize(disc_);
  }
  SqliteAlbumSets(const SqliteAlbumSets&) = delete;
  SqliteAlbumSets& operator=(const SqliteAlbumSets&) = delete;

  void SetOf(std::uint32_t id) {
    sqlite3_bind_int64(disc_, 1, id);
    if (sqlite3_step(disc_) != SQLITE_ROW) std::abort();
    Decode(disc_, 0, &asked_);
    sqlite3_reset(disc_);
    const std::uint32_t key = SetKey(asked_);
    const std::string artist = ArtistKey(TextOf(asked_, tarvik::kFieldArtist));
    sqlite3_bind_text(byArtist_, 1, artist.data(), static_cast<int>(artist.size()), SQLITE_STATIC);
    std::vector<std::pair<int, std::uint32_t>> members;
    while (sqlite3_step(byArtist_) == SQLITE_ROW) {
      Decode(byArtist_, 1, &candidate_);
      if (SetKey(candidate_) == key)
        members.emplace_back(NumberInSet(candidate_), static_cast<std::uint32_t>(sqlite3_column_int64(byArtist_, 0)));
    }
    sqlite3_reset(byArtist_);
    CheckSet(&members);
  }

 private:
  static void Decode(sqlite3_stmt* st, int column, DecodedAlbum* album) {
    if (!DecodeBlob(static_cast<const unsigned char*>(sqlite3_column_blob(st, column)),
                    static_cast<std::size_t>(sqlite3_column_bytes(st, column)), album))
      std::abort();
  }
  sqlite3_stmt* disc_;
  sqlite3_stmt* byArtist_;
  DecodedAlbum asked_, candidate_;
};

void BM_SqliteAlbumVolumeSet(benchmark::State& state) {
  SqliteAlbumSets sets(AlbumSetSqlite());
  std::size_t turn = 0;
  for (auto _ : state) sets.SetOf(SetMembers()[turn++ % SetMembers().size()]);
}

// Row per field: the asked album's rows, then every row of every album whose artist row matches,
// found through the (code, value) index; the rows of one album arrive together.
void BM_SqliteFieldVolumeSet(benchmark::State& state) {
  sqlite3* s = FieldSetSqlite();
  sqlite3_stmt* disc = Prepare(s, "SELECT code, value FROM fields WHERE record = ?");
  sqlite3_stmt* byArtist = Prepare(s, "SELECT f.record, f.code, f.value FROM fields a JOIN fields f ON f.record = a.record"
                                      " WHERE a.code = ? AND a.value = ? COLLATE NOCASE");
  sqlite3_bind_int64(byArtist, 1, kArtistKey);
  std::size_t turn = 0;
  DecodedAlbum asked, candidate;
  for (auto _ : state) {
    sqlite3_bind_int64(disc, 1, SetMembers()[turn++ % SetMembers().size()]);
    asked.clear();
    while (sqlite3_step(disc) == SQLITE_ROW) asked.push_back(ReadFieldRow(disc, 0));
    sqlite3_reset(disc);
    const std::uint32_t key = SetKey(asked);
    const std::string artist = ArtistKey(TextOf(asked, tarvik::kFieldArtist));
    sqlite3_bind_text(byArtist, 2, artist.data(), static_cast<int>(artist.size()), SQLITE_STATIC);
    std::vector<std::pair<int, std::uint32_t>> members;
    sqlite3_int64 current = -1;
    auto finish = [&] {
      if (current >= 0 && SetKey(candidate) == key)
        members.emplace_back(NumberInSet(candidate), static_cast<std::uint32_t>(current));
      candidate.clear();
    };
    while (sqlite3_step(byArtist) == SQLITE_ROW) {
      const sqlite3_int64 record = sqlite3_column_int64(byArtist, 0);
      if (record != current) {
        finish();
        current = record;
      }
      candidate.push_back(ReadFieldRow(byArtist, 1));
    }
    finish();
    sqlite3_reset(byArtist);
    CheckSet(&members);
  }
  sqlite3_finalize(byArtist);
  sqlite3_finalize(disc);
}

// ---- Volume sets as a page asks for them ----
// A page request makes a database object of its own, opens the catalog as the request worker does
// and asks for the set with the records handed over (the album page shows them), then lets it all
// go. The reference opens a connection of its own for the request the same way. The same again as
// the first pass of a fresh process (every set asked once, nothing of the catalog kept in the
// process yet): the program runs itself for that (--volume-first-pass=KIND FOLDER) and reports the
// time per set.

std::filesystem::path SetCatalogFile() { return Dir() / "volume_bench.tkb"; }
std::filesystem::path AlbumSetSqliteFile() { return Dir() / "volume_bench_albums.sqlite"; }

void CatalogSetOnNewObject(std::uint32_t discId) {
  ComPtr<CTKDatabase> db = CTKDatabase::Make();
  if (FAILED(db->Open(SetCatalogFile().string(), false, true))) std::abort();
  std::map<std::uint32_t, tarvik::ICatalogRecord*> records;
  std::uint32_t count = 0, *ids = nullptr;
  if (FAILED(db->GetVolumeSet(discId, &count, &ids, &records)) || count != 3) std::abort();
  CoTaskMemFree(ids);
  for (auto& [id, record] : records)
    if (record) record->Release();
  db->Close(false);
}

void SqliteSetOnNewConnection(std::uint32_t discId) {
  sqlite3* s = nullptr;
  if (sqlite3_open_v2(AlbumSetSqliteFile().c_str(), &s, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  {
    SqliteAlbumSets sets(s);
    sets.SetOf(discId);
  }
  sqlite3_close(s);
}

void BM_VolumeSetNewObject(benchmark::State& state) {
  SetCatalog();
  std::size_t turn = 0;
  for (auto _ : state) CatalogSetOnNewObject(SetMembers()[turn++ % SetMembers().size()]);
}

void BM_SqliteAlbumVolumeSetNewConnection(benchmark::State& state) {
  AlbumSetSqlite();
  std::size_t turn = 0;
  for (auto _ : state) SqliteSetOnNewConnection(SetMembers()[turn++ % SetMembers().size()]);
}

// The first disc of every set, each set once.
std::vector<std::uint32_t> FirstDiscs() {
  std::vector<std::uint32_t> out;
  for (const Disc& d : Discs())
    if (d.total == 3 && d.number == 1) out.push_back(d.id);
  return out;
}

enum FirstPassKind { kCatalogNewObject, kSqliteNewConnection, kCatalogOneObject, kSqliteOneConnection, kFirstPassKinds };

// In the child process: every set asked once, the seconds per set.
double RunFirstPass(int kind) {
  const std::vector<std::uint32_t> discs = FirstDiscs();
  const auto start = std::chrono::steady_clock::now();
  if (kind == kCatalogNewObject) {
    for (std::uint32_t id : discs) CatalogSetOnNewObject(id);
  } else if (kind == kSqliteNewConnection) {
    for (std::uint32_t id : discs) SqliteSetOnNewConnection(id);
  } else if (kind == kCatalogOneObject) {
    ComPtr<CTKDatabase> db = CTKDatabase::Make();
    if (FAILED(db->Open(SetCatalogFile().string(), false, true))) std::abort();
    for (std::uint32_t id : discs) {
      std::uint32_t count = 0, *ids = nullptr;
      if (FAILED(db->GetVolumeSet(id, &count, &ids, nullptr)) || count != 3) std::abort();
      CoTaskMemFree(ids);
    }
    db->Close(false);
  } else {
    sqlite3* s = nullptr;
    if (sqlite3_open_v2(AlbumSetSqliteFile().c_str(), &s, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    {
      SqliteAlbumSets sets(s);
      for (std::uint32_t id : discs) sets.SetOf(id);
    }
    sqlite3_close(s);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(discs.size());
}

void BM_VolumeSetFirstPass(benchmark::State& state) {
  SetCatalog();
  AlbumSetSqlite();
  vlmbench::TimeInFreshProcess(
      state, "--volume-first-pass=" + std::to_string(state.range(0)) + " '" + Dir().string() + "'");
}

BENCHMARK(BM_IndexFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexAfterOneChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexFullRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteAlbumDistinct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteFieldDistinct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteAlbumVolumeSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteFieldVolumeSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeSetNewObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteAlbumVolumeSetNewConnection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeSetFirstPass)
    ->DenseRange(0, kFirstPassKinds - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  constexpr char kFirstPass[] = "--volume-first-pass=";
  if (argc == 3 && std::strncmp(argv[1], kFirstPass, sizeof kFirstPass - 1) == 0) {
    DirOverride() = argv[2];
    std::printf("%.9f\n", RunFirstPass(std::atoi(argv[1] + sizeof kFirstPass - 1)));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vlmbench::MedianReporter reporter(true);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const struct {
    const char* what;
    const char* catalog;
    const char* albumRow;
    const char* fieldRow;
  } ratios[] = {
      {"distinct artists, current index", "BM_IndexFresh", "BM_SqliteAlbumDistinct", "BM_SqliteFieldDistinct"},
      {"distinct artists, after one change", "BM_IndexAfterOneChange", "BM_SqliteAlbumDistinct", "BM_SqliteFieldDistinct"},
      {"distinct artists, full rebuild", "BM_IndexFullRebuild/iterations:3", "BM_SqliteAlbumDistinct",
       "BM_SqliteFieldDistinct"},
      {"volume set, file opened per call", "BM_VolumeSet/0", "BM_SqliteAlbumVolumeSet", "BM_SqliteFieldVolumeSet"},
      {"volume set, inside one batch", "BM_VolumeSet/1", "BM_SqliteAlbumVolumeSet", "BM_SqliteFieldVolumeSet"},
      {"volume set, new object per call (page)", "BM_VolumeSetNewObject", "BM_SqliteAlbumVolumeSetNewConnection", ""},
      {"volume set, fresh process, new object", "BM_VolumeSetFirstPass/0/iterations:1/repeats:5/manual_time",
       "BM_VolumeSetFirstPass/1/iterations:1/repeats:5/manual_time", ""},
      {"volume set, fresh process, one object", "BM_VolumeSetFirstPass/2/iterations:1/repeats:5/manual_time",
       "BM_VolumeSetFirstPass/3/iterations:1/repeats:5/manual_time", ""},
  };
  std::printf("catalog / SQLite (real time per call)\n");
  for (const auto& r : ratios) {
    if (reporter.Real(r.catalog) < 0) continue;
    std::printf("%-36s", r.what);
    for (const auto& [layout, name] : {std::pair{"album-row", r.albumRow}, std::pair{"field-row", r.fieldRow}})
      if (reporter.Real(name) > 0) std::printf("  %s %6.2f", layout, reporter.Real(r.catalog) / reporter.Real(name));
    std::printf("\n");
  }
  return 0;
}
