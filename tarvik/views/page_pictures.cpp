// Record pictures and their page sizes.
#include "views/page_pictures.h"

#include <algorithm>

#include "plat/com/oleauto.h"
#include "views/picture_renderer.h"
#include "vlmimg/jpeg_codec.h"

namespace tarvik {
namespace {
constexpr plat::DWORD kCoversFolderFirst = 2;
}

RecordPicture::RecordPicture(ICatalogRecord* record, const char16_t* name) {
  if (!record) return;
  if (plat::FAILED(record->GetPicture(reinterpret_cast<const plat::WCHAR*>(name), kCoversFolderFirst, &size_, &bytes_))) {
    bytes_ = nullptr;
    size_ = 0;
  }
}

RecordPicture::~RecordPicture() { plat::CoTaskMemFree(bytes_); }

bool IsShowablePicture(const plat::BYTE* bytes, std::size_t size) {
  return bytes && size > 0 &&
         !DecodablePictureType(std::string_view(reinterpret_cast<const char*>(bytes), size)).empty();
}

PictureFit FitPagePicture(const plat::BYTE* bytes, std::size_t size, int requested, bool realSize) {
  const int s = realSize ? requested : std::clamp(requested, kMinPictureSize, kMaxPictureSize);
  int w = 0;
  int h = 0;
  PictureFit fit;
  if (!bytes || !vlmimg::GetJpegSize(bytes, size, &w, &h) || w <= 0 || h <= 0) {
    fit.width = fit.height = realSize ? kRealSizeFallback : s;
    fit.natural = realSize ? plat::TRUE : plat::FALSE;
    return fit;
  }
  if (realSize || (w <= s && h <= s)) {
    fit.width = w;
    fit.height = h;
  } else if (w >= h) {
    fit.width = s;
    fit.height = std::max(1, int(std::int64_t(h) * s / w));
  } else {
    fit.height = s;
    fit.width = std::max(1, int(std::int64_t(w) * s / h));
  }
  fit.natural = (realSize || (fit.width == w && fit.height == h)) ? plat::TRUE : plat::FALSE;
  return fit;
}

bool ParsePictureSizeArgument(const char* text, int* size) {
  if (!text || !*text) return false;
  int value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > kMaxPictureSize) return false;
  }
  if (value < 1) return false;
  *size = value;
  return true;
}

}  // namespace tarvik
