/*
 * Cuts picture strips into tiles of one fixed size, keeps them in order and paints them by index.
 * Create must come first, because it sets the tile size and Add refuses strips until then. A
 * separate helper decodes a picture from the module's resources and returns a null image on
 * failure.
 */
#include "vlmimg/image_list.h"

#include <QImage>
#include <QPainter>
#include <vector>

#include "plat/resources/resources.h"

namespace vlmimg {

struct ImageList::Impl {
  int width = 0;
  int height = 0;
  bool created = false;
  std::vector<QImage> images;
};

ImageList::ImageList() : impl_(std::make_unique<Impl>()) {}
ImageList::~ImageList() = default;

BOOL ImageList::Create(int width, int height) {
  // The lower bound also keeps Add from dividing by a zero width.
  if (width < 1 || height < 1 || width > 4096 || height > 4096) return plat::FALSE;
  impl_->width = width;
  impl_->height = height;
  // Creating again discards the stored tiles, so earlier indexes no longer hold.
  impl_->images.clear();
  impl_->created = true;
  return plat::TRUE;
}

void ImageList::DeleteImageList() { *impl_ = Impl{}; }
BOOL ImageList::IsCreated() const { return impl_->created; }
int ImageList::GetImageCount() const { return int(impl_->images.size()); }
int ImageList::Width() const { return impl_->width; }
int ImageList::Height() const { return impl_->height; }

int ImageList::Add(const QImage& strip, COLORREF mask) {
  QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
  // COLORREF has red in its low byte and QRgb has blue there, so 0x0000FF, pure red, becomes
  // 0xFFFF0000.
  const QRgb key = qRgb(mask & 0xFF, (mask >> 8) & 0xFF, (mask >> 16) & 0xFF);
  for (int y = 0; y < argb.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
  }
  return Add(argb);
}

int ImageList::Add(const QImage& strip) {
  if (!impl_->created || strip.isNull() || strip.height() < impl_->height) return -1;
  // A remainder at the right is dropped: a 50-pixel strip with 16-pixel tiles yields 3.
  const int count = strip.width() / impl_->width;
  if (count < 1) return -1;
  const int first = GetImageCount();
  QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
  for (int i = 0; i < count; ++i) impl_->images.push_back(argb.copy(i * impl_->width, 0, impl_->width, impl_->height));
  return first;
}

BOOL ImageList::Draw(QPainter* painter, int index, int x, int y, int width) const {
  if (!painter || index < 0 || index >= GetImageCount()) return plat::FALSE;
  const QImage& image = impl_->images[size_t(index)];
  // A negative width means the whole tile; other widths crop it on the right and never scale.
  const int w = width < 0 ? image.width() : std::min(width, image.width());
  if (w > 0) painter->drawImage(QPoint(x, y), image, QRect(0, 0, w, image.height()));
  return plat::TRUE;
}

QImage ImageList::Image(int index) const {
  if (index < 0 || index >= GetImageCount()) return QImage();
  return impl_->images[size_t(index)];
}

QImage LoadPictureResource(const char* type, plat::UINT id) {
  plat::ResourceBytes bytes = plat::FindResource(type, id);
  if (!bytes || bytes.size == 0 || bytes.size > (64u << 20)) return QImage();
  QImage image;
  image.loadFromData(bytes.data, int(bytes.size));
  return image;
}

}  // namespace vlmimg
