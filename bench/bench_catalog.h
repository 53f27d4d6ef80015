#pragma once
// Catalog files for the benchmarks that time the engine against other stores.
#include <cstdlib>
#include <filesystem>

#include "bench_files.h"
#include "engine/tk_database.h"

namespace vlmbench {

// A new, empty catalog at `file` (an older file there is removed first), open and held by the one
// reference it comes with. A catalog that cannot be made ends the run: nothing could be timed.
inline tarvik::CTKDatabase* NewCatalogFile(const std::filesystem::path& file) {
  auto* db = new tarvik::CTKDatabase();
  db->AddRef();
  std::filesystem::remove(file);
  if (plat::FAILED(db->Create(file.string()))) std::abort();
  return db;
}

}  // namespace vlmbench
