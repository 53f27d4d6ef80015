// One whole CDDB lookup (query, then read of a 14-track record) against the scripted loopback
// servers, over cddbp and over HTTP, with RunCddbLookup (hello and address checks, transcript,
// reply reading, record parsing and mapping to field values) and, in the same run against the
// same servers, with a minimal client on raw POSIX sockets that sends the same lines or GET
// requests and reads each reply only to its end (the "." line, or Content-Length).
//
// Each iteration is one lookup on a connection of its own. Compare the real time per lookup of
// each pair; the summary at the end prints the ratios of the best repetitions (goal: within
// 1.5x). Run with --benchmark_repetitions=5 on a busy machine.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "cddb_server.h"
#include "vlmapi/cddb_lookup.h"
#include "vlmapi/xmcd.h"

namespace {

constexpr std::uint32_t kDiscId = 0x7a0b9c0d;
constexpr int kTracks = 14;
const char kEmail[] = "bench@example.com";

vlmtest::CddbCase TheCase() {
  vlmtest::CddbCase c;
  c.queryReply = vlmtest::CddbExactReply("rock", kDiscId, "Bench Artist / Bench Album");
  c.readReply = vlmtest::CddbReadReply("rock", kDiscId, vlmtest::CddbSampleRecord(kTracks, "Bench Artist / Bench Album"));
  return c;
}

vlmtest::LineTestServer& CddbpServer() {
  static vlmtest::LineTestServer server(vlmtest::CddbpScript(TheCase()));
  return server;
}

vlmtest::HttpTestServer& HttpServer() {
  static vlmtest::HttpTestServer server(vlmtest::CddbHttpHandler(TheCase()));
  return server;
}

vlmapi::CddbDisc Disc() {
  vlmapi::CddbDisc disc;
  disc.discId = kDiscId;
  disc.trackCount = kTracks;
  for (int i = 0; i <= kTracks; ++i) disc.frameOffsets[i] = 150 + static_cast<plat::DWORD>(i) * 16000;
  disc.length = (150 + kTracks * 16000) / 75;
  return disc;
}

// The query line's arguments, as RunCddbLookup writes them.
std::string QueryArguments() {
  const vlmapi::CddbDisc disc = Disc();
  char id[16];
  std::snprintf(id, sizeof id, "%08x", disc.discId);
  std::string text = std::string(id) + " " + std::to_string(disc.trackCount);
  for (unsigned i = 0; i < disc.trackCount; ++i) {
    text += ' ';
    text += std::to_string(disc.frameOffsets[i]);
  }
  text += ' ';
  text += std::to_string(disc.length);
  return text;
}

std::map<std::string, double> g_secondsPerLookup;

// The best repetition of each: on a busy machine the slower ones measure the other load.
void Record(benchmark::State& state, const char* name, double seconds) {
  state.SetItemsProcessed(state.iterations());
  if (state.iterations() == 0) return;
  const double perLookup = seconds / static_cast<double>(state.iterations());
  auto [it, first] = g_secondsPerLookup.emplace(name, perLookup);
  if (!first && perLookup < it->second) it->second = perLookup;
}

// --- With the suite's lookup ---------------------------------------------------------------------

void Lookup(benchmark::State& state, bool cddbp) {
  std::uint16_t port = cddbp ? CddbpServer().port() : HttpServer().port();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    vlmapi::CddbRequest request;
    request.cddbp = cddbp;
    request.server = "127.0.0.1";
    request.port = port;
    request.httpUrl = "http://127.0.0.1:" + std::to_string(port) + "/~cddb/cddb.cgi";
    request.email = kEmail;
    request.network.preconfiguredProxy = 0;
    request.network.useProxy = 0;
    request.timeoutMs = 5000;
    request.discs.push_back(Disc());
    const plat::HRESULT hr = vlmapi::RunCddbLookup(&request);
    const bool found = hr == 0 && request.discs[0].result == 0 && request.discs[0].values.count > 0;
    for (vlmapi::CddbDisc& disc : request.discs) vlmapi::FreeFieldValueList(&disc.values);
    if (!found) {
      state.SkipWithError("the lookup failed");
      return;
    }
  }
  Record(state, cddbp ? "cddbp lookup" : "HTTP lookup",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

void CddbpLookup(benchmark::State& state) { Lookup(state, true); }
void HttpLookup(benchmark::State& state) { Lookup(state, false); }

// --- The minimal socket client -------------------------------------------------------------------

int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool SendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until `buffer` (holding what came before) contains `end`; the bytes after it stay.
bool ReadUntil(int fd, std::string* buffer, const char* end, std::string* reply) {
  std::size_t at;
  char chunk[16384];
  while ((at = buffer->find(end)) == std::string::npos) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer->append(chunk, static_cast<std::size_t>(n));
  }
  const std::size_t length = at + std::strlen(end);
  *reply = buffer->substr(0, length);
  buffer->erase(0, length);
  return true;
}

bool RawCddbpLookup(std::uint16_t port) {
  const int fd = Connect(port);
  if (fd < 0) return false;
  std::string buffer, reply;
  bool ok = ReadUntil(fd, &buffer, "\r\n", &reply) &&  // banner
            SendAll(fd, "cddb hello bench example.com Velmorin 6.0\r\n") && ReadUntil(fd, &buffer, "\r\n", &reply) &&
            SendAll(fd, "proto 6\r\n") && ReadUntil(fd, &buffer, "\r\n", &reply) &&
            SendAll(fd, "cddb query " + QueryArguments() + "\r\n") && ReadUntil(fd, &buffer, "\r\n", &reply);
  char id[16];
  std::snprintf(id, sizeof id, "%08x", kDiscId);
  ok = ok && reply.rfind("200 ", 0) == 0 && SendAll(fd, std::string("cddb read rock ") + id + "\r\n") &&
       ReadUntil(fd, &buffer, "\r\n.\r\n", &reply) && SendAll(fd, "quit\r\n") &&
       ReadUntil(fd, &buffer, "\r\n", &reply);
  ::close(fd);
  return ok;
}

// One GET on an open connection; the body ends where Content-Length says.
bool RawGet(int fd, std::string* buffer, const std::string& target, std::string* body) {
  std::string head;
  if (!SendAll(fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Velmorin 6.0\r\n\r\n") ||
      !ReadUntil(fd, buffer, "\r\n\r\n", &head))
    return false;
  const std::size_t at = head.find("Content-Length: ");
  if (at == std::string::npos) return false;
  const std::size_t length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
  char chunk[16384];
  while (buffer->size() < length) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer->append(chunk, static_cast<std::size_t>(n));
  }
  *body = buffer->substr(0, length);
  buffer->erase(0, length);
  return true;
}

bool RawHttpLookup(std::uint16_t port) {
  const int fd = Connect(port);
  if (fd < 0) return false;
  const std::string hello = "&hello=bench+example.com+Velmorin+6.0&proto=6";
  std::string query = QueryArguments();
  for (char& c : query) c = c == ' ' ? '+' : c;
  char id[16];
  std::snprintf(id, sizeof id, "%08x", kDiscId);
  std::string buffer, body;
  const bool ok = RawGet(fd, &buffer, "/~cddb/cddb.cgi?cmd=cddb+query+" + query + hello, &body) &&
                  body.rfind("200 ", 0) == 0 &&
                  RawGet(fd, &buffer, std::string("/~cddb/cddb.cgi?cmd=cddb+read+rock+") + id + hello, &body) &&
                  body.rfind("210 ", 0) == 0;
  ::close(fd);
  return ok;
}

void RawClient(benchmark::State& state, bool cddbp) {
  std::uint16_t port = cddbp ? CddbpServer().port() : HttpServer().port();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!(cddbp ? RawCddbpLookup(port) : RawHttpLookup(port))) {
      state.SkipWithError("the raw exchange failed");
      return;
    }
  }
  Record(state, cddbp ? "cddbp raw" : "HTTP raw",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

void CddbpRawSocket(benchmark::State& state) { RawClient(state, true); }
void HttpRawSocket(benchmark::State& state) { RawClient(state, false); }

BENCHMARK(CddbpLookup)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CddbpRawSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(HttpLookup)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(HttpRawSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n");
  for (const char* protocol : {"cddbp", "HTTP"}) {
    const double ours = g_secondsPerLookup[std::string(protocol) + " lookup"];
    const double raw = g_secondsPerLookup[std::string(protocol) + " raw"];
    if (ours > 0 && raw > 0) {
      std::printf("%-5s lookup: %.0f us, raw socket client: %.0f us, ratio %.2fx\n", protocol, ours * 1e6, raw * 1e6,
                  ours / raw);
    }
  }
  return 0;
}
