// The "tarvik:" pages of a catalog of 50,000 albums (10 tracks each):
//   album page       RenderAlbumPage on an open catalog (one core), with the default theme's album
//                    section (against a reference that writes what that section shows,
//                    DefaultTheme) and with a section that shows what the short reference shows
//                    (EqualWork),
//                    and the whole request through
//                    the protocol object: parse, worker thread, its own database object opening
//                    the file, render, delivery, Read to the last byte
//   artist page      the same two ways
//   collection page  1,000 albums (the 1,000 best rated, one row each with a link, artist and year)
//                    rendered by the collection page context, and through the protocol object
//   album page with its cover  what a view of an album costs when its stored cover is a 3000 x 3000
//                    PNG, beside the same page with the same picture as a JPEG: the page and then
//                    the cover at the address the page names, each through the protocol object
//                    (a catalog of its own with these two albums)
// against what someone would write instead, in the same run: the same rows kept in SQLite (one
// table of albums, one of tracks, indexed) and formatted into the same HTML by hand with the same
// escaping, for the album page (one album and its tracks) and the 1,000-row page. The request path
// (a database object per request) is set beside the reference opening a connection per page, and
// the first pages of a fresh process beside the reference's first pages in a fresh process.
// VLM_VIEWS_BENCH_ALBUMS sets the catalog's size (the collection page's goal holds at every size).
// Goals: album page >= 1,000 pages/s, collection page >= 100 pages/s on one core (items/s below).
//
// The catalog and the SQLite file are made once and kept in VLM_BENCH_DIR (default: a folder in
// the temporary folder); delete the folder to make them again. The bench's own registry (the
// theme settings) is a fresh one of each run, never the user's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_files.h"
#include "bench_report.h"
#include "bench_sqlite.h"
#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/storage_lock.h"
#include "engine/tk_database.h"
#include "plat/archive/memory_file.h"
#include "plat/com/variant.h"
#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "plat/web/protocol_client.h"
#include "views/catalog_request.h"
#include "views/html_escape.h"
#include "views/page_renderer.h"
#include "views/protocol_impl.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/png_codec.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

using vlmbench::Exec;

// VLM_VIEWS_BENCH_ALBUMS makes a smaller catalog for a quick run (its folder must differ).
const int kAlbums = [] {
  const char* value = std::getenv("VLM_VIEWS_BENCH_ALBUMS");
  const int n = value ? std::atoi(value) : 0;
  return n >= 1000 ? n : 50000;
}();
constexpr int kTracks = 10;
constexpr int kCollectionRows = 1000;
// Album ids spread over the id range as disc ids are (their top bits pick the record bucket), so
// the catalog's buckets fill the way a real catalog's do.
DWORD AlbumId(int i) { return (static_cast<DWORD>(i) * 2654435761u & 0xFFFFFF00u) | kTracks; }
const char* const kGenres[] = {"Rock", "Jazz", "Folk", "Classical", "Blues", "Pop", "Soul", "Ambient"};

// The folder names the album count and the id layout, so a cached catalog of another run is not reused.
fs::path Dir() { return vlmbench::BenchDir(("vlm_views_bench_v3_" + std::to_string(kAlbums)).c_str()); }
fs::path CatalogFile() { return Dir() / "views.tkb"; }
fs::path SqliteFile() { return Dir() / "views.sqlite"; }
fs::path Ready() { return Dir() / "ready"; }

std::string Title(int i) { return "Album title number " + std::to_string(i); }
std::string Artist(int i) { return "Artist " + std::to_string(i % 997); }
int Year(int i) { return 1960 + i % 60; }
std::string TrackTitle(int t) { return "Track number " + std::to_string(t + 1); }

// Made the way the engine's own benchmarks make large catalogs: one storage lock around every
// save, the values set on the record object.
void BuildCatalog() {
  fs::remove(CatalogFile());
  auto db = tarvik::CTKDatabase::Make();
  if (FAILED(db->Create(CatalogFile().string()))) std::abort();
  {
    tarvik::StorageLock lock = tarvik::StorageLock::ForWrite(*db.Get());
    for (int i = 0; i < kAlbums; ++i) {
      const DWORD id = AlbumId(i);
      ComPtr<tarvik::ICatalogRecord> record;
      if (FAILED(db->NewRecord(id, record.ReleaseAndGetAddressOf()))) std::abort();
      auto* object = static_cast<tarvik::CCatalogRecord*>(record.Get());
      object->SetFieldValue(tarvik::kFieldTitle, Variant(Title(i)));
      object->SetFieldValue(tarvik::kFieldArtist, Variant(Artist(i)));
      object->SetFieldValue(tarvik::kFieldReleaseDate, Variant(static_cast<LONG>(static_cast<DWORD>(Year(i) - 1900) << 24)));
      object->SetFieldValue(tarvik::kFieldGenre, Variant(kGenres[i % 8]));
      object->SetFieldValue(tarvik::kFieldRating, Variant(static_cast<LONG>(i * 7 % 101)));
      object->SetFieldValue(tarvik::kFieldTrackCount, Variant(static_cast<LONG>(kTracks)));
      for (int t = 1; t <= kTracks; ++t) {
        object->SetFieldValue(tarvik::ExtendFieldCode(tarvik::kFieldTrackTitle, static_cast<std::uint32_t>(t)),
                              Variant(TrackTitle(t - 1)));
        object->SetFieldValue(tarvik::ExtendFieldCode(tarvik::kFieldTrackTime, static_cast<std::uint32_t>(t)),
                              Variant(static_cast<LONG>((179 + t) * 75)));
      }
      const tarvik::RecordHeader header{id, 0, 0};
      (void)record->SetHeader(&header);
      if (FAILED(record->Save())) std::abort();
    }
    if (FAILED(lock.Finish())) std::abort();
  }
  db->Close(false);
}

void BuildSqlite() {
  fs::remove(SqliteFile());
  sqlite3* db = nullptr;
  if (sqlite3_open(SqliteFile().c_str(), &db) != SQLITE_OK) std::abort();
  // The columns after rating hold what the catalog's album page shows beyond them (the catalog
  // derives kind, quantity, prices and sort name from absent fields; a table stores them).
  Exec(db,
       "CREATE TABLE albums(id INTEGER PRIMARY KEY, title TEXT, artist TEXT, year INT, genre TEXT, rating INT, "
       "kind TEXT, modified INT, quantity INT, price INT, origprice INT, artistsort TEXT)");
  Exec(db, "CREATE TABLE tracks(album INT, number INT, title TEXT, seconds INT)");
  Exec(db, "BEGIN");
  sqlite3_stmt* album = nullptr;
  sqlite3_stmt* track = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO albums VALUES(?,?,?,?,?,?,'Studio album',?,1,0,0,?)", -1, &album, nullptr);
  const std::int64_t modified = static_cast<std::int64_t>(std::time(nullptr));
  sqlite3_prepare_v2(db, "INSERT INTO tracks VALUES(?,?,?,?)", -1, &track, nullptr);
  for (int i = 0; i < kAlbums; ++i) {
    const std::string title = Title(i), artist = Artist(i);
    sqlite3_bind_int64(album, 1, AlbumId(i));
    sqlite3_bind_text(album, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(album, 3, artist.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(album, 4, Year(i));
    sqlite3_bind_text(album, 5, kGenres[i % 8], -1, SQLITE_STATIC);
    sqlite3_bind_int(album, 6, i * 7 % 101);
    sqlite3_bind_int64(album, 7, modified);
    sqlite3_bind_text(album, 8, artist.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(album);
    sqlite3_reset(album);
    for (int t = 0; t < kTracks; ++t) {
      const std::string name = TrackTitle(t);
      sqlite3_bind_int64(track, 1, AlbumId(i));
      sqlite3_bind_int(track, 2, t + 1);
      sqlite3_bind_text(track, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(track, 4, 180 + t);
      sqlite3_step(track);
      sqlite3_reset(track);
    }
  }
  sqlite3_finalize(album);
  sqlite3_finalize(track);
  Exec(db, "COMMIT");
  Exec(db, "CREATE INDEX tracks_album ON tracks(album, number)");
  Exec(db, "CREATE INDEX albums_rating ON albums(rating)");
  sqlite3_close(db);
}

// The bench's own theme: the default theme's sections, and a start page that lists the first
// 1,000 best-rated albums the way the default start page lists its index.
constexpr char kBenchStart[] =
    "<html><head><tkx:charset/><title>Collection</title></head><body><ul>"
    "<tkx:album(top,1000,rating)><li><tkx:albumpagelink><tkx:title/></tkx:albumpagelink> &mdash; "
    "<tkx:artist/> <tkx:year/></li></tkx:album></ul></body></html>";

// An album page that shows what the reference's album page shows: title, artist (linked), year,
// genre and a table of the tracks with number, title and time.
constexpr char kBenchAlbum[] =
    "<html><head><tkx:charset/><title><tkx:title/></title></head><body><h1><tkx:title/></h1><p>by "
    "<tkx:artistinfolink><tkx:artist/></tkx:artistinfolink> <tkx:year/> <tkx:genre/></p><table><tkx:volume>"
    "<tkx:track><tr><td><tkx:tracknum/></td><td><tkx:tracktitle/></td><td><tkx:tracktime/></td></tr></tkx:track>"
    "</tkx:volume></table></body></html>";

std::string TemplatesFolder() {
  std::string folder;
  vlmimg::InitDataFolders(FALSE);
  vlmimg::GetTemplatesFolder(folder);
  return folder;
}

// The theme the pages use from now on (a file of the bench's folder).
void SelectTheme(const fs::path& file) {
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\Halvorne\\Tarvik\\Themes", KEY_ALL_ACCESS, &key);
  const std::string relative = fs::relative(file, TemplatesFolder()).string();
  RegSetValueEx(key, "UITheme", REG_SZ, reinterpret_cast<const BYTE*>(relative.c_str()),
                static_cast<DWORD>(relative.size() + 1));
  RegCloseKey(key);
}

fs::path BenchTheme() { return Dir() / "bench.tkx"; }
fs::path EqualAlbumTheme() { return Dir() / "bench_album.tkx"; }

// A theme file is written only when its text changed: a user's theme is a file that has been
// there for a while, not one written a moment before each run.
void WriteIfChanged(const fs::path& file, const std::string& text) {
  std::ifstream in(file, std::ios::binary);
  const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (old != text) std::ofstream(file, std::ios::binary) << text;
}

// Waits until the file was last written (and its status last changed) more than the template
// cache's few seconds ago. The cache keeps a package only once its file has settled, since a file
// rewritten within the same tick of its clock looks unchanged; a theme written just before the
// first page (a fresh bench folder) would otherwise be read again for every page of the first
// benchmark, which no user's installed theme is.
void WaitUntilSettled(const fs::path& file) {
  constexpr int kSettledSeconds = 3;
  for (;;) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return;
    const std::time_t newest = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    const std::time_t now = std::time(nullptr);
    if (now > newest + kSettledSeconds) return;
    ::sleep(static_cast<unsigned>(newest + kSettledSeconds + 1 - now));
  }
}

// Renames the section `name` of a theme out of the way and adds `body` in its place.
void ReplaceSection(std::string* theme, const std::string& name, const char* body) {
  const std::string line = "\r\n::" + name + "\r\n";
  const auto at = theme->find(line);
  if (at != std::string::npos) theme->replace(at, line.size(), "\r\n::" + name + "_default\r\n");
  *theme += line + body;
}

void UseBenchTheme() {
  const std::string folder = TemplatesFolder();
  std::ifstream in(folder + "Default V6.tkx", std::ios::binary);
  std::string theme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (theme.empty()) {
    std::fprintf(stderr, "views_bench: no default theme in %s (build tarvik_theme)\n", folder.c_str());
    std::abort();
  }
  ReplaceSection(&theme, "start", kBenchStart);
  WriteIfChanged(BenchTheme(), theme);
  ReplaceSection(&theme, "album", kBenchAlbum);
  WriteIfChanged(EqualAlbumTheme(), theme);
  WaitUntilSettled(BenchTheme());
  WaitUntilSettled(EqualAlbumTheme());
  SelectTheme(BenchTheme());
}

// One section of the default theme as the theme file holds it.
std::string DefaultThemeSection(const std::string& name) {
  std::ifstream in(TemplatesFolder() + "Default V6.tkx", std::ios::binary);
  const std::string theme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string line = "\r\n::" + name + "\r\n";
  const auto at = theme.find(line);
  if (at == std::string::npos) return {};
  const auto begin = at + line.size();
  const auto end = theme.find("\r\n::", begin);
  return theme.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

fs::path ProgramFolder() {
  char path[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? fs::path(std::string(path, static_cast<std::size_t>(n))).parent_path() : fs::path(".");
}

void Setup() {
  static const bool done = [] {
    // Fresh settings of the run's own: the theme is chosen below, nothing else of an earlier run
    // (a page option, a kept value) may change what this one renders.
    vlmbench::UseFreshSettings();
    if (!plat::LoadResourceLibrary((ProgramFolder() / "libnls_en.so").c_str())) {
      std::fprintf(stderr, "views_bench: libnls_en.so not found beside the program\n");
      std::abort();
    }
    if (!fs::exists(Ready())) {
      BuildCatalog();
      BuildSqlite();
      std::ofstream(Ready()) << "ready\n";
    }
    UseBenchTheme();
    return true;
  }();
  (void)done;
}

std::string Url(const std::string& query) { return tarvik::BuildCatalogUrl(CatalogFile().string()) + "?" + query; }

std::string AlbumQuery(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(AlbumId(i)));
  return std::string("disc=") + id;
}

// ---- Through the renderers, on an open catalog ----

struct OpenCatalog {
  ComPtr<tarvik::CTKDatabase> db = tarvik::CTKDatabase::Make();
  OpenCatalog() {
    if (FAILED(db->Open(CatalogFile().string(), true, true))) std::abort();
  }
  ~OpenCatalog() { db->Close(false); }
};

// Renders album pages of the bench's albums in turn for as long as the state runs.
void RenderAlbumPages(benchmark::State& state) {
  OpenCatalog catalog;
  std::size_t bytes = 0;
  int i = 0;
  for (auto _ : state) {
    MemoryFile out;
    const DWORD id = AlbumId(i++ % kAlbums);
    if (FAILED(tarvik::RenderAlbumPage(FALSE, catalog.db.Get(), CatalogFile().string(), &out, &id, 1, FALSE)))
      state.SkipWithError("album page failed");
    bytes += out.Length();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_AlbumPage_Render(benchmark::State& state) {
  Setup();
  RenderAlbumPages(state);
}

// The album page of the bench's album section, which shows what the reference shows.
void BM_AlbumPageEqualWork_Render(benchmark::State& state) {
  Setup();
  SelectTheme(EqualAlbumTheme());
  RenderAlbumPages(state);
  SelectTheme(BenchTheme());
}

void BM_ArtistPage_Render(benchmark::State& state) {
  Setup();
  OpenCatalog catalog;
  int i = 0;
  for (auto _ : state) {
    MemoryFile out;
    tarvik::CatalogRequest request;
    request.nameText = Artist(i++);
    if (FAILED(tarvik::RenderArtistPage(catalog.db.Get(), CatalogFile().string(), &request, FALSE, &out)))
      state.SkipWithError("artist page failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CollectionPage1000_Render(benchmark::State& state) {
  Setup();
  OpenCatalog catalog;
  std::size_t bytes = 0;
  for (auto _ : state) {
    MemoryFile out;
    if (FAILED(tarvik::RenderStartPage(catalog.db.Get(), CatalogFile().string(), &out)))
      state.SkipWithError("collection page failed");
    bytes += out.Length();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// ---- The whole request: protocol object, worker, its own database object, delivery ----

void FetchPages(benchmark::State& state, const std::function<std::string(int)>& query) {
  Setup();
  int i = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto protocol = tarvik::CProtocolImpl::Make();
    ProtocolResponse response;
    if (FAILED(FetchProtocolUrl(protocol.Get(), Url(query(i++)), &response)) || response.mimeType != "text/html")
      state.SkipWithError("request failed");
    bytes += response.bytes.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_AlbumPage_Request(benchmark::State& state) { FetchPages(state, [](int i) { return AlbumQuery(i % kAlbums); }); }
void BM_ArtistPage_Request(benchmark::State& state) {
  FetchPages(state, [](int i) {
    return "artistinfo=" + tarvik::EscapeUrlValue(Artist(i));
  });
}
void BM_CollectionPage1000_Request(benchmark::State& state) {
  FetchPages(state, [](int) { return std::string("home=1"); });
}

// ---- The album page and its cover, stored as PNG and as JPEG ----

constexpr int kCoverSide = 3000;
constexpr DWORD kPngCoverAlbum = 0x00C0FE01;
constexpr DWORD kJpegCoverAlbum = 0x00C0FE02;
fs::path CoverCatalogFile() { return Dir() / "covers.tkb"; }

// A photograph-like picture of our own (smooth gradients with some texture) as PNG and as JPEG.
std::string CoverPicture(bool png) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, kCoverSide, kCoverSide, 24);
  const std::size_t stride = vlmimg::DibStride(info.bmiHeader);
  std::vector<BYTE> bits(stride * kCoverSide);
  for (int y = 0; y < kCoverSide; ++y) {
    for (int x = 0; x < kCoverSide; ++x) {
      BYTE* p = &bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3];
      p[0] = BYTE((x * 255) / kCoverSide);
      p[1] = BYTE((y * 255) / kCoverSide);
      p[2] = BYTE(((x ^ y) & 0x3F) * 2 + 60);
    }
  }
  vlmimg::MemoryImageStream out;
  const BOOL done = png ? vlmimg::EncodePng(bits.data(), &info, &out, 0, kCoverSide)
                        : vlmimg::EncodeJpeg(bits.data(), &info, &out, 90);
  if (!done) std::abort();
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// The two albums, made once and kept with the bench's other files.
void BuildCoverCatalog() {
  if (fs::exists(Dir() / "covers_ready")) return;
  fs::remove(CoverCatalogFile());
  auto db = tarvik::CTKDatabase::Make();
  if (FAILED(db->Create(CoverCatalogFile().string()))) std::abort();
  for (const DWORD id : {kPngCoverAlbum, kJpegCoverAlbum}) {
    ComPtr<tarvik::ICatalogRecord> record;
    if (FAILED(db->NewRecord(id, record.ReleaseAndGetAddressOf()))) std::abort();
    auto* object = static_cast<tarvik::CCatalogRecord*>(record.Get());
    object->SetFieldValue(tarvik::kFieldTitle, Variant(Title(0)));
    object->SetFieldValue(tarvik::kFieldArtist, Variant(Artist(0)));
    object->SetFieldValue(tarvik::kFieldTrackCount, Variant(static_cast<LONG>(kTracks)));
    for (int t = 1; t <= kTracks; ++t)
      object->SetFieldValue(tarvik::ExtendFieldCode(tarvik::kFieldTrackTitle, static_cast<std::uint32_t>(t)),
                            Variant(TrackTitle(t - 1)));
    const std::string cover = CoverPicture(id == kPngCoverAlbum);
    const tarvik::RecordHeader header{id, 0, 0};
    (void)record->SetHeader(&header);
    if (FAILED(record->SetPicture(u"cover", 0, reinterpret_cast<const BYTE*>(cover.data()),
                                  static_cast<ULONG>(cover.size()))) ||
        FAILED(record->Save()))
      std::abort();
  }
  db->Close(false);
  std::ofstream(Dir() / "covers_ready") << "ready\n";
}

// The address of the page's cover picture ("src" of its cover image), unescaped; empty without one.
std::string CoverAddress(const std::string& page) {
  const std::size_t tag = page.find("<img class=\"cover\"");
  const std::size_t src = tag == std::string::npos ? tag : page.find("src=\"", tag);
  if (src == std::string::npos) return {};
  std::string address = page.substr(src + 5, page.find('"', src + 5) - src - 5);
  for (std::size_t at; (at = address.find("&amp;")) != std::string::npos;) address.replace(at, 5, "&");
  return address;
}

// range(0): 0 the PNG cover, 1 the JPEG cover.
void BM_AlbumPageWithCover_Request(benchmark::State& state) {
  Setup();
  BuildCoverCatalog();
  const bool png = state.range(0) == 0;
  char id[16];
  std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(png ? kPngCoverAlbum : kJpegCoverAlbum));
  const std::string base = tarvik::BuildCatalogUrl(CoverCatalogFile().string());
  const std::string pictureType = png ? "image/png" : "image/jpeg";
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto pageProtocol = tarvik::CProtocolImpl::Make();
    ProtocolResponse page;
    if (FAILED(FetchProtocolUrl(pageProtocol.Get(), base + "?disc=" + id, &page)) || page.mimeType != "text/html") {
      state.SkipWithError("page request failed");
      break;
    }
    const std::string address = CoverAddress(page.bytes);
    auto coverProtocol = tarvik::CProtocolImpl::Make();
    ProtocolResponse cover;
    if (address.empty() || FAILED(FetchProtocolUrl(coverProtocol.Get(), base + address, &cover)) ||
        cover.mimeType.rfind("image/", 0) != 0) {
      state.SkipWithError("the page shows no cover, or its address sends no picture");
      break;
    }
    bytes += page.bytes.size() + cover.bytes.size();
  }
  state.SetLabel(pictureType + " cover, " + std::to_string(kCoverSide) + " x " + std::to_string(kCoverSide));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// ---- The reference: SQLite and hand-written HTML ----

struct SqlitePages {
  sqlite3* db = nullptr;
  sqlite3_stmt* album = nullptr;
  sqlite3_stmt* tracks = nullptr;
  sqlite3_stmt* list = nullptr;
  sqlite3_stmt* full = nullptr;
  std::string css;          // the default theme's style sheet, read once as a site keeps it
  std::string catalogPath;  // escaped, as the page's footer shows it
  SqlitePages() {
    if (sqlite3_open_v2(SqliteFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    sqlite3_prepare_v2(db, "SELECT title, artist, year, genre, rating FROM albums WHERE id=?", -1, &album, nullptr);
    sqlite3_prepare_v2(db, "SELECT number, title, seconds FROM tracks WHERE album=? ORDER BY number", -1, &tracks,
                       nullptr);
    sqlite3_prepare_v2(db, "SELECT id, title, artist, year FROM albums ORDER BY rating DESC LIMIT 1000", -1, &list, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT title, artist, year, genre, rating, kind, modified, quantity, price, origprice, artistsort "
                       "FROM albums WHERE id=?",
                       -1, &full, nullptr);
    static const std::string kept = DefaultThemeSection("css");
    css = kept;
    catalogPath = tarvik::EscapeHtmlText(CatalogFile().string());
  }
  ~SqlitePages() {
    sqlite3_finalize(album);
    sqlite3_finalize(tracks);
    sqlite3_finalize(list);
    sqlite3_finalize(full);
    sqlite3_close(db);
  }
  static std::string Text(sqlite3_stmt* s, int column) {
    const auto* text = sqlite3_column_text(s, column);
    return tarvik::EscapeHtmlText(text ? reinterpret_cast<const char*>(text) : "");
  }
  std::string AlbumPage(std::int64_t id) {
    std::string page = "<html><head><meta charset=\"utf-8\"><title>";
    sqlite3_bind_int64(album, 1, id);
    if (sqlite3_step(album) == SQLITE_ROW) {
      page += Text(album, 0) + "</title></head><body><h1>" + Text(album, 0) + "</h1><p>by <a href=\"?artistinfo=" +
              tarvik::EscapeUrlValue(reinterpret_cast<const char*>(sqlite3_column_text(album, 1))) + "\">" +
              Text(album, 1) + "</a> " + std::to_string(sqlite3_column_int(album, 2)) + " " + Text(album, 3) +
              "</p><table>";
    }
    sqlite3_reset(album);
    sqlite3_bind_int64(tracks, 1, id);
    while (sqlite3_step(tracks) == SQLITE_ROW) {
      const int seconds = sqlite3_column_int(tracks, 2);
      page += "<tr><td>" + std::to_string(sqlite3_column_int(tracks, 0)) + "</td><td>" + Text(tracks, 1) +
              "</td><td>" + std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
              std::to_string(seconds % 60) + "</td></tr>";
    }
    sqlite3_reset(tracks);
    return page + "</table></body></html>";
  }
  // What the default theme's album section shows for these albums, from the same rows: the
  // theme's style sheet inline, masthead and crumbs, the byline with the artist's links, five
  // rating stars, play and queue links, the detail rows the albums fill (year, genre, kind, release
  // date, format with track count and time), a row per track with its page link, time and play and
  // queue links, the collection table (modified, quantity, prices, sort name) and the footer, with
  // the same escaping and URL encoding as the page.
  std::string DefaultThemeAlbumPage(std::int64_t id) {
    std::string page;
    page.reserve(css.size() + 8192);
    sqlite3_bind_int64(full, 1, id);
    if (sqlite3_step(full) != SQLITE_ROW) {
      sqlite3_reset(full);
      return page;
    }
    const std::string title = Text(full, 0), artist = Text(full, 1), genre = Text(full, 3), kind = Text(full, 5);
    const std::string artistUrl = tarvik::EscapeUrlValue(reinterpret_cast<const char*>(sqlite3_column_text(full, 1)));
    const std::string sortUrl = tarvik::EscapeUrlValue(reinterpret_cast<const char*>(sqlite3_column_text(full, 10)));
    const int year = sqlite3_column_int(full, 2), rating = sqlite3_column_int(full, 4);
    const std::time_t modified = static_cast<std::time_t>(sqlite3_column_int64(full, 6));
    const int quantity = sqlite3_column_int(full, 7), price = sqlite3_column_int(full, 8),
              origprice = sqlite3_column_int(full, 9);
    const std::string sortName = Text(full, 10);
    sqlite3_reset(full);
    std::vector<std::pair<int, std::string>> rows;
    int seconds = 0;
    sqlite3_bind_int64(tracks, 1, id);
    while (sqlite3_step(tracks) == SQLITE_ROW) {
      rows.emplace_back(sqlite3_column_int(tracks, 2), Text(tracks, 1));
      seconds += sqlite3_column_int(tracks, 2);
    }
    sqlite3_reset(tracks);
    char hex[16], line[256];
    std::snprintf(hex, sizeof hex, "%08llx", static_cast<unsigned long long>(id));
    const auto mmss = [](int s) { return std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60); };
    const std::string artistLink = "<a href=\"?_artistsort=" + sortUrl + "&amp;term=" + artistUrl + "\">" + artist + "</a>";
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=Windows-1252\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    page += title + " &ndash; " + artist + "</title>\n<style type=\"text/css\">" + css + "</style>\n</head>\n";
    page += "<body class=\"album\">\n<header class=\"masthead\"><div class=\"bar\">\n  <span class=\"site\">Music Catalog</span>\n"
            "  <a href=\"?home=1\">Start</a>\n  <a href=\"?term=Entire+Collection\">Whole collection</a>\n"
            "  <a href=\"?report=genre\">Reports</a>\n</div></header>\n<div class=\"page\">\n<a name=\"";
    page += std::string(hex) + "\"></a>\n<p class=\"crumbs\"><a href=\"?home=1\">Start</a><span class=\"sep\">&rsaquo;</span>" +
            artistLink + "<span class=\"sep\">&rsaquo;</span>" + title + "</p>\n";
    page += "<div class=\"album-head\">\n  <div class=\"art\"><div class=\"noart\">No cover</div></div>\n  <div class=\"about\">\n"
            "    <h1 class=\"albumtitle\">" + title + "</h1>\n    <p class=\"byline\">by " + artistLink +
            "\n      <span class=\"small\">(<a href=\"?artistinfo=" + artistUrl + "\">about the artist</a>)</span></p>\n"
            "    <p class=\"rating\">";
    for (int star = 0; star < 5; ++star) {
      std::snprintf(line, sizeof line, "<img class=\"rating\" id=\"ra%d\" src=\"?res=%s\" width=\"15\" height=\"15\">", star,
                    rating >= (star + 1) * 20 ? "star" : "nostar");
      page += line;
    }
    page += rating == 0 ? "<span id=\"notrated\">Not rated</span>" : " <span class=\"muted small\">" + std::to_string(rating) + " of 100</span>";
    page += "</p>\n    <p class=\"actions\"><a href=\"#\" title=\"Click to play album\" onclick=\"window.external.play(0,0);"
            "return false;\">&#9654; Play</a><a href=\"#\" title=\"Click to queue album\" onclick=\"window.external.queue(0,0);"
            "return false;\">+ Queue</a></p>\n    <table class=\"details\">\n";
    page += "      <tr><th>year</th><td>" + std::to_string(year) + "</td></tr>\n      <tr><th>genre</th><td>" + genre +
            "</td></tr>\n      <tr><th>album kind</th><td>" + kind + "</td></tr>\n      <tr><th>release date</th><td>" +
            std::to_string(year) + "</td></tr>\n      <tr><th>format</th><td>CD &middot; " + std::to_string(rows.size()) +
            " tracks &middot; " + mmss(seconds) + "</td></tr>\n    </table>\n  </div>\n</div>\n";
    page += "<h2>Tracks <span class=\"muted small\">" + mmss(seconds) + " &middot; record " + hex + " &middot; MCI 0</span></h2>\n"
            "<table class=\"tracks\">\n  <thead><tr><th>#</th><th>Title</th><th class=\"time\">Time</th><th></th></tr></thead>\n  <tbody>\n";
    for (std::size_t t = 0; t < rows.size(); ++t) {
      const std::string number = std::to_string(t + 1);
      page += "  <tr>\n    <td class=\"num\">" + number + "</td>\n    <td><a title=\"Click to view song details\" href=\"?disc=" +
              hex + "&amp;track=" + number + "\">" + rows[t].second + "</a>\n    </td>\n    <td class=\"time\">" +
              mmss(rows[t].first) + "</td>\n    <td class=\"play\"><a href=\"#\" title=\"Click to play song\" "
              "onclick=\"window.external.play(" + std::to_string(id) + "," + number + ");return false;\">&#9654;</a> "
              "<a href=\"#\" title=\"Click to queue song\" onclick=\"window.external.queue(" + std::to_string(id) + "," +
              number + ");return false;\">+</a> </td>\n  </tr>\n";
    }
    std::tm local{};
    localtime_r(&modified, &local);
    std::strftime(line, sizeof line, "%m/%d/%y", &local);
    page += "  </tbody>\n</table>\n<h2>In the collection</h2>\n<table class=\"details\">\n  <tr><th>date modified</th><td>";
    page += std::string(line) + "</td></tr>\n  <tr><th>quantity</th><td>" + std::to_string(quantity) +
            "</td></tr>\n  <tr><th>price</th><td>";
    std::snprintf(line, sizeof line, "%d.%02d (original price %d.%02d)", price / 100, price % 100, origprice / 100,
                  origprice % 100);
    page += std::string(line) + "</td></tr>\n  <tr><th>Sorted as</th><td>" + sortName + "</td></tr>\n</table>\n<footer>" +
            catalogPath + "</footer>\n</div>\n</body>\n</html>";
    return page;
  }
  std::string CollectionPage() {
    std::string page = "<html><head><meta charset=\"utf-8\"><title>Collection</title></head><body><ul>";
    while (sqlite3_step(list) == SQLITE_ROW) {
      char id[16];
      std::snprintf(id, sizeof id, "%08llx", static_cast<unsigned long long>(sqlite3_column_int64(list, 0)));
      page += std::string("<li><a href=\"?disc=") + id + "\">" + Text(list, 1) + "</a> &mdash; " + Text(list, 2) +
              " " + std::to_string(sqlite3_column_int(list, 3)) + "</li>";
    }
    sqlite3_reset(list);
    return page + "</ul></body></html>";
  }
};

void BM_AlbumPage_SqliteReference(benchmark::State& state) {
  Setup();
  SqlitePages pages;
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(pages.AlbumPage(AlbumId(i++ % kAlbums)));
  state.SetItemsProcessed(state.iterations());
}

// The reference that shows what the default theme's album section shows (BM_AlbumPage_Render).
void BM_AlbumPageDefaultTheme_SqliteReference(benchmark::State& state) {
  Setup();
  SqlitePages pages;
  int i = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string page = pages.DefaultThemeAlbumPage(AlbumId(i++ % kAlbums));
    bytes += page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_CollectionPage1000_SqliteReference(benchmark::State& state) {
  Setup();
  SqlitePages pages;
  for (auto _ : state) benchmark::DoNotOptimize(pages.CollectionPage());
  state.SetItemsProcessed(state.iterations());
}

// ---- The request path beside its reference: a connection of its own per request ----
// A page request makes its own database object and opens the catalog (the protocol rows above);
// the reference of that path opens its own SQLite connection and prepares its statements for each
// page in the same way.

std::size_t SqliteAlbumPageOnNewConnection(int i) {
  SqlitePages pages;
  return pages.DefaultThemeAlbumPage(AlbumId(i % kAlbums)).size();
}

std::size_t SqliteCollectionPageOnNewConnection() {
  SqlitePages pages;
  return pages.CollectionPage().size();
}

std::size_t AlbumPageRequest(int i) {
  auto protocol = tarvik::CProtocolImpl::Make();
  ProtocolResponse response;
  if (FAILED(FetchProtocolUrl(protocol.Get(), Url(AlbumQuery(i % kAlbums)), &response)) ||
      response.mimeType != "text/html")
    std::abort();
  return response.bytes.size();
}

std::size_t CollectionPageRequest() {
  auto protocol = tarvik::CProtocolImpl::Make();
  ProtocolResponse response;
  if (FAILED(FetchProtocolUrl(protocol.Get(), Url("home=1"), &response)) || response.mimeType != "text/html")
    std::abort();
  return response.bytes.size();
}

void BM_AlbumPageDefaultTheme_SqliteNewConnection(benchmark::State& state) {
  Setup();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SqliteAlbumPageOnNewConnection(i++));
  state.SetItemsProcessed(state.iterations());
}

void BM_CollectionPage1000_SqliteNewConnection(benchmark::State& state) {
  Setup();
  for (auto _ : state) benchmark::DoNotOptimize(SqliteCollectionPageOnNewConnection());
  state.SetItemsProcessed(state.iterations());
}

// The first pages of a fresh process, where nothing of the catalog, the theme or the texts is kept
// yet: the program runs itself (--first-pages=KIND) and reports the seconds per page of its first
// kFirstPassAlbumPages album pages (each a different album) or of its first collection page.
constexpr int kFirstPassAlbumPages = 200;
enum FirstPagesKind { kAlbumRequests, kAlbumSqlite, kCollectionRequest, kCollectionSqlite, kFirstPagesKinds };

double RunFirstPages(int kind) {
  Setup();
  const auto start = std::chrono::steady_clock::now();
  int pages = 1;
  std::size_t bytes = 0;
  if (kind == kAlbumRequests || kind == kAlbumSqlite) {
    pages = kFirstPassAlbumPages;
    for (int i = 0; i < pages; ++i)
      bytes += kind == kAlbumRequests ? AlbumPageRequest(i * 97) : SqliteAlbumPageOnNewConnection(i * 97);
  } else {
    bytes += kind == kCollectionRequest ? CollectionPageRequest() : SqliteCollectionPageOnNewConnection();
  }
  benchmark::DoNotOptimize(bytes);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / pages;
}

void BM_FirstPagesOfAProcess(benchmark::State& state) {
  Setup();
  vlmbench::TimeInFreshProcess(state, "--first-pages=" + std::to_string(state.range(0)));
}

}  // namespace

BENCHMARK(BM_AlbumPage_Render)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlbumPage_Request)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AlbumPage_SqliteReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlbumPageDefaultTheme_SqliteReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlbumPageEqualWork_Render)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArtistPage_Render)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArtistPage_Request)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollectionPage1000_Render)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectionPage1000_Request)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlbumPageWithCover_Request)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CollectionPage1000_SqliteReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlbumPageDefaultTheme_SqliteNewConnection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectionPage1000_SqliteNewConnection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPagesOfAProcess)
    ->DenseRange(0, kFirstPagesKinds - 1)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

int main(int argc, char** argv) {
  constexpr char kFirstPages[] = "--first-pages=";
  if (argc == 2 && std::strncmp(argv[1], kFirstPages, sizeof kFirstPages - 1) == 0) {
    std::printf("%.9f\n", RunFirstPages(std::atoi(argv[1] + sizeof kFirstPages - 1)));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vlmbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Ours ÷ the reference of the same run (real time, medians where repeated).
  const struct {
    const char* what;
    const char* ours;
    const char* reference;
  } ratios[] = {
      {"album page, default theme, open catalog", "BM_AlbumPage_Render", "BM_AlbumPageDefaultTheme_SqliteReference"},
      {"album page, request (own object / own connection)", "BM_AlbumPage_Request/real_time",
       "BM_AlbumPageDefaultTheme_SqliteNewConnection"},
      {"album page, first pages of a fresh process", "BM_FirstPagesOfAProcess/0/iterations:1/repeats:5/manual_time",
       "BM_FirstPagesOfAProcess/1/iterations:1/repeats:5/manual_time"},
      {"collection page, open catalog", "BM_CollectionPage1000_Render", "BM_CollectionPage1000_SqliteReference"},
      {"collection page, request (own object / own connection)", "BM_CollectionPage1000_Request/real_time",
       "BM_CollectionPage1000_SqliteNewConnection"},
      {"collection page, first page of a fresh process", "BM_FirstPagesOfAProcess/2/iterations:1/repeats:5/manual_time",
       "BM_FirstPagesOfAProcess/3/iterations:1/repeats:5/manual_time"},
  };
  std::printf("ours / reference (real time), %d albums\n", kAlbums);
  for (const auto& r : ratios)
    if (reporter.Real(r.ours) > 0 && reporter.Real(r.reference) > 0)
      std::printf("%-56s %6.2f\n", r.what, reporter.Real(r.ours) / reporter.Real(r.reference));
  return 0;
}
