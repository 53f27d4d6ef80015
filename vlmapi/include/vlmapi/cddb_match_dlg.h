#pragma once
// The dialog in which the user picks one of several CDDB matches for a disc, optionally ticking
// "always take the first match" (the remember box) when the caller allows it.
#include "plat/ui/dialog.h"
#include "vlmapi/cddb_lookup.h"
#include "vlmapi/export.h"

namespace vlmapi {

inline constexpr plat::UINT IDD_CDDB_MATCH = 538;
inline constexpr int IDC_CDDB_MATCH_LIST = 2427;
inline constexpr int IDC_CDDB_MATCH_AUTO = 2248;

class VLMAPI_API CCddbMatchDlg : public plat::Dialog {
 public:
  // The choice stays the caller's; allowAuto shows the remember box enabled.
  CCddbMatchDlg(CddbMatchChoice* choice, plat::BOOL allowAuto, QWidget* parent);
  ~CCddbMatchDlg() override;

  // After IDOK: the chosen index (also stored in the choice) and the remember box.
  int Selected() const { return selected_; }
  plat::BOOL AutoTicked() const { return autoTicked_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnOK() override;

 private:
  CddbMatchChoice* choice_;
  int selected_ = -1;
  plat::BOOL allowAuto_;
  plat::BOOL autoTicked_ = 0;
};

}  // namespace vlmapi
