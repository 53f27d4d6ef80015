#pragma once
// HTTP requests over libcurl: one session keeps one connection (and its credentials) to one host
// and port, so a series of requests to a server reuses the connection.
//
// What a session does, whatever its caller: it never follows a redirect (a 301 or 302 comes back
// as that status with its headers); it decodes compressed bodies only when asked to; it verifies
// TLS certificates and host names, always; it fails a transfer that exceeds the body cap instead of
// cutting it; it ends a transfer that moves no byte for the idle time-out; it reports every
// failure as a number of the internet range (plat/net/net_errors.h).
//
// A session belongs to one thread at a time; a cancel flag set from any thread stops its
// transfer within a few tens of milliseconds.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "plat/export.h"
#include "plat/types.h"

namespace plat::net {

// How the session reaches the server; the numbers are those of the internet access types.
inline constexpr DWORD kAccessPreconfigured = 0;  // the environment's http_proxy/https_proxy/no_proxy
inline constexpr DWORD kAccessDirect = 1;         // no proxy, whatever the environment says
inline constexpr DWORD kAccessNamedProxy = 3;     // the proxy named in the options

inline constexpr long kDefaultConnectTimeoutMs = 30000;
inline constexpr long kDefaultIdleTimeoutMs = 60000;
inline constexpr std::size_t kDefaultMaxBodyBytes = 16u * 1024u * 1024u;

struct HttpSessionOptions {
  DWORD accessType = kAccessDirect;
  std::string proxy;        // named proxy: host, optionally ":port" (port 80 when none is given)
  std::string proxyBypass;  // named proxy: hosts reached directly, separated by ';', ',' or spaces
  std::string userAgent;    // empty: no User-Agent header
  long connectTimeoutMs = kDefaultConnectTimeoutMs;
  long idleTimeoutMs = kDefaultIdleTimeoutMs;  // no byte moved for this long ends the transfer
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
  // Trust anchors (a PEM file) in place of the system's, for a private server or a test; the
  // certificate and host name are verified either way.
  std::string caFile;
};

struct HttpCredentials {
  std::string user;  // empty: none
  std::string password;
  std::string scheme;  // the challenge's scheme: "Digest", else Basic is sent
  bool empty() const { return user.empty(); }
};

struct HttpExchange {
  std::string verb;  // empty: GET
  bool secure = false;  // https
  std::string host;
  WORD port = 80;
  std::string path = "/";    // with its query; unsafe bytes are sent percent-encoded
  std::string extraHeaders;  // header lines, each ending in CR LF; a line without ':' is refused
  const void* body = nullptr;
  std::size_t bodyLength = 0;
  bool decode = false;  // ask for compressed content and decode it
  // Read by the transfer every few tens of milliseconds; set: the transfer ends with
  // ERROR_INTERNET_OPERATION_CANCELLED.
  const std::atomic<bool>* cancel = nullptr;
  // The transfer, connection included, ends with ERROR_INTERNET_TIMEOUT when it is not done by
  // then, however steadily its bytes trickle in. time_point::max() means none.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  // Receives the body in pieces as it arrives, instead of HttpResult::body; answering false ends
  // the transfer with ERROR_NOT_ENOUGH_MEMORY (the receiver could not keep the bytes).
  std::function<bool(const char* data, std::size_t length)> bodySink;
};

struct HttpResult {
  DWORD error = 0;   // 0 or an internet error number
  DWORD status = 0;  // the final answer's status code, 0 when none arrived
  // The raw header blocks of the final request and its answer, CR LF lines ending in an empty
  // line; empty when none was sent or received.
  std::string requestHeaders;
  std::string responseHeaders;
  std::string body;  // when the exchange has no body sink; on a failure, the bytes that came
  std::string detail;  // the library's own words on a failure, for diagnostics (no credentials)
};

// The WWW-Authenticate (401) or Proxy-Authenticate (407) challenge of an answer: the scheme of
// its first challenge ("Basic", "Digest", ...) and the realm. Empty when the header is absent.
struct HttpChallenge {
  std::string scheme;
  std::string realm;
};
PLAT_API HttpChallenge ParseChallenge(const std::string& responseHeaders, bool proxy);

class PLAT_API HttpSession {
 public:
  explicit HttpSession(HttpSessionOptions options);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  const HttpSessionOptions& options() const;
  // Credentials sent from now on to the server and to the proxy (empty: none).
  void SetServerCredentials(HttpCredentials credentials);
  void SetProxyCredentials(HttpCredentials credentials);

  // One request and its answer. The session binds to the host, port and scheme of its first
  // request; a request to another one fails with ERROR_INVALID_PARAMETER.
  HttpResult Send(const HttpExchange& exchange);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::net
