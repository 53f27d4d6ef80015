#pragma once
// An ASPI manager over the SCSI devices of plat/cd/scsi.h, with the ASPI request blocks, command
// codes and status values. Host adapters are the distinct SCSI hosts in ListScsiDevices order
// (adapter 0 is the lowest host number). The two entry points have C names so that callers bind
// them at run time by name, as ASPI clients do.
#include <memory>

#include "plat/export.h"
#include "plat/types.h"

namespace plat {

inline constexpr BYTE SC_HA_INQUIRY = 0x00;
inline constexpr BYTE SC_GET_DEV_TYPE = 0x01;
inline constexpr BYTE SC_EXEC_SCSI_CMD = 0x02;

inline constexpr BYTE SS_PENDING = 0x00;
inline constexpr BYTE SS_COMP = 0x01;
inline constexpr BYTE SS_ABORTED = 0x02;
inline constexpr BYTE SS_ERR = 0x04;
inline constexpr BYTE SS_INVALID_CMD = 0x80;
inline constexpr BYTE SS_INVALID_HA = 0x81;
inline constexpr BYTE SS_NO_DEVICE = 0x82;
inline constexpr BYTE SS_NO_ADAPTERS = 0xE8;

inline constexpr BYTE SRB_DIR_IN = 0x08;
inline constexpr BYTE SRB_EVENT_NOTIFY = 0x40;

inline constexpr int kAspiDeviceTypeCdRom = 5;

struct SRB_Header {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
};

struct SRB_HAInquiry {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  BYTE HA_Count;
  BYTE HA_SCSI_ID;
  BYTE HA_ManagerId[16];
  BYTE HA_Identifier[16];
  BYTE HA_Unique[16];  // byte 3: the adapter's number of targets, 0 meaning 8
  WORD HA_Rsvd1;
};

struct SRB_GDEVBlock {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  BYTE SRB_Target;
  BYTE SRB_Lun;
  BYTE SRB_DeviceType;
  BYTE SRB_Rsvd1;
};

// The completion event of a request sent with SRB_EVENT_NOTIFY (SRB_PostProc points at one).
class PLAT_API AspiEvent {
 public:
  AspiEvent();
  ~AspiEvent();
  AspiEvent(const AspiEvent&) = delete;
  AspiEvent& operator=(const AspiEvent&) = delete;
  void Set();
  void Reset();
  bool Wait(unsigned timeoutMs);  // true when set within the time

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct SRB_ExecSCSICmd {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  BYTE SRB_Target;
  BYTE SRB_Lun;
  WORD SRB_Rsvd1;
  DWORD SRB_BufLen;
  BYTE* SRB_BufPointer;
  BYTE SRB_SenseLen;
  BYTE SRB_CDBLen;
  BYTE SRB_HaStat;
  BYTE SRB_TargStat;
  void* SRB_PostProc;
  void* SRB_Rsvd2;
  BYTE SRB_Rsvd3[16];
  BYTE CDBByte[16];
  BYTE SenseArea[16 + 2];
};

using GetASPI32SupportInfoProc = DWORD (*)();
using SendASPI32CommandProc = DWORD (*)(void* srb);

}  // namespace plat

// Status in bits 8 to 15 (SS_COMP, or SS_NO_ADAPTERS), adapter count in bits 0 to 7.
extern "C" PLAT_API plat::DWORD GetASPI32SupportInfo();
// Runs the request synchronously, sets SRB_Status and, for SRB_EVENT_NOTIFY, the event; returns
// the status.
extern "C" PLAT_API plat::DWORD SendASPI32Command(void* srb);
