/*
 * Sends an HTTP request and stores headers, status and body in the HttpRequest. A 401 or 407
 * answer is turned into a question for the one shared handler, and the request is repeated for as
 * long as that handler supplies credentials. SendHttpRequestOnConnection keeps the session in the
 * caller's HttpConnection for further requests, while SendHttpRequest uses a connection of its own
 * and closes it afterwards. The handler is exchanged under a lock and may be called from whichever
 * thread sends.
 */
#include "vlmapi/http_request.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "appservices/api_log.h"
#include "online/body_buffer.h"
#include "plat/guard.h"
#include "plat/win32_errors.h"

namespace vlmapi {

namespace {

using plat::DWORD;

std::mutex& QuestionLock() {
  static std::mutex lock;
  return lock;
}
HttpQuestionHandler& QuestionHandler() {
  static HttpQuestionHandler handler;
  return handler;
}

HttpAnswer Ask(const HttpQuestion& question) {
  HttpQuestionHandler handler;
  {
    std::lock_guard<std::mutex> lock(QuestionLock());
    // Only the copy is made under the lock. The handler may keep a dialog open for minutes, and
    // holding the lock meanwhile would block SetHttpQuestionHandler and other questions.
    handler = QuestionHandler();
  }
  if (!handler) return HttpAnswer{};  // nobody to ask: cancelled
  return handler(question);
}

// A malloc'd copy with a NUL after it, or null for an empty text. *failed is set when memory ran
// out.
char* CopyText(const std::string& text, bool* failed) {
  // Null for an empty text is no failure, which is why running out of memory is reported
  // separately.
  if (text.empty()) return nullptr;
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) {
    *failed = true;
    return nullptr;
  }
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

plat::net::HttpSessionOptions SessionOptions(const HttpRequest& request) {
  plat::net::HttpSessionOptions o;
  o.accessType = request.accessType;
  // strnlen stops at the end of the array, so a text that fills it without a NUL is still read
  // within bounds.
  o.proxy.assign(request.proxy, strnlen(request.proxy, sizeof request.proxy));
  o.proxyBypass.assign(request.proxyBypass, strnlen(request.proxyBypass, sizeof request.proxyBypass));
  o.userAgent.assign(request.userAgent, strnlen(request.userAgent, sizeof request.userAgent));
  // Zero in a timeout or in the size limit keeps the default of HttpSessionOptions.
  if (request.connectTimeoutMs) o.connectTimeoutMs = static_cast<long>(request.connectTimeoutMs);
  if (request.idleTimeoutMs) o.idleTimeoutMs = static_cast<long>(request.idleTimeoutMs);
  if (request.maxResponseBytes) o.maxBodyBytes = request.maxResponseBytes;
  if (request.caFile) o.caFile = request.caFile;
  return o;
}

// The host and port a question names: the proxy's for a 407.
void QuestionTarget(const HttpRequest& request, const plat::net::HttpExchange& exchange,
                    bool proxy, HttpQuestion* question) {
  question->host = exchange.host;
  question->port = exchange.port;
  if (!proxy) return;
  std::string text(request.proxy, strnlen(request.proxy, sizeof request.proxy));
  // A 407 without a configured proxy keeps the request's own host and port.
  if (text.empty()) return;
  std::size_t scheme = text.find("://");
  if (scheme != std::string::npos) text = text.substr(scheme + 3);
  std::size_t colon = text.rfind(':');
  question->port = 80;
  if (colon != std::string::npos && text.find(']', colon) == std::string::npos) {
    question->port = static_cast<plat::WORD>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
    text.resize(colon);
  }
  question->host = text;
}

DWORD Send(HttpRequest* request, HttpConnection* connection) {
  // Cleared first, so that an early return leaves no stale pointers. Buffers from an earlier use
  // are not freed here: whoever reuses a request must release them before.
  request->requestHeaders = nullptr;
  request->responseHeaders = nullptr;
  request->responseBody = nullptr;
  request->responseLength = 0;
  if (!request->host || !*request->host) return static_cast<DWORD>(plat::ERROR_INVALID_PARAMETER);

  // The options count only when the session is created. Later requests on this connection keep the
  // proxy, timeouts and user agent of the first one.
  if (!connection->session)
    connection->session = std::make_unique<plat::net::HttpSession>(SessionOptions(*request));
  plat::net::HttpSession& session = *connection->session;

  online::BodyBuffer body;
  bool bodyFailed = false;
  plat::net::HttpExchange exchange;
  exchange.verb = request->verb ? request->verb : "GET";
  exchange.secure = request->secure != 0;
  exchange.host = request->host;
  exchange.port = request->port ? request->port : (exchange.secure ? 443 : 80);
  exchange.path = request->path && *request->path ? request->path : "/";
  if (request->extraHeaders) exchange.extraHeaders = request->extraHeaders;
  exchange.body = request->body;
  exchange.bodyLength = request->body ? request->bodyLength : 0;
  exchange.decode = request->decoding != 0;
  exchange.cancel = request->cancel;
  // Returning false stops the transfer. bodyFailed remembers that memory was the cause, so that
  // the end of Send can report this instead of the transfer's error.
  exchange.bodySink = [&](const char* data, std::size_t length) {
    if (body.Append(data, length)) return true;
    bodyFailed = true;
    return false;
  };

  // Kept apart because one request may be challenged by the proxy and then by the server, each
  // with its own user name.
  std::string lastUser[2];  // server, proxy
  plat::net::HttpResult result;
  for (;;) {
    // Drops the body of the refused attempt, which would otherwise stand in front of the next
    // one's.
    body.Clear();
    // Set anew for each attempt, so the time a user spends on the question doesn't use up the
    // deadline.
    if (request->deadlineMs)
      exchange.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request->deadlineMs);
    result = session.Send(exchange);
    if (result.error != 0) {
      // No answer came: the request headers, when they went out, still tell the transcript
      // what was asked.
      if (result.responseHeaders.empty()) {
        bool ignored = false;
        request->requestHeaders = CopyText(result.requestHeaders, &ignored);
        return result.error;
      }
      break;  // the body broke off: the caller gets the error with what came
    }
    // Any other status ends the loop, a 404 too: it is a complete answer, and the caller finds it
    // in request->status.
    if (result.status != 401 && result.status != 407) break;
    const bool proxy = result.status == 407;
    const plat::net::HttpChallenge challenge =
        plat::net::ParseChallenge(result.responseHeaders, proxy);
    HttpQuestion question;
    question.window = request->window;
    question.status = result.status;
    question.proxy = proxy;
    QuestionTarget(*request, exchange, proxy, &question);
    question.realm = challenge.realm;
    question.scheme = challenge.scheme;
    question.user = lastUser[proxy ? 1 : 0];
    HttpAnswer answer = Ask(question);
    if (answer.result == plat::ERROR_INTERNET_FORCE_RETRY) {
      lastUser[proxy ? 1 : 0] = answer.user;
      // There is no limit on attempts: refused credentials bring the next 401 or 407 and with it
      // the question again, until the handler gives another result.
      plat::net::HttpCredentials credentials{answer.user, answer.password, challenge.scheme};
      if (proxy) {
        session.SetProxyCredentials(std::move(credentials));
      } else {
        session.SetServerCredentials(std::move(credentials));
      }
      continue;
    }
    // The caller then receives the 401 or 407 page itself, as a normal answer.
    if (answer.result == static_cast<DWORD>(plat::ERROR_SUCCESS)) break;  // keep this answer
    // A cancelled question ends here, with the headers and body still null.
    return answer.result;
  }

  bool memoryFailed = false;
  request->requestHeaders = CopyText(result.requestHeaders, &memoryFailed);
  request->responseHeaders = CopyText(result.responseHeaders, &memoryFailed);
  request->status = result.status;
  request->responseBody = body.Release(&request->responseLength);
  // A null buffer counts as lack of memory, even when the answer had no body.
  if (!request->responseBody) memoryFailed = true;
  // Headers and the partial body are already in the request at this point, so the caller must free
  // them on an error as well.
  if (result.error != 0) return bodyFailed ? DWORD(plat::ERROR_NOT_ENOUGH_MEMORY) : result.error;
  return memoryFailed ? DWORD(plat::ERROR_NOT_ENOUGH_MEMORY) : 0;
}

}  // namespace

HttpConnection::HttpConnection() = default;
HttpConnection::~HttpConnection() { Close(); }
// The connection stays usable: the next request creates a new session with its own options.
void HttpConnection::Close() { session.reset(); }

DWORD SendHttpRequestOnConnection(HttpRequest* request, HttpConnection* connection) {
  if (!request || !connection) return static_cast<DWORD>(plat::ERROR_INVALID_PARAMETER);
  const DWORD result = plat::Guarded<DWORD>(plat::ERROR_NOT_ENOUGH_MEMORY, plat::ERROR_INTERNET_INTERNAL_ERROR,
                                            [&] { return Send(request, connection); });
  if (result != 0)
    qCDebug(lcApi, "HTTP request to %s:%u ended with %u", request->host ? request->host : "",
            static_cast<unsigned>(request->port), static_cast<unsigned>(result));
  return result;
}

DWORD SendHttpRequest(HttpRequest* request) {
  HttpConnection connection;
  DWORD result = SendHttpRequestOnConnection(request, &connection);
  connection.Close();
  return result;
}

// Returns the previous handler, so that a caller can put it back later. An empty handler makes
// later questions count as cancelled.
HttpQuestionHandler SetHttpQuestionHandler(HttpQuestionHandler handler) {
  std::lock_guard<std::mutex> lock(QuestionLock());
  HttpQuestionHandler previous = std::move(QuestionHandler());
  QuestionHandler() = std::move(handler);
  return previous;
}

}  // namespace vlmapi
