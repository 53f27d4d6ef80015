#pragma once
// An outside view of catalog files for the engine's tests (python3-olefile), and little-endian
// byte builders for fixtures written by hand from the layouts.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace enginetest {

// Element path ("root", "cd_data/0A3-") -> bytes; storages map to "<storage>".
std::map<std::string, std::string> DumpCatalog(const std::filesystem::path& file);

std::string U16(std::uint16_t v);
std::string U32(std::uint32_t v);
std::string Hex(const std::string& bytes);

}  // namespace enginetest
