#pragma once
// Drawing helpers that several controls share: the list colour scheme, the five-star rating
// painter, the owner-drawn header item with its sort arrow, the hand cursor and the bold label.
// UI thread only; the caches are process-wide and unguarded.
#include <array>
#include <vector>

#include "vlmimg/export.h"
#include "vlmimg/image_list.h"
#include "vlmimg/ui_types.h"

class QPainter;
class QWidget;

namespace vlmimg {

// --- List colours ------------------------------------------------------------------------------
inline constexpr int kListColorCount = 12;
inline constexpr int kListColorInvalidate = 13;
// Entry 0..11 of the scheme derived from the window colour W and the highlight colour H.
VLMIMG_API std::array<COLORREF, kListColorCount> ComputeListColors(COLORREF window, COLORREF highlight);
// (w x A + (1000 - w) x B) / 1000 per channel, w in thousandths.
VLMIMG_API COLORREF BlendColors(COLORREF a, COLORREF b, int weight);
// The cached entry; 13 invalidates the cache (answers 0), anything else out of range answers 255.
VLMIMG_API COLORREF GetListColor(int entry);

// --- Rating stars --------------------------------------------------------------------------------
inline constexpr plat::UINT kStarStripResource = 125;
inline constexpr int kStarSize = 15;
inline constexpr int kStarPitch = 17;
enum StarImage : int { kStarFull = 0, kStarEmpty = 1, kStarHalf = 2, kStarFullAlt = 3, kStarHalfAlt = 4 };
struct StarCell {
  int x = 0;
  int y = 0;
  int width = 0;  // drawn columns, 15 or what is left before the right edge
  int image = kStarEmpty;
};
// The stars that a rating 0..100 draws in the rectangle, left to right.
VLMIMG_API std::vector<StarCell> StarRatingLayout(const RECT& rect, int rating, BOOL alternate);
// Draws them from the "PNG" resource 125 blended over the background colour. -1 (nothing drawn)
// when the star strip cannot be had; otherwise the number of stars drawn.
VLMIMG_API int DrawStarRating(QPainter* dc, const RECT* rect, COLORREF background, int rating, BOOL alternate);

// --- Header item with a sort arrow ---------------------------------------------------------------
struct HeaderItemLayout {
  RECT work;         // after the inset and the pressed shift
  bool arrow = false;
  POINT arrowAt;     // top-left of the 9 x 8 arrow image
  bool text = false;
  RECT textRect;     // the work rectangle less the 16-pixel arrow reserve
  int textInset = 0;
};
VLMIMG_API HeaderItemLayout ComputeHeaderItemLayout(const RECT& item, UINT itemState, bool themed);
// Text of a header item: right-aligned items add DT_RIGHT, centred ones draw left-aligned.
inline constexpr UINT kHeaderTextFlags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
// Draws one header item (rcItem, itemState, itemID; control is the header, a QHeaderView, whose
// model gives the text and alignment) with image 1 (descending) or 0 of the arrows.
VLMIMG_API void DrawHeaderItem(const DRAWITEMSTRUCT* item, const ImageList* arrows, BOOL descending);
// The same with the text and alignment given.
VLMIMG_API void DrawHeaderItemText(const DRAWITEMSTRUCT* item, const ImageList* arrows, BOOL descending,
                                   const std::string& text, bool rightAligned);

// --- Hand cursor ---------------------------------------------------------------------------------
class VLMIMG_API CHandCursor {
 public:
  CHandCursor() = default;
  // Fills the holder with the pointing-hand cursor of the desktop.
  void Load();
  BOOL IsLoaded() const { return loaded_; }
  // A private copy that the holder must destroy: never, the desktop's cursors are shared.
  BOOL IsOwned() const { return owned_; }
  // Sets the cursor on a widget, loading it first when needed.
  void Apply(QWidget* widget);

 private:
  BOOL loaded_ = plat::FALSE;
  BOOL owned_ = plat::FALSE;
};

// --- Bold label ----------------------------------------------------------------------------------
// Makes the dialog's control bold (one process-wide font made from the first dialog's font) and as
// wide as its text plus 6 pixels. An unknown id does nothing beyond making the font.
VLMIMG_API void SetBoldLabel(QWidget* dialog, int controlId);
VLMIMG_API void SetBoldLabel(QWidget* dialog, QWidget* control);

}  // namespace vlmimg
