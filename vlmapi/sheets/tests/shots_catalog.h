#pragma once
// What the picture programs over a real catalog share: the built engine registered in the run's
// own registry, as an installer does it, and a fresh catalog in the run's folder. On a failure
// they say on stderr, under the program's name, what went wrong; the program then ends with 1.
#include <cstdio>
#include <filesystem>

#include "plat/com/com.h"
#include "plat/text/text.h"
#include "tarvik/catalog.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace shotscatalog {

// regsvr on the built engine library; false when it failed.
inline bool RegisterEngine(const char* program) {
  auto regsvr = vlmtest::ChildProcess::Spawn(
      {(vlmtest::BinDir() / "regsvr").string(), "/s", (vlmtest::BinDir() / "libtarvik.so").string()});
  if (regsvr.Wait() != 0) {
    std::fprintf(stderr, "%s: the engine could not be registered: %s\n", program, regsvr.output().c_str());
    return false;
  }
  return true;
}

// The engine registered and a new catalog at `path`, open for writing; null when either failed.
inline plat::ComPtr<tarvik::ICatalogDatabase> NewCatalog(const char* program, const std::filesystem::path& path) {
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (!RegisterEngine(program)) return db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK ||
      db->Create(plat::Utf8ToUtf16(path.string()).c_str()) != plat::S_OK) {
    std::fprintf(stderr, "%s: no catalog\n", program);
    db.Reset();
  }
  return db;
}

}  // namespace shotscatalog
