#pragma once
// An outside view of catalog files for the engine's tests (python3-olefile). Fixtures written by
// hand from the layouts join the little-endian pieces of plat/bytes.h (Le16Bytes, Le32Bytes).
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "plat/bytes.h"

namespace enginetest {

// Element path ("root", "cd_data/0A3-") -> bytes; storages map to "<storage>".
std::map<std::string, std::string> DumpCatalog(const std::filesystem::path& file);

std::string Hex(const std::string& bytes);

using plat::Le16Bytes;
using plat::Le32Bytes;

// One entry of a record bucket's directory: the record's id and flags.
inline std::string BucketEntry(std::uint32_t id, std::uint32_t flags = 0) {
  return Le32Bytes(id) + Le32Bytes(1) + Le32Bytes(flags) + Le32Bytes(0);
}

}  // namespace enginetest
