// The HTTP request pool against the scripted server on 127.0.0.1: slots and queue, hand-back to
// the window, cancel, the process-wide spacing of requests, requests whose window went away, and
// what a finished request carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net_server.h"
#include "plat/resources/resources.h"
#include "plat/ui/window.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/request_pool.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
using Clock = std::chrono::steady_clock;

namespace {

constexpr plat::UINT kDoneMessage = plat::WM_APP + 0x40;

// What happened to the test's requests, by tag. Destructors may run on workers.
struct Journal {
  std::vector<std::string> prepared;  // owner thread
  std::vector<std::string> done;      // owner thread
  std::mutex mutex;
  std::multiset<std::string> deleted;
  int DeletedCount() {
    std::lock_guard lock(mutex);
    return static_cast<int>(deleted.size());
  }
};

struct Outcome {
  plat::DWORD result = 0;
  plat::DWORD status = 0;
  std::string body;
  std::string transcript;
  std::string host;
  std::string path;
  int port = 0;
};

class TestRequest : public CHttpPoolRequest {
 public:
  TestRequest(Journal& journal, std::string tag, std::string url, plat::HWND window)
      : journal_(journal), tag_(std::move(tag)), url_(std::move(url)), window_(window) {}
  ~TestRequest() override {
    std::lock_guard lock(journal_.mutex);
    journal_.deleted.insert(tag_);
  }
  void OnDone() override {
    journal_.done.push_back(tag_);
    Outcome o{result, status, body, transcript, host, path, port};
    outcomes[tag_] = o;
  }
  void Prepare() override { journal_.prepared.push_back(tag_); }
  const char* GetUrl() override { return url_.c_str(); }
  plat::HWND GetWindow() override { return window_; }
  plat::UINT GetMessageId() override { return kDoneMessage; }

  static std::map<std::string, Outcome> outcomes;

 private:
  Journal& journal_;
  std::string tag_;
  std::string url_;
  plat::HWND window_;
};
std::map<std::string, Outcome> TestRequest::outcomes;

// The window that receives finished requests and gives them back to their pool.
class PoolWindow : public plat::Window {
 public:
  explicit PoolWindow(CHttpRequestPool& pool) {
    OnMessage(kDoneMessage, [this, &pool](plat::WPARAM w, plat::LPARAM l) {
      ++received;
      return pool.OnRequestDone(w, reinterpret_cast<CHttpPoolRequest*>(l));
    });
    Create();
  }
  int received = 0;
};

// Runs the calling thread's messages until `done` holds. The bound only keeps a broken build from
// hanging; nothing is measured with it.
bool Pump(const std::function<bool()>& done, int boundMs = 20000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  while (!done()) {
    plat::MSG msg;
    while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
    if (done()) break;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A server whose answers wait until the test lets them go: per path, or all at once.
class GatedServer {
 public:
  GatedServer()
      : server_([this](const vlmtest::HttpReceived& r) {
          {
            std::unique_lock lock(mutex_);
            arrived_.push_back(r.target);
            ++inFlight_;
            maxInFlight_ = std::max(maxInFlight_, inFlight_);
            cv_.notify_all();
            cv_.wait(lock, [&] { return openAll_ || open_.count(r.target) != 0; });
            --inFlight_;
          }
          return vlmtest::HttpReply::Text("answer for " + r.target);
        }) {}
  ~GatedServer() { OpenAll(); }

  std::string Url(const std::string& path) const { return server_.BaseUrl() + path; }
  void Open(const std::string& target) {
    std::lock_guard lock(mutex_);
    open_.insert(target);
    cv_.notify_all();
  }
  void OpenAll() {
    std::lock_guard lock(mutex_);
    openAll_ = true;
    cv_.notify_all();
  }
  int Arrived() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(arrived_.size());
  }
  int MaxInFlight() {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
  }
  vlmtest::HttpTestServer& server() { return server_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> arrived_;
  std::set<std::string> open_;
  bool openAll_ = false;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
  vlmtest::HttpTestServer server_;  // last: its threads stop before the members above go
};

class RequestPoolTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    TestRequest::outcomes.clear();
    ASSERT_TRUE(english_.ok());
  }
  vlmtest::EnglishLibrary english_;
  Journal journal_;
};

TEST(SplitHttpUrl, TakesHttpUrlsApartAndRefusesTheRest) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://example.com", true, "example.com", 80, "/"},
      {"HTTP://Example.com/", true, "Example.com", 80, "/"},
      {"http://127.0.0.1:8080/cddb?cmd=hello+x&proto=5", true, "127.0.0.1", 8080, "/cddb?cmd=hello+x&proto=5"},
      {"http://h?q=1", true, "h", 80, "/?q=1"},
      {"http://h/a/b#part", true, "h", 80, "/a/b"},
      {"http://[::1]:81/x", true, "::1", 81, "/x"},
      {"http://[::1]/", true, "::1", 80, "/"},
      {"http://h:65535/", true, "h", 65535, "/"},
      {"https://example.com/", false, "", 0, ""},
      {"ftp://example.com/", false, "", 0, ""},
      {"example.com/path", false, "", 0, ""},
      {"http://", false, "", 0, ""},
      {"http:///path", false, "", 0, ""},
      {"http://user:secret@example.com/", false, "", 0, ""},
      {"http://h:/", false, "", 0, ""},
      {"http://h:0/", false, "", 0, ""},
      {"http://h:65536/", false, "", 0, ""},
      {"http://h:8o/", false, "", 0, ""},
      {"http://h/a b", false, "", 0, ""},
      {"http://h/a\r\nX-Injected: 1", false, "", 0, ""},
      {"http://[::1/", false, "", 0, ""},
      {"http://[::1]x/", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    HttpUrlParts parts;
    parts.host = "untouched";
    EXPECT_EQ(SplitHttpUrl(c.url, &parts), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(parts.host, c.host) << c.url;
      EXPECT_EQ(parts.port, c.port) << c.url;
      EXPECT_EQ(parts.path, c.path) << c.url;
    } else {
      EXPECT_EQ(parts.host, "untouched") << c.url;
    }
  }
  EXPECT_FALSE(SplitHttpUrl(nullptr, nullptr));
}

TEST(SplitWebUrl, TakesHttpAndHttpsUrlsApartAndTellsAWrittenPortFromNone) {
  struct Case {
    const char* url;
    bool ok;
    bool secure;
    const char* host;
    plat::WORD port;
    const char* path;
  } cases[] = {
      {"http://example.com/cgi?x=1", true, false, "example.com", 0, "/cgi?x=1"},
      {"https://example.com/~cddb/cddb.cgi", true, true, "example.com", 0, "/~cddb/cddb.cgi"},
      {"HTTPS://Example.com", true, true, "Example.com", 0, "/"},
      {"https://127.0.0.1:8443/x", true, true, "127.0.0.1", 8443, "/x"},
      {"http://h:80/", true, false, "h", 80, "/"},
      {"https://[::1]:444/", true, true, "::1", 444, "/"},
      {"https://[::1]/", true, true, "::1", 0, "/"},
      {"https://user:secret@example.com/", false, false, "", 0, ""},
      {"https://", false, false, "", 0, ""},
      {"https://h:0/", false, false, "", 0, ""},
      {"httpsx://h/", false, false, "", 0, ""},
      {"ftp://h/", false, false, "", 0, ""},
      {"h/path", false, false, "", 0, ""},
  };
  for (const Case& c : cases) {
    WebUrlParts parts;
    parts.host = "untouched";
    EXPECT_EQ(SplitWebUrl(c.url, &parts), c.ok) << c.url;
    if (!c.ok) {
      EXPECT_EQ(parts.host, "untouched") << c.url;
      continue;
    }
    EXPECT_EQ(parts.secure, c.secure) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
  EXPECT_FALSE(SplitWebUrl(nullptr, nullptr));
}

TEST_F(RequestPoolTest, TwoSlotsGivenFiveRequestsStartTwoAndQueueThree) {
  GatedServer server;
  CHttpRequestPool pool(nullptr, nullptr, 2);
  PoolWindow window(pool);
  std::vector<plat::BOOL> started;
  for (int i = 1; i <= 5; ++i) {
    const std::string tag = "r" + std::to_string(i);
    started.push_back(pool.Submit(new TestRequest(journal_, tag, server.Url("/" + tag), window.GetSafeHwnd()),
                                  plat::FALSE, plat::FALSE));
  }
  EXPECT_EQ(started, (std::vector<plat::BOOL>{plat::TRUE, plat::TRUE, plat::FALSE, plat::FALSE, plat::FALSE}));
  EXPECT_EQ(pool.RunningCount(), 2);
  EXPECT_EQ(pool.QueuedCount(), 3);
  EXPECT_FALSE(pool.IsIdle());
  EXPECT_EQ(journal_.prepared, (std::vector<std::string>{"r1", "r2"})) << "queued requests are prepared when they start";

  // Each hand-back starts the next queued request.
  server.Open("/r1");
  ASSERT_TRUE(Pump([&] { return journal_.done.size() == 1; }));
  EXPECT_EQ(journal_.done, (std::vector<std::string>{"r1"}));
  EXPECT_EQ(journal_.prepared.back(), "r3");
  EXPECT_EQ(pool.QueuedCount(), 2);
  EXPECT_EQ(pool.RunningCount(), 2);

  server.OpenAll();
  ASSERT_TRUE(Pump([&] { return journal_.done.size() == 5; }));
  EXPECT_EQ(journal_.prepared, (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5"}));
  EXPECT_LE(server.MaxInFlight(), 2) << "never more requests at once than slots";
  EXPECT_TRUE(pool.IsIdle());
  EXPECT_EQ(journal_.DeletedCount(), 5) << "the pool deletes every request it handed back";
  EXPECT_EQ(window.received, 5);
  for (int i = 1; i <= 5; ++i) {
    const std::string tag = "r" + std::to_string(i);
    EXPECT_EQ(TestRequest::outcomes[tag].body, "answer for /" + tag);
  }
}

TEST_F(RequestPoolTest, ARequestSubmittedAtFrontOvertakesTheQueue) {
  GatedServer server;
  CHttpRequestPool pool(nullptr, nullptr, 1);
  PoolWindow window(pool);
  const plat::HWND w = window.GetSafeHwnd();
  EXPECT_TRUE(pool.Submit(new TestRequest(journal_, "a", server.Url("/a"), w), plat::FALSE, plat::FALSE));
  EXPECT_FALSE(pool.Submit(new TestRequest(journal_, "b", server.Url("/b"), w), plat::FALSE, plat::FALSE));
  EXPECT_FALSE(pool.Submit(new TestRequest(journal_, "c", server.Url("/c"), w), plat::FALSE, plat::FALSE));
  EXPECT_FALSE(pool.Submit(new TestRequest(journal_, "urgent", server.Url("/urgent"), w), plat::TRUE, plat::FALSE));
  // No queue asked for: refused and still the caller's.
  TestRequest refused(journal_, "refused", server.Url("/refused"), w);
  EXPECT_FALSE(pool.Submit(&refused, plat::FALSE, plat::TRUE));
  EXPECT_EQ(pool.QueuedCount(), 3);
  server.OpenAll();
  ASSERT_TRUE(Pump([&] { return journal_.done.size() == 4; }));
  EXPECT_EQ(journal_.done, (std::vector<std::string>{"a", "urgent", "b", "c"}));
  EXPECT_EQ(journal_.DeletedCount(), 4) << "the refused request was not deleted";
}

TEST_F(RequestPoolTest, ARequestWhoseUrlIsNotHttpIsRefusedAndStaysWithTheCaller) {
  CHttpRequestPool pool(nullptr, nullptr, 2);
  PoolWindow window(pool);
  for (const char* url : {"https://127.0.0.1/", "ftp://127.0.0.1/", "127.0.0.1/x", "http://", "http://u:p@h/", ""}) {
    auto request = std::make_unique<TestRequest>(journal_, url, url, window.GetSafeHwnd());
    EXPECT_FALSE(pool.Submit(request.get(), plat::FALSE, plat::FALSE)) << url;
    EXPECT_EQ(pool.RunningCount(), 0) << url;
    EXPECT_EQ(pool.QueuedCount(), 0) << url << ": a free slot was there, so nothing is queued";
    EXPECT_EQ(journal_.DeletedCount(), 0) << url << ": the pool did not delete the caller's request";
    request.reset();
    journal_.deleted.clear();
  }
  EXPECT_EQ(journal_.prepared.size(), 6u) << "Prepare runs before the URL is read";
  EXPECT_TRUE(pool.IsIdle());
}

TEST_F(RequestPoolTest, AQueuedRequestThatCannotStartComesBackWithItsError) {
  GatedServer server;
  CHttpRequestPool pool(nullptr, nullptr, 1);
  PoolWindow window(pool);
  const plat::HWND w = window.GetSafeHwnd();
  EXPECT_TRUE(pool.Submit(new TestRequest(journal_, "first", server.Url("/first"), w), plat::FALSE, plat::FALSE));
  EXPECT_FALSE(pool.Submit(new TestRequest(journal_, "bad", "https://127.0.0.1/", w), plat::FALSE, plat::FALSE));
  EXPECT_FALSE(pool.Submit(new TestRequest(journal_, "after", server.Url("/after"), w), plat::FALSE, plat::FALSE));
  server.OpenAll();
  ASSERT_TRUE(Pump([&] { return journal_.done.size() == 3; }));
  EXPECT_EQ(journal_.done, (std::vector<std::string>{"first", "bad", "after"})) << "the queue does not stall";
  EXPECT_EQ(TestRequest::outcomes["bad"].result, INET_E_INVALID_URL);
  EXPECT_EQ(TestRequest::outcomes["after"].result, 0u);
  EXPECT_TRUE(pool.IsIdle());
  EXPECT_EQ(journal_.DeletedCount(), 3);
}

TEST_F(RequestPoolTest, CancelFreesTheSlotsAtOnceAndNoCancelledRequestIsPosted) {
  GatedServer server;
  CHttpRequestPool pool(nullptr, nullptr, 2);
  PoolWindow window(pool);
  const plat::HWND w = window.GetSafeHwnd();
  for (const char* tag : {"run1", "run2", "wait1", "wait2"}) {
    pool.Submit(new TestRequest(journal_, tag, server.Url(std::string("/") + tag), w), plat::FALSE, plat::FALSE);
  }
  // Both running requests are at the server.
  ASSERT_TRUE(Pump([&] { return server.Arrived() == 2; }));
  EXPECT_EQ(pool.CancelAll(), 2);
  EXPECT_TRUE(pool.IsIdle()) << "the slots are free at once";
  EXPECT_EQ(pool.QueuedCount(), 0);
  EXPECT_EQ(journal_.DeletedCount(), 2) << "the queued requests are deleted";
  server.OpenAll();
  // The workers finish their calls and delete their requests themselves.
  ASSERT_TRUE(Pump([&] { return journal_.DeletedCount() == 4; }));
  Pump([] { return false; }, 100);  // anything posted would arrive now
  EXPECT_EQ(window.received, 0);
  EXPECT_TRUE(journal_.done.empty());
}

TEST_F(RequestPoolTest, RequestsWhoseWindowWentAwayAreDeletedAndTheirSlotsComeBack) {
  GatedServer server;
  CHttpRequestPool pool(nullptr, nullptr, 1);
  struct Case {
    const char* what;
    bool destroyBeforeAnswer;  // else after the answer was posted, before it was taken
  } cases[] = {{"window gone before the worker finished", true},
               {"window gone with the finished request in its queue", false}};
  for (const Case& c : cases) {
    auto window = std::make_unique<PoolWindow>(pool);
    const plat::HWND w = window->GetSafeHwnd();
    const std::string tag = c.destroyBeforeAnswer ? "/before" : "/after";
    ASSERT_TRUE(pool.Submit(new TestRequest(journal_, tag, server.Url(tag), w), plat::FALSE, plat::FALSE)) << c.what;
    const int deletedBefore = journal_.DeletedCount();
    if (c.destroyBeforeAnswer) {
      window->DestroyWindow();
      server.Open(tag);
    } else {
      server.Open(tag);
      // Wait, without taking messages, until the finished request sits in the window's queue.
      const auto bound = Clock::now() + std::chrono::seconds(20);
      plat::MSG msg;
      while (!plat::PeekMessage(&msg, w, kDoneMessage, kDoneMessage, plat::PM_NOREMOVE)) {
        ASSERT_LT(Clock::now(), bound) << c.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      window->DestroyWindow();
    }
    ASSERT_TRUE(Pump([&] { return pool.IsIdle() && journal_.DeletedCount() == deletedBefore + 1; })) << c.what;
    EXPECT_EQ(window->received, 0) << c.what;
    EXPECT_TRUE(journal_.done.empty()) << c.what;
  }
  // The pool still works.
  PoolWindow window(pool);
  server.OpenAll();
  EXPECT_TRUE(pool.Submit(new TestRequest(journal_, "later", server.Url("/later"), window.GetSafeHwnd()), plat::FALSE,
                          plat::FALSE));
  ASSERT_TRUE(Pump([&] { return journal_.done.size() == 1; }));
}

TEST_F(RequestPoolTest, TheMinimumIntervalIsKeptAcrossEveryPoolOfTheProcess) {
  // The server notes when each answer went out and when each request came in.
  std::mutex mutex;
  std::map<std::string, Clock::time_point> arrived, answered;
  vlmtest::HttpTestServer server([&](const vlmtest::HttpReceived& r) {
    {
      std::lock_guard lock(mutex);
      arrived[r.target] = Clock::now();
    }
    vlmtest::HttpReply reply = vlmtest::HttpReply::Text("ok");
    std::lock_guard lock(mutex);
    answered[r.target] = Clock::now();
    return reply;
  });
  struct Case {
    const char* what;
    plat::DWORD firstInterval;
    bool samePool;
  } cases[] = {{"two requests of one pool", 1000, true}, {"the next request in another pool", 0, false}};
  for (const Case& c : cases) {
    CHttpRequestPool first(nullptr, nullptr, 1);
    CHttpRequestPool second(nullptr, nullptr, 1);
    first.SetMinimumInterval(c.firstInterval);
    second.SetMinimumInterval(1000);
    CHttpRequestPool& next = c.samePool ? first : second;
    PoolWindow w1(first), w2(second);
    PoolWindow& nextWindow = c.samePool ? w1 : w2;
    const std::string a = std::string("/a-") + (c.samePool ? "same" : "other");
    const std::string b = std::string("/b-") + (c.samePool ? "same" : "other");
    journal_.done.clear();
    ASSERT_TRUE(first.Submit(new TestRequest(journal_, a, server.BaseUrl() + a, w1.GetSafeHwnd()), plat::FALSE,
                             plat::FALSE));
    ASSERT_TRUE(Pump([&] { return journal_.done.size() == 1; }));
    ASSERT_TRUE(next.Submit(new TestRequest(journal_, b, server.BaseUrl() + b, nextWindow.GetSafeHwnd()),
                            plat::FALSE, plat::FALSE));
    ASSERT_TRUE(Pump([&] { return journal_.done.size() == 2; }));
    std::lock_guard lock(mutex);
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(arrived[b] - answered[a]);
    EXPECT_GE(gap.count(), 1000) << c.what << ": the second request started only a second after the first ended";
  }
}

TEST_F(RequestPoolTest, AFinishedRequestCarriesStatusBodyAndTranscript) {
  std::mutex mutex;
  std::vector<vlmtest::HttpReceived> seen;
  vlmtest::HttpTestServer server([&](const vlmtest::HttpReceived& r) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(r);
    }
    if (r.target == "/missing") return vlmtest::HttpReply{404, "", {{"Content-Type", "text/html"}}, "<h1>no</h1>"};
    if (r.target == "/packed") {
      vlmtest::HttpReply reply = vlmtest::HttpReply::Text("decoded text");
      reply.fault = vlmtest::HttpFault::Gzip;
      return reply;
    }
    return vlmtest::HttpReply::Text("body of " + r.target);
  });
  CHttpRequestPool pool(nullptr, nullptr, 3);
  PoolWindow window(pool);
  const plat::HWND w = window.GetSafeHwnd();
  auto* plain = new TestRequest(journal_, "plain", server.BaseUrl() + "/plain?x=1", w);
  plain->extraHeaders = "X-Probe: yes\r\n";
  auto* packed = new TestRequest(journal_, "packed", server.BaseUrl() + "/packed", w);
  packed->decoding = plat::TRUE;
  auto* missing = new TestRequest(journal_, "missing", server.BaseUrl() + "/missing", w);
  auto* refused = new TestRequest(journal_, "refused",
                                  "http://127.0.0.1:" + std::to_string(vlmtest::UnusedLoopbackPort()) + "/", w);
  for (CHttpPoolRequest* r : std::vector<CHttpPoolRequest*>{plain, packed, missing, refused}) {
    pool.Submit(r, plat::FALSE, plat::FALSE);
  }
  ASSERT_TRUE(Pump([&] { return journal_.done.size() == 4; }));

  const Outcome& p = TestRequest::outcomes["plain"];
  EXPECT_EQ(p.result, 0u);
  EXPECT_EQ(p.status, 200u);
  EXPECT_EQ(p.body, "body of /plain?x=1");
  EXPECT_EQ(p.host, "127.0.0.1");
  EXPECT_EQ(p.path, "/plain?x=1");
  EXPECT_EQ(p.port, server.port());
  EXPECT_EQ(p.transcript.rfind("Connecting to 127.0.0.1\r\n", 0), 0u) << p.transcript;
  EXPECT_NE(p.transcript.find(">| GET /plain?x=1 HTTP/1.1"), std::string::npos) << p.transcript;
  EXPECT_NE(p.transcript.find("<| body of /plain?x=1"), std::string::npos) << p.transcript;

  EXPECT_EQ(TestRequest::outcomes["packed"].body, "decoded text");
  EXPECT_EQ(TestRequest::outcomes["missing"].status, 404u) << "the status is handed over, not judged";
  EXPECT_EQ(TestRequest::outcomes["missing"].result, 0u);
  EXPECT_NE(TestRequest::outcomes["refused"].result, 0u) << "a refused connection comes back with its error";

  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 3u);
  for (const vlmtest::HttpReceived& r : seen) {
    EXPECT_EQ(r.method, "GET") << r.target;
    EXPECT_EQ(r.Header("User-Agent").rfind("Velmorin ", 0), 0u) << r.Header("User-Agent");
    EXPECT_EQ(r.HasHeader("X-Probe"), r.target == "/plain?x=1") << r.target;
  }
}

TEST_F(RequestPoolTest, TheUserAgentComesFromTheHostsProfileSectionWhenItHasOne) {
  vlmtest::HttpTestServer server([](const vlmtest::HttpReceived& r) { return vlmtest::HttpReply::Text(r.Header("User-Agent")); });
  CLangEnabledApp host;
  host.SetAppName("Velmorin");
  host.SetRegistryKey("Halvorne");
  host.WriteProfileString("Lookup", "UserAgent", "CatalogHelper/2.1 (test)");
  RegisterHostApp(&host);
  struct Case {
    const char* section;
    bool custom;
  } cases[] = {{"Lookup", true}, {"Elsewhere", false}, {nullptr, false}, {"", false}};
  for (const Case& c : cases) {
    CHttpRequestPool pool(nullptr, c.section, 1);
    PoolWindow window(pool);
    journal_.done.clear();
    pool.Submit(new TestRequest(journal_, "ua", server.BaseUrl() + "/", window.GetSafeHwnd()), plat::FALSE, plat::FALSE);
    ASSERT_TRUE(Pump([&] { return journal_.done.size() == 1; }));
    const std::string agent = TestRequest::outcomes["ua"].body;
    if (c.custom) {
      EXPECT_EQ(agent, "CatalogHelper/2.1 (test)");
    } else {
      EXPECT_EQ(agent.rfind("Velmorin ", 0), 0u) << (c.section ? c.section : "(null)") << ": " << agent;
    }
  }
  RegisterHostApp(nullptr);
}

}  // namespace
