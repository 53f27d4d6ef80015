// CD playback cost: a disc image played to the null sink, as fast as the disc reads (throughput
// as a multiple of real time) and in real time (share of one core per second of playing).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "plat/cd/audio_output.h"
#include "plat/cd/cd_drives.h"
#include "plat/cd/mci.h"

using namespace plat;

namespace {

constexpr long kFrameBytes = 2352;

// A cue/bin of `seconds` of a simple waveform, in the system's temporary folder.
std::string MakeDisc(int seconds) {
  auto dir = std::filesystem::temp_directory_path() / "vlm-cd-bench";
  std::filesystem::create_directories(dir);
  std::ofstream bin(dir / "bench.bin", std::ios::binary | std::ios::trunc);
  std::string frame(kFrameBytes, '\0');
  for (long i = 0; i < kFrameBytes; ++i) frame[size_t(i)] = char(i * 7);
  for (long f = 0; f < seconds * 75L; ++f) bin.write(frame.data(), kFrameBytes);
  std::ofstream(dir / "bench.cue", std::ios::trunc) << "FILE \"bench.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  return (dir / "bench.cue").string();
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct PlayDone {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

// Plays the whole disc of drive D: once and waits for its notify.
void PlayOnce(PlayDone& state) {
  MCI_OPEN_PARMS open{};
  open.lpstrDeviceType = "cdaudio";
  open.lpstrElementName = "D:";
  mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, DWORD_PTR(&open));
  {
    std::lock_guard lock(state.mu);
    state.done = false;
  }
  MCI_PLAY_PARMS play{};
  mciSendCommand(open.wDeviceID, MCI_PLAY, MCI_NOTIFY, DWORD_PTR(&play));
  std::unique_lock lock(state.mu);
  state.cv.wait(lock, [&] { return state.done; });
  lock.unlock();
  mciSendCommand(open.wDeviceID, MCI_CLOSE, MCI_WAIT, 0);
}

void Run(benchmark::State& st, const char* sink, int seconds) {
  SetRealCdDrivesEnabled(false);
  SetCdImages({MakeDisc(seconds)});
  SetAudioSinkSpec(sink);
  PlayDone state;
  SetMciNotifyHandler([&](HWND, UINT, WPARAM, LPARAM) {
    std::lock_guard lock(state.mu);
    state.done = true;
    state.cv.notify_all();
  });
  double cpu = 0, wall = 0;
  for (auto _ : st) {
    double cpu0 = ProcessCpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    PlayOnce(state);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += ProcessCpuSeconds() - cpu0;
  }
  double audio = double(seconds) * double(st.iterations());
  st.counters["x_realtime"] = audio / wall;
  st.counters["cpu_pct_of_core_per_playing_second"] = 100.0 * cpu / audio;
  st.SetBytesProcessed(int64_t(audio * 75 * kFrameBytes));
  SetMciNotifyHandler(nullptr);
}

void BM_PlayToNullSinkAsFastAsPossible(benchmark::State& st) { Run(st, "null-fast", 120); }
void BM_PlayToNullSinkInRealTime(benchmark::State& st) { Run(st, "null", 3); }

BENCHMARK(BM_PlayToNullSinkAsFastAsPossible)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayToNullSinkInRealTime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
