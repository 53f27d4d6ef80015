#include "field_reader.h"

#include <mutex>
#include <utility>

#include "field_codes.h"
#include "plat/com/bstr.h"
#include "plat/com/variant.h"

namespace tarvik {

using namespace plat;

int CFieldReader::GetInt(std::uint32_t code, int index, int defaultValue) const {
  Variant value;
  if (!record_ || FAILED(record_->GetField(code, index, &value))) return defaultValue;
  if (FAILED(value.ChangeType(VT_I4))) return defaultValue;
  return value.lVal;
}

std::string& CFieldReader::GetText(std::string& out, std::uint32_t code, int index, const char* defaultText) const {
  Variant value;
  if (record_ && SUCCEEDED(record_->GetField(code, index, &value)) && SUCCEEDED(value.ChangeType(VT_BSTR))) {
    out = BstrToUtf8(value.bstrVal);
  } else {
    out = defaultText ? defaultText : "";
  }
  return out;
}

std::uint32_t HashVolumeSetKey(const CFieldReader& reader) {
  std::string artist, composer, title, format;
  reader.GetText(artist, kFieldArtist, 0, "");
  reader.GetText(composer, kFieldComposer, 0, "");
  reader.GetText(title, kFieldTitle, 0, "");
  Variant stored;
  ICatalogRecord* record = reader.Record();
  if (record && SUCCEEDED(record->GetField(kFieldFormat, 0, &stored))) {
    reader.GetText(format, kFieldFormat, 0, "");
  } else {
    format = "|" + std::to_string(reader.GetInt(kFieldTotalInSet, 0, 0));
  }
  return HashFieldName(artist + "|" + composer + "|" + title + "|" + format);
}

BOOL CreditCoversTrack(const vlmimg::CCredit& credit, int track, BOOL emptyCovers) {
  if (credit.tracks.empty()) return emptyCovers ? 1 : (credit.allTracks ? 1 : 0);
  for (WORD t : credit.tracks)
    if (static_cast<int>(t) == track) return 1;
  return 0;
}

namespace {

struct ResourceImageCache {
  std::mutex lock;
  std::vector<std::pair<ResourceImageKey, ResourceImage>> images;
};

ResourceImageCache& ImageCache() {
  static ResourceImageCache cache;
  return cache;
}

}  // namespace

ResourceImage FindResourceImage(const ResourceImageKey& key) {
  ResourceImageCache& cache = ImageCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  for (const auto& [k, image] : cache.images)
    if (k == key) return image;
  return nullptr;
}

void StoreResourceImage(const ResourceImageKey& key, ResourceImage image) {
  ResourceImageCache& cache = ImageCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  for (auto& [k, stored] : cache.images) {
    if (k == key) {
      stored = std::move(image);
      return;
    }
  }
  cache.images.emplace_back(key, std::move(image));
}

void FreeResourceImageCache() {
  ResourceImageCache& cache = ImageCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  cache.images.clear();
  cache.images.shrink_to_fit();
}

}  // namespace tarvik
