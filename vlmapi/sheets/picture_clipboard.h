#pragma once
// The picture pages' clipboard and drag-and-drop forms. A cover goes out as an image together with
// the suite's own block of its JPEG bytes, "application/x-velmorin-coverimage": a 32-bit
// little-endian byte count n, then the n bytes exactly as the picture control keeps them. The
// block is taken only together with an image. Files go out as "text/uri-list" and, for file
// managers that paste only their own form, "x-special/gnome-copied-files" ("copy", then one URI a
// line); they are taken from either.
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "vlmapi/export.h"
#include "vlmimg/dib.h"

class QMimeData;

namespace vlmapi {

inline constexpr char kCoverImageMimeType[] = "application/x-velmorin-coverimage";
inline constexpr char kCopiedFilesMimeType[] = "x-special/gnome-copied-files";
// Picture files and blocks above this size are refused before they are read: no cover needs more,
// and a picture that size would take several times its size again once decoded.
inline constexpr std::size_t kMaxPictureBytes = std::size_t(64) << 20;

VLMAPI_API QByteArray MakeCoverImageBlock(const vlmimg::BYTE* bytes, unsigned count);

enum class CoverBlockResult {
  kOk,              // the bytes (none for a count of 0)
  kTooShort,        // fewer than the 4 bytes of the count
  kCountBeyondData, // the count names more bytes than the block holds
  kTooLarge,        // beyond kMaxPictureBytes
};
// Copies the block's bytes into a new malloc block. The count is never trusted beyond the data:
// such a block is refused, not read past its end.
VLMAPI_API CoverBlockResult ReadCoverImageBlock(const QByteArray& block, vlmimg::MallocBytes* bytes,
                                                unsigned* count);

// What a copy of the picture puts on the clipboard (the caller owns it until it hands it over):
// the image, our block when there are bytes, and the picture's file when it shows one.
VLMAPI_API QMimeData* MakePictureMimeData(const QImage& image, const vlmimg::BYTE* bytes, unsigned count,
                                          const std::string& file = {});
// Offers local files as a file manager copies them: both file-list forms.
VLMAPI_API void SetCopiedFiles(QMimeData* mime, const std::vector<std::string>& files);

// The local files a clipboard or drop offers, in order (from the URI list, else from the copied
// files form); other URLs are not files.
VLMAPI_API std::vector<std::string> LocalFilesOf(const QMimeData& mime);
// How many entries the offered URL list has, files or not.
VLMAPI_API int OfferedUrlCount(const QMimeData& mime);

}  // namespace vlmapi
