/*
 * Draws the grip with the application theme, falling back to the Qt style when theming is off or
 * no theme data opens.
 */
#include "appservices/size_grip.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include "vlmimg/ux_theme.h"

namespace vlmapi {

void PaintSizeGrip(QWidget* widget, const vlmimg::RECT& rect) {
  QPainter p(widget);
  vlmimg::HTHEME theme = vlmimg::UxIsAppThemed() ? vlmimg::UxOpenThemeData(widget, u"Status") : nullptr;
  if (theme) {
    vlmimg::UxDrawThemeBackground(theme, &p, 3, 0, &rect, nullptr);
    // The handle is opened anew for each paint, so it must be closed before returning.
    vlmimg::UxCloseThemeData(theme);
    return;
  }
  QStyleOptionSizeGrip opt;
  opt.initFrom(widget);
  opt.rect = vlmimg::ToQRect(rect);
  opt.corner = Qt::BottomRightCorner;
  widget->style()->drawControl(QStyle::CE_SizeGrip, &opt, &p, widget);
}

}  // namespace vlmapi
