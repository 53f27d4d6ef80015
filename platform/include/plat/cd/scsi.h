#pragma once
// SCSI commands to CD drives: SG_IO on the drive's device node, behind a transport interface
// that tests replace with scripted replies; and the list of SCSI devices (sg nodes) with their
// addresses and peripheral types (5 = CD-ROM).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/export.h"
#include "plat/types.h"

namespace plat {

class PLAT_API ScsiTransport {
 public:
  virtual ~ScsiTransport();
  // One command that reads `dataLength` bytes into `data` (the rest of the buffer is left as it
  // was when the device sends fewer). False when the command could not be sent, timed out or the
  // device did not answer GOOD.
  virtual bool CommandIn(const BYTE* cdb, std::size_t cdbLength, BYTE* data, std::size_t dataLength,
                         unsigned timeoutMs) = 0;
};

// Opens a device node for SCSI commands: through the factory when one is set, else SG_IO (read
// only, then read-write). Null when the device cannot be opened.
PLAT_API std::unique_ptr<ScsiTransport> OpenScsiDevice(const std::string& devicePath);
using ScsiTransportFactory = std::function<std::unique_ptr<ScsiTransport>(const std::string& devicePath)>;
PLAT_API void SetScsiTransportFactory(ScsiTransportFactory factory);  // empty: SG_IO again

struct ScsiDeviceAddress {
  int host = 0;
  int channel = 0;
  int target = 0;
  int lun = 0;
  int type = 0;      // SCSI peripheral device type; 5 = CD-ROM
  std::string path;  // the node commands go to (/dev/sgN)
};

// The /dev/sg* devices with their addresses, sorted by host, channel, target and unit; the lister
// replaces the scan when set (tests).
PLAT_API std::vector<ScsiDeviceAddress> ListScsiDevices();
using ScsiDeviceLister = std::function<std::vector<ScsiDeviceAddress>()>;
PLAT_API void SetScsiDeviceLister(ScsiDeviceLister lister);

}  // namespace plat
