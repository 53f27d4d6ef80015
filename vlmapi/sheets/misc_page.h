#pragma once
// The disc sheet's attached-folder page: the folder of audio files behind the album (with a live
// check of its files, and buttons to choose, move or remove it) and read-only facts of the disc
// (disc id, identity, revision, last play, play statistics, media label), and the records'
// character set; disc mode only.
//
// The check runs at once on the UI thread when nothing is attached, else on a worker thread over
// a snapshot of the records. The worker reports with kMsgFolderScanDone to the page's window,
// which it looks up under the folder-scan lock at the moment it reports: a page that was closed
// or started another check meanwhile is detached and hears nothing (or ignores a report that is
// not its latest). The worker and the page share the job; whichever lets go last frees it.
//
// Attaching lists the folder's media files and orders them with the media library's scanner,
// asking first when the folder's profile names another album of this catalog (6438) or when
// there are fewer (6425) or more (6435, then the review dialog) files than tracks. Apply writes
// the folder part (ApplyFolderChange) only once the check has reported.
//
// The sheet owns the page; the page keeps a reference to the sheet, which outlives it.
#include <memory>
#include <string>
#include <vector>

#include "medialib/media_file_info.h"
#include "plat/types.h"
#include "plat/ui/win_thread.h"
#include "sheets/folder_check.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"
#include "vlmimg/text_utils.h"

namespace vlmapi {

class CDiscPropSheet;
class CFolderMediaScanner;
struct FolderScanJob;

inline constexpr plat::UINT IDD_MISC_PAGE = 547;
inline constexpr plat::UINT IDS_MISC_CAPTION = 54700;

// Controls of the page.
inline constexpr int IDC_MISC_CHOOSE_FOLDER = 1067;
inline constexpr int IDC_MISC_REMOVE_FOLDER = 2267;
inline constexpr int IDC_MISC_FOLDER = 2197;
inline constexpr int IDC_MISC_STATUS = 1068;
inline constexpr int IDC_MISC_WARNING = 1069;
inline constexpr int IDC_MISC_REVISION = 2330;
inline constexpr int IDC_MISC_DISC_ID = 2280;
inline constexpr int IDC_MISC_IDENTITY = 2281;
inline constexpr int IDC_MISC_MEDIA_LABEL = 2282;
inline constexpr int IDC_MISC_LAST_PLAYED = 3331;
inline constexpr int IDC_MISC_PLAY_STATS = 3332;

// Record fields the page reads besides the folder's.
inline constexpr plat::DWORD kMiscFieldCddbId = 0xA393B51A;
inline constexpr plat::DWORD kMiscFieldMciId = 0x05A970C6;
inline constexpr plat::DWORD kMiscFieldRevision = 0x26BDCC4F;
inline constexpr plat::DWORD kMiscFieldLastPlayed = 0x24E38E77;
inline constexpr plat::DWORD kMiscFieldTotalPlayed = 0x55B66067;
inline constexpr plat::DWORD kMiscFieldPlayCount = 0x5CB5A09F;
inline constexpr plat::DWORD kMiscFieldMediaLabel = 0xF07AD9C0;

// Texts of the language library.
inline constexpr plat::UINT IDS_MISC_CHECKING = 5292;
inline constexpr plat::UINT IDS_MISC_ATTACH_CAPTION = 6399;
inline constexpr plat::UINT IDS_MISC_CHOOSER_TITLE = 6395;
inline constexpr plat::UINT IDS_MISC_NO_MEDIA_FILES = 6414;
inline constexpr plat::UINT IDS_MISC_FEWER_FILES = 6425;
inline constexpr plat::UINT IDS_MISC_FEWER_FILES_ONE = 6426;  // a folder of one file
inline constexpr plat::UINT IDS_MISC_MORE_FILES = 6435;
inline constexpr plat::UINT IDS_MISC_MORE_FILES_ONE = 6427;  // an album of one track
inline constexpr plat::UINT IDS_MISC_OTHER_ALBUM = 6438;
inline constexpr plat::UINT IDS_MISC_PLAY_TIME = 6985;
inline constexpr plat::UINT IDS_MISC_PLAY_COUNT = 5320;

inline constexpr int IDC_MISC_CHARSET = 2335;
inline constexpr plat::DWORD kMiscFieldCharSet = 0x1F31A28A;  // row of the character-set table, 0 the default
inline constexpr plat::UINT IDS_MISC_DEFAULT_CHARSET = 5168;   // "%1" the default set's name

// The character-set list of the page: the catalog's default first (data 0), then the table's rows
// (data = row from 1) that are Windows sets, or the records' own row, or all with `displayAll`;
// " (Windows)" is dropped from names unless all show. `stored` is the records' common row (-1
// when they differ). *selection is the list index of the stored row, -1 when there is none.
struct MiscCharsetItem {
  std::string text;
  int row = 0;
};
VLMAPI_API std::vector<MiscCharsetItem> MiscCharsetList(const vlmimg::HtmlCharset* table, int rows, bool displayAll,
                                                        int defaultRow, int stored, int* selection);

// The media type: a record stores a media code (0 = the default of its kind); the page offers eight
// codes in menu order, or each record's default.
inline constexpr int IDC_MISC_MEDIA_PICTURE = 2607;
inline constexpr int IDC_MISC_MEDIA_BUTTON = 2608;
inline constexpr plat::DWORD kMiscFieldMediaType = 0xE3132A80;
inline constexpr plat::UINT IDS_MISC_MEDIA_DEFAULT = 5714;
inline constexpr plat::UINT IDB_MEDIA_TYPES = 204;
inline constexpr int kMiscMediaCodes[8] = {1, 6, 7, 8, 9, 3, 4, 10};
inline constexpr int kMiscMediaNone = -1;     // the records differ
inline constexpr int kMiscMediaDefault = -2;  // each record its kind's default
inline constexpr plat::UINT kMiscMediaMenuDefault = 0xFFFF;  // the menu's default entry
// The kind's default code of a record id.
VLMAPI_API int MiscDefaultMediaCode(plat::DWORD recordId);
// The menu index (0..7) of a record's stored code (0 reads as its kind's default); -1 when the
// code is not in the menu.
VLMAPI_API int MiscMediaTypeIndex(plat::DWORD recordId, int storedCode);
// What the menu's default entry selects for records: the menu index of their common default
// (0 when the menu lacks it), or kMiscMediaDefault when their defaults differ.
VLMAPI_API int MiscMediaDefaultChoice(const std::vector<plat::DWORD>& recordIds);
// The code Apply stores for a record and a selection 0..7: 0 where it is the record's default.
VLMAPI_API int MiscMediaCodeToStore(plat::DWORD recordId, int selection);

// The worker's report: wParam 0, lParam the job.
inline constexpr plat::UINT kMsgFolderScanDone = 0x858;

class VLMAPI_API CMiscPage : public CVPropertyPage, public IMediaScanOptions, public IMediaScanOwner {
 public:
  explicit CMiscPage(CDiscPropSheet& sheet);
  // Detaches a running check (never waits for it) and deletes the scanner.
  ~CMiscPage() override;
  CMiscPage(const CMiscPage&) = delete;
  CMiscPage& operator=(const CMiscPage&) = delete;

  plat::BOOL OnApply() override;
  plat::BOOL OnFieldChanged(QWidget* control, plat::UINT controlId) override;
  plat::BOOL HasContent() override;

  // The media type menu's answer (kMiscMediaMenuDefault or 1..8; 0 a dismissed menu), as chosen.
  void ChooseMediaType(plat::UINT answer);
  // Opens the media type menu at its button and applies the choice.
  void OnMediaTypeMenu();
  int MediaTypeSelection() const { return mediaType_; }

  // The folder commands, as their buttons run them.
  void OnBrowseFolder();
  void OnClearFolder();
  // Lists, orders and checks a folder's media files for the album; FALSE when the user or the
  // folder refused.
  plat::BOOL AttachFolder(const std::string& folder);

  // What the page shows and whether its check has reported.
  const FolderScanState& FolderState() const { return state_; }
  bool IsReady() const { return ready_; }
  // The last worker started (empty when the check ran on the UI thread), for tests that wait.
  plat::ThreadHandle ScanThread() const { return thread_; }
  // Where label-form folders are looked for (tests give a machine of their own).
  void SetMediaDrives(MediaDriveSource drives) { state_.drives = std::move(drives); }

  // IMediaScanOptions.
  void GetIniSection(std::string* out) override;
  plat::DWORD GetScanFlags() override;
  int GetNamePattern() override { return 0; }
  plat::UINT GetCodePage() override;
  int GetJpegQuality() override { return 100; }
  int GetMaxCoverSize() override { return 0; }
  plat::BOOL GetCropDoubleCovers() override { return plat::FALSE; }
  int GetReservedOption() override { return 0; }
  void GetCoverKeywords(std::vector<std::string>*, plat::BOOL*) override {}
  // IMediaScanOwner.
  tarvik::ICatalogDatabase* GetDatabase() override;
  void SetFileOrder(const MediaFileInfo* files, int count) override;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;

 private:
  void RunFolderScan(int mode);
  void StartFolderScan(int mode);
  void StopFolderScan();
  plat::LRESULT OnFolderScanDone(plat::LPARAM job);
  void ShowFolderState();
  void ShowFolderChecking();
  void ShowFacts();
  void FillCharsets();
  void LoadMediaType();
  void ShowMediaType();
  bool AnyRecordHasFolder() const;
  bool Several() const;
  bool AskAttachOverOtherAlbum(const std::string& folder);
  bool OrderExtraFiles(const std::string& folder, std::vector<MediaFileEntry>& files, int tracks);
  CFolderMediaScanner& FolderScanner();

  CDiscPropSheet& sheet_;
  FolderScanState state_;
  std::unique_ptr<CFolderMediaScanner> scanner_;
  std::string iniSection_;
  int codePage_ = -1;
  std::vector<MediaFileEntry>* ordering_ = nullptr;
  bool ready_ = true;
  int charsetIndex_ = -1;
  int mediaType_ = kMiscMediaNone;
  bool mediaTypeChosen_ = false;
  // The outstanding worker's job, shared with the worker: whichever lets go last frees it, so the
  // page may still clear its owner after the worker ended.
  std::shared_ptr<FolderScanJob> job_;
  plat::ThreadHandle thread_;
};

}  // namespace vlmapi
