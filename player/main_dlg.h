#pragma once
// CMainDlg: the player's hidden main window. It owns the CD device, polls it once a second,
// identifies each disc and keeps its album record, plays the disc in runs of the play order, acts
// on every command and private message, and drives the tray port, the CDDB workers and the alias
// pass. It is a message window of the platform layer, not a widget: the whole player runs under
// tests with an image drive, the tests' clock (player_env.h) and a fake tray.
//
// The class is large because the player's state is one state; its behaviour lives in several
// files: main_dlg.cpp (life, polling, identification), play_order.cpp (play order, runs,
// playback commands, resume, state saving, statistics), main_dlg_commands.cpp (command and
// message dispatch, command states, drive, door, outside programs, toggles, play requests),
// cddb_drivers.cpp (lookup, submission, match choice, alias pass), tray_tips.cpp (tip texts
// and the tray port) and main_dlg_tray.cpp (the icon's mouse, the tip window, the tray menu and the
// program dialog). Members are public so that tests can set up and inspect the state.
#include <QImage>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"
#include "plat/ui/window.h"
#include "player_ids.h"

class CMciCdDevice;

namespace tarvik {
struct ICatalogRecord;
}

namespace vlmapi {
class CDiscRecord;
class CWorkerProgressDlg;
struct CddbMatchChoice;
}  // namespace vlmapi

namespace player {

class TrayPort;
class CTrayTipWnd;
class CPopupBar;
class CCustPopupMenu;
class MixerPort;
class SeekHost;
class TrayMenuHost;
class TrayHoverCountdown;

// Something that shows the position in the playing track (the tray menu's seek pane).
class IPositionListener {
 public:
  virtual ~IPositionListener() = default;
  // Frames from the track's start and the track's length in frames; (0, 0) without a position.
  virtual void OnPosition(int framesIntoTrack, int trackFrames) = 0;
};

inline constexpr int kMaxTracks = 99;
inline constexpr int kMaxPlayList = 512;
inline constexpr int kMaxPositionListeners = 4;

// The disc in the drive; cleared when a new disc is read.
struct PlayerDiscInfo {
  plat::DWORD discId = 0;
  int trackCount = 0;
  // Start frame of each track, then the lead-out, as M * 4500 + S * 75 + F of the TOC's MSF
  // values (so the 150-frame lead-in is included).
  int frameOffsets[kMaxTracks + 1] = {};
  int leadOutSeconds = 0;
  std::string category;
  std::string artist;
  std::string title;
  int variousArtists = 0;
  std::string trackTitles[kMaxTracks + 1];  // entry n-1 for track n
};

// Enabled and checked state of a command, for menus.
struct CommandState {
  bool enabled = true;
  bool checked = false;
};

// What a command's update handler said about it, for the tray menu's builder: enabled, checked and
// a text of its own (empty: the entry keeps its text).
struct CCmdUIRecorder {
  plat::UINT id = 0;
  bool enabled = true;
  bool checked = false;
  std::string text;
};

class CMainDlg : public plat::Window {
 public:
  // driveIndex 0 = A:, -1 = find one; startTrack 0-based, -1 = none.
  CMainDlg(int driveIndex, int startTrack);
  ~CMainDlg() override;

  // --- Life and polling ------------------------------------------------------------------------
  // Makes the message window (handle, handlers); the program calls it before Initialize.
  plat::BOOL CreateWindowHandle();
  plat::BOOL Initialize();
  int FindCdDrive();
  void EnsureDeviceOpen();
  void PollCdDevice();
  void LoadDiscNames(vlmapi::CDiscRecord* record);
  void ChangeDrive(int driveIndex);
  plat::LRESULT OnNewDiscAction();
  void OnTimer(plat::UINT_PTR id);
  void OnDestroy();     // WM_DESTROY
  void OnEndSession();  // the session ends: state saved and records flushed, nothing closed
  // Reads the TOC of a disc just found: false when it is no audio disc (or a TOC the frame table
  // cannot hold). Otherwise fills the disc block, stores the disc's facts once and borrows an
  // alias record's data; *isNew tells whether the new-disc action is due.
  bool ReadNewDisc(bool* isNew);
  // Moves the data of the disc's alias record (MCI identity) into its album record, or makes the
  // alias record; true when data was moved.
  bool UseAliasRecord(vlmapi::CDiscRecord* record, plat::DWORD identity);

  // --- Play order and playback ------------------------------------------------------------------
  void LoadPlayList(vlmapi::CDiscRecord* record);
  void BuildPlayOrder();
  void RebuildPlayOrder();
  // After random play was switched: the new order keeps the track that plays (or waits paused)
  // going, and continues after it.
  void RebuildPlayOrderKeepingTrack();
  void SetPlayRun(int orderIndex);
  void PlayFromPosition(plat::DWORD position, bool checkEnd);
  void PlayTrack(int track);  // numbered from 1
  void OnMciNotify(plat::WPARAM flags);
  void SeekInTrack(int frames);
  void AddPositionListener(IPositionListener* listener);
  void RemovePositionListener(IPositionListener* listener);
  void NotifyPosition(IPositionListener* listener);  // null: every registered listener
  // Saves the disc's position and play statistics; with applyExitActions also stops or ejects the
  // disc as the exit settings say (a drive change saves without them).
  void SaveDiscState(bool applyExitActions = true);
  void UpdatePlayStatistics(vlmapi::CDiscRecord* record);
  // The resume rule for a disc that appears stopped (with auto-play when nothing resumes).
  void ResumeOrAutoPlay();
  void OnStop();
  void OnPlayPause();
  void OnNext();
  void OnPrevious();
  void OnSkip(bool forward);
  void OnPlayEntry(int orderIndex);
  // Length of track n (from 1) in frames, from the frame table.
  int TrackFrames(int track) const;
  // The first play-order entry that plays the track index (0 = track 1), or -1.
  int FindOrderEntry(int trackIndex) const;
  // Random and continuous play as the user sees them: the disc's own field (RandomPlay,
  // ContinuousPlay) when it holds 0 or 1, else the setting. Without a disc only the setting.
  bool RandomPlayOn();
  bool ContinuousPlayOn();

  // --- Commands and messages --------------------------------------------------------------------
  // Maps WM_COMMAND, MM_MCINOTIFY and the private messages 0x8201, 0x8206, 0x8211, 0x8212,
  // 0x8213, 0x8215 and 0x8216 to their handlers; CreateWindowHandle calls it.
  void RegisterCommandHandlers();
  // WM_COMMAND: runs the command (answers FALSE for an id the window does not know).
  plat::BOOL OnCommand(plat::UINT id);
  CommandState QueryCommandState(plat::UINT id);
  plat::LRESULT OnPlayRequest(int driveIndex, int trackIndex);
  void OnEject();
  void OnCloseDoor();
  void OnToggleContinuous();
  void OnToggleRandom();
  void OnSelectDrive(int driveIndex);
  void OnCatalogProgram();
  void OnVolumeProgram();
  void OnOpenDriveRoot(bool explore);
  // ID_PREFERENCES: the preferences sheet (prefs_sheet.cpp); afterwards a changed random play
  // rebuilds the play order and a drive chosen there is taken into use.
  void OnPreferences();
  // Where the drive's disc is mounted; empty for an image drive or when nothing is mounted.
  std::string DriveMountPoint() const;

  // --- CDDB lookup, submission, alias pass ------------------------------------------------------
  void QueryCddb();
  plat::LRESULT OnChooseMatch(vlmapi::CddbMatchChoice* choice);
  void SubmitCddb();
  plat::BOOL RunAliasPass(const std::string& catalogPath);
  // The Windows code page of the character set the catalog names for lookups (db_opts\def_charset,
  // a 1-based row of the character-set table; a row out of range means the first).
  static plat::UINT GetLookupCodePage();

  // --- Tray and tips ----------------------------------------------------------------------------
  void LoadTipSettings();
  plat::BOOL ShowTrayTip(int optionBit);
  // Puts the icon and tip of the current state into the tray port (only when they changed, or
  // when the icon is not in the tray yet).
  void UpdateTrayIcon();
  // Takes a new problem of the sound output: the terminal hears it once, the tip shows it.
  void TakeSoundProblem();
  // The album record of the current disc, from the record cache.
  vlmapi::CDiscRecord* CurrentRecord(bool reopen = false);
  // The picture "cover" of the current disc's record as stored (JPEG), read once per disc; empty
  // without a disc or a cover.
  const std::string& CoverPicture();
  // The same picture decoded, once for the bytes it has: a damaged picture that decodes with
  // complaints is decoded, and complained about, once, not at every tip. Null when it does not
  // decode or there is none.
  const QImage& CoverImage();

  // --- The icon's mouse, the tip window, the tray menu ------------------------------------------
  // VLM_MSG_TRAY_NOTIFY: a mouse message of the icon.
  plat::LRESULT OnTrayNotify(plat::UINT id, plat::UINT mouseMessage);
  // Runs the single-click (DefCmd1_500) or double-click (DefCmd2_500) default command.
  void RunDefaultCommand(bool doubleClick);
  void OnHoverTimer();
  // The tip window, made on first use (null without a widget application).
  CTrayTipWnd* TipWindow();
  void HideTrayTip();
  // Shows the tray menu at a screen point and runs the chosen command afterwards.
  void ShowTrayMenu(int x, int y);
  // The tray menu of a context (TrayMenuContext), which the caller owns.
  std::unique_ptr<CCustPopupMenu> BuildTrayMenu(int context);
  void AddTrackListItems(CCustPopupMenu& menu);
  void AddDrivesSubmenu(CCustPopupMenu& menu);
  // The update handler of a command for the menu builder: its state, greyed where the window has
  // no handler for it.
  void UpdateCommandUI(CCmdUIRecorder& recorder);
  bool HasCommandHandler(plat::UINT id) const;
  // Ends a shown tray menu's loops at once (the window closes, a dialog is about to come up).
  void CancelTrayMenu();
  // ID_PROGRAM: the program dialog over the current disc; its result is stored as "PlayList".
  void OnProgram();
  // Runs the disc sheet on the current disc (track -1) or a track; answers its result.
  int RunDiscSheet(int track);
  void AfterDiscSheet();
  // The disc sheet over the current disc (command 32029, the new-disc action, the confirmation
  // after a lookup) and over one of its tracks (0-based; command 32139, the tray menu's track
  // properties, the sheet's play-track result). Each runs once at a time; afterwards the disc's
  // names are read again, so the tip shows an edit at once.
  void OpenDiscProperties();
  void OpenTrackProperties(int track);
  // The track command 32139 opens: the playing or paused track, else the first.
  int CurrentTrackIndex() const;

  // ===== State =====================================================================================
  vlmapi::CWorkerProgressDlg* progressDlg = nullptr;  // the lookup, submission or alias pass running
  bool suppressHoverTip = false;
  // Tip formats: playing, paused, idle, data disc, not ready; and the cover thumbnail's size.
  std::string tipFormats[5];
  int tipThumbSize = 40;
  plat::DWORD coverDiscId = 0;  // disc whose cover thumbnail is cached
  std::string coverJpeg;        // its picture, as stored in the record
  std::string coverDecodedFrom;  // the bytes coverImage was decoded from
  QImage coverImage;
  IPositionListener* positionListeners[kMaxPositionListeners] = {};
  // No-disc countdown of exit-if-no-CD. It is armed only once a disc has been seen and then
  // left: unarmed at start, "disc present" while an audio disc is in, and armed from the tick of
  // the monotonic clock (Env().TickMs()) at which the drive was first seen empty. The phase is
  // kept apart from the tick, so no clock value doubles as a marker.
  enum class NoDiscPhase { kUnarmed, kDiscPresent, kArmed };
  NoDiscPhase noDiscPhase = NoDiscPhase::kUnarmed;
  std::uint64_t noDiscSince = 0;  // meaningful while armed
  int tipOptions = 0x1003;
  int lastAnnouncedTrack = -1;
  std::time_t playPeriodStart = 0;
  bool playPeriodOpen = false;
  bool initialised = false;
  int animationPhase = 0;
  bool animationOn = true;
  bool trayIconAdded = false;
  bool exitIfNoCd = false;
  int exitIfNoCdSeconds = 60;
  plat::UINT_PTR pollTimerId = 0;
  plat::UINT_PTR singleClickTimerId = 0;
  plat::UINT shownIcon = 0;  // 0: none yet
  std::string shownTip;
  // Why the sound cannot be heard (the output could not be made, or it failed), added to the tip
  // while it lasts; and the serial of the output problem taken last (plat::LatestAudioProblem).
  std::string soundProblem;
  unsigned soundProblemSerial = 0;
  int state = kNoDisc;
  bool dataTrack = false;
  plat::DWORD pausedPosition = 0;   // TMSF
  plat::DWORD currentPosition = 0;  // TMSF
  bool discLoaded = false;
  bool releaseDevice = false;
  bool deviceOpen = false;
  CMciCdDevice* device = nullptr;
  PlayerDiscInfo disc;
  int playList[kMaxPlayList] = {};
  int playListCount = 0;
  int playOrder[kMaxPlayList] = {};
  int playOrderCount = 0;
  plat::DWORD runEnd = 0xFFFFFFFF;  // TMSF, or -1 for none
  int nextOrderIndex = -1;
  int driveIndex = -1;
  int startTrack = -1;
  // The disc is new and waits for the new-disc action (set by the poll that read it).
  bool discIsNew = false;
  TrayPort* tray = nullptr;  // not owned; null: no tray port at all
  // A window that reaches LoadTipSettings (Initialize) without a port gets the program's own: the
  // desktop's tray, and a line on the terminal for each change. Tests put in theirs before.
  std::shared_ptr<TrayPort> programTray;

  // The tip window (made on first use), the hover countdown over the icon (timer 1239 runs while
  // hoverTimerRunning) and the pending single click (timer 1237).
  std::unique_ptr<CTrayTipWnd> tipWindow;
  std::unique_ptr<TrayHoverCountdown> hover;
  bool hoverTimerRunning = false;
  bool singleClickPending = false;
  // The tray menu: what makes the mixer panes' mixers (the desktop's sound card unless a test
  // puts in another), the slots that keep a torn-off mixer or seek pane, the menu being shown
  // (null while none is) and its context (-1 while none is shown), and the ports the menu's items
  // and the seek pane read the window through.
  std::function<std::unique_ptr<MixerPort>()> mixerFactory;
  std::unique_ptr<CPopupBar> mixerPaneSlot;
  std::unique_ptr<CPopupBar> seekPaneSlot;
  CCustPopupMenu* trayMenu = nullptr;
  int trayMenuContext = -1;
  std::unique_ptr<TrayMenuHost> trayMenuHost;
  std::unique_ptr<SeekHost> seekHost;
};

// The freedb disc id from count + 1 MSF values (minutes in the low byte).
plat::DWORD ComputeCddbDiscId(int count, const plat::DWORD* msf);
// The mount point of a block device in a mount table of /proc/self/mountinfo's form (escapes
// such as \040 decoded); empty when the device is not mounted.
std::string FindMountPoint(const std::string& mountInfo, const std::string& devicePath);
// Words of a command line: split at blanks and tabs, with double or single quotes grouping a
// word; nothing is expanded.
std::vector<std::string> SplitCommandWords(const std::string& commandLine);
// Moves an alias record's fields (but its identity fields) and cover into the disc's record.
void MoveAliasData(tarvik::ICatalogRecord* alias, vlmapi::CDiscRecord* record);
// A time into one of the album's fields of seconds since 1970 (date added, last played, the
// resume stamp), which hold unsigned 32-bit seconds: a time the field cannot hold leaves it as it
// was, never wrapped into another date.
void SetSecondsField(vlmapi::CDiscRecord* record, plat::DWORD code, std::time_t time);
// The time such a field holds; 0 when it holds none.
std::time_t GetSecondsField(vlmapi::CDiscRecord* record, plat::DWORD code);

// The one main window of the process (null before it is made and after it is gone).
CMainDlg* MainWindow();
void SetMainWindow(CMainDlg* window);

}  // namespace player
