// Play order, runs and playback commands of the main window, the resume rule, the state saved
// at exit and the play statistics of a disc.
//
// A disc plays as a sequence of runs: stretches of the play order whose tracks follow each other
// on the disc, each played with one device command from its start to the end of its last track.
// The device's end-of-play notify starts the next run.
#include <QLoggingCategory>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "plat/bytes.h"
#include "plat/cd/cd_time.h"
#include "plat/cd/mci.h"
#include "player_env.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/mci_cd_device.h"
#include "vlmapi/settings_record.h"

namespace player {
namespace {

Q_LOGGING_CATEGORY(lcPlayback, "vlm.player", QtWarningMsg)

namespace cdt = plat::cdtime;
using plat::DWORD;

constexpr DWORD kNoPosition = 0xFFFFFFFF;

// A position in a track as TMSF.
DWORD TrackPosition(int track, long frames) {
  if (frames < 0) frames = 0;
  return cdt::PackTmsf(track, int(cdt::MinutesOfFrames(frames)), int(cdt::SecondsOfFrames(frames)),
                       int(cdt::FrameInSecond(frames)));
}

bool IsPosition(DWORD tmsf) { return tmsf != 0 && tmsf != kNoPosition && cdt::TmsfTrack(tmsf) >= 1; }

int SettingInt(const char* section, const char* key, int defaultValue) {
  vlmapi::CSettingsRecord* settings = Settings();
  return settings ? settings->GetSettingInt(section, key, defaultValue) : defaultValue;
}

vlmapi::CLangEnabledApp* HostApplication() {
  return dynamic_cast<vlmapi::CLangEnabledApp*>(vlmapi::GetHostApp());
}

}  // namespace

int CMainDlg::TrackFrames(int track) const {
  if (track < 1 || track > disc.trackCount || track > kMaxTracks) return 0;
  return disc.frameOffsets[track] - disc.frameOffsets[track - 1];
}

int CMainDlg::FindOrderEntry(int trackIndex) const {
  for (int i = 0; i < playOrderCount; ++i)
    if (playOrder[i] == trackIndex) return i;
  return -1;
}

namespace {

// The disc's own choice (0 or 1) for random or continuous play, or -1 to follow the setting.
int DiscPlayChoice(CMainDlg& dlg, DWORD code) {
  if (dlg.disc.discId == 0 || dlg.disc.trackCount <= 0) return -1;
  // Straight from the cache: while a new disc is read its order is built before it counts as
  // loaded.
  vlmapi::CDiscRecord* record = GetCachedDiscRecord(dlg.disc.discId, plat::FALSE);
  if (!record) return -1;
  const int value = record->GetFieldInt(code, 0, 2);
  return value == 0 || value == 1 ? value : -1;
}

bool RandomChoice(CMainDlg& dlg) {
  const int own = DiscPlayChoice(dlg, kFieldRandomPlay);
  return own >= 0 ? own != 0 : SettingInt("playback", "rand_play", 0) != 0;
}

}  // namespace

bool CMainDlg::RandomPlayOn() {
  if (state == kNoDisc) return SettingInt("playback", "rand_play", 0) != 0;
  return RandomChoice(*this);
}

bool CMainDlg::ContinuousPlayOn() {
  if (state != kNoDisc) {
    const int own = DiscPlayChoice(*this, kFieldContinuousPlay);
    if (own >= 0) return own != 0;
  }
  return SettingInt("playback", "cont_play", 1) != 0;
}

void CMainDlg::LoadPlayList(vlmapi::CDiscRecord* record) {
  if (!record) record = CurrentRecord();
  const int trackCount = std::min(std::max(disc.trackCount, 0), kMaxTracks);
  plat::UINT length = 0;
  void* bytes = nullptr;
  if (record) record->GetNamedBinary(kFieldPlayList, &length, &bytes);
  std::unique_ptr<void, decltype(&std::free)> copy(bytes, &std::free);

  // Taken only when it fits both the arrays and this disc: anything else, including a list too
  // long for the arrays, plays all tracks in order.
  bool fits = bytes && length > 0 && length % 4 == 0 && length / 4 <= plat::UINT(kMaxPlayList);
  const int count = fits ? int(length / 4) : 0;
  for (int i = 0; fits && i < count; ++i) {
    const auto entry = std::int32_t(plat::LoadLe32(static_cast<const std::uint8_t*>(bytes) + 4 * i));
    fits = entry >= 0 && entry < trackCount;
    playList[i] = entry;
  }
  if (fits) {
    playListCount = count;
    return;
  }
  if (bytes) qCInfo(lcPlayback) << "stored play list of" << length << "bytes does not fit the disc; all tracks play";
  for (int i = 0; i < trackCount; ++i) playList[i] = i;
  playListCount = trackCount;
}

void CMainDlg::BuildPlayOrder() {
  playOrderCount = std::min(playListCount, kMaxPlayList);
  for (int i = 0; i < playOrderCount; ++i) playOrder[i] = playList[i];
  if (playOrderCount < 2 || !RandomChoice(*this)) return;

  PlayerEnv& env = Env();
  env.SeedRandom(static_cast<unsigned>(env.TickMs()));
  int keys[kMaxPlayList];
  for (int i = 0; i < playOrderCount; ++i) keys[i] = env.NextRandom();
  // Selection sort that keeps entries of equal keys in their order: the first smallest key of the
  // rest moves to the front of the rest and the entries it passes shift up by one.
  for (int i = 0; i < playOrderCount - 1; ++i) {
    int smallest = i;
    for (int j = i + 1; j < playOrderCount; ++j)
      if (keys[j] < keys[smallest]) smallest = j;
    std::rotate(keys + i, keys + smallest, keys + smallest + 1);
    std::rotate(playOrder + i, playOrder + smallest, playOrder + smallest + 1);
  }
}

namespace {

// A new order for a playing or paused disc: it starts over at the order's first entry.
void StartOrderOver(CMainDlg& dlg) {
  if (dlg.state == kPlaying) {
    dlg.SetPlayRun(0);
    if (dlg.playOrderCount > 0) dlg.PlayTrack(dlg.playOrder[0] + 1);
  } else if (dlg.state == kPaused) {
    dlg.state = kStopped;
    dlg.PollCdDevice();
  }
}

}  // namespace

void CMainDlg::RebuildPlayOrder() {
  if (state == kNoDisc) return;
  LoadPlayList(nullptr);
  BuildPlayOrder();
  StartOrderOver(*this);
}

void CMainDlg::RebuildPlayOrderKeepingTrack() {
  DWORD position = kNoPosition;
  if (state == kPaused) {
    position = pausedPosition;
  } else if (state == kPlaying) {
    DWORD mode = 0, length = 0;
    if (!device || device->GetStatus(&mode, &position, &length) != 0) position = currentPosition;
  }
  if (!IsPosition(position)) {
    RebuildPlayOrder();
    return;
  }
  LoadPlayList(nullptr);
  BuildPlayOrder();
  int entry = FindOrderEntry(cdt::TmsfTrack(position) - 1);
  if (entry < 0) {
    StartOrderOver(*this);
    return;
  }
  // Shuffled, the track goes first so that every other track follows it; in order, the tracks
  // after it follow.
  if (entry > 0 && RandomChoice(*this)) {
    std::rotate(playOrder, playOrder + entry, playOrder + entry + 1);
    entry = 0;
  }
  const DWORD previousEnd = runEnd;
  SetPlayRun(entry);
  // The device plays to the end of the old run: where the new run ends elsewhere, it goes on from
  // where it is to the new end. A paused disc resumes into the new run.
  if (state == kPlaying && runEnd != previousEnd) PlayFromPosition(position, false);
}

void CMainDlg::SetPlayRun(int orderIndex) {
  if (orderIndex < 0 || orderIndex >= playOrderCount) {
    runEnd = kNoPosition;
    nextOrderIndex = -1;
    return;
  }
  int last = orderIndex;
  while (last + 1 < playOrderCount && playOrder[last + 1] == playOrder[last] + 1) ++last;
  nextOrderIndex = last + 1 < playOrderCount ? last + 1 : -1;
  const int track = playOrder[last] + 1;
  long length = TrackFrames(track);
  // The lead-out itself cannot be played to: a run that ends with the disc ends a frame early.
  if (track == disc.trackCount) length -= 1;
  runEnd = TrackPosition(track, length);
}

void CMainDlg::PlayTrack(int track) { PlayFromPosition(cdt::PackTmsf(track, 0, 0, 0), false); }

namespace {

// The play period ends (stop, pause, door, end of the order): the time played goes into the
// record's statistics.
void EndPlayPeriod(CMainDlg& dlg) {
  if (!dlg.playPeriodOpen) return;
  vlmapi::CDiscRecord* record = dlg.CurrentRecord();
  SetSecondsField(record, kFieldLastPlayed, Env().Now());
  dlg.UpdatePlayStatistics(record);
}

// The order is over and continuous play is off: the disc stops where it is.
void StopAtEndOfOrder(CMainDlg& dlg) {
  if (dlg.device) dlg.device->Stop();
  dlg.suppressHoverTip = true;
  EndPlayPeriod(dlg);
}

// The order entry that follows the first entry of `trackIndex`: the next one, or the first again
// at the end of the order with continuous play. False when the track is not in the order, or when
// the order ends there (the disc is then stopped).
bool EntryAfterTrack(CMainDlg& dlg, int trackIndex, int* target) {
  const int entry = dlg.FindOrderEntry(trackIndex);
  if (entry < 0) return false;
  if (entry < dlg.playOrderCount - 1) {
    *target = entry + 1;
    return true;
  }
  if (!dlg.ContinuousPlayOn()) {
    StopAtEndOfOrder(dlg);
    return false;
  }
  *target = 0;
  return true;
}

}  // namespace

void CMainDlg::PlayFromPosition(DWORD position, bool checkEnd) {
  if (checkEnd && runEnd != kNoPosition && cdt::TmsfTrack(position) == cdt::TmsfTrack(runEnd) &&
      cdt::PackedTmsfToFrames(position) > cdt::PackedTmsfToFrames(runEnd)) {
    int target = 0;
    if (!EntryAfterTrack(*this, cdt::TmsfTrack(position) - 1, &target)) return;
    SetPlayRun(target);
    PlayTrack(playOrder[target] + 1);
    return;
  }
  if (!device) return;
  // Errors are not reported: the next poll shows what the drive really does.
  const DWORD error = device->Play(position, runEnd == kNoPosition ? 0 : runEnd, GetSafeHwnd());
  if (error != 0) {
    // Nothing plays, so no play period starts: it would count time nobody listened to.
    qCInfo(lcPlayback) << "play from" << Qt::hex << position << "failed with MCI error" << Qt::dec << error;
    return;
  }
  if (playPeriodOpen) return;
  playPeriodOpen = true;
  playPeriodStart = Env().Now();
  vlmapi::CDiscRecord* record = CurrentRecord();
  vlmapi::CLangEnabledApp* app = HostApplication();
  if (record && app) {
    vlmapi::CRecordRef album;
    album.record.Attach(record->GetRecord(plat::TRUE));
    album.id = disc.discId;
    app->ReportPlay(Settings(), &album);
  }
}

void CMainDlg::OnMciNotify(plat::WPARAM flags) {
  // A play that ended as the disc left (door, drive change) has nothing to go on with.
  if (flags != plat::MCI_NOTIFY_SUCCESSFUL || state == kNoDisc) return;
  if (nextOrderIndex >= 0 && nextOrderIndex < playOrderCount) {
    const int next = nextOrderIndex;
    SetPlayRun(next);
    PlayTrack(playOrder[next] + 1);
  } else if (playOrderCount > 0 && ContinuousPlayOn()) {
    SetPlayRun(0);
    PlayTrack(playOrder[0] + 1);
  } else if (SettingInt("playback", "eject_at_end", 0) != 0) {
    currentPosition = 0;
    pausedPosition = 0;
    if (device) device->OpenDoor();
  } else {
    // The disc played to its end and stays there: the play period is over.
    EndPlayPeriod(*this);
    return;
  }
  PollCdDevice();
}

void CMainDlg::SeekInTrack(int frames) {
  if (state == kPlaying) {
    const int track = cdt::TmsfTrack(currentPosition);
    const int entry = FindOrderEntry(track - 1);
    if (entry < 0) return;
    SetPlayRun(entry);
    PlayFromPosition(TrackPosition(track, std::min(frames, TrackFrames(track))), true);
  } else if (state == kPaused && IsPosition(pausedPosition)) {
    const int track = cdt::TmsfTrack(pausedPosition);
    pausedPosition = TrackPosition(track, std::min(frames, TrackFrames(track)));
  }
}

void CMainDlg::AddPositionListener(IPositionListener* listener) {
  if (!listener) return;
  IPositionListener** freeSlot = nullptr;
  for (IPositionListener*& slot : positionListeners) {
    if (slot == listener) return;
    if (!slot && !freeSlot) freeSlot = &slot;
  }
  if (!freeSlot) return;
  *freeSlot = listener;
  NotifyPosition(listener);
}

void CMainDlg::RemovePositionListener(IPositionListener* listener) {
  for (IPositionListener*& slot : positionListeners)
    if (slot == listener) slot = nullptr;
}

void CMainDlg::NotifyPosition(IPositionListener* listener) {
  const DWORD position = state == kPlaying ? currentPosition : state == kPaused ? pausedPosition : 0;
  int intoTrack = 0, length = 0;
  if (IsPosition(position)) {
    intoTrack = int(cdt::PackedTmsfToFrames(position));
    length = TrackFrames(cdt::TmsfTrack(position));
  }
  if (listener) {
    listener->OnPosition(intoTrack, length);
    return;
  }
  for (IPositionListener* slot : positionListeners)
    if (slot) slot->OnPosition(intoTrack, length);
}

void CMainDlg::UpdatePlayStatistics(vlmapi::CDiscRecord* record) {
  if (!playPeriodOpen) return;
  if (!record) record = CurrentRecord();
  if (record) {
    const long long played = static_cast<long long>(Env().Now() - playPeriodStart);
    record->SetFieldInt(kFieldTotalPlayed, 0, record->GetFieldInt(kFieldTotalPlayed, 0, 0) + int(std::max(0LL, played)));
    record->SetFieldInt(kFieldPlayCount, 0, record->GetFieldInt(kFieldPlayCount, 0, 0) + 1);
  }
  playPeriodOpen = false;
}

void CMainDlg::SaveDiscState(bool applyExitActions) {
  if (vlmapi::CLangEnabledApp* app = HostApplication()) app->StopServiceReporter();
  const bool stopOnExit =
      SettingInt("playback", "eject_on_exit", 0) != 0 || SettingInt("playback", "stop_on_exit", 0) != 0;

  if (SettingInt("playback", "recall_pos", 1) != 0 && state != kNoDisc) {
    DWORD position = 0;
    bool store = false;
    if (state == kPaused) {
      position = pausedPosition;
      store = true;
    } else if (state == kPlaying && device) {
      // The player itself reads the disc and plays its sound, so a playing disc stops with the
      // program (whether or not stop or eject on exit are set): where it stopped is where the
      // next start resumes.
      DWORD mode = 0, length = 0;
      store = device->GetStatus(&mode, &position, &length) == 0;
    }
    if (store) {
      if (vlmapi::CDiscRecord* record = CurrentRecord()) {
        record->SetFieldInt(kFieldPosition, 0, int(position));
        record->SetFieldInt(kFieldStatus, 0, state);
        SetSecondsField(record, kFieldTimeStamp, Env().Now());
      }
    }
  }
  if (state == kPlaying) EndPlayPeriod(*this);
  if (!applyExitActions) return;
  if (state == kPlaying && stopOnExit && device) device->Stop();
  if (state != kNoDisc && SettingInt("playback", "eject_on_exit", 0) != 0 && device) device->OpenDoor();
}

void CMainDlg::ResumeOrAutoPlay() {
  bool resumed = false;
  vlmapi::CDiscRecord* record = CurrentRecord();
  if (record && SettingInt("playback", "recall_pos", 1) != 0) {
    const DWORD position = DWORD(record->GetFieldInt(kFieldPosition, 0, 0));
    const int storedState = record->GetFieldInt(kFieldStatus, 0, kPlaying);
    // A stored position is used once.
    record->SetFieldInt(kFieldPosition, 0, 0);
    record->SetFieldInt(kFieldStatus, 0, kStopped);
    if (position != 0) {
      const std::time_t age = Env().Now() - GetSecondsField(record, kFieldTimeStamp);
      const int maxHours = SettingInt("playback", "recall_hrs", 2);
      const int entry = FindOrderEntry(cdt::TmsfTrack(position) - 1);
      if (age / 3600 < maxHours && !RandomPlayOn() && entry >= 0) {
        SetPlayRun(entry);
        if (storedState == kPaused) {
          pausedPosition = position;
          state = kPaused;
        } else {
          PlayFromPosition(position, false);
        }
        resumed = true;
      }
    }
  }
  if (!resumed && playOrderCount > 0 && SettingInt("playback", "auto_play", 1) != 0) {
    SetPlayRun(0);
    PlayTrack(playOrder[0] + 1);
  }
}

void CMainDlg::OnStop() {
  if (state == kPlaying) {
    state = kStopped;
    if (device) device->Stop();
    suppressHoverTip = true;
    EndPlayPeriod(*this);
  } else if (state == kPaused) {
    state = kStopped;
    PollCdDevice();
  }
}

void CMainDlg::OnPlayPause() {
  if (state == kPlaying) {
    if (!device) return;
    DWORD mode = 0, position = 0, length = 0;
    if (device->GetStatus(&mode, &position, &length) != 0) return;
    pausedPosition = position;
    device->Stop();
    state = kPaused;
    EndPlayPeriod(*this);
  } else if (state == kPaused) {
    PlayFromPosition(pausedPosition, true);
    state = kPlaying;
  }
}

namespace {

// The track and position the next and previous commands move from: the paused position while
// paused, else the drive's position. False when the drive cannot tell.
bool CommandPosition(CMainDlg& dlg, DWORD* position) {
  if (dlg.state == kPaused) {
    *position = dlg.pausedPosition;
    return IsPosition(*position);
  }
  if (!dlg.device) return false;
  DWORD mode = 0, length = 0;
  return dlg.device->GetStatus(&mode, position, &length) == 0 && IsPosition(*position);
}

void PlayEntryFromCommand(CMainDlg& dlg, int entry) {
  dlg.SetPlayRun(entry);
  dlg.PlayTrack(dlg.playOrder[entry] + 1);
  dlg.suppressHoverTip = true;
}

}  // namespace

void CMainDlg::OnNext() {
  if (state == kNoDisc) return;
  DWORD position = 0;
  if (!CommandPosition(*this, &position)) return;
  int target = 0;
  if (!EntryAfterTrack(*this, cdt::TmsfTrack(position) - 1, &target)) return;
  PlayEntryFromCommand(*this, target);
}

void CMainDlg::OnPrevious() {
  if (state == kNoDisc) return;
  DWORD position = 0;
  if (!CommandPosition(*this, &position)) return;
  // Within the first seconds of a track, previous means the track before; later it restarts
  // this one.
  const bool nearStart = cdt::TmsfMinutes(position) == 0 && cdt::TmsfSeconds(position) <= 3;
  const int entry = FindOrderEntry(cdt::TmsfTrack(position) - 1);
  if (entry < 0) return;
  int target = nearStart ? entry - 1 : entry;
  if (target < 0) {
    if (!ContinuousPlayOn()) {
      StopAtEndOfOrder(*this);
      return;
    }
    target = playOrderCount - 1;
  }
  PlayEntryFromCommand(*this, target);
}

void CMainDlg::OnSkip(bool forward) {
  if (state != kPlaying && state != kPaused) return;
  // While paused the paused position is the one the user sees (a seek may have moved it).
  const DWORD position = state == kPaused ? pausedPosition : currentPosition;
  if (!IsPosition(position)) return;
  const int track = cdt::TmsfTrack(position);
  const long skip = long(SettingInt("General", "SkipTime", 15)) * cdt::kFramesPerSecond;
  const long now = cdt::PackedTmsfToFrames(position);
  long target;
  if (forward) {
    // At most the track's end; the disc's last track ends a frame before the lead-out.
    long end = TrackFrames(track);
    if (track == disc.trackCount) end -= 1;
    target = std::min(now + skip, end);
  } else {
    target = std::max(now - skip, 0L);
  }
  const int entry = FindOrderEntry(track - 1);
  if (entry < 0) return;
  SetPlayRun(entry);
  PlayFromPosition(TrackPosition(track, target), false);
}

void CMainDlg::OnPlayEntry(int orderIndex) {
  if (state == kNoDisc || orderIndex < 0 || orderIndex >= playOrderCount) return;
  SetPlayRun(orderIndex);
  PlayTrack(playOrder[orderIndex] + 1);
}

}  // namespace player
