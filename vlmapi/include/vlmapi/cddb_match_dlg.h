#pragma once
// The dialog in which the user picks one of several CDDB matches for a disc, optionally ticking
// "always take the first match" (the remember box) when the caller allows it.
#include <string>

#include "plat/ui/dialog.h"
#include "vlmapi/cddb_lookup.h"
#include "vlmapi/export.h"

namespace vlmapi {

inline constexpr plat::UINT IDD_CDDB_MATCH = 538;
inline constexpr int IDC_CDDB_MATCH_LIST = 2427;
inline constexpr int IDC_CDDB_MATCH_AUTO = 2248;

// One line of the dialog's list: "artist / title (category)", or "title (category)" without an
// artist (language-library patterns).
VLMAPI_API std::string CddbMatchLine(const CddbMatch& match);

// The list shows the matches in the server's order (a row is a match's index) with the first one
// selected; OK is enabled only while a line is selected, a double click on a line is OK, and the
// remember box can be ticked only when the caller allows it. On OK the chosen index goes into the
// choice; what the remember box means is the caller's affair.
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
  int CurrentRow() const;  // -1 without a selection
  void UpdateOkButton();

  CddbMatchChoice* choice_;
  int selected_ = -1;
  plat::BOOL allowAuto_;
  plat::BOOL autoTicked_ = 0;
};

}  // namespace vlmapi
