#pragma once
// Pictures on catalog pages: reading a record's picture, the size a page shows it at, and the
// size argument of the picture tags.
#include <cstdint>
#include <functional>

#include "plat/types.h"
#include "tarvik/catalog_record_interfaces.h"

namespace tarvik {

// The picture of a record as pages show it and its address sends it. A record may keep a picture
// in two forms: the covers-folder file (the large form, read first for a page's look at the
// picture and for requests above kSmallPictureEdge) and the picture stored in the catalog (the
// small form, read first for smaller requests): GetPicture's flags 2 and 0. A form that would be
// refused (IsShowablePicture) gives way to the other, so that a page's picture condition, its
// markup and the picture's address agree on whether there is a picture at every size. Empty when
// neither form can be shown. A reader with a stricter judge (a site, which needs a picture's pixels
// for its files) gives way by that judge instead. Owns the bytes (CoTaskMem) and frees them.
class RecordPicture {
 public:
  // Reads one form: flags and bytes as ICatalogRecord::GetPicture.
  using FormReader = std::function<plat::HRESULT(plat::DWORD flags, plat::BYTE** bytes, plat::ULONG* size)>;
  // Whether the bytes read with `flags` may be shown; empty: IsShowablePicture.
  using Judge = std::function<bool(plat::DWORD flags, const plat::BYTE* bytes, std::size_t size)>;

  RecordPicture(ICatalogRecord* record, const char16_t* name, bool large = true, const Judge& judge = {});
  RecordPicture(const FormReader& read, bool large, const Judge& judge = {});
  ~RecordPicture();
  RecordPicture(const RecordPicture&) = delete;
  RecordPicture& operator=(const RecordPicture&) = delete;

  bool empty() const { return !bytes_ || size_ == 0; }
  const plat::BYTE* data() const { return bytes_; }
  std::size_t size() const { return size_; }
  // S_OK with a picture; else the failure of the first read, or STG_E_FILENOTFOUND when what was
  // read cannot be shown.
  plat::HRESULT result() const { return result_; }
  // Hands the bytes over (free them with CoTaskMemFree); the object is empty afterwards.
  plat::BYTE* Release();

 private:
  void Read(const FormReader& read, bool large, const Judge& judge);

  plat::BYTE* bytes_ = nullptr;
  plat::ULONG size_ = 0;
  plat::HRESULT result_ = plat::S_OK;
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
