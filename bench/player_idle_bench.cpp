// The player at rest: the real program started headless on the demo disc (a disc loaded, stopped,
// the one-second poll running), against what a user would compare it with in the same run: `sleep`
// (a process that does nothing) and a minimal Qt program (an application object whose event loop
// runs a one-second timer that does nothing, on the same offscreen platform).
//
//   StartToFirstPoll/<program>: from the start of the process to its first sign of life (the
//     player's first terminal line, written by its first poll; the Qt program's "ready" from its
//     first pass of the event loop; sleep 0's end). Wall time per start.
//   Idle/<program>: the process's CPU time over VLM_BENCH_IDLE_SECONDS (default 60) seconds of
//     rest after a 2-second settling, as a share of one core (cpu_percent), and its resident memory
//     at the end (rss_mb).
//
// The program prepares its own registry, demo disc and catalog in a temporary folder; nothing of
// the user's is touched. It needs velmorin, mkdemo, regsvr and libtarvik.so beside it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plat/com/com.h"
#include "plat/text/text.h"
#include "tarvik/catalog.h"
#include "vlmapi/database_files.h"
#include "vlmapi/settings_record.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path BinDir() { return fs::canonical("/proc/self/exe").parent_path(); }

// A child with its stdout (and stderr) on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string text;

  static Child Start(const std::vector<std::string>& argv) {
    Child child;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    child.out = fds[0];
    return child;
  }

  // Reads until the output holds `marker`; false on end of output or after the time-out.
  bool WaitFor(const std::string& marker, int timeoutMs = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.find(marker) == std::string::npos) {
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(out, buffer, sizeof buffer);
      if (n <= 0) return false;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  void Drain() {
    char buffer[4096];
    pollfd p{out, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && read(out, buffer, sizeof buffer) > 0) {
    }
  }

  int Stop(int signal = SIGTERM) {
    int status = 0;
    if (pid > 0) {
      kill(pid, signal);
      for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      pid = -1;
    }
    if (out >= 0) close(out);
    out = -1;
    return status;
  }
};

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {  // field 3 is the state
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double RssMegabytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// The player's world: its own registry and folders, the engine registered, the demo disc and a
// catalog that holds its album and does not start playing by itself.
struct PlayerSetup {
  fs::path root;
  std::string cue;
  std::string catalog;
  bool ok = false;

  PlayerSetup() {
    char pattern[] = "/tmp/vlm-player-bench-XXXXXX";
    root = mkdtemp(pattern);
    for (const char* dir : {"config", "runtime", "home", "state", "data", "cache"}) fs::create_directories(root / dir);
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("TMPDIR", root.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VELMORIN_AUDIO_SINK", "null", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    Child reg = Child::Start({(BinDir() / "regsvr").string(), "/s", (BinDir() / "libtarvik.so").string()});
    reg.WaitFor("\x01", 10000);
    if (reg.Stop(0) != 0) return;
    Child maker = Child::Start({(BinDir() / "mkdemo").string(), (root / "demo").string()});
    maker.WaitFor("\x01", 20000);
    if (maker.Stop(0) != 0) return;
    cue = (root / "demo" / "demo-disc.cue").string();
    catalog = (root / "demo" / "demo.tkb").string();
    setenv("VELMORIN_CD_IMAGES", cue.c_str(), 1);
    plat::CoInitialize(nullptr);
    {
      plat::ComPtr<tarvik::ICatalogDatabase> db;
      if (plat::FAILED(vlmapi::CreateDatabaseObject(db.ReleaseAndGetAddressOf()))) return;
      if (plat::FAILED(db->Open(plat::Utf8ToUtf16(catalog).c_str(), plat::FALSE))) return;
      vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);
      settings.SetSettingInt("playback", "auto_play", 0);  // at rest: loaded and stopped
      settings.Close();
      db->Close();
    }
    plat::CoUninitialize();
    ok = true;
  }
  ~PlayerSetup() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  std::vector<std::string> PlayerCommand() const {
    return {(BinDir() / "velmorin").string(), "/nologo", "/db:" + catalog, cue};
  }
};

PlayerSetup& Setup() {
  static PlayerSetup setup;
  return setup;
}

enum Program { kPlayer, kMinimalQt, kSleep };

std::vector<std::string> Command(Program program, bool idle) {
  switch (program) {
    case kPlayer: return Setup().PlayerCommand();
    case kMinimalQt: return {fs::canonical("/proc/self/exe").string(), "--minimal-qt"};
    default: return {"sleep", idle ? "100000" : "0"};
  }
}

// What a started program prints once it is up (the sleep prints nothing: its end counts).
const char* ReadyMarker(Program program) { return program == kPlayer ? "velmorin: [" : program == kMinimalQt ? "ready" : ""; }

void StartToFirstPoll(benchmark::State& state) {
  const Program program = static_cast<Program>(state.range(0));
  if (!Setup().ok) {
    state.SkipWithError("the player's demo could not be prepared");
    return;
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    Child child = Child::Start(Command(program, false));
    bool up;
    if (program == kSleep) {
      int status = 0;
      up = waitpid(child.pid, &status, 0) == child.pid;
      child.pid = -1;
    } else {
      up = child.WaitFor(ReadyMarker(program));
    }
    const auto end = Clock::now();
    child.Stop();
    if (!up) {
      state.SkipWithError(("no sign of life: " + child.text).c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void Idle(benchmark::State& state) {
  const Program program = static_cast<Program>(state.range(0));
  if (!Setup().ok) {
    state.SkipWithError("the player's demo could not be prepared");
    return;
  }
  const char* secondsText = std::getenv("VLM_BENCH_IDLE_SECONDS");
  const int seconds = secondsText ? std::max(1, std::atoi(secondsText)) : 60;
  for (auto _ : state) {
    Child child = Child::Start(Command(program, true));
    if (program != kSleep && !child.WaitFor(ReadyMarker(program))) {
      state.SkipWithError(("no sign of life: " + child.text).c_str());
      child.Stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    child.Drain();
    const double cpuBefore = CpuSeconds(child.pid);
    const auto start = Clock::now();
    for (int s = 0; s < seconds; ++s) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      child.Drain();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds(child.pid) - cpuBefore;
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["rss_mb"] = RssMegabytes(child.pid);
    child.Stop();
    state.SetIterationTime(wall);
  }
}

const char* const kNames[] = {"velmorin", "minimal_qt", "sleep"};

void Register() {
  for (int p = kPlayer; p <= kSleep; ++p) {
    benchmark::RegisterBenchmark((std::string("StartToFirstPoll/") + kNames[p]).c_str(), StartToFirstPoll)
        ->Arg(p)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
  }
  for (int p = kPlayer; p <= kSleep; ++p) {
    benchmark::RegisterBenchmark((std::string("Idle/") + kNames[p]).c_str(), Idle)
        ->Arg(p)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
}

// The minimal Qt program: an application, a one-second timer that does nothing, the event loop.
int MinimalQt(int argc, char** argv) {
  QApplication app(argc, argv);
  QTimer tick;
  tick.start(1000);
  QTimer::singleShot(0, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--minimal-qt") == 0) return MinimalQt(argc, argv);
  benchmark::Initialize(&argc, argv);
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
