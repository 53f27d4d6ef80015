// The player's own tip window while one shows, for tests of the tips of menus and panes.
#pragma once

#include <QApplication>
#include <QWidget>

#include "tray_tip_window.h"

namespace player {

// Qt's standard tooltip does not count: only the player's tip window, shown and visible.
inline const CTrayTipWnd* ShownTip() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* tip = dynamic_cast<CTrayTipWnd*>(w); tip && tip->isShown() && tip->isVisible()) return tip;
  return nullptr;
}

}  // namespace player
