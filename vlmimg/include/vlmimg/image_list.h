#pragma once
// A row of equally sized images cut from picture strips, drawn by index: the stand-in for the
// image lists that the sort arrows, the image-button pictures and the rating stars live in.
#include <memory>

#include "plat/types.h"
#include "vlmimg/dib.h"
#include "vlmimg/export.h"

class QImage;
class QPainter;

namespace vlmimg {

class VLMIMG_API ImageList {
 public:
  ImageList();
  ~ImageList();
  ImageList(const ImageList&) = delete;
  ImageList& operator=(const ImageList&) = delete;

  // Starts an empty list of images of the given size; FALSE for sizes below 1 or above 4096.
  BOOL Create(int width, int height);
  void DeleteImageList();
  BOOL IsCreated() const;
  int GetImageCount() const;
  int Width() const;
  int Height() const;

  // Cuts the strip into images of the list's size, left to right (a last partial image is
  // dropped); pixels of the mask colour become transparent. Returns the index of the first image
  // added, or -1 when the list is not created or the strip holds no whole image.
  int Add(const QImage& strip, COLORREF mask);
  int Add(const QImage& strip);  // keeps the strip's own alpha

  // Draws image `index` with its top-left corner at (x, y); at most `width` columns of it when
  // width is 0 or more. FALSE for an index out of range.
  BOOL Draw(QPainter* painter, int index, int x, int y, int width = -1) const;
  // The image itself (null image for an index out of range).
  QImage Image(int index) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A BMP or PNG resource of the resource chain as a picture; a null image when no module has it
// or it does not decode.
VLMIMG_API QImage LoadPictureResource(const char* type, plat::UINT id);

}  // namespace vlmimg
