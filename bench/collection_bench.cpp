// Writing the collection document of a catalog of 50,000 albums (10 tracks each) for a full
// synchronisation, against libxml2's text writer producing the same albums, volumes and tracks
// from the same records in the same run:
//   ours:      CFullSyncWriter over the catalog, into 64 KB chunk files (the default)
//   reference: one pass over the same records, each album written with xmlTextWriter into one file
// Both read every record through the engine's record interface; the figures are MB/s of XML
// written and the growth of the process's peak resident memory during the run (VmHWM after the
// run minus VmRSS before it, the peak reset first; both sides read the catalog once before, so
// the order in which they run does not matter). The goal is 50 MB/s or more, with memory that
// does not follow the size of the document.
//
// The catalog is made once and kept in VLM_BENCH_DIR (default: a folder in the temporary
// folder); delete it to make it again. VLM_COLLECTION_BENCH_ALBUMS makes a smaller catalog for a
// quick profile (callgrind); the goal is measured at the default 50,000.
#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_files.h"
#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/storage_lock.h"
#include "engine/tk_database.h"
#include "plat/com/variant.h"
#include "vlmapi/sync_writers.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

int AlbumCount() {
  const char* text = std::getenv("VLM_COLLECTION_BENCH_ALBUMS");
  const int count = text ? std::atoi(text) : 0;
  return count > 0 ? count : 50000;
}
const int kAlbums = AlbumCount();
constexpr int kTracks = 10;
constexpr DWORD kTitle = 0x062B99E2, kArtist = 0x9FEFA437, kFormat = 0xAB621BC9, kTrackCount = 0x7B2C5C9E;
constexpr DWORD kTrackTitle = 0x06303755, kTrackTime = 0x002FDCEF, kComment = 0x734D36D2, kLabel = 0x05962560;

std::string DirName() {
  return kAlbums == 50000 ? "vlm_collection_bench" : "vlm_collection_bench_" + std::to_string(kAlbums);
}
fs::path Dir() { return vlmbench::BenchDir(DirName().c_str()); }
// Named by size as well, for a VLM_BENCH_DIR that holds catalogs of several sizes.
std::string SizeSuffix() { return kAlbums == 50000 ? "" : "_" + std::to_string(kAlbums); }
fs::path CatalogFile() { return Dir() / ("collection" + SizeSuffix() + ".tkb"); }
fs::path Ready() { return Dir() / ("ready" + SizeSuffix()); }
// The documents of this process alone: two runs at once removed each other's files while they were
// written, and one of them ended.
fs::path Output() { return vlmbench::RunDir(DirName().c_str()) / "out"; }

std::uint32_t AlbumId(int i) { return (static_cast<std::uint32_t>(i) * 2654435761u & 0xFFFFFF00u) | kTracks; }

void BuildCatalog() {
  if (fs::exists(Ready())) return;
  fs::remove(CatalogFile());
  auto db = tarvik::CTKDatabase::Make();
  if (FAILED(db->Create(CatalogFile().string()))) std::abort();
  {
    tarvik::StorageLock lock = tarvik::StorageLock::ForWrite(*db.Get());
    for (int i = 0; i < kAlbums; ++i) {
      ComPtr<tarvik::ICatalogRecord> record;
      db->NewRecord(AlbumId(i), record.ReleaseAndGetAddressOf());
      auto* object = static_cast<tarvik::CCatalogRecord*>(record.Get());
      object->SetFieldValue(kTitle, Variant("Album title number " + std::to_string(i)));
      object->SetFieldValue(kArtist, Variant("Artist " + std::to_string(i % 5000)));
      object->SetFieldValue(kFormat, Variant(i % 7 ? "CD" : "LP"));
      object->SetFieldValue(kLabel, Variant("Label " + std::to_string(i % 300)));
      object->SetFieldValue(kComment, Variant("Bought at the fair & played twice <really>"));
      object->SetFieldValue(kTrackCount, Variant(static_cast<LONG>(kTracks)));
      for (int t = 1; t <= kTracks; ++t) {
        object->SetFieldValue(tarvik::ExtendFieldCode(kTrackTitle, static_cast<std::uint32_t>(t)),
                              Variant("Track " + std::to_string(t) + " of " + std::to_string(i)));
        object->SetFieldValue(tarvik::ExtendFieldCode(kTrackTime, static_cast<std::uint32_t>(t)),
                              Variant(static_cast<LONG>(4500 * 3 + 75 * t)));
      }
      tarvik::RecordHeader header{AlbumId(i), 0, 0};
      record->SetHeader(&header);
      if (FAILED(record->Save())) std::abort();
    }
    if (FAILED(lock.Finish())) std::abort();
  }
  db->Close();
  std::ofstream(Ready()) << "made\n";
}

// Opens the catalog and reads every album record once, untimed: what the engine keeps of a first
// reading (the file's pages, its directory memo) then counts for neither side's memory, whichever
// of them this process runs first.
ComPtr<tarvik::CTKDatabase> OpenCatalog() {
  BuildCatalog();
  auto db = tarvik::CTKDatabase::Make();
  if (FAILED(db->Open(CatalogFile().u16string().c_str(), TRUE))) std::abort();
  std::vector<DWORD> ids(kAlbums + 1);
  DWORD total = 0;
  db->BeginBatch();
  db->ListIds(2, FALSE, static_cast<DWORD>(ids.size()), ids.data(), &total);
  for (DWORD i = 0; i < total; ++i) {
    ComPtr<tarvik::ICatalogRecord> record;
    db->GetRecord(2, ids[i], 0, record.ReleaseAndGetAddressOf());
  }
  db->EndBatch();
  return db;
}

// kB from /proc/self/status.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::uint64_t FolderBytes(const fs::path& folder) {
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

void BM_FullSyncWriter(benchmark::State& state) {
  auto db = OpenCatalog();
  std::uint64_t bytes = 0;
  long growthKb = 0;
  std::size_t chunks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(Output());
    fs::create_directories(Output());
    std::vector<std::string> files;
    vlmapi::SyncCoverList covers;
    ResetPeak();
    const long before = StatusKb("VmRSS:");
    state.ResumeTiming();
    {
      vlmapi::CFullSyncWriter writer(Output().string(), &files, &covers, 0, db.Get(), nullptr);
      if (writer.WriteCollectionXml(nullptr, 0) != 1 || FAILED(writer.RunResult())) std::abort();
      if (writer.AlbumsWritten() != kAlbums) std::abort();
    }
    state.PauseTiming();
    // The first run shows the growth; later ones reuse what the heap kept from it.
    growthKb = std::max(growthKb, StatusKb("VmHWM:") - before);
    bytes = FolderBytes(Output());
    chunks = files.size();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["xml_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["chunks"] = static_cast<double>(chunks);
  state.counters["peak_growth_MB"] = static_cast<double>(growthKb) / 1024.0;
}

void WriteTrack(xmlTextWriterPtr w, tarvik::ICatalogRecord* record, int t) {
  Variant title;
  Variant time;
  record->GetField(kTrackTitle, t, &title);
  record->GetField(kTrackTime, t, &time);
  char number[8];
  std::snprintf(number, sizeof number, "%02d", t);
  xmlTextWriterStartElement(w, BAD_CAST "Track");
  xmlTextWriterWriteAttribute(w, BAD_CAST "Number", BAD_CAST number);
  const LONG frames = time.vt == VT_I4 ? time.lVal : 0;
  xmlTextWriterWriteAttribute(w, BAD_CAST "Frames", BAD_CAST std::to_string(frames).c_str());
  xmlTextWriterWriteFormatAttribute(w, BAD_CAST "Time", "%d:%02d", frames / 4500, frames % 4500 / 75);
  xmlTextWriterWriteElement(w, BAD_CAST "Title", BAD_CAST title.ToUtf8().c_str());
  xmlTextWriterEndElement(w);
}

void BM_LibxmlTextWriter(benchmark::State& state) {
  auto db = OpenCatalog();
  std::uint64_t bytes = 0;
  long growthKb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(Output());
    fs::create_directories(Output());
    const std::string file = (Output() / "reference.xml").string();
    ResetPeak();
    const long before = StatusKb("VmRSS:");
    state.ResumeTiming();
    std::vector<DWORD> ids(kAlbums + 1);
    DWORD total = 0;
    db->BeginBatch();
    db->ListIds(2, FALSE, static_cast<DWORD>(ids.size()), ids.data(), &total);
    xmlTextWriterPtr w = xmlNewTextWriterFilename(file.c_str(), 0);
    xmlTextWriterSetIndent(w, 1);
    xmlTextWriterSetIndentString(w, BAD_CAST "\t");
    xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr);
    xmlTextWriterStartElement(w, BAD_CAST "Collection");
    xmlTextWriterWriteAttribute(w, BAD_CAST "Version", BAD_CAST "1.0");
    xmlTextWriterStartElement(w, BAD_CAST "Albums");
    xmlTextWriterStartElement(w, BAD_CAST "Added");
    for (DWORD i = 0; i < total; ++i) {
      ComPtr<tarvik::ICatalogRecord> record;
      if (FAILED(db->GetRecord(2, ids[i], 0, record.ReleaseAndGetAddressOf()))) continue;
      Variant title, artist, format, comment;
      record->GetField(kTitle, 0, &title);
      record->GetField(kArtist, 0, &artist);
      record->GetField(kFormat, 0, &format);
      record->GetField(kComment, 0, &comment);
      xmlTextWriterStartElement(w, BAD_CAST "Album");
      xmlTextWriterWriteFormatAttribute(w, BAD_CAST "ID", "%016X", ids[i]);
      xmlTextWriterStartElement(w, BAD_CAST "Artists");
      xmlTextWriterWriteElement(w, BAD_CAST "Artist", BAD_CAST artist.ToUtf8().c_str());
      xmlTextWriterEndElement(w);
      xmlTextWriterWriteElement(w, BAD_CAST "Title", BAD_CAST title.ToUtf8().c_str());
      xmlTextWriterWriteElement(w, BAD_CAST "Format", BAD_CAST format.ToUtf8().c_str());
      xmlTextWriterStartElement(w, BAD_CAST "Comment");
      xmlTextWriterWriteCDATA(w, BAD_CAST comment.ToUtf8().c_str());
      xmlTextWriterEndElement(w);
      xmlTextWriterStartElement(w, BAD_CAST "Volumes");
      xmlTextWriterStartElement(w, BAD_CAST "Volume");
      xmlTextWriterStartElement(w, BAD_CAST "Tracks");
      for (int t = 1; t <= kTracks; ++t) WriteTrack(w, record.Get(), t);
      xmlTextWriterEndElement(w);
      xmlTextWriterEndElement(w);
      xmlTextWriterEndElement(w);
      xmlTextWriterEndElement(w);
    }
    xmlTextWriterEndDocument(w);
    xmlFreeTextWriter(w);
    db->EndBatch();
    state.PauseTiming();
    growthKb = std::max(growthKb, StatusKb("VmHWM:") - before);
    bytes = fs::file_size(file);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["xml_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_growth_MB"] = static_cast<double>(growthKb) / 1024.0;
}

BENCHMARK(BM_FullSyncWriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibxmlTextWriter)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
