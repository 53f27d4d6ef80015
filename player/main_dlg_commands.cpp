// The main window's commands and private messages: dispatch, enabled and checked states, the
// door, drive and toggle commands, play requests from a second instance, and the outside
// programs (catalog program, volume control, the drive's folder), which are always started with
// an argument vector and never through a shell.
#include <QLoggingCategory>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "about_dlg.h"
#include "menu_layout_dlg.h"
#include "tray_menu_layout.h"
#include "catalog_connection.h"
#include "main_dlg.h"
#include "plat/cd/cd_drives.h"
#include "plat/com/hresult.h"
#include "plat/cd/mci.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/dialog_codes.h"
#include "plat/ui/message_box.h"
#include "plat/win32_errors.h"
#include "player_env.h"
#include "player_services.h"
#include "vlmapi/error_text.h"
#include "vlmapi/mci_cd_device.h"
#include "vlmapi/progress_dlg.h"
#include "vlmapi/service_host.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/error_codes.h"
#include "vlmimg/shell_open.h"

extern char** environ;

namespace player {
namespace {

using plat::LPARAM;
using plat::LRESULT;
using plat::UINT;
using plat::WPARAM;

// Texts of the language library.
constexpr UINT IDS_SERVICE_PAGE_MISSING = 5092;
constexpr UINT IDS_CATALOG_PROGRAM_MISSING = 5221;
constexpr UINT IDS_CATALOG_PROGRAM_FAILED = 5222;
constexpr UINT IDS_VOLUME_PROGRAM_FAILED = 5573;

// The catalog program beside the player, and the page offered when it is not installed (the
// setting System\CatalogProgramPage replaces it).
constexpr char kCatalogProgramName[] = "tarvikapp";
constexpr char kCatalogProgramPageDefault[] = "https://www.halvorne.example/tarvik/";
constexpr char kVolumeProgramDefault[] = "pavucontrol";

int SettingInt(const char* section, const char* key, int defaultValue) {
  vlmapi::CSettingsRecord* settings = Settings();
  return settings ? settings->GetSettingInt(section, key, defaultValue) : defaultValue;
}

std::string SettingString(const char* section, const char* key, const char* defaultText) {
  std::string text;
  vlmapi::CSettingsRecord* settings = Settings();
  if (!settings) return defaultText;
  return settings->GetSettingString(&text, section, key, defaultText);
}

// Starts a program without a shell and without waiting for it; the child is reaped in the
// background. 0 when it started, else the errno of the failure. A program name without a slash
// is looked up in PATH.
int StartProgram(const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return ENOENT;
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error != 0) return error;
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
  return 0;
}

// Beside the player, unless VELMORIN_CATALOG_PROGRAM names another (a development tree, tests).
std::string CatalogProgramPath() {
  const char* chosen = std::getenv("VELMORIN_CATALOG_PROGRAM");
  if (chosen && *chosen) return chosen;
  return ProgramFolder() + "/" + kCatalogProgramName;
}

plat::HRESULT ErrorCodeOfErrno(int error) {
  if (error == ENOEXEC) return plat::HRESULT(plat::ERROR_BAD_EXE_FORMAT);
  const plat::LONG win32 = vlmimg::Win32ErrorFromErrno(error);
  return win32 != 0 ? plat::HRESULT(win32) : plat::E_FAIL;
}

std::string DecodeMountField(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        out += char(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

}  // namespace

// --- Mount table and command words ----------------------------------------------------------

std::string FindMountPoint(const std::string& mountInfo, const std::string& devicePath) {
  if (devicePath.empty()) return {};
  std::istringstream lines(mountInfo);
  std::string line;
  while (std::getline(lines, line)) {
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 5 || dash + 2 >= fields.size()) continue;
    if (DecodeMountField(fields[dash + 2]) == devicePath) return DecodeMountField(fields[4]);
  }
  return {};
}

std::vector<std::string> SplitCommandWords(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : commandLine) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// --- Dispatch ----------------------------------------------------------------------------------

void CMainDlg::RegisterCommandHandlers() {
  OnMessage(plat::WM_COMMAND, [this](WPARAM wParam, LPARAM) -> LRESULT {
    return OnCommand(plat::LOWORD(wParam)) ? 0 : 1;
  });
  OnMessage(plat::MM_MCINOTIFY, [this](WPARAM wParam, LPARAM) -> LRESULT {
    OnMciNotify(wParam);
    return 0;
  });
  OnMessage(VLM_MSG_PLAYER_CLOSE, [this](WPARAM, LPARAM) -> LRESULT {
    DestroyWindow();
    return 1;
  });
  OnMessage(VLM_MSG_ALIAS_PROGRESS, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (!progressDlg) return 1;
    progressDlg->SetProgress(UINT(std::min<WPARAM>(wParam, 10000)));
    if (lParam != 0) progressDlg->SetStatusText(reinterpret_cast<const char*>(lParam));
    return 1;
  });
  OnMessage(VLM_MSG_LOOKUP_STATUS, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (!progressDlg) return 0;
    progressDlg->SetStatusText(reinterpret_cast<const char*>(lParam));
    if (wParam != 0) {
      const long index = long(plat::LOWORD(wParam));
      const long count = std::max<long>(1, long(plat::HIWORD(wParam)));
      progressDlg->SetProgress(UINT(std::min<long>(index * 10000 / count, 10000)));
    }
    return 0;
  });
  OnMessage(VLM_MSG_PLAY_REQUEST, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
    return OnPlayRequest(int(wParam), int(lParam));
  });
  OnMessage(VLM_MSG_DISPLAY_CHANGED, [this](WPARAM, LPARAM) -> LRESULT {
    animationPhase = 0;
    animationOn = SettingInt("Display", "DisableAnime", 0) == 0;
    LoadTipSettings();
    return 0;
  });
  OnMessage(VLM_MSG_RELEASE_DEVICE_CHANGED, [this](WPARAM, LPARAM) -> LRESULT {
    releaseDevice = SettingInt("System", "ReleaseDevice", 0) != 0;
    return 0;
  });
  OnMessage(VLM_MSG_EXIT_IF_NO_CD_CHANGED, [this](WPARAM, LPARAM) -> LRESULT {
    exitIfNoCd = SettingInt("playback", "exit_if_no_cd", 0) != 0;
    exitIfNoCdSeconds = SettingInt("playback", "exit_if_no_cd_secs", 60);
    return 0;
  });
}

plat::BOOL CMainDlg::OnCommand(UINT id) {
  if (id >= ID_PLAY_ENTRY_FIRST && id <= ID_PLAY_ENTRY_LAST) {
    OnPlayEntry(int(id - ID_PLAY_ENTRY_FIRST));
    return plat::TRUE;
  }
  if (id >= ID_DRIVE_FIRST && id <= ID_DRIVE_LAST) {
    OnSelectDrive(int(id - ID_DRIVE_FIRST));
    return plat::TRUE;
  }
  switch (id) {
    case ID_CLOSE_DOOR: OnCloseDoor(); break;
    case ID_SKIP_FORWARD: OnSkip(true); break;
    case ID_SKIP_BACK: OnSkip(false); break;
    case ID_CONTINUOUS: OnToggleContinuous(); break;
    case ID_RANDOM: OnToggleRandom(); break;
    case ID_VOLUME: OnVolumeProgram(); break;
    case ID_STOP: OnStop(); break;
    case ID_PLAY_PAUSE: OnPlayPause(); break;
    case ID_EXIT: DestroyWindow(); break;
    case ID_EJECT: OnEject(); break;
    case ID_CATALOG_PROGRAM: OnCatalogProgram(); break;
    case ID_PREVIOUS: OnPrevious(); break;
    case ID_NEXT: OnNext(); break;
    case ID_OPEN_DRIVE: OnOpenDriveRoot(false); break;
    case ID_EXPLORE_DRIVE: OnOpenDriveRoot(true); break;
    case ID_QUERY_CDDB: QueryCddb(); break;
    case ID_SUBMIT_CDDB: SubmitCddb(); break;
    case ID_SERVICE_PAGE:
      if (TryEnterModal(kGuardServicePage)) {
        // Without a disc in the drive the disc block still names the last one: nothing to show.
        vlmapi::OpenServicePage(Settings(), CatalogDatabase(), state != kNoDisc ? disc.discId : 0,
                                IDS_SERVICE_PAGE_MISSING);
        LeaveModal(kGuardServicePage);
      }
      break;
    case ID_ABOUT:
      // The About box needs a display; a headless player has nobody to show it to.
      if (PlayerCanAsk() && TryEnterModal(kGuardAbout)) {
        CPlayerAboutDlg about;
        about.DoModal();
        LeaveModal(kGuardAbout);
      }
      break;
    case ID_DISC_PROPERTIES:
      if (state != kNoDisc) OpenDiscProperties();
      break;
    case ID_TRACK_PROPERTIES:
      if (state != kNoDisc) OpenTrackProperties(CurrentTrackIndex());
      break;
    case ID_CUSTOMIZE_MENU:
      if (PlayerCanAsk() && Settings() && TryEnterModal(kGuardMenuLayout)) {
        // The layout of the tray menu it was chosen in, else of the drive's context now; the
        // next tray menu is built from what the dialog stored.
        const int context = trayMenuContext >= 0 ? trayMenuContext : int(TrayMenuContextFor(state, dataTrack));
        CMenuLayoutDlg layout(*Settings(), context);
        layout.exec();
        LeaveModal(kGuardMenuLayout);
      }
      break;
    case ID_PROGRAM: OnProgram(); break;
    case ID_PREFERENCES: OnPreferences(); break;
    default: return plat::FALSE;
  }
  return plat::TRUE;
}

CommandState CMainDlg::QueryCommandState(UINT id) {
  CommandState result;
  const bool hasDisc = state != kNoDisc;
  const bool playingOrPaused = state == kPlaying || state == kPaused;
  if (id >= ID_DRIVE_FIRST && id <= ID_DRIVE_LAST) {
    result.checked = int(id - ID_DRIVE_FIRST) == driveIndex;
    return result;
  }
  switch (id) {
    case ID_SKIP_FORWARD:
    case ID_SKIP_BACK: result.enabled = playingOrPaused; break;
    case ID_PLAY_PAUSE:
      result.enabled = playingOrPaused;
      result.checked = state == kPaused;
      break;
    case ID_CONTINUOUS: result.checked = ContinuousPlayOn(); break;
    case ID_RANDOM: result.checked = RandomPlayOn(); break;
    case ID_DISC_PROPERTIES:
    case ID_PROGRAM:
    case ID_PREVIOUS:
    case ID_NEXT:
    case ID_QUERY_CDDB:
    case ID_SUBMIT_CDDB:
    case ID_TRACK_PROPERTIES: result.enabled = hasDisc; break;
    case ID_OPEN_DRIVE:
    case ID_EXPLORE_DRIVE: result.enabled = !DriveMountPoint().empty(); break;
    default: break;
  }
  return result;
}

// --- Play requests of a second instance ----------------------------------------------------------

plat::LRESULT CMainDlg::OnPlayRequest(int requestDrive, int trackIndex) {
  if (state == kNoDisc) PollCdDevice();
  if (state == kNoDisc) return kPlayRequestNoDisc;
  if (requestDrive != driveIndex) return kPlayRequestOtherDrive;
  if (trackIndex == -1) {
    if (state == kStopped) OnPlayEntry(0);
    else if (state == kPaused) OnPlayPause();
    return kPlayRequestDone;
  }
  const int entry = FindOrderEntry(trackIndex);
  if (entry < 0) return kPlayRequestNoTrack;
  SetPlayRun(entry);
  PlayTrack(trackIndex + 1);
  return kPlayRequestDone;
}

// --- Door, drive and toggles ---------------------------------------------------------------------

void CMainDlg::OnEject() {
  EnsureDeviceOpen();
  if (state == kPlaying && playPeriodOpen) {
    vlmapi::CDiscRecord* record = CurrentRecord();
    SetSecondsField(record, kFieldLastPlayed, Env().Now());
    UpdatePlayStatistics(record);
  }
  if (device) device->OpenDoor();
  suppressHoverTip = true;
}

void CMainDlg::OnCloseDoor() {
  EnsureDeviceOpen();
  if (device) device->CloseDoor();
  suppressHoverTip = true;
}

namespace {

// Flips the disc's own choice when it has one (0 or 1) and answers true; false leaves the setting
// to be flipped.
bool ToggleDiscChoice(CMainDlg& dlg, plat::DWORD code) {
  if (dlg.state == kNoDisc) return false;
  vlmapi::CDiscRecord* record = dlg.CurrentRecord();
  if (!record) return false;
  const int value = record->GetFieldInt(code, 0, 2);
  if (value != 0 && value != 1) return false;
  record->SetFieldInt(code, 0, 1 - value);
  return true;
}

void ToggleSetting(const char* key, int defaultValue) {
  vlmapi::CSettingsRecord* settings = Settings();
  if (!settings) return;
  settings->SetSettingInt("playback", key, settings->GetSettingInt("playback", key, defaultValue) ? 0 : 1);
}

}  // namespace

// A disc's own choice overrides the setting wherever continuous or random play is decided, so the
// toggle flips whichever of the two is in force for the disc in the drive.
void CMainDlg::OnToggleContinuous() {
  if (!ToggleDiscChoice(*this, kFieldContinuousPlay)) ToggleSetting("cont_play", 1);
}

void CMainDlg::OnToggleRandom() {
  if (!ToggleDiscChoice(*this, kFieldRandomPlay)) ToggleSetting("rand_play", 0);
  RebuildPlayOrderKeepingTrack();
}

void CMainDlg::OnSelectDrive(int newDrive) {
  if (newDrive == driveIndex || newDrive < 0 || newDrive >= 26) return;
  const char root[3] = {char('A' + newDrive), ':', 0};
  // Only a CD drive: opening anything else would fail and end the program.
  if (plat::GetDriveType(root) != plat::DRIVE_CDROM) return;
  ChangeDrive(newDrive);
  if (vlmapi::CSettingsRecord* settings = Settings()) settings->SetSettingString("System", "Drive", root);
}

// --- Outside programs ----------------------------------------------------------------------------

void CMainDlg::OnCatalogProgram() {
  std::vector<std::string> words{CatalogProgramPath(), GetCatalogPath()};
  if (state != kNoDisc) words.push_back(plat::Format("/entry:%08lx", static_cast<unsigned long>(disc.discId)));
  const int error = StartProgram(words);
  if (error == 0) return;
  if (error == ENOENT || error == ENOTDIR) {
    if (plat::AfxMessageBox(IDS_CATALOG_PROGRAM_MISSING, plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES) {
      const std::string page = SettingString("System", "CatalogProgramPage", kCatalogProgramPageDefault);
      vlmimg::OpenUrl(page.c_str(), plat::SW_SHOW);
    }
    return;
  }
  std::string reason;
  vlmapi::GetErrorText(ErrorCodeOfErrno(error), &reason);
  plat::AfxMessageBox(plat::FormatPlaceholders(plat::LoadString(IDS_CATALOG_PROGRAM_FAILED), reason),
                      plat::MB_OK | plat::MB_ICONERROR);
}

void CMainDlg::OnVolumeProgram() {
  std::string command = SettingString("Volume Control", "ExternalVolumeApp", kVolumeProgramDefault);
  if (command.find_first_not_of(" \t") == std::string::npos) command = kVolumeProgramDefault;
  if (StartProgram(SplitCommandWords(command)) != 0)
    plat::AfxMessageBox(plat::FormatPlaceholders(plat::LoadString(IDS_VOLUME_PROGRAM_FAILED), command),
                        plat::MB_OK | plat::MB_ICONERROR);
}

std::string CMainDlg::DriveMountPoint() const {
  if (driveIndex < 0 || driveIndex >= 26) return {};
  const std::string device = plat::CdDriveDevicePath(char('A' + driveIndex));
  if (device.empty()) return {};
  std::ifstream file("/proc/self/mountinfo");
  std::stringstream text;
  text << file.rdbuf();
  std::error_code error;
  const std::string resolved = std::filesystem::weakly_canonical(device, error).string();
  std::string mountPoint = FindMountPoint(text.str(), device);
  if (mountPoint.empty() && !error && resolved != device) mountPoint = FindMountPoint(text.str(), resolved);
  return mountPoint;
}

void CMainDlg::OnOpenDriveRoot(bool explore) {
  // Opening and exploring a folder are the same here: the desktop's file manager shows it.
  (void)explore;
  const std::string folder = DriveMountPoint();
  if (folder.empty()) return;
  vlmimg::OpenUrl(folder.c_str(), plat::SW_SHOW);
}

}  // namespace player
