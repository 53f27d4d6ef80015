// Small GETs against the scripted loopback server: the request engine (with the out texts,
// transcripts' raw headers and the body buffer it fills) against plain libcurl easy handles doing
// the same, set up as a developer would: one reused handle, or a fresh handle per request. Each
// iteration is one request; both sides run in the same program on the same server. Rates are
// per second of wall-clock time, so time spent waiting on the connection and the server counts.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net_server.h"
#include "vlmapi/http_request.h"

namespace {

const std::string kBody = "210 rock 7a0b9c0d Artist / Title\r\n.\r\n";

vlmtest::HttpTestServer& Server() {
  static vlmtest::HttpTestServer server(
      [](const vlmtest::HttpReceived&) { return vlmtest::HttpReply::Text(kBody); });
  return server;
}

std::string Url() { return Server().BaseUrl() + "/~cddb/cddb.cgi?cmd=cddb+read+rock+7a0b9c0d"; }

void Fill(vlmapi::HttpRequest* r) {
  r->accessType = vlmapi::INTERNET_OPEN_TYPE_DIRECT;
  std::strcpy(r->userAgent, "VelmorinBench/6.0");
  r->host = "127.0.0.1";
  r->port = Server().port();
  r->path = "/~cddb/cddb.cgi?cmd=cddb+read+rock+7a0b9c0d";
}

void FreeOut(vlmapi::HttpRequest* r) {
  std::free(r->requestHeaders);
  std::free(r->responseHeaders);
  std::free(r->responseBody);
}

void EngineReusedConnection(benchmark::State& state) {
  vlmapi::HttpConnection connection;
  for (auto _ : state) {
    vlmapi::HttpRequest request{};
    Fill(&request);
    if (vlmapi::SendHttpRequestOnConnection(&request, &connection) != 0 ||
        request.responseLength != kBody.size())
      state.SkipWithError("request failed");
    FreeOut(&request);
  }
  state.SetItemsProcessed(state.iterations());
}

void EngineFreshConnection(benchmark::State& state) {
  for (auto _ : state) {
    vlmapi::HttpRequest request{};
    Fill(&request);
    if (vlmapi::SendHttpRequest(&request) != 0 || request.responseLength != kBody.size())
      state.SkipWithError("request failed");
    FreeOut(&request);
  }
  state.SetItemsProcessed(state.iterations());
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// What a developer writes with libcurl alone: URL, user agent, a write callback, perform.
bool CurlGet(CURL* easy, const std::string& url, std::string* body) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "VelmorinBench/6.0");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, body);
  return curl_easy_perform(easy) == CURLE_OK;
}

void CurlReusedHandle(benchmark::State& state) {
  const std::string url = Url();
  CURL* easy = curl_easy_init();
  for (auto _ : state) {
    std::string body;
    if (!CurlGet(easy, url, &body) || body.size() != kBody.size()) state.SkipWithError("failed");
    benchmark::DoNotOptimize(body);
  }
  curl_easy_cleanup(easy);
  state.SetItemsProcessed(state.iterations());
}

void CurlFreshHandle(benchmark::State& state) {
  const std::string url = Url();
  for (auto _ : state) {
    CURL* easy = curl_easy_init();
    std::string body;
    if (!CurlGet(easy, url, &body) || body.size() != kBody.size()) state.SkipWithError("failed");
    curl_easy_cleanup(easy);
    benchmark::DoNotOptimize(body);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(EngineReusedConnection)->Iterations(1000)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CurlReusedHandle)->Iterations(1000)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(EngineFreshConnection)->Iterations(1000)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CurlFreshHandle)->Iterations(1000)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
