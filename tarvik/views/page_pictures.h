#pragma once
// Pictures on catalog pages: reading a record's picture, the size a page shows it at, and the
// size argument of the picture tags.
#include <cstdint>

#include "plat/types.h"
#include "tarvik/catalog_record_interfaces.h"

namespace tarvik {

// A record picture read with the covers-folder file first; empty when there is none. Owns the
// bytes (CoTaskMem) and frees them.
class RecordPicture {
 public:
  RecordPicture(ICatalogRecord* record, const char16_t* name);
  ~RecordPicture();
  RecordPicture(const RecordPicture&) = delete;
  RecordPicture& operator=(const RecordPicture&) = delete;

  bool empty() const { return !bytes_ || size_ == 0; }
  const plat::BYTE* data() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  plat::BYTE* bytes_ = nullptr;
  plat::ULONG size_ = 0;
};

// True when the picture address would send these bytes (picture_renderer.h): a page shows a
// picture only then, and the theme's own "no cover" otherwise, never a broken image.
bool IsShowablePicture(const plat::BYTE* bytes, std::size_t size);

struct PictureFit {
  int width = 0;
  int height = 0;
  plat::BOOL natural = plat::FALSE;  // shown at the picture's own size
};

inline constexpr int kMinPictureSize = 16;
inline constexpr int kMaxPictureSize = 4096;
inline constexpr int kRealSizeFallback = 170;

// The size to show a picture at for a requested size S: S is clamped to 16..4096 unless the real
// size is asked; a JPEG whose size can be read keeps its size when it fits (or for real size),
// else its larger side becomes S and the other follows in proportion (at least 1); a picture
// whose size cannot be read is shown S x S (170 x 170 for real size).
PictureFit FitPagePicture(const plat::BYTE* bytes, std::size_t size, int requested, bool realSize);

// The one argument of cover(size) and artistphoto(size): decimal digits only, 1..4096.
bool ParsePictureSizeArgument(const char* text, int* size);

}  // namespace tarvik
