#pragma once
// Where the benchmarks keep their files.
#include <cstdlib>
#include <filesystem>

namespace vlmbench {

// The folder of one benchmark's files, made when missing: VLM_BENCH_DIR when it is set (a run
// that wants its files on a particular disk), else `name` in the temporary folder.
inline std::filesystem::path BenchDir(const char* name) {
  const char* d = std::getenv("VLM_BENCH_DIR");
  auto p = d ? std::filesystem::path(d) : std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(p);
  return p;
}

}  // namespace vlmbench
