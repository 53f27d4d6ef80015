#pragma once
// The per-edge cache of cover thumbnails that a database object keeps for its list controls, the
// text form of a field value in list columns, and the list control's process-wide record groups.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <QImage>

#include "plat/com/oleauto.h"
#include "plat/sync/critical_section.h"
#include "plat/types.h"
#include "vlmimg/dib.h"

class QPainter;

namespace tarvik {

// The cover thumbnails of one edge that a database object keeps for all list controls on its pages.
// The database's loader threads add to it, the window threads draw from it and the engine drops
// a disc when its record or picture goes, so every operation holds the cache's lock; painting
// holds it across a whole walk of cells through Lock().
class CThumbnailCache {
 public:
  // Lookup's answer for a disc known to have no usable cover; -1 means "not in the cache".
  static constexpr int kMissing = -2;
  static constexpr int kUnknown = -1;

  // Empty; the sharpen flag comes from FailSafe\DisableUnsharpMask of the library's profile.
  explicit CThumbnailCache(int edge);
  CThumbnailCache(int edge, plat::BOOL sharpen);
  virtual ~CThumbnailCache();
  CThumbnailCache(const CThumbnailCache&) = delete;
  CThumbnailCache& operator=(const CThumbnailCache&) = delete;

  int Edge() const { return edge_; }
  plat::BOOL Sharpen() const { return sharpen_; }

  // Only the database object changes this count of the list controls using the cache.
  int m_refs = 0;

  // Makes the image list on first need.
  void EnsureImageList();
  // The image index (>= 0) of a disc, kMissing, or kUnknown.
  int Lookup(std::uint32_t id) const;
  // Stores an edge x edge picture for the disc (in the last freed slot when there is one, else
  // appended) and answers its index; kMissing without a bitmap, and -1 for a bitmap of another
  // size (the disc stays unknown). The bitmap stays the caller's.
  int Add(std::uint32_t id, const vlmimg::Bitmap* bitmap);
  // Records that the disc has no usable cover; a slot it had is freed.
  void MarkMissing(std::uint32_t id);
  // Forgets the disc so that the next loader reads its picture again; a slot it had is freed.
  void Invalidate(std::uint32_t id);

  // Draws image `index` with its top-left corner at (x, y); FALSE for an index without image.
  plat::BOOL Draw(QPainter* painter, int index, int x, int y) const;
  // A copy of image `index` (a null image when there is none).
  QImage Image(int index) const;
  int ImageCount() const;
  std::size_t FreeSlots() const;

  // The lock every operation takes; recursive, so a painter holding it may call the above.
  plat::CCriticalSection& Lock() const { return lock_; }

 private:
  const int edge_;
  std::vector<QImage> images_;  // the image list: stable indexes, freed slots reused last first
  bool imageListMade_ = false;
  std::unordered_map<std::uint32_t, int> indexOfId_;
  mutable plat::CCriticalSection lock_;
  std::vector<int> freeSlots_;
  plat::BOOL sharpen_;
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
