#pragma once
// The SQLite side of the benchmarks: statements whose failure ends the run, since nothing after
// them could be timed fairly, and the BLOB that holds an album's fields in a row of its own.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vlmbench {

inline void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// One field of an album as every side of a benchmark decodes it: a text or a number.
struct BlobField {
  std::uint32_t code;
  bool text;
  std::string s;
  int n;
};

// Every field in one BLOB: per field u32 code, u8 kind (0 number, 1 text), then an i32, or a u32
// length and the text bytes; little-endian, as simple as a developer would write it.
inline void EncodeBlob(const std::vector<BlobField>& fields, std::string* blob) {
  blob->clear();
  auto u32 = [&](std::uint32_t v) { blob->append(reinterpret_cast<const char*>(&v), 4); };
  for (const BlobField& f : fields) {
    u32(f.code);
    blob->push_back(f.text ? 1 : 0);
    if (f.text) {
      u32(static_cast<std::uint32_t>(f.s.size()));
      blob->append(f.s);
    } else {
      u32(static_cast<std::uint32_t>(f.n));
    }
  }
}

// Checked as a careful decoder must: a damaged BLOB never reads past its end.
inline bool DecodeBlob(const unsigned char* p, std::size_t size, std::vector<BlobField>* out) {
  out->clear();
  const unsigned char* end = p + size;
  auto u32 = [&](std::uint32_t* v) {
    if (end - p < 4) return false;
    std::memcpy(v, p, 4);
    p += 4;
    return true;
  };
  while (p < end) {
    BlobField f{};
    if (!u32(&f.code) || p == end) return false;
    f.text = *p++ == 1;
    std::uint32_t v = 0;
    if (!u32(&v)) return false;
    if (f.text) {
      if (static_cast<std::size_t>(end - p) < v) return false;
      f.s.assign(reinterpret_cast<const char*>(p), v);
      p += v;
    } else {
      f.n = static_cast<int>(v);
    }
    out->push_back(std::move(f));
  }
  return true;
}

// Steps a statement of names to its end, copying each name out, as the engine hands out each name
// in its own string; the statement is reset for its next use.
inline int CopyNames(sqlite3_stmt* st) {
  int rows = 0;
  long sum = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string name(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                           static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    sum += static_cast<long>(name.size());
    ++rows;
  }
  sqlite3_reset(st);
  benchmark::DoNotOptimize(sum);
  return rows;
}

}  // namespace vlmbench
