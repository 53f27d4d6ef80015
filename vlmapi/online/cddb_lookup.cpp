// CDDB lookup over HTTP and cddbp.
#include "vlmapi/cddb_lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include "plat/com/hresult.h"
#include "plat/com/vlm_codes.h"
#include "plat/guard.h"
#include "plat/net/net_errors.h"
#include "plat/net/tcp_socket.h"
#include "plat/resources/resources.h"
#include "plat/sync/critical_section.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "plat/win32_errors.h"
#include "plat/ui/messages.h"
#include "vlmapi/email_dlg.h"
#include "vlmapi/exception_result.h"
#include "vlmapi/http_request.h"
#include "vlmapi/progress_dlg.h"
#include "vlmapi/request_pool.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/version_info.h"

namespace vlmapi {
namespace {

// The string that stands for an artist or title a match line leaves empty.
constexpr plat::UINT IDS_CDDB_UNKNOWN = 5191;

// A failure that ends the request: the disc at hand gets the code, the later ones E_ABORT.
struct CddbAbort {
  plat::HRESULT code;
};

[[noreturn]] void Fail(plat::HRESULT code) { throw CddbAbort{code}; }
[[noreturn]] void FailNumber(plat::DWORD number) { throw CddbAbort{static_cast<plat::HRESULT>(number)}; }

const std::string& VersionText() {
  static const std::string text = [] {
    const vlmimg::CVersionInfo version;  // the running program
    return std::to_string(version.GetMajorVersion()) + "." + std::to_string(version.GetMinorVersion());
  }();
  return text;
}

// The user and host parts of the hello: the e-mail split at its first at sign.
void HelloParts(const std::string& email, std::string* user, std::string* host) {
  const std::size_t at = email.find('@');
  if (at == std::string::npos) {
    *user = email;
    *host = email;
  } else {
    *user = email.substr(0, at);
    *host = email.substr(at + 1);
  }
}

std::string HelloText(const std::string& email, const char* separator) {
  std::string user;
  std::string host;
  HelloParts(email, &user, &host);
  return CddbPercentEncode(user) + separator + CddbPercentEncode(host) + separator + "Velmorin" + separator +
         VersionText();
}

std::string Hex8(plat::DWORD id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(id));
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits a reply into lines without their ends (LF or CR LF); a last piece without a line end is
// reported through *unterminated.
std::vector<std::string> SplitLines(const std::string& text, bool* unterminated) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  *unterminated = false;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      *unterminated = true;
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

// The match lines of a list answer (the lines after the status line), up to the "." line.
CddbQueryOutcome ParseListLines(const std::vector<std::string>& lines, std::size_t first,
                                std::vector<CddbMatch>* matches) {
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '.') return matches->empty() ? CddbQueryOutcome::Malformed : CddbQueryOutcome::List;
    if (matches->size() >= kMaxCddbMatches) return CddbQueryOutcome::TooMany;
    CddbMatch match;
    if (!ParseCddbMatchLine(lines[i], &match)) return CddbQueryOutcome::Malformed;
    matches->push_back(std::move(match));
  }
  return CddbQueryOutcome::Malformed;  // no "." line
}

using Clock = std::chrono::steady_clock;

// The time a lookup may still spend waiting on the server. Only the time inside network calls is
// charged, so a user who thinks long over the choice of a match does not use it up.
class ServerTime {
 public:
  explicit ServerTime(int deadlineMs) : left_(std::chrono::milliseconds(deadlineMs)) {}
  Clock::duration Left() const { return left_; }
  void Charge(Clock::duration spent) { left_ -= spent; }

 private:
  Clock::duration left_;
};

// --- cddbp --------------------------------------------------------------------------------------

class CddbpConnection {
 public:
  CddbpConnection(std::string* transcript, const CddbLookupLimits& limits, ServerTime* time,
                  const std::atomic<bool>* cancel)
      : socket_(Options(limits)), transcript_(transcript), time_(time), cancel_(cancel) {}

  void Connect(const std::string& host, int port) {
    AppendTranscript(transcript_, ("Connecting to " + host + ":" + std::to_string(port) + "\n").c_str(), 0);
    CheckCancel();
    const plat::DWORD error = OnTheClock([&] { return socket_.Connect(host, static_cast<plat::WORD>(port)); });
    if (error) FailNumber(error);
    const int status = ReadStatusLine(nullptr);
    if (status < 200 || status > 299) Fail(plat::VLM_E_CDDBP_BANNER_REFUSED);
  }

  void Hello(const std::string& email) {
    SendLine("cddb hello " + HelloText(email, " "));
    const int status = ReadStatusLine(nullptr);
    if (status < 200 || status > 299) Fail(plat::VLM_E_CDDBP_HELLO_REFUSED);
  }

  void Proto(int level) {
    SendLine("proto " + std::to_string(level));
    ReadStatusLine(nullptr);  // a server that keeps its level still answers the query
  }

  CddbQueryOutcome Query(const CddbDisc& disc, std::vector<CddbMatch>* matches) {
    SendLine(CddbQueryCommand(disc, disc.discId));
    std::string rest;
    const int status = ReadStatusLine(&rest);
    if (status < 200 || status > 299) Fail(plat::VLM_E_CDDBP_QUERY_REFUSED);
    if (status == 202) return CddbQueryOutcome::NoMatch;
    if (status == 200) {
      CddbMatch match;
      if (rest.empty() || rest[0] != ' ' || !ParseCddbMatchLine(rest.substr(1), &match)) {
        return CddbQueryOutcome::Malformed;
      }
      matches->push_back(std::move(match));
      return CddbQueryOutcome::Exact;
    }
    if (status == 210 || status == 211) {
      // The reply is read whole even when its lines are refused, so that the next command's
      // answer is not taken from the rest of this one.
      std::vector<std::string> lines = ReadMultiLine();
      lines.emplace_back(".");  // read up to it, and so present
      return ParseListLines(lines, 0, matches);
    }
    return CddbQueryOutcome::Malformed;
  }

  // The record's text, ending in its "." line.
  std::string Read(const std::string& category, plat::DWORD discId) {
    SendLine("cddb read " + category + " " + Hex8(discId));
    const int status = ReadStatusLine(nullptr);
    if (status < 200 || status > 299) Fail(plat::VLM_E_CDDBP_READ_REFUSED);
    std::string text;
    for (const std::string& line : ReadMultiLine()) text += line + "\n";
    text += ".\n";
    return text;
  }

  void Quit() {
    SendLine("quit");
    ReadStatusLine(nullptr);
  }

 private:
  static plat::net::SocketOptions Options(const CddbLookupLimits& limits) {
    plat::net::SocketOptions options;
    options.connectTimeoutMs = limits.connectMs;
    options.idleTimeoutMs = limits.idleMs;
    options.maxLineBytes = kMaxCddbReplyBytes;
    return options;
  }

  // One socket call under the deadline that the lookup's remaining time gives it.
  template <class Call>
  plat::DWORD OnTheClock(Call&& call) {
    const Clock::time_point start = Clock::now();
    socket_.SetDeadline(start + time_->Left());
    const plat::DWORD error = call();
    time_->Charge(Clock::now() - start);
    return error;
  }

  void CheckCancel() {
    if (cancel_ && cancel_->load()) Fail(plat::E_ABORT);
  }

  void SendLine(const std::string& line) {
    CheckCancel();
    const std::string bytes = line + "\n";
    AppendTranscript(transcript_, bytes.c_str(), TRANSCRIPT_SENT);
    if (const plat::DWORD error = OnTheClock([&] { return socket_.SendAll(bytes); })) FailNumber(error);
  }

  std::string ReadLine() {
    CheckCancel();
    std::string line;
    if (const plat::DWORD error = OnTheClock([&] { return socket_.ReadLine(&line); })) {
      FailNumber(error == plat::WSAEMSGSIZE ? static_cast<plat::DWORD>(plat::VLM_E_MALFORMED_ANSWER) : error);
    }
    received_ += line.size() + 2;
    if (received_ > kMaxCddbReplyBytes) Fail(plat::VLM_E_MALFORMED_ANSWER);
    AppendTranscript(transcript_, (line + "\n").c_str(), TRANSCRIPT_RECEIVED);
    return line;
  }

  // The status of a reply line: a digit 1-5, a digit 0-3, a digit; the rest of the line to *rest.
  int ReadStatusLine(std::string* rest) {
    received_ = 0;
    int status = 0;
    std::string tail;
    if (!ParseCddbStatusLine(ReadLine(), &status, &tail)) Fail(plat::VLM_E_MALFORMED_ANSWER);
    if (rest) *rest = std::move(tail);
    return status;
  }

  // The lines of a multi-line reply after its status line, up to (without) the "." line.
  std::vector<std::string> ReadMultiLine() {
    std::vector<std::string> lines;
    for (;;) {
      std::string line = ReadLine();
      if (line == ".") return lines;
      lines.push_back(std::move(line));
    }
  }

  plat::net::TcpSocket socket_;
  std::string* transcript_;
  ServerTime* time_;
  const std::atomic<bool>* cancel_;
  std::size_t received_ = 0;
};

// --- HTTP ---------------------------------------------------------------------------------------

class CddbHttpClient {
 public:
  CddbHttpClient(CddbRequest* request, ServerTime* time) : request_(request), time_(time) {}

  std::string Get(const std::string& url) {
    WebUrlParts parts;
    if (!SplitWebUrl(url.c_str(), &parts)) FailNumber(INET_E_INVALID_URL);
    HttpRequest http{};
    // A server or proxy that asks for credentials is answered through the request's window.
    http.window = request_->window;
    const HttpClientSettings& net = request_->network;
    if (net.preconfiguredProxy) {
      http.accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    } else if (net.useProxy) {
      http.accessType = INTERNET_OPEN_TYPE_PROXY;
      std::snprintf(http.proxy, sizeof http.proxy, "%s", net.proxy);
    } else {
      http.accessType = INTERNET_OPEN_TYPE_DIRECT;
    }
    std::snprintf(http.userAgent, sizeof http.userAgent, "%s", net.userAgent);
    http.host = parts.host.c_str();
    http.path = parts.path.c_str();
    http.port = parts.port;
    http.secure = parts.secure ? 1 : 0;
    if (!request_->caFile.empty()) http.caFile = request_->caFile.c_str();
    http.verb = "GET";
    http.cancel = request_->cancel;
    const CddbLookupLimits limits = GetCddbLookupLimits(*request_);
    http.connectTimeoutMs = static_cast<plat::DWORD>(limits.connectMs);
    http.idleTimeoutMs = static_cast<plat::DWORD>(limits.idleMs);
    http.maxResponseBytes = static_cast<plat::DWORD>(kMaxCddbReplyBytes);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(time_->Left()).count();
    if (left <= 0) FailNumber(plat::ERROR_INTERNET_TIMEOUT);
    http.deadlineMs = static_cast<plat::DWORD>(left);

    std::string opening = plat::LoadString(IDS_POOL_CONNECTING);
    const std::string where = http.accessType == INTERNET_OPEN_TYPE_PROXY ? std::string(http.proxy) : parts.host;
    const std::size_t slot = opening.find("%s");
    if (slot != std::string::npos) opening.replace(slot, 2, where);
    else opening += " " + where;
    AppendTranscript(&request_->transcript, (opening + "\n").c_str(), 0);

    const Clock::time_point start = Clock::now();
    const plat::DWORD error = SendHttpRequestOnConnection(&http, &connection_);
    time_->Charge(Clock::now() - start);
    LogHttpExchange(&request_->transcript, &http);
    std::string body = http.responseBody ? std::string(http.responseBody, http.responseLength) : std::string();
    std::free(http.requestHeaders);
    std::free(http.responseHeaders);
    std::free(http.responseBody);
    if (error) FailNumber(error);
    return body;
  }

 private:
  CddbRequest* request_;
  ServerTime* time_;
  HttpConnection connection_;
};

bool ReplyMalformedPath(CddbDisc* disc, CddbQueryOutcome outcome) {
  switch (outcome) {
    case CddbQueryOutcome::NoMatch: disc->result = plat::VLM_E_NO_MATCH; return true;
    case CddbQueryOutcome::TooMany: disc->result = plat::E_OUTOFMEMORY; return true;
    case CddbQueryOutcome::Malformed: disc->result = plat::VLM_E_MALFORMED_ANSWER; return true;
    default: return false;
  }
}

void MapRecord(CddbDisc* disc, const std::string& text) {
  XmcdRecord record;
  if (!ParseXmcdRecord(text.c_str(), &record)) {
    disc->result = plat::VLM_E_MALFORMED_ANSWER;
    return;
  }
  ApplyXmcdToRecord(&disc->values, record, disc->match.category.c_str(), disc->trackCount);
  disc->result = 0;
}

void CheckRequest(const CddbRequest& request) {
  if (!IsAcceptableCddbAddress(request.email)) Fail(plat::E_INVALIDARG);
  if (request.cddbp && !IsAcceptableCddbAddress(request.server)) Fail(plat::E_INVALIDARG);
  if (request.cddbp && (request.port < 1 || request.port > 65535)) Fail(plat::E_INVALIDARG);
  for (const CddbDisc& disc : request.discs) {
    if (disc.trackCount < 1 || disc.trackCount > 99) Fail(plat::E_INVALIDARG);
  }
}

// Ends a worker's run once its request has gone (the user cancelled): nothing more is written.
struct Detached {};

// Where a run's outcome goes. A run on the caller's own thread works in the request itself; a
// worker works in a copy and hands each disc's outcome over under the block's lock.
class RunOwner {
 public:
  virtual ~RunOwner() = default;
  // False once the request has gone.
  virtual bool Alive() { return true; }
  // Disc `index` of the run is finished; false when the request has gone.
  virtual bool HandOver(const CddbDisc&, std::size_t) { return true; }
  virtual void HandOverTranscript(const std::string&) {}
};

// Sends the cover step's texts to the request's window with the disc's status parameter.
class DiscStatusSink : public StatusSink {
 public:
  DiscStatusSink(plat::HWND window, plat::UINT message, plat::WPARAM param)
      : StatusSink(window, message, plat::FALSE), param_(param) {}
  void Report(const char* text) override {
    if (window && message && text) plat::SendMessage(window, message, param_, reinterpret_cast<plat::LPARAM>(text));
  }

 private:
  plat::WPARAM param_;
};

// A blank cover lookup to copy from. Constructing one reads the service account from the host
// application's profile (switching the profile name for every thread while it lasts) and the
// secret store, so LoadCddbSettings makes this one on the UI thread and the workers only copy it.
// Its account is cleared: each lookup takes the one the request carries, and the key stays in
// memory no longer than a request needs it.
const CCoverLookup& BlankCoverLookup() {
  static const CCoverLookup blank = [] {
    CCoverLookup lookup;
    lookup.account = CoverServiceAccount{};
    return lookup;
  }();
  return blank;
}

// One lookup of every disc of a request, over either protocol.
class LookupRun {
 public:
  LookupRun(CddbRequest* work, RunOwner* owner) : work_(work), owner_(owner) {}

  plat::HRESULT Run() {
    std::size_t current = 0;
    plat::HRESULT code = 0;
    try {
      code = plat::GuardedAlloc(plat::E_OUTOFMEMORY, [&] {
        LookUpEveryDisc(&current);
        return plat::S_OK;
      });
    } catch (const Detached&) {
      return plat::E_ABORT;
    } catch (const CddbAbort& abort) {
      code = abort.code;
    } catch (...) {
      code = ExceptionToHResult(std::current_exception());
    }
    if (code != 0) {
      // The disc at hand gets the code, the later ones E_ABORT.
      for (std::size_t i = current; i < work_->discs.size(); ++i) {
        work_->discs[i].result = i == current ? code : plat::E_ABORT;
        if (!owner_->HandOver(work_->discs[i], i)) return plat::E_ABORT;
      }
    }
    owner_->HandOverTranscript(work_->transcript);
    return code;
  }

 private:
  // The conversation: each disc's query, match and read, handed over as it is done. *current is
  // the disc at hand when something is thrown.
  void LookUpEveryDisc(std::size_t* current) {
    CheckRequest(*work_);
    CheckAlive();
    const CddbLookupLimits limits = GetCddbLookupLimits(*work_);
    ServerTime time(limits.deadlineMs);
    std::unique_ptr<CddbpConnection> cddbp;
    std::unique_ptr<CddbHttpClient> http;
    if (work_->cddbp) {
      Status(IDS_CDDBP_CONNECTING, 0);
      cddbp = std::make_unique<CddbpConnection>(&work_->transcript, limits, &time, work_->cancel);
      cddbp->Connect(work_->server, work_->port);
      Status(IDS_CDDBP_CONNECTED, 0);
      cddbp->Hello(work_->email);
      cddbp->Proto(work_->protoLevel);
    } else {
      Status(IDS_CDDB_HTTP_START, 0);
      http = std::make_unique<CddbHttpClient>(work_, &time);
    }
    for (*current = 0; *current < work_->discs.size(); ++*current) {
      const std::size_t index = *current;
      CheckAlive();
      CddbDisc& disc = work_->discs[index];
      Status(IDS_CDDB_QUERYING, DiscParam(index));
      std::vector<CddbMatch> matches;
      CddbQueryOutcome outcome;
      if (cddbp) {
        outcome = cddbp->Query(disc, &matches);
      } else {
        outcome = ParseCddbQueryReply(http->Get(BuildCddbQueryUrl(*work_, disc)), &matches);
      }
      if (TakeMatch(index, outcome, matches)) {
        Status(IDS_CDDB_READING, DiscParam(index));
        if (cddbp) {
          MapRecord(&disc, cddbp->Read(disc.match.category, disc.match.discId));
        } else {
          const std::string answer = http->Get(BuildCddbReadUrl(*work_, disc.match));
          if (answer.compare(0, 4, "210 ") != 0) Fail(plat::VLM_E_MALFORMED_ANSWER);
          MapRecord(&disc, answer.substr(3));
        }
        std::string artist;
        std::string title;
        if (disc.result == 0 && work_->setMode && index > 0 && GetFirstDiscArtistTitle(*work_, &artist, &title)) {
          ApplySetArtistTitle(&disc, artist, title);
        }
        if (disc.result == 0) CoverStep(index);
      }
      if (!owner_->HandOver(disc, index)) throw Detached{};
    }
    if (cddbp) {
      Status(IDS_CDDBP_CLOSING, 0);
      cddbp->Quit();
      Status(IDS_CDDBP_CLOSED, 0);
    }
  }

  void CheckAlive() {
    if (!owner_->Alive()) throw Detached{};
  }

  plat::WPARAM DiscParam(std::size_t index) const {
    if (work_->discs.size() < 2) return 0;
    return static_cast<plat::WPARAM>((work_->discs.size() << 16) | index);
  }

  // Sent, never while the block's lock is held: the window's thread may be waiting for it.
  void Status(plat::UINT textId, plat::WPARAM param) {
    if (!work_->window || !work_->statusMessage) return;
    const std::string text = plat::LoadString(textId);
    plat::SendMessage(work_->window, work_->statusMessage, param, reinterpret_cast<plat::LPARAM>(text.c_str()));
  }

  // The index chosen among a list's matches, or -1 to cancel the lookup.
  int Choose(const std::vector<CddbMatch>& matches) {
    if (work_->window && work_->chooseMessage) {
      CddbMatchChoice choice;
      choice.count = static_cast<plat::UINT>(matches.size());
      choice.chosen = -1;
      choice.owner = nullptr;
      choice.matches = matches.data();
      const plat::LRESULT answer =
          plat::SendMessage(work_->window, work_->chooseMessage, 0, reinterpret_cast<plat::LPARAM>(&choice));
      return answer == 0 ? -1 : (choice.chosen < 0 ? -2 : choice.chosen);
    }
    return work_->chooser ? work_->chooser(matches) : 0;
  }

  // The match to read, or false with the disc's code set.
  bool TakeMatch(std::size_t index, CddbQueryOutcome outcome, const std::vector<CddbMatch>& matches) {
    CddbDisc* disc = &work_->discs[index];
    if (ReplyMalformedPath(disc, outcome)) return false;
    if (outcome == CddbQueryOutcome::Exact) {
      disc->match = matches.front();
      return true;
    }
    // A later disc of a set takes the match that fits the first disc without asking.
    std::string artist;
    std::string title;
    int chosen = -1;
    if (work_->setMode && index > 0 && GetFirstDiscArtistTitle(*work_, &artist, &title) &&
        ChooseCddbMatch(artist, title, matches, &chosen)) {
      disc->match = matches[static_cast<std::size_t>(chosen)];
      return true;
    }
    chosen = Choose(matches);
    if (chosen == -1) Fail(plat::E_ABORT);
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= matches.size()) {
      disc->result = plat::VLM_E_MALFORMED_ANSWER;
      return false;
    }
    disc->match = matches[static_cast<std::size_t>(chosen)];
    return true;
  }

  // The cover and review of a disc found. Its outcome never changes the disc's result.
  void CoverStep(std::size_t index) {
    if (!work_->cover) return;
    CddbDisc& disc = work_->discs[index];
    if (work_->setMode && index > 0 && work_->discs[0].result >= 0) {
      CopyCoverResults(work_->discs[0], &disc);
      return;
    }
    if (!work_->cover->autoQuery && !work_->cover->getDescriptions) return;
    CheckAlive();
    CCoverLookup lookup(BlankCoverLookup());
    InitCoverLookupFromDisc(&lookup, *work_, index);
    DiscStatusSink sink(work_->window, work_->statusMessage, DiscParam(index));
    FetchCoverAndReview(&lookup, &work_->transcript, &sink);
    if (!lookup.coverFile.empty()) {
      disc.coverFile = lookup.coverFile;
      disc.asin = lookup.itemId;
      disc.storeHash = lookup.storeHash;
      disc.classical = lookup.classical;
      disc.coverSize = lookup.coverSize;
    }
    if (!lookup.review.empty()) {
      std::string store;
      GetCoverStoreName(lookup.settings.store, &store);
      AddPlainText(&disc.values, kFieldUserComment, lookup.review);
      AddPlainText(&disc.values, kFieldReviewCredit,
                   plat::FormatPlaceholders(plat::LoadString(IDS_CDDB_REVIEW_CREDIT), {store}));
    }
  }

  // A text taken as it is (AddFieldText would read backslashes as xmcd escapes).
  static void AddPlainText(FieldValueList* list, plat::DWORD code, const std::string& text) {
    std::u16string wide = plat::Utf8ToUtf16(text);
    AddFieldBstr(list, code, 0, wide.data());
  }

  CddbRequest* work_;
  RunOwner* owner_;
};

// A worker's owner: the request behind the shared block, written only under its lock and only
// while it is still there.
class WorkerOwner : public RunOwner {
 public:
  explicit WorkerOwner(WorkerSharedBlock* block) : block_(block) {}

  bool Alive() override { return block_->LockedRequest() != nullptr; }

  bool HandOver(const CddbDisc& disc, std::size_t index) override {
    plat::CriticalSectionGuard guard(block_->lock);
    auto* request = static_cast<CddbRequest*>(block_->request);
    if (!request) return false;
    if (index >= request->discs.size()) return true;
    CddbDisc& out = request->discs[index];
    CopyFieldValueList(disc.values, &out.values);
    out.result = disc.result;
    out.match = disc.match;
    out.coverFile = disc.coverFile;
    out.asin = disc.asin;
    out.storeHash = disc.storeHash;
    out.classical = disc.classical;
    out.coverSize = disc.coverSize;
    if (!disc.coverFile.empty()) handedFiles_.push_back(disc.coverFile);
    return true;
  }

  void HandOverTranscript(const std::string& transcript) override {
    plat::CriticalSectionGuard guard(block_->lock);
    if (auto* request = static_cast<CddbRequest*>(block_->request)) request->transcript = transcript;
  }

  // Cover files of the run that the caller never received (it deletes those it did).
  void DeleteUnclaimedCovers(const CddbRequest& work) const {
    for (const CddbDisc& disc : work.discs) {
      if (disc.coverFile.empty()) continue;
      bool handed = false;
      for (const std::string& file : handedFiles_) handed = handed || file == disc.coverFile;
      if (!handed) ::unlink(disc.coverFile.c_str());
    }
  }

 private:
  WorkerSharedBlock* block_;
  std::vector<std::string> handedFiles_;
};

plat::UINT RunLookupWorker(void* param, bool cddbp) {
  WorkerBlockRef block(param);
  if (!block.get()) return 0;
  CddbRequest work;
  CoverSearchSettings cover;
  WorkerOwner owner(block.get());
  try {
    {
      plat::CriticalSectionGuard guard(block->lock);
      const auto* request = static_cast<const CddbRequest*>(block->request);
      if (!request) return 0;
      work = *request;
      // Outputs start afresh in the copy; its value lists are its own.
      for (CddbDisc& disc : work.discs) {
        disc.values = FieldValueList{};
        disc.match = CddbMatch{};
        disc.coverFile.clear();
        disc.asin.clear();
        disc.storeHash = 0;
        disc.classical = 0;
        disc.coverSize = 0;
      }
      work.transcript.clear();
      if (request->cover) {
        cover = *request->cover;
        work.cover = &cover;
      }
    }
    work.cddbp = cddbp;
    // The caller's flag may be freed after a Cancel; the block tells the worker instead.
    work.cancel = nullptr;
    LookupRun(&work, &owner).Run();
  } catch (...) {
    // Nothing leaves the thread; what was handed over stays, the rest is dropped below.
  }
  owner.DeleteUnclaimedCovers(work);
  for (CddbDisc& disc : work.discs) FreeFieldValueList(&disc.values);
  return 0;
}

// A copy of a cover file in the private cover folder; false when it cannot be made.
bool CopyCoverFile(const std::string& source, std::string* copy) {
  const std::string folder = CoverTempFolder();
  if (folder.empty()) return false;
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string path = folder + "/vlmXXXXXX";
  const int out = ::mkstemp(path.data());
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(path.c_str());
    return false;
  }
  *copy = path;
  return true;
}

const FieldValue* FirstText(const FieldValueList& list, plat::DWORD code) {
  for (plat::UINT i = 0; i < list.count; ++i) {
    const FieldValue& item = list.items[i];
    if (item.code == code && item.index == 0) return item.value.vt == plat::VT_BSTR ? &item : nullptr;
  }
  return nullptr;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

bool ParseCddbStatusLine(const std::string& line, int* status, std::string* rest) {
  if (line.size() < 3 || line[0] < '1' || line[0] > '5' || line[1] < '0' || line[1] > '3' || !IsDigit(line[2])) {
    return false;
  }
  *status = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  *rest = line.substr(3);
  return true;
}

std::string CddbPercentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool IsAcceptableCddbAddress(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '\0' || c == ' ' || c == '<' || c == '>' || c == '\t') return false;
  }
  return true;
}

bool IsPlainCddbCategory(const std::string& text) {
  if (text.empty() || text.size() > 32) return false;
  for (const char c : text) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

std::string CddbQueryCommand(const CddbDisc& disc, plat::DWORD discId) {
  std::string line = "cddb query " + Hex8(discId) + " " + std::to_string(disc.trackCount) + " ";
  const plat::UINT tracks = disc.trackCount > 99 ? 99 : disc.trackCount;
  for (plat::UINT i = 0; i < tracks; ++i) line += std::to_string(disc.frameOffsets[i]) + " ";
  line += std::to_string(disc.length);
  return line;
}

std::string BuildCddbQueryUrl(const CddbRequest& request, const CddbDisc& disc) {
  std::string command = CddbQueryCommand(disc, disc.alternateId ? disc.alternateId : disc.discId);
  for (char& c : command) {
    if (c == ' ') c = '+';
  }
  return request.httpUrl + "?cmd=" + command + "&hello=" + HelloText(request.email, "+") +
         "&proto=" + std::to_string(request.protoLevel);
}

std::string BuildCddbReadUrl(const CddbRequest& request, const CddbMatch& match) {
  return request.httpUrl + "?cmd=cddb+read+" + CddbPercentEncode(match.category) + "+" + Hex8(match.discId) +
         "&hello=" + HelloText(request.email, "+") + "&proto=" + std::to_string(request.protoLevel);
}

bool ParseCddbMatchLine(const std::string& line, CddbMatch* match) {
  *match = CddbMatch{};
  const std::size_t space1 = line.find(' ');
  if (space1 == std::string::npos || space1 == 0) return false;
  // Servers that capitalise a category ("Rock") mean the lower-case one, which the read names.
  const std::string category = plat::AsciiLowered(std::string_view(line).substr(0, space1));
  if (!IsPlainCddbCategory(category)) return false;
  const std::size_t idStart = space1 + 1;
  std::size_t idEnd = idStart;
  while (idEnd < line.size() && std::isxdigit(static_cast<unsigned char>(line[idEnd]))) ++idEnd;
  if (idEnd == idStart || idEnd - idStart > 8 || idEnd >= line.size() || line[idEnd] != ' ') return false;
  const plat::DWORD id = static_cast<plat::DWORD>(std::strtoul(line.substr(idStart, idEnd - idStart).c_str(), nullptr, 16));
  const std::string rest = line.substr(idEnd + 1);
  if (rest.empty()) return false;

  std::string artist;
  std::string title;
  const std::size_t sep = rest.find(" / ");
  if (sep != std::string::npos) {
    artist = rest.substr(0, sep);
    title = rest.substr(sep + 3);
  } else if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
    artist = rest.substr(0, slash);
    title = rest.substr(slash + 1);
  } else {
    artist = title = rest;
  }
  // Names a server sends in Latin-1 are read as the record's texts are.
  artist = plat::LegacyToUtf8(artist);
  title = plat::LegacyToUtf8(title);
  if (title.empty()) title = artist;
  if (artist.empty()) artist = title;
  if (artist.empty()) artist = title = plat::LoadString(IDS_CDDB_UNKNOWN);
  match->discId = id;
  match->artist = std::move(artist);
  match->title = std::move(title);
  match->category = category;
  return true;
}

CddbQueryOutcome ParseCddbQueryReply(const std::string& reply, std::vector<CddbMatch>* matches) {
  matches->clear();
  if (reply.compare(0, 4, "202 ") == 0) return CddbQueryOutcome::NoMatch;
  if (reply.compare(0, 4, "200 ") == 0) {
    bool unterminated = false;
    const std::vector<std::string> lines = SplitLines(reply.substr(4), &unterminated);
    CddbMatch match;
    if (lines.empty() || (unterminated && lines.size() == 1) || !ParseCddbMatchLine(lines[0], &match)) {
      return CddbQueryOutcome::Malformed;
    }
    matches->push_back(std::move(match));
    return CddbQueryOutcome::Exact;
  }
  if (reply.compare(0, 4, "210 ") == 0 || reply.compare(0, 4, "211 ") == 0) {
    bool unterminated = false;
    const std::vector<std::string> lines = SplitLines(reply, &unterminated);
    if (lines.size() < 2) return CddbQueryOutcome::Malformed;
    return ParseListLines(lines, 1, matches);
  }
  return CddbQueryOutcome::Malformed;
}

void LoadCddbSettings(CSettingsRecord* settings, CddbRequest* request) {
  if (!request) return;
  const auto readInt = [settings](const char* key, int defaultValue) {
    return settings ? settings->GetSettingInt(kInternetSection, key, defaultValue) : defaultValue;
  };
  const auto readText = [settings](const char* key, const char* defaultText) {
    std::string text = defaultText;
    if (settings) settings->GetSettingString(&text, kInternetSection, key, defaultText);
    return text;
  };
  request->cddbp = readInt(kCddbProtocolKey, 0) != 0;
  request->server = readText(kCddbServerKey, kDefaultCddbServer);
  request->port = readInt(kCddbPortKey, kDefaultCddbPort);
  request->httpUrl = readText(kCddbUrlKey, kDefaultCddbUrl);
  request->email = readText(kCddbEmailKey, kDefaultEmailAddress);
  request->protoLevel = readInt(kCddbProtoLevelKey, kDefaultCddbProtoLevel);
  LoadHttpClientSettings(settings, &request->network);
  LoadCoverServiceAccount(&request->coverAccount);
  BlankCoverLookup();  // made here, on the caller's thread, for the workers to copy
}

CddbLookupLimits GetCddbLookupLimits(const CddbRequest& request) {
  CddbLookupLimits limits;
  limits.connectMs = request.timeoutMs > 0 ? request.timeoutMs : kDefaultCddbTimeoutMs;
  limits.idleMs = limits.connectMs;
  const std::size_t discs = std::max<std::size_t>(1, request.discs.size());
  limits.deadlineMs = request.deadlineMs > 0
                          ? request.deadlineMs
                          : static_cast<int>(std::min<std::size_t>(discs * kDefaultCddbDeadlinePerDiscMs, INT_MAX));
  return limits;
}

plat::HRESULT RunCddbLookup(CddbRequest* request) {
  if (!request) return plat::E_INVALIDARG;
  RunOwner owner;
  return LookupRun(request, &owner).Run();
}

plat::UINT CddbHttpLookupThread(void* sharedBlock) { return RunLookupWorker(sharedBlock, false); }

plat::UINT CddbpLookupThread(void* sharedBlock) { return RunLookupWorker(sharedBlock, true); }

// --- Discs of one set ----------------------------------------------------------------------------

bool GetFirstDiscArtistTitle(const CddbRequest& request, std::string* artist, std::string* title) {
  if (request.discs.empty()) return false;
  const CddbDisc& first = request.discs.front();
  if (first.result < 0) return false;  // failed, or never reached (the caller's preset)
  const FieldValue* a = FirstText(first.values, kFieldArtist);
  const FieldValue* t = FirstText(first.values, kFieldTitle);
  if (!a || !t) return false;
  if (artist) *artist = FieldValueText(*a);
  if (title) *title = FieldValueText(*t);
  return true;
}

bool ChooseCddbMatch(const std::string& artist, const std::string& title, const std::vector<CddbMatch>& matches,
                     int* index) {
  const auto pick = [&](const std::function<bool(const CddbMatch&)>& fits) {
    for (std::size_t i = 0; i < matches.size(); ++i) {
      if (fits(matches[i])) {
        if (index) *index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  };
  if (pick([&](const CddbMatch& m) { return m.artist == artist && m.title == title; })) return true;
  if (pick([&](const CddbMatch& m) { return EqualNoCase(m.artist, artist) && EqualNoCase(m.title, title); })) return true;
  if (pick([&](const CddbMatch& m) { return m.title == title; })) return true;
  if (pick([&](const CddbMatch& m) { return EqualNoCase(m.title, title); })) return true;
  std::size_t best = 0;
  int bestIndex = -1;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const std::string& t = matches[i].title;
    std::size_t n = 0;
    while (n < t.size() && n < title.size() && t[n] == title[n]) ++n;
    if (n > best) {
      best = n;
      bestIndex = static_cast<int>(i);
    }
  }
  if (bestIndex < 0) return false;
  if (index) *index = bestIndex;
  return true;
}

void ApplySetArtistTitle(CddbDisc* disc, const std::string& artist, const std::string& title) {
  if (!disc) return;
  const std::u16string wideArtist = plat::Utf8ToUtf16(artist);
  const std::u16string wideTitle = plat::Utf8ToUtf16(title);
  for (plat::UINT i = 0; i < disc->values.count; ++i) {
    FieldValue& item = disc->values.items[i];
    if (item.index != 0 || (item.code != kFieldArtist && item.code != kFieldTitle)) continue;
    const std::u16string& text = item.code == kFieldArtist ? wideArtist : wideTitle;
    plat::BSTR copy = plat::SysAllocString(text.c_str());
    if (!copy) throw std::bad_alloc();
    plat::VariantClear(&item.value);
    item.value.vt = plat::VT_BSTR;
    item.value.bstrVal = copy;
  }
}

bool CopyCoverResults(const CddbDisc& from, CddbDisc* to) {
  if (!to) return false;
  bool copied = true;
  if (!from.coverFile.empty()) {
    // Each disc gets a file of its own: the caller deletes every disc's cover file, so a shared
    // one would be gone before the later discs are stored.
    std::string file;
    if (CopyCoverFile(from.coverFile, &file)) {
      to->coverFile = file;
      to->asin = from.asin;
      to->storeHash = from.storeHash;
      to->classical = from.classical;
      to->coverSize = from.coverSize;
    } else {
      copied = false;
    }
  }
  const FieldValue* review = FirstText(from.values, kFieldUserComment);
  if (review && review->value.bstrVal && review->value.bstrVal[0]) {
    AddFieldBstr(&to->values, kFieldUserComment, 0, review->value.bstrVal);
    if (const FieldValue* credit = FirstText(from.values, kFieldReviewCredit)) {
      AddFieldBstr(&to->values, kFieldReviewCredit, 0, credit->value.bstrVal);
    }
  }
  return copied;
}

void InitCoverLookupFromDisc(CCoverLookup* lookup, const CddbRequest& request, std::size_t index) {
  if (!lookup) return;
  if (index < request.discs.size()) {
    const FieldValueList& values = request.discs[index].values;
    const FieldValue* title = FindFieldValue(&values, kFieldTitle, 0);
    const FieldValue* artist = FindFieldValue(&values, kFieldArtist, 0);
    lookup->title = title ? FieldValueText(*title) : std::string();
    lookup->artist = artist ? FieldValueText(*artist) : std::string();
    lookup->classical = 0;
    for (const plat::DWORD code : {kFieldCategory, kFieldGenre1}) {
      const FieldValue* item = FindFieldValue(&values, code, 0);
      if (item && EqualNoCase(FieldValueText(*item), "classical")) lookup->classical = 1;
    }
  }
  lookup->SetOptions(request.cover, &request.network, request.window, request.codePage);
  lookup->account = request.coverAccount;
  lookup->timeoutMs = request.timeoutMs > 0 ? static_cast<plat::DWORD>(request.timeoutMs) : 0;
}

void CopyFieldValueList(const FieldValueList& from, FieldValueList* to) {
  if (!to || to == &from) return;
  FreeFieldValueList(to);
  for (plat::UINT i = 0; i < from.count; ++i) {
    const FieldValue& item = from.items[i];
    if (item.value.vt == plat::VT_BSTR) {
      AddFieldBstr(to, item.code, item.index, item.value.bstrVal);
    } else if (item.value.vt == plat::VT_I4) {
      AddFieldInt(to, item.code, item.index, static_cast<int>(item.value.lVal));
    }
  }
}

}  // namespace vlmapi
