/*
 * Assigns drive letters to CD devices and disc images and answers lookups by letter. One
 * process-wide table holds the drives; it is built on the first lookup or listing, and rebuilt
 * whole by a rescan or a settings change. Public functions lock the table's mutex, directly or
 * through FindDrive, before they touch its contents.
 */
#include "drive_table.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include <cdio/cdio.h>

#include "plat/cd/cd_drives.h"

namespace plat::cd {

namespace {

// A: to C: stand for the floppy and system disks, which this system has no use for.
constexpr char kFirstCdLetter = 'D';

struct DriveTable {
  std::mutex mu;
  bool built = false;
  bool realDrives = true;
  std::optional<std::vector<std::string>> images;  // set by SetCdImages
  std::vector<std::shared_ptr<CdDrive>> drives;
};

DriveTable& Table() {
  static DriveTable table;
  return table;
}

// The terminating zero counts as a separator, so the last item is flushed too. Empty items are
// dropped: "a::b" gives a and b, and null gives an empty list.
std::vector<std::string> SplitPathList(const char* text) {
  std::vector<std::string> out;
  std::string item;
  for (const char* p = text ? text : ""; ; ++p) {
    if (*p == ':' || *p == 0) {
      if (!item.empty()) out.push_back(item);
      item.clear();
      if (*p == 0) break;
    } else {
      item += *p;
    }
  }
  return out;
}

std::vector<std::string> RealDevices() {
  std::vector<std::string> out;
  std::set<std::string> seen;
  QuietCdioLog();
  char** list = cdio_get_devices(DRIVER_DEVICE);
  // Links to one device share a canonical path, so only the first spelling listed is kept; a path
  // that does not resolve is skipped.
  for (char** p = list; p && *p; ++p) {
    std::error_code ec;
    std::string canonical = std::filesystem::canonical(*p, ec).string();
    if (ec) continue;
    if (seen.insert(canonical).second) out.push_back(*p);
  }
  if (list) cdio_free_device_list(list);
  return out;
}

// Real devices take letters first, then images: with two devices the first image is F. Drives past
// Z are dropped. Each build creates new CdDrive objects, while a shared_ptr held elsewhere keeps
// its old drive alive.
void Build(DriveTable& t) {
  t.drives.clear();
  char letter = kFirstCdLetter;
  if (t.realDrives) {
    for (const std::string& dev : RealDevices())
      if (letter <= 'Z') t.drives.push_back(CdDrive::Create(letter++, dev, false));
  }
  // A list that was set, even an empty one, overrides the environment variable.
  std::vector<std::string> images = t.images ? *t.images : SplitPathList(std::getenv("VELMORIN_CD_IMAGES"));
  for (const std::string& image : images)
    if (letter <= 'Z') t.drives.push_back(CdDrive::Create(letter++, image, true));
  t.built = true;
}

// The caller must hold the table's mutex.
DriveTable& BuiltTable() {
  DriveTable& t = Table();
  if (!t.built) Build(t);
  return t;
}

// Accepts "d", "d:", "d:\" and "d:/", giving 'D'; a longer path, null or a non-letter gives 0.
char LetterOf(const char* root) {
  if (!root || !std::isalpha(static_cast<unsigned char>(root[0]))) return 0;
  if (root[1] != 0 && root[1] != ':') return 0;
  if (root[1] == ':' && root[2] != 0 && !(root[2] == '\\' && root[3] == 0) && !(root[2] == '/' && root[3] == 0))
    return 0;
  return char(std::toupper(static_cast<unsigned char>(root[0])));
}

}  // namespace

// Letter 0 matches the first drive in the table.
std::shared_ptr<CdDrive> FindDrive(char letter) {
  DriveTable& t = Table();
  std::lock_guard lock(t.mu);
  BuiltTable();
  for (const auto& d : t.drives)
    if (letter == 0 || d->letter() == letter) return d;
  return nullptr;
}

}  // namespace plat::cd

namespace plat {

std::vector<CdDriveEntry> ListCdDrives() {
  auto& t = cd::Table();
  std::lock_guard lock(t.mu);
  std::vector<CdDriveEntry> out;
  for (const auto& d : cd::BuiltTable().drives) out.push_back({d->letter(), d->source(), d->isImage()});
  return out;
}

void RescanCdDrives() {
  auto& t = cd::Table();
  std::lock_guard lock(t.mu);
  cd::Build(t);
}

void SetCdImages(const std::vector<std::string>& imagePaths) {
  auto& t = cd::Table();
  std::lock_guard lock(t.mu);
  t.images = imagePaths;
  cd::Build(t);
}

void SetRealCdDrivesEnabled(bool enabled) {
  auto& t = cd::Table();
  std::lock_guard lock(t.mu);
  t.realDrives = enabled;
  cd::Build(t);
}

UINT GetDriveType(const char* root) {
  char letter = cd::LetterOf(root);
  return letter && cd::FindDrive(letter) ? DRIVE_CDROM : DRIVE_NO_ROOT_DIR;
}

std::string CdDriveDevicePath(char letter) {
  if (!std::isalpha(static_cast<unsigned char>(letter))) return {};
  auto drive = cd::FindDrive(char(std::toupper(static_cast<unsigned char>(letter))));
  return drive && !drive->isImage() ? drive->source() : std::string();
}

}  // namespace plat
