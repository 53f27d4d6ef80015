// The media library's folder scan against TagLib on the same files, warm cache, in one run:
//   ScanFirst   every folder of the corpus scanned into a new catalog (records created): folder by
//               folder alone, inside one batch of the host's, or as the scanner's own run;
//   Rescan      the same catalog scanned again with nothing changed (no record may be rewritten);
//   ScanAttachedFolder  each folder as the attached-folder page scans it: a scanner of its own per
//               folder (a page keeps one for its life, a user attaches one folder per page), the
//               folder listed and scanned once, the ordered files handed to the page, no record;
//   TagLibRead  TagLib's FileRef reading the tag and the audio properties of every file, the way a
//               program that uses it reads a folder.
// Files per second of the clock (all threads: the ini flushes of a run have their own) are the
// counters; the rescan also reports how many records it rewrote.
//
// The corpus: 10,000 files (mp3, flac, ogg, m4a, wav; two of each per folder) in 1,000 folders,
// made once from one short tone per format (sox, lame, flac, oggenc, ffmpeg) and retagged per
// file with mutagen, into VLM_BENCH_DIR or the temporary folder (kept for later runs).
#include <benchmark/benchmark.h>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_catalog.h"
#include "bench_files.h"
#include "medialib/media_scanner.h"
#include "medialib/record_updater.h"
#include "scan_test_fixture.h"
#include "vlmimg/trace_log.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 10;
const char* const kFormats[] = {"mp3", "flac", "ogg", "m4a", "wav"};

// Makes the corpus once; a marker file tells a complete one.
fs::path Corpus() {
  static const fs::path root = [] {
    const fs::path dir = vlmbench::BenchDir("medialib") / "corpus-v1";
    if (fs::exists(dir / "complete")) return dir;
    fs::remove_all(dir);
    fs::create_directories(dir / "seed");
    const std::string seed = (dir / "seed").string();
    const std::string make =
        "set -e; cd '" + seed + "'; "
        "sox -n -r 44100 -c 1 -b 16 tone.wav synth 0.4 sine 440 2>/dev/null; "
        "lame --quiet -b 128 tone.wav tone.mp3; "
        "flac --silent -f -o tone.flac tone.wav; "
        "oggenc --quiet -o tone.ogg tone.wav; "
        "ffmpeg -loglevel error -y -i tone.wav -c:a aac -b:a 96k tone.m4a";
    if (std::system(make.c_str()) != 0) std::abort();
    // One python run copies and retags all files: each gets its own title, track and album.
    const std::string script = (dir / "retag.py").string();
    std::ofstream(script) <<
        "import os, shutil, sys\n"
        "from mutagen.easyid3 import EasyID3\n"
        "from mutagen.id3 import ID3NoHeaderError\n"
        "from mutagen.flac import FLAC\n"
        "from mutagen.oggvorbis import OggVorbis\n"
        "from mutagen.easymp4 import EasyMP4\n"
        "root, folders, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
        "formats = ['mp3', 'flac', 'ogg', 'm4a', 'wav']\n"
        "for f in range(folders):\n"
        "    d = os.path.join(root, 'Artist %03d' % (f // 10), 'Album %04d' % f)\n"
        "    os.makedirs(d, exist_ok=True)\n"
        "    for t in range(per):\n"
        "        ext = formats[t % len(formats)]\n"
        "        p = os.path.join(d, '%02d - Song %d.%s' % (t + 1, t + 1, ext))\n"
        "        shutil.copyfile(os.path.join(root, 'seed', 'tone.' + ext), p)\n"
        "        values = {'title': 'Song %d of album %d' % (t + 1, f), 'artist': 'Artist %03d' % (f // 10),\n"
        "                  'album': 'Album %04d' % f, 'tracknumber': str(t + 1), 'date': str(1970 + f % 50)}\n"
        "        if ext == 'mp3':\n"
        "            tags = EasyID3()\n"
        "            tags.update(values)\n"
        "            tags.save(p)\n"
        "        elif ext == 'flac':\n"
        "            a = FLAC(p); a.update(values); a.save()\n"
        "        elif ext == 'ogg':\n"
        "            a = OggVorbis(p); a.update(values); a.save()\n"
        "        elif ext == 'm4a':\n"
        "            a = EasyMP4(p); a.update(values); a.save()\n";
    const std::string run = "/usr/bin/python3 '" + script + "' '" + dir.string() + "' " + std::to_string(kFolders) + " " +
                            std::to_string(kFilesPerFolder);
    if (std::system(run.c_str()) != 0) std::abort();
    std::ofstream(dir / "complete") << "1\n";
    return dir;
  }();
  return root;
}

// The album folders in name order; the first call makes the corpus and reads every file once,
// so that all timed runs find the files in the cache.
const std::vector<fs::path>& AlbumFolders() {
  static const std::vector<fs::path> folders = [] {
    std::vector<fs::path> list;
    for (const auto& artist : fs::directory_iterator(Corpus()))
      if (artist.is_directory() && artist.path().filename() != "seed")
        for (const auto& album : fs::directory_iterator(artist.path())) list.push_back(album.path());
    std::sort(list.begin(), list.end());
    std::vector<char> buffer(1 << 16);
    for (const fs::path& folder : list)
      for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
        }
      }
    return list;
  }();
  return folders;
}

// The scan's host and options are the tests' own (the library's defaults); the folders' ini files
// get a section of their own.
using Host = medialibtest::PlainScanHost;
struct Options : medialibtest::PlainScanOptions {
  Options() { iniSection = "bench"; }
};

long ScanAll(vlmapi::CMediaScanner& scanner, Options& options, const std::vector<fs::path>& folders) {
  long files = 0;
  for (const fs::path& folder : folders) {
    std::vector<vlmapi::MediaFileEntry> entries;
    plat::DWORD stamp = 0;
    scanner.ListFolderFiles(folder.c_str(), &entries, &stamp, plat::FALSE);
    files += static_cast<long>(entries.size());
    scanner.ScanFolder(&options, folder.c_str(), &entries, stamp, nullptr);
  }
  return files;
}

void ForgetIniFiles(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) fs::remove(folder / vlmapi::kFolderIniName);
}

// How a first scan is driven: folder by folder with nothing around it (every save commits alone);
// folder by folder inside one batch the host holds over the whole run (one open file, one
// commit); or as the scanner's own run of many folders (ScanFolders), which groups its saves into
// batches of a slice of time. The last is a user's scan.
enum class ScanDrive { kEachFolderAlone, kInOneBatch, kScannerRun };

long ScanRun(vlmapi::CMediaScanner& scanner, Options& options, const std::vector<fs::path>& folders) {
  std::vector<std::string> paths;
  paths.reserve(folders.size());
  for (const fs::path& folder : folders) paths.push_back(folder.string());
  const vlmapi::MediaFolderRunResult result = scanner.ScanFolders(&options, paths);
  if (result.saved != plat::S_OK || result.scanned != folders.size()) std::abort();
  return kFolders * kFilesPerFolder;
}

void ScanFirst(benchmark::State& state, ScanDrive drive) {
  const bool inOneBatch = drive == ScanDrive::kInOneBatch;
  const auto& folders = AlbumFolders();
  long files = 0, created = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ForgetIniFiles(folders);
    tarvik::CTKDatabase* db = vlmbench::NewCatalogFile(vlmbench::RunDir("medialib") / "first.tkb");
    Host host;
    host.database = db;
    vlmapi::CMediaScanner scanner(&host);
    Options options;
    state.ResumeTiming();
    if (inOneBatch) db->BeginBatch();
    files += drive == ScanDrive::kScannerRun ? ScanRun(scanner, options, folders) : ScanAll(scanner, options, folders);
    if (inOneBatch) db->EndBatch();
    state.PauseTiming();
    created += host.created;
    db->Close();
    db->Release();
    state.ResumeTiming();
  }
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
  state.counters["records_created"] = static_cast<double>(created) / static_cast<double>(state.iterations());
}

void BM_ScanFirst(benchmark::State& state) { ScanFirst(state, ScanDrive::kEachFolderAlone); }
void BM_ScanFirstInOneBatch(benchmark::State& state) { ScanFirst(state, ScanDrive::kInOneBatch); }
void BM_ScanFirstScannerRun(benchmark::State& state) { ScanFirst(state, ScanDrive::kScannerRun); }

void BM_Rescan(benchmark::State& state) {
  const auto& folders = AlbumFolders();
  ForgetIniFiles(folders);
  tarvik::CTKDatabase* db = vlmbench::NewCatalogFile(vlmbench::RunDir("medialib") / "rescan.tkb");
  Host host;
  host.database = db;
  vlmapi::CMediaScanner scanner(&host);
  Options options;
  ScanAll(scanner, options, folders);
  host.created = host.changed = 0;
  long files = 0;
  for (auto _ : state) files += ScanAll(scanner, options, folders);
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
  state.counters["records_rewritten"] = static_cast<double>(host.created + host.changed);
  db->Close();
  db->Release();
}

// The page's side of the attached-folder scan: the options it answers and the file list it fills.
struct AttachingPage : vlmapi::IMediaScanOwner, medialibtest::PlainScanOptions {
  tarvik::ICatalogDatabase* database = nullptr;
  struct Attached {
    std::string name;
    int size = 0, bitRate = 0;
  };
  std::vector<Attached> ordered;
  int GetJpegQuality() override { return 100; }
  tarvik::ICatalogDatabase* GetDatabase() override { return database; }
  void SetFileOrder(const vlmapi::MediaFileInfo* files, int count) override {
    ordered.clear();
    for (int i = 0; i < count; ++i) ordered.push_back({files[i].fileName, files[i].fileSize, files[i].bitRate});
  }
};

void BM_ScanAttachedFolder(benchmark::State& state) {
  const auto& folders = AlbumFolders();
  ForgetIniFiles(folders);
  tarvik::CTKDatabase* db = vlmbench::NewCatalogFile(vlmbench::RunDir("medialib") / "attach.tkb");
  long files = 0, ordered = 0;
  for (auto _ : state) {
    for (const fs::path& folder : folders) {
      AttachingPage page;
      page.database = db;
      vlmapi::CFolderMediaScanner scanner(&page);
      std::vector<vlmapi::MediaFileEntry> entries;
      plat::DWORD stamp = 0;
      if (!scanner.ListFolderFiles(folder.c_str(), &entries, &stamp, plat::FALSE)) std::abort();
      files += static_cast<long>(entries.size());
      scanner.ScanFolder(&page, folder.c_str(), &entries, 0, nullptr);
      ordered += static_cast<long>(page.ordered.size());
    }
  }
  if (ordered != files) std::abort();
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
  db->Close();
  db->Release();
}

void BM_TagLibRead(benchmark::State& state) {
  const auto& folders = AlbumFolders();
  std::vector<std::string> paths;
  for (const fs::path& folder : folders)
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() != ".ini") paths.push_back(entry.path().string());
  long files = 0;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
      if (!file.isNull() && file.tag()) {
        benchmark::DoNotOptimize(file.tag()->title());
        benchmark::DoNotOptimize(file.tag()->track());
      }
      if (file.audioProperties()) benchmark::DoNotOptimize(file.audioProperties()->lengthInMilliseconds());
      ++files;
    }
  }
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_TagLibRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ScanFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ScanFirstInOneBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ScanFirstScannerRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Rescan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ScanAttachedFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The catalog engine serialises every catalog of a runtime folder through one named lock: the
// run gets a runtime folder of its own, so another program's catalog work is not timed here.
int main(int argc, char** argv) {
  const fs::path runtime = vlmbench::RunDir("medialib") / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
