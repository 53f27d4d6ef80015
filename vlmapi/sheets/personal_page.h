#pragma once
// The disc sheet's page for what the owner keeps about a copy: two genres, the catalog number
// (with the next free number on request), prices, store, location, status, condition, borrower,
// the quantity held, the dates of adding, change, lending out and return, and the rating with the
// date of its last change; for one record or several at once.
//
// Every value comes from the sheet's edit set; a text that differs across the records shows the
// marker in grey and is written back only when the user changed it (the edit set writes nothing
// for the marker). Prices are stored in hundredths, the quantity as the count minus one. What is
// shown and written is decided by PersonalRules (personal_rules.h), checked without a window.
//
// The sheet owns the page; the page keeps a reference to the sheet, which outlives it.
#include <ctime>
#include <memory>
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"
#include "vlmimg/auto_combo_box.h"

class QComboBox;
class QLineEdit;

namespace vlmapi {

class CDiscPropSheet;
class ILookupValueProvider;

inline constexpr plat::UINT IDD_PERSONAL_PAGE = 557;

// Fields of the page.
inline constexpr plat::DWORD kFieldGenre = 0xAD003362;
inline constexpr plat::DWORD kFieldSecondGenre = 0xAD003363;
inline constexpr plat::DWORD kFieldCatalogNumber = 0xEF1AD35F;
inline constexpr plat::DWORD kFieldPrice = 0x05E7F753;
inline constexpr plat::DWORD kFieldOrigPrice = 0xE1DDE8A3;
inline constexpr plat::DWORD kFieldStore = 0x061F750D;
inline constexpr plat::DWORD kFieldLocation = 0x7216F2F9;
inline constexpr plat::DWORD kFieldStatus = 0x14197ED0;
inline constexpr plat::DWORD kFieldCondition = 0xA60A6830;
inline constexpr plat::DWORD kFieldBorrower = 0x5BB32092;
inline constexpr plat::DWORD kFieldQuantity = 0xD97E75DF;    // the count held minus one
inline constexpr plat::DWORD kFieldDateChanged = 0x7EFE5974; // seconds; shown only
inline constexpr plat::DWORD kFieldLentOut = 0xEDBD6513;     // a packed date
inline constexpr plat::DWORD kFieldReturned = 0xCCA3AF12;    // a packed date
inline constexpr plat::DWORD kFieldRatingDate = 0xC2E5EE24;  // seconds of the last rating change

// Controls of the page.
inline constexpr int IDC_PERSONAL_GENRE = 2337;
inline constexpr int IDC_PERSONAL_GENRE2 = 2338;
inline constexpr int IDC_PERSONAL_NUMBER = 2366;
inline constexpr int IDC_PERSONAL_NUMBERING = 1052;
inline constexpr int IDC_PERSONAL_PRICE = 2368;
inline constexpr int IDC_PERSONAL_ORIGPRICE = 3369;
inline constexpr int IDC_PERSONAL_STORE = 3391;
inline constexpr int IDC_PERSONAL_LOCATION = 1051;
inline constexpr int IDC_PERSONAL_STATUS = 2389;
inline constexpr int IDC_PERSONAL_CONDITION = 1089;
inline constexpr int IDC_PERSONAL_BORROWER = 3392;
inline constexpr int IDC_PERSONAL_QUANTITY = 1117;
inline constexpr int IDC_PERSONAL_QUANTITY_SPIN = 1116;
inline constexpr int IDC_PERSONAL_DATE_ADDED = 2367;
inline constexpr int IDC_PERSONAL_DATE_CHANGED = 3372;
inline constexpr int IDC_PERSONAL_LENT_OUT = 3370;
inline constexpr int IDC_PERSONAL_RETURNED = 3371;
inline constexpr int IDC_PERSONAL_RATING = 3272;
inline constexpr int IDC_PERSONAL_RATING_DATE = 1109;

// Menu 203, position 13: the numbering button's menu.
inline constexpr plat::UINT IDR_PERSONAL_MENUS = 203;
inline constexpr int kNumberingSubMenu = 13;
inline constexpr plat::UINT ID_ASSIGN_CATALOG_NUMBER = 40035;

// Texts of the language library.
inline constexpr plat::UINT IDS_RATED_ON = 6232;          // "%1" the date of the rating
inline constexpr plat::UINT IDS_QUANTITY_INVALID = 6276;
inline constexpr plat::UINT IDS_PRICE_INVALID = 55720;

// A genre box: its list is filled with the stored genres the first time it drops down, through the
// sheet's lookup provider; the drop-down is measured again once after that.
class VLMAPI_API CGenreComboBox : public vlmimg::CAutoComboBox {
 public:
  static constexpr plat::DWORD kFilledBit = 0x2;

  explicit CGenreComboBox(ILookupValueProvider* provider);
  // An editable combo box under `parent`, attached, that fills itself before its list shows.
  QComboBox* Create(QWidget* parent);
  // Adds the genres once; TRUE when values were added.
  plat::BOOL FillOnce();
  // TRUE once after a fill added values, so that the drop-down is measured again.
  plat::BOOL HasItemsChanged() const override;

 private:
  ILookupValueProvider* provider_;
  mutable bool changed_ = false;
};

class VLMAPI_API CPersonalPage : public CVPropertyPage {
 public:
  explicit CPersonalPage(CDiscPropSheet& sheet);
  ~CPersonalPage() override;
  CPersonalPage(const CPersonalPage&) = delete;
  CPersonalPage& operator=(const CPersonalPage&) = delete;

  plat::BOOL OnApply() override;
  // TRUE while several records or tracks are edited, so that a changed control follows the
  // marker's colour.
  plat::BOOL OnFieldChanged(QWidget* control, plat::UINT controlId) override;
  // Before the page is made: what it would show from the edit set.
  plat::BOOL HasContent() override;

  // Whether the numbering menu offers its command now.
  bool NumberingOffered() const;
  // Runs the numbering menu's command as if chosen there: the next free number into the catalog
  // number box, unless the catalog has none to give. The focus goes to the box either way.
  void OnAssignNumber();
  // Opens the numbering menu at the button and runs what is chosen; answers the command.
  plat::UINT ShowNumberingMenu();

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnWidgetDestroying() override;

 private:
  struct Controls;
  struct Values;
  void BuildLayout();
  void ReadValues();
  void SetUpListsOnce();
  void ShowRating();
  void ValidateOnSave(plat::DataExchange& dx);
  void WriteRating();
  void StepQuantity(int delta);
  void RecolourMarker(int id);
  QLineEdit* TextEditOf(int id) const;
  bool Several() const;

  CDiscPropSheet& sheet_;
  std::unique_ptr<Controls> controls_;
  std::unique_ptr<Values> values_;
  bool listsFilled_ = false;
  int loadedRatingItem_ = -1;
};

}  // namespace vlmapi
