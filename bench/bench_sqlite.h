#pragma once
// The SQLite side of the benchmarks: statements whose failure ends the run, since nothing after
// them could be timed fairly.
#include <sqlite3.h>

#include <cstdlib>

namespace vlmbench {

inline void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

}  // namespace vlmbench
