// Storing a picture into an album record, in the record or as a covers-folder file with an
// optional thumbnail in the record.
#include "vlmapi/record_picture.h"

#include <algorithm>
#include <exception>

#include "appservices/api_log.h"
#include "plat/com/hresult.h"
#include "vlmapi/exception_result.h"
#include "plat/ui/message_box.h"
#include "vlmapi/prompts.h"
#include "vlmimg/dib.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmimg/host_app.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/resample.h"

namespace vlmapi {

namespace {

// Flags of the record's picture calls.
constexpr plat::DWORD kPictureAsFile = 1;    // SetPicture: into the covers folder
constexpr plat::DWORD kDeleteFileCopy = 1;   // DeletePicture: the covers-folder file
constexpr plat::DWORD kDeleteStreamCopy = 4; // DeletePicture: the copy inside the record
constexpr plat::HRESULT kStoredInRecordInstead = plat::S_FALSE;  // SetPicture into the covers folder

constexpr int kDefaultJpegQuality = 80;

int ThumbnailJpegQuality() {
  vlmimg::IHostApp* app = GetHostApp();
  const int quality = app ? static_cast<int>(app->Profile().GetProfileInt("Settings", "JpegQuality", kDefaultJpegQuality))
                          : kDefaultJpegQuality;
  return quality >= 10 && quality <= 100 ? quality : kDefaultJpegQuality;
}

// A decoded picture as a bottom-up 24-bit DIB.
struct Picture {
  vlmimg::BITMAPINFO info{};
  vlmimg::DibBits bits;
};

bool PictureFromImage(const QImage& image, Picture* out) {
  if (image.isNull() || !vlmimg::ImageSizeAcceptable(image.width(), image.height(), 3)) return false;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  const int w = rgb.width(), h = rgb.height();
  vlmimg::FillDibHeader(&out->info, w, h, 24);
  const std::size_t stride = vlmimg::DibStride24(w);
  out->bits = std::make_unique<plat::BYTE[]>(stride * std::size_t(h));
  std::fill_n(out->bits.get(), stride * std::size_t(h), plat::BYTE(0));
  for (int y = 0; y < h; ++y) {
    const uchar* src = rgb.constScanLine(y);
    plat::BYTE* dst = out->bits.get() + stride * std::size_t(h - 1 - y);  // bottom row first
    for (int x = 0; x < w; ++x) {
      dst[3 * x + 0] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x + 0];
    }
  }
  return true;
}

bool PictureFromJpeg(const void* bytes, plat::UINT length, Picture* out) {
  if (!bytes || length == 0) return false;
  out->bits = vlmimg::DecodeJpeg(static_cast<const plat::BYTE*>(bytes), length, &out->info);
  return out->bits != nullptr;
}

// The thumbnail's JPEG bytes, or an empty block when it cannot be made.
vlmimg::MallocBytes MakeThumbnail(const Picture& picture, std::size_t* size) {
  int tw = 0, th = 0;
  if (!ThumbnailSize(picture.info.bmiHeader.biWidth, picture.info.bmiHeader.biHeight, &tw, &th)) return nullptr;
  vlmimg::BITMAPINFO small{};
  vlmimg::DibBits bits = vlmimg::ResampleDib(picture.bits.get(), &picture.info, tw, th, &small);
  if (!bits) return nullptr;
  vlmimg::MallocBytes jpeg;
  if (!vlmimg::EncodeDibToJpegMemory(bits.get(), &small, &jpeg, size, ThumbnailJpegQuality())) return nullptr;
  return jpeg;
}

}  // namespace

bool ThumbnailSize(int width, int height, int* thumbWidth, int* thumbHeight) {
  if (width < kThumbnailMinSide || height < kThumbnailMinSide) return false;
  if (width >= height) {
    *thumbWidth = kThumbnailSide;
    *thumbHeight = std::max(1, static_cast<int>(static_cast<long long>(height) * kThumbnailSide / width));
  } else {
    *thumbHeight = kThumbnailSide;
    *thumbWidth = std::max(1, static_cast<int>(static_cast<long long>(width) * kThumbnailSide / height));
  }
  return true;
}

plat::HRESULT StoreRecordPicture(tarvik::ICatalogRecord* record, CSettingsRecord* settings, const void* bytes,
                                 plat::UINT length, const QImage* image, const plat::WCHAR* name, bool* pictureStored) {
  if (pictureStored) *pictureStored = false;
  if (!record || !name) return plat::E_INVALIDARG;
  try {
    auto setting = [&](const char* key, int fallback) {
      return settings ? settings->GetSettingInt("Imaging", key, fallback) : fallback;
    };
    bool toFile = false;
    if (setting("CoverInFiles", 1) != 0) {
      toFile = static_cast<unsigned long long>(length) > static_cast<unsigned long long>(std::max(0, setting("SizeLimit", 0))) * 1024;
    } else if (length > kLargePictureBytes) {
      ShowPromptOnce(kLargePictureInRecordPrompt, plat::MB_ICONEXCLAMATION);
    }

    const plat::HRESULT stored =
        record->SetPicture(name, toFile ? kPictureAsFile : 0, static_cast<const plat::BYTE*>(bytes), length);
    if (plat::FAILED(stored)) return stored;
    if (pictureStored) *pictureStored = true;
    // S_FALSE: the catalog's covers folder cannot exist, so the picture went into the record; it
    // is kept there as a picture stored in the record is.
    if (!toFile || stored == kStoredInRecordInstead) {
      record->DeletePicture(name, kDeleteFileCopy);
      return plat::S_OK;
    }
    if (setting("LeaveThumbs", 0) == 0) {
      record->DeletePicture(name, kDeleteStreamCopy);
      return plat::S_OK;
    }

    Picture picture;
    const bool decoded = image ? PictureFromImage(*image, &picture) : PictureFromJpeg(bytes, length, &picture);
    std::size_t size = 0;
    vlmimg::MallocBytes thumbnail = decoded ? MakeThumbnail(picture, &size) : nullptr;
    if (!thumbnail) {
      // The record's old thumbnail belongs to the picture just replaced.
      qCDebug(lcApi) << "record picture: no thumbnail made; the old one is removed";
      record->DeletePicture(name, kDeleteStreamCopy);
      return plat::E_FAIL;
    }
    record->SetPicture(name, 0, thumbnail.get(), static_cast<plat::ULONG>(size));
    return plat::S_OK;
  } catch (const CFatalDatabaseException&) {
    throw;  // the host handles a catalog it cannot go on with
  } catch (...) {
    return ExceptionToHResult(std::current_exception());
  }
}

}  // namespace vlmapi
