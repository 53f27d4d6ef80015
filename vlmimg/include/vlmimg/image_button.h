#pragma once
// The small command button with an optional caption followed by a small picture, drawn as a
// themed push button (with hot tracking) or as a classic one. It attaches to a dialog's
// QPushButton and paints it; the placement rules are in ComputeImageButtonLayout.
#include <memory>

#include "vlmimg/export.h"
#include "vlmimg/image_list.h"
#include "vlmimg/ui_types.h"

class QImage;
class QPushButton;

namespace vlmimg {

struct ImageButtonLayout {
  int themeState = 1;  // push-button part state
  RECT content;
  bool text = false;
  RECT textRect;       // the text's block part
  RECT imageRect;
  int imageIndex = 0;
  bool focusRect = false;
  RECT focus;
};
struct ImageButtonInput {
  RECT item;
  UINT itemState = 0;  // ODS_*
  bool themed = false;
  bool hot = false;
  int textWidth = 0;   // of the caption in one line; 0 without a caption
  int textHeight = 0;
  bool hasText = false;
  int imageWidth = 11;
  int imageHeight = 10;
  bool customImage = false;
  int selector = 2;
};
VLMIMG_API ImageButtonLayout ComputeImageButtonLayout(const ImageButtonInput& in);

class VLMIMG_API CImageButton {
 public:
  static constexpr int kCustomImage = 0xFFFF;
  static constexpr UINT kImagesResource = 206;

  CImageButton();
  virtual ~CImageButton();
  CImageButton(const CImageButton&) = delete;
  CImageButton& operator=(const CImageButton&) = delete;

  // A built-in pair (2n normal, 2n + 1 disabled of bitmap 206), or kCustomImage with a picture
  // whose magenta pixels are transparent.
  void SetImage(int selector, const QImage* bitmap = nullptr);
  int GetSelector() const { return selector_; }
  int ImageWidth() const { return imageWidth_; }
  int ImageHeight() const { return imageHeight_; }
  const ImageList& Images() const { return images_; }

  void Attach(QPushButton* button);
  void Detach();
  QPushButton* GetButton() const;

  virtual void DrawItem(DRAWITEMSTRUCT* item);
  // Hot tracking under themes.
  void OnMouseMove();
  void OnMouseLeave();
  BOOL IsHot() const { return hot_; }

 private:
  void EnsureImages();

  ImageList images_;
  int imageWidth_ = 11;
  int imageHeight_ = 10;
  BOOL hot_ = plat::FALSE;
  int selector_ = 2;
  struct View;
  std::unique_ptr<View> view_;
};

}  // namespace vlmimg
