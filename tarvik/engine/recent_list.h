#pragma once
// The recently viewed records of one catalog, newest first, shared by every database object of
// the process that has that catalog open. One process-wide lock guards all lists and their map.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/sync/critical_section.h"

namespace tarvik {

inline constexpr std::size_t kMaxRecentIds = 257;

class CRecentList {
 public:
  std::vector<std::uint32_t> ids;  // newest first, at most kMaxRecentIds
  bool loaded = false;             // filled from the catalog's `recent` stream in this process
  bool stored = true;              // equals what the `recent` stream holds

  // Moves or puts the id at the front, dropping the oldest id of a full list.
  void Touch(std::uint32_t id);
  // False when the id was not in the list.
  bool Remove(std::uint32_t id);
};

// The lock of every list and of the map.
plat::CCriticalSection& RecentListLock();
// The list of a catalog path, created empty on first use. Paths name the same list when they
// name the same file: the key is the absolute, normalized path (Linux paths keep their case).
CRecentList* RecentListFor(const std::string& catalogPath);
// Deletes every list; called once when the library unloads.
void FreeRecentLists();

}  // namespace tarvik
