#pragma once
// An owner-drawn drop-down list of ratings drawn as five stars: item 0 is "no rating" (a text
// of the language library), item i the rating i x 10. The list keeps its own width.
#include "vlmapi/export.h"
#include "vlmimg/auto_combo_box.h"

namespace vlmapi {

class VLMAPI_API CRatingComboBox : public vlmimg::CAutoComboBox {
 public:
  static constexpr plat::UINT kNoRatingString = 6083;
  CRatingComboBox();
  plat::BOOL IsOwnerDrawn() const override { return plat::TRUE; }
  void DrawItem(vlmimg::DRAWITEMSTRUCT* item) override;
  void MeasureItem(int index, int* width, int* height) override;
  // The item size for a text width and height: at least 91 x 19.
  static void ItemSize(int textWidth, int textHeight, int* width, int* height);
  // Fills the attached combo with the eleven items (no rating, 10 ... 100).
  void FillRatings();
};

}  // namespace vlmapi
