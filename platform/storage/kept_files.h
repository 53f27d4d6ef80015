#pragma once
// Parsed tables kept between openings of a compound file. Reading a large file's directory and
// FAT costs far more than the few sectors a caller then reads, and a catalog is opened and closed
// around every call: a file opened through LoadKept leaves its parsed state here when its last
// object goes (the descriptor and the file's lock go as always, so other processes wait on
// nothing), and the next opening of the same file takes it back when the file is unchanged:
// same device, inode, size, change and modification times, and header sector. A commit by any
// writer of the format rewrites the header sector, so a file another process committed in the
// meantime is parsed again.
#include <memory>

#include "compound_file.h"
#include "file_lock_bytes.h"

namespace plat::stg {

// Opens the compound file in `bytes` (a direct-mode opening); the state parsed at an earlier
// opening of the unchanged file is used again where it is kept.
HRESULT LoadKept(FileLockBytes* bytes, bool writable, std::shared_ptr<CompoundFile>* out);

// How many openings took kept tables, for tests and benchmarks.
unsigned long long KeptFileReuses();

}  // namespace plat::stg
