#pragma once
// CD drives by letter. Real drives (found through libcdio, /dev/sr*) take the letters from D:
// on, in the order libcdio lists them; the disc images named in VELMORIN_CD_IMAGES (paths
// separated by ':') follow as further letters. An image drive behaves like a drive: its door
// opens (the disc leaves) and closes (the image is read again), and an image that cannot be read
// is a drive without a disc.
#include <string>
#include <vector>

#include "plat/export.h"
#include "plat/types.h"

namespace plat {

inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_CDROM = 5;

struct CdDriveEntry {
  char letter = 0;
  std::string source;  // device path or image path
  bool isImage = false;
};

// The drive table is built on first use; RescanCdDrives builds it again (devices already open keep
// the drive they were opened on). Images given to SetCdImages replace VELMORIN_CD_IMAGES.
PLAT_API std::vector<CdDriveEntry> ListCdDrives();
PLAT_API void RescanCdDrives();
PLAT_API void SetCdImages(const std::vector<std::string>& imagePaths);
PLAT_API void SetRealCdDrivesEnabled(bool enabled);  // off: images only (tests, demo)

// DRIVE_CDROM for the root of a CD letter ("E:", "E:\\" or "E"), else DRIVE_NO_ROOT_DIR.
PLAT_API UINT GetDriveType(const char* root);
// The device path of a real drive's letter ("/dev/sr0"), empty for images and unknown letters.
PLAT_API std::string CdDriveDevicePath(char letter);

}  // namespace plat
