#pragma once
// Drives as the media library sees them: which mount holds a folder, whether that mount is a
// removable or optical drive, and its volume label.
//
// The mount table comes from /proc/self/mountinfo, the kind of drive from sysfs
// (/sys/dev/block/<major>:<minor>: "removable" of the whole disk, the SCSI device type 5 or the
// "sr" driver for optical drives) and the label from libblkid (the probe cache, else probing the
// device, which needs read access to it). The sysfs root and the mountinfo text can be given, so
// tests describe a machine of their own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/export.h"

namespace plat::drives {

// The drive types of GetDriveType.
enum class DriveType : unsigned {
  kUnknown = 0,
  kNoRootDir = 1,
  kRemovable = 2,
  kFixed = 3,
  kRemote = 4,
  kCdRom = 5,
  kRamDisk = 6,
};

struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;        // the mount's root inside its file system
  std::string mountPoint;  // absolute, octal escapes of the table decoded
  std::string fsType;
  std::string source;      // e.g. "/dev/sdb1"
};

// Parses the text of a mountinfo file; malformed lines are skipped.
PLAT_API std::vector<MountEntry> ParseMountInfo(std::string_view text);
// The mount table of this process (empty when it cannot be read).
PLAT_API std::vector<MountEntry> ReadMountTable();
// The mount whose mount point is the longest leading folder of the absolute path (the later
// entry wins for equal mount points, as the later mount hides the earlier).
PLAT_API std::optional<MountEntry> FindMount(const std::vector<MountEntry>& table, std::string_view path);
// The mount that holds an absolute path: FindMount's, else the file system of the process's root.
// In a chroot the root need not be a mount point, and the mount it lies on is outside the root,
// so the table leaves it out; every path under no listed mount point lies on it. That mount is
// told by the root's device: mount point "/", and the type and source of a listed mount of the
// same device (a bind mount of it) when there is one. Null only for a path that is not absolute.
PLAT_API std::optional<MountEntry> FindMountOrRoot(const std::vector<MountEntry>& table, std::string_view path,
                                                   unsigned rootMajor, unsigned rootMinor);

// The type of the drive behind a mount, from its file system type and, for block devices, sysfs
// under `sysRoot` ("/sys" on a real machine).
PLAT_API DriveType GetDriveType(const MountEntry& mount, const std::string& sysRoot = "/sys");

// The volume label of a block device or of a file-system image file; empty when it has none or
// cannot be probed.
PLAT_API std::string ProbeVolumeLabel(const std::string& device);

// What a folder lies on: its mount, that mount's drive type, its label (read only for removable
// and optical drives) and the path inside the mount ("/" separated, beginning with "/").
struct FolderDrive {
  MountEntry mount;
  DriveType type = DriveType::kUnknown;
  std::string label;
  std::string pathInMount;
};
PLAT_API std::optional<FolderDrive> DescribeFolderDrive(const std::string& absolutePath);

}  // namespace plat::drives
