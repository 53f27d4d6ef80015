#pragma once
// The credits pages of the disc sheet: two credit lists, each under its label, edited for
// whatever the sheet edits. The sheet has two of them, in disc and in track mode: authors and
// production, and musicians and guests.
#include <memory>
#include <vector>

#include "credit_list.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

namespace vlmapi {

class CDiscPropSheet;

// Captions and labels of the two pages.
inline constexpr plat::UINT IDS_CREDITS_PAGE_AUTHORS = 6800;
inline constexpr plat::UINT IDS_CREDITS_PAGE_MUSICIANS = 6802;
inline constexpr plat::UINT IDS_CREDITS_LABEL_AUTHORS = 6804;
inline constexpr plat::UINT IDS_CREDITS_LABEL_PRODUCTION = 6805;
inline constexpr plat::UINT IDS_CREDITS_LABEL_MUSICIANS = 6806;
inline constexpr plat::UINT IDS_CREDITS_LABEL_GUESTS = 6807;

class VLMAPI_API CCreditsPage : public CVPropertyPage {
 public:
  static constexpr plat::UINT kTemplateId = 633;
  static constexpr int IDC_CREDITS_LIST1 = 2531;
  static constexpr int IDC_CREDITS_LIST2 = 3669;
  static constexpr int IDC_CREDITS_LABEL1 = 2317;
  static constexpr int IDC_CREDITS_LABEL2 = 2318;

  CCreditsPage(plat::UINT captionId, plat::UINT label1Id, plat::DWORD code1, int group1, plat::UINT label2Id,
               plat::DWORD code2, int group2, CDiscPropSheet* sheet);
  ~CCreditsPage() override;

  // The two pages of the sheet.
  static std::unique_ptr<CCreditsPage> MakeAuthorsPage(CDiscPropSheet& sheet);
  static std::unique_ptr<CCreditsPage> MakeMusiciansPage(CDiscPropSheet& sheet);

  plat::BOOL HasContent() override;
  plat::BOOL OnApply() override;
  plat::BOOL OnSetActive() override;

  CCreditList& List1() { return list1_; }
  CCreditList& List2() { return list2_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  CCreditList list1_;
  CCreditList list2_;
  CDiscPropSheet* sheet_;
  plat::UINT label1Id_;
  plat::UINT label2Id_;
  // What the lists were read for while the page was not made yet (records and tracks).
  std::vector<plat::DWORD> readFor_;
};

}  // namespace vlmapi
