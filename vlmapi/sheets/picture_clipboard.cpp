/*
 * Packs a cover or a list of files into clipboard data and reads both back. A copied picture
 * carries the image, its encoded bytes as a counted block, and its file, while reading a block
 * checks the count before copying anything. File lists are written in two forms at once; reading
 * prefers the plain URL list and turns to the file managers' form only when that list is empty.
 */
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

// The outputs are set only on kOk; a refused block leaves both as they were.
CoverBlockResult ReadCoverImageBlock(const QByteArray& block, vlmimg::MallocBytes* bytes, unsigned* count) {
  if (block.size() < kCountBytes) return CoverBlockResult::kTooShort;
  const auto* data = reinterpret_cast<const unsigned char*>(block.constData());
  const std::uint32_t n = plat::LoadLe32(data);
  // The size test above keeps the subtraction from going negative, and comparing in 64 bits keeps
  // a large count from wrapping.
  if (n > static_cast<std::uint64_t>(block.size() - kCountBytes)) return CoverBlockResult::kCountBeyondData;
  if (n > kMaxPictureBytes) return CoverBlockResult::kTooLarge;
  vlmimg::MallocBytes copy;
  if (n > 0) {
    copy.reset(static_cast<vlmimg::BYTE*>(std::malloc(n)));
    // Failed memory is reported as too large, so callers have one refusal for both.
    if (!copy) return CoverBlockResult::kTooLarge;
    std::memcpy(copy.get(), data + kCountBytes, n);
  }
  *bytes = std::move(copy);
  *count = n;
  return CoverBlockResult::kOk;
}

QMimeData* MakePictureMimeData(const QImage& image, const vlmimg::BYTE* bytes, unsigned count,
                               const std::string& file) {
  auto* mime = new QMimeData;
  if (bytes && count) mime->setData(kCoverImageMimeType, MakeCoverImageBlock(bytes, count));
  mime->setImageData(image);
  if (!file.empty()) SetCopiedFiles(mime, {file});
  return mime;
}

void SetCopiedFiles(QMimeData* mime, const std::vector<std::string>& files) {
  QList<QUrl> urls;
  QByteArray copied("copy");
  for (const std::string& file : files) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
    urls.push_back(url);
    // The line break goes before each URL, so the data has no empty last line: "copy", then one
    // URL on each further line.
    copied += '\n' + url.toEncoded();
  }
  mime->setUrls(urls);
  mime->setData(kCopiedFilesMimeType, copied);
}

namespace {

// The URLs of the copied-files form: its first line says "copy" or "cut", each further one is a URL.
QList<QUrl> CopiedFileUrls(const QMimeData& mime) {
  QList<QUrl> urls;
  if (!mime.hasFormat(kCopiedFilesMimeType)) return urls;
  const QList<QByteArray> lines = mime.data(kCopiedFilesMimeType).split('\n');
  // Starts at 1 to pass over the verb. Trimming also removes a carriage return before the line
  // break.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    if (!line.isEmpty()) urls.push_back(QUrl::fromEncoded(line));
  }
  return urls;
}

QList<QUrl> OfferedUrls(const QMimeData& mime) {
  QList<QUrl> urls = mime.urls();
  return urls.isEmpty() ? CopiedFileUrls(mime) : urls;
}

}  // namespace

std::vector<std::string> LocalFilesOf(const QMimeData& mime) {
  std::vector<std::string> files;
  for (const QUrl& url : OfferedUrls(mime))
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

// Counts from the same list as LocalFilesOf, so a larger number here means that some entries are
// not local files.
int OfferedUrlCount(const QMimeData& mime) { return static_cast<int>(OfferedUrls(mime).size()); }

}  // namespace vlmapi
