#pragma once
// The small named images of the pages (rating stars), rendered once per name, background colour
// and format and then served from memory for the life of the library. Shared by every request
// worker of the process; every call takes the cache's one lock. Entries are never replaced: the
// first image stored under a key stays (two workers that render the same key at once keep the
// first one's bytes). Free empties the cache at library exit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

struct ResourceImageCacheKey {
  std::string name;     // as the URL wrote it: case matters
  std::uint32_t color;  // 0x00BBGGRR
  bool jpeg;
  bool operator==(const ResourceImageCacheKey&) const = default;
};

class CResourceImageCache {
 public:
  using Image = std::shared_ptr<const std::string>;

  // The cached bytes, or null.
  static Image Find(const ResourceImageCacheKey& key);
  // Stores the bytes unless the key is there already; returns what the cache holds for the key.
  static Image Store(const ResourceImageCacheKey& key, std::string bytes);
  static std::size_t Size();
  // Frees every image (library exit).
  static void Free();
  // Creates the cache's static state now, so that it outlives objects made later whose
  // destructors free it.
  static void Touch();
};

}  // namespace tarvik
