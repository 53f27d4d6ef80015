#pragma once
// The main window's way to the notification area. The program uses the desktop's tray (or, with
// no tray, a terminal line per change); tests use a recording fake. The player's own tip window
// and tray menu build on what the port tells: where the icon is, whether the desktop reports the
// pointer resting on it, and the mouse messages of the icon.
#include <QRect>
#include <functional>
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

  // Where the icon is on the screen; empty when there is none or the desktop does not say.
  virtual QRect IconGeometry() { return {}; }
  // Whether the desktop reports the pointer over the icon and double clicks (an icon embedded in
  // the panel does; a StatusNotifier desktop reports clicks only, and the port then puts the tip
  // text into the icon's own tooltip).
  virtual bool HasHover() { return false; }
  // Where the icon's mouse messages go, as window messages (WM_MOUSEMOVE, WM_LBUTTONDOWN,
  // WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP); null: nowhere.
  using MouseSink = std::function<void(plat::UINT mouseMessage)>;
  virtual void SetMouseSink(MouseSink sink) { (void)sink; }
};

}  // namespace player
