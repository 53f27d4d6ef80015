/*
 * Drives an audio CD drive through the Windows Media Control Interface. Open must succeed first:
 * it obtains the device id that the other commands are sent to and sets the TMSF time format, in
 * which Play's positions are then read. The commands return the MCI error code, 0 for success.
 * GetTrackPositions switches the device to another time format for its own reading, so it shares
 * that setting with Play.
 */
#include "vlmapi/mci_cd_device.h"

#include <cstdio>
#include <new>

#include "plat/cd/cd_time.h"

using namespace plat;

namespace {
// The track positions array of the caller holds a disc's 99 tracks and the lead-out.
constexpr DWORD kMaxTracks = 99;
}  // namespace

CMciCdDevice* CreateMciCdDevice() { return new (std::nothrow) CMciCdDevice(); }

DWORD CMciCdDevice::SetTimeFormat(DWORD format) {
  MCI_SET_PARMS set{};
  set.dwTimeFormat = format;
  return mciSendCommand(m_deviceId, MCI_SET, MCI_WAIT | MCI_SET_TIME_FORMAT, DWORD_PTR(&set));
}

DWORD CMciCdDevice::StatusItem(DWORD item, DWORD track, bool withTrack, DWORD* value) {
  MCI_STATUS_PARMS status{};
  status.dwItem = item;
  status.dwTrack = track;
  DWORD flags = MCI_WAIT | MCI_STATUS_ITEM | (withTrack ? MCI_TRACK : 0);
  DWORD error = mciSendCommand(m_deviceId, MCI_STATUS, flags, DWORD_PTR(&status));
  if (error == 0) *value = DWORD(status.dwReturn);
  return error;
}

DWORD CMciCdDevice::Open(int driveIndex, const char* alias) {
  char element[4];
  // Drive index 3 gives "D:", which with its terminating null takes 3 of the 4 bytes.
  std::snprintf(element, sizeof element, "%c:", 'A' + driveIndex);
  MCI_OPEN_PARMS open{};
  open.lpstrDeviceType = reinterpret_cast<const char*>(std::uintptr_t(MCI_DEVTYPE_CD_AUDIO));
  open.lpstrElementName = element;
  open.lpstrAlias = alias;
  DWORD flags = MCI_WAIT | MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID | MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS | MCI_OPEN_SHAREABLE;
  if (DWORD error = mciSendCommand(0, MCI_OPEN, flags, DWORD_PTR(&open))) return error;
  m_deviceId = open.wDeviceID;
  // Play's positions depend on TMSF, so a device that refuses the format is closed again and the
  // object stays unopened.
  if (DWORD error = SetTimeFormat(MCI_FORMAT_TMSF)) {
    mciSendCommand(m_deviceId, MCI_CLOSE, MCI_WAIT, 0);
    m_deviceId = 0;
    return error;
  }
  m_isOpen = 1;
  return 0;
}

DWORD CMciCdDevice::Play(DWORD from, DWORD to, HWND notifyWindow) {
  MCI_PLAY_PARMS play{};
  play.dwCallback = DWORD_PTR(notifyWindow);
  play.dwFrom = from;
  play.dwTo = to;
  // Without MCI_WAIT the call returns at once, and the window gets MM_MCINOTIFY later. A zero
  // start plays from the current position, and a zero end plays to the end of the disc.
  DWORD flags = MCI_NOTIFY | (from ? MCI_FROM : 0) | (to ? MCI_TO : 0);
  return mciSendCommand(m_deviceId, MCI_PLAY, flags, DWORD_PTR(&play));
}

DWORD CMciCdDevice::Stop() { return mciSendCommand(m_deviceId, MCI_STOP, MCI_WAIT, 0); }

DWORD CMciCdDevice::Close() {
  DWORD error = mciSendCommand(m_deviceId, MCI_CLOSE, MCI_WAIT, 0);
  // After a failed close the id is kept, so Close can be called again.
  if (error == 0) {
    m_deviceId = 0;
    m_isOpen = 0;
  }
  return error;
}

DWORD CMciCdDevice::OpenDoor() {
  MCI_SET_PARMS set{};
  return mciSendCommand(m_deviceId, MCI_SET, MCI_WAIT | MCI_SET_DOOR_OPEN, DWORD_PTR(&set));
}

DWORD CMciCdDevice::CloseDoor() {
  MCI_SET_PARMS set{};
  return mciSendCommand(m_deviceId, MCI_SET, MCI_WAIT | MCI_SET_DOOR_CLOSED, DWORD_PTR(&set));
}

DWORD CMciCdDevice::GetStatus(DWORD* mode, DWORD* position, DWORD* length) {
  if (DWORD error = StatusItem(MCI_STATUS_MODE, 0, false, mode)) return error;
  // With the drive not ready or its door open, the result is 0 but position and length are left
  // unwritten, so callers must look at mode first.
  if (*mode == MCI_MODE_NOT_READY || *mode == MCI_MODE_OPEN) return 0;
  if (DWORD error = StatusItem(MCI_STATUS_POSITION, 0, false, position)) return error;
  return StatusItem(MCI_STATUS_LENGTH, 0, false, length);
}

DWORD CMciCdDevice::GetMediaIdentity(char* buffer, DWORD bufferSize) {
  MCI_INFO_PARMS info{};
  info.lpstrReturn = buffer;
  info.dwRetSize = bufferSize;
  return mciSendCommand(m_deviceId, MCI_INFO, MCI_WAIT | MCI_INFO_MEDIA_IDENTITY, DWORD_PTR(&info));
}

DWORD CMciCdDevice::GetTrackPositions(int* count, DWORD* positions) {
  DWORD n = 0;
  if (DWORD error = StatusItem(MCI_STATUS_NUMBER_OF_TRACKS, 0, false, &n)) return error;
  if (n > kMaxTracks) return MCIERR_OUTOFRANGE;  // would run past the caller's 100 entries
  if (n == 0) {  // no lead-out can be formed, and nothing before positions[0] may be read
    *count = 0;
    return 0;
  }
  // In MSF each start counts from the beginning of the disc, not from that of a track, so a start
  // and a length can be added. A last start of 50:00:00 and a length of 3:00:00 make 225000 +
  // 13500 + 1 frames, a lead-out at 53:00:01.
  if (DWORD error = SetTimeFormat(MCI_FORMAT_MSF)) return error;
  for (DWORD track = 1; track <= n; ++track)
    if (DWORD error = StatusItem(MCI_STATUS_POSITION, track, true, &positions[track - 1])) return error;
  DWORD length = 0;
  if (DWORD error = StatusItem(MCI_STATUS_LENGTH, n, true, &length)) return error;
  // Lead-out = last start + last length + 1 frame; minutes past 255 wrap in the packing.
  positions[n] = cdtime::FramesToPackedMsf(cdtime::PackedMsfToFrames(positions[n - 1]) +
                                           cdtime::PackedMsfToFrames(length) + 1);
  // Back to the format that Open set, before Play is used again.
  SetTimeFormat(MCI_FORMAT_TMSF);
  *count = int(n);
  return 0;
}

DWORD CMciCdDevice::GetTrackType(int trackIndex, DWORD* type) {
  // Indexes here count from 0, MCI tracks from 1.
  return StatusItem(MCI_CDA_STATUS_TYPE_TRACK, DWORD(trackIndex + 1), true, type);
}

void CMciCdDevice::Destroy() { delete this; }
