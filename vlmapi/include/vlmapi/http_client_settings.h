#pragma once
// The network settings block that every online worker receives, and its loader from the settings
// record (section "internet2").
#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

class CSettingsRecord;

// A plain record that other records embed: keep its layout. Every field starts at zero, so a
// record that the loader never filled sends no proxy and no User-Agent rather than old memory.
struct HttpClientSettings {
  int preconfiguredProxy = 0;  // non-zero: use the system's proxy settings
  int useProxy = 0;            // non-zero: use `proxy`
  char proxy[128] = {};        // the proxy host, or host:port; zero-terminated
  char userAgent[64] = {};     // "Velmorin <major>.<minor>"; zero-terminated
};
static_assert(sizeof(HttpClientSettings) == 200);

// Setting keys of section "internet2".
inline constexpr char kInternetSection[] = "internet2";
inline constexpr char kPreconfigProxyKey[] = "preconfig_http_proxy";  // default 1
inline constexpr char kUseProxyKey[] = "use_http_proxy";              // default 0
inline constexpr char kProxyAddressKey[] = "http_proxy_address";      // default ""
inline constexpr char kProxyPortKey[] = "http_proxy_port";            // default 80

// userAgent from the running program's product version. Then, unless the preconfigured proxy is
// chosen: useProxy, and with it the proxy address with ":" and the port appended when the port is
// not 80. useProxy and proxy keep what the caller put there when the preconfigured proxy is chosen
// or useProxy is 0. An empty address turns useProxy off; so does an address (with its port) that
// does not fit `proxy`, which is logged on vlm.api instead of being cut short. A null settings
// record reads every default.
VLMAPI_API void LoadHttpClientSettings(CSettingsRecord* settings, HttpClientSettings* out);

}  // namespace vlmapi
