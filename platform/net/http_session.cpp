/*
 * Sends HTTP exchanges to one server over libcurl and turns each outcome into a status, an
 * internet error number and a detail text. Send checks the host, binds the session on first use,
 * builds the header list and URL, resets the per-transfer fields, then calls Configure and Run.
 * The static callbacks run inside Run on the calling thread and reach the transfer through Impl's
 * `exchange` and `result` pointers, which are set only while Send works. Impl has no lock, so a
 * session carries one Send at a time; the cancel flag is the way to stop it from another thread.
 */
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "curl_errors.h"
#include "plat/log.h"
#include "plat/net/http.h"
#include "plat/net/net_errors.h"
#include "plat/text/ascii.h"
#include "plat/win32_errors.h"

namespace plat::net {

namespace {

using Clock = std::chrono::steady_clock;

// How often the transfer loop looks at the cancel flag and the idle clock.
constexpr int kPollSliceMs = 25;

// libcurl's global set-up has to come before any handle is made; call_once makes sessions built at
// the same time on several threads wait for it.
void EnsureCurlReady() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHostChar(char c) {
  return IsAsciiAlnum(c) || c == '.' || c == '-' || c == '_';
}

// The host as it stands in a URL, or empty when it cannot stand there (anything that could
// smuggle a user, a path or a second host into the URL).
std::string UrlHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return {};
  if (host.find(':') != std::string::npos) {  // an IPv6 literal, bracketed or not
    std::string bare = host;
    // Brackets come off only as a pair, so "[::1]" and "::1" both give "[::1]", while a single
    // bracket stays and fails the character test below.
    if (bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    if (bare.empty()) return {};
    for (char c : bare)
      if (AsciiHexValue(c) < 0 && c != ':' && c != '.') return {};
    return "[" + bare + "]";
  }
  if (!std::all_of(host.begin(), host.end(), IsHostChar)) return {};
  return host;
}

// The path as sent: bytes that cannot stand in a request line (controls, spaces, bytes above
// ASCII) and '#', which would cut the query, go percent-encoded; everything else is kept, so an
// already encoded path stays as it is.
std::string UrlPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // An empty path becomes "/", and "a b" becomes "/a%20b". A '%' is passed on untouched, which is
  // why "%20" is not encoded twice.
  if (path.empty() || path.front() != '/') out += '/';
  for (unsigned char c : path) {
    if (c <= 0x20 || c >= 0x7F || c == '#') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Splits header lines at any CR or LF, so no line can carry a line break into the request.
bool AddHeaderLines(const std::string& text, curl_slist** list) {
  // The empty pieces between CR and LF or at the end of the text are dropped. On false, lines
  // already appended stay in `*list`, and the caller still has to free them.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty()) {
      std::size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) return false;
      // libcurl copies the line. A failed append returns null and leaves the old list intact, so
      // `*list` must not be overwritten before the check or the list would leak.
      curl_slist* grown = curl_slist_append(*list, line.c_str());
      if (!grown) return false;
      *list = grown;
    }
    start = end + 1;
  }
  return true;
}

// libcurl expects commas between the entries: "a;b c" becomes "a,b,c".
std::string NoProxyList(const std::string& bypass) {
  std::string out;
  for (char c : bypass) out += (c == ';' || c == ' ' || c == '\t') ? ',' : c;
  return out;
}

std::string ProxyUrl(const std::string& proxy) {
  if (proxy.find("://") != std::string::npos) return proxy;
  return "http://" + proxy;
}

// The scheme is cut off first because its own colon would pass for a port. Colons inside an IPv6
// literal do not count either: "[::1]" has no port, "[::1]:3128" has one.
bool ProxyHasPort(const std::string& proxy) {
  std::string rest = proxy;
  std::size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  std::size_t bracket = rest.rfind(']');
  std::size_t colon = rest.rfind(':');
  return colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
}

// An empty scheme counts as Basic. For a scheme not named here libcurl chooses from what the
// server offers, which it learns only from a first answer.
long AuthMask(const std::string& scheme) {
  if (EqualsAsciiNoCase(scheme, "Digest")) return CURLAUTH_DIGEST;
  if (scheme.empty() || EqualsAsciiNoCase(scheme, "Basic")) return CURLAUTH_BASIC;
  return CURLAUTH_ANY;
}

std::string Trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Frees the header list on every return path of Send. libcurl keeps only a pointer to the list, so
// this object must outlive the transfer.
struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
};

}  // namespace

// Reads the first matching header line only; without one, the challenge comes back as
// default-constructed.
HttpChallenge ParseChallenge(const std::string& responseHeaders, bool proxy) {
  const std::string name = proxy ? "proxy-authenticate:" : "www-authenticate:";
  HttpChallenge challenge;
  std::size_t start = 0;
  while (start < responseHeaders.size()) {
    std::size_t end = responseHeaders.find('\n', start);
    if (end == std::string::npos) end = responseHeaders.size();
    std::string line = responseHeaders.substr(start, end - start);
    start = end + 1;
    if (!StartsWithAsciiNoCase(line, name)) continue;
    std::string value = Trimmed(line.substr(name.size()));
    std::size_t space = value.find(' ');
    challenge.scheme = value.substr(0, space);
    std::string lower = AsciiLowered(value);
    std::size_t realm = lower.find("realm=");
    if (realm != std::string::npos) {
      // The position found in the lowered copy is used on `value`, which keeps the realm's own
      // case. In `Basic realm="Office"` the realm starts at 6, the quote stands at 12, and the
      // text runs from 13 up to the closing quote at 19.
      std::size_t from = realm + 6;
      if (from < value.size() && value[from] == '"') {
        std::size_t close = value.find('"', from + 1);
        challenge.realm = value.substr(from + 1, close == std::string::npos ? std::string::npos
                                                                            : close - from - 1);
      } else {
        std::size_t stop = value.find_first_of(", ", from);
        challenge.realm = value.substr(from, stop == std::string::npos ? std::string::npos
                                                                       : stop - from);
      }
    }
    break;
  }
  return challenge;
}

// The handles live as long as the session; binding and credentials last across exchanges; the
// fields from `exchange` on belong to one transfer, and a new one there needs its reset in Send.
struct HttpSession::Impl {
  HttpSessionOptions options;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  bool bound = false;
  std::string host;
  WORD port = 0;
  bool secure = false;
  HttpCredentials server;
  HttpCredentials proxy;

  // The transfer under way.
  const HttpExchange* exchange = nullptr;
  HttpResult* result = nullptr;
  std::size_t bodyBytes = 0;
  // OnBody can stop libcurl only with a write error, whatever the reason. These flags tell Send
  // which reason it was.
  bool overCap = false;
  bool sinkRefused = false;
  bool cancelled = false;
  bool connected = false;
  // True means the next block of request headers starts afresh rather than continuing the last
  // one.
  bool requestHeadersDone = true;
  Clock::time_point lastActivity;
  curl_off_t lastDown = 0;
  curl_off_t lastUp = 0;
  char errorText[CURL_ERROR_SIZE] = {};

  explicit Impl(HttpSessionOptions o) : options(std::move(o)) {
    EnsureCurlReady();
    easy = curl_easy_init();
    multi = curl_multi_init();
  }
  // Run has taken the easy handle off the multi handle by now, so the two can be freed one after
  // the other.
  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up);
  static int OnConnected(void* self, char*, char*, int, int);

  DWORD Configure(const HttpExchange& exchange, const std::string& url, curl_slist* headers);
  CURLcode Run();
  HttpResult Send(const HttpExchange& exchange);
};

size_t HttpSession::Impl::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* impl = static_cast<Impl*>(self);
  // libcurl's data has no terminating NUL, hence the explicit length.
  std::string line(data, size * count);
  impl->lastActivity = Clock::now();
  // A status line starts a new answer (after a 100 Continue or an authentication round): only
  // the final answer's headers are kept.
  if (line.compare(0, 5, "HTTP/") == 0) impl->result->responseHeaders.clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Line ends are evened out to CR LF, even if the server sent a bare LF. The blank line that
  // closes the headers is kept as an empty line.
  impl->result->responseHeaders += line;
  impl->result->responseHeaders += "\r\n";
  return size * count;
}

size_t HttpSession::Impl::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* impl = static_cast<Impl*>(self);
  const size_t length = size * count;
  impl->lastActivity = Clock::now();
  // Comparing with the room left avoids a sum that could overflow, and std::min keeps the
  // subtraction from wrapping. With a cap of 100 and 90 bytes counted, 10 more pass and 11 do not.
  // The count is of bytes as delivered, after any decoding.
  if (length > impl->options.maxBodyBytes - std::min(impl->bodyBytes, impl->options.maxBodyBytes)) {
    impl->overCap = true;
    return 0;  // ends the transfer with a write error
  }
  impl->bodyBytes += length;
  if (impl->exchange->bodySink) {
    if (!impl->exchange->bodySink(data, length)) {
      impl->sinkRefused = true;
      return 0;
    }
  } else {
    impl->result->body.append(data, length);
  }
  return length;
}

int HttpSession::Impl::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  auto* impl = static_cast<Impl*>(self);
  if (type != CURLINFO_HEADER_OUT) return 0;
  // Each request's header block replaces the one before (an authentication round sends two).
  if (impl->requestHeadersDone) impl->result->requestHeaders.clear();
  impl->result->requestHeaders.append(data, size);
  const std::string& text = impl->result->requestHeaders;
  // A header block may arrive in several pieces; it is complete once the text ends with an empty
  // line.
  impl->requestHeadersDone = text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0;
  return 0;
}

int HttpSession::Impl::OnProgress(void* self, curl_off_t, curl_off_t down, curl_off_t,
                                  curl_off_t up) {
  auto* impl = static_cast<Impl*>(self);
  // libcurl also calls this when nothing has moved, so only a changed counter may push the idle
  // clock forward.
  if (down != impl->lastDown || up != impl->lastUp) {
    impl->lastDown = down;
    impl->lastUp = up;
    impl->lastActivity = Clock::now();
  }
  if (impl->exchange->cancel && impl->exchange->cancel->load()) {
    impl->cancelled = true;
    // Any value but 0 makes libcurl abort the transfer.
    return 1;
  }
  return 0;
}

// libcurl calls this once a connection is ready, new or reused, and before the request goes out.
// From here on Run applies the idle time-out.
int HttpSession::Impl::OnConnected(void* self, char*, char*, int, int) {
  auto* impl = static_cast<Impl*>(self);
  impl->connected = true;
  impl->lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

DWORD HttpSession::Impl::Configure(const HttpExchange& ex, const std::string& url,
                                   curl_slist* headers) {
  CURL* h = easy;
  // Clears every option of the previous exchange, such as the no-body setting of a HEAD, but keeps
  // open connections for reuse. Everything the transfer needs must therefore be set again below.
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  // A redirect is handed to the caller as an ordinary answer, so the exchange stays with the
  // server the session is bound to.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) {
    // In place of the system's anchors: the build's default folder of them would still be read.
    curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  // Zero would select libcurl's own default time-out, so the smallest value passed is 1 ms.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, options.connectTimeoutMs));
  // Refuses an answer whose announced length is over the cap. OnBody's count covers answers that
  // announce none or grow while being decoded.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(options.maxBodyBytes));
  if (!options.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.userAgent.c_str());

  switch (options.accessType) {
    case kAccessPreconfigured:
      break;  // libcurl reads http_proxy, https_proxy and no_proxy itself
    case kAccessNamedProxy:
      if (options.proxy.empty()) return ERROR_INTERNET_INVALID_URL;
      curl_easy_setopt(h, CURLOPT_PROXY, ProxyUrl(options.proxy).c_str());
      // For a proxy without a port libcurl would otherwise try 1080.
      if (!ProxyHasPort(options.proxy)) curl_easy_setopt(h, CURLOPT_PROXYPORT, 80L);
      // Set even when the list is empty, because that overrides a no_proxy variable in the
      // environment.
      curl_easy_setopt(h, CURLOPT_NOPROXY, NoProxyList(options.proxyBypass).c_str());
      curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
      break;
    default:
      curl_easy_setopt(h, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
      break;
  }

  const std::string verb = ex.verb.empty() ? "GET" : ex.verb;
  // Verbs are compared with their case. A GET that carries a body takes the last branch, where it
  // is sent like a POST under the name GET.
  if (verb == "GET" && ex.bodyLength == 0) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (verb == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // The length is given explicitly, so the body may contain zero bytes. libcurl adds a form
    // Content-Type of its own unless the extra headers name one.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ex.bodyLength));
    // libcurl does not copy the body, so the caller's buffer has to stay valid until Send returns.
    // A null pointer would make libcurl ask a read callback for the data, hence the empty string.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, ex.bodyLength ? ex.body : "");
    // Replaces only the method word: a PUT is a POST transfer under another name.
    if (verb != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  if (ex.decode) {
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every coding libcurl can decode
  } else {
    // No Accept-Encoding is asked for here, and a body the server encodes all the same is passed
    // on as received.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }

  if (!server.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, server.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, server.password.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, AuthMask(server.scheme));
  }
  if (!proxy.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, AuthMask(proxy.scheme));
  }

  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  // The request headers as sent reach us only through the debug channel.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &Impl::OnDebug);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
  // Progress reports are off by default; without this line OnProgress would not be called.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &Impl::OnConnected);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
  return 0;
}

// Drives the transfer in short slices, so that a cancel flag and the idle clock are looked at
// even while no byte arrives. Any event on the connection counts as activity; the idle clock
// runs from the moment the connection stands (before that the connect time-out rules).
CURLcode HttpSession::Impl::Run() {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode outcome = CURLE_OK;
  bool done = false;
  bool timedOut = false;
  bool pastDeadline = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      outcome = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        outcome = msg->data.result;
        done = true;
      }
    }
    // Leaves before the checks below, so a transfer that finished in this round is not reported as
    // cancelled or late.
    if (done || running == 0) break;
    if (exchange->cancel && exchange->cancel->load()) {
      cancelled = true;
      outcome = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    const auto idle = std::chrono::milliseconds(std::max(1L, options.idleTimeoutMs));
    const auto now = Clock::now();
    // With an idle limit of 30000 ms, activity at 10 s puts the earliest time-out at 40 s, and
    // each new sign of life moves it on.
    if (connected && now - lastActivity >= idle) {
      timedOut = true;
      outcome = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    // The deadline covers the whole exchange, connecting included, and activity does not extend
    // it.
    if (now >= exchange->deadline) {
      pastDeadline = true;
      outcome = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    int events = 0;
    // Waits up to 25 ms but returns at once when a socket is ready, so the slice delays a cancel,
    // not the data.
    if (curl_multi_poll(multi, nullptr, 0, kPollSliceMs, &events) != CURLM_OK) {
      outcome = CURLE_FAILED_INIT;
      break;
    }
    if (events > 0) lastActivity = Clock::now();
  }
  // Every way out of the loop comes through here; a handle still attached could not be added again
  // by the next Run.
  curl_multi_remove_handle(multi, easy);  // an unfinished transfer closes its connection
  // Both limits end in the same CURLcode, so the text is what tells them apart.
  if (timedOut) std::snprintf(errorText, sizeof errorText, "no data for %ld ms", options.idleTimeoutMs);
  if (pastDeadline) std::snprintf(errorText, sizeof errorText, "not done by the exchange's deadline");
  return outcome;
}

HttpResult HttpSession::Impl::Send(const HttpExchange& ex) {
  HttpResult out;
  if (!easy || !multi) {
    out.error = ERROR_INTERNET_INTERNAL_ERROR;
    return out;
  }
  const std::string urlHost = UrlHost(ex.host);
  if (urlHost.empty()) {
    out.error = ERROR_INTERNET_INVALID_URL;
    out.detail = "host cannot stand in a URL";
    return out;
  }
  // Binding comes after the host check, so an unusable host does not bind the session, but it
  // holds even if this first transfer fails. Later exchanges must match in port and scheme exactly
  // and in host without regard to case; the stored server credentials thus go to one server only.
  if (!bound) {
    bound = true;
    host = ex.host;
    port = ex.port;
    secure = ex.secure;
  } else if (!EqualsAsciiNoCase(host, ex.host) || port != ex.port || secure != ex.secure) {
    out.error = static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    out.detail = "the session is bound to another server";
    return out;
  }
  CurlList headers;
  if (!AddHeaderLines(ex.extraHeaders, &headers.list)) {
    out.error = static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    out.detail = "a header line without a name";
    return out;
  }
  // libcurl would otherwise wait for a 100 Continue before a larger body.
  curl_slist* grown = curl_slist_append(headers.list, "Expect:");
  if (!grown) {
    out.error = ERROR_NOT_ENOUGH_MEMORY;
    return out;
  }
  // On an empty list the append creates the first element, so the new head has to be stored.
  headers.list = grown;

  // The port is always written out: path "a b" on port 8080 puts ":8080/a%20b" behind the host.
  const std::string url = std::string(ex.secure ? "https://" : "http://") + urlHost + ":" +
                          std::to_string(ex.port) + UrlPath(ex.path);
  exchange = &ex;
  result = &out;
  bodyBytes = 0;
  overCap = sinkRefused = cancelled = connected = false;
  requestHeadersDone = true;
  lastDown = lastUp = 0;
  lastActivity = Clock::now();
  // libcurl fills the buffer only when something fails; text left from an earlier exchange would
  // be reported as this one's detail.
  errorText[0] = '\0';

  DWORD setup = Configure(ex, url, headers.list);
  CURLcode code = setup ? CURLE_OK : Run();
  // The flags are looked at before the code, because a full cap or a refusing sink reaches us as a
  // plain write error, which MapCurlError would turn into an internal error.
  if (setup) {
    out.error = setup;
  } else if (overCap || code == CURLE_FILESIZE_EXCEEDED) {
    out.error = ERROR_INTERNET_INVALID_SERVER_RESPONSE;
    std::snprintf(errorText, sizeof errorText, "the answer is longer than %zu bytes",
                  options.maxBodyBytes);
  } else if (sinkRefused) {
    out.error = ERROR_NOT_ENOUGH_MEMORY;
  } else if (cancelled) {
    out.error = ERROR_INTERNET_OPERATION_CANCELLED;
  } else if (code == CURLE_OUT_OF_MEMORY && connected) {
    // libcurl reports header lines beyond its size limit as running out of memory; once the
    // connection stands, that is what such an outcome means: an answer no client should take.
    out.error = ERROR_INTERNET_INVALID_SERVER_RESPONSE;
  } else {
    long verify = 0;
    if (code == CURLE_PEER_FAILED_VERIFICATION)
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    out.error = MapCurlError(code, verify);
  }
  long status = 0;
  // Stays 0 when no answer came. Status and error can both be set, as with a 200 whose body broke
  // off.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  long connectStatus = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
  // A proxy that wants credentials before it opens a tunnel answers the tunnel's request: that
  // answer is the one the caller has to see.
  if (status == 0 && connectStatus == 407) {
    // Clearing the error makes this an ordinary 407, so the caller can set proxy credentials and
    // send again.
    status = 407;
    out.error = 0;
  }
  out.status = static_cast<DWORD>(status);
  if (out.error != 0) {
    // The buffer's text is specific to this failure; libcurl's general wording for the code is the
    // fallback.
    out.detail = errorText[0] ? errorText : curl_easy_strerror(code);
    qCDebug(lcPlatform, "HTTP %s %s:%u failed with %u: %s", ex.verb.empty() ? "GET" : ex.verb.c_str(),
            ex.host.c_str(), static_cast<unsigned>(ex.port), static_cast<unsigned>(out.error),
            out.detail.c_str());
  }
  // `out` is local and `ex` belongs to the caller, so neither pointer may outlive this call.
  exchange = nullptr;
  result = nullptr;
  return out;
}

HttpSession::HttpSession(HttpSessionOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpSession::~HttpSession() = default;

const HttpSessionOptions& HttpSession::options() const { return impl_->options; }
// Takes effect with the next Send, when Configure reads it, and stays in force until replaced.
// Empty credentials switch authentication off again.
void HttpSession::SetServerCredentials(HttpCredentials credentials) {
  impl_->server = std::move(credentials);
}
void HttpSession::SetProxyCredentials(HttpCredentials credentials) {
  impl_->proxy = std::move(credentials);
}
HttpResult HttpSession::Send(const HttpExchange& exchange) { return impl_->Send(exchange); }

}  // namespace plat::net
