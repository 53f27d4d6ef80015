#pragma once
// Helpers of multi-disc sets that other parts of the catalog share.
#include <string>
#include <vector>

#include "tarvik/catalog_record_interfaces.h"

namespace tarvik {

// The record's artist names: the pieces of its artists list (0x403572B4) that are neither empty
// nor begin with a TAB, each cut at its first TAB; without a list, its Artist text.
std::vector<std::string> CollectArtistNames(ICatalogRecord* record);

}  // namespace tarvik
