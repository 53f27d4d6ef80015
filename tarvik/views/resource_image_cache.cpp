/*
 * Keeps finished image bytes in one process-wide map, which a single mutex guards in each access.
 * A caller tries Find first and, on null, renders the image and passes it to Store, then goes on
 * with the pointer Store returns, since another thread may have stored its own bytes in between.
 */
#include "views/resource_image_cache.h"

#include <functional>
#include <mutex>
#include <unordered_map>

namespace tarvik {

namespace {

struct KeyHash {
  std::size_t operator()(const ResourceImageCacheKey& key) const noexcept {
    // Equal keys must hash alike; collisions merely cost time, as operator== decides. The format
    // bit lands above a 24-bit colour, adding 0x1000000 for JPEG.
    return std::hash<std::string>()(key.name) + key.color + (static_cast<std::size_t>(key.jpeg) << 24);
  }
};

struct Cache {
  std::mutex lock;
  std::unordered_map<ResourceImageCacheKey, CResourceImageCache::Image, KeyHash> images;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

}  // namespace

CResourceImageCache::Image CResourceImageCache::Find(const ResourceImageCacheKey& key) {
  Cache& cache = TheCache();
  std::lock_guard guard(cache.lock);
  auto found = cache.images.find(key);
  return found == cache.images.end() ? nullptr : found->second;
}

CResourceImageCache::Image CResourceImageCache::Store(const ResourceImageCacheKey& key, std::string bytes) {
  Cache& cache = TheCache();
  std::lock_guard guard(cache.lock);
  auto [where, inserted] = cache.images.try_emplace(key, nullptr);
  if (inserted) where->second = std::make_shared<const std::string>(std::move(bytes));
  return where->second;
}

std::size_t CResourceImageCache::Size() {
  Cache& cache = TheCache();
  std::lock_guard guard(cache.lock);
  return cache.images.size();
}

void CResourceImageCache::Free() {
  Cache& cache = TheCache();
  std::lock_guard guard(cache.lock);
  // Drops just the map's references: an image a caller still holds lives until that pointer goes.
  cache.images.clear();
}

void CResourceImageCache::Touch() { (void)TheCache(); }

}  // namespace tarvik
