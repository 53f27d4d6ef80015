#pragma once
#include "plat/storage/storage_types.h"

namespace plat::stg {

// Per-sector flags of the allocator (see compound_file.h).
inline constexpr BYTE kCommitted = 1;
inline constexpr BYTE kLive = 2;
inline constexpr BYTE kReserved = 4;  // tables being written by a commit in progress

FILETIME NowFileTime();

}  // namespace plat::stg
