#pragma once
// Where the benchmarks keep their files, and the fresh settings each run gets.
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vlmbench {

// The folder of one benchmark's files, made when missing: VLM_BENCH_DIR when it is set (a run
// that wants its files on a particular disk), else `name` in the temporary folder.
inline std::filesystem::path BenchDir(const char* name) {
  const char* d = std::getenv("VLM_BENCH_DIR");
  auto p = d ? std::filesystem::path(d) : std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(p);
  return p;
}

// A folder of this process alone under BenchDir(name), removed when the process ends: for the
// files a benchmark makes anew in every run. Two runs at once (two people, or two bench-goals, on
// one machine) would otherwise remove and rewrite each other's catalogs while they are timed.
inline std::filesystem::path RunDir(const char* name) {
  const std::filesystem::path folder = BenchDir(name) / ("run-" + std::to_string(::getpid()));
  static std::vector<std::filesystem::path>* made = [] {
    auto* list = new std::vector<std::filesystem::path>;  // never destroyed: read at exit
    std::atexit([] {
      std::error_code ignored;
      for (const std::filesystem::path& f : *made) std::filesystem::remove_all(f, ignored);
    });
    return list;
  }();
  if (std::find(made->begin(), made->end(), folder) == made->end()) {
    std::filesystem::create_directories(folder);
    made->push_back(folder);
  }
  return folder;
}

// A settings folder of this process alone, made on the first call and removed when the process
// ends. The catalogs are kept between runs, the settings never: a sort, a column layout or a
// cached site saved by one run would change what the next one measures.
inline const std::filesystem::path& FreshSettingsRoot() {
  // Never destroyed: the handler that removes the folder at exit runs after the statics go.
  static const std::filesystem::path* root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vlm_bench_settings_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    auto* made = new std::filesystem::path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(FreshSettingsRoot(), ignored);
    });
    return made;
  }();
  return *root;
}

// Points XDG_CONFIG_HOME (the registry hives, the settings) and XDG_CACHE_HOME (memos such as
// the site export's) at empty folders of this process, whatever the caller's environment says.
inline void UseFreshSettings() {
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const std::filesystem::path folder = FreshSettingsRoot() / name;
    std::filesystem::create_directories(folder);
    ::setenv(name, folder.c_str(), 1);
  }
}

// XDG_RUNTIME_DIR of this process alone (0700): the catalog engine serialises every catalog of a
// runtime folder through one named lock, so a shared one would let other programs' locks in.
inline void UseOwnRuntimeFolder() {
  const std::filesystem::path folder = FreshSettingsRoot() / "runtime";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

// Runs this bench program again with the given arguments (quoted for the shell) and feeds the
// seconds it prints to `state` as each iteration's time: how long the first work of a fresh process
// takes, which a run in this warm process cannot show.
inline void TimeInFreshProcess(benchmark::State& state, const std::string& arguments) {
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::abort();
  const std::string command = "'" + std::string(self) + "' " + arguments;
  for (auto _ : state) {
    FILE* child = ::popen(command.c_str(), "r");
    double seconds = -1;
    if (!child || std::fscanf(child, "%lf", &seconds) != 1) std::abort();
    if (::pclose(child) != 0 || seconds <= 0) std::abort();
    state.SetIterationTime(seconds);
  }
}

}  // namespace vlmbench
