#pragma once
// Key handles. A handle is a name (hive + path) with the rights it was opened with, never a
// pointer into a tree, so it survives every re-read of the hive file. Live handles are kept in a
// table so that a closed or made-up handle is answered with ERROR_INVALID_HANDLE; handle values
// are never reused, so a stale handle cannot reach a key opened later.
#include <optional>
#include <string>
#include <vector>

#include "plat/registry/registry.h"

namespace plat {

namespace reg {
enum class Hive { ClassesRoot, CurrentUser, LocalMachine };

// $XDG_CONFIG_HOME/halvorne/<hive>.json, read at each call; ~/.config when the variable is unset
// or not absolute.
std::string HivePath(Hive hive);
// HKLM only when VELMORIN_HKLM_WRITABLE is "1"; the other hives always.
bool HiveWritable(Hive hive);
}  // namespace reg

struct RegKeyHandle {
  reg::Hive hive;
  std::vector<std::string> path;  // key names below the hive's root
  REGSAM access;
  bool predefined;
};

namespace reg {

HKEY AddHandle(Hive hive, std::vector<std::string> path, REGSAM access);
bool RemoveHandle(HKEY key);
// A copy of a live handle's name and rights; nothing for a null, closed or unknown handle.
std::optional<RegKeyHandle> LookupHandle(HKEY key);

}  // namespace reg
}  // namespace plat
