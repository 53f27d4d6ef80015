#pragma once
// The size grip in the bottom-right corner of the resizable dialogs.
#include "vlmimg/ui_types.h"

class QWidget;

namespace vlmapi {

// Paints the grip into `rect` of `widget`, from the widget's paint event: as the theme draws a
// status bar's grip while the application is themed, else as the widget's style draws one.
void PaintSizeGrip(QWidget* widget, const vlmimg::RECT& rect);

}  // namespace vlmapi
