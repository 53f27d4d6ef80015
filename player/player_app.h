#pragma once
// CPlayerApp: the player's application object. It loads the language library, reads the command
// line, keeps the player single-instance (the 256-byte mapping "VelmorinMapping" holds the running
// instance's main-window token, 0 until it is ready), hands a second start's disc and track to the
// running instance, makes the hidden main window, connects to the catalog, shows the start-up
// logo and offers once to become the program for audio CDs. At idle time it commits cached album
// records; a fatal database error in any handler closes the main window without saving; SIGTERM,
// SIGINT and the desktop's session end save the disc state and close normally.
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "plat/sync/unique_handle.h"
#include "plat/types.h"
#include "plat/ui/messages.h"
#include "vlmapi/lang_enabled_app.h"

class QSocketNotifier;

namespace plat {
class RemoteSendListener;
class Window;
}  // namespace plat

namespace player {

// What the player says once of a catalog it may not write: a write protection, or a restore that
// stopped part way and keeps it read-only until it is finished, with that cause's remedy.
std::string ReadOnlyCatalogText(const std::string& catalog);
// What the player says once in a process of a catalog that opened whole for writing, while a
// restore of it that stopped part way waits for its covers folder's disk to clear away what it left
// (and keeps a new restore from being made): where that folder is and what to do. Empty when
// nothing waits so, or when it was said of this catalog before. Takes the catalog lock.
std::string WaitingRestoreText(const std::string& catalog);
// What the player says once of a catalog whose open finished a restore that had been stopped part
// way and kept beside what the restores before it left: where each catalog and covers folder is,
// and what could not be reached and stays where it was. Empty when the open kept nothing.
std::string KeptBesideText(const std::string& catalog);

class CMainDlg;

inline constexpr char kInstanceMappingName[] = "VelmorinMapping";
inline constexpr plat::DWORD kInstanceMappingSize = 256;
// The instance record: the running player's window token (4 bytes, 0 while it starts), then the
// path of the catalog it opened, NUL-terminated; empty when the path does not fit.
inline constexpr plat::DWORD kInstanceCatalogOffset = 4;
void WriteInstanceCatalog(void* record, const std::string& path);
std::string ReadInstanceCatalog(const void* record);
// Whether two paths name the same catalog file (the second start's path is taken from its own
// folder).
bool SameCatalogFile(const std::string& a, const std::string& b);
// What a second start says when it names a catalog (/db:) while a player runs: empty when the
// running player has that catalog open, else which one it uses (when it is known) and that the
// named one was not opened.
std::string OtherCatalogNote(const std::string& requested, const std::string& running);
inline constexpr char kDisableAutoRunMutexName[] = "Velmorin_DisableAutoRun";
// The endpoint under which the running instance serves its main window to later starts.
inline constexpr char kInstanceEndpoint[] = "Velmorin";
// How long a second start waits for the running instance's answer.
inline constexpr plat::DWORD kHandOverTimeoutMs = 5000;

// The program's exit statuses.
inline constexpr int kExitOk = 0;
// The player could not go on: no catalog, a catalog that cannot be opened, no CD drive, no
// language library, a fatal database error.
inline constexpr int kExitFailed = 1;
// A later start whose disc and track the running player did not take: it refused them (no such
// track, another drive), it does not answer, or it cannot be reached; and a later start without a
// disc that named another catalog than the running player's, which it did not open.
inline constexpr int kExitNotHandedOver = 2;

class CPlayerApp : public vlmapi::CLangEnabledApp {
 public:
  // Registers the object as the host application of both libraries.
  CPlayerApp();
  ~CPlayerApp() override;

  plat::BOOL InitInstance() override;
  int ExitInstance() override;
  plat::BOOL OnIdle(long count) override;
  // A handler of some window threw: a fatal database error closes the main window (no state is
  // saved from then on); anything else is reported and answered 0.
  plat::LRESULT ProcessWndProcException(std::exception_ptr error, plat::UINT message);

  // The command line, as InitInstance read it (tests may set the arguments before InitInstance).
  std::vector<std::string> arguments;
  bool argumentsGiven = false;
  CPlayerCommandLineInfo commandLine;
  int driveIndex = -1;
  int trackIndex = -1;
  // Without a display (the offscreen platform) the program runs headless (plat/ui/headless.h):
  // the questions and the logo are left out, and messages go to the terminal, as nobody could
  // answer them. Tests that answer them set this before InitInstance.
  bool askWithoutDisplay = false;
  // The logo's time on screen (ms); tests shorten it.
  int logoDelayMs = 800;

  CMainDlg* mainWindow() const { return mainDlg_.get(); }
  // Makes a window (its handle made) the main window, as start-up does; for tests.
  void AdoptMainWindow(std::unique_ptr<CMainDlg> window);
  // The session ends (SIGTERM, SIGINT, the desktop logs out): the main window saves the disc's
  // state and flushes its records, then closes normally.
  void EndSession();

  // The program shows windows somewhere a person can see them (not the offscreen platform).
  bool HasDisplay() const;
  // What ExitInstance answers: kExitOk unless start-up or the run failed (see above).
  int exitStatus() const { return exitStatus_; }
  // What the start leaves for the user once the player runs, once: the database chooser's
  // message, and that the catalog can only be read.
  void ShowStartNotes();

 private:
  // A message box of the language library's text, and the text on the terminal (which a
  // headless box writes there by itself).
  void ShowMessage(plat::UINT stringId, plat::UINT type);
  // Start-up ends here: FALSE, with the exit status.
  plat::BOOL EndStart(int status);
  plat::BOOL HandOverToRunningInstance();
  void ShowLogo();
  void AskToBecomeCdPlayer();
  void InstallSessionEndHandlers();
  void CloseMainWindow();

  std::unique_ptr<CMainDlg> mainDlg_;
  plat::UniqueHandle mapping_;
  std::unique_ptr<plat::RemoteSendListener> listener_;
  std::unique_ptr<QSocketNotifier> signalNotifier_;
  std::unique_ptr<QObject> sessionWatcher_;
  bool endingSession_ = false;
  bool quitPosted_ = false;
  int exitStatus_ = kExitOk;
  bool madeHeadless_ = false;
  bool wasHeadless_ = false;
};

// The one application object of the process (null before it is made and after it is gone).
CPlayerApp* PlayerApp();

// Picks Qt's platform before the application object exists, unless the user chose one
// (QT_QPA_PLATFORM): without a display (neither DISPLAY nor WAYLAND_DISPLAY set) the offscreen
// one, so that the player runs headless instead of failing to start; under Wayland with XWayland
// the xcb one (PreferX11UnderWayland). True when it chose to run headless.
bool ChooseQtPlatform();

}  // namespace player
