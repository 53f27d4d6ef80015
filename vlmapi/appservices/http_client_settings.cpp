// The network settings block and its loader.
#include "vlmapi/http_client_settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "appservices/api_log.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/version_info.h"

namespace vlmapi {

// Fills the block in stages and returns at the first setting that ends the matter: a preconfigured
// proxy, or no proxy at all. On those returns the proxy text keeps what the caller had in it. Null
// settings give the default 1 for the preconfigured proxy and so stop there.
void LoadHttpClientSettings(CSettingsRecord* settings, HttpClientSettings* out) {
  if (!out) return;
  const vlmimg::CVersionInfo version;  // the running program
  std::snprintf(out->userAgent, sizeof out->userAgent, "Velmorin %u.%u", version.GetMajorVersion(),
                version.GetMinorVersion());

  const auto readInt = [settings](const char* key, int defaultValue) {
    return settings ? settings->GetSettingInt(kInternetSection, key, defaultValue) : defaultValue;
  };
  out->preconfiguredProxy = readInt(kPreconfigProxyKey, 1);
  if (out->preconfiguredProxy != 0) return;
  out->useProxy = readInt(kUseProxyKey, 0);
  if (out->useProxy == 0) return;

  std::string proxy;
  if (settings) settings->GetSettingString(&proxy, kInternetSection, kProxyAddressKey, "");
  if (proxy.empty()) {
    out->useProxy = 0;
    return;
  }
  const int port = readInt(kProxyPortKey, 80);
  // Port 80 is left off: "cache" with port 8080 gives "cache:8080", with port 80 just "cache".
  if (port != 80) proxy += ":" + std::to_string(port);
  if (proxy.size() >= sizeof out->proxy) {
    // A cut address would send every request to some other host.
    qCWarning(lcApi) << "proxy not used: the address" << proxy.size() << "characters long, at most"
                     << sizeof out->proxy - 1 << "fit";
    out->useProxy = 0;
    out->proxy[0] = '\0';
    return;
  }
  // The size check above left room for the null, which the + 1 copies.
  std::memcpy(out->proxy, proxy.c_str(), proxy.size() + 1);
}

}  // namespace vlmapi
