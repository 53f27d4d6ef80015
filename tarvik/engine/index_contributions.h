#pragma once
// What one album record contributes to one field index.
#include <cstdint>
#include <ctime>
#include <string>

#include "engine/field_index.h"

namespace tarvik {

class CArtistDictionary;
class CCatalogRecord;

// What every contribution of one build or update shares.
struct IndexContext {
  std::time_t stamp = 0;                          // the query's time stamp
  const CArtistDictionary* artists = nullptr;     // sort names for SortArtist, may be null
  std::string variousArtists;                     // the text that replaces a various-artists album's artist
  std::string composerFlagText;                   // the text that replaces a flagged album's composer
};

// The date-added group of a time against the stamp, in local time: 0 the same day, 1 the same
// month, else 122801 - 12 * year - month; 0x7FFFFFFF without a time.
std::int32_t DateAddedGroup(std::int32_t added, std::time_t stamp);

void IndexRecordValues(const IndexContext& ctx, bool hidden, std::uint32_t code, std::uint32_t flags,
                       std::uint32_t kind, CCatalogRecord* record, std::uint32_t id, CFieldIndex* index);

}  // namespace tarvik
