#pragma once
// The small shared dialogs: a fixed notice, the collection-service sign-in, the properties of one
// custom field, a message dialog with four text slots, a free text and a date, a one-line text
// entry with the article mover, and the choice of what to do with a new CD.
//
// Each is built by the caller, filled through its public members, run with DoModal and read back
// after IDOK. The decisions (text substitution, validation, which option boxes show) are in the
// plain functions beside each class, which the dialogs apply and the tests check headless.
#include <array>
#include <memory>
#include <string>

#include "plat/ui/dialog.h"
#include "vlmapi/export.h"

namespace vlmimg {
class CHyperLink;
}

namespace vlmapi {

class CDateComboBox;

// --- Notice -----------------------------------------------------------------------------------
inline constexpr plat::UINT IDD_NOTICE = 626;
inline constexpr int IDC_NOTICE_ICON = 2629;
inline constexpr int IDC_MESSAGE_TEXT = 2290;  // the text of the notice and of the message dialog
inline constexpr plat::UINT IDS_NOTICE_TEXT = 5749;

class VLMAPI_API CNoticeDlg : public plat::Dialog {
 public:
  explicit CNoticeDlg(QWidget* parent);
  ~CNoticeDlg() override;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
};

// --- Collection-service sign-in -----------------------------------------------------------------
inline constexpr plat::UINT IDD_SERVICE_SIGN_IN = 124;
inline constexpr int IDC_SIGN_UP_LINK = 1103;
inline constexpr int IDC_ACCOUNT_NAME = 1105;
inline constexpr int IDC_PASSWORD = 1104;
inline constexpr plat::UINT IDS_SIGN_IN_INCOMPLETE = 6102;

// The sign-up page on the service's web host: "https://<host>/register"; a host that already
// names its scheme ("http://127.0.0.1:8080") keeps it. Empty for an empty host.
VLMAPI_API std::string ServiceSignUpUrl(const std::string& host);
// The control that must be filled first: the account name, then the password; 0 when both are.
VLMAPI_API int FirstEmptySignInField(const std::string& accountName, const std::string& password);

class VLMAPI_API CServiceSignInDlg : public plat::Dialog {
 public:
  explicit CServiceSignInDlg(QWidget* parent);
  ~CServiceSignInDlg() override;

  std::string accountName;
  std::string password;  // never logged

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnOK() override;

 private:
  std::unique_ptr<vlmimg::CHyperLink> link_;
};

// --- Custom field properties --------------------------------------------------------------------
inline constexpr plat::UINT IDD_CUSTOM_FIELD = 108;
inline constexpr int IDC_FIELD_LABEL = 2213;
inline constexpr int IDC_FIELD_OPTION1 = 1012;  // editable for tracks
inline constexpr int IDC_FIELD_OPTION2 = 1039;  // text fields: offer a drop-down list of values
inline constexpr int IDC_FIELD_OPTION3 = 1055;  // dates: ranges allowed
inline constexpr int IDC_FIELD_OPTION4 = 2621;  // dates: the calendar's extra button
inline constexpr int IDC_FIELD_OPTION5 = 1056;  // dates: a full date is required

enum class CustomFieldKind : int { Text = 0, CheckBox = 1, Memo = 2, Date = 3 };

struct CustomFieldBoxState {
  int id = 0;
  bool visible = true;
  bool enabled = true;
  bool operator==(const CustomFieldBoxState&) const = default;
};
// The five option boxes for a field kind, in the order option 1 to option 5.
VLMAPI_API std::array<CustomFieldBoxState, 5> CustomFieldBoxes(int fieldKind);
// The options after the user ticked (or cleared) one box: ranges exclude the extra button and
// the full-date requirement. options[i] is option i + 1.
VLMAPI_API void ApplyCustomFieldTick(std::array<plat::BOOL, 5>& options, int tickedId);

class VLMAPI_API CCustomFieldDlg : public plat::Dialog {
 public:
  explicit CCustomFieldDlg(QWidget* parent);
  ~CCustomFieldDlg() override;

  plat::BOOL option2 = plat::FALSE;
  std::string label;
  plat::BOOL option1 = plat::FALSE;
  plat::BOOL option3 = plat::FALSE;
  plat::BOOL option4 = plat::FALSE;
  plat::BOOL option5 = plat::FALSE;
  int fieldKind = 0;  // a CustomFieldKind

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  void OnOptionClicked(int id);
};

// --- Message dialog -----------------------------------------------------------------------------
inline constexpr plat::UINT IDD_MESSAGE = 625;
inline constexpr int IDC_MESSAGE_EDIT = 2626;
inline constexpr int IDC_MESSAGE_DATE = 2627;
inline constexpr int IDC_MESSAGE_ICON = 2628;
inline constexpr int IDC_MESSAGE_EXTRA = 2391;  // ends the dialog with the result 2391
inline constexpr plat::UINT IDS_MESSAGE_CALENDAR_TITLE = 5762;

// Replaces "%1" to "%4" by the four texts in one pass from left to right: substituted text is not
// looked at again, and any other "%" stays as it is.
VLMAPI_API std::string SubstituteMarkers(const std::string& text, const std::array<std::string, 4>& values);

class VLMAPI_API CMessageDlg : public plat::Dialog {
 public:
  explicit CMessageDlg(QWidget* parent);
  ~CMessageDlg() override;

  std::string text;               // the free text (edit 2626)
  plat::DWORD date = 0;           // a packed date (the date combo)
  std::array<std::string, 4> substitutions;  // for "%1" to "%4" in the message
  plat::DWORD dateComboFlags = 0;
  // The message above the edit, with its markers, and the extra button's caption: string ids of
  // the language library (an extra-button id of 0 hides the button).
  plat::UINT messageId;
  plat::UINT extraButtonId;

  CDateComboBox* DateCombo() const { return dateCombo_.get(); }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  std::unique_ptr<CDateComboBox> dateCombo_;
};

// --- Text entry ---------------------------------------------------------------------------------
inline constexpr plat::UINT IDD_TEXT_ENTRY = 119;
inline constexpr int IDC_TEXT_ENTRY_EDIT = 2291;
inline constexpr int IDC_TEXT_ENTRY_TOGGLE = 2249;

class VLMAPI_API CTextEntryDlg : public plat::Dialog {
 public:
  explicit CTextEntryDlg(QWidget* parent);
  ~CTextEntryDlg() override;

  std::string text;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
};

// --- New CD -------------------------------------------------------------------------------------
inline constexpr plat::UINT IDD_NEW_CD_ACTION = 539;
inline constexpr int IDC_NEW_CD_LOOKUP = 2414;      // choice 0: look the disc up
inline constexpr int IDC_NEW_CD_PROPERTIES = 2415;  // choice 1: open the disc's properties
inline constexpr int IDC_NEW_CD_REMEMBER = 2248;

class VLMAPI_API CNewCdActionDlg : public plat::Dialog {
 public:
  explicit CNewCdActionDlg(QWidget* parent);
  ~CNewCdActionDlg() override;

  int choice = 0;
  plat::BOOL remember = plat::FALSE;

 protected:
  void CreateControls() override;
  void DoDataExchange(plat::DataExchange& dx) override;
};

}  // namespace vlmapi
