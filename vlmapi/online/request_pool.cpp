#include "vlmapi/request_pool.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "appservices/api_log.h"
#include "plat/ui/win_thread.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "plat/win32_errors.h"
#include "vlmapi/exception_result.h"
#include "vlmapi/http_request.h"
#include "vlmapi/lang_enabled_app.h"

namespace vlmapi {

// How a worker let go of its request: still running, posted to its window, or deleted; and
// whether the pool cancelled it.
struct PoolHandBack {
  enum : int { Running = 0, Posted = 1, Dropped = 2 };
  std::atomic<int> outcome{Running};
  std::atomic<plat::HWND> window{nullptr};
  std::atomic<bool> cancelled{false};
};

namespace {

// The end of the last pool request of the whole process, shared by every pool, in microseconds of
// the monotonic clock; no value while none has ended. Whole milliseconds would let a wait fall
// short of the interval by the part of a millisecond that the truncation dropped.
constexpr std::int64_t kNoRequestYet = INT64_MIN;
std::atomic<std::int64_t> g_lastRequestEnd{kNoRequestYet};

std::int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void WaitForInterval(plat::DWORD interval) {
  if (interval == 0) return;
  const std::int64_t last = g_lastRequestEnd.load();
  if (last == kNoRequestYet) return;
  const std::int64_t rest = last + std::int64_t{interval} * 1000 - NowUs();
  if (rest > 0) std::this_thread::sleep_for(std::chrono::microseconds(rest));
}

template <std::size_t N>
void CopyText(char (&to)[N], const char* from) {
  std::strncpy(to, from ? from : "", N - 1);
  to[N - 1] = '\0';
}

// A profile value cut to fit a fixed field, never inside a UTF-8 sequence.
void CopyCut(char* to, std::size_t size, const std::string& from) {
  std::size_t n = std::min(from.size(), size - 1);
  while (n > 0 && n < from.size() && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80) --n;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// The language library's "%s" text with the argument in it.
std::string FormatNote(plat::UINT id, const std::string& argument) {
  return plat::FillStringMarker(plat::LoadString(id), argument);
}

bool IsUrlByteAllowed(unsigned char c) { return c > 0x20 && c != 0x7F; }

}  // namespace

// --- URLs ---------------------------------------------------------------------------------------

bool SplitHttpUrl(const char* url, HttpUrlParts* out) {
  if (!url || !out) return false;
  std::string_view text(url);
  constexpr std::string_view kScheme = "http://";
  if (!plat::StartsWithAsciiNoCase(text, kScheme)) return false;
  text.remove_prefix(kScheme.size());
  for (char c : text) {
    if (!IsUrlByteAllowed(static_cast<unsigned char>(c))) return false;
  }
  const std::size_t authorityEnd = text.find_first_of("/?#");
  const std::string_view authority = text.substr(0, authorityEnd);
  std::string_view rest = authorityEnd == std::string_view::npos ? std::string_view() : text.substr(authorityEnd);
  if (authority.find('@') != std::string_view::npos) return false;

  HttpUrlParts parts;
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    parts.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      portText = after.substr(1);
      if (portText.empty()) return false;
    }
  } else {
    const std::size_t colon = authority.find(':');
    parts.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return false;
    }
  }
  if (parts.host.empty()) return false;
  if (!portText.empty()) {
    int port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + (c - '0');
      if (port > 65535) return false;
    }
    if (port == 0) return false;
    parts.port = port;
  }
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (rest.empty()) {
    parts.path = "/";
  } else if (rest.front() == '?') {
    parts.path = "/" + std::string(rest);
  } else {
    parts.path = std::string(rest);
  }
  *out = std::move(parts);
  return true;
}

bool SplitWebUrl(const char* url, WebUrlParts* out) {
  if (!url || !out) return false;
  constexpr std::string_view kSecure = "https://";
  constexpr std::string_view kPlain = "http://";
  const std::string_view text(url);
  WebUrlParts parts;
  std::string asHttp;
  if (plat::StartsWithAsciiNoCase(text, kSecure)) {
    parts.secure = true;
    asHttp = std::string(kPlain) + std::string(text.substr(kSecure.size()));
  } else if (plat::StartsWithAsciiNoCase(text, kPlain)) {
    asHttp = std::string(text);
  } else {
    return false;
  }
  HttpUrlParts http;
  if (!SplitHttpUrl(asHttp.c_str(), &http)) return false;
  // SplitHttpUrl answers 80 for a missing port; a written port is told apart from the default.
  const std::string_view rest = std::string_view(asHttp).substr(kPlain.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t close = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  const bool portGiven = colon != std::string_view::npos && (close == std::string_view::npos || colon > close);
  parts.host = std::move(http.host);
  parts.port = portGiven ? static_cast<plat::WORD>(http.port) : 0;
  parts.path = std::move(http.path);
  *out = std::move(parts);
  return true;
}

// --- Requests -----------------------------------------------------------------------------------

CHttpPoolRequest::CHttpPoolRequest() : settings{} {}
CHttpPoolRequest::~CHttpPoolRequest() = default;

void CHttpPoolRequest::GetBodyText(std::string* out) const {
  if (!out) return;
  *out = body;
}

// What a slot's worker thread does with one request.
struct PoolWorkerAccess {
  static void Run(CHttpPoolRequest* request) {
    std::shared_ptr<PoolHandBack> handBack = request->handBack_;
    try {
      Send(*request);
    } catch (...) {
      request->result = static_cast<plat::DWORD>(ExceptionToHResult(std::current_exception()));
    }
    HandBack(request, *handBack);
  }

  static void Send(CHttpPoolRequest& r) {
    HttpRequest http{};
    http.window = r.GetWindow();
    http.host = r.host.c_str();
    http.path = r.path.c_str();
    http.port = static_cast<plat::WORD>(r.port);
    http.verb = "GET";
    if (!r.extraHeaders.empty()) http.extraHeaders = r.extraHeaders.c_str();
    http.decoding = r.decoding;
    if (r.settings.preconfiguredProxy) {
      http.accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    } else if (r.settings.useProxy) {
      http.accessType = INTERNET_OPEN_TYPE_PROXY;
      CopyText(http.proxy, r.settings.proxy);
    } else {
      http.accessType = INTERNET_OPEN_TYPE_DIRECT;
    }
    CopyText(http.userAgent, r.settings.userAgent);

    const std::string where = http.accessType == INTERNET_OPEN_TYPE_PROXY ? std::string(http.proxy) : r.host;
    AppendTranscript(&r.transcript, FormatNote(IDS_POOL_CONNECTING, where).c_str(), 0);

    WaitForInterval(r.minimumInterval);
    r.result = SendHttpRequest(&http);
    g_lastRequestEnd.store(NowUs());
    LogHttpExchange(&r.transcript, &http);
    r.status = http.status;
    if (http.responseBody) {
      r.body.assign(http.responseBody, http.responseLength);
    } else {
      r.body.clear();
    }
    std::free(http.requestHeaders);
    std::free(http.responseHeaders);
    std::free(http.responseBody);
  }

  // Posts the request to its window, or deletes it when the pool cancelled it or the window is
  // gone. After a successful post the request is the window's: it is not touched again here.
  static void HandBack(CHttpPoolRequest* request, PoolHandBack& handBack) {
    const bool cancelled = handBack.cancelled.load();
    plat::HWND window = nullptr;
    plat::UINT message = 0;
    if (!cancelled) {
      try {
        window = request->GetWindow();
        message = request->GetMessageId();
      } catch (...) {
        window = nullptr;
      }
    }
    if (!cancelled && window && plat::IsWindow(window)) {
      handBack.window = window;
      if (plat::PostMessage(window, message, 0, reinterpret_cast<plat::LPARAM>(request))) {
        handBack.outcome = PoolHandBack::Posted;
        return;
      }
    }
    delete request;
    handBack.outcome = PoolHandBack::Dropped;
  }
};

namespace {

// The thread message that hands a slot's thread its next request (lParam).
constexpr plat::UINT kRunRequest = plat::WM_APP + 0x3F1;

// A slot's worker: runs the requests it is given, one after the other, until WM_QUIT.
class PoolThread : public plat::WinThread {
 protected:
  void OnThreadMessage(const plat::MSG& msg) override {
    if (msg.message == kRunRequest) PoolWorkerAccess::Run(reinterpret_cast<CHttpPoolRequest*>(msg.lParam));
  }
};

// A new slot thread, running and deleting itself when it ends; 0 when none could be made.
plat::DWORD MakeSlotThread() {
  auto* thread = new PoolThread;
  thread->SetAutoDelete(true);
  if (!thread->CreateThread(0)) {
    thread->SetAutoDelete(false);
    delete thread;
    return 0;
  }
  return thread->ThreadId();
}

}  // namespace

// --- Pool ---------------------------------------------------------------------------------------

CHttpRequestPool::CHttpRequestPool(CSettingsRecord* settings, const char* profileSection, int slotCount)
    : slots_(static_cast<std::size_t>(std::max(slotCount, 0))), settingsRecord_(settings) {
  if (profileSection) profileSection_ = std::string(profileSection).substr(0, 63);
}

CHttpRequestPool::~CHttpRequestPool() { CancelAll(); }

const HttpClientSettings& CHttpRequestPool::NetworkSettings() {
  if (networkSettings_) return *networkSettings_;
  auto made = std::make_unique<HttpClientSettings>();
  *made = HttpClientSettings{};
  LoadHttpClientSettings(settingsRecord_, made.get());
  if (!profileSection_.empty()) {
    if (vlmimg::IHostApp* app = GetHostApp()) {
      const std::string agent = app->Profile().GetProfileString(profileSection_.c_str(), "UserAgent", "");
      if (!agent.empty()) CopyCut(made->userAgent, sizeof made->userAgent, agent);
    }
  }
  networkSettings_ = std::move(made);
  return *networkSettings_;
}

bool CHttpRequestPool::Start(CHttpPoolRequest* request, Slot& slot, plat::DWORD* failure) {
  try {
    request->minimumInterval = minimumInterval_;
    request->Prepare();
    request->settings = NetworkSettings();
    HttpUrlParts parts;
    if (!SplitHttpUrl(request->GetUrl(), &parts)) {
      qCDebug(lcApi) << "request pool: not an http URL:" << (request->GetUrl() ? request->GetUrl() : "(null)");
      *failure = INET_E_INVALID_URL;
      return false;
    }
    request->host = std::move(parts.host);
    request->path = std::move(parts.path);
    request->port = parts.port;
    request->handBack_ = std::make_shared<PoolHandBack>();
    // The slot's thread, made on first use, or again when the one it had is gone.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (slot.thread == 0) slot.thread = MakeSlotThread();
      if (slot.thread == 0) break;
      request->threadId = slot.thread;
      slot.request = request;
      slot.handBack = request->handBack_;
      if (plat::PostThreadMessage(slot.thread, kRunRequest, 0, reinterpret_cast<plat::LPARAM>(request))) return true;
      slot = Slot{};
    }
    request->threadId = 0;
    *failure = plat::ERROR_NOT_ENOUGH_MEMORY;
    return false;
  } catch (...) {
    *failure = static_cast<plat::DWORD>(ExceptionToHResult(std::current_exception()));
    return false;
  }
}

int CHttpRequestPool::FreeSlot() const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].request) return static_cast<int>(i);
  }
  return -1;
}

void CHttpRequestPool::ReapDroppedSlots() {
  for (Slot& slot : slots_) {
    if (!slot.request || !slot.handBack) continue;
    const int outcome = slot.handBack->outcome.load();
    if (outcome == PoolHandBack::Dropped) {
      slot.request = nullptr;
      slot.handBack.reset();
    } else if (outcome == PoolHandBack::Posted && !plat::IsWindow(slot.handBack->window.load())) {
      // Its window went away with the message still queued: nobody else can reach the request.
      delete slot.request;
      slot.request = nullptr;
      slot.handBack.reset();
    }
  }
}

void CHttpRequestPool::EndSlotThread(Slot& slot) {
  if (slot.thread != 0) plat::PostThreadMessage(slot.thread, plat::WM_QUIT, 0, 0);
  slot = Slot{};
}

plat::BOOL CHttpRequestPool::Submit(CHttpPoolRequest* request, plat::BOOL atFront, plat::BOOL noQueue) {
  if (!request) return plat::FALSE;
  ReapDroppedSlots();
  StartQueued();
  const int free = FreeSlot();
  if (free >= 0) {
    plat::DWORD failure = 0;
    return Start(request, slots_[free], &failure) ? plat::TRUE : plat::FALSE;
  }
  if (noQueue) return plat::FALSE;
  if (atFront) {
    queue_.push_front(request);
  } else {
    queue_.push_back(request);
  }
  return plat::FALSE;
}

void CHttpRequestPool::StartQueued() {
  for (int free = FreeSlot(); free >= 0 && !queue_.empty(); free = FreeSlot()) {
    CHttpPoolRequest* head = queue_.front();
    queue_.pop_front();
    plat::DWORD failure = plat::ERROR_NOT_ENOUGH_MEMORY;
    if (!Start(head, slots_[free], &failure)) HandBackUnstarted(head, failure);
  }
  if (queue_.empty()) std::deque<CHttpPoolRequest*>().swap(queue_);  // its storage goes too
}

// A queued request belongs to the pool, so one that cannot start is not dropped silently: it goes
// to its window like a finished request, with the failure as its result.
void CHttpRequestPool::HandBackUnstarted(CHttpPoolRequest* request, plat::DWORD failure) {
  qCDebug(lcApi) << "request pool: a queued request could not start, result" << Qt::hex << failure;
  request->result = failure;
  request->threadId = 0;
  request->unstarted_ = true;
  plat::HWND window = nullptr;
  plat::UINT message = 0;
  try {
    window = request->GetWindow();
    message = request->GetMessageId();
  } catch (...) {
    window = nullptr;
  }
  if (window && plat::PostMessage(window, message, 0, reinterpret_cast<plat::LPARAM>(request))) return;
  delete request;
}

int CHttpRequestPool::CancelAll() {
  for (CHttpPoolRequest* queued : queue_) delete queued;
  std::deque<CHttpPoolRequest*>().swap(queue_);
  // A running worker finishes its call, drops its request and ends; an idle one just ends. The
  // slots get fresh threads when they are used again.
  for (Slot& slot : slots_) {
    if (slot.request && slot.handBack) slot.handBack->cancelled = true;
    EndSlotThread(slot);
  }
  return SlotCount();
}

plat::BOOL CHttpRequestPool::IsIdle() {
  ReapDroppedSlots();
  StartQueued();
  return queue_.empty() && RunningCount() == 0 ? plat::TRUE : plat::FALSE;
}

int CHttpRequestPool::RunningCount() {
  ReapDroppedSlots();
  int running = 0;
  for (const Slot& slot : slots_) running += slot.request ? 1 : 0;
  return running;
}

plat::LRESULT CHttpRequestPool::OnRequestDone(plat::WPARAM, CHttpPoolRequest* request) {
  if (!request) return 0;
  bool held = request->unstarted_;
  for (Slot& slot : slots_) {
    if (slot.request == request && slot.thread == request->threadId) {
      slot.request = nullptr;
      slot.handBack.reset();
      held = true;
      break;
    }
  }
  if (held) {
    try {
      request->OnDone();
    } catch (...) {
      qCWarning(lcApi) << "request pool: a request's OnDone threw; the request is deleted all the same";
    }
  }
  delete request;
  ReapDroppedSlots();
  StartQueued();
  return 0;
}

}  // namespace vlmapi
