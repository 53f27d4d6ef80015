#pragma once
// The folder sheet's pages that edit plain fields of the artist record through the sheet's
// record: the info page (country, dates, biography, kind), the text-field pages (awards, notes)
// and the line-up page. Each writes its fields when the sheet applies; the sheet saves the record.
#include <memory>
#include <string>

#include "plat/types.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"
#include "sheets/escape_guard.h"
#include "sheets/lineup_list.h"

namespace vlmapi {

class CFolderPropSheet;
class CVRichEditCtrl;

// Fields of the info page.
inline constexpr plat::DWORD kFieldArtistBiography = 0x69C297BB;
inline constexpr plat::DWORD kFieldArtistCountry = 0xBB6BF04A;
inline constexpr plat::DWORD kFieldArtistFormed = 0xA7D28833;
inline constexpr plat::DWORD kFieldArtistDisbanded = 0x79CDEE74;
inline constexpr plat::DWORD kFieldArtistKind = 0x226D2588;

inline constexpr plat::UINT IDD_FOLDER_INFO_PAGE = 635;
inline constexpr plat::UINT IDD_LINEUP_PAGE = 637;
inline constexpr plat::UINT IDD_TEXT_FIELD_PAGE = 638;

inline constexpr int IDC_FOLDER_BIOGRAPHY = 3273;
inline constexpr int IDC_FOLDER_COUNTRY = 3652;
inline constexpr int IDC_FOLDER_FORMED = 1018;
inline constexpr int IDC_FOLDER_DISBANDED = 3199;
inline constexpr int IDC_FOLDER_KIND_PERSON = 1095;
inline constexpr int IDC_FOLDER_KIND_BAND = 3555;
inline constexpr int IDC_TEXT_FIELD_EDIT = 1021;
inline constexpr int IDC_TEXT_FIELD_LABEL = 1022;
inline constexpr int IDC_LINEUP_LIST = 1020;

inline constexpr plat::UINT IDS_FOLDER_INFO_CAPTION = 6379;
inline constexpr plat::UINT IDS_LINEUP_CAPTION = 6380;
inline constexpr plat::UINT IDS_FOLDER_FORMED_CALENDAR = 6255;
inline constexpr plat::UINT IDS_FOLDER_DISBANDED_CALENDAR = 6266;
inline constexpr plat::UINT IDS_FOLDER_COUNTRY_LABEL = 6382;
inline constexpr plat::UINT IDS_FOLDER_FORMED_LABEL = 6383;
inline constexpr plat::UINT IDS_FOLDER_DISBANDED_LABEL = 6384;
inline constexpr plat::UINT IDS_FOLDER_KIND_PERSON = 6385;
inline constexpr plat::UINT IDS_FOLDER_KIND_BAND = 6386;
inline constexpr plat::UINT IDS_FOLDER_BIOGRAPHY_LABEL = 6387;

class VLMAPI_API CFolderInfoPage : public CVPropertyPage {
 public:
  explicit CFolderInfoPage(CFolderPropSheet& sheet);
  ~CFolderInfoPage() override;

  plat::BOOL OnApply() override;
  CVRichEditCtrl* BiographyEdit() const;
  CDateComboBox& Formed() { return formed_; }
  CDateComboBox& Disbanded() { return disbanded_; }

  std::string country;
  int kind = -1;  // -1 none, 0 a person, 1 a band
  plat::DWORD dateFormed = 0;
  plat::DWORD dateDisbanded = 0;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  void FillCountries();

  CFolderPropSheet& sheet_;
  CEscapeGuard guard_;
  CDateComboBox formed_;
  CDateComboBox disbanded_;
  // The dates as the record gave them: a date is written only when the user changed it.
  plat::DWORD loadedFormed_ = 0;
  plat::DWORD loadedDisbanded_ = 0;
};

// One long text of the artist record on a page of its own, with a caption and a label by string
// id.
class VLMAPI_API CTextFieldPage : public CVPropertyPage {
 public:
  CTextFieldPage(CFolderPropSheet& sheet, plat::UINT captionId, plat::UINT labelId, plat::DWORD fieldCode);
  ~CTextFieldPage() override;

  plat::BOOL OnApply() override;
  CVRichEditCtrl* TextEdit() const;
  plat::DWORD FieldCode() const { return fieldCode_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;

 private:
  CFolderPropSheet& sheet_;
  CEscapeGuard guard_;
  plat::UINT labelId_;
  plat::DWORD fieldCode_;
};

class VLMAPI_API CLineupPage : public CVPropertyPage {
 public:
  explicit CLineupPage(CFolderPropSheet& sheet);
  ~CLineupPage() override;

  plat::BOOL OnApply() override;
  CLineupListCtrl& List() { return list_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;

 private:
  CFolderPropSheet& sheet_;
  CLineupListCtrl list_;
};

}  // namespace vlmapi
