/*
 * Counts claims per device and inode in one process-wide map, guarded by one mutex. Each
 * successful Acquire needs one Release with the same exclusive flag, since the flag selects which
 * claim is dropped.
 */
#include "share_table.h"

#include <map>
#include <mutex>
#include <utility>

namespace plat::stg {

namespace {

struct Claims {
  int shared = 0;
  bool exclusive = false;
};

std::mutex& TableMutex() {
  static std::mutex m;
  return m;
}

std::map<std::pair<dev_t, ino_t>, Claims>& Table() {
  static std::map<std::pair<dev_t, ino_t>, Claims> t;
  return t;
}

}  // namespace

bool ShareTable::Acquire(dev_t dev, ino_t ino, bool exclusive) {
  std::lock_guard<std::mutex> lock(TableMutex());
  // A new entry holds no claims and is never refused, so a refusal leaves no empty entry behind.
  Claims& c = Table()[{dev, ino}];
  if (c.exclusive || (exclusive && c.shared > 0)) return false;
  if (exclusive)
    c.exclusive = true;
  else
    ++c.shared;
  return true;
}

void ShareTable::Release(dev_t dev, ino_t ino, bool exclusive) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = Table().find({dev, ino});
  if (it == Table().end()) return;
  if (exclusive)
    it->second.exclusive = false;
  else if (it->second.shared > 0)
    --it->second.shared;
  if (!it->second.exclusive && it->second.shared == 0) Table().erase(it);
}

}  // namespace plat::stg
