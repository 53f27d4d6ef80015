#pragma once
// Asks for the user's e-mail address (needed before a CDDB submission), refusing text without a
// usable "@" and the placeholder address that the e-mail setting starts with.
#include <string>

#include "plat/ui/dialog.h"
#include "vlmapi/export.h"

namespace vlmapi {

// The e-mail setting's default: a placeholder that no real submission may carry.
inline constexpr const char kDefaultEmailAddress[] = "your.name@example.com";

inline constexpr plat::UINT IDD_EMAIL = 554;
inline constexpr int IDC_EMAIL_ADDRESS = 2287;
inline constexpr plat::UINT IDS_NOT_AN_EMAIL_ADDRESS = 5019;
inline constexpr plat::UINT IDS_DEFAULT_EMAIL_ADDRESS = 5165;

enum class EmailCheck { Ok, NotAnAddress, DefaultAddress };
// An address needs an "@" with text before and after it (the first "@" is neither the first nor
// the last character) and must not be kDefaultEmailAddress (exact comparison).
VLMAPI_API EmailCheck CheckEmailAddress(const std::string& address);

class VLMAPI_API CEmailDlg : public plat::Dialog {
 public:
  explicit CEmailDlg(QWidget* parent);
  ~CEmailDlg() override;

  std::string address;  // blanks around the typed text are dropped on OK

 protected:
  void CreateControls() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnOK() override;
};

}  // namespace vlmapi
