#pragma once
// The recording page of the disc sheet, in disc and in track mode: where and when the music was
// recorded (date, studio, venue, tour, city, country), the recording's source, quality,
// generation and SPARS code, its beats per minute, and the flags live, mono, interview,
// remastered, surround and high resolution (each with its hybrid variant) and, in disc mode only,
// instrumental. Everything goes through the sheet's edit set, which decides whether a value lives
// at the disc level or on the selected tracks (in disc mode these fields are kept on every track).
//
// Values that differ across the edited records or tracks show the edit set's marker text in grey,
// the date combo its special text, and check boxes the third state; what the user leaves alone is
// not written. The venue and tour (and their labels) are for live recordings only; the hybrid
// boxes only for a recording that is surround or high resolution. The text rules are in
// RecordingRules, checked without a window; the page is their thin face.
#include <array>
#include <map>
#include <memory>
#include <string>

#include "plat/types.h"
#include "sheets/sheet_fields.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

namespace vlmapi {

class CDateComboBox;
class CDiscPropSheet;

// Field codes of the page (per track; in disc mode read and written across every track).
inline constexpr plat::DWORD kFieldRecordingDate = 0x81E935E5;  // a packed date
inline constexpr plat::DWORD kFieldTour = 0x002FF78A;
inline constexpr plat::DWORD kFieldStudio = 0x89C62DD4;
inline constexpr plat::DWORD kFieldVenue = 0x6172051F;
inline constexpr plat::DWORD kFieldRecordingCity = 0x0C55F021;
inline constexpr plat::DWORD kFieldRecordingCountry = 0xC9518137;
inline constexpr plat::DWORD kFieldRecSource = 0x1451944B;
inline constexpr plat::DWORD kFieldRecQuality = 0x11217F83;
inline constexpr plat::DWORD kFieldGeneration = 0xEAF021A0;
inline constexpr plat::DWORD kFieldSpars = 0xE9CF9E64;
inline constexpr plat::DWORD kFieldBpm = 0xCE01C40B;
inline constexpr plat::DWORD kFieldQuadro = 0xC56DF72C;
inline constexpr plat::DWORD kFieldHybridQuadro = 0xDEB64CC6;
inline constexpr plat::DWORD kFieldHires = 0xCBD645B2;
inline constexpr plat::DWORD kFieldHybridHires = 0x6A4F00A5;
inline constexpr plat::DWORD kFieldInterview = 0x9113AB3D;
inline constexpr plat::DWORD kFieldMono = 0x002C1FF9;
inline constexpr plat::DWORD kFieldLive = 0x002B7B10;
inline constexpr plat::DWORD kFieldRemastered = 0x18016A4C;

// Control ids of the page.
inline constexpr int IDC_REC_DATE = 2229;
inline constexpr int IDC_REC_TOUR = 2212;
inline constexpr int IDC_REC_STUDIO = 2217;
inline constexpr int IDC_REC_VENUE = 1058;
inline constexpr int IDC_REC_CITY = 3221;
inline constexpr int IDC_REC_COUNTRY = 3652;
inline constexpr int IDC_REC_SOURCE = 1060;
inline constexpr int IDC_REC_QUALITY = 1020;
inline constexpr int IDC_REC_GENERATION = 1019;
inline constexpr int IDC_REC_SPARS = 1064;
inline constexpr int IDC_REC_BPM = 1059;
inline constexpr int IDC_REC_BPM_SPIN = 1057;
inline constexpr int IDC_REC_QUADRO = 1091;
inline constexpr int IDC_REC_HYBRID_QUADRO = 3226;
inline constexpr int IDC_REC_HIRES = 3227;
inline constexpr int IDC_REC_HYBRID_HIRES = 3228;
inline constexpr int IDC_REC_INTERVIEW = 2329;
inline constexpr int IDC_REC_INSTRUMENTAL = 2284;
inline constexpr int IDC_REC_MONO = 2219;
inline constexpr int IDC_REC_LIVE = 2220;
inline constexpr int IDC_REC_REMASTERED = 1138;
// The labels of the venue and the tour: they follow the live box with their combos.
inline constexpr int IDC_REC_VENUE_LABEL = 1065;
inline constexpr int IDC_REC_TOUR_LABEL = 1066;

inline constexpr plat::UINT IDD_RECORDING_PAGE = 545;
inline constexpr plat::UINT IDS_RECORDING_CAPTION = 54500;
inline constexpr plat::UINT IDS_RECORDING_CALENDAR = 5724;  // the caption of the date's calendar

// The beats per minute that stands for "the values differ".
inline constexpr int kBpmDiffers = 0x7FFFFFFF;
inline constexpr int kBpmMax = 1000;

namespace RecordingRules {

// What the BPM edit shows: the marker for kBpmDiffers, "%d" above 0, nothing for 0 or less.
VLMAPI_API std::string BpmText(int bpm, const std::string& marker);
// What a typed BPM stores: the marker gives kBpmDiffers (nothing is written); anything else is
// trimmed and read as a decimal number, where text that is no number gives 0 and a negative
// number 0, and a number beyond the spin's range its top.
VLMAPI_API int ReadBpm(const std::string& text, const std::string& marker);

// What the page holds: the nine texts, the BPM text, the flags (0, 1, 2 for "differ") and the date.
struct Values {
  std::array<std::string, 9> texts;
  std::string bpm;
  std::array<int, 9> flags{};
  plat::DWORD date = 0;
};
// The page holds data: a text that is neither empty nor the marker, a flag set or differing, or
// a date (1, "the dates differ", counts).
VLMAPI_API bool HasContent(const Values& values, const std::string& marker);

}  // namespace RecordingRules

class VLMAPI_API CRecordingPage : public CVPropertyPage {
 public:
  explicit CRecordingPage(CDiscPropSheet& sheet);
  ~CRecordingPage() override;

  plat::BOOL HasContent() override;
  plat::BOOL OnFieldChanged(QWidget* control, plat::UINT controlId) override;
  plat::BOOL OnApply() override;

  CDateComboBox* DateCombo() const { return date_.get(); }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnWidgetDestroying() override;

 private:
  struct Loaded;
  bool DiscMode() const;
  bool SingleTrack() const;
  void Load();
  void OnLiveClicked();
  void OnSurroundClicked(int boxId, int hybridId);
  void RecolourMarker(int id);
  void OnSpin(int steps);
  RecordingRules::Values ShownValues() const;

  CDiscPropSheet& sheet_;
  std::unique_ptr<CDateComboBox> date_;
  std::unique_ptr<Loaded> loaded_;
  // The hybrid box's state (by hybrid box id) from before its surround or high-resolution box was
  // cleared, given back when that box returns to "values differ".
  std::map<int, int> hybridBeforeClear_;
};

}  // namespace vlmapi
