#pragma once
// Helpers shared by the registry tests: typed writes and reads through the Win32-shaped calls,
// and the hive files' place.
#include <filesystem>
#include <string>
#include <vector>

#include "plat/registry/registry.h"

namespace regtest {

std::filesystem::path HiveDir();  // $XDG_CONFIG_HOME/halvorne
std::filesystem::path HiveFile(const char* name);

// Creates (or opens) HKCU\path with all rights; fails the test on an error.
plat::HKEY CreateKey(plat::HKEY root, const char* path);
void SetBytes(plat::HKEY key, const char* name, plat::DWORD type, const std::string& bytes);
void SetSz(plat::HKEY key, const char* name, const std::string& text);
void SetDword(plat::HKEY key, const char* name, plat::DWORD value);
// Reads a value's raw bytes; "" with the error in *result on failure.
std::string QueryBytes(plat::HKEY key, const char* name, plat::DWORD* type = nullptr, plat::LONG* result = nullptr);
std::vector<std::string> EnumKeys(plat::HKEY key);
std::vector<std::string> EnumValueNames(plat::HKEY key);

}  // namespace regtest
