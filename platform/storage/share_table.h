#pragma once
#include <sys/types.h>

namespace plat::stg {

// The compound files this process holds open, by device and inode. flock already keeps other
// processes (and other descriptors) out; this table makes the rule hold inside the process also
// where flock is emulated per process (network file systems).
class ShareTable {
 public:
  // Exclusive claims exclude every other claim; shared claims exclude only exclusive ones.
  static bool Acquire(dev_t dev, ino_t ino, bool exclusive);
  static void Release(dev_t dev, ino_t ino, bool exclusive);
};

}  // namespace plat::stg
