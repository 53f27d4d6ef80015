#include "player_app.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "player_ids.h"
#include "player_services.h"
#include "popup_bar.h"
#include "plat/module/module.h"
#include "plat/resources/resources.h"
#include "plat/sync/file_mapping.h"
#include "plat/sync/named_mutex.h"
#include "plat/text/format.h"
#include "plat/ui/headless.h"
#include "plat/ui/message_box.h"
#include "plat/ui/remote_send.h"
#include "plat/ui/window.h"
#include "splash_wnd.h"
#include "vlmapi/backup_file.h"
#include "vlmapi/database_lock.h"
#include "vlmapi/prompts.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/shell_registration.h"
#include "vlmapi/time_edit.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/date_format.h"
#include "vlmimg/host_app.h"
#include "vlmimg/restore_journal.h"

namespace player {
namespace {

constexpr plat::UINT IDS_PROGRAM_TITLE = 0xE000;
constexpr char kProgramName[] = "Velmorin";
constexpr plat::UINT IDS_NO_SUCH_TRACK = 5206;
constexpr plat::UINT IDS_OTHER_DRIVE = 5207;
constexpr plat::UINT IDS_ALREADY_RUNNING = 5216;
constexpr plat::UINT IDS_BECOME_CD_PLAYER = 5223;
constexpr plat::UINT IDS_RUNNING_INSTANCE_HUNG = 7940;
constexpr plat::UINT IDS_CATALOG_READ_ONLY = 7941;
// A catalog a stopped restore keeps from being written, one text for each cause with its remedy.
constexpr plat::UINT IDS_RESTORE_CANNOT_WRITE = 7948;   // %1 the catalog, %2 the file, %3 the system's words
constexpr plat::UINT IDS_RESTORE_LINK_CHANGED = 7949;   // %1 the catalog, %2 the covers link, %3 where it led
constexpr plat::UINT IDS_RESTORE_UNREACHABLE = 7950;    // %1 the catalog, %2 the covers folder
constexpr plat::UINT IDS_RESTORE_SIDES_UNKNOWN = 7951;  // %1 the catalog
constexpr plat::UINT IDS_RESTORE_ADMINISTRATORS = 7952;  // %1 the catalog, %2 the administrator's file
constexpr plat::UINT IDS_RESTORE_FOLDER_REPLACED = 7953;  // %1 the catalog, %2 the link, %3 the folder's name,
                                                          // %4 where the link leads now
// A catalog that opened whole while what a stopped restore left waits for its covers folder's disk.
constexpr plat::UINT IDS_RESTORE_WAITS_FOR_COVERS = 7954;  // %1 the catalog, %2 the covers folder
// The catalog's open finished a stopped restore that kept beside what those before it left.
constexpr plat::UINT IDS_RESTORE_KEPT_BESIDE = 7955;  // %1 the catalog, %2 the names, one a line
constexpr plat::UINT IDS_RUNNING_WITH_OTHER_CATALOG = 7945;
constexpr plat::UINT IDS_RUNNING_CATALOG_NOT_OPENED = 7946;
// The date formats' texts, in the order SetDateFormats takes them.
constexpr plat::UINT kDateFormatIds[6] = {5739, 5736, 5737, 5741, 5738, 5740};

CPlayerApp* g_app = nullptr;

// The signal handlers write the signal number here; the GUI thread reads it (self-pipe).
int g_signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int signal) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t written = write(g_signalPipe[1], &byte, 1);
  errno = savedErrno;
}

bool IsFatalDatabaseError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const vlmapi::CFatalDatabaseException&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string Describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Lets the wait cursor go when InitInstance returns, whichever way.
class WaitCursorScope {
 public:
  explicit WaitCursorScope(vlmapi::CLangEnabledApp& app) : app_(app) { app_.BeginWaitCursor(); }
  ~WaitCursorScope() { app_.EndWaitCursor(); }
  WaitCursorScope(const WaitCursorScope&) = delete;
  WaitCursorScope& operator=(const WaitCursorScope&) = delete;

 private:
  vlmapi::CLangEnabledApp& app_;
};

// The first four bytes of the instance record, mapped while the object lives.
class InstanceRecordView {
 public:
  InstanceRecordView(plat::HANDLE mapping, plat::DWORD access)
      : view_(static_cast<unsigned char*>(plat::MapViewOfFile(mapping, access, kInstanceMappingSize))) {}
  ~InstanceRecordView() {
    if (view_) plat::UnmapViewOfFile(view_);
  }
  InstanceRecordView(const InstanceRecordView&) = delete;
  InstanceRecordView& operator=(const InstanceRecordView&) = delete;

  bool ok() const { return view_ != nullptr; }
  plat::DWORD Read() const {
    plat::DWORD token = 0;
    std::memcpy(&token, view_, sizeof token);
    return token;
  }
  void Write(plat::DWORD token) { std::memcpy(view_, &token, sizeof token); }
  std::string ReadCatalog() const { return ReadInstanceCatalog(view_); }
  void WriteCatalog(const std::string& path) { WriteInstanceCatalog(view_, path); }

 private:
  unsigned char* view_;
};

}  // namespace

void WriteInstanceCatalog(void* record, const std::string& path) {
  auto* bytes = static_cast<char*>(record) + kInstanceCatalogOffset;
  const std::size_t room = kInstanceMappingSize - kInstanceCatalogOffset;
  std::memset(bytes, 0, room);
  // A path cut short would name another file: one that does not fit is left out.
  if (path.size() < room) std::memcpy(bytes, path.data(), path.size());
}

std::string ReadInstanceCatalog(const void* record) {
  const auto* bytes = static_cast<const char*>(record) + kInstanceCatalogOffset;
  return std::string(bytes, strnlen(bytes, kInstanceMappingSize - kInstanceCatalogOffset));
}

bool SameCatalogFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

std::string OtherCatalogNote(const std::string& requested, const std::string& running) {
  if (SameCatalogFile(requested, running)) return {};
  if (running.empty()) return plat::FormatPlaceholders(plat::LoadString(IDS_RUNNING_CATALOG_NOT_OPENED), requested);
  return plat::FormatPlaceholders(plat::LoadString(IDS_RUNNING_WITH_OTHER_CATALOG), running, requested);
}

CPlayerApp* PlayerApp() { return g_app; }

bool ChooseQtPlatform() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (set("QT_QPA_PLATFORM")) return false;
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
  }
  PreferX11UnderWayland();
  return false;
}

bool PlayerCanAsk() {
  if (plat::IsHeadless()) return false;
  if (!g_app || g_app->askWithoutDisplay || g_app->HasDisplay()) return true;
  plat::MessageBoxResponder responder = plat::SetMessageBoxResponder({});
  plat::SetMessageBoxResponder(responder);
  return static_cast<bool>(responder);
}

CPlayerApp::CPlayerApp() {
  g_app = this;
  vlmapi::RegisterHostApp(this);
  vlmimg::SetHostApp(this);
  // Every window's handler exceptions end here, as they would in the application's window
  // procedure hook.
  plat::SetWndProcExceptionHook([this](plat::Window&, plat::UINT message, std::exception_ptr error) {
    return ProcessWndProcException(error, message);
  });
}

CPlayerApp::~CPlayerApp() {
  plat::SetWndProcExceptionHook({});
  if (vlmapi::GetHostApp() == this) vlmapi::RegisterHostApp(nullptr);
  if (vlmimg::GetRegisteredHostApp() == this) vlmimg::SetHostApp(nullptr);
  if (g_app == this) g_app = nullptr;
}

bool CPlayerApp::HasDisplay() const {
  const QString platform = QGuiApplication::platformName();
  return !(platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"));
}

void CPlayerApp::ShowMessage(plat::UINT stringId, plat::UINT type) {
  const std::string text = plat::LoadString(stringId);
  // Whoever started the program from a terminal reads there what happened, also with a display.
  if (!plat::IsHeadless()) plat::SayOnTerminal(text);
  plat::AfxMessageBox(text, type);
}

plat::BOOL CPlayerApp::EndStart(int status) {
  exitStatus_ = status;
  return plat::FALSE;
}

plat::BOOL CPlayerApp::InitInstance() {
  // A tray program has no window of its own on screen: closing its last dialog or box must not
  // end it. It ends on Exit, a signal or the session's end.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  exitStatus_ = kExitOk;
  // Without a display nobody could answer a dialog: none is shown and waited on from here.
  if (!HasDisplay() && !askWithoutDisplay && !madeHeadless_) {
    wasHeadless_ = plat::SetHeadless(true);
    madeHeadless_ = true;
  }
  // 1. The registry key of the profile. The profile is named after the program (what its title
  //    is before the language library renames it), so it stays the same in every language.
  SetAppName(kProgramName);
  SetRegistryKey("Halvorne");
  // The program's own pictures join the resource chain behind the language library.
  if (plat::HMODULE program = plat::GetModuleHandle(nullptr); program && plat::IsResourceModule(program)) {
    plat::AddResourceModule(program);
  }
  // 2. The language library.
  if (!LoadLanguage()) {
    plat::SayOnTerminal("the language library (libnls_en.so beside the program) cannot be loaded");
    return EndStart(kExitFailed);
  }
  // 3. The program title.
  const std::string title = plat::LoadString(IDS_PROGRAM_TITLE);
  if (!title.empty()) {
    SetAppName(title.c_str());
    QCoreApplication::setApplicationName(QString::fromStdString(title));
  }
  // 4. Rich edit needs no set-up here (the text pages use Qt's own editor); the data folders,
  //    the time edit control and the date formats.
  vlmimg::InitDataFolders(plat::FALSE);
  vlmapi::RegisterTimeEditClass();
  std::string dateFormats[6];
  for (int i = 0; i < 6; ++i) dateFormats[i] = plat::LoadString(kDateFormatIds[i]);
  vlmimg::SetDateFormats(dateFormats[0].c_str(), dateFormats[1].c_str(), dateFormats[2].c_str(),
                         dateFormats[3].c_str(), dateFormats[4].c_str(), dateFormats[5].c_str());
  // 5. Sockets and OLE need no start-up here (the network layer and the object layer are ready
  //    when loaded). The wait cursor shows until start-up is over.
  WaitCursorScope waitCursor(*this);
  // 6. The command line (Qt has taken its own options out already).
  if (!argumentsGiven) {
    arguments.clear();
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdString());
  }
  commandLine = CPlayerCommandLineInfo{};
  commandLine.ParseCommandLine(arguments);
  // 7. Uninstall: give the audio-CD role back to the system player; nothing else opens.
  if (commandLine.uninstall) {
    vlmapi::RegisterCdPlayHandler(vlmapi::kCdPlaySystemPlayer, nullptr);
    return plat::FALSE;
  }
  // 8. An automatic start while something asks for none ends at once.
  if (commandLine.autorun) {
    bool existed = false;
    plat::UniqueHandle mutex(plat::CreateMutex(kDisableAutoRunMutexName, plat::FALSE, &existed));
    if (existed) return plat::FALSE;
  }
  // 9. The disc and track asked for.
  const DiscTarget target =
      ResolveDiscArgument(commandLine.discArgument ? &*commandLine.discArgument : nullptr);
  driveIndex = target.driveIndex;
  trackIndex = target.trackIndex;
  // 10. The instance record.
  bool otherInstance = false;
  mapping_.Reset(plat::CreateFileMapping(kInstanceMappingName, kInstanceMappingSize, &otherInstance));
  if (!mapping_) {
    plat::SayOnTerminal("the instance record cannot be made (is XDG_RUNTIME_DIR usable?)");
    return EndStart(kExitFailed);
  }
  // 11. Another instance runs: hand it the disc and end.
  if (otherInstance) return HandOverToRunningInstance();

  // 12. The hidden main window.
  mainDlg_ = std::make_unique<CMainDlg>(driveIndex, trackIndex);
  if (!mainDlg_->CreateWindowHandle()) return EndStart(kExitFailed);
  player::SetMainWindow(mainDlg_.get());
  CLangEnabledApp::SetMainWindow(mainDlg_->GetSafeHwnd());
  // 13. The catalog.
  if (!OpenCatalogDatabase(kOpenAskOnFailure, commandLine.databasePath ? commandLine.databasePath->c_str() : nullptr)) {
    return EndStart(kExitFailed);
  }
  // 14. The logo.
  ShowLogo();
  // 15-17. The record says 0 while the window initialises, then its token; a later start can
  // reach it from then on.
  {
    InstanceRecordView record(mapping_.Get(), plat::FILE_MAP_WRITE);
    if (!record.ok()) return EndStart(kExitFailed);
    record.Write(0);
    // A later start that names another catalog is told which one this player has open.
    std::error_code error;
    const std::filesystem::path catalog = std::filesystem::absolute(GetCatalogPath(), error);
    record.WriteCatalog(error ? GetCatalogPath() : catalog.lexically_normal().string());
    if (!mainDlg_->Initialize()) return EndStart(endingSession_ ? kExitOk : kExitFailed);
    listener_ = std::make_unique<plat::RemoteSendListener>();
    if (!listener_->Start(kInstanceEndpoint, mainDlg_->GetSafeHwnd(), {VLM_MSG_PLAY_REQUEST, VLM_MSG_PLAYER_CLOSE})) {
      std::fprintf(stderr, "velmorin: later starts cannot reach this one (no socket in the runtime folder)\n");
    }
    // From the moment the record says the player is ready, a signal ends it cleanly: the
    // handlers are in place first.
    InstallSessionEndHandlers();
    record.Write(plat::HandleToToken(mainDlg_->GetSafeHwnd()));
  }
  // 18. What the start leaves for the user.
  ShowStartNotes();
  // 19. The offer to play audio CDs.
  AskToBecomeCdPlayer();
  // The session ended while a question was open: the loop has nothing left to run.
  if (endingSession_) return plat::FALSE;
  // 20. The message loop runs.
  return plat::TRUE;
}

plat::BOOL CPlayerApp::HandOverToRunningInstance() {
  // An automatic start while the player runs ends silently.
  if (commandLine.autorun) return plat::FALSE;
  if (commandLine.databasePath && !commandLine.databasePath->empty()) {
    std::string running;
    {
      InstanceRecordView record(mapping_.Get(), plat::FILE_MAP_READ);
      if (record.ok()) running = record.ReadCatalog();
    }
    const std::string note = OtherCatalogNote(*commandLine.databasePath, running);
    if (!note.empty()) {
      if (!plat::IsHeadless()) plat::SayOnTerminal(note);
      plat::AfxMessageBox(note, plat::MB_OK | plat::MB_ICONEXCLAMATION);
      // Without a disc there is nothing else to do; a disc still goes to the running player.
      if (driveIndex < 0) return EndStart(kExitNotHandedOver);
    }
  }
  if (driveIndex < 0) {
    // Nothing to hand over: the player the user wanted runs already.
    const std::string note = plat::LoadString(IDS_ALREADY_RUNNING);
    plat::SayOnTerminal(note);
    if (!plat::IsHeadless()) vlmapi::ShowPromptOnce(IDS_ALREADY_RUNNING, plat::MB_OK | plat::MB_ICONINFORMATION);
    return plat::FALSE;
  }
  const std::string drive = plat::Format("drive %c:", 'A' + driveIndex);
  const std::string target = trackIndex >= 0 ? drive + plat::Format(" track %d", trackIndex + 1) : drive;
  plat::DWORD token = 0;
  {
    InstanceRecordView record(mapping_.Get(), plat::FILE_MAP_READ);
    if (!record.ok()) return EndStart(kExitNotHandedOver);
    token = record.Read();
  }
  // 0: the running instance is still starting and takes no requests yet.
  if (token == 0) {
    plat::SayOnTerminal("the running player is still starting and takes no request yet: " + target +
                        " was not handed over; try again in a moment");
    return EndStart(kExitNotHandedOver);
  }
  plat::LRESULT reply = 0;
  const plat::RemoteSendStatus status =
      plat::SendMessageToProcess(kInstanceEndpoint, plat::TokenToHandle(token), VLM_MSG_PLAY_REQUEST,
                                 static_cast<plat::WPARAM>(driveIndex), static_cast<plat::LPARAM>(trackIndex),
                                 kHandOverTimeoutMs, &reply);
  switch (status) {
    case plat::RemoteSendStatus::kDone:
      switch (reply) {
        case kPlayRequestDone:
          plat::SayOnTerminal("the running player took " + target);
          return plat::FALSE;
        case kPlayRequestNoDisc:
          plat::SayOnTerminal("the running player has no audio disc in " + drive + " nothing plays");
          break;
        case kPlayRequestOtherDrive:
          ShowMessage(IDS_OTHER_DRIVE, plat::MB_OK | plat::MB_ICONINFORMATION);
          break;
        case kPlayRequestNoTrack:
          ShowMessage(IDS_NO_SUCH_TRACK, plat::MB_OK | plat::MB_ICONINFORMATION);
          break;
        default:
          plat::SayOnTerminal(plat::Format("the running player answered %ld to ", static_cast<long>(reply)) + target);
          break;
      }
      break;
    case plat::RemoteSendStatus::kTimedOut:
      ShowMessage(IDS_RUNNING_INSTANCE_HUNG, plat::MB_OK | plat::MB_ICONEXCLAMATION);
      break;
    case plat::RemoteSendStatus::kRefused:
      plat::SayOnTerminal("the running player refused the request for " + target +
                          " (it belongs to another user, or its window is gone)");
      break;
    default:
      // It is ending, or its socket is gone: there is nobody to hand the disc to.
      plat::SayOnTerminal("the running player could not be reached (it is ending, or its socket in " +
                          plat::RemoteSendSocketPath(kInstanceEndpoint) + " is gone): " + target +
                          " was not handed over");
      break;
  }
  return EndStart(kExitNotHandedOver);
}

void CPlayerApp::ShowStartNotes() {
  if (endingSession_) return;
  const std::string chooserMessage = TakeChooserMessage();
  if (!chooserMessage.empty()) plat::AfxMessageBox(chooserMessage, plat::MB_ICONINFORMATION);
  // Said once: the player works on, and what it learns stays in memory only.
  if (CatalogIsReadOnly()) {
    const std::string catalog = GetCatalogPath();
    // A restore that stopped part way and cannot be settled yet is no write protection: the user
    // is told why, and what to do that ends with the catalog whole.
    plat::AfxMessageBox(ReadOnlyCatalogText(catalog), plat::MB_OK | plat::MB_ICONINFORMATION);
  } else if (const std::string waiting = WaitingRestoreText(GetCatalogPath()); !waiting.empty()) {
    plat::AfxMessageBox(waiting, plat::MB_OK | plat::MB_ICONINFORMATION);
  }
  // Nothing a restore leaves is deleted: what the open's settle kept beside is said where it is.
  if (const std::string kept = KeptBesideText(GetCatalogPath()); !kept.empty())
    plat::AfxMessageBox(kept, plat::MB_OK | plat::MB_ICONINFORMATION);
}

std::string KeptBesideText(const std::string& catalog) {
  const vlmimg::RecoveryResult settled = vlmimg::TakeKeptBeside(catalog);
  return vlmapi::KeptBesideMessage(IDS_RESTORE_KEPT_BESIDE, catalog, settled.kept, settled.unreachable);
}

std::string WaitingRestoreText(const std::string& catalog) {
  // Without a journal beside it (nearly always) nothing is looked at further.
  struct stat journal{};
  if (::lstat(vlmimg::RestoreJournalPath(catalog).c_str(), &journal) != 0) return {};
  vlmimg::RecoveryResult stopped;
  {
    vlmapi::CDatabaseLock lock;
    stopped = vlmimg::RecoverRestore(catalog);
  }
  if (stopped.outcome != vlmimg::RestoreRecovery::kSettled || stopped.blocking.empty() ||
      stopped.cause != vlmimg::RestoreCause::kCoversUnreachable)
    return {};
  static std::mutex lock;
  static std::set<std::string> told;
  const std::lock_guard<std::mutex> guard(lock);
  if (!told.insert(vlmimg::ResolvedCatalogPath(catalog)).second) return {};
  return plat::FormatPlaceholders(plat::LoadString(IDS_RESTORE_WAITS_FOR_COVERS), {catalog, stopped.blocking});
}

std::string ReadOnlyCatalogText(const std::string& catalog) {
  const vlmimg::RecoveryResult stopped = vlmimg::UnsettledRestoreOf(catalog);
  auto text = [&](plat::UINT id, std::initializer_list<std::string_view> values) {
    return plat::FormatPlaceholders(plat::LoadString(id), values);
  };
  if (stopped.outcome != vlmimg::RestoreRecovery::kFailed) return text(IDS_CATALOG_READ_ONLY, {catalog});
  switch (stopped.cause) {
    case vlmimg::RestoreCause::kCoversLinkChanged:
      return text(IDS_RESTORE_LINK_CHANGED, {catalog, stopped.coversLink, stopped.coversLed});
    case vlmimg::RestoreCause::kCoversFolderReplaced:
      // The folder the link leads to is the one to move back, wherever it was moved.
      return text(IDS_RESTORE_FOLDER_REPLACED,
                  {catalog, stopped.coversLink, stopped.coversLed, vlmimg::ResolvedCatalogPath(stopped.coversLink)});
    case vlmimg::RestoreCause::kCoversUnreachable: return text(IDS_RESTORE_UNREACHABLE, {catalog, stopped.blocking});
    case vlmimg::RestoreCause::kSidesUnknown: return text(IDS_RESTORE_SIDES_UNKNOWN, {catalog});
    case vlmimg::RestoreCause::kNeedsAdministrator:
      return text(IDS_RESTORE_ADMINISTRATORS, {catalog, stopped.blocking.empty() ? stopped.journal : stopped.blocking});
    case vlmimg::RestoreCause::kNone:
    case vlmimg::RestoreCause::kCannotWrite: break;
  }
  const std::string file = stopped.blocking.empty() ? stopped.journal : stopped.blocking;
  return text(IDS_RESTORE_CANNOT_WRITE, {catalog, file, std::strerror(stopped.error)});
}

void CPlayerApp::ShowLogo() {
  if (commandLine.nologo || (!HasDisplay() && !askWithoutDisplay)) return;
  if (vlmapi::CSettingsRecord* settings = Settings()) {
    if (settings->GetSettingInt("Display", "DisableLogo", 0) != 0) return;
  }
  // Every display here has true colour, so the palette check of older systems has no case.
  QImage logo = LoadProgramBitmap(kLogoBitmapId);
  QImage mask = LoadProgramBitmap(kLogoMaskBitmapId);
  if (logo.isNull() || mask.isNull()) return;
  CSplashWnd splash;
  splash.Show(logo, mask, logoDelayMs);
}

void CPlayerApp::AskToBecomeCdPlayer() {
  if (endingSession_ || (!HasDisplay() && !askWithoutDisplay)) return;
  // The machine's hive may be read-only here, so the user's own hive also keeps "do not ask".
  if (GetPlayerRegDword("General", "CheckIfDefault", 1, plat::FALSE) == 0 ||
      GetPlayerRegDword("General", "CheckIfDefault", 1, plat::TRUE) == 0) {
    return;
  }
  if (vlmapi::IsCdPlayHandler()) return;
  vlmapi::CPromptDlg prompt(nullptr, GetAppName().c_str(), plat::MB_YESNO | plat::MB_ICONQUESTION);
  prompt.message = plat::LoadString(IDS_BECOME_CD_PLAYER);
  const plat::INT_PTR answer = prompt.DoModal();
  if (answer == plat::IDYES) {
    vlmapi::RegisterCdPlayHandler(vlmapi::kCdPlayThisProgram, nullptr);
    SetPlayerRegDword("General", "DefPlayer", 0, plat::FALSE);
  }
  if ((answer == plat::IDYES || answer == plat::IDNO) && prompt.dontShowAgain) {
    SetPlayerRegDword("General", "CheckIfDefault", 0, plat::FALSE);
    SetPlayerRegDword("General", "CheckIfDefault", 0, plat::TRUE);
  }
}

void CPlayerApp::InstallSessionEndHandlers() {
  if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_signalPipe[0] = g_signalPipe[1] = -1;
  }
  if (g_signalPipe[0] >= 0) {
    signalNotifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this] {
      unsigned char byte = 0;
      while (read(g_signalPipe[0], &byte, 1) > 0) {
      }
      if (endingSession_) {
        // Asked again while closing: the user means it.
        std::_Exit(128 + byte);
      }
      EndSession();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
  }
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    sessionWatcher_ = std::make_unique<QObject>();
    QObject::connect(gui, &QGuiApplication::commitDataRequest, sessionWatcher_.get(),
                     [this](QSessionManager&) { EndSession(); });
  }
}

void CPlayerApp::EndSession() {
  if (endingSession_) return;
  endingSession_ = true;
  if (mainDlg_ && mainDlg_->GetSafeHwnd()) {
    try {
      mainDlg_->OnEndSession();
    } catch (...) {
      ProcessWndProcException(std::current_exception(), 0);
    }
  }
  CloseMainWindow();
  // A question or message still open (start-up's own, or any dialog) must not keep the program
  // alive: it is closed as if cancelled, and its loop ends.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::closeAllWindows();
}

void CPlayerApp::CloseMainWindow() {
  if (mainDlg_ && mainDlg_->GetSafeHwnd()) mainDlg_->DestroyWindow();
  if (!quitPosted_) {
    quitPosted_ = true;
    plat::PostQuitMessage(0);
  }
}

plat::LRESULT CPlayerApp::ProcessWndProcException(std::exception_ptr error, plat::UINT message) {
  if (!IsFatalDatabaseError(error)) {
    std::fprintf(stderr, "velmorin: message 0x%04X: handler failed: %s\n", message, Describe(error).c_str());
    return 0;
  }
  // The accessor that threw has shown its one message box already.
  SetFatalDatabaseErrorSeen();
  exitStatus_ = kExitFailed;
  // Closed from the GUI thread's loop, not from inside the handler that is unwinding (which may
  // be the main window's own, or a worker's).
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, [this] { CloseMainWindow(); }, Qt::QueuedConnection);
  }
  return 0;
}

plat::BOOL CPlayerApp::OnIdle(long count) {
  plat::BOOL more = CLangEnabledApp::OnIdle(count);
  try {
    FlushDiscRecordsOnIdle();
  } catch (...) {
    ProcessWndProcException(std::current_exception(), 0);
  }
  // The main window has gone (exit command, close message, no disc): the program ends. The loop
  // waits only when no quit request is queued (a modal loop may have taken the window's own).
  if (mainDlg_ && !mainDlg_->GetSafeHwnd()) {
    quitPosted_ = true;
    plat::PostQuitMessage(0);
  }
  return more;
}

void CPlayerApp::AdoptMainWindow(std::unique_ptr<CMainDlg> window) {
  mainDlg_ = std::move(window);
  player::SetMainWindow(mainDlg_.get());
  CLangEnabledApp::SetMainWindow(mainDlg_ ? mainDlg_->GetSafeHwnd() : nullptr);
}

int CPlayerApp::ExitInstance() {
  // The window goes first: a later start's request still waiting for it is answered 0 at once
  // instead of running during the exit.
  if (mainDlg_ && mainDlg_->GetSafeHwnd()) mainDlg_->DestroyWindow();
  if (listener_) listener_->Stop();
  listener_.reset();
  mapping_.Reset();
  if (mainDlg_) {
    player::SetMainWindow(nullptr);
    CLangEnabledApp::SetMainWindow(nullptr);
    mainDlg_.reset();
  }
  CloseCatalogDatabase();
  if (signalNotifier_) {
    // From here on a signal ends the process the ordinary way.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
  }
  signalNotifier_.reset();
  sessionWatcher_.reset();
  const int base = CLangEnabledApp::ExitInstance();
  if (madeHeadless_) {
    plat::SetHeadless(wasHeadless_);
    madeHeadless_ = false;
  }
  return exitStatus_ != kExitOk ? exitStatus_ : base;
}

}  // namespace player
