// The request engine against the scripted server on the loopback: the out texts and their buffer,
// the fault matrix (every way a server can fail, each ending with its number and a transcript that
// shows what happened), questions for credentials, cancellation and connection reuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "net_server.h"
#include "online/body_buffer.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "vlmapi/http_request.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/time_scale.h"
#include "vlmtest/ui_support.h"

namespace vlmapi {
namespace {

using plat::DWORD;
using vlmtest::HttpFault;
using vlmtest::HttpReceived;
using vlmtest::HttpReply;
using vlmtest::HttpTestServer;

// --- The body buffer ----------------------------------------------------------------------------

TEST(BodyBuffer, GrowsByFourKilobytesUpToEightThenByHalfAndEndsOneByteAfterTheData) {
  // The peak must hold the data and the final NUL. So 4095 bytes fit into 4096, while 4096 bytes
  // need 4097 and move up to 8192. From there each step adds half: 8192 to 12288, 18432, 27648 and
  // 41472. Even an empty body peaks at 4096.
  struct Case {
    std::size_t bodySize;
    std::size_t peak;
  } cases[] = {
      {0, 4096},        {1, 4096},         {4095, 4096},      {4096, 8192},
      {4097, 8192},     {8191, 8192},      {8192, 12288},     {12288, 18432},
      {18432, 27648},   {27649, 41472},
  };
  for (const Case& c : cases) {
    std::string bytes(c.bodySize, '\0');
    // The letters repeat every 26 bytes and the pieces are 3001 long, so each piece starts 11
    // letters further on than the one before (3001 = 115 * 26 + 11). A piece that is lost or put
    // in the wrong place therefore changes the text.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    online::BodyBuffer buffer;
    // Pieces of odd sizes, as a connection hands them over.
    for (std::size_t at = 0; at < bytes.size(); at += 3001)
      ASSERT_TRUE(buffer.Append(bytes.data() + at, std::min<std::size_t>(3001, bytes.size() - at)));
    // Finish cuts the block down to the data and its NUL, so `capacity` drops to the body size
    // plus one, while `peakCapacity` still tells the largest size reached.
    ASSERT_TRUE(buffer.Finish()) << c.bodySize;
    EXPECT_EQ(buffer.peakCapacity(), c.peak) << c.bodySize;
    EXPECT_EQ(buffer.capacity(), c.bodySize + 1) << c.bodySize;
    // Starts at a value that no row expects, so the row with an empty body also proves that
    // Release writes the length.
    DWORD length = 99;
    // Release gives the block to the caller, who ends it with free. The buffer no longer holds it,
    // which the capacity of 0 below shows.
    char* out = buffer.Release(&length);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(length, c.bodySize);
    EXPECT_EQ(std::string(out, length), bytes) << c.bodySize;
    EXPECT_EQ(out[length], '\0');
    std::free(out);
    EXPECT_EQ(buffer.capacity(), 0u);  // empty again
  }
}

// --- Requests -----------------------------------------------------------------------------------

// Frees the out texts of a block at the end of a test.
struct Sent {
  // Zeroed, so the out pointers are null and the destructor may run even if no request was sent.
  HttpRequest request{};
  // The block holds only a pointer to its path; this string owns the characters and has to live as
  // long as the request uses them.
  std::string path;
  ~Sent() { FreeOut(); }
  void FreeOut() {
    std::free(request.requestHeaders);
    std::free(request.responseHeaders);
    std::free(request.responseBody);
    // Reset to null so that a later call, the destructor's included, does not free the same texts
    // twice.
    request.requestHeaders = request.responseHeaders = request.responseBody = nullptr;
  }
  // Built from the length rather than up to the first NUL, so zero bytes inside a body are kept. A
  // null body also reads as "", so tests that care about the difference look at the pointer
  // itself.
  std::string Body() const {
    return request.responseBody ? std::string(request.responseBody, request.responseLength) : "";
  }
};

// Fills a block that stays where it is: `path` points into `sent` itself, so moving or copying the
// `Sent` afterwards could leave the pointer on the wrong string. Tests change single fields after
// this call, as it sets the defaults anew.
void Aim(Sent& sent, std::uint16_t port, std::string path) {
  sent.path = std::move(path);
  sent.request.accessType = INTERNET_OPEN_TYPE_DIRECT;
  std::strcpy(sent.request.userAgent, "VelmorinTest/6.0");
  sent.request.host = "127.0.0.1";
  sent.request.port = port;
  sent.request.path = sent.path.c_str();
  sent.request.connectTimeoutMs = vlmtest::ScaledMs(2000);
  // Short, so that a silent server ends its test quickly. Tests in which a slow machine must not
  // cause a time-out raise it after Aim.
  sent.request.idleTimeoutMs = vlmtest::ScaledMs(300);
}

class RequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()) << vlmtest::EnglishLibraryPath(); }
  // The handler is set for the whole process and may point to a `Script` on a test's stack.
  // Clearing it keeps a later test from calling into an object that is gone.
  void TearDown() override { SetHttpQuestionHandler({}); }
};

TEST_F(RequestTest, AFourKilobyteBodyComesWithItsLengthAndANul) {
  // 4096 bytes fill the first block of the body buffer exactly, so the closing NUL needs one more
  // byte. This is the size at which a missing terminator or a length that counts the NUL would
  // show.
  const std::string body(4096, 'q');
  HttpTestServer server([&](const HttpReceived&) { return HttpReply::Text(body); });
  Sent sent;
  Aim(sent, server.port(), "/four");
  ASSERT_EQ(SendHttpRequest(&sent.request), 0u);
  EXPECT_EQ(sent.request.status, 200u);
  EXPECT_EQ(sent.request.responseLength, 4096u);
  EXPECT_EQ(sent.Body(), body);
  EXPECT_EQ(sent.request.responseBody[4096], '\0');
}

TEST_F(RequestTest, AnEmptyBodyIsAOneByteNul) {
  HttpTestServer server([](const HttpReceived&) {
    HttpReply reply;
    reply.status = 204;
    return reply;
  });
  Sent sent;
  Aim(sent, server.port(), "/empty");
  ASSERT_EQ(SendHttpRequest(&sent.request), 0u);
  EXPECT_EQ(sent.request.status, 204u);
  // A successful request without a body still gives an allocated, terminated string, so callers
  // can read it as text without testing for null. The length of 0 does not count the NUL.
  ASSERT_NE(sent.request.responseBody, nullptr);
  EXPECT_EQ(sent.request.responseBody[0], '\0');
  EXPECT_EQ(sent.request.responseLength, 0u);
}

TEST_F(RequestTest, OutTextsAreClearedBeforeTheRequestButTheStatusIsNot) {
  // An array on the stack, which must not reach free. The request has to overwrite the old
  // pointers without releasing them, so whoever reuses a block frees its texts first. Since they
  // come back null, the destructor of `sent` has nothing to free either.
  char stale[] = "left from before";
  Sent sent;
  Aim(sent, vlmtest::UnusedLoopbackPort(), "/");
  sent.request.requestHeaders = sent.request.responseHeaders = sent.request.responseBody = stale;
  sent.request.responseLength = 17;
  sent.request.status = 299;
  EXPECT_EQ(SendHttpRequest(&sent.request), plat::ERROR_INTERNET_CANNOT_CONNECT);
  EXPECT_EQ(sent.request.requestHeaders, nullptr);
  EXPECT_EQ(sent.request.responseHeaders, nullptr);
  EXPECT_EQ(sent.request.responseBody, nullptr);
  EXPECT_EQ(sent.request.responseLength, 0u);
  // No answer arrived, so the status keeps what the caller put there. It says something about this
  // request only if the caller cleared it beforehand or the request got an answer.
  EXPECT_EQ(sent.request.status, 299u);
}

TEST_F(RequestTest, TheRequestGoesOutAsTheBlockDescribesIt) {
  HttpTestServer server([](const HttpReceived&) { return HttpReply::Text("{\"ok\":1}", "application/json"); });
  const std::string body = "cmd=submit&category=rock";
  Sent sent;
  Aim(sent, server.port(), "/submit.cgi?hello=a+b");
  sent.request.verb = "POST";
  // The block points to the body and carries its length separately; `body` has to outlive the
  // call.
  sent.request.body = body.data();
  sent.request.bodyLength = static_cast<DWORD>(body.size());
  // Several headers travel in one string, each line ending in CRLF.
  sent.request.extraHeaders = "Category: rock\r\nSubmit-Mode: test\r\n";
  ASSERT_EQ(SendHttpRequest(&sent.request), 0u);
  const HttpReceived got = server.requests().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/submit.cgi?hello=a+b");
  EXPECT_EQ(got.body, body);
  EXPECT_EQ(got.Header("Category"), "rock");
  EXPECT_EQ(got.Header("Submit-Mode"), "test");
  EXPECT_EQ(got.Header("User-Agent"), "VelmorinTest/6.0");
  // `rfind` with position 0 can match only at the start, so 0 means that the text begins with this
  // line.
  EXPECT_EQ(std::string(sent.request.requestHeaders).rfind("POST /submit.cgi?hello=a+b HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(std::string(sent.request.responseHeaders).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(sent.Body(), "{\"ok\":1}");
}

// One row per way an answer can go wrong (and the ways it may look odd yet be fine). Only the
// silent server's row is about the idle limit: 300 ms without a byte ends it (more in sanitized
// builds). Every other row ends with its answer however loaded the machine is, so its limit is one
// no load reaches and only bounds a hang: a test server paused by the load (building its 1 MB
// line, say) cannot turn the row's answer into a time-out.
struct FaultRow {
  const char* what;
  HttpFault fault;
  std::string body;
  DWORD expected;
  DWORD status;             // expected status (0: none arrived)
  const char* expectedBody;  // null: not checked
  // In the transcript ">|" marks lines that were sent and "<|" lines that were received. Line ends
  // come out as CRLF there even if the server sent a bare LF, as the "211 found" and LF-only rows
  // show.
  std::vector<std::string> transcriptHas;
  // Only the last row sets a cap: 4096 against a body of 5000 bytes, which ends as an invalid
  // response although the status of 200 had arrived.
  plat::DWORD maxResponse = 0;
  plat::BOOL decoding = 0;
};

TEST_F(RequestTest, EachServerFaultEndsWithItsNumberAndATranscriptOfWhatHappened) {
  const std::string sixty(60, 'x');
  // What is left of `sixty` when the server closes halfway: the request fails, yet the 30 bytes
  // that came are handed out. The row keeps a pointer into this string, so it must outlive the
  // table.
  const std::string thirty(30, 'x');
  // The ways a connection can end have different numbers. A reset gives CONNECTION_RESET; a close
  // before the promised length gives CONNECTION_ABORTED, even if the whole text "short" came; a
  // close before any answer counts as an invalid response. The status is 200 wherever the status
  // line got through, also when the request fails later, and stays 0 otherwise.
  const FaultRow rows[] = {
      {"normal answer", HttpFault::None, "211 found\n", 0, 200, "211 found\n",
       {">| GET /fault HTTP/1.1\r\n", "<| HTTP/1.1 200 OK\r\n", "<| 211 found\r\n"}},
      {"server silent after the request", HttpFault::Stall, "", plat::ERROR_INTERNET_TIMEOUT, 0,
       nullptr, {">| GET /fault HTTP/1.1\r\n"}},
      {"one byte at a time", HttpFault::Slow, "slow", 0, 200, "slow", {"<| slow"}},
      {"reset in the middle of the body", HttpFault::ResetMidReply, sixty,
       plat::ERROR_INTERNET_CONNECTION_RESET, 200, nullptr, {"<| HTTP/1.1 200 OK\r\n"}},
      {"closed in the middle of the body", HttpFault::CloseMidReply, sixty,
       plat::ERROR_INTERNET_CONNECTION_ABORTED, 200, thirty.c_str(),
       {"<| HTTP/1.1 200 OK\r\n", "<| " + thirty}},
      {"every byte split", HttpFault::SplitEveryByte, "split", 0, 200, "split", {"<| split"}},
      {"header lines ending in LF only", HttpFault::LfOnly, "lf", 0, 200, "lf",
       {"<| HTTP/1.1 200 OK\r\n<| Content-Type: text/plain\r\n"}},
      {"a 1 MB header line", HttpFault::OversizedHeader, "big", plat::ERROR_INTERNET_INVALID_SERVER_RESPONSE,
       200, nullptr, {">| GET /fault HTTP/1.1\r\n", "<| HTTP/1.1 200 OK\r\n"}},
      {"garbage instead of an answer", HttpFault::Garbage, "", plat::ERROR_INTERNET_INVALID_SERVER_RESPONSE,
       0, nullptr, {">| GET /fault HTTP/1.1\r\n"}},
      {"Content-Length larger than the body", HttpFault::LongerLength, "short",
       plat::ERROR_INTERNET_CONNECTION_ABORTED, 200, "short", {"<| short"}},
      {"closed without an answer", HttpFault::CloseAtOnce, "", plat::ERROR_INTERNET_INVALID_SERVER_RESPONSE,
       0, nullptr, {">| GET /fault HTTP/1.1\r\n"}},
      {"chunked body", HttpFault::Chunked, "in several chunks", 0, 200, "in several chunks",
       {"<| Transfer-Encoding: chunked\r\n", "<| in several chunks"}},
      {"gzip body, decoding asked", HttpFault::Gzip, "packed text", 0, 200, "packed text",
       {"<| Content-Encoding: gzip\r\n", "<| packed text"}, 0, plat::TRUE},
      {"body longer than the cap", HttpFault::None, std::string(5000, 'c'),
       plat::ERROR_INTERNET_INVALID_SERVER_RESPONSE, 200, nullptr, {">| GET /fault HTTP/1.1\r\n"},
       4096},
  };
  for (const FaultRow& row : rows) {
    // A new server for each row, so a connection broken by one fault cannot disturb the next.
    HttpTestServer server([&](const HttpReceived&) {
      HttpReply reply = HttpReply::Text(row.body);
      reply.fault = row.fault;
      reply.slowDelay = std::chrono::milliseconds(3);
      return reply;
    });
    Sent sent;
    Aim(sent, server.port(), "/fault");
    if (row.fault != HttpFault::Stall) sent.request.idleTimeoutMs = vlmtest::ScaledMs(60000);
    sent.request.maxResponseBytes = row.maxResponse;
    sent.request.decoding = row.decoding;
    const DWORD result = SendHttpRequest(&sent.request);
    // The transcript is built from the block after failures too, and the result is added at its
    // end, so the message of a failed check shows the exchange together with its outcome.
    std::string transcript;
    LogHttpExchange(&transcript, &sent.request);
    AppendTranscript(&transcript, plat::Format("result %u\n", result).c_str(), 0);
    EXPECT_EQ(result, row.expected) << row.what << "\n" << transcript;
    // For rows in which no answer arrives, the expected 0 is the value the zeroed block started
    // with, as the request leaves the status alone.
    EXPECT_EQ(sent.request.status, row.status) << row.what;
    if (row.expectedBody) {
      EXPECT_EQ(sent.Body(), row.expectedBody) << row.what;
    }
    for (const std::string& piece : row.transcriptHas)
      EXPECT_NE(transcript.find(piece), std::string::npos) << row.what << ": " << piece << "\n" << transcript;
  }
}

TEST_F(RequestTest, RefusedAndUnconnectableServersHaveTheirNumbers) {
  // Nothing listens on this port, so the connection itself is refused and no HTTP exchange begins.
  Sent refused;
  Aim(refused, vlmtest::UnusedLoopbackPort(), "/");
  EXPECT_EQ(SendHttpRequest(&refused.request), plat::ERROR_INTERNET_CANNOT_CONNECT);

  Sent noHost;
  Aim(noHost, 80, "/");
  // Cleared after Aim, which sets a host. A missing host is reported as a wrong parameter, not as
  // a failed connection.
  noHost.request.host = nullptr;
  EXPECT_EQ(SendHttpRequest(&noHost.request), static_cast<DWORD>(plat::ERROR_INVALID_PARAMETER));
}

TEST_F(RequestTest, RedirectsAreHandedBackNotFollowed) {
  HttpTestServer server([](const HttpReceived& request) {
    if (request.target == "/old") return HttpReply::Redirect(302, "http://elsewhere.test/new");
    return HttpReply::Text("followed");
  });
  Sent sent;
  Aim(sent, server.port(), "/old");
  ASSERT_EQ(SendHttpRequest(&sent.request), 0u);
  EXPECT_EQ(sent.request.status, 302u);
  EXPECT_NE(std::string(sent.request.responseHeaders).find("Location: http://elsewhere.test/new\r\n"),
            std::string::npos);
  // The count shows that the redirect was not followed on this server; the caller gets the 302
  // with its Location header and decides what to do.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RequestTest, ACancelFlagStopsTheRequestFromAnotherThread) {
  HttpTestServer server([](const HttpReceived&) {
    HttpReply reply;
    reply.fault = HttpFault::Stall;
    return reply;
  });
  std::atomic<bool> cancel{false};
  Sent sent;
  Aim(sent, server.port(), "/stall");
  // Far beyond the time the cancel needs, so the idle limit cannot end the request first with its
  // own number.
  sent.request.idleTimeoutMs = 60000;
  // The block refers to the caller's flag, so the flag has to live until the request has returned.
  // It is atomic because another thread sets it.
  sent.request.cancel = &cancel;
  // Cancels once the server has the request; after a while without it too, so that neither the
  // transfer nor this thread is waited for without a limit.
  std::thread canceller([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(vlmtest::ScaledMs(20000));
    while (server.requests().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel = true;
  });
  // A stop by the flag has its own number, different from the ERROR_CANCELLED that a cancelled
  // question for credentials gives.
  EXPECT_EQ(SendHttpRequest(&sent.request), plat::ERROR_INTERNET_OPERATION_CANCELLED);
  canceller.join();
}

TEST_F(RequestTest, AConnectionKeepsItsServerForLaterRequests) {
  HttpTestServer server([](const HttpReceived& request) { return HttpReply::Text(request.target); });
  // Declared outside the loop, while each `Sent` ends with its round: what is kept between
  // requests lives in the connection, not in the block.
  HttpConnection connection;
  for (const char* path : {"/query", "/read"}) {
    Sent sent;
    Aim(sent, server.port(), path);
    ASSERT_EQ(SendHttpRequestOnConnection(&sent.request, &connection), 0u);
    EXPECT_EQ(sent.Body(), path);
    EXPECT_TRUE(connection.IsOpen());
  }
  // Both requests used one connection; opening one for each would make this 2.
  EXPECT_EQ(server.connections(), 1);
  connection.Close();
  EXPECT_FALSE(connection.IsOpen());

  // A fresh connection per call otherwise.
  for (int i = 0; i < 2; ++i) {
    Sent sent;
    Aim(sent, server.port(), "/alone");
    ASSERT_EQ(SendHttpRequest(&sent.request), 0u);
  }
  // The shared connection plus one for each of the two separate requests: 1 + 2 = 3.
  EXPECT_EQ(server.connections(), 3);
}

TEST_F(RequestTest, ANamedProxyGetsTheRequestForTheWholeUrl) {
  HttpTestServer proxy([](const HttpReceived&) { return HttpReply::Text("proxied"); });
  Sent sent;
  Aim(sent, 8080, "/cddb?cmd=x");
  // This name is only passed on: the request connects to the proxy, which sees the host and port
  // in the target. The body "proxied" shows who answered.
  sent.request.host = "freedb.test";
  sent.request.accessType = INTERNET_OPEN_TYPE_PROXY;
  std::snprintf(sent.request.proxy, sizeof sent.request.proxy, "127.0.0.1:%u", proxy.port());
  ASSERT_EQ(SendHttpRequest(&sent.request), 0u);
  EXPECT_EQ(sent.Body(), "proxied");
  // A proxy needs the full URL to know where the request is meant to go, whereas a server asked
  // directly gets the path alone.
  EXPECT_EQ(proxy.requests().at(0).target, "http://freedb.test:8080/cddb?cmd=x");
}

// --- Questions for credentials ------------------------------------------------------------------

// A server (or proxy) that wants ann / s3cret before it answers.
HttpTestServer::Handler Guarded(bool proxy) {
  // One test server plays either part: `proxy` picks both the header that is checked and the kind
  // of challenge, so the two always match.
  return [proxy](const HttpReceived& request) {
    const std::string given = request.Header(proxy ? "Proxy-Authorization" : "Authorization");
    if (given != vlmtest::BasicAuthorization("ann", "s3cret")) return HttpReply::Challenge(proxy, "cddb users");
    return HttpReply::Text("welcome");
  };
}

// Stands in for the user: it gives the prepared answers in order and records each question, so a
// test can check what was asked and how often.
struct Script {
  std::vector<HttpAnswer> answers;
  std::vector<HttpQuestion> asked;
  HttpQuestionHandler Handler() {
    // The lambda keeps a pointer to this Script, which must therefore stay in place for as long as
    // requests can ask questions.
    return [this](const HttpQuestion& q) {
      // Recorded before the answer is chosen, so the size counts the current question. With one
      // answer prepared, the first question has size 1 and takes answers[0]; a second has size 2
      // and gets the empty answer, which ends the request as cancelled rather than letting it ask
      // forever.
      asked.push_back(q);
      if (asked.size() > answers.size()) return HttpAnswer{};
      return answers[asked.size() - 1];
    };
  }
};

// The FORCE_RETRY code is what makes the request go out again with these credentials; other codes
// end it.
HttpAnswer Retry(std::string user, std::string password) {
  return {plat::ERROR_INTERNET_FORCE_RETRY, std::move(user), std::move(password)};
}

TEST_F(RequestTest, ServerAndProxyChallengesAreAnsweredWithTheUsersCredentials) {
  for (bool proxy : {false, true}) {
    HttpTestServer server(Guarded(proxy));
    Script script{{Retry("ann", "s3cret")}, {}};
    SetHttpQuestionHandler(script.Handler());
    Sent sent;
    Aim(sent, server.port(), "/private");
    if (proxy) {
      sent.request.accessType = INTERNET_OPEN_TYPE_PROXY;
      std::snprintf(sent.request.proxy, sizeof sent.request.proxy, "127.0.0.1:%u", server.port());
      // A host other than the proxy's, so the check of `q.host` below can tell which of the two
      // the question names.
      sent.request.host = "catalog.test";
      sent.request.port = 80;
    }
    ASSERT_EQ(SendHttpRequest(&sent.request), 0u) << proxy;
    EXPECT_EQ(sent.request.status, 200u) << proxy;
    EXPECT_EQ(sent.Body(), "welcome") << proxy;
    ASSERT_EQ(script.asked.size(), 1u) << proxy;
    const HttpQuestion& q = script.asked[0];
    EXPECT_EQ(q.status, proxy ? 407u : 401u);
    EXPECT_EQ(q.proxy, proxy);
    EXPECT_EQ(q.host, "127.0.0.1") << "the proxy for a 407, the server for a 401";
    EXPECT_EQ(q.port, server.port());
    EXPECT_EQ(q.realm, "cddb users");
    EXPECT_EQ(q.scheme, "Basic");

    // The credentials never reach the transcript.
    std::string transcript;
    LogHttpExchange(&transcript, &sent.request);
    EXPECT_EQ(transcript.find("czNjcmV0"), std::string::npos) << transcript;  // "s3cret" in base64
    // Basic encodes user and password as one text. The password starts at its fifth byte, not on a
    // boundary of three, so its encoded form differs from that of the password alone. Hence this
    // separate search for the whole header value.
    EXPECT_EQ(transcript.find(vlmtest::BasicAuthorization("ann", "s3cret")), std::string::npos);
    // The header line itself stays, with its scheme readable and the credentials masked, so the
    // log still shows that an answer to the challenge was sent.
    EXPECT_NE(transcript.find(proxy ? ">| Proxy-Authorization: Basic ********\r\n"
                                    : ">| Authorization: Basic ********\r\n"),
              std::string::npos)
        << transcript;
  }
}

TEST_F(RequestTest, EachAnswerToAQuestionHasItsOutcome) {
  // Code 0 accepts the refusal: the request succeeds with status 401 and its texts. A cancel or
  // another code becomes the result, and the block then shows neither the 401 nor any text. In the
  // fourth row the wrong password brings a second 401 and a second question, whose answer leads to
  // 200.
  struct Case {
    std::vector<HttpAnswer> answers;
    DWORD expected;
    DWORD status;
    std::size_t questions;
    bool outTexts;
    const char* what;
  } cases[] = {
      {{}, plat::ERROR_CANCELLED, 0, 1, false, "no handler answer: cancelled"},
      {{HttpAnswer{plat::ERROR_CANCELLED, {}, {}}}, plat::ERROR_CANCELLED, 0, 1, false, "user cancels"},
      {{HttpAnswer{0, {}, {}}}, 0, 401, 1, true, "user keeps the refusal"},
      {{Retry("ann", "wrong"), Retry("ann", "s3cret")}, 0, 200, 2, true, "second try right"},
      {{Retry("ann", "wrong"), HttpAnswer{12345, {}, {}}}, 12345, 0, 2, false, "other answer returned"},
  };
  for (const Case& c : cases) {
    HttpTestServer server(Guarded(false));
    Script script{c.answers, {}};
    SetHttpQuestionHandler(script.Handler());
    Sent sent;
    sent.request.status = 0;
    Aim(sent, server.port(), "/private");
    EXPECT_EQ(SendHttpRequest(&sent.request), c.expected) << c.what;
    EXPECT_EQ(sent.request.status, c.status) << c.what;
    EXPECT_EQ(script.asked.size(), c.questions) << c.what;
    EXPECT_EQ(sent.request.responseHeaders != nullptr, c.outTexts) << c.what;
    EXPECT_EQ(sent.request.responseBody != nullptr, c.outTexts) << c.what;
    if (c.questions == 2) {
      // The second question carries the name from the first answer, so the user need only correct
      // the password.
      EXPECT_EQ(script.asked[1].user, "ann") << "the user name is offered again";
    }
  }
}

TEST_F(RequestTest, CredentialsStayWithTheirConnection) {
  HttpTestServer server(Guarded(false));
  // Only one answer is prepared. If the second request asked again, it would get the empty answer
  // and fail as cancelled.
  Script script{{Retry("ann", "s3cret")}, {}};
  SetHttpQuestionHandler(script.Handler());
  HttpConnection connection;
  for (const char* path : {"/one", "/two"}) {
    Sent sent;
    Aim(sent, server.port(), path);
    ASSERT_EQ(SendHttpRequestOnConnection(&sent.request, &connection), 0u) << path;
    EXPECT_EQ(sent.Body(), "welcome");
  }
  // The second path was served without a question, because the shared connection remembers the
  // credentials that worked for the first.
  EXPECT_EQ(script.asked.size(), 1u);
}

}  // namespace
}  // namespace vlmapi
