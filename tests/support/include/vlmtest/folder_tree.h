#pragma once
// A folder's whole content as a value, for tests that compare a folder before and after.
#include <filesystem>
#include <map>
#include <string>

#include "vlmtest/temp_env.h"

namespace vlmtest {

// Every file and folder under a folder, by path relative to it: a file's bytes, or "<folder>";
// nothing for a folder that does not exist.
inline std::map<std::string, std::string> FolderTree(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(entry.path(), root).string();
    out[rel] = entry.is_directory() ? std::string("<folder>") : ReadFile(entry.path());
  }
  return out;
}

}  // namespace vlmtest
