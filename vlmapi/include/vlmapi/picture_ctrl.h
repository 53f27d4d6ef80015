#pragma once
// The picture control of the picture pages: shows one picture scaled down to fit, or at actual
// size with panning by dragging with the left mouse button. It holds the full-size picture and,
// when the picture came from JPEG data, the encoded bytes exactly as they were read, so that the
// picture can be stored, copied and saved again without re-encoding. Without a picture it shows a
// text of the language library (5183 unless the page chooses another; 5184 when disabled).
//
// The fitted copy is made once per picture, size or mode change; painting only copies it. JPEG
// pictures are fitted from their decoded bytes, others from the full-size picture.
#include <QImage>
#include <QPoint>
#include <QWidget>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmimg/dib.h"

namespace vlmapi {

inline constexpr plat::UINT IDS_PICTURE_NONE = 5183;
inline constexpr plat::UINT IDS_PICTURE_DISABLED = 5184;

// The size a w x h picture is shown at in a client area of clientWidth x clientHeight (one pixel
// of each side is kept for the edge). (0, 0) when the picture fits and is shown as it is.
struct PictureFitSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureFitSize&) const = default;
};
VLMAPI_API PictureFitSize FitPictureSize(int width, int height, int clientWidth, int clientHeight);

// Panning along one axis: the source offset after dragging from `start` to `now` when the drag
// began at offset `startOffset`; clamped to 0 .. picture - view, and 0 when the picture is not
// larger than the view.
VLMAPI_API int PanOffset(int startOffset, int start, int now, int picture, int view);

class VLMAPI_API CPictureCtrl : public QWidget {
 public:
  explicit CPictureCtrl(QWidget* parent = nullptr);
  ~CPictureCtrl() override;

  // Takes the picture and, with a picture, the encoded bytes (a malloc block, or null with count
  // 0). A null image clears the picture (and frees any bytes given with it). TRUE.
  plat::BOOL SetImage(QImage image, vlmimg::MallocBytes bytes, unsigned count);
  void SetActualSize(plat::BOOL on);
  plat::BOOL GetActualSize() const { return actualSize_; }

  // The full-size picture (null when there is none) and the encoded bytes the control keeps.
  const QImage& FullImage() const { return full_; }
  bool HasPicture() const { return !full_.isNull(); }
  const plat::BYTE* EncodedBytes() const { return bytes_.get(); }
  unsigned EncodedCount() const { return count_; }

  // The text shown without a picture; a change repaints only when no picture shows.
  void SetEmptyTextId(plat::UINT id);
  plat::UINT EmptyTextId() const { return emptyTextId_; }
  void SetSunkenEdge(bool on);

  // What shows now: the fitted copy, or the full-size picture itself (actual size, or it fits).
  const QImage& ShownImage() const { return shownIsFull_ ? full_ : fitted_; }
  QPoint ScrollOffset() const { return scroll_; }
  // Where the shown picture and its edge are drawn in the client area (empty without one).
  QRect ImageRect() const;
  // The fit size of the current picture for the current client size.
  PictureFitSize GetFitSize() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void MakeShownImage();
  QImage MakeFittedImage(const PictureFitSize& fit) const;
  bool CanPan() const;
  void EndDrag();
  void UpdateCursor();

  QImage full_;
  QImage fitted_;
  bool shownIsFull_ = true;
  plat::BOOL actualSize_ = plat::FALSE;
  vlmimg::MallocBytes bytes_;
  unsigned count_ = 0;
  QPoint scroll_;
  bool dragging_ = false;
  QPoint dragStart_;
  QPoint scrollAtDragStart_;
  plat::UINT emptyTextId_ = IDS_PICTURE_NONE;
  bool sunkenEdge_ = false;
};

}  // namespace vlmapi
