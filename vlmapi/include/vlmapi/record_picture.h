#pragma once
// Storing a cover or other picture into an album record: in the record, or as a file of the
// covers folder with an optional thumbnail in the record. The catalog's settings (section
// "Imaging") decide: "CoverInFiles" (default 1) with "SizeLimit" (kilobytes, default 0) chooses
// the file for pictures above the limit; "LeaveThumbs" (default 0) keeps a 170-pixel thumbnail in
// the record beside a file. The thumbnail's JPEG quality is the host's profile value
// Settings\JpegQuality (10..100, else 80).
#include <QImage>

#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

// The prompt shown (once, until silenced) before a picture above 64 KB goes into the record.
inline constexpr plat::UINT kLargePictureInRecordPrompt = 5699;
inline constexpr plat::UINT kLargePictureBytes = 65536;
// Thumbnails are made for pictures whose both sides reach kThumbnailMinSide; their longer side
// becomes kThumbnailSide.
inline constexpr int kThumbnailMinSide = 200;
inline constexpr int kThumbnailSide = 170;

// Stores `length` JPEG bytes as the picture `name` of the record. `image` (may be null) is the
// same picture already decoded; without it the bytes are decoded when a thumbnail is wanted.
// Answers the record's result of the main store; E_FAIL when a thumbnail was wanted and could not
// be made (the picture itself stays stored). Whenever no thumbnail is written, an older one in
// the record is removed, so an old cover never shows beside a new one. With covers in files, a
// catalog whose covers folder cannot exist (its name too long for "<stem>_covers") keeps the
// picture in the record, as with covers in the record. *pictureStored (when given) tells whether
// the picture itself is now the record's, also when the answer is E_FAIL for a thumbnail that
// could not be made (a picture below kThumbnailMinSide): the record then has a change to save.
VLMAPI_API plat::HRESULT StoreRecordPicture(tarvik::ICatalogRecord* record, CSettingsRecord* settings,
                                            const void* bytes, plat::UINT length, const QImage* image,
                                            const plat::WCHAR* name, bool* pictureStored = nullptr);

// The thumbnail's size for a picture: the longer side kThumbnailSide, the other in proportion
// (integer division, at least 1). False when a side is below kThumbnailMinSide.
VLMAPI_API bool ThumbnailSize(int width, int height, int* thumbWidth, int* thumbHeight);

}  // namespace vlmapi
