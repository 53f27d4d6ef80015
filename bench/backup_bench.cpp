// Backing up and restoring a catalog of 50,000 albums with 5,000 covers (small real JPEG files),
// against tar on the same files in the same run:
//   backup:  WriteBackup (catalog and covers into one .vbk)   vs  tar cf (the same two items)
//   restore: RestoreBackup into an empty folder                vs  tar xf into an empty folder, and
//                                                                  tar xf followed by one syncfs of
//                                                                  the target's file system
// A restore is durable: what it reports restored is on the disk. tar xf alone leaves its files in
// the page cache, so the reference a user who wants the same picks is the second one (`tar xf` and
// then `sync -f <target>`). Each side reads warm files and writes new ones in the same folder; the
// folder a restore goes to is emptied, and the file system synced, before its clock starts, so no
// side pays for the removals of the run before. The figures are MB/s of catalog and cover bytes
// moved; the ratios of the medians (our time / tar's time; goals: 1.5 or less against tar cf and
// tar xf, 2 or less against tar xf + syncfs) are printed at the end.
//
// The fixture (catalog and covers) is made once and kept in VLM_BENCH_DIR (default: a folder in
// the temporary folder); delete it to make it again.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_files.h"
#include "bench_report.h"
#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/storage_lock.h"
#include "engine/tk_database.h"
#include "plat/com/variant.h"
#include "vlmapi/backup_file.h"
#include "vlmimg/dib.h"
#include "vlmimg/jpeg_codec.h"

extern char** environ;

using namespace plat;
namespace fs = std::filesystem;

namespace {

constexpr int kAlbums = 50000;
constexpr int kCovers = 5000;
constexpr int kDistinctPictures = 50;
constexpr int kCoverSide = 200;
constexpr int kTracks = 8;

fs::path Dir() { return vlmbench::BenchDir("vlm_backup_bench"); }
fs::path Source() { return Dir() / "source"; }
fs::path CatalogFile() { return Source() / "bench.tkb"; }
fs::path CoversFolder() { return Source() / "bench_covers"; }
fs::path Ready() { return Source() / "ready"; }

std::uint64_t& DataBytes() {
  static std::uint64_t bytes = 0;
  return bytes;
}

std::uint32_t AlbumId(int i) { return (static_cast<std::uint32_t>(i) * 2654435761u & 0xFFFFFF00u) | kTracks; }

void BuildCatalog() {
  auto db = tarvik::CTKDatabase::Make();
  if (FAILED(db->Create(CatalogFile().string()))) std::abort();
  tarvik::StorageLock lock = tarvik::StorageLock::ForWrite(*db.Get());
  const auto title = tarvik::HashFieldName("Title"), artist = tarvik::HashFieldName("Artist");
  const auto label = tarvik::HashFieldName("Label"), tracks = tarvik::HashFieldName("TrackCount");
  const auto trackTitle = tarvik::HashFieldName("TrackTitle");
  for (int i = 0; i < kAlbums; ++i) {
    ComPtr<tarvik::ICatalogRecord> record;
    db->NewRecord(AlbumId(i), record.ReleaseAndGetAddressOf());
    auto* object = static_cast<tarvik::CCatalogRecord*>(record.Get());
    object->SetFieldValue(title, Variant("Album title number " + std::to_string(i)));
    object->SetFieldValue(artist, Variant("Artist " + std::to_string(i % 5000)));
    object->SetFieldValue(label, Variant("Label " + std::to_string(i % 300)));
    object->SetFieldValue(tracks, Variant(static_cast<LONG>(kTracks)));
    for (int t = 1; t <= kTracks; ++t) {
      object->SetFieldValue(tarvik::ExtendFieldCode(trackTitle, static_cast<std::uint32_t>(t)),
                            Variant("Track " + std::to_string(t) + " of " + std::to_string(i)));
    }
    if (FAILED(record->Save())) std::abort();
  }
  if (FAILED(lock.Finish())) std::abort();
  db->Close(false);
}

// A picture with a pattern of its own, as a JPEG of a few kilobytes.
std::vector<BYTE> CoverJpeg(int n) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, kCoverSide, kCoverSide, 24);
  const std::size_t stride = vlmimg::DibStride24(kCoverSide);
  std::vector<BYTE> bits(stride * kCoverSide);
  for (int y = 0; y < kCoverSide; ++y) {
    for (int x = 0; x < kCoverSide; ++x) {
      BYTE* p = &bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3];
      p[0] = static_cast<BYTE>((x * (n + 3)) ^ (y * 7));
      p[1] = static_cast<BYTE>((x + y) * (n % 5 + 1));
      p[2] = static_cast<BYTE>(((x / 20 + y / 20 + n) % 2) * 200 + n);
    }
  }
  vlmimg::MallocBytes jpeg;
  std::size_t length = 0;
  if (!vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &jpeg, &length, 85)) std::abort();
  return std::vector<BYTE>(jpeg.get(), jpeg.get() + length);
}

void BuildFixture() {
  if (!fs::exists(Ready())) {
    fs::remove_all(Source());
    fs::create_directories(CoversFolder());
    BuildCatalog();
    std::vector<std::vector<BYTE>> pictures;
    for (int n = 0; n < kDistinctPictures; ++n) pictures.push_back(CoverJpeg(n));
    for (int i = 0; i < kCovers; ++i) {
      std::ofstream out(CoversFolder() / (std::to_string(AlbumId(i)) + ".jpg"), std::ios::binary);
      const auto& jpeg = pictures[static_cast<std::size_t>(i % kDistinctPictures)];
      out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    }
    std::ofstream(Ready()) << "made\n";
  }
  DataBytes() = fs::file_size(CatalogFile());
  for (const auto& entry : fs::directory_iterator(CoversFolder())) DataBytes() += fs::file_size(entry.path());
}

// Runs a program with an argument vector (no shell) and waits for it.
void Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) std::abort();
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

fs::path Output(const char* name) {
  const fs::path p = Dir() / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// An empty folder `name` on a file system with nothing of the run before left to write.
fs::path EmptyOutput(const char* name) {
  const fs::path p = Output(name);
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::syncfs(fd) != 0) std::abort();
  ::close(fd);
  return p;
}

template <typename Work>
void Timed(benchmark::State& state, Work&& work, std::function<void()> prepare = {}) {
  for (auto _ : state) {
    if (prepare) prepare();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    state.counters["MB/s"] = static_cast<double>(DataBytes()) / 1e6 / s;
  }
}

void BackupWrite(benchmark::State& state) {
  BuildFixture();
  const fs::path out = Output("vbk_out") / "bench.vbk";
  Timed(state, [&] {
    if (vlmapi::WriteBackup(CatalogFile().c_str(), (CoversFolder().string() + "/").c_str(), out.c_str(), TRUE) != S_OK) {
      std::abort();
    }
  });
}

void TarCreate(benchmark::State& state) {
  BuildFixture();
  const fs::path out = Output("tar_out") / "bench.tar";
  Timed(state, [&] {
    Run({"tar", "cf", out.string(), "-C", Source().string(), "bench.tkb", "bench_covers"});
  }, [&] { fs::remove(out); });
}

void BackupRestore(benchmark::State& state) {
  BuildFixture();
  const fs::path backup = Dir() / "vbk_out" / "bench.vbk";
  if (!fs::exists(backup)) std::abort();  // BackupWrite ran first
  fs::path target;
  Timed(state, [&] {
    if (vlmapi::RestoreBackup((target / "bench.tkb").c_str(), (target / "bench_covers/").c_str(), backup.c_str()) !=
        S_OK) {
      std::abort();
    }
  }, [&] { target = EmptyOutput("vbk_restore"); });
}

void TarExtract(benchmark::State& state) {
  BuildFixture();
  const fs::path tar = Dir() / "tar_out" / "bench.tar";
  if (!fs::exists(tar)) std::abort();  // TarCreate ran first
  fs::path target;
  Timed(state, [&] { Run({"tar", "xf", tar.string(), "-C", target.string()}); },
        [&] { target = EmptyOutput("tar_restore"); });
}

// What a user who wants the extracted files on the disk runs: tar, then one syncfs of the target's
// file system (coreutils' sync -f).
void TarExtractSynced(benchmark::State& state) {
  BuildFixture();
  const fs::path tar = Dir() / "tar_out" / "bench.tar";
  if (!fs::exists(tar)) std::abort();  // TarCreate ran first
  fs::path target;
  Timed(state, [&] {
    Run({"tar", "xf", tar.string(), "-C", target.string()});
    Run({"sync", "-f", target.string()});
  }, [&] { target = EmptyOutput("tar_restore"); });
}

constexpr int kRepetitions = 5;
BENCHMARK(BackupWrite)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TarCreate)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BackupRestore)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TarExtract)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TarExtractSynced)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);

// The name MedianReporter keeps a benchmark's median under.
std::string RunName(const char* benchmark) {
  return std::string(benchmark) + "/iterations:1/repeats:" + std::to_string(kRepetitions) + "/manual_time";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vlmbench::UseFreshSettings();
  vlmbench::UseOwnRuntimeFolder();  // the catalog lock of this process alone
  vlmbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n%.1f MB of catalog and covers (%d albums, %d covers); medians of %d runs\n",
              static_cast<double>(DataBytes()) / 1e6, kAlbums, kCovers, kRepetitions);
  auto ratio = [&](const char* what, const char* ours, const char* theirs, const char* reference) {
    const double us = reporter.Real(RunName(ours)), them = reporter.Real(RunName(theirs));
    if (us <= 0 || them <= 0) return;
    std::printf("%-8s %8.0f ms %7.1f MB/s   %-15s %8.0f ms %7.1f MB/s   ours/theirs time %.2f\n", what, us,
                static_cast<double>(DataBytes()) / 1e3 / us, reference, them,
                static_cast<double>(DataBytes()) / 1e3 / them, us / them);
  };
  ratio("backup", "BackupWrite", "TarCreate", "tar cf");
  ratio("restore", "BackupRestore", "TarExtract", "tar xf");
  ratio("restore", "BackupRestore", "TarExtractSynced", "tar xf + syncfs");
  return 0;
}
