// HTTP sessions against the scripted server on the loopback: what is sent, what comes back, and
// the choices a session makes for every caller (no redirects, decoding on request, proxies, caps,
// time-outs, cancellation).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "net_server.h"
#include "plat/net/http.h"
#include "plat/net/net_errors.h"
#include "plat/win32_errors.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/time_scale.h"

namespace plat::net {
namespace {

using vlmtest::HttpFault;
using vlmtest::HttpReceived;
using vlmtest::HttpReply;
using vlmtest::HttpTestServer;

// The short idle time-out lets a stalled transfer fail fast; tests in which another limit must
// strike first raise it.
HttpSessionOptions QuickSession() {
  HttpSessionOptions o;
  o.connectTimeoutMs = 2000;
  o.idleTimeoutMs = 300;
  o.userAgent = "VelmorinTest/1.0";
  return o;
}

// The numeric address needs no name lookup. Tests then change single fields, such as the host or
// the deadline, to make the one condition they check.
HttpExchange Get(const HttpTestServer& server, std::string path) {
  HttpExchange ex;
  ex.host = "127.0.0.1";
  ex.port = server.port();
  ex.path = std::move(path);
  return ex;
}

// Restores an environment variable at the end of a test.
class EnvVar {
 public:
  // A null value unsets the variable. Only the pointer to the name is kept, so the name has to
  // outlive the object, as a literal does; the value may be a temporary, since setenv copies it.
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied because the setenv below may overwrite what getenv points to. had_
    // keeps a variable that was set but empty apart from one that was not set.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvVar() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(HttpSession, GetHandsBackStatusRawHeadersAndBody) {
  HttpTestServer server([](const HttpReceived&) { return HttpReply::Text("hello", "text/plain"); });
  HttpSession session(QuickSession());
  HttpResult r = session.Send(Get(server, "/cddb?cmd=hello&x=1"));
  ASSERT_EQ(r.error, 0u) << r.detail;
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "hello");
  // rfind with position 0 can match only at the very start, so 0 means that the text begins with
  // this request line.
  EXPECT_EQ(r.requestHeaders.rfind("GET /cddb?cmd=hello&x=1 HTTP/1.1\r\n", 0), 0u) << r.requestHeaders;
  EXPECT_NE(r.requestHeaders.find("User-Agent: VelmorinTest/1.0\r\n"), std::string::npos);
  EXPECT_TRUE(r.requestHeaders.ends_with("\r\n\r\n"));
  EXPECT_EQ(r.responseHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r.responseHeaders;
  EXPECT_NE(r.responseHeaders.find("Content-Type: text/plain\r\n"), std::string::npos);
  EXPECT_TRUE(r.responseHeaders.ends_with("\r\n\r\n"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].Header("User-Agent"), "VelmorinTest/1.0");
}

// The server would answer /new with 200, so following the redirect would show up in the status and
// as a second request.
TEST(HttpSession, RedirectsComeBackAsTheirStatusAndAreNotFollowed) {
  for (int status : {301, 302}) {
    HttpTestServer server([&](const HttpReceived& request) {
      if (request.target == "/old") return HttpReply::Redirect(status, "/new");
      return HttpReply::Text("new place");
    });
    HttpSession session(QuickSession());
    HttpResult r = session.Send(Get(server, "/old"));
    ASSERT_EQ(r.error, 0u) << status;
    EXPECT_EQ(r.status, static_cast<DWORD>(status));
    EXPECT_NE(r.responseHeaders.find("Location: /new\r\n"), std::string::npos) << status;
    EXPECT_EQ(server.requests().size(), 1u) << status;
  }
}

// The reply is marked for gzip in both cases, so the body shows what the client did with it: 3000
// letters when decoding, the gzip bytes otherwise.
TEST(HttpSession, CompressedBodiesAreDecodedOnlyWhenAsked) {
  const std::string text(3000, 'x');
  HttpTestServer server([&](const HttpReceived&) {
    HttpReply reply = HttpReply::Text(text);
    reply.fault = HttpFault::Gzip;
    return reply;
  });
  struct Case {
    bool decode;
    bool expectPlain;
    const char* what;
  } cases[] = {{true, true, "decoding asked"}, {false, false, "decoding not asked"}};
  for (const Case& c : cases) {
    HttpSession session(QuickSession());
    HttpExchange ex = Get(server, "/z");
    ex.decode = c.decode;
    HttpResult r = session.Send(ex);
    ASSERT_EQ(r.error, 0u) << c.what;
    if (c.expectPlain) {
      EXPECT_EQ(r.body, text) << c.what;
    } else {
      // Compares byte for byte, so it needs GzipCompress to give the same bytes as the server's
      // own compression of the same text.
      EXPECT_EQ(r.body, vlmtest::GzipCompress(text)) << c.what;
    }
    EXPECT_EQ(server.requests().back().HasHeader("Accept-Encoding"), c.decode) << c.what;
  }
}

// The two servers answer with different bodies, so the body alone tells which way the request
// went.
TEST(HttpSession, ProxyComesFromTheAccessType) {
  HttpTestServer origin([](const HttpReceived&) { return HttpReply::Text("origin"); });
  HttpTestServer proxy([](const HttpReceived&) { return HttpReply::Text("via proxy"); });
  const std::string proxyText = "127.0.0.1:" + std::to_string(proxy.port());
  EnvVar noProxy("no_proxy", nullptr);
  EnvVar noProxyUpper("NO_PROXY", nullptr);
  EnvVar env("http_proxy", ("http://" + proxyText).c_str());

  struct Case {
    DWORD accessType;
    std::string proxyText;
    std::string bypass;
    const char* expectedBody;
    const char* what;
  } cases[] = {
      {kAccessDirect, "", "", "origin", "direct ignores the environment's proxy"},
      {kAccessPreconfigured, "", "", "via proxy", "preconfigured takes the environment's proxy"},
      {kAccessNamedProxy, proxyText, "", "via proxy", "named proxy"},
      {kAccessNamedProxy, proxyText, "localhost;127.0.0.1", "origin", "bypassed host goes direct"},
  };
  for (const Case& c : cases) {
    HttpSessionOptions o = QuickSession();
    o.accessType = c.accessType;
    o.proxy = c.proxyText;
    o.proxyBypass = c.bypass;
    HttpSession session(o);
    HttpResult r = session.Send(Get(origin, "/p"));
    ASSERT_EQ(r.error, 0u) << c.what << ": " << r.detail;
    EXPECT_EQ(r.body, c.expectedBody) << c.what;
  }
  // A proxy is asked for the whole URL.
  ASSERT_FALSE(proxy.requests().empty());
  // The last case goes to the origin, so the proxy's latest request is the named-proxy one. It
  // carries scheme, host and port, where a direct request has only the path.
  EXPECT_EQ(proxy.requests().back().target,
            "http://127.0.0.1:" + std::to_string(origin.port()) + "/p");
}

// The cap is 1000, so 1000 must pass and 1001 is the first size to fail. In chunks of 100 that is
// ten full chunks and one byte, with no total announced in advance: the excess shows only as data
// arrives.
TEST(HttpSession, BodiesOverTheCapFailInsteadOfBeingCut) {
  struct Case {
    std::size_t bodySize;
    HttpFault framing;
    DWORD expected;
    const char* what;
  } cases[] = {
      {1000, HttpFault::None, 0, "body of exactly the cap"},
      {1001, HttpFault::None, ERROR_INTERNET_INVALID_SERVER_RESPONSE, "announced length over the cap"},
      {1001, HttpFault::Chunked, ERROR_INTERNET_INVALID_SERVER_RESPONSE, "chunked body over the cap"},
  };
  for (const Case& c : cases) {
    HttpTestServer server([&](const HttpReceived&) {
      HttpReply reply = HttpReply::Text(std::string(c.bodySize, 'b'));
      reply.fault = c.framing;
      reply.chunkSize = 100;
      return reply;
    });
    HttpSessionOptions o = QuickSession();
    o.maxBodyBytes = 1000;
    HttpSession session(o);
    HttpResult r = session.Send(Get(server, "/big"));
    EXPECT_EQ(r.error, c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(r.body.size(), c.bodySize) << c.what;
    }
    EXPECT_LE(r.body.size(), 1000u) << c.what;
  }
}

// The server stalls, so after 300 ms without data the transfer must end. A status of 0 shows that
// no response line was taken in.
TEST(HttpSession, ASilentServerEndsWithTheIdleTimeOut) {
  HttpTestServer server([](const HttpReceived&) {
    HttpReply reply;
    reply.fault = HttpFault::Stall;
    return reply;
  });
  HttpSession session(QuickSession());
  HttpResult r = session.Send(Get(server, "/stall"));
  EXPECT_EQ(r.error, ERROR_INTERNET_TIMEOUT);
  EXPECT_EQ(r.status, 0u);
}

TEST(HttpSession, ASlowButSteadyServerIsNotIdle) {
  HttpTestServer server([](const HttpReceived&) {
    HttpReply reply = HttpReply::Text(std::string(40, 's'));
    reply.fault = HttpFault::Slow;
    reply.slowDelay = std::chrono::milliseconds(5);
    return reply;
  });
  HttpSessionOptions o = QuickSession();
  o.idleTimeoutMs = 200;  // far longer than one byte's pause, far shorter than the whole answer
  HttpSession session(o);
  HttpResult r = session.Send(Get(server, "/slow"));
  ASSERT_EQ(r.error, 0u) << r.detail;
  EXPECT_EQ(r.body, std::string(40, 's'));
}

// The idle limit of 1000 ms cannot strike with bytes 5 ms apart, which matters because both limits
// give the same error number. In 300 ms about 60 of the 2000 bytes can arrive.
TEST(HttpSession, ADeadlineEndsASlowButSteadyAnswer) {
  HttpTestServer server([](const HttpReceived&) {
    HttpReply reply = HttpReply::Text(std::string(2000, 's'));
    reply.fault = HttpFault::Slow;  // a byte every 5 ms: ten seconds in all, never idle
    reply.slowDelay = std::chrono::milliseconds(5);
    return reply;
  });
  HttpSessionOptions o = QuickSession();
  o.idleTimeoutMs = 1000;
  HttpSession session(o);
  HttpExchange ex = Get(server, "/slow");
  ex.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  HttpResult r = session.Send(ex);
  EXPECT_EQ(r.error, ERROR_INTERNET_TIMEOUT) << r.detail;
  EXPECT_LT(r.body.size(), 2000u);
}

TEST(HttpSession, ACancelFlagFromAnotherThreadStopsTheTransfer) {
  HttpTestServer server([](const HttpReceived&) {
    HttpReply reply;
    reply.fault = HttpFault::Stall;
    return reply;
  });
  HttpSessionOptions o = QuickSession();
  o.idleTimeoutMs = 60000;  // only the cancel can end it
  HttpSession session(o);
  std::atomic<bool> cancel{false};
  HttpExchange ex = Get(server, "/stall");
  ex.cancel = &cancel;
  // Cancels once the server has the request; after a while without it too, so that neither the
  // transfer nor this thread is waited for without a limit.
  std::thread canceller([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(vlmtest::ScaledMs(20000));
    while (server.requests().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel = true;
  });
  HttpResult r = session.Send(ex);
  // Has to come before the test can end on any path: destroying a std::thread that is still
  // joinable ends the program.
  canceller.join();
  EXPECT_EQ(r.error, ERROR_INTERNET_OPERATION_CANCELLED);
}

// Nothing listens on the port, so loopback refuses at once and the result must be the connect
// error and not a time-out.
TEST(HttpSession, ARefusedConnectionIsCannotConnect) {
  HttpSession session(QuickSession());
  HttpExchange ex;
  ex.host = "127.0.0.1";
  ex.port = vlmtest::UnusedLoopbackPort();
  HttpResult r = session.Send(ex);
  EXPECT_EQ(r.error, ERROR_INTERNET_CANNOT_CONNECT);
}

TEST(HttpSession, RequestsOfASessionShareOneConnectionAndServer) {
  HttpTestServer server([](const HttpReceived& request) { return HttpReply::Text(request.target); });
  HttpSession session(QuickSession());
  EXPECT_EQ(session.Send(Get(server, "/one")).body, "/one");
  EXPECT_EQ(session.Send(Get(server, "/two")).body, "/two");
  // Two requests over one connection prove that the second one reused it.
  EXPECT_EQ(server.connections(), 1);

  HttpExchange other = Get(server, "/three");
  // The expected error is a parameter error and not a connect error, so the session itself has to
  // turn down a different port.
  other.port = static_cast<WORD>(server.port() + 1);
  EXPECT_EQ(session.Send(other).error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  other = Get(server, "/three");
  other.secure = true;
  EXPECT_EQ(session.Send(other).error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A refused input must fail in the client. Only the case with two good header lines may reach the
// server, which the request count checks after the loop.
TEST(HttpSession, UnsafeHostsHeadersAndPathsCannotShapeTheRequest) {
  HttpTestServer server([](const HttpReceived&) { return HttpReply::Text("ok"); });
  struct Case {
    std::string host;
    std::string path;
    std::string headers;
    DWORD expected;
    const char* what;
  } cases[] = {
      {"user@127.0.0.1", "/", "", ERROR_INTERNET_INVALID_URL, "user part in the host"},
      {"127.0.0.1/evil", "/", "", ERROR_INTERNET_INVALID_URL, "path in the host"},
      {"", "/", "", ERROR_INTERNET_INVALID_URL, "empty host"},
      {"127.0.0.1", "/", "NoColonHere\r\n", static_cast<DWORD>(ERROR_INVALID_PARAMETER),
       "header line without a name"},
      {"127.0.0.1", "/", "X-One: 1\r\nX-Two: 2\r\n", 0, "two good header lines"},
  };
  for (const Case& c : cases) {
    HttpSession session(QuickSession());
    HttpExchange ex = Get(server, c.path);
    ex.host = c.host;
    ex.extraHeaders = c.headers;
    EXPECT_EQ(session.Send(ex).error, c.expected) << c.what;
  }
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].Header("X-Two"), "2");

  // Line breaks and spaces in a path are sent encoded: they cannot add a header.
  HttpSession session(QuickSession());
  ASSERT_EQ(session.Send(Get(server, "/a b\r\nX-Injected: 1")).error, 0u);
  const HttpReceived sent = server.requests().back();
  // A space becomes %20, CR and LF become %0D%0A, and the colon stays. The text after the line
  // break is thus part of the path.
  EXPECT_EQ(sent.target, "/a%20b%0D%0AX-Injected:%201");
  EXPECT_FALSE(sent.HasHeader("X-Injected"));
}

// An Expect: 100-continue header would make the client hold back the body until the server sends
// an interim answer, so its absence is what the last check looks for. The server echoes the body,
// which proves that all 5000 bytes arrived.
TEST(HttpSession, PostSendsTheBodyWithoutWaitingForAContinue) {
  HttpTestServer server([](const HttpReceived& request) { return HttpReply::Text(request.body); });
  HttpSession session(QuickSession());
  const std::string body(5000, 'p');
  HttpExchange ex = Get(server, "/submit");
  ex.verb = "POST";
  ex.body = body.data();
  ex.bodyLength = body.size();
  ex.extraHeaders = "Content-Type: text/plain\r\n";
  HttpResult r = session.Send(ex);
  ASSERT_EQ(r.error, 0u) << r.detail;
  EXPECT_EQ(r.body, body);
  const HttpReceived sent = server.requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.Header("Content-Length"), "5000");
  EXPECT_FALSE(sent.HasHeader("Expect"));
}

// A plain HTTP request through a proxy carries both sets of credentials in one message, so a
// single server can check both. The pairs differ, so that a mix-up would show.
TEST(HttpSession, CredentialsGoOutForServerAndProxy) {
  HttpTestServer server([](const HttpReceived&) { return HttpReply::Text("ok"); });
  HttpSessionOptions o = QuickSession();
  o.accessType = kAccessNamedProxy;
  o.proxy = "127.0.0.1:" + std::to_string(server.port());  // the server plays both parts
  HttpSession session(o);
  session.SetServerCredentials({"ann", "s3cret", "Basic"});
  session.SetProxyCredentials({"bob", "pr0xy", "Basic"});
  HttpExchange ex = Get(server, "/private");
  // The .test domain is reserved and need not resolve: the name goes to the proxy, which answers
  // in its place.
  ex.host = "catalog.test";
  ASSERT_EQ(session.Send(ex).error, 0u);
  const HttpReceived sent = server.requests().back();
  EXPECT_EQ(sent.Header("Authorization"), vlmtest::BasicAuthorization("ann", "s3cret"));
  EXPECT_EQ(sent.Header("Proxy-Authorization"), vlmtest::BasicAuthorization("bob", "pr0xy"));
}

TEST(HttpSession, ABodySinkThatRefusesEndsTheTransfer) {
  HttpTestServer server([](const HttpReceived&) { return HttpReply::Text(std::string(100, 'k')); });
  HttpSession session(QuickSession());
  HttpExchange ex = Get(server, "/sink");
  std::string kept;
  ex.bodySink = [&](const char* data, std::size_t n) {
    kept.append(data, n);
    // Refuses the very first piece, after keeping it: kept shows that the sink was called, while
    // the result's own body has to stay empty.
    return false;
  };
  HttpResult r = session.Send(ex);
  EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(kept.empty());
}

// The bad-name and expired cases trust the server's certificate, so each has just one thing wrong
// and the error number can be tied to it.
TEST(HttpSession, CertificatesAndNamesAreAlwaysVerified) {
  vlmtest::TempEnv env;
  struct Case {
    vlmtest::TlsIdentity identity;
    bool trusted;  // the client is given the server's certificate as its authority
    std::string host;
    DWORD expected;
    const char* what;
  } cases[] = {
      {{}, false, "127.0.0.1", ERROR_INTERNET_INVALID_CA, "authority unknown to the client"},
      {{}, true, "127.0.0.1", 0, "trusted, address in the certificate"},
      {{}, true, "localhost", 0, "trusted, name in the certificate"},
      {{{"other.test"}, false}, true, "127.0.0.1", ERROR_INTERNET_SEC_CERT_CN_INVALID,
       "certificate for another name"},
      {{{"localhost", "127.0.0.1"}, true}, true, "127.0.0.1", ERROR_INTERNET_SEC_CERT_DATE_INVALID,
       "expired certificate"},
  };
  for (const Case& c : cases) {
    HttpTestServer server([](const HttpReceived&) { return HttpReply::Text("secret page"); }, c.identity);
    HttpSessionOptions o = QuickSession();
    if (c.trusted) {
      o.caFile = env.path("authority.pem").string();
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before the session is made.
      std::ofstream(o.caFile) << server.CertificatePem();
    } else {
      // Another server's certificate: an authority, just not this server's.
      HttpTestServer stranger([](const HttpReceived&) { return HttpReply{}; }, vlmtest::TlsIdentity{});
      // A readable file with a real certificate makes the unknown issuer the cause of the failure,
      // and not a missing or broken file.
      o.caFile = env.path("other-authority.pem").string();
      std::ofstream(o.caFile) << stranger.CertificatePem();
    }
    HttpSession session(o);
    HttpExchange ex = Get(server, "/tls");
    ex.host = c.host;
    ex.secure = true;
    HttpResult r = session.Send(ex);
    EXPECT_EQ(r.error, c.expected) << c.what << ": " << r.detail;
    if (c.expected == 0) {
      EXPECT_EQ(r.body, "secret page") << c.what;
    } else {
      EXPECT_TRUE(r.body.empty()) << c.what;
      EXPECT_TRUE(server.requests().empty()) << c.what << ": nothing is sent to an unverified peer";
    }
  }
}

// No certificate ever arrives from a plain server, so the result must be the channel error and not
// one of the certificate errors.
TEST(HttpSession, TlsToAServerThatSpeaksPlainHttpFailsTheHandshake) {
  HttpTestServer server([](const HttpReceived&) { return HttpReply::Text("plain"); });
  HttpSession session(QuickSession());
  HttpExchange ex = Get(server, "/");
  ex.secure = true;
  EXPECT_EQ(session.Send(ex).error, ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
}

// Both challenges sit in one header block, so picking the wrong header gives the wrong scheme. One
// realm is quoted, holds a space and is followed by another parameter; the other is bare.
TEST(HttpChallengeParsing, SchemeAndRealmComeFromTheRightHeader) {
  const std::string headers =
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cddb users\", nonce=\"1\"\r\n"
      "Proxy-Authenticate: Basic realm=office\r\n\r\n";
  struct Case {
    bool proxy;
    std::string scheme;
    std::string realm;
  } cases[] = {{false, "Digest", "cddb users"}, {true, "Basic", "office"}};
  for (const Case& c : cases) {
    HttpChallenge challenge = ParseChallenge(headers, c.proxy);
    EXPECT_EQ(challenge.scheme, c.scheme) << c.proxy;
    EXPECT_EQ(challenge.realm, c.realm) << c.proxy;
  }
  // An empty scheme is how a caller sees that there is no challenge.
  EXPECT_TRUE(ParseChallenge("HTTP/1.1 200 OK\r\n\r\n", false).scheme.empty());
}

}  // namespace
}  // namespace plat::net
