// Backing up and restoring a catalog of 50,000 albums with 5,000 covers (small real JPEG files),
// against tar on the same files in the same run:
//   backup:  WriteBackup (catalog and covers into one .vbk)   vs  tar cf (the same two items)
//   restore: RestoreBackup into an empty folder                vs  tar xf into an empty folder
// Each side reads warm files and writes new ones in the same folder. The figures are MB/s of
// catalog and cover bytes moved; the ratios (our time / tar's time; goal: 1.5 or less) are
// printed at the end.
//
// The fixture (catalog and covers) is made once and kept in VLM_BENCH_DIR (default: a folder in
// the temporary folder); delete it to make it again.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_files.h"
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

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> s;
  return s;
}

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

template <typename Work>
void Timed(benchmark::State& state, const char* what, Work&& work, std::function<void()> prepare = {}) {
  double total = 0;
  for (auto _ : state) {
    if (prepare) prepare();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    total += s;
  }
  Seconds()[what] = total / static_cast<double>(state.iterations());
  state.counters["MB/s"] = static_cast<double>(DataBytes()) / 1e6 / Seconds()[what];
}

void BackupWrite(benchmark::State& state) {
  BuildFixture();
  const fs::path out = Output("vbk_out") / "bench.vbk";
  Timed(state, "backup", [&] {
    if (vlmapi::WriteBackup(CatalogFile().c_str(), (CoversFolder().string() + "/").c_str(), out.c_str(), TRUE) != S_OK) {
      std::abort();
    }
  });
}

void TarCreate(benchmark::State& state) {
  BuildFixture();
  const fs::path out = Output("tar_out") / "bench.tar";
  Timed(state, "tar cf", [&] {
    Run({"tar", "cf", out.string(), "-C", Source().string(), "bench.tkb", "bench_covers"});
  }, [&] { fs::remove(out); });
}

void BackupRestore(benchmark::State& state) {
  BuildFixture();
  const fs::path backup = Dir() / "vbk_out" / "bench.vbk";
  if (!fs::exists(backup)) std::abort();  // BackupWrite ran first
  fs::path target;
  Timed(state, "restore", [&] {
    if (vlmapi::RestoreBackup((target / "bench.tkb").c_str(), (target / "bench_covers/").c_str(), backup.c_str()) !=
        S_OK) {
      std::abort();
    }
  }, [&] { target = Output("vbk_restore"); });
}

void TarExtract(benchmark::State& state) {
  BuildFixture();
  const fs::path tar = Dir() / "tar_out" / "bench.tar";
  if (!fs::exists(tar)) std::abort();  // TarCreate ran first
  fs::path target;
  Timed(state, "tar xf", [&] { Run({"tar", "xf", tar.string(), "-C", target.string()}); },
        [&] { target = Output("tar_restore"); });
}

BENCHMARK(BackupWrite)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TarCreate)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BackupRestore)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TarExtract)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto& s = Seconds();
  std::printf("\n%.1f MB of catalog and covers (%d albums, %d covers)\n", static_cast<double>(DataBytes()) / 1e6,
              kAlbums, kCovers);
  auto ratio = [&](const char* ours, const char* theirs) {
    if (!s.count(ours) || !s.count(theirs)) return;
    std::printf("ratio %-8s %8.1f MB/s  %-7s %8.1f MB/s  ours/tar time %.2f\n", ours,
                static_cast<double>(DataBytes()) / 1e6 / s[ours], theirs,
                static_cast<double>(DataBytes()) / 1e6 / s[theirs], s[ours] / s[theirs]);
  };
  ratio("backup", "tar cf");
  ratio("restore", "tar xf");
  benchmark::Shutdown();
  return 0;
}
