// Compound files against plain files on the same disk, in one run:
//   ratio = StreamWrite / PlainWrite and StreamRead / PlainRead (target 1.2 or less), printed at
//   the end. Both sides move the same 100 MB in 64 KiB calls: the writers start from an empty
//   file and end durable (the plain file fdatasyncs, the compound file commits, which flushes);
//   the readers open the file and read it to the end, warm in the OS cache;
//   opening a file of 50,000 streams (target under 100 ms) and enumerating them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "bench_files.h"
#include "bench_report.h"
#include "plat/storage/storage.h"

using namespace plat;

namespace {

// 100 MiB is 1,600 chunks of 64 KiB with nothing left over. The write loops advance by whole
// chunks and the readers demand exactly kTotal bytes, so a total that is not a multiple of kChunk
// would make the files longer than kTotal and fail the read checks.
constexpr size_t kTotal = 100u << 20;
constexpr size_t kChunk = 64u << 10;

std::filesystem::path Dir() { return vlmbench::BenchDir("vlm_storage_bench"); }

// Filled on the first call and shared by all writers afterwards. The bytes start 7, 138, and
// because 131 is odd, they run through all 256 values before the pattern repeats.
const std::vector<char>& Chunk() {
  static const std::vector<char> c = [] {
    std::vector<char> v(kChunk);
    for (size_t i = 0; i < v.size(); ++i) v[i] = char(i * 131 + 7);
    return v;
  }();
  return c;
}

void StreamWrite(benchmark::State& state) {
  const auto path = Dir() / "w.cfb";
  for (auto _ : state) {
    IStorage* root = nullptr;
    // STGM_CREATE replaces the file left by the previous iteration, so each pass grows the file
    // from empty, as O_TRUNC does for the plain one.
    if (FAILED(StgCreateDocfile(path.string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, &root)))
      return state.SkipWithError("create");
    IStream* s = nullptr;
    HRESULT hr = root->CreateStream(u"data", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s);
    ULONG n = 0;
    // hr carries the first failure through the rest of the pass: it ends this loop and skips the
    // commit, but both objects are still released before the error is reported.
    for (size_t done = 0; SUCCEEDED(hr) && done < kTotal; done += kChunk) hr = s->Write(Chunk().data(), ULONG(kChunk), &n);
    if (s) s->Release();
    if (SUCCEEDED(hr)) hr = root->Commit(STGC_DEFAULT);  // flushes, as the plain variant does
    root->Release();
    if (FAILED(hr)) return state.SkipWithError("write");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void PlainWrite(benchmark::State& state) {
  const auto path = Dir() / "w.bin";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // The ! is there because GCC still warns about an unused result when the call is only cast to
    // void.
    for (size_t done = 0; done < kTotal; done += kChunk) (void)!::write(fd, Chunk().data(), kChunk);
    ::fdatasync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void StreamRead(benchmark::State& state) {
  // The input file is made before the timing loop, so writing it is not part of the measured time.
  const auto path = Dir() / "r.cfb";
  {
    IStorage* root = nullptr;
    StgCreateDocfile(path.string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, &root);
    IStream* s = nullptr;
    root->CreateStream(u"data", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s);
    ULONG n = 0;
    for (size_t done = 0; done < kTotal; done += kChunk) s->Write(Chunk().data(), ULONG(kChunk), &n);
    s->Release();
    root->Release();
  }
  std::vector<char> buf(kChunk);
  for (auto _ : state) {
    IStorage* root = nullptr;
    if (FAILED(StgOpenStorage(path.string(), STGM_READ | STGM_SHARE_DENY_WRITE, &root))) return state.SkipWithError("open");
    IStream* s = nullptr;
    HRESULT hr = root->OpenStream(u"data", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s);
    ULONG n = 0;
    size_t total = 0;
    // The end of the stream is told by a read of 0 bytes, not by hr. If the stream did not open, n
    // is still 0 and the loop ends after one pass without touching s.
    do {
      if (SUCCEEDED(hr)) hr = s->Read(buf.data(), ULONG(buf.size()), &n);
      total += n;
    } while (SUCCEEDED(hr) && n > 0);
    if (s) s->Release();
    root->Release();
    if (FAILED(hr) || total != kTotal) return state.SkipWithError("read");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void PlainRead(benchmark::State& state) {
  const auto path = Dir() / "r.bin";
  {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    for (size_t done = 0; done < kTotal; done += kChunk) (void)!::write(fd, Chunk().data(), kChunk);
    ::close(fd);
  }
  std::vector<char> buf(kChunk);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    size_t total = 0;
    // n is signed so that a read error, -1, ends the loop as the end of the file does; the check
    // of the total then tells the two apart.
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += size_t(n);
    ::close(fd);
    if (total != kTotal) return state.SkipWithError("read");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

// Builds the file on the first call in a process and hands the same one to later calls, since the
// library may run a benchmark function several times while it settles the iteration count.
std::filesystem::path ManyStreams() {
  const auto path = Dir() / "many.cfb";
  static bool made = false;
  if (made) return path;
  IStorage* root = nullptr;
  StgCreateDocfile(path.string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, &root);
  for (int i = 0; i < 50000; ++i) {
    const std::string name = "index-" + std::to_string(i);
    // Widening byte by byte gives valid UTF-16 only because the names are pure ASCII.
    const std::u16string wname(name.begin(), name.end());
    IStream* s = nullptr;
    root->CreateStream(wname.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s);
    ULONG n = 0;
    // Each stream holds its own name, from 7 bytes ("index-0") to 11 ("index-49999").
    s->Write(name.data(), ULONG(name.size()), &n);
    s->Release();
  }
  root->Release();
  made = true;
  return path;
}

void OpenManyStreams(benchmark::State& state) {
  // Called ahead of the loop to keep the building of the file out of the opening time.
  const auto path = ManyStreams();
  for (auto _ : state) {
    IStorage* root = nullptr;
    if (FAILED(StgOpenStorage(path.string(), STGM_READ | STGM_SHARE_DENY_WRITE, &root))) state.SkipWithError("open");
    root->Release();
  }
}

void EnumerateManyStreams(benchmark::State& state) {
  IStorage* root = nullptr;
  StgOpenStorage(ManyStreams().string(), STGM_READ | STGM_SHARE_DENY_WRITE, &root);
  for (auto _ : state) {
    IEnumSTATSTG* en = nullptr;
    root->EnumElements(0, nullptr, 0, &en);
    STATSTG st[64];
    ULONG got = 0;
    size_t count = 0;
    // The batch size decides, not the result of Next: a last, partly filled batch still has to be
    // counted. With full batches, 50,000 entries make 781 of 64 and one of 16, and the call after
    // that gets 0.
    while (en->Next(64, st, &got), got > 0) {
      // The names returned with the entries belong to the caller, so each is freed before the next
      // batch overwrites st.
      for (ULONG i = 0; i < got; ++i) std::free(st[i].pwcsName);
      count += got;
    }
    en->Release();
    benchmark::DoNotOptimize(count);
  }
  root->Release();
}

}  // namespace

// main looks the results up by these function names. An added argument or fixed iteration count
// would extend the reported name, and the ratio line would no longer find it.
BENCHMARK(StreamWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamRead)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenManyStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(EnumerateManyStreams)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vlmbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& t = reporter.times;
  std::printf("compound file / plain file, 100 MB in 64 KiB calls\n");
  for (const auto& [what, stream, plain] : {std::tuple{"sequential write", "StreamWrite", "PlainWrite"},
                                            std::tuple{"sequential read", "StreamRead", "PlainRead"}}) {
    // A filter on the command line can leave out one side of a pair; its line is then dropped,
    // where at() would throw.
    if (!t.count(stream) || !t.count(plain)) continue;
    const auto& s = t.at(stream);
    const auto& p = t.at(plain);
    // A ratio of 1.20 means the compound file took 120 ms where the plain one took 100. Waiting
    // for the disk shows in the real times but not in the cpu times.
    std::printf("%-17s real %7.1f / %7.1f ms  ratio %5.2f   cpu %7.1f / %7.1f ms  ratio %5.2f\n", what, s.real,
                p.real, s.real / p.real, s.cpu, p.cpu, s.cpu / p.cpu);
  }
  return 0;
}
