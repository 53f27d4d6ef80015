/*
 * Offers ratings in a drop-down list whose rows are drawn as stars, not as text. FillRatings puts
 * the no-rating text in row 0 and the values 10 to 100 in the ten rows after it; DrawItem depends
 * on that order, because it works the rating out from the row number alone.
 */
#include "vlmapi/rating_combo_box.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "plat/resources/resources.h"
#include "vlmimg/draw_helpers.h"

namespace vlmapi {

using namespace vlmimg;

CRatingComboBox::CRatingComboBox() { flags |= kAutoWidthOffBit; }

// Either out pointer may be null. A text 120 wide and 12 high gives 124 by 19: the width gets its
// margin of 4, the height is raised to its floor.
void CRatingComboBox::ItemSize(int textWidth, int textHeight, int* width, int* height) {
  if (width) *width = std::max(textWidth + 4, 91);
  if (height) *height = std::max(textHeight + 4, 19);
}

void CRatingComboBox::MeasureItem(int, int* width, int* height) {
  const QFontMetrics fm(Combo() ? Combo()->font() : QFont());
  ItemSize(fm.horizontalAdvance(QString::fromStdString(plat::LoadString(kNoRatingString))), fm.height(), width, height);
}

void CRatingComboBox::DrawItem(DRAWITEMSTRUCT* item) {
  if (!item || !item->hDC) return;
  QPainter* dc = item->hDC;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const COLORREF bg = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  const COLORREF fg = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  dc->fillRect(item->rcItem, ToQColor(bg));
  if (item->itemID == 0) {
    dc->setPen(ToQColor(fg));
    RECT r = FromQRect(item->rcItem);
    GdiDrawText(dc, plat::LoadString(kNoRatingString), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, 4, 0);
    return;
  }
  RECT stars = FromQRect(item->rcItem);
  stars.left += 4;
  // Row 3 is drawn as rating 30, matching the value FillRatings stored there.
  DrawStarRating(dc, &stars, bg, item->itemID * 10, plat::FALSE);
}

void CRatingComboBox::FillRatings() {
  QComboBox* combo = Combo();
  if (!combo) return;
  combo->clear();
  combo->addItem(QString::fromStdString(plat::LoadString(kNoRatingString)));
  for (int i = 1; i <= 10; ++i) combo->addItem(QString::number(i * 10));
}

}  // namespace vlmapi
