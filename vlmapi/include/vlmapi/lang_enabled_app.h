#pragma once
// The application base class the suite's programs derive from: the MFC-style profile of the
// application (registry key and profile name), the language library, the dialog font, the menu
// bullet and the shared image list, over the Qt application that the program runs.
//
// A program constructs its application object, registers it with RegisterHostApp (and with the
// common library's SetHostApp) before it uses anything of this library that touches the profile,
// and calls LoadLanguage first thing in InitInstance, giving up when it fails.
#include <QAction>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <memory>
#include <string>

#include "plat/module/module.h"
#include "plat/registry/app_profile.h"
#include "plat/ui/win_thread.h"
#include "vlmapi/export.h"
#include "vlmapi/http_client_settings.h"
#include "vlmimg/host_app.h"

namespace vlmapi {

class CSettingsRecord;
struct CRecordRef;

class VLMAPI_API CLangEnabledApp : public plat::AppProfile, public vlmimg::IHostApp {
 public:
  // No application name, as the suite's programs are made; they set the registry key later.
  CLangEnabledApp();
  ~CLangEnabledApp() override;

  // vlmimg::IHostApp
  plat::AppProfile& Profile() override { return *this; }
  void BeginWaitCursor() override;
  void EndWaitCursor() override;

  // The run of the program: a Qt application is made when none exists; InitInstance, then Run
  // when it succeeded, then ExitInstance, whose answer is the exit code.
  int Main(int argc, char** argv);
  virtual plat::BOOL InitInstance();
  // Qt's event loop, which ends on WM_QUIT with its exit code.
  virtual int Run();
  virtual int ExitInstance();

  // --- Idle processing ---------------------------------------------------------------------------
  // Run calls OnIdle each time its event loop (not a nested modal one) is about to wait for
  // events: count is 0 at the first call after the loop had work and grows while it stays idle.
  // One call per wait, so idle work never makes the loop spin. Exceptions are caught and
  // reported. The base does nothing and answers FALSE (no more idle work wanted).
  virtual plat::BOOL OnIdle(long count);
  // --- end of idle processing --------------------------------------------------------------------

  // The Windows generations the suite asks about. Here every answer is the one of a current
  // system: XP or later, none of the older ones.
  plat::BOOL IsXPOrLater() const { return isXPOrLater_; }
  plat::BOOL IsWin9x() const { return isWin9x_; }
  plat::BOOL IsWin2000() const { return isWin2000_; }
  plat::BOOL IsNT4() const { return isNT4_; }
  // The screen's vertical dots per inch are 120 or more.
  plat::BOOL HasLargeFonts() const { return largeFonts_; }

  // Loads and chains the language library of the chosen UI language (TRUE when one was loaded).
  // The library stays loaded for the life of the process.
  plat::BOOL LoadLanguage();
  plat::HMODULE GetLanguageLibrary() const { return languageLibrary_; }

  // "Tahoma" of 8 points at the screen's resolution, made once.
  QFont* GetDialogFont();
  // The radio bullet for checked menu items, made once at the size of a menu check mark.
  const QImage* GetMenuBulletBitmap();
  // Checks a command's action; a checked action that is not a sub-menu shows the bullet.
  void SetRadioCheck(QAction* action, plat::BOOL on);

  // The host's images that pages share; null while the host made none.
  QList<QPixmap>* GetImageList();
  QList<QPixmap>& ImageList() { return imageList_; }

  // The collection-service reporter thread, held here while it runs (null otherwise).
  plat::WinThread* GetReporterThread() const { return reporterThread_; }
  void SetReporterThread(plat::WinThread* thread) { reporterThread_ = thread; }

  // --- collection-service reporter (begin) ---
  // Starts the reporter from the catalog's settings when both the service login and the
  // catalog's key are set, and stops it otherwise (also for null settings). A reporter that
  // already runs keeps running with the settings it was started with.
  void StartServiceReporter(CSettingsRecord* settings);
  // Asks the running reporter to end and forgets it; reports still queued are dropped and
  // logged as dropped. TRUE when the quit request was posted, FALSE when no reporter ran.
  plat::BOOL StopServiceReporter();
  // Queue a play or rating report of an album for the reporter. Nothing happens without a
  // running reporter, with live updates off in the settings, or for an album without an
  // online id. The caller keeps the album reference.
  void ReportPlay(CSettingsRecord* settings, CRecordRef* album);
  void ReportRating(CSettingsRecord* settings, CRecordRef* album);
  // Creates, configures and resumes a reporter; takes the network settings in every case.
  void StartReporterThread(const char* login, const char* databaseKey,
                           std::unique_ptr<HttpClientSettings> network);
  // The program's main window (MFC's m_pMainWnd): a reporter started while it is set drops its
  // queued reports once that window is gone. Null while the program has none.
  void SetMainWindow(plat::HWND window) { mainWindow_ = window; }
  plat::HWND GetMainWindow() const { return mainWindow_; }
  // --- collection-service reporter (end) ---

 private:
  plat::BOOL isXPOrLater_ = plat::TRUE;
  plat::BOOL isWin9x_ = plat::FALSE;
  plat::BOOL isWin2000_ = plat::FALSE;
  plat::BOOL isNT4_ = plat::FALSE;
  plat::BOOL largeFonts_ = plat::FALSE;
  std::unique_ptr<QFont> dialogFont_;
  plat::HMODULE languageLibrary_ = nullptr;
  std::unique_ptr<QImage> bulletBitmap_;
  QList<QPixmap> imageList_;
  plat::WinThread* reporterThread_ = nullptr;
  plat::HWND mainWindow_ = nullptr;  // collection-service reporter
  int waitCursorDepth_ = 0;
  long idleCount_ = 0;  // idle processing
};

// The status-bar pane's text; repaints the pane only when the text changed.
VLMAPI_API void SetStatusPaneText(QLabel* pane, const char* text);

// --- Pure parts, for the tests and for callers that draw themselves ---------------------------
// The dialog font's height in logical units for a vertical resolution: the negative of
// (dpiY * 80 + 360) / 720, so 96 dpi gives -11.
VLMAPI_API int DialogFontHeight(int dpiY);
// The bullet bitmap for a check mark of width x height (black dot on white, 1 bit per pixel).
VLMAPI_API QImage MakeMenuBulletBitmap(int width, int height);
// The first column of the small bullet's pattern in a check mark of that width.
VLMAPI_API int SmallBulletLeftColumn(int width);

// --- Host registration ------------------------------------------------------------------------
// Every profile access of this library goes through the registered host.
VLMAPI_API vlmimg::IHostApp* RegisterHostApp(vlmimg::IHostApp* app);
VLMAPI_API vlmimg::IHostApp* GetHostApp();

// --- The catalog's shared registry key "SOFTWARE\Halvorne\Tarvik\<subkey>" ---------------------
// Under HKEY_CURRENT_USER when currentUser is TRUE, else HKEY_LOCAL_MACHINE. Writing creates the
// key and fails silently; reading gives the default for a missing key or value, for a value of
// another type and for a text of 1024 bytes or more (it does not fit the reader's buffer).
VLMAPI_API void WriteCatalogRegString(const char* subkey, const char* valueName, const char* text,
                                      plat::BOOL currentUser);
VLMAPI_API std::string& ReadCatalogRegString(std::string* out, const char* subkey, const char* valueName,
                                             const char* defaultText, plat::BOOL currentUser);
VLMAPI_API void WriteCatalogRegDword(const char* subkey, const char* valueName, plat::DWORD value,
                                     plat::BOOL currentUser);
VLMAPI_API plat::DWORD ReadCatalogRegDword(const char* subkey, const char* valueName, plat::DWORD defaultValue,
                                           plat::BOOL currentUser);

}  // namespace vlmapi
