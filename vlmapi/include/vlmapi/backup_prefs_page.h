#pragma once
// The option page for automatic backups of the catalog: whether they are made, how often, whether
// the file is asked for before each one, and the backup file. Catalog settings (section
// "db_opts"), read when the page is first shown and written when the sheet applies. The page keeps
// the settings object it is given (not owned), which outlives it.
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

namespace vlmapi {

class CSettingsRecord;

inline constexpr plat::UINT IDD_BACKUP_PREFS_PAGE = 560;

inline constexpr int IDC_BACKUP_AUTO = 2240;
inline constexpr int IDC_BACKUP_EVERY = 2340;
inline constexpr int IDC_BACKUP_EVERY_SPIN = 2341;
inline constexpr int IDC_BACKUP_BROWSE_FIRST = 2342;
inline constexpr int IDC_BACKUP_FILE = 2343;
inline constexpr int IDC_BACKUP_EVERY_LABEL = 2344;
inline constexpr int IDC_BACKUP_BROWSE = 2443;

inline constexpr char kAutoBackupKey[] = "auto_backup";                 // default 1
inline constexpr char kAutoBackupEveryKey[] = "auto_backup_every";      // default 10
inline constexpr char kBrowseBeforeBackupKey[] = "browse_before_backup";  // default 1
inline constexpr char kBackupFileNameKey[] = "backup_fname";            // default ""
inline constexpr int kDefaultBackupInterval = 10;
inline constexpr int kMaxBackupInterval = 9999;

// Messages of the file-name check; %1 the path typed.
inline constexpr plat::UINT IDS_BACKUP_NAME_MISSING = 6816;
inline constexpr plat::UINT IDS_BACKUP_NAME_IS_FOLDER = 6817;

// The interval as shown: a stored value outside 1..9999 shows as 10.
VLMAPI_API int BackupIntervalShown(int stored);
// The file name as shown: a name ending in ".bak" (any case) ends in ".vbk", the extension of the
// suite's backups.
VLMAPI_API std::string BackupFileNameShown(const std::string& stored);

// What a typed backup file name is. kNoName: it names a folder only (ends in a separator);
// kFolder: it is the path of an existing folder; else kAccepted with the name to store, which
// gets ".vbk" when it has no extension (or a bare dot).
struct BackupFileNameCheck {
  enum class Kind { kAccepted, kNoName, kFolder };
  Kind kind = Kind::kAccepted;
  std::string name;
};
VLMAPI_API BackupFileNameCheck CheckBackupFileName(const std::string& typed);

class VLMAPI_API CBackupPrefsPage : public CVPropertyPage {
 public:
  explicit CBackupPrefsPage(CSettingsRecord* settings);
  ~CBackupPrefsPage() override;

  plat::BOOL OnApply() override;
  // The browse button's command: a save dialog for the backup file.
  void OnBrowse();

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  void EnableInterval(bool on);

  CSettingsRecord* settings_;
  std::string fileName_;
  int browseFirst_ = 0;
  int autoBackup_ = 0;
  plat::UINT interval_ = 0;
  int loading_ = 0;  // putting values into the controls is no change of the user's
};

}  // namespace vlmapi
