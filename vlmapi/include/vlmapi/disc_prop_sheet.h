#pragma once
// The modal sheet in which the user edits one album, several albums at once, one track or several
// tracks. The caller describes the job in DiscSheetParams and hands over its edit set; the sheet
// builds the page set of its mode from the pages that exist, moves to the previous or next track or
// disc without closing (when the edit set offers navigation), and commits through the edit set.
//
// Commit: OK applies every page and then commits (inside one database batch when several records
// or tracks are edited) before the sheet closes. A commit that fails says why and keeps the sheet
// open with the edits, so OK can be pressed again once the cause is gone; nothing is saved twice.
// DoModal answers IDOK (committed), IDCANCEL, or kTrackResultBase + n when the sheet ended to play
// track n (committed as well).
//
// Pages are children of the sheet. The sheet owns them; the caller owns the edit set, the settings
// object and the database, which must outlive the sheet.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "plat/com/com_ptr.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/lookup_value_provider.h"
#include "vlmapi/v_property_page.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmimg/dib.h"

class QObject;

namespace vlmimg {
class CImageButton;
class ITrackLayout;
}

namespace vlmapi {

class CArtistAliasUpdater;
class CDiscEditSet;
class CDiscPropSheet;
class CSettingsRecord;
class CValueSink;

// DiscSheetParams::flags.
inline constexpr plat::DWORD kDiscSheetLayoutLink = 0x4;      // show the layout link
inline constexpr plat::DWORD kDiscSheetClassical = 0x8;       // classical layout (track mode: initial)
inline constexpr plat::DWORD kDiscSheetNoTrackCommand = 0x10; // the tracks page offers no track command
inline constexpr plat::DWORD kDiscSheetSaveText = 0x40;       // OK shows string 5709
inline constexpr plat::DWORD kDiscSheetCoverOptions = 0x100;  // coverOptions are valid
inline constexpr plat::DWORD kDiscSheetVolumesPage = 0x200;   // several records: the volumes page

// Control ids of the sheet.
inline constexpr int ID_SHEET_PREVIOUS = 8991;
inline constexpr int ID_SHEET_NEXT = 8992;
inline constexpr int ID_SHEET_LAYOUT_LINK = 8995;

// DoModal's answer when the sheet ended to play a track: kTrackResultBase + the track index.
inline constexpr int kTrackResultBase = 29000;
inline constexpr int kTrackResultLast = 29098;

// The job, filled by the caller and read only by the constructor.
struct DiscSheetParams {
  plat::DWORD reserved = 0;
  tarvik::ICatalogDatabase* database = nullptr;  // may be null; the sheet takes its own reference
  QWidget* parent = nullptr;
  CSettingsRecord* settings = nullptr;
  int trackIndex = -1;       // below 0: disc mode, else track mode
  int trackCount = -1;       // of the disc (track navigation and caption)
  plat::DWORD flags = 0;     // kDiscSheet*
  int startPage = -1;        // below 0: page 0
  int coverOptions[3] = {0, 0, 0};
};

// What decides whether a page belongs in a sheet.
struct DiscSheetContext {
  bool trackMode = false;
  int recordCount = 0;
  plat::DWORD flags = 0;
  bool volumeSet = false;    // CDiscEditSet::IsVolumeSet
};

// The part a page plays for the sheet beyond being a page.
enum class DiscSheetPageRole { kOther, kGeneral, kTracks, kCover };

// One page of a page set: its role, whether it is wanted in this sheet, and how it is made.
struct DiscSheetPageSpec {
  DiscSheetPageRole role = DiscSheetPageRole::kOther;
  std::function<bool(const DiscSheetContext&)> wanted;  // empty: always
  std::function<std::unique_ptr<CVPropertyPage>(CDiscPropSheet& sheet)> make;
};

// The page sets of disc mode and track mode, in tab order. A page joins its table with one entry
// when it exists; a test may add fixture pages and must take them out again.
VLMAPI_API std::vector<DiscSheetPageSpec>& DiscSheetPages(bool trackMode);

// Pages that change with the classical layout (the general page and the tracks page) are told
// through this.
class VLMAPI_API CClassicalLayoutPage {
 public:
  virtual ~CClassicalLayoutPage();
  virtual void SetClassicalLayout(plat::BOOL classical, plat::BOOL active) = 0;
};

// A page that keeps list edits of its own until the commit (the tracks page) registers here;
// the sheet asks it to write them into the edit set before it commits.
class VLMAPI_API CPendingListPage {
 public:
  virtual ~CPendingListPage();
  virtual void WritePendingList() = 0;
};

// What the tracks page tells the credit lists about its own list (which may differ from the record
// until the commit): how many tracks, each track's label, and where sides begin.
class VLMAPI_API CTrackListSource {
 public:
  virtual ~CTrackListSource();
  virtual int GetTrackListCount() = 0;
  // "A1. Title" or "3. Title"; empty outside the list.
  virtual std::string GetTrackListLabel(int index) = 0;
  virtual vlmimg::ITrackLayout* GetTrackListLayout() = 0;
  // Reads the tracks of what the sheet edits now (after a move, for a page never opened).
  virtual void ReloadTrackList() = 0;
};

class VLMAPI_API CDiscPropSheet : public CVPropertySheet, public ILookupValueProvider {
 public:
  CDiscPropSheet(const DiscSheetParams* params, CDiscEditSet* editSet);
  ~CDiscPropSheet() override;
  CDiscPropSheet(const CDiscPropSheet&) = delete;
  CDiscPropSheet& operator=(const CDiscPropSheet&) = delete;

  // IDOK, IDCANCEL or kTrackResultBase + n; everything is committed by then.
  plat::INT_PTR DoModal() override;
  plat::PropertyPage* GetCurrentPage() override;

  // Hands the cover page (disc mode) a cover from the caller, such as one just fetched, with its
  // JPEG bytes (a malloc block, or null). The page shows it and stores it with the albums unless the
  // user changes it; what the records say of the cover's origin is left as the caller wrote it.
  // Call after construction, before the sheet shows; FALSE without a cover page or picture.
  plat::BOOL SetPendingCover(QImage image, vlmimg::MallocBytes bytes, unsigned count);

  // The tab last chosen in a sheet of that mode in this process, -1 before any.
  static int GetLastTab(plat::BOOL trackMode);

  // --- For the pages ------------------------------------------------------------------------
  // Writes pending lists, the classical layout and then the edit set's records with the sort
  // names, all in one batch of the catalog (CDiscEditSet::Commit). FALSE when the commit failed;
  // CommitError tells why.
  plat::BOOL CommitAll();
  plat::HRESULT CommitError() const { return commitError_; }
  // Ends the sheet to play track n once the user agreed, every page applied and the commit held.
  void EndWithTrack(int n);
  // Lookup values of a field: the eleven lookup lists from the settings, every other field from
  // the values the catalog stores (nothing without a database). Answers the number given.
  // The lookup combo boxes of the pages find the sheet through its window and call this.
  int FillLookupValues(CValueSink* sink, plat::DWORD code, tarvik::IEnumAbortCallback* abort, int* total,
                       int* added) override;
  int FillLookupValuesNow(CValueSink* sink, plat::DWORD code);
  void ToggleClassicalLayout();
  void SetPendingPage(CPendingListPage* page) { pendingPage_ = page; }
  // Takes a page out of the sheet (a page whose layout now excludes it): an active page hands the
  // tabs to its neighbour first. The page object lives on until the sheet goes, as it may be the
  // caller. FALSE for a page that is not in the sheet or the only one.
  plat::BOOL RetirePage(CVPropertyPage* page);

  int GetTrackCount() const { return trackCount_; }
  // The tracks page's list: its count (0 without a tracks page), a track's label (empty without
  // one) and its layout (null without one).
  int GetTrackListCount() const;
  std::string GetTrackLabel(int index) const;
  vlmimg::ITrackLayout* GetTrackLayout() const;
  CDiscEditSet* GetEditSet() const { return editSet_; }
  CSettingsRecord* GetSettings() const { return settings_; }
  tarvik::ICatalogDatabase* GetDatabase() const { return database_.Get(); }
  CArtistAliasUpdater* GetAliasUpdater() const { return aliasUpdater_.get(); }
  plat::DWORD GetFlags() const { return flags_; }
  CVPropertyPage* GetGeneralPage() const { return generalPage_; }
  CVPropertyPage* GetTracksPage() const { return tracksPage_; }
  CVPropertyPage* GetCoverPage() const { return coverPage_; }
  // The caption for what the edit set holds now.
  std::string ComputeCaption() const;
  bool IsTrackMode() const { return trackMode_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  // Commits what the pages applied (CommitAll); a failure says why and keeps the sheet open.
  plat::BOOL OnOkApplied() override;
  plat::BOOL OnCommand(plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnWidgetDestroying() override;

 private:
  class LayoutLink;
  class SheetEvents;
  void BuildPageSet();
  bool CommitNow();
  bool ApplyAndCommit();
  std::string CommitFailureText() const;
  void ReportCommitFailure();
  bool Move(int step);
  void SelectTrack(int track);
  void AfterMove();
  void RecomputeClassicalLayout();
  void UpdateNavigationButtons();
  void CreateNavigationButtons();
  void CreateLayoutLink();
  void WidenOkButton();
  void OnTabChanged(int index);
  bool OnDragOver(QObject* target, bool files);
  bool HasTrackSelection() const;
  bool IsVolumeSet() const;

  CDiscEditSet* editSet_;
  plat::ComPtr<tarvik::ICatalogDatabase> database_;
  int trackCount_;
  bool trackMode_;
  std::vector<std::unique_ptr<CVPropertyPage>> pages_;
  std::vector<std::unique_ptr<CVPropertyPage>> retiredPages_;
  CVPropertyPage* generalPage_ = nullptr;
  CVPropertyPage* coverPage_ = nullptr;
  CVPropertyPage* tracksPage_ = nullptr;
  CPendingListPage* pendingPage_ = nullptr;
  CSettingsRecord* settings_;
  plat::DWORD flags_;
  std::unique_ptr<CArtistAliasUpdater> aliasUpdater_;
  std::unique_ptr<vlmimg::CImageButton> prevButton_;
  std::unique_ptr<vlmimg::CImageButton> nextButton_;
  std::unique_ptr<LayoutLink> layoutLink_;
  std::unique_ptr<SheetEvents> events_;
  plat::HRESULT commitError_ = plat::S_OK;
  bool initialising_ = false;
};

}  // namespace vlmapi
