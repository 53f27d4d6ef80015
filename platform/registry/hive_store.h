#pragma once
// One hive file with its cache, its lock file and its damaged-file handling.
//
// Reads use the tree cached from the file while the file is unchanged. The file the cache came
// from is held open, so its inode number cannot be reused by a later file and a change of inode
// always shows a replacement. Changes lock "<file>.lock" (flock, exclusive), re-read the file when
// it changed, apply the one change, write "<file>.tmp.*", fsync it and rename it over the file.
// Lock order: the store's mutex, then the lock file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "plat/types.h"
#include "reg_tree.h"

namespace plat::reg {

class HiveStore {
 public:
  // The process-wide store of the file at path (one per path, so a test that changes
  // XDG_CONFIG_HOME meets a fresh one).
  static std::shared_ptr<HiveStore> ForPath(const std::string& path);

  explicit HiveStore(std::string path);
  ~HiveStore();
  HiveStore(const HiveStore&) = delete;
  HiveStore& operator=(const HiveStore&) = delete;

  using Reader = std::function<LONG(const RegNode& root)>;
  // A writer either changes the tree and sets *changed, or leaves it as it was.
  using Writer = std::function<LONG(RegNode& root, bool* changed)>;

  // ERROR_BADDB when the file turned out damaged (it is moved aside first); else the reader's answer.
  LONG Read(const Reader& reader);
  // As Read; ERROR_REGISTRY_IO_FAILED when the file cannot be locked or written (nothing changes).
  LONG Modify(const Writer& writer);
  // As Read, answering the stamp of the cached tree: a new one whenever the tree is replaced or
  // changed (plat/registry/hive_stamp.h).
  LONG Stamp(std::uint64_t* stamp);

  const std::string& path() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::reg
