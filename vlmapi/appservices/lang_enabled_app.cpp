#include "vlmapi/lang_enabled_app.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/registry/registry.h"
#include "plat/text/format.h"
#include "vlmimg/language.h"

namespace vlmapi {

namespace {

constexpr int kDefaultDpi = 96;
// A menu check mark is 13 pixels square at 96 dots per inch.
constexpr int kCheckMarkAt96 = 13;

std::atomic<vlmimg::IHostApp*> g_hostApp{nullptr};

int ScreenDpiY() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return kDefaultDpi;
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? static_cast<int>(screen->logicalDotsPerInchY() + 0.5) : kDefaultDpi;
}

// The language library and the English one behind it stay chained for the life of the process,
// so their records do too.
vlmimg::ExtensionModule& LanguageRecord() {
  static vlmimg::ExtensionModule record;
  return record;
}
vlmimg::ExtensionModule& FallbackRecord() {
  static vlmimg::ExtensionModule record;
  return record;
}

QImage MonoImage(int width, int height) {
  QImage image(width, height, QImage::Format_Mono);
  image.setColor(0, qRgb(255, 255, 255));
  image.setColor(1, qRgb(0, 0, 0));
  image.fill(0);
  return image;
}

// A check mark wider than 17: a dot of a third of the smaller side, drawn as an ellipse.
QImage LargeBullet(int width, int height) {
  QImage canvas(width, height, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  int d = std::min(width, height) / 3;
  int left = (width - d) / 2 + 1;
  int top = (height - d) / 2 + 1;
  {
    QPainter painter(&canvas);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    // The box runs from (left, top) to (width - left, height - top), right and bottom exclusive.
    painter.drawEllipse(QRect(left, top, width - 2 * left - 1, height - 2 * top - 1));
  }
  QImage mono = MonoImage(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (qGray(canvas.pixel(x, y)) < 128) mono.setPixel(x, y, 1);
    }
  }
  return mono;
}

// Otherwise a fixed 6 x 6 dot, centred in a mark of at most 16 x 32.
QImage SmallBullet(int width, int height) {
  static constexpr int kRows[6] = {30, 63, 63, 63, 63, 30};
  width = std::min(width, 16);
  height = std::min(height, 32);
  QImage image = MonoImage(width, height);
  const int firstRow = (height - 7) / 2;
  const int firstColumn = SmallBulletLeftColumn(width);
  for (int r = 0; r < 6; ++r) {
    for (int bit = 0; bit < 6; ++bit) {
      if (!(kRows[r] & (0x20 >> bit))) continue;
      int x = firstColumn + bit;
      int y = firstRow + r;
      if (x >= 0 && x < width && y >= 0 && y < height) image.setPixel(x, y, 1);
    }
  }
  return image;
}

std::string CatalogKeyPath(const char* subkey) {
  return plat::Format("SOFTWARE\\Halvorne\\Tarvik\\%s", subkey ? subkey : "");
}

plat::HKEY CatalogRoot(plat::BOOL currentUser) {
  return currentUser ? plat::HKEY_CURRENT_USER : plat::HKEY_LOCAL_MACHINE;
}

void WriteCatalogValue(const char* subkey, const char* valueName, plat::DWORD type, const plat::BYTE* data,
                       plat::DWORD size, plat::BOOL currentUser) {
  plat::HKEY key = nullptr;
  if (plat::RegCreateKeyEx(CatalogRoot(currentUser), CatalogKeyPath(subkey).c_str(), plat::KEY_WRITE, &key) !=
      plat::ERROR_SUCCESS) {
    return;
  }
  plat::RegSetValueEx(key, valueName, type, data, size);
  plat::RegCloseKey(key);
}

// Reads into a buffer of `capacity` bytes; false when the key or value is missing, does not fit
// or has another type (a value of the wrong type is no answer, whatever its bytes say).
bool ReadCatalogValue(const char* subkey, const char* valueName, plat::DWORD wantedType, plat::BYTE* buffer,
                      plat::DWORD capacity, plat::DWORD* size, plat::BOOL currentUser) {
  plat::HKEY key = nullptr;
  if (plat::RegOpenKeyEx(CatalogRoot(currentUser), CatalogKeyPath(subkey).c_str(), plat::KEY_READ, &key) !=
      plat::ERROR_SUCCESS) {
    return false;
  }
  plat::DWORD type = 0;
  *size = capacity;
  plat::LONG rc = plat::RegQueryValueEx(key, valueName, &type, buffer, size);
  plat::RegCloseKey(key);
  return rc == plat::ERROR_SUCCESS && type == wantedType;
}

}  // namespace

CLangEnabledApp::CLangEnabledApp() : plat::AppProfile(nullptr) { largeFonts_ = ScreenDpiY() >= 120; }

CLangEnabledApp::~CLangEnabledApp() {
  // --- collection-service reporter (begin): the operations live in online/service_reporter.cpp ---
  // A reporter still running when the application goes is told to end, so it does not outlive it.
  StopServiceReporter();
  // --- collection-service reporter (end) ---
  // Nothing may reach the application through the host once it is gone; a host registered in its
  // place stays.
  vlmimg::IHostApp* self = this;
  g_hostApp.compare_exchange_strong(self, nullptr);
  if (vlmimg::GetRegisteredHostApp() == this) vlmimg::SetHostApp(nullptr);
}

void CLangEnabledApp::BeginWaitCursor() {
  if (waitCursorDepth_++ == 0 && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
}

void CLangEnabledApp::EndWaitCursor() {
  if (waitCursorDepth_ == 0) return;
  if (--waitCursorDepth_ == 0 && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QGuiApplication::restoreOverrideCursor();
  }
}

int CLangEnabledApp::Main(int argc, char** argv) {
  static int appArgc = 0;
  std::unique_ptr<QApplication> app;
  if (!QCoreApplication::instance()) {
    appArgc = argc;
    app = std::make_unique<QApplication>(appArgc, argv);
  }
  if (!InitInstance()) return ExitInstance();
  Run();
  return ExitInstance();
}

plat::BOOL CLangEnabledApp::InitInstance() { return plat::TRUE; }

int CLangEnabledApp::Run() {
  if (!QCoreApplication::instance()) return -1;
  // --- Idle processing: the loop's "about to wait" is MFC's idle time ---------------------------
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  QMetaObject::Connection idle;
  QMetaObject::Connection awake;
  if (dispatcher) {
    QThread* thread = QThread::currentThread();
    idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this, thread] {
      if (thread->loopLevel() != 1) return;  // a modal loop is running
      try {
        OnIdle(idleCount_++);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "idle processing failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "idle processing failed\n");
      }
    });
    awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { idleCount_ = 0; });
  }
  int result = QCoreApplication::exec();
  QObject::disconnect(idle);
  QObject::disconnect(awake);
  // --- end of idle processing -------------------------------------------------------------------
  return result;
}

plat::BOOL CLangEnabledApp::OnIdle(long /*count*/) { return plat::FALSE; }

int CLangEnabledApp::ExitInstance() { return 0; }

plat::BOOL CLangEnabledApp::LoadLanguage() {
  languageLibrary_ = vlmimg::LoadLanguageDll(LanguageRecord(), FallbackRecord());
  return languageLibrary_ != nullptr;
}

QFont* CLangEnabledApp::GetDialogFont() {
  if (!dialogFont_) {
    dialogFont_ = std::make_unique<QFont>(QStringLiteral("Tahoma"));
    dialogFont_->setPixelSize(-DialogFontHeight(ScreenDpiY()));
  }
  return dialogFont_.get();
}

const QImage* CLangEnabledApp::GetMenuBulletBitmap() {
  if (!bulletBitmap_) {
    int side = kCheckMarkAt96 * ScreenDpiY() / kDefaultDpi;
    bulletBitmap_ = std::make_unique<QImage>(MakeMenuBulletBitmap(side, side));
  }
  return bulletBitmap_.get();
}

void CLangEnabledApp::SetRadioCheck(QAction* action, plat::BOOL on) {
  if (!action) return;
  action->setCheckable(true);
  action->setChecked(on != plat::FALSE);
  if (action->menu()) return;
  const QImage* bullet = GetMenuBulletBitmap();
  if (!bullet) return;
  QImage shown = bullet->convertToFormat(QImage::Format_ARGB32);
  // The bullet's white is the menu's background: only the dot is drawn.
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      if (qGray(shown.pixel(x, y)) >= 128) shown.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
  }
  action->setIcon(on ? QIcon(QPixmap::fromImage(shown)) : QIcon());
}

QList<QPixmap>* CLangEnabledApp::GetImageList() { return imageList_.isEmpty() ? nullptr : &imageList_; }

void SetStatusPaneText(QLabel* pane, const char* text) {
  if (!pane) return;
  QString next = QString::fromUtf8(text ? text : "");
  if (pane->text() == next) return;
  pane->setText(next);
  pane->update();
}

int DialogFontHeight(int dpiY) { return -std::abs((dpiY * 80 + 360) / 720); }

QImage MakeMenuBulletBitmap(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  return width > 17 ? LargeBullet(width, height) : SmallBullet(width, height);
}

int SmallBulletLeftColumn(int width) {
  width = std::min(width, 16);
  return width - 6 - ((width - 5) >> 1);
}

vlmimg::IHostApp* RegisterHostApp(vlmimg::IHostApp* app) {
  g_hostApp.store(app);
  return app;
}

vlmimg::IHostApp* GetHostApp() { return g_hostApp.load(); }

void WriteCatalogRegString(const char* subkey, const char* valueName, const char* text, plat::BOOL currentUser) {
  const char* value = text ? text : "";
  WriteCatalogValue(subkey, valueName, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(value),
                    static_cast<plat::DWORD>(std::strlen(value) + 1), currentUser);
}

std::string& ReadCatalogRegString(std::string* out, const char* subkey, const char* valueName,
                                  const char* defaultText, plat::BOOL currentUser) {
  static thread_local std::string scratch;
  std::string& result = out ? *out : scratch;
  char buffer[1024];
  plat::DWORD size = 0;
  if (ReadCatalogValue(subkey, valueName, plat::REG_SZ, reinterpret_cast<plat::BYTE*>(buffer), sizeof buffer, &size,
                       currentUser)) {
    result.assign(buffer, strnlen(buffer, std::min<size_t>(size, sizeof buffer)));
  } else {
    result = defaultText ? defaultText : "";
  }
  return result;
}

void WriteCatalogRegDword(const char* subkey, const char* valueName, plat::DWORD value, plat::BOOL currentUser) {
  WriteCatalogValue(subkey, valueName, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value), sizeof value,
                    currentUser);
}

plat::DWORD ReadCatalogRegDword(const char* subkey, const char* valueName, plat::DWORD defaultValue,
                                plat::BOOL currentUser) {
  plat::DWORD value = 0;
  plat::DWORD size = 0;
  if (!ReadCatalogValue(subkey, valueName, plat::REG_DWORD, reinterpret_cast<plat::BYTE*>(&value), sizeof value,
                        &size, currentUser) ||
      size != sizeof value) {
    return defaultValue;
  }
  return value;
}

}  // namespace vlmapi
