#pragma once
// The tray port of the program: the desktop's notification area through QSystemTrayIcon where
// there is one, and always one line on the terminal for each change of the player's state and
// for each tip, so that a player without a tray (no display, Qt's offscreen platform, a bare X
// server) still says what it identified and what it plays.
//
// Whether a tray exists is asked again at every change: a player started before its panel adds
// the icon once the panel is there, and one whose panel went away falls back to the terminal.
// QSystemTrayIcon::isVisible() is no proof of an icon (it answers true after show() even with no
// tray), so only isSystemTrayAvailable() counts.
//
// An icon embedded in the panel (the X11 tray protocol) is a small window of this process: the port
// watches it for the pointer and the buttons and hands them on as the window messages of a tray
// callback, and keeps the icon's own tooltip empty, since the player shows its own tip window. A
// StatusNotifier desktop reports clicks only: there the tip text is the icon's tooltip, a click
// counts as a press and the context request as the right button's release.
#include <cstdio>
#include <memory>
#include <string>

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include "plat/types.h"
#include "tray_port.h"

class QSystemTrayIcon;

namespace player {

class QtTrayPort : public TrayPort {
 public:
  // Lines go to `terminal` (not owned; null: no lines).
  explicit QtTrayPort(std::FILE* terminal = stdout);
  ~QtTrayPort() override;

  bool IsTrayAvailable() override;
  bool ShowIcon(plat::UINT iconId, const std::string& tipText) override;
  void RemoveIcon() override;
  bool ShowTip(const std::string& tipText, const std::string& coverJpeg) override;
  QRect IconGeometry() override;
  bool HasHover() override;
  void SetMouseSink(MouseSink sink) override;

  // The picture of a tray icon: the program's PNG resource of that id, or a drawn stand-in when
  // the resource is missing.
  static QIcon LoadTrayIcon(plat::UINT iconId);
  // What the terminal says for an icon ("playing", "no disc" ...).
  static const char* StateWordsOfIcon(plat::UINT iconId);
  // A tip's lines joined into one line.
  static std::string OneLine(const std::string& text);
  // The icon's tooltip for a tip text. Qt shows text that looks like HTML as rich text, and tip
  // texts carry names from the catalog and from servers: such a text goes as the rich-text form of
  // its own characters, every other one as it is.
  static QString ToolTipText(const std::string& tipText);

  // The icon in the tray now (null without one); for tests and screenshots.
  QSystemTrayIcon* TrayIcon() const { return icon_.get(); }
  // The icon's window in the panel (null where the desktop holds the icon itself).
  QWidget* EmbeddedIcon();

 private:
  class IconEvents;
  void Say(const std::string& line);
  void Deliver(plat::UINT mouseMessage);
  void ApplyToolTip();

  std::FILE* terminal_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  plat::UINT iconId_ = 0;
  const char* lastStateWords_ = nullptr;
  std::string lastSaidTip_;  // the tip of the last line said
  int trayKnown_ = -1;  // -1 not yet asked, 0 no tray said, 1 tray said
  std::string tipText_;
  MouseSink sink_;
  std::unique_ptr<IconEvents> events_;
  QPointer<QWidget> embedded_;  // the embedded icon window the events come from
};

}  // namespace player
