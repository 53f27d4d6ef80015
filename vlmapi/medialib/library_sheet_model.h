#pragma once
// The models behind the media library sheet: which scan flag each option check edits, the name
// patterns, the folder list as the folders page edits it, the code page list of the options page,
// and GetMediaLibraryFlags, which moves an older profile value into the catalog's settings once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "medialib/media_file_info.h"
#include "medialib/media_scanner.h"
#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

// The scan flags of the catalog ("medialib" "flags"). When absent: the host profile's older
// "Settings" "FileScanOpts_1" (default 153) is moved into the settings record and deleted from the
// profile.
VLMAPI_API plat::DWORD GetMediaLibraryFlags(CSettingsRecord* settings);

// The eight option checks of the options page and the flag bit each edits. The disc-set check is
// inverted: on when SCAN_NO_DISC_SETS is clear.
struct ScanOptionCheck {
  int controlId;
  plat::DWORD flag;
  bool inverted;
};
inline constexpr ScanOptionCheck kScanOptionChecks[] = {
    {2561, SCAN_ID3V1, false},   {2487, SCAN_UNDERSCORES, false}, {2485, SCAN_FILE_NAMES, false},
    {2483, SCAN_ID3V2, false},   {2583, SCAN_COVERS, false},      {2584, SCAN_NOTES, false},
    {3484, SCAN_OTHER_TAGS, false}, {2488, SCAN_NO_DISC_SETS, true},
};
// The flags the page can store: only the eight bits of its checks.
inline constexpr plat::DWORD kEditableScanFlags = SCAN_ID3V1 | SCAN_UNDERSCORES | SCAN_FILE_NAMES | SCAN_ID3V2 |
                                                 SCAN_COVERS | SCAN_NOTES | SCAN_OTHER_TAGS | SCAN_NO_DISC_SETS;
// Whether a check is on for the flags (only the low 16 bits count).
VLMAPI_API bool IsScanOptionChecked(const ScanOptionCheck& check, plat::DWORD flags);
// Flags from the check states, in the order of kScanOptionChecks.
VLMAPI_API plat::DWORD ScanFlagsFromChecks(const bool (&checked)[8]);
// The controls that only mean something when names are taken from files and folders.
inline constexpr int kFileNameDependentControls[] = {2487, 1119, 1120, 2488};

// The texts of the name patterns 0 to 7, in pattern order.
inline constexpr plat::UINT kNamePatternStrings[8] = {5002, 5003, 5004, 5041, 5053, 5056, 5058, 5083};

// The folder list as the folders page edits it: paths compare ignoring case, and a folder is
// never listed twice.
class VLMAPI_API MediaFoldersModel {
 public:
  std::vector<MediaFolderEntry> entries;

  // The row of a path (ignoring case), or -1.
  int Find(const std::string& path, int except = -1) const;
  // The row to select after adding: an existing row with the path, or a new last row {path, 0}.
  // An empty path changes nothing and answers -1.
  int Add(const std::string& path);
  // Changes a row's folder; answers the row to select afterwards. The same folder (ignoring case)
  // changes nothing; a folder another row has removes the changed row and selects the other.
  int Change(int row, const std::string& path);
  void Remove(int row);
  // Column texts: the path, and the time as local date and time ("%x %X") or the "never" text.
  static std::string TimeText(std::int64_t time);
};

// One entry of the default code page list: the text and its 1-based row in the charset table.
struct CodePageChoice {
  std::string name;
  int row;
};
// The listed code pages: the Windows ones, the current default and, with displayAll, every row;
// without displayAll " (Windows)" is dropped from the end of names. *selected gets the index of
// the current default's entry. `current` outside the table counts as 1.
VLMAPI_API std::vector<CodePageChoice> CodePageChoices(bool displayAll, int current, int* selected);
// A stored default code page row made valid (1 when outside the table).
VLMAPI_API int ValidCodePageRow(int row);

}  // namespace vlmapi
