// The ASPI entry points over the SCSI device list: adapters are the distinct SCSI hosts.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "plat/cd/aspi.h"
#include "plat/cd/scsi.h"

namespace plat {

// The flag records the event itself, so a Set that comes before the Wait is not lost. It is read
// and changed under mu.
struct AspiEvent::Impl {
  std::mutex mu;
  std::condition_variable cv;
  bool set = false;
};

AspiEvent::AspiEvent() : impl_(std::make_unique<Impl>()) {}
AspiEvent::~AspiEvent() = default;

void AspiEvent::Set() {
  std::lock_guard lock(impl_->mu);
  impl_->set = true;
  impl_->cv.notify_all();
}

void AspiEvent::Reset() {
  std::lock_guard lock(impl_->mu);
  impl_->set = false;
}

// Returns at once if the event is already set, and false if the time runs out first. Waiting does
// not clear the flag; that takes a Reset.
bool AspiEvent::Wait(unsigned timeoutMs) {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return impl_->set; });
}

namespace {

// Compares each host with the last one kept, so the entries of one host must stand together in the
// list. Hosts 0, 0, 2 give {0, 2}, and SRB_HaId 1 then means host 2.
std::vector<int> Hosts(const std::vector<ScsiDeviceAddress>& devices) {
  std::vector<int> hosts;
  for (const auto& d : devices)
    if (hosts.empty() || hosts.back() != d.host) hosts.push_back(d.host);
  return hosts;
}

// The result points into devices and is valid as long as that vector is unchanged; null means no
// such unit.
const ScsiDeviceAddress* FindUnit(const std::vector<ScsiDeviceAddress>& devices, int host, int target, int lun) {
  for (const auto& d : devices)
    if (d.host == host && d.target == target && d.lun == lun) return &d;
  return nullptr;
}

DWORD Inquiry(SRB_HAInquiry* srb, const std::vector<ScsiDeviceAddress>& devices, const std::vector<int>& hosts) {
  // Clears from HA_Count on, which keeps the request fields in front of it, SRB_HaId among them,
  // for the lines below.
  std::memset(&srb->HA_Count, 0, sizeof *srb - offsetof(SRB_HAInquiry, HA_Count));
  // Set ahead of the range check, so a caller with a bad adapter number still learns how many
  // there are.
  srb->HA_Count = BYTE(hosts.size());
  if (srb->SRB_HaId >= hosts.size()) return SS_INVALID_HA;
  int maxTarget = 0;
  for (const auto& d : devices)
    if (d.host == hosts[srb->SRB_HaId]) maxTarget = std::max(maxTarget, d.target + 1);
  srb->HA_SCSI_ID = 7;
  std::memcpy(srb->HA_ManagerId, "Velmorin ASPI", 13);
  std::memcpy(srb->HA_Identifier, "Linux SG", 8);
  // Reports the highest target plus one when that exceeds 8: target 15 gives 16, while targets up
  // to 7 give 0.
  srb->HA_Unique[3] = maxTarget > 8 ? BYTE(std::min(maxTarget, 255)) : 0;
  return SS_COMP;
}

DWORD DeviceType(SRB_GDEVBlock* srb, const std::vector<ScsiDeviceAddress>& devices, const std::vector<int>& hosts) {
  if (srb->SRB_HaId >= hosts.size()) return SS_INVALID_HA;
  const ScsiDeviceAddress* unit = FindUnit(devices, hosts[srb->SRB_HaId], srb->SRB_Target, srb->SRB_Lun);
  if (!unit) return SS_NO_DEVICE;
  srb->SRB_DeviceType = BYTE(unit->type);
  return SS_COMP;
}

DWORD Execute(SRB_ExecSCSICmd* srb, const std::vector<ScsiDeviceAddress>& devices, const std::vector<int>& hosts) {
  if (srb->SRB_HaId >= hosts.size()) return SS_INVALID_HA;
  const ScsiDeviceAddress* unit = FindUnit(devices, hosts[srb->SRB_HaId], srb->SRB_Target, srb->SRB_Lun);
  if (!unit) return SS_NO_DEVICE;
  // A command block holds 1 to 16 bytes. A null buffer is accepted only with a length of 0, for
  // commands that move no data.
  if (srb->SRB_CDBLen == 0 || srb->SRB_CDBLen > 16 || (srb->SRB_BufLen && !srb->SRB_BufPointer)) return SS_ERR;
  auto transport = OpenScsiDevice(unit->path);
  if (!transport) return SS_ERR;
  bool ok = transport->CommandIn(srb->CDBByte, srb->SRB_CDBLen, srb->SRB_BufPointer, srb->SRB_BufLen, 10000);
  return ok ? SS_COMP : SS_ERR;
}

}  // namespace

}  // namespace plat

extern "C" plat::DWORD GetASPI32SupportInfo() {
  try {
    auto hosts = plat::Hosts(plat::ListScsiDevices());
    plat::DWORD status = hosts.empty() ? plat::SS_NO_ADAPTERS : plat::SS_COMP;
    // The status goes in the second byte and the adapter count, capped at 255, in the lowest: two
    // hosts give SS_COMP << 8 | 2.
    return status << 8 | plat::DWORD(std::min<size_t>(hosts.size(), 255));
  } catch (...) {
    return plat::DWORD(plat::SS_NO_ADAPTERS) << 8;
  }
}

extern "C" plat::DWORD SendASPI32Command(void* request) {
  using namespace plat;
  if (!request) return SS_ERR;
  auto* header = static_cast<SRB_Header*>(request);
  DWORD status;
  try {
    // The list is fetched anew for each request, so adapter numbers refer to the hosts present at
    // that moment.
    auto devices = ListScsiDevices();
    auto hosts = Hosts(devices);
    switch (header->SRB_Cmd) {
      case SC_HA_INQUIRY: status = Inquiry(static_cast<SRB_HAInquiry*>(request), devices, hosts); break;
      case SC_GET_DEV_TYPE: status = DeviceType(static_cast<SRB_GDEVBlock*>(request), devices, hosts); break;
      case SC_EXEC_SCSI_CMD: status = Execute(static_cast<SRB_ExecSCSICmd*>(request), devices, hosts); break;
      default: status = SS_INVALID_CMD; break;
    }
  } catch (...) {
    status = SS_ERR;
  }
  header->SRB_Status = BYTE(status);
  // Runs after SRB_Status is stored, so a thread woken by the event finds the result in place. A
  // failed command signals too, or its waiter would sleep until its timeout. The command is
  // checked before the cast, as SRB_PostProc is read through the execute layout.
  if (header->SRB_Cmd == SC_EXEC_SCSI_CMD && (header->SRB_Flags & SRB_EVENT_NOTIFY)) {
    auto* exec = static_cast<SRB_ExecSCSICmd*>(request);
    if (exec->SRB_PostProc) static_cast<AspiEvent*>(exec->SRB_PostProc)->Set();
  }
  return status;
}
