// Publishing a catalog of 10,000 albums (4 tracks each, one in twenty with a cover):
//   HTML site, first export     the HTML export plug-in with the default theme into an empty
//                               folder: start page, album, track, group and artist pages, covers
//   HTML site, unchanged        the same export again into the same folder (nothing changed, so
//                               nothing is rendered or written): its time as a share of the first
//   HTML site, cp -r            copying the finished site with cp -r: the floor of writing those
//                               files at all
//   HTML site, large PNG covers the same export of a catalog of three albums whose covers are
//                               PNGs of 10000 x 7000 (as scanned artwork is kept): each cover is
//                               decoded once for all its files
//   ..., QImage floor           what someone would write instead: each cover read from the catalog,
//                               decoded once with QImage, scaled to each size the site shows it at
//                               and saved as a JPEG (no pages): "of_floor" is the export's share
//   XML, export host            the export host's XML writer over every album
//   XML, libxml2 writer         what someone would write instead: the same records and fields read
//                               the same way, written with libxml2's xmlTextWriter
// Goals: >= 500 pages/s (items/s of the first export), XML >= 50 MB/s, an unchanged export
// <= 20 % of the first (the "of_first" counter), large PNG covers: the export's time as a multiple of the QImage floor ("of_floor"). Peak
// memory: run one case under /usr/bin/time -v (--benchmark_filter=LargePngCovers$).
//
// The catalog is made once and kept in VLM_BENCH_DIR (default: a folder in the temporary folder);
// delete the folder to make it again. VLM_EXPORT_BENCH_ALBUMS makes a smaller catalog for a quick
// look. The bench's registry is a fresh one of each run, never the user's. The first export
// writes into a new folder each time and moves the site before it into old-sites/ there, which the
// bench never empties (see MoveSiteAside).
#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "bench_files.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "export/html_plugin.h"
#include "page_catalog.h"
#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "vlmimg/shell_open.h"
#include "xml_writer.h"

extern char** environ;

using namespace plat;
namespace fs = std::filesystem;

namespace {

constexpr DWORD kFirstId = 0x00100000;
constexpr int kTracks = 4;

int AlbumCount() {
  const char* text = std::getenv("VLM_EXPORT_BENCH_ALBUMS");
  const int count = text ? std::atoi(text) : 0;
  return count > 0 ? count : 10000;
}

fs::path Dir() { return vlmbench::BenchDir(("export_bench_" + std::to_string(AlbumCount())).c_str()); }
fs::path CatalogFile() { return Dir() / "catalog.tkb"; }
fs::path Ready() { return Dir() / "ready"; }
fs::path SiteFolder() { return Dir() / "site"; }

fs::path ProgramFolder() {
  char path[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? fs::path(std::string(path, static_cast<std::size_t>(n))).parent_path() : fs::path(".");
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "export_bench: %s\n", what);
  std::abort();
}

void BuildCatalog() {
  ComPtr<tarvik::CTKDatabase> db = tarvik::CTKDatabase::Make();
  fs::remove(CatalogFile());
  if (FAILED(db->Create(CatalogFile().string()))) Fail("cannot make the catalog");
  if (FAILED(pagetest::AddGeneratedAlbums(db.Get(), kFirstId, AlbumCount(), kTracks))) Fail("cannot fill the catalog");
  // A cover on one album in twenty, as the pages of a real collection show some.
  const std::string cover = pagetest::JpegOf(300, 300, 0x2A6F97);
  if (FAILED(db->BeginBatch())) Fail("cannot lock the catalog");
  for (int i = 0; i < AlbumCount(); i += 20) {
    ComPtr<tarvik::ICatalogRecord> record;
    if (FAILED(db->GetRecord(2, kFirstId + static_cast<DWORD>(i), 0, record.ReleaseAndGetAddressOf())) ||
        FAILED(record->SetPicture(u"cover", 0, reinterpret_cast<const BYTE*>(cover.data()),
                                  static_cast<ULONG>(cover.size()))) ||
        FAILED(record->Save()))
      Fail("cannot add a cover");
  }
  if (FAILED(db->EndBatch())) Fail("cannot save the catalog");
}

// The default theme as installed beside the program: the package a user exports with.
fs::path SiteTemplate() {
  const fs::path file = ProgramFolder() / "Templates" / "Default V6.tkx";
  if (!fs::is_regular_file(file)) Fail("no default theme beside the program (build tarvik_theme)");
  return file;
}

void Setup() {
  static const bool done = [] {
    // The catalog engine serialises every catalog of a runtime folder through one named lock, and
    // the export keeps its memo of an exported site in the cache folder: both, and the settings,
    // are the run's own and fresh, so an earlier run's memo or options cannot change this one.
    vlmbench::UseFreshSettings();
    vlmbench::UseOwnRuntimeFolder();
    if (!plat::LoadResourceLibrary((ProgramFolder() / "libnls_en.so").c_str())) Fail("libnls_en.so not found");
    // Never a browser from a benchmark.
    vlmimg::SetUrlOpener((Dir() / "no-opener").c_str());
    if (!fs::exists(Ready())) {
      BuildCatalog();
      std::ofstream(Ready()) << "ready\n";
    }
    return true;
  }();
  (void)done;
}

struct OpenCatalog {
  ComPtr<tarvik::CTKDatabase> db = tarvik::CTKDatabase::Make();
  std::vector<DWORD> ids;
  explicit OpenCatalog(const fs::path& file = CatalogFile()) {
    if (FAILED(db->Open(file.string(), true, false))) Fail("cannot open the catalog");
    ids.resize(static_cast<std::size_t>(AlbumCount()) + 16);
    std::uint32_t total = 0;
    if (FAILED(db->ListIds(2, false, static_cast<std::uint32_t>(ids.size()), ids.data(), &total))) Fail("no ids");
    ids.resize(std::min<std::size_t>(total, ids.size()));
  }
};

struct SiteSize {
  std::size_t files = 0;
  std::size_t pages = 0;
  std::uintmax_t bytes = 0;
};

SiteSize Measure(const fs::path& folder) {
  SiteSize size;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++size.files;
    size.bytes += entry.file_size();
    if (entry.path().extension() == ".html") ++size.pages;
  }
  return size;
}

double ExportSite(OpenCatalog& catalog, const fs::path& folder) {
  ComPtr<tarvik::CHTMLPlugin> plugin;
  plugin.Attach(new tarvik::CHTMLPlugin(nullptr));
  plugin->SetSource(catalog.db.Get(), static_cast<DWORD>(catalog.ids.size()), catalog.ids.data());
  plugin->SetOption("Template", SiteTemplate().c_str());
  plugin->SetOption("Path", folder.c_str());
  plugin->SetOption("PreviewIndex", "0");
  const auto start = std::chrono::steady_clock::now();
  if (plugin->Run() != S_OK) Fail("the HTML export failed");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ReportSite(benchmark::State& state, const fs::path& folder) {
  const SiteSize size = Measure(folder);
  state.SetItemsProcessed(static_cast<std::int64_t>(size.pages) * state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(size.bytes) * state.iterations());
  state.counters["pages"] = static_cast<double>(size.pages);
  state.counters["files"] = static_cast<double>(size.files);
}

double g_firstExportSeconds = 0;

// A site of an earlier run moves into old-sites/ of the bench folder, under a name of its own.
// The bench removes none of them: removing a large site takes this disk minutes (250,000 files
// at 50,000 albums), and a timed export that overlapped the removal would share the disk with it.
// Remove old-sites/ when no run is timed.
void MoveSiteAside() {
  if (!fs::exists(SiteFolder())) return;
  fs::create_directories(Dir() / "old-sites");
  for (int n = 1;; ++n) {
    const fs::path aside = Dir() / "old-sites" / std::to_string(n);
    if (fs::exists(aside)) continue;
    fs::rename(SiteFolder(), aside);
    return;
  }
}

void BM_HtmlSite_FirstExport(benchmark::State& state) {
  Setup();
  OpenCatalog catalog;
  for (auto _ : state) {
    MoveSiteAside();
    fs::create_directories(SiteFolder());
    const double seconds = ExportSite(catalog, SiteFolder());
    state.SetIterationTime(seconds);
    g_firstExportSeconds = seconds;
  }
  ReportSite(state, SiteFolder());
}

void BM_HtmlSite_UnchangedExport(benchmark::State& state) {
  Setup();
  OpenCatalog catalog;
  if (!fs::exists(SiteFolder() / "index.html")) {
    fs::create_directories(SiteFolder());
    g_firstExportSeconds = ExportSite(catalog, SiteFolder());
  }
  double seconds = 0;
  for (auto _ : state) {
    seconds = ExportSite(catalog, SiteFolder());
    state.SetIterationTime(seconds);
  }
  ReportSite(state, SiteFolder());
  if (g_firstExportSeconds > 0) state.counters["of_first"] = seconds / g_firstExportSeconds;
}

int RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_HtmlSite_CopyFloor(benchmark::State& state) {
  Setup();
  if (!fs::exists(SiteFolder() / "index.html")) {
    OpenCatalog catalog;
    fs::create_directories(SiteFolder());
    ExportSite(catalog, SiteFolder());
  }
  const fs::path copy = Dir() / "site-copy";
  for (auto _ : state) {
    fs::remove_all(copy);
    const auto start = std::chrono::steady_clock::now();
    if (RunProgram({"cp", "-r", SiteFolder().string(), copy.string()}) != 0) Fail("cp -r failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  ReportSite(state, copy);
  fs::remove_all(copy);
}

// ---- Large PNG covers ------------------------------------------------------------------------

constexpr DWORD kLargeCoverFirstId = 0x00200000;
constexpr int kLargeCoverAlbums = 3;
constexpr int kLargeCoverWidth = 10000, kLargeCoverHeight = 7000;

fs::path LargeCoverDir() {
  const fs::path folder = vlmbench::BenchDir("export_bench_large_png") / "large-png-covers";
  fs::create_directories(folder);
  return folder;
}
fs::path LargeCoverCatalog() { return LargeCoverDir() / "catalog.tkb"; }
fs::path LargeCoverSite() { return LargeCoverDir() / "site"; }

// Scanned artwork: smooth colour with a little grain, so that the PNG is of a realistic size.
std::string LargePng() {
  QImage image(kLargeCoverWidth, kLargeCoverHeight, QImage::Format_RGB888);
  std::uint32_t grain = 0x12345678;
  for (int y = 0; y < image.height(); ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      grain = grain * 1664525u + 1013904223u;
      const int noise = static_cast<int>(grain >> 29);  // 0..7
      row[3 * x] = static_cast<uchar>(x * 200 / kLargeCoverWidth + noise);
      row[3 * x + 1] = static_cast<uchar>(y * 200 / kLargeCoverHeight + noise);
      row[3 * x + 2] = static_cast<uchar>(96 + noise);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) Fail("cannot make the large PNG");
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void SetupLargeCovers() {
  Setup();
  const fs::path ready = LargeCoverDir() / "ready";
  if (fs::exists(ready)) return;
  ComPtr<tarvik::CTKDatabase> db = tarvik::CTKDatabase::Make();
  fs::remove(LargeCoverCatalog());
  if (FAILED(db->Create(LargeCoverCatalog().string()))) Fail("cannot make the large-cover catalog");
  if (FAILED(pagetest::AddGeneratedAlbums(db.Get(), kLargeCoverFirstId, kLargeCoverAlbums, kTracks)))
    Fail("cannot fill the large-cover catalog");
  const std::string cover = LargePng();
  if (FAILED(db->BeginBatch())) Fail("cannot lock the catalog");
  for (int i = 0; i < kLargeCoverAlbums; ++i) {
    ComPtr<tarvik::ICatalogRecord> record;
    if (FAILED(db->GetRecord(2, kLargeCoverFirstId + static_cast<DWORD>(i), 0, record.ReleaseAndGetAddressOf())) ||
        FAILED(record->SetPicture(u"cover", 0, reinterpret_cast<const BYTE*>(cover.data()),
                                  static_cast<ULONG>(cover.size()))) ||
        FAILED(record->Save()))
      Fail("cannot add a large cover");
  }
  if (FAILED(db->EndBatch())) Fail("cannot save the catalog");
  db->Close(false);
  std::ofstream(ready) << "ready\n";
}

struct LargeCoverCatalogOpen : OpenCatalog {
  LargeCoverCatalogOpen() : OpenCatalog(LargeCoverCatalog()) {}
};

double g_largeCoverExportSeconds = 0;

void BM_HtmlSite_LargePngCovers(benchmark::State& state) {
  SetupLargeCovers();
  LargeCoverCatalogOpen catalog;
  for (auto _ : state) {
    fs::remove_all(LargeCoverSite());
    fs::create_directories(LargeCoverSite());
    const double seconds = ExportSite(catalog, LargeCoverSite());
    state.SetIterationTime(seconds);
    g_largeCoverExportSeconds = seconds;
  }
  ReportSite(state, LargeCoverSite());
}

// The sizes the site shows each cover at (its cover files), read from the site an export made.
std::vector<QSize> SiteCoverSizes() {
  std::vector<QSize> sizes;
  const std::string prefix = "00200000";
  for (const auto& entry : fs::directory_iterator(LargeCoverSite() / "covers")) {
    if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
    const QImage file(QString::fromStdString(entry.path().string()));
    sizes.push_back(file.size());
  }
  return sizes;
}

void BM_HtmlSite_LargePngCovers_QImageFloor(benchmark::State& state) {
  SetupLargeCovers();
  LargeCoverCatalogOpen catalog;
  if (!fs::exists(LargeCoverSite() / "covers")) {
    fs::create_directories(LargeCoverSite());
    g_largeCoverExportSeconds = ExportSite(catalog, LargeCoverSite());
  }
  const std::vector<QSize> sizes = SiteCoverSizes();
  if (sizes.empty()) Fail("the large-cover site has no cover files");
  const fs::path out = LargeCoverDir() / "qimage-floor";
  QImageReader::setAllocationLimit(0);  // 10000 x 7000 passes Qt's default limit of 128 MB
  double seconds = 0;
  for (auto _ : state) {
    fs::remove_all(out);
    fs::create_directories(out);
    const auto start = std::chrono::steady_clock::now();
    for (const DWORD id : catalog.ids) {
      BYTE* bytes = nullptr;
      std::uint32_t size = 0;
      if (FAILED(catalog.db->GetPicture(2, id, "cover", &bytes, &size, 0))) Fail("no cover");
      const QImage image = QImage::fromData(bytes, static_cast<int>(size));
      CoTaskMemFree(bytes);
      if (image.isNull()) Fail("QImage cannot decode the cover");
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QImage scaled = image.scaled(sizes[i], Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const std::string file = (out / (std::to_string(id) + "_" + std::to_string(i) + ".jpeg")).string();
        if (!scaled.save(QString::fromStdString(file), "JPEG", 80)) Fail("QImage cannot save");
      }
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
  }
  state.counters["files"] = static_cast<double>(sizes.size() * catalog.ids.size());
  if (g_largeCoverExportSeconds > 0 && seconds > 0) state.counters["of_floor"] = g_largeCoverExportSeconds / seconds;
}

void BM_Xml_ExportHost(benchmark::State& state) {
  Setup();
  OpenCatalog catalog;
  const fs::path file = Dir() / "catalog.xml";
  std::uint64_t bytes = 0;
  // Inside one batch, as the plug-in's run holds one around the host's writer.
  if (FAILED(catalog.db->BeginBatch())) Fail("cannot lock the catalog");
  for (auto _ : state) {
    const vlmexport::XmlExportResult result = vlmexport::WriteCatalogXml(catalog.db.Get(), catalog.ids, file.string());
    if (FAILED(result.result)) Fail("the XML export failed");
    bytes = result.bytes;
  }
  catalog.db->EndBatch();
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(catalog.ids.size()) * state.iterations());
}

// One field as libxml2's writer puts it, with the same value rules as the export host.
void WriteField(xmlTextWriterPtr writer, const char* name, Variant& value) {
  const auto xml = [](const char* text) { return reinterpret_cast<const xmlChar*>(text); };
  std::string text;
  const char* type = nullptr;
  std::vector<BYTE> bytes;
  switch (value.Type()) {
    case VT_BSTR:
      type = "text";
      text = value.ToUtf8();
      break;
    case VT_BOOL:
      type = "bool";
      text.assign(1, value.boolVal ? '1' : '0');
      break;
    case VT_ARRAY | VT_UI1:
      bytes = value.Bytes();
      if (bytes.empty()) return;
      type = "bytes";
      break;
    case VT_EMPTY:
    case VT_NULL:
      return;
    default:
      if (FAILED(value.ChangeType(VT_I4))) return;
      type = "int";
      text = std::to_string(value.lVal);
      break;
  }
  xmlTextWriterStartElement(writer, xml("field"));
  xmlTextWriterWriteAttribute(writer, xml("name"), xml(name));
  xmlTextWriterWriteAttribute(writer, xml("type"), xml(type));
  if (bytes.empty()) {
    xmlTextWriterWriteString(writer, xml(text.c_str()));
  } else {
    xmlTextWriterWriteBase64(writer, reinterpret_cast<const char*>(bytes.data()), 0, static_cast<int>(bytes.size()));
  }
  xmlTextWriterEndElement(writer);
}

void BM_Xml_Libxml2Writer(benchmark::State& state) {
  Setup();
  OpenCatalog catalog;
  const fs::path file = Dir() / "catalog-libxml2.xml";
  const auto xml = [](const char* text) { return reinterpret_cast<const xmlChar*>(text); };
  if (FAILED(catalog.db->BeginBatch())) Fail("cannot lock the catalog");
  for (auto _ : state) {
    xmlTextWriterPtr writer = xmlNewTextWriterFilename(file.c_str(), 0);
    if (!writer) Fail("libxml2 cannot write");
    xmlTextWriterSetIndent(writer, 1);
    xmlTextWriterStartDocument(writer, nullptr, "UTF-8", nullptr);
    xmlTextWriterStartElement(writer, xml("catalog"));
    xmlTextWriterWriteAttribute(writer, xml("xmlns"), xml(vlmexport::kXmlNamespace));
    xmlTextWriterWriteAttribute(writer, xml("version"), xml("1"));
    Variant value;
    for (const DWORD id : catalog.ids) {
      ComPtr<tarvik::ICatalogRecord> record;
      if (FAILED(catalog.db->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()))) Fail("no record");
      xmlTextWriterStartElement(writer, xml("album"));
      xmlTextWriterWriteAttribute(writer, xml("id"), xml(std::to_string(id).c_str()));
      for (const tarvik::DiscFieldRow& field : tarvik::DiscFields()) {
        value.Clear();
        if (SUCCEEDED(record->GetField(field.code, 0, &value))) WriteField(writer, field.name, value);
      }
      int tracks = 0;
      value.Clear();
      if (SUCCEEDED(record->GetField(tarvik::kFieldTrackCount, 0, &value)) && SUCCEEDED(value.ChangeType(VT_I4)))
        tracks = value.lVal;
      for (int t = 1; t <= tracks; ++t) {
        xmlTextWriterStartElement(writer, xml("track"));
        xmlTextWriterWriteAttribute(writer, xml("index"), xml(std::to_string(t).c_str()));
        for (const tarvik::TrackFieldRow& field : tarvik::TrackFields()) {
          if (field.code == 0) continue;
          value.Clear();
          if (SUCCEEDED(record->GetField(field.code, t, &value))) WriteField(writer, field.name, value);
        }
        xmlTextWriterEndElement(writer);
      }
      xmlTextWriterEndElement(writer);
    }
    xmlTextWriterEndDocument(writer);
    xmlFreeTextWriter(writer);
  }
  catalog.db->EndBatch();
  state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(file)) * state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(catalog.ids.size()) * state.iterations());
}

}  // namespace

BENCHMARK(BM_HtmlSite_FirstExport)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_HtmlSite_UnchangedExport)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_HtmlSite_CopyFloor)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_HtmlSite_LargePngCovers)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HtmlSite_LargePngCovers_QImageFloor)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)
    ->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Xml_ExportHost)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Xml_Libxml2Writer)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
