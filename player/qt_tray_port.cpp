#include "qt_tray_port.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTextDocument>

#include "player_ids.h"
#if VLM_HAVE_XCB
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>
#endif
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

// Where the X server shows a window: an icon embedded in a panel is a child of the panel's window,
// and only the server knows where that puts it on the screen. Empty off X11.
QRect ScreenGeometryFromServer(QWidget* widget) {
#if VLM_HAVE_XCB
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || !widget->testAttribute(Qt::WA_WState_Created)) return {};
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return {};
  const auto window = static_cast<xcb_window_t>(widget->winId());
  xcb_translate_coordinates_reply_t* reply =
      xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr);
  if (!reply) return {};
  const qreal ratio = widget->devicePixelRatioF() > 0 ? widget->devicePixelRatioF() : 1.0;
  const QRect rect(QPoint(static_cast<int>(reply->dst_x / ratio), static_cast<int>(reply->dst_y / ratio)), widget->size());
  std::free(reply);
  return rect;
#else
  (void)widget;
  return {};
#endif
}

}  // namespace

// Turns the embedded icon window's input into tray callback messages, and keeps Qt from showing
// its own tooltip or acting on the clicks a second time.
class QtTrayPort::IconEvents : public QObject {
 public:
  explicit IconEvents(QtTrayPort* port) : port_(port) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    (void)watched;
    switch (event->type()) {
      case QEvent::ToolTip: return true;
      case QEvent::Enter:
      case QEvent::MouseMove: port_->Deliver(WM_MOUSEMOVE); return event->type() == QEvent::MouseMove;
      case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) port_->Deliver(WM_LBUTTONDOWN);
        if (mouse->button() == Qt::RightButton) port_->Deliver(WM_RBUTTONDOWN);
        return true;
      }
      case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) port_->Deliver(WM_LBUTTONDBLCLK);
        return true;
      case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) port_->Deliver(WM_LBUTTONUP);
        if (mouse->button() == Qt::RightButton) port_->Deliver(WM_RBUTTONUP);
        return true;
      }
      default: return false;
    }
  }

 private:
  QtTrayPort* port_;
};

QtTrayPort::QtTrayPort(std::FILE* terminal) : terminal_(terminal), events_(std::make_unique<IconEvents>(this)) {}

QtTrayPort::~QtTrayPort() {
  if (embedded_) embedded_->removeEventFilter(events_.get());
  icon_.reset();
}

void QtTrayPort::Deliver(plat::UINT mouseMessage) {
  if (sink_) sink_(mouseMessage);
}

void QtTrayPort::SetMouseSink(MouseSink sink) { sink_ = std::move(sink); }

QWidget* QtTrayPort::EmbeddedIcon() {
  if (!icon_ || !HaveWidgetApplication()) return nullptr;
  // The toolkit makes the embedded window when the panel takes the icon, and makes it again when
  // a new panel comes: look for it each time.
  QWidget* found = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) {
      found = widget;
      break;
    }
  }
  if (found != embedded_) {
    if (embedded_) embedded_->removeEventFilter(events_.get());
    embedded_ = found;
    if (found) {
      found->setMouseTracking(true);
      found->installEventFilter(events_.get());
    }
    ApplyToolTip();
  }
  return found;
}

bool QtTrayPort::HasHover() { return EmbeddedIcon() != nullptr; }

QRect QtTrayPort::IconGeometry() {
  if (!icon_) return {};
  // An embedded icon's own idea of its place is where it was before the panel took it in.
  if (QWidget* embedded = EmbeddedIcon()) {
    const QRect fromServer = ScreenGeometryFromServer(embedded);
    if (!fromServer.isEmpty()) return fromServer;
  }
  return icon_->geometry();
}

QString QtTrayPort::ToolTipText(const std::string& tipText) {
  const QString text = FromUtf8(tipText);
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}

void QtTrayPort::ApplyToolTip() {
  if (!icon_) return;
  // Where the player's own tip window shows on hover, the icon's tooltip stays empty.
  const QString tip = embedded_ ? QString() : ToolTipText(tipText_);
  if (icon_->toolTip() != tip) icon_->setToolTip(tip);
}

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
    RemoveIcon();
    return false;
  }
  if (!icon_) {
    icon_ = std::make_unique<QSystemTrayIcon>();
    iconId_ = 0;
    // Clicks reach the icon this way where the desktop holds it (StatusNotifier); an embedded
    // icon's input is taken from its window before it gets here.
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       switch (reason) {
                         case QSystemTrayIcon::Trigger: Deliver(WM_LBUTTONDOWN); break;
                         case QSystemTrayIcon::DoubleClick: Deliver(WM_LBUTTONDBLCLK); break;
                         case QSystemTrayIcon::Context: Deliver(WM_RBUTTONUP); break;
                         default: break;
                       }
                     });
  }
  if (iconId != iconId_) {
    icon_->setIcon(LoadTrayIcon(iconId));
    iconId_ = iconId;
  }
  tipText_ = tipText;
  if (!icon_->isVisible()) icon_->show();
  EmbeddedIcon();
  ApplyToolTip();
  return true;
}

void QtTrayPort::RemoveIcon() {
  if (embedded_) embedded_->removeEventFilter(events_.get());
  embedded_ = nullptr;
  icon_.reset();
  iconId_ = 0;
}

bool QtTrayPort::ShowTip(const std::string& tipText, const std::string& coverJpeg) {
  (void)coverJpeg;  // the main window's tip window shows the cover
  // A tip that says what the state's line just said is not said twice.
  const std::string line = OneLine(tipText);
  if (line != lastSaidTip_) Say(line);
  lastSaidTip_ = line;
  // The tip window goes beside the icon: only where there is one.
  return icon_ && IsTrayAvailable();
}

}  // namespace player
