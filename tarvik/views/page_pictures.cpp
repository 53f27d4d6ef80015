// Record pictures and their page sizes.
#include "views/page_pictures.h"

#include <algorithm>
#include <iterator>

#include "plat/com/oleauto.h"
#include "plat/storage/storage_types.h"
#include "views/picture_renderer.h"
#include "vlmimg/jpeg_codec.h"

namespace tarvik {
namespace {
constexpr plat::DWORD kCoversFolderFirst = 2;
constexpr plat::DWORD kStoredFirst = 0;
}

RecordPicture::RecordPicture(ICatalogRecord* record, const char16_t* name, bool large, const Judge& judge) {
  if (!record) {
    result_ = plat::E_INVALIDARG;
    return;
  }
  Read(
      [&](plat::DWORD flags, plat::BYTE** bytes, plat::ULONG* size) {
        // GetPicture takes the size before the bytes, the reverse of FormReader's order.
        return record->GetPicture(reinterpret_cast<const plat::WCHAR*>(name), flags, size, bytes);
      },
      large, judge);
}

RecordPicture::RecordPicture(const FormReader& read, bool large, const Judge& judge) { Read(read, large, judge); }

RecordPicture::~RecordPicture() { plat::CoTaskMemFree(bytes_); }

// Leaves result_ alone, so after a handover result() still says S_OK while empty() is true.
plat::BYTE* RecordPicture::Release() {
  plat::BYTE* bytes = bytes_;
  bytes_ = nullptr;
  size_ = 0;
  return bytes;
}

void RecordPicture::Read(const FormReader& read, bool large, const Judge& judge) {
  // Each form's read falls back to the other place when its own has nothing, so a read that fails
  // fails for both: only a form that was read and refused sends us to the other.
  const plat::DWORD forms[] = {large ? kCoversFolderFirst : kStoredFirst, large ? kStoredFirst : kCoversFolderFirst};
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    plat::BYTE* bytes = nullptr;
    plat::ULONG size = 0;
    const plat::HRESULT hr = read(forms[i], &bytes, &size);
    if (plat::FAILED(hr)) {
      // A failed read may still have set the pointer; freeing null does nothing.
      plat::CoTaskMemFree(bytes);
      // Only the first read's own code is passed on. By the second read the first form was read
      // and refused, so a failure there counts as no picture.
      result_ = i == 0 ? hr : plat::STG_E_FILENOTFOUND;
      return;
    }
    // A judge replaces IsShowablePicture together with its null and zero-size check, so it must
    // cope with a read that succeeded without bytes.
    if (judge ? judge(forms[i], bytes, size) : IsShowablePicture(bytes, size)) {
      bytes_ = bytes;
      size_ = size;
      result_ = plat::S_OK;
      return;
    }
    plat::CoTaskMemFree(bytes);
  }
  result_ = plat::STG_E_FILENOTFOUND;
}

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
    // At s = 500, 3000x2000 becomes 500x333, and 5000x3 would get height 0 but for the minimum of
    // 1. The product is 64-bit so that it cannot overflow before the division.
    fit.height = std::max(1, int(std::int64_t(h) * s / w));
  } else {
    fit.height = s;
    fit.width = std::max(1, int(std::int64_t(w) * s / h));
  }
  fit.natural = (realSize || (fit.width == w && fit.height == h)) ? plat::TRUE : plat::FALSE;
  return fit;
}

// Leaves *size untouched on failure. Sizes 1 to 15 pass here, and FitPagePicture raises them to 16
// unless the real size is asked.
bool ParsePictureSizeArgument(const char* text, int* size) {
  if (!text || !*text) return false;
  int value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Checked after each digit, so value is at most 4096 before the next multiplication and a long
    // run of digits cannot overflow it.
    if (value > kMaxPictureSize) return false;
  }
  if (value < 1) return false;
  *size = value;
  return true;
}

}  // namespace tarvik
