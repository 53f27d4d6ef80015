// The main window's life and its once-a-second look at the drive: which disc is in, what state
// the drive is in, and what follows from a change (records, tips, resume, the new-disc action).
#include "main_dlg.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "alsa_mixer_port.h"
#include "catalog_connection.h"
#include "plat/cd/audio_output.h"
#include "plat/cd/cd_drives.h"
#include "plat/cd/mci.h"
#include "plat/com/com_ptr.h"
#include "plat/com/hresult.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "plat/ui/headless.h"
#include "plat/ui/message_box.h"
#include "plat/ui/messages.h"
#include "player_env.h"
#include "player_services.h"
#include "tray_menu_items.h"
#include "tray_port.h"
#include "tray_tip_window.h"
#include "vlmapi/database_files.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/mci_cd_device.h"
#include "vlmapi/message_dialogs.h"
#include "vlmapi/record_picture.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/date_format.h"

namespace player {
namespace {

Q_LOGGING_CATEGORY(lcPoll, "vlm.player", QtWarningMsg)

constexpr char kDeviceAlias[] = "velmorin";
constexpr plat::UINT IDS_NO_CD_DRIVE = 5204;
// What a user without a drive can do instead, said on the terminal.
constexpr char kDiscImageHint[] =
    "a disc image can stand in for a drive: VELMORIN_CD_IMAGES=<image.cue or .toc> (several separated by ':')";
constexpr plat::UINT IDS_START_TRACK_NOT_FOUND = 5206;
constexpr plat::UINT IDS_UNKNOWN_ARTIST = 5277;
constexpr plat::UINT IDS_UNKNOWN_TITLE = 5278;
// Marks the absence of a position in currentPosition, pausedPosition and runEnd. It is all ones
// rather than 0, so code that stores or uses a position has to test for it first, as
// StoreLeavingDisc does.
constexpr plat::DWORD kNoPosition = 0xFFFFFFFF;
constexpr plat::UINT kPollIntervalMs = 1000;
// The alias records' room for field codes.
constexpr plat::ULONG kAliasCodeCapacity = 8192;

// Not owned. The destructor clears it, and OnDestroy compares it with its own window to decide
// whether the program's message loop ends too.
CMainDlg* g_mainWindow = nullptr;

// MSF values of the TOC: minutes in the low byte, then seconds, then frames.
int MsfFrames(plat::DWORD msf) {
  // A second has 75 frames and a minute 4500. For example 0x00050A02 is minute 2, second 10, frame
  // 5: 9000 + 750 + 5 = 9755 frames.
  return static_cast<int>(msf & 0xFF) * 4500 + static_cast<int>((msf >> 8) & 0xFF) * 75 +
         static_cast<int>((msf >> 16) & 0xFF);
}
// The frames are dropped, not rounded: the disc id is computed from whole seconds.
int MsfSeconds(plat::DWORD msf) { return static_cast<int>(msf & 0xFF) * 60 + static_cast<int>((msf >> 8) & 0xFF); }

// Null when the host application is of another type or there is none, so callers test the result
// before they use it.
vlmapi::CLangEnabledApp* HostApplication() { return dynamic_cast<vlmapi::CLangEnabledApp*>(vlmapi::GetHostApp()); }

int SettingInt(const char* section, const char* key, int defaultValue) {
  vlmapi::CSettingsRecord* settings = Settings();
  return settings ? settings->GetSettingInt(section, key, defaultValue) : defaultValue;
}

// What a disc leaves behind when it goes (door opened, drive changed): where it was, in which
// state and when, and for a disc that was playing its play statistics.
void StoreLeavingDisc(CMainDlg& window, int leavingState, plat::DWORD discId) {
  // The caller passes the state and id from before the change, because the window's own fields may
  // already be moving on. A state of kNoDisc or an id of 0 means there was no disc to write about.
  if (leavingState == kNoDisc || discId == 0) return;
  vlmapi::CDiscRecord* record = GetCachedDiscRecord(discId, plat::FALSE);
  if (!record) return;
  plat::DWORD position = 0;
  if (leavingState == kPlaying) position = window.currentPosition;
  if (leavingState == kPaused) position = window.pausedPosition;
  // A disc that leaves while stopped, or before a position was read, is stored with position 0, so
  // the sentinel does not reach the catalog.
  if (position == kNoPosition) position = 0;
  const std::time_t now = Env().Now();
  record->SetFieldInt(kFieldPosition, 0, static_cast<int>(position));
  record->SetFieldInt(kFieldStatus, 0, leavingState);
  SetSecondsField(record, kFieldTimeStamp, now);
  // A paused disc gets its position, status and time stamp above, but its last-played time and
  // statistics stay as they are.
  if (leavingState == kPlaying) {
    SetSecondsField(record, kFieldLastPlayed, now);
    window.UpdatePlayStatistics(record);
  }
}

}  // namespace

// ---- Life -----------------------------------------------------------------------------------------

CMainDlg::CMainDlg(int driveIndex_, int startTrack_) : driveIndex(driveIndex_), startTrack(startTrack_) {
  currentPosition = kNoPosition;
  pausedPosition = kNoPosition;
  nextOrderIndex = -1;
  device = CreateMciCdDevice();
  mixerFactory = DefaultMixerFactory();
  // Trouble with an earlier window's sound is not this one's.
  soundProblemSerial = plat::LatestAudioProblem().serial;
  hover = std::make_unique<TrayHoverCountdown>();
}

CMainDlg::~CMainDlg() {
  // The window goes first, while the device, the tray objects and g_mainWindow are still in place,
  // because OnDestroy uses them all. Clearing g_mainWindow earlier would keep OnDestroy from
  // posting the quit message.
  if (GetSafeHwnd()) DestroyWindow();
  // Torn-off panes read the window through its ports: they go first.
  mixerPaneSlot.reset();
  seekPaneSlot.reset();
  tipWindow.reset();
  if (device) {
    // OnDestroy closes the device and clears deviceOpen, so this close is for a device still open
    // without that handler having run.
    if (deviceOpen) device->Close();
    device->Destroy();
    device = nullptr;
  }
  if (g_mainWindow == this) g_mainWindow = nullptr;
}

plat::BOOL CMainDlg::CreateWindowHandle() {
  if (!Create()) return plat::FALSE;
  // The timer message is handled by OnTimer and then still passed on to the default procedure,
  // unlike the other messages routed here.
  OnMessage(plat::WM_TIMER, [this](plat::WPARAM wParam, plat::LPARAM lParam) -> plat::LRESULT {
    OnTimer(static_cast<plat::UINT_PTR>(wParam));
    return DefWindowProc(plat::WM_TIMER, wParam, lParam);
  });
  OnMessage(plat::WM_DESTROY, [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    OnDestroy();
    return 0;
  });
  OnMessage(VLM_MSG_NEW_DISC, [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return OnNewDiscAction(); });
  OnMessage(VLM_MSG_TRAY_NOTIFY, [this](plat::WPARAM wParam, plat::LPARAM lParam) -> plat::LRESULT {
    return OnTrayNotify(static_cast<plat::UINT>(wParam), static_cast<plat::UINT>(lParam));
  });
  OnMessage(plat::MM_MCINOTIFY, [this](plat::WPARAM wParam, plat::LPARAM) -> plat::LRESULT {
    OnMciNotify(wParam);
    return 0;
  });
  // Commands and the other private messages (they may replace the routes above with their own).
  RegisterCommandHandlers();
  return plat::TRUE;
}

plat::BOOL CMainDlg::Initialize() {
  try {
    // Set before anything can fail: OnDestroy stops the poll timer and saves the disc state only
    // when this is set, and that then also holds for a start-up that ends half way.
    initialised = true;
    // The tray icons are the tray port's pictures; nothing to load here.
    if (driveIndex == -1) driveIndex = FindCdDrive();
    if (driveIndex == -1) {
      qCWarning(lcPoll, "no CD drive");
      plat::AfxMessageBox(IDS_NO_CD_DRIVE, plat::MB_OK | plat::MB_ICONSTOP);
      if (plat::IsHeadless()) plat::SayOnTerminal(kDiscImageHint);
      return plat::FALSE;
    }
    if (!device || device->Open(driveIndex, kDeviceAlias) != 0) {
      qCWarning(lcPoll, "drive %c: cannot be opened", 'A' + driveIndex);
      plat::AfxMessageBox(IDS_NO_CD_DRIVE, plat::MB_OK | plat::MB_ICONSTOP);
      if (plat::IsHeadless()) plat::SayOnTerminal(kDiscImageHint);
      return plat::FALSE;
    }
    deviceOpen = true;

    releaseDevice = SettingInt("System", "ReleaseDevice", 0) != 0;
    exitIfNoCd = SettingInt("playback", "exit_if_no_cd", 0) != 0;
    exitIfNoCdSeconds = SettingInt("playback", "exit_if_no_cd_secs", 60);
    animationOn = SettingInt("Display", "DisableAnime", 0) == 0;
    LoadTipSettings();

    // With the state at kNoDisc the first poll sees a disc already in the drive as one that has
    // just arrived, and so reads it, announces it and may resume it.
    state = kNoDisc;
    runEnd = kNoPosition;
    pausedPosition = kNoPosition;
    nextOrderIndex = -1;
    shownIcon = 0;
    noDiscPhase = NoDiscPhase::kUnarmed;
    noDiscSince = 0;

    // Started ahead of the first poll, which may already report a play when it finds the disc
    // playing.
    if (vlmapi::CLangEnabledApp* app = HostApplication()) app->StartServiceReporter(Settings());

    PollCdDevice();
    // What the poll sets off can end with the window destroyed. Start-up must not go on to start a
    // track or set a timer for a window that is gone.
    if (!GetSafeHwnd()) return plat::FALSE;

    if (vlmapi::CSettingsRecord* settings = Settings()) {
      if (settings->GetNamedInt(vlmapi::kReadyToImportMciSetting, 0) < vlmapi::kPassesDone &&
          RunAliasPass(GetCatalogPath())) {
        // Noted only after the pass succeeded, so a failed pass is tried again at the next start.
        settings->SetNamedInt(vlmapi::kReadyToImportMciSetting, vlmapi::kPassesDone);
      }
    }

    // A negative startTrack asks for no track. FindOrderEntry gives a place in playOrder, whose
    // entries count tracks from 0 while PlayTrack counts from 1: an entry holding 4 becomes
    // PlayTrack(5).
    if (startTrack >= 0) {
      const int entry = FindOrderEntry(startTrack);
      if (entry >= 0) {
        SetPlayRun(entry);
        PlayTrack(playOrder[entry] + 1);
      } else {
        plat::AfxMessageBox(IDS_START_TRACK_NOT_FOUND, plat::MB_OK | plat::MB_ICONEXCLAMATION);
      }
    }

    // The timer is set last, so no timed poll can run in the middle of the start-up, for instance
    // while one of its message boxes is open.
    pollTimerId = SetTimer(kPollTimer, kPollIntervalMs);
    singleClickTimerId = 0;
    return plat::TRUE;
  } catch (const vlmapi::CFatalDatabaseException&) {
    // The accessor told the user; the start-up ends here without saving anything.
    SetFatalDatabaseErrorSeen();
    // The flag set above makes OnDestroy and OnEndSession skip their saving, so the failed
    // database is not written to while the program closes.
    return plat::FALSE;
  }
}

// Looks through the letters A to Z and returns an index with 0 for A:, or -1 when no CD drive
// exists. The stored preference matters only when there are several drives; otherwise, or when it
// names none of them, the first one found is taken.
int CMainDlg::FindCdDrive() {
  std::vector<int> drives;
  for (int index = 0; index < 26; ++index) {
    const char root[4] = {static_cast<char>('A' + index), ':', '\\', 0};
    if (plat::GetDriveType(root) == plat::DRIVE_CDROM) drives.push_back(index);
  }
  if (drives.empty()) return -1;
  if (drives.size() == 1) return drives.front();
  std::string preferred;
  if (vlmapi::CSettingsRecord* settings = Settings()) settings->GetSettingString(&preferred, "System", "Drive", "");
  if (!preferred.empty()) {
    // Only the first character counts, in either case: "e:" gives 'E', which matches index 4.
    const char letter = plat::AsciiUpper(preferred[0]);
    for (int index : drives) {
      if ('A' + index == letter) return index;
    }
  }
  return drives.front();
}

// Reopens a device that was closed between polls or lost. On failure it destroys the window, so a
// caller has to check deviceOpen and the window handle before it goes on.
void CMainDlg::EnsureDeviceOpen() {
  if (deviceOpen) return;
  if (device && driveIndex >= 0 && device->Open(driveIndex, kDeviceAlias) == 0) {
    deviceOpen = true;
    return;
  }
  qCWarning(lcPoll, "drive %c: cannot be opened again; closing", 'A' + driveIndex);
  plat::AfxMessageBox(IDS_NO_CD_DRIVE, plat::MB_OK | plat::MB_ICONSTOP);
  DestroyWindow();
}

CMainDlg* MainWindow() { return g_mainWindow; }
void SetMainWindow(CMainDlg* window) { g_mainWindow = window; }

vlmapi::CDiscRecord* CMainDlg::CurrentRecord(bool reopen) {
  // The disc structure keeps its old contents after a disc has left, so discLoaded has to be
  // tested too; the id alone could belong to a disc no longer in the drive.
  if (!discLoaded || disc.discId == 0) return nullptr;
  return GetCachedDiscRecord(disc.discId, reopen ? plat::TRUE : plat::FALSE);
}

// ---- Polling --------------------------------------------------------------------------------------

void CMainDlg::PollCdDevice() {
  // One pass reads the drive's mode, folds failures into "not ready", updates the state, and then
  // acts on the difference from previousState. The later steps depend on that order, since they
  // read the new state and compare it with the old one.
  EnsureDeviceOpen();
  if (!deviceOpen || !GetSafeHwnd()) return;
  suppressHoverTip = false;
  if (animationOn) animationPhase ^= 1;

  const int previousState = state;
  // disc still holds the last disc's id when the drive is empty, so the id is taken only when the
  // last pass had a disc.
  const plat::DWORD previousDiscId = previousState != kNoDisc ? disc.discId : 0;

  plat::DWORD mode = 0, position = 0, length = 0;
  plat::DWORD error = device->GetStatus(&mode, &position, &length);
  if (error == 0) {
    // An open door counts as a drive without a disc.
    if (mode == plat::MCI_MODE_OPEN) mode = plat::MCI_MODE_NOT_READY;
  } else if (error == plat::MCIERR_HARDWARE) {
    // A lost device is opened again once per poll.
    device->Close();
    deviceOpen = false;
    if (device->Open(driveIndex, kDeviceAlias) == 0) {
      deviceOpen = true;
      error = device->GetStatus(&mode, &position, &length);
      if (error != 0 || mode == plat::MCI_MODE_OPEN) mode = plat::MCI_MODE_NOT_READY;
    } else {
      mode = plat::MCI_MODE_NOT_READY;
    }
  } else {
    mode = plat::MCI_MODE_NOT_READY;
  }

  dataTrack = false;
  bool readNewDisc = false;
  // The table of contents is read once per disc, because discLoaded stays set until a pass finds
  // the drive not ready. A disc that cannot be read counts as no disc, and the next poll tries
  // again.
  if (mode != plat::MCI_MODE_NOT_READY && !discLoaded) {
    if (!ReadNewDisc(&readNewDisc)) mode = plat::MCI_MODE_NOT_READY;
  }

  switch (mode) {
    case plat::MCI_MODE_NOT_READY:
      // With the drive empty this runs on each pass, but it writes only on the pass in which the
      // disc goes: after that previousState is kNoDisc and the call returns at once.
      StoreLeavingDisc(*this, previousState, previousDiscId);
      state = kNoDisc;
      discLoaded = false;
      break;
    case plat::MCI_MODE_STOP:
      // The stop mode alone does not tell a pause from a stop, so a state of kPaused is kept here.
      // Setting kStopped without this test would lose the pause at the next poll.
      state = state == kPaused ? kPaused : kStopped;
      break;
    case plat::MCI_MODE_PLAY:
      state = kPlaying;
      currentPosition = position;
      break;
    default:
      break;
  }

  NotifyPosition(nullptr);
  TakeSoundProblem();
  UpdateTrayIcon();

  if (state == kNoDisc) {
    // The countdown for closing without a disc is armed only after a disc has been seen; a start
    // with an empty drive stays unarmed. The time is taken once, at the change, so later passes do
    // not push it back.
    if (noDiscPhase == NoDiscPhase::kDiscPresent) {
      noDiscPhase = NoDiscPhase::kArmed;
      noDiscSince = Env().TickMs();
    }
  } else {
    noDiscPhase = NoDiscPhase::kDiscPresent;
  }

  if (state != kNoDisc) {
    int track = -1;
    // The low byte of a position is its track number: 0x00150203 is track 3. While stopped the
    // track stays -1, and that change is noted without a tip.
    if (state == kPlaying) track = static_cast<int>(currentPosition & 0xFF);
    if (state == kPaused) track = static_cast<int>(pausedPosition & 0xFF);
    if (previousState == kNoDisc) {
      lastAnnouncedTrack = track;
      ShowTrayTip((tipOptions & 1) ? 1 : 2);
    } else if (track != lastAnnouncedTrack) {
      lastAnnouncedTrack = track;
      if (track != -1) ShowTrayTip(2);
    }
  }

  if (previousState == kNoDisc) {
    if (state == kPlaying && !playPeriodOpen) {
      // Found playing (another program started it): the play counts from now.
      playPeriodStart = Env().Now();
      playPeriodOpen = true;
      vlmapi::CLangEnabledApp* app = HostApplication();
      vlmapi::CDiscRecord* record = CurrentRecord();
      if (app && record) {
        vlmapi::CRecordRef ref;
        // Attach takes over a reference instead of adding one, hence the TRUE passed to GetRecord
        // here, where other callers that only borrow the pointer pass FALSE.
        ref.record.Attach(record->GetRecord(plat::TRUE));
        ref.id = disc.discId;
        app->ReportPlay(Settings(), &ref);
      }
    } else if (state == kStopped) {
      ResumeOrAutoPlay();
    }
  }

  // With this setting the device is held only while a disc is in. EnsureDeviceOpen opens it again
  // at the start of the next poll, which closes it once more if the drive is still empty.
  if (state == kNoDisc && releaseDevice && deviceOpen) {
    device->Close();
    deviceOpen = false;
  }

  if (readNewDisc) {
    discIsNew = true;
    FlushDiscRecords();
    // Posted, not called, so that the poll has returned before OnNewDiscAction opens a window. The
    // disc may be gone by then, which the handler checks.
    PostMessage(VLM_MSG_NEW_DISC);
  }
}

bool CMainDlg::ReadNewDisc(bool* isNew) {
  *isNew = false;
  int count = 0;
  plat::DWORD msf[kMaxTracks + 1] = {};
  // The array has one entry more than the track limit because msf[count] is the lead-out, the end
  // of the last track.
  if (device->GetTrackPositions(&count, msf) != 0 || count < 1) return false;
  if (count > kMaxTracks) {
    // The frame table holds 99 tracks and the lead-out; no audio CD has more.
    qCWarning(lcPoll, "a TOC of %d tracks is not an audio CD", count);
    return false;
  }
  bool hasAudio = false;
  for (int i = 0; i < count; ++i) {
    plat::DWORD type = 0;
    if (device->GetTrackType(i, &type) != 0) return false;
    if (type == plat::MCI_CDA_TRACK_AUDIO) {
      hasAudio = true;
    } else {
      dataTrack = true;
    }
  }
  // One audio track is enough for the disc to count, so a disc with both audio and data is
  // accepted and one with data alone is refused.
  if (!hasAudio) return false;

  disc = PlayerDiscInfo{};
  disc.discId = ComputeCddbDiscId(count, msf);
  disc.trackCount = count;
  disc.leadOutSeconds = MsfSeconds(msf[count]);
  for (int i = 0; i <= count; ++i) disc.frameOffsets[i] = MsfFrames(msf[i]);
  qCInfo(lcPoll, "disc %08x with %d tracks", static_cast<unsigned>(disc.discId), count);

  vlmapi::CDiscRecord* record = GetCachedDiscRecord(disc.discId, plat::FALSE);
  LoadDiscNames(record);
  LoadPlayList(record);
  BuildPlayOrder();
  // Set even when the catalog gave no record: the disc can still be played, with placeholder
  // names, and is not reported as new because nothing could be stored about it.
  discLoaded = true;
  if (!record) return true;

  int update = record->GetFieldInt(kFieldUpdate, 0, 0);
  const int storedUpdate = update;
  plat::DWORD identity = 0;
  // These facts are written the first time the disc is seen; the bit in the update field makes
  // later insertions skip them and read the identity back from the record.
  if (!(update & kUpdateFactsStored)) {
    record->SetFieldInt(kFieldTrackCount, 0, count);
    char identityText[16] = {};
    // Asking for 15 of the 16 zeroed bytes keeps the text terminated for strtoul. If the drive
    // gives no identity it stays 0.
    if (device->GetMediaIdentity(identityText, 15) == 0) {
      identity = static_cast<plat::DWORD>(std::strtoul(identityText, nullptr, 10));
    }
    record->SetFieldInt(kFieldMciId, 0, static_cast<int>(identity));
    record->SetFieldInt(kFieldFirstTrackOffset, 0, disc.frameOffsets[0]);
    for (int n = 1; n <= count; ++n) {
      // A track lasts until the next one starts, the last until the lead-out. Starts at frames 150
      // and 15150 give 15000 frames, which is 200 seconds.
      record->SetFieldInt(kFieldTime, n, disc.frameOffsets[n] - disc.frameOffsets[n - 1]);
    }
    SetSecondsField(record, kFieldDateAdded, Env().Now());
    update |= kUpdateFactsStored;
  } else {
    identity = static_cast<plat::DWORD>(record->GetFieldInt(kFieldMciId, 0, 0));
  }

  // Identity 0 means the drive gave none: every such disc would share one alias record.
  if (!(update & (kUpdateDataFound | kUpdateLookedUp)) && identity != 0) {
    if (UseAliasRecord(record, identity)) update |= kUpdateDataFound;
  }

  *isNew = !(update & (kUpdateDataFound | kUpdateLookedUp));
  // A disc with neither bit set stays new and is offered again at its next insertion. The field is
  // written only when a bit changed.
  if (update != storedUpdate) record->SetFieldInt(kFieldUpdate, 0, update);
  return true;
}

// Moves what was kept under the drive's media identity to the disc's album record, then links the
// two by writing the disc id into the alias. The result says whether an alias with data to move
// was found; one created here gives false, so the disc still counts as new.
bool CMainDlg::UseAliasRecord(vlmapi::CDiscRecord* record, plat::DWORD identity) {
  tarvik::ICatalogDatabase* database = CatalogDatabase();
  if (!database) return false;
  const plat::DWORD aliasId = vlmapi::MciAliasRecordId(identity);
  plat::ComPtr<tarvik::ICatalogRecord> alias;
  bool moved = false;
  plat::HRESULT hr = database->GetRecord(vlmapi::kAlbumRecordKind, aliasId, 0, alias.ReleaseAndGetAddressOf());
  if (hr == plat::S_OK && alias) {
    MoveAliasData(alias.Get(), record);
    moved = true;
    // ReadNewDisc loaded the names before the alias data arrived, so they are loaded again.
    LoadDiscNames(record);
  } else if (hr == plat::VLM_E_RECORD_NOT_FOUND) {
    hr = database->CreateRecord(vlmapi::kAlbumRecordKind, aliasId, alias.ReleaseAndGetAddressOf());
    if (plat::FAILED(hr)) alias = nullptr;
  } else {
    alias = nullptr;
  }
  if (!alias) {
    qCInfo(lcPoll, "alias record %08x unavailable (0x%08x)", static_cast<unsigned>(aliasId), static_cast<unsigned>(hr));
    return moved;
  }
  plat::Variant discId(static_cast<plat::LONG>(disc.discId));
  plat::Variant mciId(static_cast<plat::LONG>(identity));
  plat::Variant tracks(static_cast<plat::LONG>(disc.trackCount));
  alias->SetField(kFieldCddbId, 0, &discId);
  alias->SetField(kFieldMciId, 0, &mciId);
  alias->SetField(kFieldTrackCount, 0, &tracks);
  // The hidden flag keeps the alias out of the catalog's lists, where it would show up as a second
  // album.
  const tarvik::RecordHeader header{aliasId, tarvik::kRecordFlagHidden, 0};
  alias->SetHeader(&header);
  alias->Save();
  return moved;
}

// Builds the CDDB id: the digit sum of the start seconds modulo 255 in the top byte, then the
// playing seconds, then the track count. Starts at 2 and 125 seconds with the lead-out at 300 give
// 2 + 8 = 10, 298 seconds and 2 tracks: 0x0A012A02. msf must hold count + 1 entries.
plat::DWORD ComputeCddbDiscId(int count, const plat::DWORD* msf) {
  if (count < 0 || !msf) return 0;
  std::uint32_t digitSum = 0;
  for (int i = 0; i < count; ++i) {
    for (int s = MsfSeconds(msf[i]); s > 0; s /= 10) digitSum += static_cast<std::uint32_t>(s % 10);
  }
  const std::uint32_t playing = static_cast<std::uint32_t>(MsfSeconds(msf[count]) - MsfSeconds(msf[0]));
  return (digitSum % 255) << 24 | playing << 8 | static_cast<std::uint32_t>(count);
}

void CMainDlg::LoadDiscNames(vlmapi::CDiscRecord* record) {
  if (record) {
    disc.variousArtists = record->GetFieldInt(kFieldVariousArtists, 0, 0);
    record->GetFieldString(&disc.artist, kFieldArtist, 0, "");
    record->GetFieldString(&disc.title, kFieldTitle, 0, "");
    record->GetFieldString(&disc.category, kFieldCategory, 0, "");
  } else {
    disc.variousArtists = 0;
    disc.artist.clear();
    disc.title.clear();
    disc.category.clear();
  }
  // A various-artists disc may have no disc artist, so its empty name is left empty instead of
  // being replaced by the placeholder.
  if (disc.artist.empty() && !disc.variousArtists) disc.artist = plat::LoadString(IDS_UNKNOWN_ARTIST);
  if (disc.title.empty()) disc.title = plat::LoadString(IDS_UNKNOWN_TITLE);
  // Track fields are numbered from 1 in the record, with 0 used for the disc itself, while
  // trackTitles starts at 0. A track without a title gets a numbered one such as "Track 05".
  for (int n = 1; n <= disc.trackCount && n <= kMaxTracks; ++n) {
    const std::string fallback = plat::Format("Track %02d", n);
    if (record) {
      record->GetFieldString(&disc.trackTitles[n - 1], kFieldTrack, n, fallback.c_str());
    } else {
      disc.trackTitles[n - 1] = fallback;
    }
  }
  // The cover thumbnail is made again for the new names.
  coverDiscId = 0;
  coverJpeg.clear();
}

void SetSecondsField(vlmapi::CDiscRecord* record, plat::DWORD code, std::time_t time) {
  const std::optional<std::uint32_t> stored = vlmimg::SecondsFieldOfTime(time);
  if (!record) return;
  // A time outside the field's range leaves the old value in place; cutting it to 32 bits would
  // store a wrong date.
  if (!stored) {
    qCInfo(lcPoll, "the time %lld does not fit field %08x: not stored", static_cast<long long>(time),
              static_cast<unsigned>(code));
    return;
  }
  // The field holds the 32 bits; the accessor hands them over as a signed number.
  record->SetFieldInt(code, 0, static_cast<int>(*stored));
}

std::time_t GetSecondsField(vlmapi::CDiscRecord* record, plat::DWORD code) {
  return record ? vlmimg::TimeOfSecondsField(static_cast<std::int32_t>(record->GetFieldInt(code, 0, 0))) : 0;
}

void MoveAliasData(tarvik::ICatalogRecord* alias, vlmapi::CDiscRecord* record) {
  if (!alias || !record) return;
  std::vector<plat::DWORD> codes(kAliasCodeCapacity);
  plat::ULONG count = 0;
  if (plat::SUCCEEDED(alias->ListCodes(kAliasCodeCapacity, &count, codes.data()))) {
    // The buffer has a fixed size, so the count is limited to it before the loop and no code is
    // read beyond what was allocated.
    codes.resize(std::min<size_t>(count, codes.size()));
    for (plat::DWORD code : codes) {
      // These three fields describe the alias itself and stay with it; UseAliasRecord writes them
      // afresh afterwards.
      if (code == kFieldMciId || code == kFieldTrackCount || code == kFieldCddbId) continue;
      plat::Variant value;
      if (alias->GetField(code, 0, &value) != plat::S_OK) continue;
      // A field leaves the alias record only once the album holds it.
      if (plat::SUCCEEDED(record->SetFieldVariant(code, 0, &value))) alias->DeleteField(code, 0);
    }
  }
  static const plat::WCHAR kCover[] = u"cover";
  plat::ULONG size = 0;
  plat::BYTE* bytes = nullptr;
  if (plat::SUCCEEDED(alias->GetPicture(kCover, 2, &size, &bytes)) && bytes && size > 0) {
    // The cover is the album's once it is stored, also where no thumbnail could be made of it (a
    // cover too small for one), for which the call answers a failure.
    bool stored = false;
    vlmapi::StoreRecordPicture(record->GetRecord(plat::FALSE), Settings(), bytes, size, nullptr, kCover, &stored);
    if (stored) alias->DeletePicture(kCover, 0);
  }
  // The picture bytes belong to the caller and are freed on each path, also when nothing was
  // stored. CoTaskMemFree accepts null.
  plat::CoTaskMemFree(bytes);
}

void CMainDlg::ChangeDrive(int newDrive) {
  // The old disc's state is kept, but a drive change is no exit: nothing is stopped or ejected.
  SaveDiscState(false);
  if (deviceOpen) {
    device->Close();
    deviceOpen = false;
  }
  // Has to run before the lines below reset the state, since it stores the state, position and id
  // the old disc had.
  StoreLeavingDisc(*this, state, disc.discId);
  state = kNoDisc;
  // Together with kNoDisc this makes the poll at the end read the new drive's disc from scratch
  // and treat it as just inserted. That poll also opens the new drive, and closes the window if it
  // cannot.
  discLoaded = false;
  runEnd = kNoPosition;
  pausedPosition = kNoPosition;
  nextOrderIndex = -1;
  driveIndex = newDrive;
  // Saving the state stopped the collection reporter; it runs again for the new drive, with the
  // settings as they are now, before the poll that may find a disc already playing.
  if (vlmapi::CLangEnabledApp* app = HostApplication()) app->StartServiceReporter(Settings());
  PollCdDevice();
}

plat::LRESULT CMainDlg::OnNewDiscAction() {
  discIsNew = false;
  if (!discLoaded) return 0;  // the disc left before its action came up
  vlmapi::CSettingsRecord* settings = Settings();
  // 3, the value used without a setting or a settings record, leads to the question, as does any
  // value other than 0, 1 and 2.
  const int action = settings ? settings->GetSettingInt("internet2", "NewCDAction", 3) : 3;
  // Every action but "nothing" brings up a window: a tray menu open meanwhile gives up the mouse
  // first.
  if (action != 2) CancelTrayMenu();
  switch (action) {
    case 0:
      QueryCddb();
      break;
    case 1:
      OnCommand(ID_DISC_PROPERTIES);
      break;
    case 2:
      break;
    default: {
      if (!PlayerCanAsk()) {
        // Nobody can answer the question without a display: the disc stays as it is, and the
        // terminal says what to do.
        std::fprintf(stdout, "velmorin: disc %08x is new to the catalog; without a display nobody is asked what to do with it\n",
                     static_cast<unsigned>(disc.discId));
        std::fflush(stdout);
        break;
      }
      vlmapi::CNewCdActionDlg dialog(nullptr);
      // Cancelling stores no choice, so the question can come up again for the next new disc.
      if (dialog.DoModal() != plat::IDOK) break;
      if (dialog.remember && settings) settings->SetSettingInt("internet2", "NewCDAction", dialog.choice);
      if (dialog.choice == 0) QueryCddb();
      if (dialog.choice == 1) OnCommand(ID_DISC_PROPERTIES);
      break;
    }
  }
  return 0;
}

void CMainDlg::OnTimer(plat::UINT_PTR id) {
  if (id == kSingleClickTimer) {
    // The timer would repeat, so it is stopped and the pending flag cleared before the command
    // runs; a command that opens a window would otherwise let it fire again.
    KillTimer(kSingleClickTimer);
    singleClickPending = false;
    RunDefaultCommand(false);
    return;
  }
  if (id == kHoverTipTimer) {
    OnHoverTimer();
    return;
  }
  if (id != kPollTimer) return;
  PollCdDevice();
  // The poll may have destroyed the window, in which case there is nothing left to close.
  if (!GetSafeHwnd()) return;
  if (exitIfNoCd && noDiscPhase == NoDiscPhase::kArmed) {
    // A negative setting counts as 0 and closes the player at the first tick after the disc has
    // gone; 60 gives 60000 ms.
    const std::uint64_t delayMs = static_cast<std::uint64_t>(std::max(exitIfNoCdSeconds, 0)) * 1000u;
    const std::uint64_t now = Env().TickMs();
    // The first test keeps the unsigned subtraction from wrapping round to a huge delay if the
    // clock reads earlier than the stored time.
    if (now >= noDiscSince && now - noDiscSince >= delayMs) {
      qCInfo(lcPoll, "no disc for %d s: closing", exitIfNoCdSeconds);
      DestroyWindow();
    }
  }
}

void CMainDlg::OnDestroy() {
  CancelTrayMenu();
  if (hoverTimerRunning) KillTimer(kHoverTipTimer);
  if (singleClickPending) KillTimer(kSingleClickTimer);
  hoverTimerRunning = singleClickPending = false;
  HideTrayTip();
  mixerPaneSlot.reset();
  seekPaneSlot.reset();
  // The sink is detached before the icon is removed, so that mouse events no longer reach a window
  // that is going away.
  if (tray) tray->SetMouseSink(nullptr);
  if (tray) tray->RemoveIcon();
  trayIconAdded = false;
  coverDiscId = 0;
  coverJpeg.clear();
  if (initialised) {
    KillTimer(kPollTimer);
    pollTimerId = 0;
    if (!FatalDatabaseErrorSeen()) {
      try {
        // Saving comes before the device is closed below, because with true it may still have to
        // stop or eject the disc.
        SaveDiscState(true);
      } catch (const vlmapi::CFatalDatabaseException&) {
        // Told once by the accessor; the window still has to close.
        SetFatalDatabaseErrorSeen();
      }
    }
  }
  if (deviceOpen) {
    device->Close();
    deviceOpen = false;
  }
  // The main window's end is the program's end.
  if (g_mainWindow == this) plat::PostQuitMessage(0);
}

// Saves at the end of the session without destroying the window. A fatal database error is only
// flagged here, which also keeps a later OnDestroy from trying to save again.
void CMainDlg::OnEndSession() {
  if (FatalDatabaseErrorSeen()) return;
  try {
    SaveDiscState(true);
    FlushDiscRecords();
  } catch (const vlmapi::CFatalDatabaseException&) {
    SetFatalDatabaseErrorSeen();
  }
}

}  // namespace player
