/*
 * Keeps square cover images in numbered slots for painting, turns field values into column text,
 * and holds a process-wide map of record groups. Lookup tells whether a disc is known, Add
 * converts a bitmap and fills a slot, MarkMissing notes that there is no cover, and Draw paints by
 * the index handed out. indexOfId_, images_ and freeSlots_ change together under one lock: a slot
 * either belongs to one id or is empty and on the free list.
 */
#include "thumbnail_cache.h"

#include <utility>

#include <QPainter>

#include "engine/catalog_server_app.h"
#include "field_codes.h"
#include "plat/com/bstr.h"

namespace tarvik {

using namespace plat;

namespace {

// The bottom-up 24- or 32-bit DIB as a top-down image in the image list's 16-bit colour.
QImage ToListImage(const vlmimg::Bitmap& bitmap) {
  const vlmimg::BITMAPINFOHEADER& h = bitmap.info.bmiHeader;
  const int width = h.biWidth;
  const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const int bytesPerPixel = h.biBitCount / 8;
  // A null image is the refusal, which Add turns into -1.
  if (width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return {};
  // DIB rows are padded to four bytes, so a 24-bit row of 5 pixels takes 16 bytes, not 15. The
  // size check that follows keeps the loop inside the pixel data.
  const std::size_t stride = vlmimg::DibStride(h);
  if (bitmap.bits.size() < stride * static_cast<std::size_t>(height)) return {};
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    // A positive biHeight stores the bottom row first: with height 48, y 0 reads row 47 and y 47
    // reads row 0.
    const int sourceRow = h.biHeight > 0 ? height - 1 - y : y;
    const BYTE* in = bitmap.bits.data() + stride * static_cast<std::size_t>(sourceRow);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Pixels lie in memory as blue, green, red, so in[2] is red; a fourth byte is stepped over.
    for (int x = 0; x < width; ++x, in += bytesPerPixel) out[x] = qRgb(in[2], in[1], in[0]);
  }
  return image.convertToFormat(QImage::Format_RGB16);
}

BOOL SharpenFromProfile() {
  // The profile value disables sharpening, so the answer is inverted: 0, also the fallback passed
  // here, means sharpen.
  return ReadTarvikProfileDword(TRUE, "FailSafe", "DisableUnsharpMask", 0) == 0 ? TRUE : FALSE;
}

}  // namespace

CThumbnailCache::CThumbnailCache(int edge) : CThumbnailCache(edge, SharpenFromProfile()) {}

CThumbnailCache::CThumbnailCache(int edge, BOOL sharpen) : edge_(edge), sharpen_(sharpen) {}

CThumbnailCache::~CThumbnailCache() = default;

void CThumbnailCache::EnsureImageList() {
  // Add calls this with the lock already held, which works because the lock is recursive.
  CriticalSectionGuard guard(lock_);
  if (imageListMade_) return;
  images_.reserve(16);
  imageListMade_ = true;
}

int CThumbnailCache::Lookup(std::uint32_t id) const {
  CriticalSectionGuard guard(lock_);
  auto found = indexOfId_.find(id);
  return found == indexOfId_.end() ? kUnknown : found->second;
}

int CThumbnailCache::Add(std::uint32_t id, const vlmimg::Bitmap* bitmap) {
  if (bitmap == nullptr) return kMissing;
  // Converting and checking before the lock keeps pixel work from holding up painters, and a
  // refused picture leaves the disc's present slot as it was.
  QImage image = ToListImage(*bitmap);
  if (image.isNull() || image.width() != edge_ || image.height() != edge_) return -1;
  CriticalSectionGuard guard(lock_);
  EnsureImageList();
  int index;
  auto known = indexOfId_.find(id);
  if (known != indexOfId_.end() && known->second >= 0) {
    // A disc that already has a slot keeps it, so no slot is lost to a second add.
    index = known->second;
    images_[static_cast<std::size_t>(index)] = std::move(image);
  } else if (freeSlots_.empty()) {
    index = static_cast<int>(images_.size());
    images_.push_back(std::move(image));
  } else {
    // Freed slots are taken from the back: after slots 2 and then 5 were freed, the next new disc
    // gets 5.
    index = freeSlots_.back();
    freeSlots_.pop_back();
    images_[static_cast<std::size_t>(index)] = std::move(image);
  }
  indexOfId_[id] = index;
  return index;
}

void CThumbnailCache::MarkMissing(std::uint32_t id) {
  CriticalSectionGuard guard(lock_);
  // try_emplace leaves an existing entry alone, so its old index can still be read and its slot
  // freed before kMissing overwrites it.
  auto [entry, added] = indexOfId_.try_emplace(id, kMissing);
  if (!added && entry->second >= 0) {
    images_[static_cast<std::size_t>(entry->second)] = QImage();
    freeSlots_.push_back(entry->second);
  }
  entry->second = kMissing;
}

void CThumbnailCache::Invalidate(std::uint32_t id) {
  CriticalSectionGuard guard(lock_);
  auto found = indexOfId_.find(id);
  if (found == indexOfId_.end()) return;
  if (found->second >= 0) {
    // The slot is emptied, not erased from the vector, because erasing would shift the index of
    // every later image.
    images_[static_cast<std::size_t>(found->second)] = QImage();
    freeSlots_.push_back(found->second);
  }
  indexOfId_.erase(found);
}

BOOL CThumbnailCache::Draw(QPainter* painter, int index, int x, int y) const {
  CriticalSectionGuard guard(lock_);
  if (painter == nullptr || index < 0 || static_cast<std::size_t>(index) >= images_.size()) return FALSE;
  const QImage& image = images_[static_cast<std::size_t>(index)];
  // A freed slot is still within range but null, so a stale index draws nothing until the slot is
  // reused.
  if (image.isNull()) return FALSE;
  painter->drawImage(x, y, image);
  return TRUE;
}

QImage CThumbnailCache::Image(int index) const {
  CriticalSectionGuard guard(lock_);
  if (index < 0 || static_cast<std::size_t>(index) >= images_.size()) return {};
  // QImage shares its pixels by reference count, so the copy stays valid after the slot is emptied
  // or refilled.
  return images_[static_cast<std::size_t>(index)];
}

int CThumbnailCache::ImageCount() const {
  CriticalSectionGuard guard(lock_);
  return static_cast<int>(images_.size());
}

std::size_t CThumbnailCache::FreeSlots() const {
  CriticalSectionGuard guard(lock_);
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
  // A second call for the same group replaces its list; nothing is merged.
  g.groups[groupId] = std::move(recordIds);
}

std::vector<std::uint32_t> FindRecordGroup(std::uint32_t groupId) {
  RecordGroups& g = Groups();
  std::lock_guard<std::mutex> guard(g.lock);
  auto found = g.groups.find(groupId);
  // The list is copied under the lock, so a later SetRecordGroup cannot change what the caller
  // holds.
  return found == g.groups.end() ? std::vector<std::uint32_t>() : found->second;
}

// The list controls' page states and host record lists (albumlist/list_ctrl.cpp).
void FreeListControlMaps();

void FreeListControlGlobals() {
  {
    RecordGroups& g = Groups();
    std::lock_guard<std::mutex> guard(g.lock);
    g.groups.clear();
  }
  FreeListControlMaps();
}

}  // namespace tarvik
