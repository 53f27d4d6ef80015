#pragma once
// The credit lists of the disc sheet: a grid of credits (name, role and, for one disc, the tracks
// a credit applies to) over one credits field of whatever the sheet edits — one disc, several
// discs, one track or several tracks — and the rules by which a track's credits are merged back
// into the disc's whole list. Exported for the tests.
#include <map>
#include <vector>
#include <memory>
#include <string>

#include "lookup_value_list.h"
#include "sheets/sheet_fields.h"
#include "vlmapi/export.h"
#include "vlmapi/grid_list_ctrl.h"
#include "vlmimg/credits.h"

class QTreeView;

namespace vlmapi {

class CDiscPropSheet;

// Credits fields and the role group of each list.
inline constexpr plat::DWORD kFieldAuthorCredits = 0x86B446A1;
inline constexpr plat::DWORD kFieldProductionCredits = 0xCCB979B5;
inline constexpr plat::DWORD kFieldMusicianCredits = 0x3482B4AE;
inline constexpr plat::DWORD kFieldArtworkCredits = 0x2648F558;
inline constexpr plat::DWORD kFieldGuestMusicians = 0x56C84FD4;

// Texts of the lists.
inline constexpr plat::UINT IDS_CREDIT_TRACKS_SIDES = 6034;
inline constexpr plat::UINT IDS_CREDIT_NAME = 6056;
inline constexpr plat::UINT IDS_CREDIT_ROLE = 6058;
inline constexpr plat::UINT IDS_CREDIT_TRACKS = 6060;
inline constexpr plat::UINT IDS_CREDIT_ALL_TRACKS = 6818;
// The all-tracks entry of the tracks drop-down.
inline constexpr int kAllTracksItem = 0xFFFF;

// For the page logic a credit covers a track when it names no particular tracks or names this one.
VLMAPI_API bool CoversTrack(const vlmimg::CCredit& credit, int track);
// The credits of a whole list that cover a track, in order.
VLMAPI_API vlmimg::CCreditArray CreditsOfTrack(const vlmimg::CCreditArray& whole, int track);
// Merges what the user left for track `track` of `count` tracks into the disc's whole list:
// named rows missing there are added for this track, present ones extended to it; credits of the
// track that the rows no longer hold lose the track (or go). TRUE when the list changed.
VLMAPI_API bool MergeTrackCredits(const vlmimg::CCreditArray& rows, vlmimg::CCreditArray& whole, int track,
                                  int count);
// A click in the tracks drop-down: on the all-tracks entry, and on track `track` of a list of
// `count` tracks.
VLMAPI_API void ToggleAllTracks(vlmimg::CCredit& credit);
VLMAPI_API void ToggleCreditTrack(vlmimg::CCredit& credit, int track, int count);
// Whether the drop-down ticks the all-tracks entry and a track.
VLMAPI_API bool AllTracksTicked(const vlmimg::CCredit& credit);
VLMAPI_API bool TrackTicked(const vlmimg::CCredit& credit, int track);

class VLMAPI_API CCreditList : public CGridListCtrl {
 public:
  // The sheet supplies the edit set, the catalog, the tracks and the lookup values, and must
  // outlive the list. roleGroup 1 to 4.
  CCreditList(CDiscPropSheet* sheet, plat::DWORD fieldCode, int roleGroup);
  ~CCreditList() override;

  // Attaches the view and builds the columns for a list `clientWidth` wide (once), then reads the
  // rows of what the sheet edits now; again after each move of the sheet.
  void Load(QTreeView* view, plat::Dialog* holder, int clientWidth, int scrollBarWidth);
  void Load();
  // Commits the cell being typed in and, when the list changed, writes the field into the
  // records. Always TRUE: a field that cannot be written is left as it was.
  plat::BOOL Save();
  // While the tracks page holds a new order of the disc's tracks, the rows' track numbers count
  // in that order: they follow their tracks to the places they have now (a deleted track leaves
  // the credits). Every use of the numbers does this first.
  void FollowTrackOrder();
  // Any row with a name.
  plat::BOOL HasCredits() const;
  virtual void SetModified();

  bool IsModified() const { return modified_; }
  bool IsDiffering() const { return differing_; }
  bool HasTrackColumn() const { return trackColumn_; }
  const vlmimg::CCreditArray& Rows() const { return rows_; }
  CGridLookupFill& Names() { return names_; }
  CLookupValueList& Roles();
  plat::DWORD FieldCode() const { return code_; }

  // The grid's overridables.
  void ClearEntries() override;
  std::string GetEntriesText() override;
  plat::BOOL CommitDropSelection(int row, int column, QListWidget* list, std::string& out) override;
  void GetCellText(int row, int column, std::string& out) override;
  void SetCellText(int row, int column, const char* text) override;
  int GetCellKind(int row, int column) override;
  plat::BOOL IsRowComplete(int row) override;
  plat::BOOL AppendEntry(int index) override;
  plat::BOOL FillDropDown(int row, int column, QListWidget* list) override;
  void NextCell(int& row, int& column) override;
  plat::BOOL IsCellEditable(int row, int column) override;
  QListWidget* CreateDropDown(QWidget* frame, int row, int column) override;
  int MeasureDropDown(int row, int column, QListWidget* list) override;
  void OnCellTyping(int row, int column) override;
  vlmimg::COLORREF GetCellTextColor(int row, int column) override;
  void ClearCell(int row, int column) override;

  // A press on an entry of the tracks drop-down (item data kAllTracksItem or a track index).
  void OnTrackEntryPressed(int row, int itemData);

 private:
  class TrackCheckList;
  void BuildColumns(int clientWidth, int scrollBarWidth);
  void LoadSelectedTracks();
  void LoadDiscs();
  void LoadLineup();
  void LoadOneTrack();
  vlmimg::CCreditArray* RecordCredits(int recordIndex);
  void SaveSelectedTracks();
  void SaveDiscs();
  void SaveOneTrack();
  bool WriteCredits(int recordIndex, const vlmimg::CCreditArray& credits);
  void StartOver();
  std::string TracksText(const vlmimg::CCredit& credit) const;
  vlmimg::CCredit* RowAt(int row);

  CDiscPropSheet* sheet_;
  plat::DWORD code_;
  int roleGroup_;
  bool modified_ = false;
  bool trackColumn_ = false;
  bool columnsBuilt_ = false;
  bool differing_ = false;
  // The key of the track each row's track number names (its position in this vector); empty
  // without a tracks page to follow.
  std::vector<int> rowKeys_;
  // The field was written in the tracks page's order; each later save writes it again, as that
  // order may change before the commit.
  bool writtenInListOrder_ = false;
  vlmimg::CCreditArray rows_;
  vlmimg::CCreditArray discCredits_;
  // Each edited record's whole list while several tracks are edited, by record index.
  std::map<int, std::unique_ptr<vlmimg::CCreditArray>> recordCredits_;
  CGridLookupFill names_;
  CLookupValueList roles_;
  bool rolesFilled_ = false;
};

}  // namespace vlmapi
