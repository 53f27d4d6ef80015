/*
 * Shows a picture either shrunk to fit the widget or at its actual size, where it can be dragged
 * about. The full image and its optional encoded bytes are kept, and a fitted copy is made from
 * them whenever the picture, the mode or, in fitted mode, the widget's size changes; painting only
 * draws what is ready. Mouse handlers move the scroll offset, which counts only at actual size.
 * Changes of picture or mode end a running drag first, then remake the shown image, then set the
 * cursor.
 */
#include "vlmapi/picture_ctrl.h"

#include <algorithm>
#include <utility>

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

#include "plat/resources/resources.h"
#include "sheets/picture_image.h"
#include "vlmimg/host_app.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/resample.h"

namespace vlmapi {

namespace {

// Decoding pictures above this many bytes takes long enough to show the wait cursor.
constexpr unsigned kSlowDecodeBytes = 100000;

}  // namespace

// Gives the largest size of the same proportions inside the edge, or an empty size when nothing
// needs or allows shrinking; pictures are never enlarged. A 400 x 200 picture in a 102 x 102
// client has 100 x 100 of room and a ratio of 2, so the width decides and the result is 100 x 50.
PictureFitSize FitPictureSize(int width, int height, int clientWidth, int clientHeight) {
  const int cw = clientWidth - 2, ch = clientHeight - 2;  // room for the edge
  if (width <= 0 || height <= 0 || cw <= 0 || ch <= 0) return {};
  if (cw >= width && ch >= height) return {};
  const double ratio = static_cast<double>(width) / height;
  // Very narrow pictures would round to a width of 0, so one pixel is the least; the same holds
  // for the height below.
  if (static_cast<double>(cw) / ch >= ratio) return {std::max(1, static_cast<int>(ratio * ch)), ch};
  return {cw, std::max(1, static_cast<int>(cw / ratio))};
}

// Dragging right or down lowers the offset, so the picture follows the pointer. From offset 50, a
// drag from 100 to 130 gives 20; a picture of 500 in a view of 200 allows 0 to 300.
int PanOffset(int startOffset, int start, int now, int picture, int view) {
  // Also keeps clamp valid, as its upper bound must not lie below its lower one.
  if (view >= picture) return 0;
  return std::clamp(startOffset + start - now, 0, picture - view);
}

CPictureCtrl::CPictureCtrl(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted, background included
}

CPictureCtrl::~CPictureCtrl() = default;

plat::BOOL CPictureCtrl::SetImage(QImage image, vlmimg::MallocBytes bytes, unsigned count) {
  EndDrag();
  // Has to be set before the bytes, whose fate depends on whether there is a picture.
  full_ = std::move(image);
  // Encoded bytes belong to a picture; without one they are dropped.
  bytes_ = full_.isNull() ? nullptr : std::move(bytes);
  count_ = bytes_ ? count : 0;
  scroll_ = {};
  MakeShownImage();
  UpdateCursor();
  update();
  return plat::TRUE;
}

void CPictureCtrl::SetActualSize(plat::BOOL on) {
  // Any non-zero value becomes TRUE, so the comparison below sees a real change only.
  const plat::BOOL flag = on ? plat::TRUE : plat::FALSE;
  if (flag == actualSize_) return;
  EndDrag();
  actualSize_ = flag;
  MakeShownImage();  // the scroll offsets stay
  UpdateCursor();
  update();
}

void CPictureCtrl::SetEmptyTextId(plat::UINT id) {
  if (id == emptyTextId_) return;
  emptyTextId_ = id;
  // The text is painted only while there is no picture.
  if (!HasPicture()) update();
}

void CPictureCtrl::SetSunkenEdge(bool on) {
  sunkenEdge_ = on;
  update();
}

PictureFitSize CPictureCtrl::GetFitSize() const {
  if (full_.isNull()) return {};
  int w = 0, h = 0;
  // The JPEG header tells the picture's own size; the image is the fallback.
  if (!bytes_ || !vlmimg::PeekJpegSize(bytes_.get(), count_, &w, &h)) {
    w = full_.width();
    h = full_.height();
  }
  return FitPictureSize(w, h, width(), height());
}

// Keeps the rule that shownIsFull_ is false only while fitted_ holds an image. An empty fit size,
// from a picture that already has room or a client too small, leaves the full image shown.
void CPictureCtrl::MakeShownImage() {
  fitted_ = QImage();
  shownIsFull_ = true;
  if (full_.isNull() || actualSize_) return;
  const PictureFitSize fit = GetFitSize();
  if (fit == PictureFitSize{}) return;
  fitted_ = MakeFittedImage(fit);
  shownIsFull_ = fitted_.isNull();
}

// Scales from the encoded bytes when they decode, else from the full image through the same canvas
// code, and lets Qt scale as the last resort. Each failure falls through to the next way.
QImage CPictureCtrl::MakeFittedImage(const PictureFitSize& fit) const {
  if (bytes_) {
    // Declared outside the condition so that the wait cursor lasts through decoding, fitting and
    // conversion.
    std::unique_ptr<vlmimg::CWaitCursorScope> wait;
    if (count_ > kSlowDecodeBytes) wait = std::make_unique<vlmimg::CWaitCursorScope>();
    vlmimg::BITMAPINFO info{};
    vlmimg::DibBits bits = vlmimg::DecodeJpeg(bytes_.get(), count_, &info);
    vlmimg::BITMAPINFO canvasInfo{};
    vlmimg::DibBits canvas =
        bits ? vlmimg::FitDibToCanvas(bits.get(), &info, fit.width, fit.height, 0, 0, 0, &canvasInfo) : nullptr;
    if (canvas) {
      QImage image = ImageFromDib(canvas.get(), vlmimg::DibStride24(fit.width) * std::size_t(fit.height), canvasInfo);
      if (!image.isNull()) return image;
    }
  }
  vlmimg::BitmapPtr bitmap = BitmapFromImage(full_);
  vlmimg::BitmapPtr fitted = bitmap ? vlmimg::FitBitmapToCanvas(*bitmap, fit.width, fit.height, 0, 0, 0) : nullptr;
  return fitted ? ImageFromBitmap(*fitted) : full_.scaled(fit.width, fit.height);
}

// The centred frame including the one-pixel edge on each side, cut to the client. A 100 x 50 image
// in a 102 x 102 client gives 102 x 52 at (0, 25).
QRect CPictureCtrl::ImageRect() const {
  const QImage& shown = ShownImage();
  if (shown.isNull()) return {};
  const QRect client = rect();
  const int w = std::min(shown.width() + 2, client.width());
  const int h = std::min(shown.height() + 2, client.height());
  return {(client.width() - w) / 2, (client.height() - h) / 2, w, h};
}

void CPictureCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect client = rect();
  const QRect image = ImageRect();
  // The background around the picture; the picture covers the rest.
  QRegion background(client);
  // Leaving the picture's area out avoids painting it twice, which would flicker. The rest must be
  // filled, since the widget is declared opaque and Qt erases nothing.
  if (!image.isEmpty()) background -= QRegion(image);
  for (const QRect& part : background) painter.fillRect(part, palette().color(QPalette::Window));

  if (image.isEmpty()) {
    if (isEnabled()) {
      if (sunkenEdge_) qDrawShadePanel(&painter, client, palette(), true, 1);
      painter.setPen(palette().color(QPalette::WindowText));
      painter.drawText(client, Qt::AlignCenter | Qt::TextSingleLine,
                       QString::fromStdString(plat::LoadString(emptyTextId_)));
    } else {
      // Embossed: a white copy one pixel down and right, the grey text above it.
      const QString text = QString::fromStdString(plat::LoadString(IDS_PICTURE_DISABLED));
      const QRect shifted = client.adjusted(1, 1, 0, 0);
      painter.setPen(Qt::white);
      painter.drawText(shifted, Qt::AlignCenter | Qt::TextSingleLine, text);
      painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
      painter.drawText(shifted.translated(-1, -1), Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    return;
  }
  qDrawShadePanel(&painter, image, palette(), true, 1);
  const QRect inner = image.adjusted(1, 1, -1, -1);
  // A fitted copy is drawn from its corner; the scroll offset is kept for the return to actual
  // size.
  const QPoint source = actualSize_ ? scroll_ : QPoint();
  painter.drawImage(inner.topLeft(), ShownImage(), QRect(source, inner.size()));
}

void CPictureCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only the fitted copy depends on the widget's size.
  if (actualSize_) return;
  MakeShownImage();
  update();
}

bool CPictureCtrl::CanPan() const { return actualSize_ && HasPicture(); }

void CPictureCtrl::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton || !isEnabled() || !CanPan()) return;
  dragging_ = true;
  dragStart_ = event->position().toPoint();
  // Moves are measured from the press, not from the last move, so dragging past a border and back
  // brings the picture to where it was.
  scrollAtDragStart_ = scroll_;
  UpdateCursor();
}

void CPictureCtrl::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (!dragging_ || !CanPan()) return;
  const QImage& shown = ShownImage();
  // The client less its edge, matching the area in which paintEvent draws a picture larger than
  // the widget.
  const QRect view = rect().adjusted(1, 1, -1, -1);
  const QPoint now = event->position().toPoint();
  const QPoint next(PanOffset(scrollAtDragStart_.x(), dragStart_.x(), now.x(), shown.width(), view.width()),
                    PanOffset(scrollAtDragStart_.y(), dragStart_.y(), now.y(), shown.height(), view.height()));
  if (next == scroll_) return;
  scroll_ = next;
  update();
}

void CPictureCtrl::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) EndDrag();
}

void CPictureCtrl::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    // A disabled widget gets no mouse release, so the drag would otherwise stay on. The repaint is
    // needed because the empty text looks different when disabled.
    EndDrag();
    update();
  }
}

void CPictureCtrl::EndDrag() {
  if (!dragging_) return;
  // Cleared first, because UpdateCursor picks the hand by this flag.
  dragging_ = false;
  UpdateCursor();
}

void CPictureCtrl::UpdateCursor() {
  if (!CanPan())
    unsetCursor();
  else
    setCursor(dragging_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
}

}  // namespace vlmapi
