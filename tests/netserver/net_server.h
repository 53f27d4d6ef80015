#pragma once
// Scripted servers for network tests: an HTTP server and a line-protocol server of our own,
// listening on 127.0.0.1 on an ephemeral port, each serving on threads of its own from its
// constructor until its destructor. Tests start one per case, point the code under test at
// 127.0.0.1:port(), and read back what the server received.
//
// HTTP: a handler answers each request with an HttpReply; the reply's fault says how the bytes go
// out (normally, slowly, split, cut, reset, ...), so one handler can script every failure of a
// fault matrix. Connections are kept alive (several requests per connection) unless a reply says
// otherwise.
//
// HTTPS: the same server with a certificate of its own making (TlsIdentity), so tests can check
// that clients verify certificates and names.
//
// Lines: a script of steps (send, expect a line, read lines, stall, close, reset) is played on
// each accepted connection, for the cddbp and SMTP dialogues; the server records the lines it read
// and every expectation that failed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vlmtest {

// How the servers' stalls ended: a client that gives up on a silent server closes the connection
// while the server still says nothing, and the server notes it. Tests of time-outs check that
// note, not a clock.
class StallRecord {
 public:
  void NoteEndedByPeer();
  // Waits until `count` stalls ended with the peer closing: the server's thread sees the close a
  // moment after the client made it. The wait gives up after a minute, only so that a broken
  // client cannot keep the test waiting; false then.
  bool AwaitEndedByPeer(int count = 1) const;
  int endedByPeer() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int endedByPeer_ = 0;
};

// --- HTTP ---------------------------------------------------------------------------------------

// How a reply's bytes go out.
enum class HttpFault {
  None,            // the whole reply, Content-Length framed
  Stall,           // read the request, then send nothing and keep the connection open (stalls())
  Slow,            // one byte at a time, `slowDelay` apart
  ResetMidReply,   // the headers and half the body, then a reset (RST)
  CloseMidReply,   // the headers and half the body, then an orderly close
  SplitEveryByte,  // every byte in a write of its own (no delay)
  LfOnly,          // header lines end in LF instead of CR LF
  OversizedHeader, // a header line of 1 MB before the real headers
  Garbage,         // bytes that are no HTTP answer, then close
  LongerLength,    // Content-Length says more than the body holds, then close
  Gzip,            // the body gzip-compressed, with Content-Encoding: gzip
  Chunked,         // the body in chunks of `chunkSize`, Transfer-Encoding: chunked
  CloseAtOnce,     // read the request and close without answering
};

struct HttpReply {
  int status = 200;
  std::string reason;  // empty: the usual phrase of the status
  std::vector<std::pair<std::string, std::string>> headers;  // in order; Content-Length is added
  std::string body;
  HttpFault fault = HttpFault::None;
  std::chrono::milliseconds slowDelay{5};
  std::size_t chunkSize = 7;
  bool close = false;  // close the connection after this reply

  // Shorthands.
  static HttpReply Text(std::string body, std::string contentType = "text/plain");
  static HttpReply Redirect(int status, std::string location);
  // 401 with WWW-Authenticate (or 407 with Proxy-Authenticate): Basic realm="<realm>".
  static HttpReply Challenge(bool proxy, std::string realm);
};

struct HttpReceived {
  std::string method;
  std::string target;  // as sent: "/path?query", or an absolute URL when sent to a proxy
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string head;   // the raw request line and headers
  int connection = 0;  // 1 for the first accepted connection, 2 for the next, ...

  // The first header of that name (compared without case), or empty.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

// The Authorization value of Basic credentials, "Basic <base64 of user:password>".
std::string BasicAuthorization(const std::string& user, const std::string& password);
// gzip of the bytes (for fixtures that check decoding).
std::string GzipCompress(const std::string& bytes);

// The certificate of an HTTPS test server: made at start, signed by itself, so a client trusts it
// only when given CertificatePem() as its authority.
struct TlsIdentity {
  std::vector<std::string> names = {"localhost", "127.0.0.1"};  // DNS names and IP addresses
  bool expired = false;  // valid only until yesterday
};

class HttpTestServer {
 public:
  using Handler = std::function<HttpReply(const HttpReceived& request)>;
  explicit HttpTestServer(Handler handler);
  // Speaks HTTPS with a certificate made for the identity.
  HttpTestServer(Handler handler, TlsIdentity tls);
  ~HttpTestServer();  // stops listening, ends every connection, joins the threads
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t port() const;
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>"
  std::vector<HttpReceived> requests() const;  // every request read so far, in order
  int connections() const;                     // connections accepted so far
  std::string CertificatePem() const;          // HTTPS: the certificate; else empty
  int failedHandshakes() const;                // HTTPS: clients that gave up the handshake
  const StallRecord& stalls() const;           // how the Stall replies ended

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// --- Line protocols -----------------------------------------------------------------------------

struct LineStep {
  enum class Kind {
    Send,          // text as given (include the line ends you want)
    SendEachByte,  // text, one write per byte, `delay` after each (Trickle)
    Expect,        // read one line (LF or CR LF, without it) and compare it with text
    ExpectPrefix,  // read one line, which must start with text
    ReadLine,      // read one line, any content
    ReadUntil,     // read lines up to and including the line equal to text (SMTP's ".")
    Stall,         // wait `delay` without reading or writing; the peer closing ends the script
    Close,         // orderly close; the script ends
    Reset,         // close with a reset; the script ends
  };
  Kind kind = Kind::Send;
  std::string text;
  std::chrono::milliseconds delay{0};

  static LineStep Send(std::string text) { return {Kind::Send, std::move(text), {}}; }
  static LineStep SendEachByte(std::string text) { return {Kind::SendEachByte, std::move(text), {}}; }
  // A byte at a time with a pause after each: never idle for long, never done soon.
  static LineStep Trickle(std::string text, std::chrono::milliseconds pause) {
    return {Kind::SendEachByte, std::move(text), pause};
  }
  static LineStep Expect(std::string line) { return {Kind::Expect, std::move(line), {}}; }
  static LineStep ExpectPrefix(std::string p) { return {Kind::ExpectPrefix, std::move(p), {}}; }
  static LineStep ReadLine() { return {Kind::ReadLine, {}, {}}; }
  static LineStep ReadUntil(std::string last) { return {Kind::ReadUntil, std::move(last), {}}; }
  static LineStep Stall(std::chrono::milliseconds d) { return {Kind::Stall, {}, d}; }
  static LineStep Close() { return {Kind::Close, {}, {}}; }
  static LineStep Reset() { return {Kind::Reset, {}, {}}; }
};

class LineTestServer {
 public:
  // Plays the script on every accepted connection. A failed expectation is recorded and ends the
  // connection (closed); so does the peer closing while the script reads. The end of the script
  // keeps the connection open until the peer closes it (or the server stops).
  explicit LineTestServer(std::vector<LineStep> script);
  ~LineTestServer();
  LineTestServer(const LineTestServer&) = delete;
  LineTestServer& operator=(const LineTestServer&) = delete;

  std::uint16_t port() const;
  std::vector<std::string> linesRead() const;  // every line read by any step, in order
  std::vector<std::string> failures() const;   // "expected X, got Y" per failed expectation
  int scriptsCompleted() const;  // connections whose script ran to its end
  int connections() const;
  const StallRecord& stalls() const;  // how the Stall steps ended

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed): connecting is refused.
std::uint16_t UnusedLoopbackPort();

}  // namespace vlmtest
