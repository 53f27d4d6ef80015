#pragma once
// One open cdaudio device: a drive seen through MCI's eyes (time format, position, mode), with a
// playback thread that reads audio frames from the drive into the configured sink.
#include <memory>
#include <string>

#include "cd_drive.h"
#include "plat/cd/mci.h"

namespace plat::cd {

// Posts MM_MCINOTIFY through the installed handler (PostMessage by default).
void PostMciNotify(HWND window, UINT code, MCIDEVICEID device);

// The media identity of a TOC (see the definition for the formula).
DWORD MediaIdentity(const DiscToc& toc);

class CdAudioDevice {
 public:
  CdAudioDevice(MCIDEVICEID id, std::shared_ptr<CdDrive> drive, std::string alias, bool shareable);
  ~CdAudioDevice();  // ends a play with an aborted notify
  CdAudioDevice(const CdAudioDevice&) = delete;
  CdAudioDevice& operator=(const CdAudioDevice&) = delete;

  const std::string& alias() const;
  bool shareable() const;
  const CdDrive& drive() const;

  MCIERROR Play(DWORD flags, const MCI_PLAY_PARMS* parms);
  MCIERROR Seek(DWORD flags, const MCI_SEEK_PARMS* parms);
  MCIERROR Stop();
  MCIERROR Pause();
  MCIERROR Set(DWORD flags, const MCI_SET_PARMS* parms);
  MCIERROR Status(DWORD flags, MCI_STATUS_PARMS* parms);
  MCIERROR Info(DWORD flags, MCI_INFO_PARMS* parms);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::cd
