/*
 * Sends SCSI commands that read data to a device through Linux's SG_IO ioctl, and lists the SCSI
 * devices of the machine by scanning the sg nodes in /dev. Callers open a path to get a transport,
 * which owns its file descriptor until it is destroyed. Both opening and listing first look for a
 * replacement function installed through the setters, and one mutex guards those two hooks.
 */
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <tuple>

#include "plat/cd/scsi.h"

namespace plat {

ScsiTransport::~ScsiTransport() = default;

namespace {

class SgIoTransport : public ScsiTransport {
 public:
  explicit SgIoTransport(int fd) : fd_(fd) {}
  ~SgIoTransport() override { ::close(fd_); }

  bool CommandIn(const BYTE* cdb, std::size_t cdbLength, BYTE* data, std::size_t dataLength,
                 unsigned timeoutMs) override {
    // Besides refusing an empty command, the limit of 16 keeps the narrowing cast of the length to
    // one byte exact.
    if (cdbLength == 0 || cdbLength > 16) return false;
    unsigned char sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = static_cast<unsigned char>(cdbLength);
    io.mx_sb_len = sizeof sense;
    io.dxfer_len = static_cast<unsigned int>(dataLength);
    io.dxferp = data;
    // The header's command pointer is not const, though the command block is only read.
    io.cmdp = const_cast<BYTE*>(cdb);
    io.sbp = sense;
    io.timeout = timeoutMs;
    if (::ioctl(fd_, SG_IO, &io) < 0) return false;
    // A reply that came with CHECK CONDITION or a transport error holds no valid data.
    return (io.info & SG_INFO_OK_MASK) == SG_INFO_OK && io.status == 0 && io.host_status == 0 &&
           io.driver_status == 0;
  }

 private:
  int fd_;
};

std::mutex g_mu;
ScsiTransportFactory g_factory;
ScsiDeviceLister g_lister;

std::vector<ScsiDeviceAddress> ScanSgNodes() {
  std::vector<ScsiDeviceAddress> out;
  // With the error code overload a /dev that cannot be opened gives an empty range instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    std::string name = entry.path().filename().string();
    // The length test is needed because all_of is true for an empty range: without it a bare "sg"
    // would pass. "sg0" and "sg12" are kept, "sga" is not.
    if (name.rfind("sg", 0) != 0 || name.size() < 3 ||
        !std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A node the user may not open is left out of the list without an error.
    if (fd < 0) continue;
    sg_scsi_id id{};
    if (::ioctl(fd, SG_GET_SCSI_ID, &id) == 0)
      out.push_back({id.host_no, id.channel, id.scsi_id, id.lun, id.scsi_type, entry.path().string()});
    ::close(fd);
  }
  // Directory order is unspecified, so sorting by address gives callers a stable, numeric order.
  std::sort(out.begin(), out.end(), [](const ScsiDeviceAddress& a, const ScsiDeviceAddress& b) {
    return std::tie(a.host, a.channel, a.target, a.lun) < std::tie(b.host, b.channel, b.target, b.lun);
  });
  return out;
}

}  // namespace

std::unique_ptr<ScsiTransport> OpenScsiDevice(const std::string& devicePath) {
  {
    std::lock_guard lock(g_mu);
    // The factory runs while the mutex is held, so it must not call back into the functions here
    // that take the same lock.
    if (g_factory) return g_factory(devicePath);
  }
  // SG_IO needs write access on some kernels for some commands; read access is tried first so
  // that a user in the cdrom group without write rights still gets the TOC.
  int fd = ::open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fd = ::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<SgIoTransport>(fd);
}

void SetScsiTransportFactory(ScsiTransportFactory factory) {
  std::lock_guard lock(g_mu);
  g_factory = std::move(factory);
}

std::vector<ScsiDeviceAddress> ListScsiDevices() {
  // Unlike the factory, the lister is copied and runs after the lock is released.
  ScsiDeviceLister lister;
  {
    std::lock_guard lock(g_mu);
    lister = g_lister;
  }
  return lister ? lister() : ScanSgNodes();
}

void SetScsiDeviceLister(ScsiDeviceLister lister) {
  std::lock_guard lock(g_mu);
  g_lister = std::move(lister);
}

}  // namespace plat
