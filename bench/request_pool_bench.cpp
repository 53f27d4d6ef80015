// The HTTP request pool against the request engine alone: 1,000 small GETs to the scripted
// loopback server, in the same run.
//   Engine/OneThread        SendHttpRequest in a loop on one thread (a fresh connection each, as
//                           the pool's workers have), the way a single worker fetches a list
//   Engine/OneConnection    the same on one kept-alive connection, the best a single thread does
//   Engine/EightThreads     eight plain threads sharing the requests out, without the pool
//   Pool/<slots>            the pool with that many worker threads, its owner taking the finished
//                           requests back from its window's queue
// Compare items_per_second: the pool with 8 slots against Engine/OneThread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net_server.h"
#include "plat/ui/window.h"
#include "vlmapi/http_request.h"
#include "vlmapi/request_pool.h"

using namespace vlmapi;

namespace {

constexpr int kRequests = 1000;
constexpr plat::UINT kDone = plat::WM_APP + 1;
const std::string kAnswer(48, 'x');  // a small answer, as a status check or a short lookup gives

vlmtest::HttpTestServer& Server() {
  static auto* server = new vlmtest::HttpTestServer(
      [](const vlmtest::HttpReceived&) { return vlmtest::HttpReply::Text(kAnswer); });
  return *server;
}

HttpRequest Get(const std::string& path) {
  HttpRequest r{};
  r.accessType = INTERNET_OPEN_TYPE_DIRECT;
  std::snprintf(r.userAgent, sizeof r.userAgent, "Velmorin bench");
  r.host = "127.0.0.1";
  r.path = path.c_str();
  r.port = Server().port();
  return r;
}

void FreeOut(HttpRequest& r) {
  std::free(r.requestHeaders);
  std::free(r.responseHeaders);
  std::free(r.responseBody);
}

void BM_EngineOneThread(benchmark::State& state) {
  const std::string path = "/item";
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      HttpRequest r = Get(path);
      if (SendHttpRequest(&r) != 0 || r.responseLength != kAnswer.size()) state.SkipWithError("request failed");
      FreeOut(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_EngineOneConnection(benchmark::State& state) {
  const std::string path = "/item";
  for (auto _ : state) {
    HttpConnection connection;
    for (int i = 0; i < kRequests; ++i) {
      HttpRequest r = Get(path);
      if (SendHttpRequestOnConnection(&r, &connection) != 0 || r.responseLength != kAnswer.size()) {
        state.SkipWithError("request failed");
      }
      FreeOut(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// Eight plain threads sharing out the requests, each sending them one after the other: what a
// caller without the pool would write.
void BM_EngineEightThreads(benchmark::State& state) {
  const std::string path = "/item";
  for (auto _ : state) {
    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        while (next.fetch_add(1) < kRequests) {
          HttpRequest r = Get(path);
          if (SendHttpRequest(&r) != 0 || r.responseLength != kAnswer.size()) ++failed;
          FreeOut(r);
        }
      });
    }
    for (auto& t : threads) t.join();
    if (failed) state.SkipWithError("request failed");
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}

class BenchRequest : public CHttpPoolRequest {
 public:
  BenchRequest(std::string url, plat::HWND window, int* done, int* failed)
      : url_(std::move(url)), window_(window), done_(done), failed_(failed) {}
  void OnDone() override {
    ++*done_;
    if (result != 0 || body.size() != kAnswer.size()) ++*failed_;
  }
  void Prepare() override {}
  const char* GetUrl() override { return url_.c_str(); }
  plat::HWND GetWindow() override { return window_; }
  plat::UINT GetMessageId() override { return kDone; }

 private:
  std::string url_;
  plat::HWND window_;
  int* done_;
  int* failed_;
};

class Owner : public plat::Window {
 public:
  explicit Owner(CHttpRequestPool& pool) {
    OnMessage(kDone, [&pool](plat::WPARAM w, plat::LPARAM l) {
      return pool.OnRequestDone(w, reinterpret_cast<CHttpPoolRequest*>(l));
    });
    Create();
  }
};

void BM_Pool(benchmark::State& state) {
  const int slots = static_cast<int>(state.range(0));
  const std::string url = Server().BaseUrl() + "/item";
  for (auto _ : state) {
    CHttpRequestPool pool(nullptr, nullptr, slots);
    Owner owner(pool);
    int done = 0, failed = 0;
    for (int i = 0; i < kRequests; ++i) {
      pool.Submit(new BenchRequest(url, owner.GetSafeHwnd(), &done, &failed), plat::FALSE, plat::FALSE);
    }
    plat::MSG msg;
    while (done < kRequests && plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
    if (failed) state.SkipWithError("a pooled request failed");
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}

BENCHMARK(BM_EngineOneThread)->Name("Engine/OneThread")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EngineOneConnection)->Name("Engine/OneConnection")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EngineEightThreads)->Name("Engine/EightThreads")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Pool)->Name("Pool")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
