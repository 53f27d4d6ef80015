#pragma once
// The option page for automatic catalog numbers: whether new albums are numbered, what stands
// before the number (nothing, the category, the artist's or the title's first letter) and how many
// digits the number has, with a preview of the first number. The numbering routines
// (catalog_numbering.h) read these settings (section "db_opts"); the page reads them when it is
// first shown and writes them when the sheet applies. The page keeps the settings object it is
// given (not owned), which outlives it.
#include <memory>
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

namespace vlmimg {
class CAutoComboBox;
}

namespace vlmapi {

class CSettingsRecord;

inline constexpr plat::UINT IDD_NUMBERING_PREFS_PAGE = 562;

inline constexpr int IDC_NUMBERING_ON = 2238;
inline constexpr int IDC_NUMBERING_STYLE = 2369;
inline constexpr int IDC_NUMBERING_WIDTH = 2370;
inline constexpr int IDC_NUMBERING_PREVIEW = 2371;
inline constexpr int IDC_NUMBERING_WIDTH_SPIN = 2372;

// The style names, in the order of the style values 0 to 3.
inline constexpr plat::UINT IDS_NUMBERING_STYLE_FIRST = 5566;
inline constexpr int kNumberingStyleCount = 4;
inline constexpr int kNumberingMinWidth = 1;
inline constexpr int kNumberingMaxWidth = 16;

// The first number a style and a typed width give, as the preview shows it: the style's prefix
// for a sample album (category "newage", artist and title starting with A and T), then the
// number 1 padded to the width. Empty for no style (-1) and for a width text that is no number
// from 0 to 16; a width of 0 shows the bare digit.
VLMAPI_API std::string NumberingPreview(int style, const std::string& widthText);

class VLMAPI_API CNumberingPrefsPage : public CVPropertyPage {
 public:
  explicit CNumberingPrefsPage(CSettingsRecord* settings);
  ~CNumberingPrefsPage() override;

  plat::BOOL OnApply() override;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnWidgetDestroying() override;

 private:
  void ShowPreview();

  CSettingsRecord* settings_;
  std::unique_ptr<vlmimg::CAutoComboBox> styleCombo_;
  int numberingOn_ = 0;
  plat::UINT width_ = 0;
  int style_ = -1;
  // A style this version does not know (from a newer one) is kept while the user picks none.
  int storedStyle_ = 1;
  int loading_ = 0;
};

}  // namespace vlmapi
