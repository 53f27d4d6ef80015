#include "qt_tray_port.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "player_ids.h"
#include "plat/module/module.h"
#include "plat/resources/resource_table.h"
#include "plat/resources/resources.h"

// The program's own resource tables (generated from player/pictures).
VLM_RESOURCE_EXPORT const VlmResourceTable* VlmGetResources();

namespace player {

namespace {

bool HaveWidgetApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A plain disc in the state's colour, for a build whose pictures are missing.
QIcon DrawnIcon(plat::UINT iconId) {
  QColor colour(128, 128, 128);
  switch (iconId) {
    case IDI_TRAY_PLAYING_1:
    case IDI_TRAY_PLAYING_2: colour = QColor(40, 150, 60); break;
    case IDI_TRAY_PAUSED_1:
    case IDI_TRAY_PAUSED_2: colour = QColor(220, 150, 20); break;
    case IDI_TRAY_IDLE: colour = QColor(50, 100, 200); break;
    case IDI_TRAY_DATA: colour = QColor(120, 80, 160); break;
    default: break;
  }
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colour);
  painter.setPen(Qt::black);
  painter.drawEllipse(2, 2, 28, 28);
  painter.setBrush(Qt::white);
  painter.drawEllipse(12, 12, 8, 8);
  return QIcon(pixmap);
}

}  // namespace

QtTrayPort::QtTrayPort(std::FILE* terminal) : terminal_(terminal) {}

QtTrayPort::~QtTrayPort() = default;

QIcon QtTrayPort::LoadTrayIcon(plat::UINT iconId) {
  // The pictures sit in the module that defines the tables' entry: the program (or a test program).
  const plat::HMODULE program = plat::GetModuleHandleFromAddress(reinterpret_cast<const void*>(&VlmGetResources));
  plat::ResourceBytes res = plat::FindResource(program, "PNG", iconId);
  if (!res) res = plat::FindResource("PNG", iconId);
  QPixmap pixmap;
  if (res && pixmap.loadFromData(res.data, static_cast<uint>(res.size), "PNG")) return QIcon(pixmap);
  return DrawnIcon(iconId);
}

const char* QtTrayPort::StateWordsOfIcon(plat::UINT iconId) {
  switch (iconId) {
    case IDI_TRAY_PLAYING_1:
    case IDI_TRAY_PLAYING_2: return "playing";
    case IDI_TRAY_PAUSED_1:
    case IDI_TRAY_PAUSED_2: return "paused";
    case IDI_TRAY_IDLE: return "stopped";
    case IDI_TRAY_DATA: return "data disc";
    case IDI_TRAY_NO_DISC: return "no disc";
    default: return "unknown state";
  }
}

std::string QtTrayPort::OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\n') line += " | ";
    else if (c == '\t' || c == '\r') line += ' ';
    else line += c;
  }
  return line;
}

void QtTrayPort::Say(const std::string& line) {
  if (!terminal_) return;
  std::fprintf(terminal_, "velmorin: %s\n", line.c_str());
  std::fflush(terminal_);
}

bool QtTrayPort::IsTrayAvailable() { return HaveWidgetApplication() && QSystemTrayIcon::isSystemTrayAvailable(); }

bool QtTrayPort::ShowIcon(plat::UINT iconId, const std::string& tipText) {
  // The terminal hears of every change of state (the playing and paused icons alternate two
  // pictures, which is no change), whether or not a tray shows it too.
  const char* words = StateWordsOfIcon(iconId);
  if (words != lastStateWords_) {
    lastStateWords_ = words;
    lastSaidTip_ = OneLine(tipText);
    Say(std::string("[") + words + "] " + lastSaidTip_);
  }
  const bool available = IsTrayAvailable();
  if (trayKnown_ < 0 || available != (trayKnown_ == 1)) {
    trayKnown_ = available ? 1 : 0;
    Say(available ? "the desktop's tray shows the player's icon"
                  : "no system tray here: the player runs without an icon and prints its state on this terminal");
  }
  if (!available) {
    icon_.reset();
    return false;
  }
  if (!icon_) {
    icon_ = std::make_unique<QSystemTrayIcon>();
    iconId_ = 0;
  }
  if (iconId != iconId_) {
    icon_->setIcon(LoadTrayIcon(iconId));
    iconId_ = iconId;
  }
  icon_->setToolTip(FromUtf8(tipText));
  if (!icon_->isVisible()) icon_->show();
  return true;
}

void QtTrayPort::RemoveIcon() {
  icon_.reset();
  iconId_ = 0;
}

bool QtTrayPort::ShowTip(const std::string& tipText, const std::string& coverJpeg) {
  // A tip that says what the state's line just said is not said twice.
  const std::string line = OneLine(tipText);
  if (line != lastSaidTip_) Say(line);
  lastSaidTip_ = line;
  if (!icon_ || !IsTrayAvailable()) return false;
  QIcon picture;
  if (!coverJpeg.empty()) {
    QPixmap cover;
    if (cover.loadFromData(reinterpret_cast<const uchar*>(coverJpeg.data()), static_cast<uint>(coverJpeg.size())))
      picture = QIcon(cover);
  }
  const QString text = FromUtf8(tipText);
  const qsizetype lineEnd = text.indexOf('\n');
  // The first line is the tip's title; the rest its message.
  const QString title = lineEnd < 0 ? text : text.left(lineEnd);
  const QString message = lineEnd < 0 ? QString() : text.mid(lineEnd + 1);
  if (picture.isNull())
    icon_->showMessage(title, message, QSystemTrayIcon::NoIcon, 8000);
  else
    icon_->showMessage(title, message, picture, 8000);
  return true;
}

}  // namespace player
