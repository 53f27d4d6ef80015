#pragma once
// The CDDB and internet page of the preferences: the lookup and submission addresses, the user's
// e-mail address, how inexact matches are settled, what happens to a new disc without data, and,
// through CCddbAdvancedDlg, the protocols, servers, ports and proxy. It edits section "internet2"
// of the catalog's settings, which the player's lookup and submission drivers and
// LoadHttpClientSettings read.
//
// InternetSettings is the page's model: what it loads, what it checks and what it writes, without
// a window. The page writes a key only when its value differs from the one loaded, so an applied
// page without changes leaves the settings record untouched, and Cancel writes nothing.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

namespace vlmimg {
class CAutoComboBox;
}

namespace vlmapi {

class CSettingsRecord;
class CCddbAdvancedDlg;

inline constexpr plat::UINT IDD_INTERNET_PREFS_PAGE = 542;

// Controls of the page.
inline constexpr int IDC_INTERNET_ADVANCED = 2228;
inline constexpr int IDC_INTERNET_EMAIL = 2287;
inline constexpr int IDC_INTERNET_CONFIRM_DATA = 2254;
inline constexpr int IDC_INTERNET_USE_CDTEXT = 2255;
inline constexpr int IDC_INTERNET_LOOKUP_URL = 2298;
inline constexpr int IDC_INTERNET_SUBMIT_URL = 2299;
// The radio groups, in the order of their values.
inline constexpr int kFuzzyEventRadios[] = {2295, 2294, 2296};
inline constexpr int kNewCdActionRadios[] = {2301, 2302, 2293, 2303};

// Messages.
inline constexpr plat::UINT IDS_NEED_CDDBP_SERVER = 5018;
inline constexpr plat::UINT IDS_NEED_EMAIL_ADDRESS = 5019;
inline constexpr plat::UINT IDS_NEED_SMTP_SERVER = 5020;
inline constexpr plat::UINT IDS_NEED_PROXY_HOST = 5025;
inline constexpr plat::UINT IDS_UNSAFE_MAIL_ADDRESS = 42545;
inline constexpr plat::UINT IDS_BAD_SERVER_URL = 42546;
inline constexpr plat::UINT IDS_BAD_HOST_NAME = 42547;
inline constexpr plat::UINT IDS_PROXY_WITH_CREDENTIALS = 42548;
inline constexpr plat::UINT IDS_HOST_NAME_TOO_LONG = 42549;  // %1 the most characters

// Keys of section "internet2" that only the page and the player's drivers share (the lookup's
// and the proxy's keys are in cddb_lookup.h and http_client_settings.h).
inline constexpr char kSubmitProtocolKey[] = "submit_proto";
inline constexpr char kSubmitUrlKey[] = "submit_url";
inline constexpr char kSmtpServerKey[] = "smtp_server";
inline constexpr char kSmtpPortKey[] = "smtp_server_port";
inline constexpr char kSmtpSubmitAddressKey[] = "smtp_submit_address";
inline constexpr char kProtoLevel5Key[] = "enable_proto_5";
inline constexpr char kConfirmDataKey[] = "ConfirmData";
inline constexpr char kUseCdTextKey[] = "UseCDText2";
inline constexpr char kFuzzyEventKey[] = "FuzzyEvent";
inline constexpr char kNewCdActionKey[] = "NewCDAction";

// The CDDB servers the page offers, the default server first; a row without a server is "" and
// is not offered.
inline constexpr int kCddbServerCount = 12;
VLMAPI_API const char* const* CddbServerTable();
// "http://<host>/~cddb/cddb.cgi" and "http://<host>/~cddb/submit.cgi".
VLMAPI_API std::string CddbLookupUrlOf(const char* host);
VLMAPI_API std::string CddbSubmitUrlOf(const char* host);

// The longest proxy host the network settings block can carry with a ":" and a five-digit port.
inline constexpr std::size_t kMaxProxyHostLength = 121;

// Every key the page edits, with the defaults of a catalog that has none of them stored.
struct VLMAPI_API InternetSettings {
  int preconfiguredProxy = 1;  // preconfig_http_proxy
  int useProxy = 0;            // use_http_proxy
  std::string proxyHost;       // http_proxy_address
  plat::UINT proxyPort = 80;   // http_proxy_port
  int lookupProtocol = 0;      // protocol: 0 HTTP, 1 cddbp
  std::string cddbServer;      // cddb_server
  plat::UINT cddbPort = 8880;  // cddb_port
  int submitProtocol = 0;      // submit_proto: 0 HTTP, 1 SMTP
  std::string smtpServer;      // smtp_server
  plat::UINT smtpPort = 25;    // smtp_server_port
  std::string submitAddress;   // smtp_submit_address: none until the user names one, as the drivers read it
  int protoLevel5 = 1;         // enable_proto_5
  std::string email;           // email_address: the placeholder that a submission asks to replace
  int confirmData = 0;         // ConfirmData
  int fuzzyEvent = 0;          // FuzzyEvent: 0 ask, 1 take a single match, 2 also one artist's matches
  int newCdAction = 3;         // NewCDAction: 0 look up, 1 disc sheet, 2 nothing, 3 ask
  std::string lookupUrl;       // acquire_url
  std::string submitUrl;       // submit_url
  int useCdText = 1;           // UseCDText2

  InternetSettings();  // the defaults, with the default server's addresses
  bool operator==(const InternetSettings&) const = default;
};

// Reads every key (missing keys and a null record give the defaults).
VLMAPI_API void LoadInternetSettings(CSettingsRecord* settings, InternetSettings* out);
// Writes the keys whose values differ from `loaded`; answers how many were written.
VLMAPI_API int SaveInternetSettings(CSettingsRecord* settings, const InternetSettings& values,
                                    const InternetSettings& loaded);

// Checks of what the user typed; each answers 0 or the id of the message that says what is wrong.
// The e-mail address: an "@" somewhere (IDS_NEED_EMAIL_ADDRESS), and nothing that could end or
// add a mail command or header: no line breaks or other control characters, blanks, quotes or
// angle brackets (IDS_UNSAFE_MAIL_ADDRESS). The submission address of the SMTP recipient is
// checked the same way by the advanced dialog.
VLMAPI_API plat::UINT CheckEmailAddressText(const std::string& text);
// A lookup or submission address: http:// or https:// (any case) with a host, and no blanks or
// control characters (IDS_BAD_SERVER_URL).
VLMAPI_API plat::UINT CheckServerUrl(const std::string& text);
// A server's host name: no blanks or control characters (IDS_BAD_HOST_NAME). Empty passes (the
// callers that need one say so themselves).
VLMAPI_API plat::UINT CheckHostName(const std::string& text);
// The proxy's host: as CheckHostName, no user name or password ("@": IDS_PROXY_WITH_CREDENTIALS,
// since the settings are no place for a password and the request asks for one when the proxy
// wants it), and at most kMaxProxyHostLength bytes (IDS_HOST_NAME_TOO_LONG).
VLMAPI_API plat::UINT CheckProxyHost(const std::string& text);
// Blanks and tabs around a typed text dropped (line breaks stay, for the checks to see).
VLMAPI_API std::string TrimTypedText(const std::string& text);

class VLMAPI_API CInternetPrefsPage : public CVPropertyPage {
 public:
  // The settings record is the caller's and outlives the page.
  explicit CInternetPrefsPage(CSettingsRecord* settings);
  ~CInternetPrefsPage() override;

  // What the page holds now (the controls' values as last exchanged, the advanced values as last
  // taken from the dialog).
  const InternetSettings& Values() const { return values_; }

  // Runs the advanced dialog over the page's values; the default runs it modally. Tests and hosts
  // may replace the run (the dialog is set up and read back by the page either way).
  using AdvancedRunner = std::function<plat::INT_PTR(CCddbAdvancedDlg& dialog)>;
  void SetAdvancedRunner(AdvancedRunner runner) { advancedRunner_ = std::move(runner); }
  // The advanced button: the dialog over a copy of the page's values, taken back on OK.
  void OnAdvanced();

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  plat::BOOL OnSetActive() override;
  plat::BOOL OnApply() override;
  void OnWidgetDestroying() override;

 private:
  void MarkModified();
  void EnableUrlCombos();
  bool LooksUpOverHttp() const;
  bool SubmitsOverHttp() const;

  // The three ports: the member, its key, whether the user typed in its field since the last
  // write, and what the settings hold (a port out of range loads as its default).
  struct PortState {
    plat::UINT InternetSettings::*member;
    const char* key;
    bool typed = false;
    int stored = 0;
  };
  void ReadStoredPorts();

  CSettingsRecord* settings_;
  InternetSettings values_;
  InternetSettings loaded_;
  std::array<PortState, 3> ports_;
  std::unique_ptr<vlmimg::CAutoComboBox> lookupUrlCombo_;
  std::unique_ptr<vlmimg::CAutoComboBox> submitUrlCombo_;
  AdvancedRunner advancedRunner_;
  int loading_ = 0;
};

}  // namespace vlmapi
