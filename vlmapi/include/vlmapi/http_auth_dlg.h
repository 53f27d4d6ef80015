#pragma once
// The question a server or proxy that wants credentials puts to the user: who asks (host, realm),
// a user name and a password. The request engine shows it through InstallHttpQuestionDialog; the
// password field never shows what is typed.
#include <string>

#include "plat/ui/dialog.h"
#include "vlmapi/export.h"
#include "vlmapi/http_request.h"

namespace vlmapi {

inline constexpr int IDC_HTTP_AUTH_TEXT = 1001;
inline constexpr int IDC_HTTP_AUTH_USER = 1002;
inline constexpr int IDC_HTTP_AUTH_PASSWORD = 1003;

// The sentence above the fields: who asks, and for which realm when it named one.
VLMAPI_API std::string HttpQuestionText(const HttpQuestion& question);

class VLMAPI_API CHttpAuthDlg : public plat::Dialog {
 public:
  CHttpAuthDlg(const HttpQuestion& question, QWidget* parent);
  ~CHttpAuthDlg() override;

  std::string user;  // offered from the question; the typed one after IDOK
  std::string password;

  // The dialog's answer: FORCE_RETRY with the fields after IDOK, else ERROR_CANCELLED.
  HttpAnswer Run();

 protected:
  void CreateControls() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  HttpQuestion question_;
};

}  // namespace vlmapi
