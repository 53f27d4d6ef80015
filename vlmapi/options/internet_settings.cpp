// The CDDB and internet settings as the page edits them, and the checks of what the user typed.
#include <algorithm>
#include <cctype>
#include <utility>

#include "vlmapi/cddb_lookup.h"
#include "vlmapi/cddb_submit.h"
#include "vlmapi/email_dlg.h"
#include "vlmapi/http_client_settings.h"
#include "vlmapi/internet_prefs_page.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {
namespace {

// The default server first: it is the one the lookup uses while the catalog names none. Only
// servers that still answer are offered; the rows without one stay empty and are not listed (a
// user who picked a closed server would get nothing but failures).
constexpr const char* kCddbServers[kCddbServerCount] = {kDefaultCddbServer, "", "", "", "", "", "",
                                                        "",                 "", "", "", ""};

// The ports a connection can use.
constexpr plat::UINT kMinPort = 1;
constexpr plat::UINT kMaxPort = 65535;

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool HasBlank(const std::string& text) { return text.find(' ') != std::string::npos; }

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Reads and writes one key in the section, whatever its type.
struct InternetKeys {
  CSettingsRecord* settings;

  void Read(const char* key, int* value) const { *value = settings->GetSettingInt(kInternetSection, key, *value); }
  void Read(const char* key, plat::UINT* value) const {
    *value = static_cast<plat::UINT>(settings->GetSettingInt(kInternetSection, key, static_cast<int>(*value)));
  }
  void Read(const char* key, std::string* value) const {
    const std::string fallback = *value;
    settings->GetSettingString(value, kInternetSection, key, fallback.c_str());
  }
  void Write(const char* key, int value) const { settings->SetSettingInt(kInternetSection, key, value); }
  void Write(const char* key, plat::UINT value) const {
    settings->SetSettingInt(kInternetSection, key, static_cast<int>(value));
  }
  void Write(const char* key, const std::string& value) const {
    settings->SetSettingString(kInternetSection, key, value.c_str());
  }
};

// Every key with its member in each of the records given (one to read, two to compare).
template <class Visit, class... Records>
void ForEachKey(Visit&& visit, Records&... s) {
  visit(kPreconfigProxyKey, s.preconfiguredProxy...);
  visit(kUseProxyKey, s.useProxy...);
  visit(kProxyAddressKey, s.proxyHost...);
  visit(kProxyPortKey, s.proxyPort...);
  visit(kCddbProtocolKey, s.lookupProtocol...);
  visit(kCddbServerKey, s.cddbServer...);
  visit(kCddbPortKey, s.cddbPort...);
  visit(kSubmitProtocolKey, s.submitProtocol...);
  visit(kSmtpServerKey, s.smtpServer...);
  visit(kSmtpPortKey, s.smtpPort...);
  visit(kSmtpSubmitAddressKey, s.submitAddress...);
  visit(kProtoLevel5Key, s.protoLevel5...);
  visit(kCddbEmailKey, s.email...);
  visit(kConfirmDataKey, s.confirmData...);
  visit(kFuzzyEventKey, s.fuzzyEvent...);
  visit(kNewCdActionKey, s.newCdAction...);
  visit(kCddbUrlKey, s.lookupUrl...);
  visit(kSubmitUrlKey, s.submitUrl...);
  visit(kUseCdTextKey, s.useCdText...);
}

}  // namespace

const char* const* CddbServerTable() { return kCddbServers; }

std::string CddbLookupUrlOf(const char* host) { return std::string("http://") + host + "/~cddb/cddb.cgi"; }
std::string CddbSubmitUrlOf(const char* host) { return std::string("http://") + host + "/~cddb/submit.cgi"; }

InternetSettings::InternetSettings()
    : cddbServer(kDefaultCddbServer),
      email(kDefaultEmailAddress),
      lookupUrl(CddbLookupUrlOf(kDefaultCddbServer)),
      submitUrl(CddbSubmitUrlOf(kDefaultCddbServer)) {}

void LoadInternetSettings(CSettingsRecord* settings, InternetSettings* out) {
  if (!out) return;
  *out = InternetSettings();
  if (!settings) return;
  const InternetKeys keys{settings};
  ForEachKey([&](const char* key, auto& value) { keys.Read(key, &value); }, *out);
  // A port no connection can use reads as its default: the advanced dialog refuses an OK over a
  // port out of range, and the user would be told about a field they never touched (and may not
  // even be able to edit while its transport is off).
  const InternetSettings defaults;
  for (auto [port, fallback] : {std::pair{&out->proxyPort, defaults.proxyPort}, std::pair{&out->cddbPort, defaults.cddbPort},
                                std::pair{&out->smtpPort, defaults.smtpPort}}) {
    if (*port < kMinPort || *port > kMaxPort) *port = fallback;
  }
}

int SaveInternetSettings(CSettingsRecord* settings, const InternetSettings& values, const InternetSettings& loaded) {
  if (!settings) return 0;
  const InternetKeys keys{settings};
  int written = 0;
  ForEachKey(
      [&](const char* key, const auto& now, const auto& before) {
        if (now == before) return;
        keys.Write(key, now);
        ++written;
      },
      values, loaded);
  return written;
}

std::string TrimTypedText(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

plat::UINT CheckEmailAddressText(const std::string& text) {
  if (text.find('@') == std::string::npos) return IDS_NEED_EMAIL_ADDRESS;
  if (!IsSafeMailAddress(text.c_str()) || HasControlCharacter(text)) return IDS_UNSAFE_MAIL_ADDRESS;
  return 0;
}

plat::UINT CheckServerUrl(const std::string& text) {
  if (HasControlCharacter(text) || HasBlank(text)) return IDS_BAD_SERVER_URL;
  std::size_t hostStart;
  if (StartsWithNoCase(text, "http://")) {
    hostStart = 7;
  } else if (StartsWithNoCase(text, "https://")) {
    hostStart = 8;
  } else {
    return IDS_BAD_SERVER_URL;
  }
  if (hostStart >= text.size() || text[hostStart] == '/') return IDS_BAD_SERVER_URL;
  return 0;
}

plat::UINT CheckHostName(const std::string& text) {
  return HasControlCharacter(text) || HasBlank(text) ? IDS_BAD_HOST_NAME : 0;
}

plat::UINT CheckProxyHost(const std::string& text) {
  // The credentials question comes first: a typed "user:secret@host" must never be stored.
  if (text.find('@') != std::string::npos) return IDS_PROXY_WITH_CREDENTIALS;
  if (const plat::UINT problem = CheckHostName(text)) return problem;
  return text.size() > kMaxProxyHostLength ? IDS_HOST_NAME_TOO_LONG : 0;
}

}  // namespace vlmapi
