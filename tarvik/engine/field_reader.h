#pragma once
// Reading single fields of a record with defaults, the key that groups albums into multi-disc
// sets, the track test of a credit, and the process-wide cache of rendered rating images.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarvik/catalog_record_interfaces.h"
#include "vlmimg/credits.h"

namespace tarvik {

// Wraps a record pointer it does not own: it adds no reference; the caller releases the record.
class CFieldReader {
 public:
  explicit CFieldReader(ICatalogRecord* record) : record_(record) {}

  // The field as a 32-bit integer; the default when it is absent or does not convert.
  int GetInt(std::uint32_t code, int index, int defaultValue) const;
  // The field as text; the default when it is absent or does not convert.
  std::string& GetText(std::string& out, std::uint32_t code, int index, const char* defaultText) const;

  ICatalogRecord* Record() const { return record_; }

 private:
  ICatalogRecord* record_;
};

// The hash of "Artist|Composer|Title|Format" (a missing Format replaced by "|" and the decimal
// TotalInSet); albums with equal keys belong to one multi-disc set.
std::uint32_t HashVolumeSetKey(const CFieldReader& reader);

// TRUE when the 0-based track is in the credit's track set; for a credit without a track set,
// TRUE when `emptyCovers` is non-zero, else the credit's all-tracks mark.
plat::BOOL CreditCoversTrack(const vlmimg::CCredit& credit, int track, plat::BOOL emptyCovers);

// Rendered rating images, shared by every view in the process and kept until library exit.
struct ResourceImageKey {
  int rating;  // 0 to 10 half stars
  int height;  // pixels
  bool operator==(const ResourceImageKey&) const = default;
};
using ResourceImage = std::shared_ptr<const std::vector<std::uint8_t>>;
ResourceImage FindResourceImage(const ResourceImageKey& key);
void StoreResourceImage(const ResourceImageKey& key, ResourceImage image);
// Frees the cache; called once at library exit.
void FreeResourceImageCache();

}  // namespace tarvik
