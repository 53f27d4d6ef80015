#pragma once
// The option page for what a new, empty album record starts with: its track count and whether it
// is laid out as an ordinary or a classical album. Named settings of the catalog ("init_tracknum",
// "init_layout"), read when the page is first shown and written when the sheet applies. The page
// keeps the settings object it is given (not owned, not null), which outlives it.
#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

namespace vlmapi {

class CSettingsRecord;

inline constexpr plat::UINT IDD_NEW_DISC_DEFAULTS_PAGE = 639;

inline constexpr int IDC_NEW_DISC_TRACKS = 2277;
inline constexpr int IDC_NEW_DISC_TRACKS_SPIN = 2278;
inline constexpr int IDC_NEW_DISC_LAYOUT_ORDINARY = 2279;   // radio index 0
inline constexpr int IDC_NEW_DISC_LAYOUT_CLASSICAL = 2280;  // radio index 1

inline constexpr char kInitTrackCountName[] = "init_tracknum";  // default 10
inline constexpr char kInitLayoutName[] = "init_layout";        // default -1: decided by category
inline constexpr int kDefaultInitTrackCount = 10;
inline constexpr int kMinInitTrackCount = 1;
inline constexpr int kMaxInitTrackCount = 100;

class VLMAPI_API CNewDiscDefaultsPage : public CVPropertyPage {
 public:
  explicit CNewDiscDefaultsPage(CSettingsRecord* settings);
  ~CNewDiscDefaultsPage() override;

  plat::BOOL OnApply() override;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  CSettingsRecord* settings_;
  plat::UINT trackCount_ = 0;
  int layout_ = -1;
  int loading_ = 0;  // putting values into the controls is no change of the user's
};

}  // namespace vlmapi
