#pragma once
// The volumes page of the disc sheet: when the sheet edits several records that are the discs of
// one set, this page stands where the tracks page would. It lists the discs in the order of their
// disc numbers, one row each with its number in the set, its first track titles and its playing
// time; the user puts them in another order with Move up and Move down, and applying numbers the
// discs 1 .. n in the order shown (only the records whose number changes are written).
//
// The rows are drawn by the page: the number in bold at the left, the time at the right, the
// titles word-wrapped between them with an ellipsis where they do not fit. What a row says, the
// order and the renumbering are in VolumesRules, checked without a window.
#include <string>
#include <vector>

#include <QFont>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

namespace vlmapi {

class CDiscEditSet;
class CDiscPropSheet;
struct CRecordRef;

inline constexpr plat::DWORD kFieldVolumeDiscNumber = 0x2E15AA53;  // the disc's number in its set

inline constexpr plat::UINT IDD_VOLUMES_PAGE = 644;
inline constexpr int IDC_VOLUMES_LIST = 1035;
inline constexpr int IDC_VOLUMES_UP = 2269;
inline constexpr int IDC_VOLUMES_DOWN = 2271;
inline constexpr int IDC_VOLUMES_LABEL = 1036;
inline constexpr plat::UINT IDS_VOLUMES_CAPTION = 64400;

// At most this many titles make a row's text (and its time).
inline constexpr int kVolumeTitles = 16;
// The set size that stands for "not counted": rows show their bare positions.
inline constexpr int kVolumeSetUncounted = 256;

// One disc of the set as the page lists it.
struct VolumeItem {
  int discNumber = 1;   // as stored (default 1)
  int recordIndex = 0;  // in the edit set
  std::string titles;   // the first titles joined with " / "
  std::string time;     // the total time of those tracks, "" when not known
};

namespace VolumesRules {

// A playing time in seconds as a row shows it: "m:ss" up to an hour (3600 -> "60:00"), "h:mm:ss"
// above (3601 -> "1:00:01"), "" for 0 or less.
VLMAPI_API std::string TimeText(long long seconds);
// The row of one record: its disc number, its first titles ("Track%02d" for an untitled one) and
// the total of their times. Times are stored in frames of 1/75 s; a track without a time (0, -1 or
// any other value below 1) leaves the disc without a total. A missing record gives disc number 1
// and empty texts; a track count outside 1 .. kMaxEditTracks lists no tracks.
VLMAPI_API VolumeItem ReadVolume(const CRecordRef* record, int recordIndex);
// Every record of the set, sorted by disc number (equal numbers keep the set's order).
VLMAPI_API std::vector<VolumeItem> ReadVolumes(const CDiscEditSet& set);
// The number cell of the row at a position (0-based): "2/3", or "2" when the set is not counted
// (256) or its stored size cannot be right for the rows shown (below the count, above 256).
VLMAPI_API std::string NumberText(int position, int setSize, int count);
// Move up and Move down for a selected row (-1 none) among count rows.
struct Buttons {
  bool up = false;
  bool down = false;
  bool operator==(const Buttons&) const = default;
};
VLMAPI_API Buttons ButtonStates(int selected, int count);
// Exchanges the row at `selected` with its neighbour (-1 up, +1 down); answers the row that is now
// selected (the same row when there is no neighbour).
VLMAPI_API int Move(std::vector<VolumeItem>& volumes, int selected, int step);
// The records whose number changes when the rows are numbered 1 .. n in their order: {record
// index, new number}. The rows take their new numbers.
VLMAPI_API std::vector<std::pair<int, int>> Renumber(std::vector<VolumeItem>& volumes);
// The lines of a row's titles in `width` pixels of the font: word-wrapped (a word longer than the
// line is broken), at most maxLines, the last one ending in an ellipsis when the text goes on.
VLMAPI_API std::vector<QString> WrapTitles(const QString& text, const QFont& font, int width, int maxLines);

}  // namespace VolumesRules

class VLMAPI_API CVolumesPage : public CVPropertyPage {
 public:
  explicit CVolumesPage(CDiscPropSheet& sheet);
  ~CVolumesPage() override;

  plat::BOOL HasContent() override { return plat::TRUE; }
  plat::BOOL OnApply() override;

  // The rows in the order shown.
  const std::vector<VolumeItem>& Volumes() const { return volumes_; }
  int SetSize() const { return setSize_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void OnWidgetDestroying() override;
  void OnDrawItem(int controlId, plat::DRAWITEMSTRUCT& item) override;
  void OnMeasureItem(int controlId, plat::MEASUREITEMSTRUCT& item) override;

 private:
  void Rebuild();
  void UpdateButtons();
  void MoveSelected(int step);
  int SelectedRow() const;
  QFont BoldFont() const;

  CDiscPropSheet& sheet_;
  std::vector<VolumeItem> volumes_;
  int setSize_ = 1;
  // Measured on the first row drawn, 0 until then.
  int timeWidth_ = 0;
  int numberWidth_ = 0;
};

}  // namespace vlmapi
