#include "sheets/picture_clipboard.h"

#include <cstring>

#include <QMimeData>
#include <QUrl>

#include "plat/bytes.h"

namespace vlmapi {

namespace {
constexpr int kCountBytes = 4;
}  // namespace

QByteArray MakeCoverImageBlock(const vlmimg::BYTE* bytes, unsigned count) {
  QByteArray block(kCountBytes, '\0');
  plat::StoreLe32(block.data(), count);
  if (bytes && count) block.append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
  return block;
}

CoverBlockResult ReadCoverImageBlock(const QByteArray& block, vlmimg::MallocBytes* bytes, unsigned* count) {
  if (block.size() < kCountBytes) return CoverBlockResult::kTooShort;
  const auto* data = reinterpret_cast<const unsigned char*>(block.constData());
  const std::uint32_t n = plat::LoadLe32(data);
  if (n > static_cast<std::uint64_t>(block.size() - kCountBytes)) return CoverBlockResult::kCountBeyondData;
  if (n > kMaxPictureBytes) return CoverBlockResult::kTooLarge;
  vlmimg::MallocBytes copy;
  if (n > 0) {
    copy.reset(static_cast<vlmimg::BYTE*>(std::malloc(n)));
    if (!copy) return CoverBlockResult::kTooLarge;
    std::memcpy(copy.get(), data + kCountBytes, n);
  }
  *bytes = std::move(copy);
  *count = n;
  return CoverBlockResult::kOk;
}

QMimeData* MakePictureMimeData(const QImage& image, const vlmimg::BYTE* bytes, unsigned count) {
  auto* mime = new QMimeData;
  if (bytes && count) mime->setData(kCoverImageMimeType, MakeCoverImageBlock(bytes, count));
  mime->setImageData(image);
  return mime;
}

std::vector<std::string> LocalFilesOf(const QMimeData& mime) {
  std::vector<std::string> files;
  for (const QUrl& url : mime.urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

int OfferedUrlCount(const QMimeData& mime) { return static_cast<int>(mime.urls().size()); }

}  // namespace vlmapi
