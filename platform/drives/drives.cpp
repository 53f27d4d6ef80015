/*
 * Finds the mount that holds a folder and tells what kind of drive it lies on. DescribeFolderDrive
 * runs the whole path: it reads the kernel's mount table, picks the longest mount point above the
 * folder, classifies the drive by file-system name and then sysfs, and probes a label for
 * removable and optical drives. The parsing and lookup steps take their text, table or sysfs root
 * as arguments, so they also work on made-up input. Failures show as empty strings, nullopt or
 * kUnknown, without a reason.
 */
#include "plat/drives/drives.h"

#include <blkid/blkid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "plat/ini/regular_file.h"

namespace plat::drives {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      // The first digit stops at 3 so that the value fits a byte: "\040" gives 0*64 + 4*8 + 0 =
      // 32, a blank. A backslash without three such digits is kept as it stands.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The views point into line, so its text must outlive them. Splitting has to come before Unescape,
// since a decoded "\040" would cut a name in two.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    const std::size_t end = std::min(line.find(' ', pos), line.size());
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

bool ParseDevice(std::string_view field, unsigned* major, unsigned* minor) {
  const auto colon = field.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= field.size()) return false;
  unsigned values[2] = {0, 0};
  std::string_view parts[2] = {field.substr(0, colon), field.substr(colon + 1)};
  for (int k = 0; k < 2; ++k) {
    // Nine digits give at most 999999999, so the sum cannot overflow a 32-bit unsigned.
    if (parts[k].size() > 9) return false;
    for (char c : parts[k]) {
      if (c < '0' || c > '9') return false;
      values[k] = values[k] * 10 + static_cast<unsigned>(c - '0');
    }
  }
  *major = values[0];
  *minor = values[1];
  return true;
}

// A file that cannot be read and one that is blank both give an empty string, which GetDriveType
// takes as no answer.
std::string ReadSmallText(const std::string& path) {
  std::string text;
  if (ReadRegularFile(path, 4096, &text) != RegularFileResult::kOk) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The character after the prefix must be a slash: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab". The
// root is handled apart because its own slash already ends the prefix.
bool IsUnder(std::string_view path, std::string_view folder) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  return path.size() >= folder.size() && path.substr(0, folder.size()) == folder &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> table;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const auto fields = SplitBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    // id parent major:minor root mount-point options [optional fields...] - fstype source super-options
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    // The number of optional fields varies, so the dash marks where the second group starts. Six
    // fields must stand before it and a type and a source after it; a line short of that is
    // skipped.
    if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3) continue;
    MountEntry entry;
    if (!ParseDevice(fields[2], &entry.major, &entry.minor)) continue;
    entry.root = Unescape(fields[3]);
    entry.mountPoint = Unescape(fields[4]);
    if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') continue;
    entry.fsType = Unescape(*(dash + 1));
    entry.source = Unescape(*(dash + 2));
    table.push_back(std::move(entry));
  }
  return table;
}

std::vector<MountEntry> ReadMountTable() {
  // /proc files report a size of 0, so they are read as a stream, with a cap of our own.
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  if (!in) return {};
  std::string text;
  char buffer[65536];
  // The last block is usually short and fails the stream, yet its bytes still count, hence the
  // gcount test.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > (16u << 20)) break;
  }
  return ParseMountInfo(text);
}

std::optional<MountEntry> FindMount(const std::vector<MountEntry>& table, std::string_view path) {
  const MountEntry* best = nullptr;
  for (const MountEntry& entry : table) {
    if (!IsUnder(path, entry.mountPoint)) continue;
    // With >= the later of two mounts on the same folder wins, as it covers the earlier one.
    if (!best || entry.mountPoint.size() >= best->mountPoint.size()) best = &entry;
  }
  if (!best) return std::nullopt;
  return *best;
}

// Differs from FindMount when no listed mount holds the path: the result is then a "/" entry with
// the given device numbers, its type and source borrowed from a listed mount of the same device if
// there is one.
std::optional<MountEntry> FindMountOrRoot(const std::vector<MountEntry>& table, std::string_view path,
                                          unsigned rootMajor, unsigned rootMinor) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (auto mount = FindMount(table, path)) return mount;
  MountEntry root;
  root.major = rootMajor;
  root.minor = rootMinor;
  root.mountPoint = "/";
  const auto same = std::find_if(table.begin(), table.end(), [&](const MountEntry& entry) {
    return entry.major == rootMajor && entry.minor == rootMinor;
  });
  if (same != table.end()) {
    root.fsType = same->fsType;
    root.source = same->source;
  }
  return root;
}

DriveType GetDriveType(const MountEntry& mount, const std::string& sysRoot) {
  static constexpr std::string_view kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "fuse.sshfs", "ceph"};
  static constexpr std::string_view kRam[] = {"tmpfs", "ramfs"};
  // File-system names are judged first, since network and memory file systems usually have major 0
  // and would otherwise end as kUnknown.
  if (std::find(std::begin(kRemote), std::end(kRemote), mount.fsType) != std::end(kRemote)) return DriveType::kRemote;
  if (std::find(std::begin(kRam), std::end(kRam), mount.fsType) != std::end(kRam)) return DriveType::kRamDisk;
  if (mount.fsType == "iso9660" || mount.fsType == "udf") return DriveType::kCdRom;
  if (mount.major == 0) return DriveType::kUnknown;  // a virtual file system without a device
  const std::string device = sysRoot + "/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor);
  // A partition has a "partition" file; its disk is the parent folder.
  const std::string disk = ReadSmallText(device + "/partition").empty() ? device : device + "/..";
  // Asked before removable, as an optical drive can report 1 there as well.
  if (ReadSmallText(disk + "/device/type") == "5") return DriveType::kCdRom;
  const std::string removable = ReadSmallText(disk + "/removable");
  if (removable == "1") return DriveType::kRemovable;
  if (removable.empty() && ReadSmallText(device + "/removable").empty()) return DriveType::kUnknown;
  return DriveType::kFixed;
}

std::string ProbeVolumeLabel(const std::string& device) {
  if (device.empty() || device.front() != '/') return {};
  std::string label;
  blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
  if (!probe) return {};
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
  if (blkid_do_safeprobe(probe) == 0) {
    const char* value = nullptr;
    std::size_t length = 0;
    // value belongs to the probe, so it is copied before blkid_free_probe.
    if (blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value) label.assign(value, strnlen(value, length));
  }
  blkid_free_probe(probe);
  if (!label.empty()) return label;
  // Without read access to the device, the cache (filled by udev or root) may still know it.
  blkid_cache cache = nullptr;
  if (blkid_get_cache(&cache, nullptr) == 0) {
    if (char* value = blkid_get_tag_value(cache, "LABEL", device.c_str())) {
      label = value;
      free(value);
    }
    blkid_put_cache(cache);
  }
  return label;
}

std::optional<FolderDrive> DescribeFolderDrive(const std::string& absolutePath) {
  if (absolutePath.empty() || absolutePath.front() != '/') return std::nullopt;
  struct stat root {};
  if (::stat("/", &root) != 0) return std::nullopt;
  const auto mount = FindMountOrRoot(ReadMountTable(), absolutePath, major(root.st_dev), minor(root.st_dev));
  if (!mount) return std::nullopt;
  FolderDrive drive;
  drive.mount = *mount;
  drive.type = GetDriveType(*mount);
  if (drive.type == DriveType::kRemovable || drive.type == DriveType::kCdRom) drive.label = ProbeVolumeLabel(mount->source);
  // With mount point "/mnt/a", the path "/mnt/a/x" loses six characters and becomes "/x"; the
  // mount point itself leaves nothing, which turns into "/" below. Under "/" nothing is cut, since
  // that would drop the leading slash.
  drive.pathInMount = mount->mountPoint == "/" ? absolutePath : absolutePath.substr(mount->mountPoint.size());
  if (drive.pathInMount.empty()) drive.pathInMount = "/";
  return drive;
}

}  // namespace plat::drives
