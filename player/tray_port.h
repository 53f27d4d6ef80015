#pragma once
// The main window's way to the notification area. The program uses the desktop's tray (or, with
// no tray, a terminal line per change); tests use a recording fake. The full tray toolkit (tip
// window, popup menus) builds on this port.
#include <string>

#include "plat/types.h"

namespace player {

class TrayPort {
 public:
  virtual ~TrayPort() = default;
  // True while the desktop has a tray the icon can live in (checked at every poll).
  virtual bool IsTrayAvailable() = 0;
  // Adds the icon, or changes it, with the given icon resource and tip text (lines split at
  // '\n'). False when there is no tray to put it in.
  virtual bool ShowIcon(plat::UINT iconId, const std::string& tipText) = 0;
  virtual void RemoveIcon() = 0;
  // Shows the tip by itself (a disc appeared, the track changed), with the cover thumbnail as
  // JPEG bytes (empty for none). False when no tip could be shown.
  virtual bool ShowTip(const std::string& tipText, const std::string& coverJpeg) = 0;
};

}  // namespace player
