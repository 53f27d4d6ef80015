#pragma once
// The advanced dialog of the CDDB and internet page: the proxy, the lookup protocol with the
// cddbp server and port, the submission transport with the mail server, its port and the
// recipient, and whether submissions carry the year and genre. The page copies its values in
// before DoModal and takes them back after OK; Cancel leaves them.
//
// The enabling of the controls and the checks on OK are CddbAdvancedRules, testable without a
// window.
#include <memory>
#include <string>

#include "plat/ui/dialog.h"
#include "vlmapi/export.h"

namespace vlmimg {
class CAutoComboBox;
}

namespace vlmapi {

inline constexpr plat::UINT IDD_CDDB_ADVANCED = 543;

inline constexpr int IDC_ADV_PRECONFIG_PROXY = 2237;
inline constexpr int IDC_ADV_USE_PROXY = 2279;
inline constexpr int IDC_ADV_PROXY_PORT = 2277;
inline constexpr int IDC_ADV_PROXY_HOST = 2304;
inline constexpr int IDC_ADV_PROXY_PORT_LABEL = 2308;
inline constexpr int IDC_ADV_PROXY_HOST_LABEL = 2309;
inline constexpr int IDC_ADV_USE_CDDBP = 2288;
inline constexpr int IDC_ADV_CDDBP_SERVER = 2307;
inline constexpr int IDC_ADV_CDDBP_PORT = 2278;
inline constexpr int IDC_ADV_CDDBP_SERVER_LABEL = 2310;
inline constexpr int IDC_ADV_CDDBP_PORT_LABEL = 2311;
inline constexpr int IDC_ADV_USE_SMTP = 2289;
inline constexpr int IDC_ADV_SMTP_SERVER = 2300;
inline constexpr int IDC_ADV_SMTP_PORT = 2292;
inline constexpr int IDC_ADV_SUBMIT_ADDRESS = 2333;
inline constexpr int IDC_ADV_SMTP_SERVER_LABEL = 2312;
inline constexpr int IDC_ADV_SMTP_PORT_LABEL = 2313;
inline constexpr int IDC_ADV_SUBMIT_ADDRESS_LABEL = 2334;
inline constexpr int IDC_ADV_PROTO_LEVEL5 = 2246;

// Which controls the three check boxes enable.
struct CddbAdvancedEnabling {
  bool useProxyBox = false;      // 2279
  bool useProxyChecked = false;  // 2279 stays checked
  bool proxyFields = false;      // 2277, 2304, 2308, 2309
  bool cddbpFields = false;      // 2307, 2278, 2310, 2311
  bool smtpFields = false;       // 2300, 2292, 2333, 2312, 2313, 2334
  bool operator==(const CddbAdvancedEnabling&) const = default;
};

// A problem found on OK: the message (a string id, its text formatted already) and the control
// that gets the focus.
struct CddbAdvancedProblem {
  std::string message;
  int controlId = 0;
};

struct VLMAPI_API CddbAdvancedRules {
  // The preconfigured-proxy box clears and disables the own-proxy box; the proxy's fields follow
  // the own-proxy box; the server fields follow their protocol's box.
  static CddbAdvancedEnabling Enabling(bool preconfigured, bool useProxy, bool cddbp, bool smtp);
  // A typed port: a number from 1 to 65535, else the framework's range message.
  static bool ParsePort(const std::string& text, plat::UINT* port);
  static std::string PortMessage();
  // The checks after the ports, in this order, the first failure answered: the proxy host (needed
  // with the own proxy, never a user name or password), the mail server and then the recipient
  // (needed with SMTP), the cddbp server (needed with cddbp); the host names and the recipient
  // also as the page's checks say. Texts are taken as typed (trimmed). Empty message: all well.
  static CddbAdvancedProblem Check(bool useProxy, const std::string& proxyHost, bool smtp,
                                   const std::string& smtpServer, const std::string& submitAddress, bool cddbp,
                                   const std::string& cddbpServer);
};

class VLMAPI_API CCddbAdvancedDlg : public plat::Dialog {
 public:
  explicit CCddbAdvancedDlg(QWidget* parent);
  ~CCddbAdvancedDlg() override;

  // In before DoModal, out after IDOK.
  plat::UINT proxyPort = 0;
  std::string proxyHost;
  plat::BOOL useProxy = plat::FALSE;
  plat::BOOL useCddbp = plat::FALSE;
  std::string cddbpServer;
  plat::UINT cddbpPort = 0;
  plat::BOOL useSmtp = plat::FALSE;
  std::string smtpServer;
  plat::UINT smtpPort = 0;
  plat::BOOL usePreconfiguredProxy = plat::FALSE;
  std::string submitAddress;
  plat::BOOL protoLevel5 = plat::FALSE;
  // Out: whether the user changed each port's field (a port stored out of range shows as its
  // default, so a port typed back to what showed still differs from what is stored).
  bool proxyPortTyped = false;
  bool cddbpPortTyped = false;
  bool smtpPortTyped = false;

  // Runs the three enabling rules on the controls as they are.
  void ApplyEnabling();

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnWidgetDestroying() override;

 private:
  std::unique_ptr<vlmimg::CAutoComboBox> serverCombo_;
  // While the dialog fills its own fields, their change notices are not the user's.
  int filling_ = 0;
};

}  // namespace vlmapi
