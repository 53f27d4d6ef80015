#pragma once
// The request engine of the online services: one synchronous HTTP request per call, on the
// calling worker thread, with its raw headers and body handed back in malloc'd texts; and the
// transcripts that record each exchange for the details dialog.
//
// Who frees what: the caller owns the HttpRequest block and frees its three out texts with free.
// SendHttpRequest clears them (and the response length) before it starts, so a block can be sent
// again once its texts are freed; it never clears the status.
//
// Questions to the user (a 401 or 407 answer): the engine asks the process-wide question handler,
// which answers on the UI thread while the worker waits (InstallHttpQuestionDialog), and sends
// again with the credentials given. The credentials stay with the connection for its later
// requests; they are never written to a transcript or a log. Certificate faults are not asked
// about: verification cannot be turned off, so they come back as their error numbers.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "plat/net/http.h"
#include "plat/net/net_errors.h"
#include "plat/types.h"
#include "plat/ui/messages.h"
#include "vlmapi/export.h"

namespace vlmapi {

// Access types (the network settings give 0 for a preconfigured proxy, 3 for a named one, else 1).
inline constexpr plat::DWORD INTERNET_OPEN_TYPE_PRECONFIG = plat::net::kAccessPreconfigured;
inline constexpr plat::DWORD INTERNET_OPEN_TYPE_DIRECT = plat::net::kAccessDirect;
inline constexpr plat::DWORD INTERNET_OPEN_TYPE_PROXY = plat::net::kAccessNamedProxy;

// The language library's note that stands in a transcript for a body that is not text.
inline constexpr plat::UINT IDS_TRANSCRIPT_BINARY_DATA = 5776;

// Allocated and zeroed by the caller (`HttpRequest request{};`); the fields after `status` are
// additions whose zero value means the default.
struct HttpRequest {
  plat::HWND window = nullptr;  // handed to the question handler (the parent of its dialog)
  plat::DWORD accessType = 0;   // INTERNET_OPEN_TYPE_*
  char proxy[1024] = {};        // named proxy: host, optionally ":port"
  char proxyBypass[1024] = {};  // named proxy: hosts reached directly
  char userAgent[256] = {};
  plat::DWORD openFlags = 0;  // unused; kept for callers that copy a whole block
  const char* extraHeaders = nullptr;  // header lines, each ending in CR LF, or null
  plat::BOOL decoding = 0;             // non-zero: ask for compressed content and decode it
  const char* host = nullptr;
  const char* path = nullptr;  // with the query; null means "/"
  plat::WORD port = 0;         // 0: 80, or 443 when secure
  const char* verb = nullptr;  // null means GET
  const void* body = nullptr;
  plat::DWORD bodyLength = 0;
  char* requestHeaders = nullptr;   // out, malloc'd: raw request header text as sent, or null
  char* responseHeaders = nullptr;  // out, malloc'd: raw response header text, or null
  char* responseBody = nullptr;     // out, malloc'd: body and a NUL after it, or null
  plat::DWORD responseLength = 0;   // out: bytes of the body without the NUL
  plat::DWORD status = 0;           // out: the HTTP status code (never judged here)

  plat::BOOL secure = 0;  // https, with the certificate and host name verified
  // Set from any thread to stop the request; it then ends with ERROR_INTERNET_OPERATION_CANCELLED.
  const std::atomic<bool>* cancel = nullptr;
  plat::DWORD connectTimeoutMs = 0;  // 0: 30 s
  plat::DWORD idleTimeoutMs = 0;     // 0: 60 s without a byte moving
  plat::DWORD maxResponseBytes = 0;  // 0: 16 MB; a longer body fails, it is never cut
  // The most one sending may take, connection included, however steadily the bytes trickle in;
  // past it the request ends with ERROR_INTERNET_TIMEOUT. 0: none. A send again after a question
  // to the user has the whole time again.
  plat::DWORD deadlineMs = 0;
  // Trust anchors (a PEM file) in place of the system's, for a private server; null: the
  // system's. Read when the connection opens.
  const char* caFile = nullptr;
};

// The handles a series of requests to one server shares: the session (connection, credentials)
// opens with the first request and stays bound to its host and port until Close.
struct VLMAPI_API HttpConnection {
  HttpConnection();
  ~HttpConnection();  // closes
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  void Close();
  bool IsOpen() const { return session != nullptr; }

  std::unique_ptr<plat::net::HttpSession> session;
};

// One request on a fresh connection, closed afterwards. 0, or a Win32 or internet error number.
// On a failure the out texts hold what went out and what came before it (a body that broke off
// is kept as far as it came), for a transcript and for the caller to free; a question the user
// cancelled leaves them all null.
VLMAPI_API plat::DWORD SendHttpRequest(HttpRequest* request);
// One request on a connection, opening it when it is closed and leaving it open.
VLMAPI_API plat::DWORD SendHttpRequestOnConnection(HttpRequest* request, HttpConnection* connection);

// --- Questions to the user ----------------------------------------------------------------------
struct HttpQuestion {
  plat::HWND window = nullptr;  // the request's window
  plat::DWORD status = 0;       // 401 (server) or 407 (proxy)
  bool proxy = false;
  std::string host;  // the server, or the proxy for a 407
  plat::WORD port = 0;
  std::string realm;   // from the challenge; may be empty
  std::string scheme;  // "Basic", "Digest", ... ; may be empty
  std::string user;    // the user name given last time on this connection, to offer again
};

struct HttpAnswer {
  // ERROR_INTERNET_FORCE_RETRY: send again with these credentials; ERROR_SUCCESS: keep the answer
  // as it is; ERROR_CANCELLED or any other number: the request ends with that number.
  plat::DWORD result = plat::ERROR_CANCELLED;
  std::string user;
  std::string password;
};

using HttpQuestionHandler = std::function<HttpAnswer(const HttpQuestion& question)>;

// Sets the process-wide handler (empty: every question is answered ERROR_CANCELLED, the answer
// without a user to ask); returns the previous one. The handler runs on the requesting worker.
VLMAPI_API HttpQuestionHandler SetHttpQuestionHandler(HttpQuestionHandler handler);
// On the UI thread: makes the handler that asks with the user-name-and-password dialog, on this
// thread, while the worker waits. Remove it (on the same thread) before the UI thread ends.
VLMAPI_API void InstallHttpQuestionDialog();
VLMAPI_API void RemoveHttpQuestionDialog();

// --- Transcripts --------------------------------------------------------------------------------
inline constexpr int TRANSCRIPT_RECEIVED = 1;  // lines prefixed "<| "
inline constexpr int TRANSCRIPT_SENT = 2;      // lines prefixed ">| "

// Appends the text line by line with the kind's prefix; every complete line ends in CR LF, a rest
// without a line end stays open for the next call. The text's line separator is the one of its
// first CR or LF (CR LF, CR, LF CR or LF). Other kinds append without a prefix.
VLMAPI_API void AppendTranscript(std::string* transcript, const char* text, int kind);
// Copies one finished request into the transcript: request headers, body, response headers and
// body. Secrets are masked: Authorization and Proxy-Authorization values, password and key
// parameters of the query and of form bodies, and password parameters of XML request bodies.
VLMAPI_API void LogHttpExchange(std::string* transcript, const HttpRequest* request);

}  // namespace vlmapi
