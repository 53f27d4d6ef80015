#pragma once
// CCdDriveReader: the table of contents and CD-Text of an audio CD by raw SCSI READ TOC
// commands, sent by pass-through on the drive's device or through the ASPI manager, into a
// CdDiscInfo. Times are CD time: MSF packing (minutes in the lowest byte), frames of 1/75 s.
#include <string>
#include <vector>

#include "plat/cd/aspi.h"
#include "plat/types.h"
#include "vlmapi/export.h"

struct VLMAPI_API CdTrackInfo {
  int number = 0;
  std::string title;
  plat::DWORD length = 0;  // MSF
  plat::DWORD start = 0;   // MSF, absolute (with the 2-second lead-in)
  plat::BOOL audio = 0;    // 1 when bit 2 of the TOC control field is clear
};

struct VLMAPI_API CdDiscInfo {
  std::vector<CdTrackInfo> tracks;  // indexed by track number; entry 0 stays unused
  int leadOut = 0;                  // frames
  int trackCount = 0;               // number of the last track
  std::string performer = "?";
  std::string title = "?";
  std::string message;

  void Reset();
};

struct VLMAPI_API AspiDevice {
  plat::BYTE adapter = 0;
  plat::BYTE target = 0;
  plat::BYTE lun = 0;
  char name[32] = {};  // "ASPI[adapter:target:lun]"
};

class VLMAPI_API CCdDriveReader {
 public:
  static constexpr int kMaxAspiDevices = 8;
  static constexpr int kTextReplySize = 5000;
  static constexpr int kTocReplySize = 804;

  CCdDriveReader();

  // `drive` is a drive letter ("E:"), a device node ("/dev/sr0") or a node name under /dev
  // ("sr0"). 1 on success, 0 on failure (the info is then untouched).
  int ReadCdToc(std::string drive, CdDiscInfo* info);
  int ReadCdText(std::string drive, CdDiscInfo* info);
  int SendPassThrough(const std::string& drive, const plat::BYTE cdb[10], plat::BYTE* data, plat::DWORD dataLength);

  int LoadAspi();
  int ScanAspiDevices();
  int ExecAspiCommand(int deviceIndex, const plat::BYTE cdb[10], plat::BYTE* data, plat::DWORD dataLength);
  int ReadCdTocAspi(int deviceIndex, CdDiscInfo* info);
  int ReadCdTextAspi(int deviceIndex, CdDiscInfo* info);

  int AspiDeviceCount() const { return m_deviceCount; }
  const AspiDevice& GetAspiDevice(int index) const { return m_devices[index]; }

 private:
  int ParseToc(const plat::BYTE* reply, CdDiscInfo* info) const;
  void ParseText(CdDiscInfo* info) const;

  plat::GetASPI32SupportInfoProc m_getSupportInfo = nullptr;
  plat::SendASPI32CommandProc m_sendCommand = nullptr;
  AspiDevice m_devices[kMaxAspiDevices];
  int m_deviceCount = 0;
  plat::BYTE m_textReply[kTextReplySize] = {};
};

// READ TOC address {reserved, minutes, seconds, frames} to frames.
VLMAPI_API int TocAddressToFrames(const plat::BYTE address[4]);
VLMAPI_API plat::DWORD FramesToMsf(int frames);
VLMAPI_API int MsfToFrames(plat::DWORD msf);
// The time within the track of a TMSF value; the track byte is ignored.
VLMAPI_API int TmsfToFrames(plat::DWORD tmsf);
