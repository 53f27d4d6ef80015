#pragma once
// The media library sheet: the folders page (the folders the library scans) and the options
// page (the scan flags, the name pattern and the default code page). The pages read and write
// the catalog's settings through the sheet's CSettingsRecord and store only when OK applies them.
// In single-scan mode (sheet flag bit 0) there is no folders page, and the options page reads
// and writes the sheet's scanFlags and namePattern instead of the settings.
#include <memory>
#include <string>

#include "medialib/library_sheet_model.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"
#include "vlmapi/v_property_sheet.h"

namespace vlmimg {
class CReportListCtrl;
class CAutoComboBox;
}  // namespace vlmimg

namespace vlmapi {

inline constexpr plat::DWORD kLibrarySheetSingleScan = 0x1;

// Control ids of the folders page.
inline constexpr int IDC_MEDIA_FOLDER_LIST = 2427;
inline constexpr int IDC_MEDIA_FOLDER_ADD = 2380;
inline constexpr int IDC_MEDIA_FOLDER_REMOVE = 2379;
inline constexpr int IDC_MEDIA_FOLDER_CHANGE = 2057;
// Control ids of the options page (the eight checks are in kScanOptionChecks).
inline constexpr int IDC_MEDIA_NAME_PATTERN = 1119;
inline constexpr int IDC_MEDIA_NAME_PATTERN_LABEL = 1120;
inline constexpr int IDC_MEDIA_ALL_FOLDERS_NOTE = 1121;
inline constexpr int IDC_MEDIA_ALL_FOLDERS_LINE = 1122;
inline constexpr int IDC_MEDIA_SINGLE_SCAN_INFO = 1123;
inline constexpr int IDC_MEDIA_CODE_PAGE_LABEL = 1124;
inline constexpr int IDC_MEDIA_CODE_PAGE_NOTE = 1125;
inline constexpr int IDC_MEDIA_CODE_PAGE_LINE = 1134;
inline constexpr int IDC_MEDIA_CODE_PAGE = 2336;

class CLibraryPropSheet;

class VLMAPI_API CMediaFoldersPage : public CVPropertyPage {
 public:
  static constexpr plat::UINT kMsgUpdateButtons = 0x8065;  // WM_APP + 0x65

  explicit CMediaFoldersPage(CLibraryPropSheet* sheet);
  ~CMediaFoldersPage() override;

  // The warning shown when OK leaves the list empty; null means string 5033. Not copied: the
  // text must outlive the page.
  const char* emptyListWarning = nullptr;
  std::string lastFolder;
  std::string browseStartFolder;

  const MediaFoldersModel& Model() const { return model_; }
  // The row selected in the list, or -1.
  int SelectedRow() const;

  // The button actions with the folder the browser would give (empty: cancelled).
  void AddFolder(const std::string& folder);
  void ChangeFolder(const std::string& folder);
  void RemoveFolder();

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  plat::BOOL OnApply() override;
  plat::LRESULT WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) override;

 private:
  class List;
  std::string Browse(const std::string& start);
  void Refill(int selectRow);
  void UpdateButtons();
  void OnSelectionChanged();

  CLibraryPropSheet* sheet_;
  MediaFoldersModel model_;
  // The list as the settings held it when the page was shown, or as last written.
  std::vector<MediaFolderEntry> loadedEntries_;
  std::unique_ptr<List> list_;
  bool updatePending_ = false;
};

class VLMAPI_API CMediaLibraryOptionsPage : public CVPropertyPage {
 public:
  explicit CMediaLibraryOptionsPage(CLibraryPropSheet* sheet);
  ~CMediaLibraryOptionsPage() override;

  // Off after construction; the owner turns it on before the sheet is shown to offer the
  // default code page.
  plat::BOOL showCodePage = plat::FALSE;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  plat::BOOL OnApply() override;

 private:
  void UpdateEnabling();
  // The scan flags the eight checks stand for now (as DoDataExchange last took them).
  plat::DWORD CheckedFlags() const;

  CLibraryPropSheet* sheet_;
  int checks_[8] = {};
  int codePageIndex_ = -1;
  // What the page showed, or last wrote: Apply writes only the values that differ.
  plat::DWORD shownFlags_ = 0;
  int shownPattern_ = 0;
  int shownCodePageIndex_ = -1;
  std::unique_ptr<vlmimg::CAutoComboBox> patternCombo_;
  std::unique_ptr<vlmimg::CAutoComboBox> codePageCombo_;
};

class VLMAPI_API CLibraryPropSheet : public CVPropertySheet {
 public:
  // `caption` null means string 5029. The folders page is added unless kLibrarySheetSingleScan
  // is set; the options page always.
  CLibraryPropSheet(CSettingsRecord* settings, plat::UINT startPage, plat::DWORD sheetFlags, const char* caption,
                    QWidget* parent);
  ~CLibraryPropSheet() override;

  // Requires a folders page.
  void SetEmptyListWarning(const char* text);

  CMediaFoldersPage* FoldersPage() const { return foldersPage_.get(); }
  CMediaLibraryOptionsPage* OptionsPage() const { return optionsPage_.get(); }
  CSettingsRecord* Settings() const { return settings_; }
  bool IsSingleScan() const { return (sheetFlags_ & kLibrarySheetSingleScan) != 0; }

  // Single-scan mode's values: read by the options page and written back by its OK.
  plat::DWORD scanFlags = kDefaultScanFlags;
  int namePattern = 0;

 protected:
  plat::BOOL OnInitDialog() override;

 private:
  std::unique_ptr<CMediaFoldersPage> foldersPage_;
  std::unique_ptr<CMediaLibraryOptionsPage> optionsPage_;
  CSettingsRecord* settings_;
  plat::DWORD sheetFlags_;
};

}  // namespace vlmapi
