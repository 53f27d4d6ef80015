#pragma once
// The per-size cache of cover thumbnails that a database object keeps for its list controls, the
// text form of a field value in list columns, and the list control's process-wide record groups.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/com/oleauto.h"
#include "plat/types.h"

namespace tarvik {

// A thumbnail's bytes (a DIB as the imaging functions make it); shared with whoever draws it.
using Thumbnail = std::shared_ptr<const std::vector<std::uint8_t>>;

class CThumbnailCache {
 public:
  explicit CThumbnailCache(int size);
  virtual ~CThumbnailCache();
  CThumbnailCache(const CThumbnailCache&) = delete;
  CThumbnailCache& operator=(const CThumbnailCache&) = delete;

  // The thumbnail size in pixels.
  int Size() const { return size_; }

  // Only the database object changes this count of the list controls using the cache.
  int m_refs = 0;

  // Puts the image of a record into a slot (a free one when there is one) and maps the id to it.
  void Store(std::uint32_t id, Thumbnail image);
  // The image of a record, or null.
  Thumbnail Find(std::uint32_t id) const;
  // Forgets the id and frees its slot, so that the next request loads the picture again; an id
  // the cache does not hold changes nothing.
  void Invalidate(std::uint32_t id);
  // Slots currently on the free list.
  std::size_t FreeSlots() const;

 private:
  const int size_;
  mutable std::mutex lock_;
  std::unordered_map<std::uint32_t, std::size_t> slotOfId_;
  std::vector<Thumbnail> slots_;
  std::vector<std::size_t> freeSlots_;
};

// A field value as list-column text: VT_I4 in decimal, VT_BSTR unchanged, any other non-empty type
// "?" (TRUE); VT_EMPTY "0" for Rating and "" otherwise (FALSE).
plat::BOOL VariantToFieldText(std::uint32_t code, const plat::VARIANT& value, std::string& out);

// The list control's record groups: which records a grouped row stands for.
void SetRecordGroup(std::uint32_t groupId, std::vector<std::uint32_t> recordIds);
std::vector<std::uint32_t> FindRecordGroup(std::uint32_t groupId);
// Frees the groups; called once at library exit.
void FreeListControlGlobals();

}  // namespace tarvik
