#pragma once
// A cheap test whether anything in a hive may have changed: callers that keep what they made of
// registry values (a page's style values) take the stamp before they read the values, and read
// them again only when a later stamp differs.
#include <cstdint>

#include "plat/export.h"
#include "plat/registry/registry.h"

namespace plat {

// The stamp of the hive that holds `key`, as the hive's file is now. It changes whenever the hive
// changed in this process or its file was replaced by another; stamps are never used twice in a
// process, also not by the hives of another configuration folder.
PLAT_API LONG RegGetHiveStamp(HKEY key, std::uint64_t* stamp);

}  // namespace plat
