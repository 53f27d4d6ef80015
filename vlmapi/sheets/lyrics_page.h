#pragma once
// The lyrics page of the track sheet: the lyrics of the selected track in a rich edit and the
// Instrumental flag of the selected tracks, read and written through the sheet's edit set.
//
// An instrumental track's lyrics stay stored; they are shown read-only on the button-face colour.
// With several tracks selected the lyrics cannot be edited (each track has its own), and the box
// has a third state only while the tracks differ. Escape with changed lyrics asks before the sheet
// is cancelled (CEscapeGuard).
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"
#include "sheets/escape_guard.h"
#include "sheets/sheet_fields.h"

namespace vlmapi {

class CDiscPropSheet;
class CVRichEditCtrl;

// Fields of the page (each selected track's).
inline constexpr plat::DWORD kFieldLyrics = 0x05A39303;

// Controls of the page.
inline constexpr int IDC_LYRICS_TEXT = 2375;
inline constexpr int IDC_LYRICS_INSTRUMENTAL = 2284;

inline constexpr plat::UINT IDD_LYRICS_PAGE = 549;

// Texts of the language library.
inline constexpr plat::UINT IDS_LYRICS_CAPTION = 8945;
inline constexpr plat::UINT IDS_LYRICS_TEXT_LABEL = 8946;
inline constexpr plat::UINT IDS_LYRICS_INSTRUMENTAL_LABEL = 8947;

class VLMAPI_API CLyricsPage : public CVPropertyPage {
 public:
  explicit CLyricsPage(CDiscPropSheet& sheet);
  ~CLyricsPage() override;

  // The box is checked or the lyrics hold text. Before the page was first shown, the edit set
  // answers.
  plat::BOOL HasContent() override;
  plat::BOOL OnApply() override;

  CVRichEditCtrl* LyricsEdit() const;
  // What Escape finds now: unsaved while the lyrics were changed since they were loaded.
  EscapeTextState EscapeState() const;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  bool SingleTrack() const;
  void OnInstrumentalClicked();
  void ShowReadOnly(bool readOnly);

  CDiscPropSheet& sheet_;
  CEscapeGuard guard_;
  // 0, 1, or 2 while the tracks differ.
  int instrumental_ = 0;
};

}  // namespace vlmapi
