#pragma once
// CMciCdDevice: the programs' access to an audio CD through one MCI cdaudio device. Every
// operation returns the MCI error number of the first command that failed (0 = success). Times
// are CD time (plat/cd/cd_time.h): TMSF between operations, MSF from GetTrackPositions.
#include "plat/cd/mci.h"
#include "plat/types.h"
#include "vlmapi/export.h"

class VLMAPI_API CMciCdDevice {
 public:
  // Opens drive 'A' + driveIndex under the alias, shareable, and sets the time format to TMSF.
  virtual plat::DWORD Open(int driveIndex, const char* alias);
  // Plays from `from` to `to` (TMSF; 0 = the current position / the end of the disc) and posts
  // MM_MCINOTIFY to `notifyWindow`; returns at once.
  virtual plat::DWORD Play(plat::DWORD from, plat::DWORD to, plat::HWND notifyWindow);
  virtual plat::DWORD Stop();
  virtual plat::DWORD Close();
  virtual plat::DWORD OpenDoor();
  virtual plat::DWORD CloseDoor();
  // Mode always; position (TMSF) and disc length (MSF) only when a disc is ready.
  virtual plat::DWORD GetStatus(plat::DWORD* mode, plat::DWORD* position, plat::DWORD* length);
  virtual plat::DWORD GetMediaIdentity(char* buffer, plat::DWORD bufferSize);
  // Fills positions[0 .. count] with the MSF start of every track and the lead-out; `positions`
  // must hold 100 entries (a disc has at most 99 tracks).
  virtual plat::DWORD GetTrackPositions(int* count, plat::DWORD* positions);
  // trackIndex 0 = track 1; type MCI_CDA_TRACK_AUDIO or MCI_CDA_TRACK_OTHER.
  virtual plat::DWORD GetTrackType(int trackIndex, plat::DWORD* type);
  // Frees the object without closing the device: callers close first.
  virtual void Destroy();

  plat::MCIDEVICEID DeviceId() const { return m_deviceId; }
  bool IsOpen() const { return m_isOpen != 0; }

 protected:
  CMciCdDevice() = default;
  // After Destroy in the table, so the operations keep their slots; Destroy is the way to free.
  virtual ~CMciCdDevice() = default;
  friend VLMAPI_API CMciCdDevice* CreateMciCdDevice();

 private:
  plat::DWORD SetTimeFormat(plat::DWORD format);
  plat::DWORD StatusItem(plat::DWORD item, plat::DWORD track, bool withTrack, plat::DWORD* value);

  plat::MCIDEVICEID m_deviceId = 0;
  plat::DWORD m_isOpen = 0;
};

// A new closed device object (id 0), or null when memory is short.
VLMAPI_API CMciCdDevice* CreateMciCdDevice();
