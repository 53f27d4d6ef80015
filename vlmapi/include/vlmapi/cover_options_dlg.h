#pragma once
// The cover lookup's options: the store, the picture size, whether to fetch reviews and pictures,
// and the user's own service account (host, key id, key). The caller sets the members before
// DoModal and reads them after IDOK.
#include <string>

#include "plat/ui/dialog.h"
#include "vlmapi/cover_lookup.h"
#include "vlmapi/export.h"

namespace vlmapi {

inline constexpr plat::UINT IDD_COVER_OPTIONS = 628;
inline constexpr int IDC_COVER_STORE = 2639;
inline constexpr int IDC_COVER_SIZE_LARGE = 2547;  // then medium 2548, small 2549
inline constexpr int IDC_COVER_DESCRIPTIONS = 2392;
inline constexpr int IDC_COVER_AUTO_QUERY = 2642;
inline constexpr int IDC_COVER_HOST = 2643;
inline constexpr int IDC_COVER_KEY_ID = 2644;
inline constexpr int IDC_COVER_KEY = 2645;

// Flags: bit 0 enables the review box, bit 1 the picture box.
inline constexpr plat::UINT kCoverOptionsReviews = 0x1;
inline constexpr plat::UINT kCoverOptionsPictures = 0x2;

class VLMAPI_API CCoverOptionsDlg : public plat::Dialog {
 public:
  CCoverOptionsDlg(plat::UINT flags, QWidget* parent);
  ~CCoverOptionsDlg() override;

  int store = 0;
  int coverSize = -1;
  int getDescriptions = 0;
  int autoQuery = 0;
  CoverServiceAccount account;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnOK() override;

 private:
  plat::UINT flags_;
};

}  // namespace vlmapi
