#include "thumbnail_cache.h"

#include <utility>

#include "field_codes.h"
#include "plat/com/bstr.h"

namespace tarvik {

using namespace plat;

CThumbnailCache::CThumbnailCache(int size) : size_(size) {}

CThumbnailCache::~CThumbnailCache() = default;

void CThumbnailCache::Store(std::uint32_t id, Thumbnail image) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = slotOfId_.find(id);
  if (found != slotOfId_.end()) {
    slots_[found->second] = std::move(image);
    return;
  }
  std::size_t slot;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
    slots_[slot] = std::move(image);
  } else {
    slot = slots_.size();
    slots_.push_back(std::move(image));
  }
  slotOfId_.emplace(id, slot);
}

Thumbnail CThumbnailCache::Find(std::uint32_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = slotOfId_.find(id);
  return found == slotOfId_.end() ? nullptr : slots_[found->second];
}

void CThumbnailCache::Invalidate(std::uint32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = slotOfId_.find(id);
  if (found == slotOfId_.end()) return;
  slots_[found->second].reset();
  freeSlots_.push_back(found->second);
  slotOfId_.erase(found);
}

std::size_t CThumbnailCache::FreeSlots() const {
  std::lock_guard<std::mutex> guard(lock_);
  return freeSlots_.size();
}

BOOL VariantToFieldText(std::uint32_t code, const VARIANT& value, std::string& out) {
  switch (value.vt) {
    case VT_EMPTY:
      out = code == kFieldRating ? "0" : "";
      return 0;
    case VT_I4:
      out = std::to_string(value.lVal);
      return 1;
    case VT_BSTR:
      out = BstrToUtf8(value.bstrVal);
      return 1;
    default:
      out = "?";
      return 1;
  }
}

namespace {

struct RecordGroups {
  std::mutex lock;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> groups;
};

RecordGroups& Groups() {
  static RecordGroups groups;
  return groups;
}

}  // namespace

void SetRecordGroup(std::uint32_t groupId, std::vector<std::uint32_t> recordIds) {
  RecordGroups& g = Groups();
  std::lock_guard<std::mutex> guard(g.lock);
  g.groups[groupId] = std::move(recordIds);
}

std::vector<std::uint32_t> FindRecordGroup(std::uint32_t groupId) {
  RecordGroups& g = Groups();
  std::lock_guard<std::mutex> guard(g.lock);
  auto found = g.groups.find(groupId);
  return found == g.groups.end() ? std::vector<std::uint32_t>() : found->second;
}

void FreeListControlGlobals() {
  RecordGroups& g = Groups();
  std::lock_guard<std::mutex> guard(g.lock);
  g.groups.clear();
}

}  // namespace tarvik
