#pragma once
// The tracks page of the disc sheet: the album's tracks in a grid (with group header rows and side
// lettering) and an editor panel for the selected track's title, artist, composer and time. The
// page edits its own copy of the track list; the sheet's commit writes it back through
// CommitTrackList (track_list_record.h). The commands of the track menu and the toolbar run
// through CTrackCommandPage (track_list_menus.h), which the page implements.
//
// The list is loaded when the page is made, so that the credit pages see the tracks and their
// labels before the user opens this tab; OnInitDialog loads it again (the sheet re-sends it after
// every move to another disc).
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sheets/track_list.h"
#include "sheets/track_list_menus.h"
#include "sheets/track_list_record.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmimg/credits.h"
#include "vlmimg/report_list_ctrl.h"
#include "sheets/sheet_fields.h"

class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;

namespace vlmimg {
class CImageButton;
}

namespace vlmapi {

class CDiscTracksPage;
class CLookupComboBox;
class CTimeEdit;

// Control ids of the page.
inline constexpr int IDC_TRACK_MENU_BUTTON = 2473;
inline constexpr int IDC_TRACK_GRID = 2231;
inline constexpr int IDC_TRACK_TOOLBAR = 1001;
inline constexpr int IDC_ARTIST_NAME_BUTTON = 1098;
inline constexpr int IDC_COMPOSER_NAME_BUTTON = 1097;
inline constexpr int IDC_TRACK_COMMAND = 1096;
inline constexpr int IDC_TRACKS_LABEL = 2596;
inline constexpr int IDC_TITLE_LABEL = 2339;
inline constexpr int IDC_COMPOSER_LABEL = 1012;
inline constexpr int IDC_ARTIST_LABEL = 1017;
inline constexpr int IDC_TIME_LABEL = 2359;

// Texts of the page.
inline constexpr plat::UINT IDS_TRACKS_PAGE_CAPTION = 5586;
inline constexpr plat::UINT IDS_TIME_UNKNOWN = 5583;  // the grid's time of a track without one
inline constexpr plat::UINT IDS_TRACKS_LABEL = 5587;
inline constexpr plat::UINT IDS_TRACK_TITLE_LABEL = 5590;
inline constexpr plat::UINT IDS_TRACK_ARTIST_LABEL = 5591;
inline constexpr plat::UINT IDS_TRACK_COMPOSER_LABEL = 5592;
inline constexpr plat::UINT IDS_TRACK_TIME_LABEL = 5593;
inline constexpr plat::UINT IDS_TRACK_COMMAND_BUTTON = 5594;
// A typed time that is no time (60 seconds or more, or too long to store).

// The grid's columns.
inline constexpr int kColumnNumber = 0;
inline constexpr int kColumnTitle = 1;
inline constexpr int kColumnComposer = 2;
inline constexpr int kColumnArtist = 3;
inline constexpr int kColumnTime = 4;

// Page flags.
inline constexpr plat::DWORD kTracksModified = 0x2;
inline constexpr plat::DWORD kTracksArtistColumn = 0x4;
inline constexpr plat::DWORD kTracksComposerColumn = 0x8;

// "%d:%02d" of a time in frames.
VLMAPI_API std::string FormatTrackTime(std::int32_t frames);
// A time typed as minutes, ":" and seconds. kEmpty for nothing typed; kInvalid for 60 seconds or
// more, or a time beyond what a track can store.
enum class TypedTime { kOk, kEmpty, kInvalid };
VLMAPI_API TypedTime ParseTypedTime(const std::string& minutes, const std::string& seconds, std::int32_t* frames);

// The widths of the grid's columns for a client width: time fits "99:99", the number column its
// sample ("Z99." below 100 tracks, "999." below 1000, else "1024"); of what is left less 8 pixels
// the shown Artist and Composer columns take a third each and Title the rest.
struct TrackColumnWidths {
  int number = 0, title = 0, composer = 0, artist = 0, time = 0;
};
VLMAPI_API TrackColumnWidths ComputeTrackColumnWidths(int clientWidth, int trackCount, bool artist, bool composer,
                                                      const std::function<int(const std::string&)>& textWidth);
// A colour the three channels of which are (text + 2 x window) / 3.
VLMAPI_API vlmimg::COLORREF BlendTrackTextColor(vlmimg::COLORREF text, vlmimg::COLORREF window);

// The tracks grid: a report list whose cells the page answers.
class VLMAPI_API CTrackListCtrl : public vlmimg::CReportListCtrl {
 public:
  explicit CTrackListCtrl(CDiscTracksPage* page) : page_(page) {}
  void GetCellText(int item, std::uintptr_t data, int column, std::string& text) override;
  int GetColumnAlign(int column) override { return column == kColumnTime ? 1 : 0; }
  plat::BOOL IsCellBold(std::uintptr_t, int) override { return plat::FALSE; }
  void AdjustBoldFont(QFont*) override {}
  vlmimg::COLORREF GetCellTextColor(int item, std::uintptr_t data, int column) override;
  void OnSelectionChanged() override;

 private:
  CDiscTracksPage* page_;
};

class VLMAPI_API CDiscTracksPage : public CVPropertyPage,
                                   public CTrackCommandPage,
                                   public CClassicalLayoutPage,
                                   public CPendingListPage,
                                   public CTrackListSource,
                                   public vlmimg::ITrackLayout {
 public:
  static constexpr plat::UINT kTemplateId = 551;
  static constexpr plat::UINT kFocusTitleMessage = 0x4D4;  // WM_USER + 212

  explicit CDiscTracksPage(CDiscPropSheet& sheet);
  ~CDiscTracksPage() override;

  // --- The sheet ------------------------------------------------------------------------------
  plat::BOOL OnSetActive() override;
  plat::BOOL OnApply() override;
  plat::BOOL HasContent() override;
  void SetClassicalLayout(plat::BOOL classical, plat::BOOL active) override;
  void WritePendingList() override { CommitTracks(); }
  // Writes the list into the edit set's first record and marks it dirty.
  void CommitTracks();

  // --- The list (also for the credit pages) ---------------------------------------------------
  void ReloadTrackList() override { Load(); }
  int GetTrackListCount() override { return list_.Count(); }
  std::string GetTrackListLabel(int index) override { return list_.TrackLabel(index); }
  vlmimg::ITrackLayout* GetTrackListLayout() override { return this; }
  int GetTrackCount() override { return list_.Count(); }
  plat::BOOL IsDiscStart(int track) override;

  // --- The commands (track_list_menus.h) ------------------------------------------------------
  TrackList& CommandTracks() override { return list_; }
  TrackCommandContext CommandContext() override;
  void AfterTrackCommand(const TrackCommandResult& result) override;
  bool IsTrackColumnShown(bool composer) override;
  void ShowTrackColumn(bool composer, bool show) override;
  bool GetShowSortNames() override { return showSortNames_; }
  void SetShowSortNames(bool show) override;
  QWidget* CommandParent() override { return GetWidget(); }
  CDiscPropSheet* CommandSheet() override { return &sheet_; }
  void OnSeveralArtists() override;
  // Toolbar buttons 32166-32169, the menu button, the name buttons and the track button.
  void OnTrackCommand(plat::UINT id);

  // --- The credit lists follow the tracks ----------------------------------------------------
  // Each track's key in the list's order, and in the order the record holds the tracks now (as
  // loaded, or as last committed). A credit list maps its track numbers through them.
  std::vector<int> TrackKeys();
  const std::vector<int>& RecordTrackKeys() const { return recordKeys_; }
  // A credit list wrote its field with the track numbers of the list's order: the commit must
  // not renumber it again.
  void KeepCreditsInListOrder(plat::DWORD code) { creditsInListOrder_.insert(code); }

  // --- For the commands and the tests ---------------------------------------------------------
  const TrackListDisc& Disc() const { return disc_; }
  bool IsModified() const { return (GetPageFlags() & kTracksModified) != 0; }
  void SetTracksModified();
  int SelectedRow() const;
  int SelectedTrack() const;
  // Selects a track's row, scrolls it into view and loads the panel (focus to the title edit
  // when asked).
  void SelectTrack(int track, bool focusTitle);
  // Stores the editor panel into the selected track; false when a typed time was refused (with
  // a message). With leaveBadTime a time that cannot be read is neither stored nor refused: it
  // stays in the edit until the panel must store it (another track, a command, OK).
  bool StorePanel(bool fromSelection = false, bool leaveBadTime = false);
  void LoadPanel(bool focusTitle);
  void RefillGrid();
  void RecomputeWidths();
  void RepaintRow(int track);
  bool IsClassicalView() const { return classicalView_; }
  CTrackListCtrl& Grid() { return grid_; }
  bool IsToolbarButtonEnabled(plat::UINT id) const;

  // Cell answers of the grid.
  std::string CellText(int row, int column);
  vlmimg::COLORREF CellColor(int row, int column);

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  plat::BOOL OnCommand(plat::WPARAM wParam, plat::LPARAM lParam) override;
  plat::LRESULT WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnWidgetDestroying() override;

 private:
  class Events;
  friend class CTrackListCtrl;
  friend class Events;
  void Load();
  void FillControls();
  void SetPanelInert();
  void UpdateToolbar();
  void UpdateNameButtons();
  void OnGridSelectionChanged();
  bool OnPanelKey(int key, bool control);
  void OnGridPress(const QPoint& at);
  void OnArtistChanged(bool selection);
  void OnComposerChanged(bool selection);
  bool FocusInTimeEdit() const;
  bool FocusInPanel() const;
  bool IsOneRecord() const;
  plat::DWORD RecordId() const;
  QLineEdit* TitleEdit() const;
  CLookupComboBox* ArtistCombo() const;
  CLookupComboBox* ComposerCombo() const;
  CTimeEdit* TimeEdit() const;
  void SetColumnFlag(plat::DWORD bit, bool show);

  CDiscPropSheet& sheet_;
  TrackList list_;
  std::vector<int> recordKeys_;
  int nextKey_ = 0;
  std::set<plat::DWORD> creditsInListOrder_;
  TrackListDisc disc_;
  bool showSortNames_ = false;
  // The choice as the profile holds it: read when the page was made, or last written.
  bool storedShowSortNames_ = false;
  bool classicalView_ = false;
  bool loading_ = false;
  bool gridBuilt_ = false;
  CTrackListCtrl grid_;
  QTreeView* view_ = nullptr;
  QToolButton* toolbar_[4] = {};
  std::unique_ptr<vlmimg::CImageButton> menuButton_;
  std::unique_ptr<vlmimg::CImageButton> artistNameButton_;
  std::unique_ptr<vlmimg::CImageButton> composerNameButton_;
  std::unique_ptr<Events> events_;
  std::unique_ptr<CTrackRowDrag> drag_;
};

}  // namespace vlmapi
