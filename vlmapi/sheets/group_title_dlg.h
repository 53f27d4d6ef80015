#pragma once
// The small dialog in which the tracks page asks for the title of a group of tracks it begins.
// The caller sets `title` (the track's earlier group title, if any), runs DoModal and reads
// `title` back after IDOK. OK with an empty title says so and stays open.
#include <string>

#include "plat/ui/dialog.h"
#include "vlmapi/export.h"

namespace vlmapi {

inline constexpr plat::UINT IDD_GROUP_TITLE = 656;
inline constexpr int IDC_GROUP_TITLE_EDIT = 2211;
inline constexpr plat::UINT IDS_GROUP_TITLE_CAPTION = 5294;
inline constexpr plat::UINT IDS_GROUP_TITLE_LABEL = 5299;
inline constexpr plat::UINT IDS_GROUP_TITLE_EMPTY = 5307;

class VLMAPI_API CGroupTitleDlg : public plat::Dialog {
 public:
  explicit CGroupTitleDlg(QWidget* parent);
  ~CGroupTitleDlg() override;

  std::string title;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnOK() override;
};

}  // namespace vlmapi
