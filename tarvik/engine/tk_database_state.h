#pragma once
// The members of a CTKDatabase, shared by the source files that implement its parts.
#include <cstdint>
#include <ctime>
#include <memory>
#include <unordered_set>
#include <string>
#include <thread>
#include <vector>

#include "engine/artist_dictionary.h"
#include "engine/ignored_words.h"
#include "engine/storage_io.h"
#include "engine/tk_database.h"
#include "plat/sync/sync_handle.h"

namespace tarvik {

struct CTKDatabase::State {
  std::string path;                     // empty: no catalog open
  StgRef<plat::IStorage> root;          // held only while locked
  StgRef<plat::IStorage> cdData;        // held only while locked
  StgRef<plat::IStorage> tempIndex;     // the field indexes of a read-only catalog
  int lockLevel = 0;
  plat::HANDLE mutex = nullptr;         // "Tarvik_lock_mutex", from Open/Create to Close
  bool mutexHeld = false;
  bool readOnly = false;                // once set by a fallback it stays until Close
  std::thread::id creator;
  std::uint32_t sequence = 0;
  std::uint32_t sequenceAtLock = 0;
  std::uint32_t dictGeneration = 1;
  bool dictChanged = false;
  bool distinctQueryActive = false;
  std::string coversFolder;
  bool dictCurrent = false;
  std::unique_ptr<CArtistDictionary> artists;  // null: none loaded
  std::vector<ChangeLogEntry> changeLog;
  bool uncommitted = false;             // something was written since the lock began
  std::vector<CThumbnailCache*> thumbnailCaches;  // owned
  bool syncLoginCached = false;
  std::string syncLogin;
  IgnoredWordList ignoredWords;         // not loaded until first needed
  std::time_t queryStamp = 0;           // set at the start of each distinct-value query
  std::unique_ptr<std::unordered_set<std::uint32_t>> knownIds;  // every record id, at knownIdsSequence
  std::uint32_t knownIdsSequence = 0;
  std::string knownIdsPath;
  plat::HRESULT lastBuildDamage = plat::S_OK;
  int incrementalMismatches = 0;
  int incrementalUpdates = 0;
  std::uint64_t bucketsRead = 0;
};

}  // namespace tarvik
