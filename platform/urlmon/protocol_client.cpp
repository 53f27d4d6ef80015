/*
 * Fetches a whole URL through a pluggable protocol handler and blocks until it is done. The scheme
 * leads to a class id in the registry, and the handler created from it is started with a sink that
 * gathers its reports. Those may come from other threads, while the calling thread runs the
 * requested Continue calls. Once a successful result is in, the body is read in one go. A handler
 * that was started is terminated on failure and timeout too.
 */
#include "plat/web/protocol_client.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "plat/com/com.h"
#include "plat/guard.h"
#include "plat/registry/registry.h"
#include "plat/text/text.h"

namespace plat {
namespace {

// Explicit ASCII ranges keep the test independent of the locale. Digits, plus, minus and dot count
// only after the first character.
bool IsSchemeChar(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Collects what the handler reports, from whichever thread it reports on, for the one client
// thread that waits in FetchProtocolUrl.
class WaitingSink final : public ComObject<WaitingSink, IInternetProtocolSink> {
 public:
  HRESULT Switch(PROTOCOLDATA* data) override {
    if (!data) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    // Queued as a copy, because the caller's struct need not outlive this call.
    switches_.push_back(*data);
    changed_.notify_all();
    return S_OK;
  }
  HRESULT ReportProgress(ULONG status, LPCWSTR text) override {
    if ((status == BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE || status == BINDSTATUS_MIMETYPEAVAILABLE) && text) {
      std::lock_guard lock(mutex_);
      // A later report replaces an earlier one. Nobody is woken, as the type is read only after
      // the result.
      mimeType_ = Utf16ToUtf8(std::u16string_view(text));
    }
    return S_OK;
  }
  // Data notices are not acted on; the bytes are pulled by ReadAll after the result.
  HRESULT ReportData(DWORD, ULONG, ULONG) override { return S_OK; }
  HRESULT ReportResult(HRESULT result, DWORD, LPCWSTR) override {
    std::lock_guard lock(mutex_);
    // The first result wins. The test is whether one is present, so S_OK, which is zero, counts
    // too.
    if (!result_) result_ = result;
    changed_.notify_all();
    return S_OK;
  }

  // Runs the handler's Continue for every Switch on this thread until the result arrives.
  // False when the time ran out.
  bool WaitForResult(IInternetProtocol* handler, DWORD timeoutMs) {
    // Fixed once, so Continue calls use up the same time: with 5000 ms allowed, one that takes
    // 2000 ms leaves 3000 ms for waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!switches_.empty()) {
        PROTOCOLDATA data = switches_.front();
        switches_.pop_front();
        // The handler may report back from inside Continue, and those sink methods take this same
        // mutex.
        lock.unlock();
        (void)handler->Continue(&data);
        lock.lock();
      }
      // Tested after the queue is drained, so every Switch queued before the result is still
      // carried out.
      if (result_) return true;
      // A result or Switch arriving just as the time runs out is still taken: the loop goes round
      // again.
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && !result_ && switches_.empty())
        return false;
    }
  }

  HRESULT Result() {
    std::lock_guard lock(mutex_);
    return result_.value_or(E_FAIL);
  }
  std::string MimeType() {
    std::lock_guard lock(mutex_);
    return mimeType_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PROTOCOLDATA> switches_;
  std::optional<HRESULT> result_;
  std::string mimeType_;
};

HRESULT ReadAll(IInternetProtocol* handler, std::string* out) {
  char buffer[65536];
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = handler->Read(buffer, sizeof buffer, &read);
    // Appended before the status is looked at, since the last call may deliver bytes along with
    // S_FALSE. A body of 70000 bytes can arrive as 65536 and then 4464.
    out->append(buffer, read);
    if (hr == S_OK) continue;
    if (hr == S_FALSE) return S_OK;
    return hr;
  }
}

}  // namespace

std::string UrlScheme(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  for (std::size_t i = 0; i < colon; ++i)
    if (!IsSchemeChar(url[i], i == 0)) return "";
  return url.substr(0, colon);
}

HRESULT FindProtocolHandler(const std::string& scheme, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  // A backslash would make the scheme name a deeper registry key.
  if (scheme.empty() || scheme.find('\\') != std::string::npos) return INET_E_UNKNOWN_PROTOCOL;
  HKEY key = nullptr;
  const std::string path = std::string(kProtocolHandlerKeyPrefix) + scheme;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return INET_E_UNKNOWN_PROTOCOL;
  char text[64] = {};
  // A class id in braces takes 38 characters, so 63 bytes are ample; a longer value makes the
  // query fail and counts as an unknown protocol.
  DWORD type = 0, size = sizeof text - 1;
  const LONG rc = RegQueryValueEx(key, "CLSID", &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return INET_E_UNKNOWN_PROTOCOL;
  // Built from the reported size, which for a REG_SZ may include the terminating zero; the loop
  // below strips it.
  std::string value(text, size);
  while (!value.empty() && value.back() == '\0') value.pop_back();
  return GuidFromString(value, clsid) ? S_OK : INET_E_UNKNOWN_PROTOCOL;
}

HRESULT CreateProtocolHandler(const std::string& scheme, ComPtr<IInternetProtocol>* handler) {
  if (!handler) return E_POINTER;
  // Cleared first, so a failed lookup does not leave an earlier handler in place.
  handler->Reset();
  CLSID clsid;
  const HRESULT found = FindProtocolHandler(scheme, &clsid);
  if (FAILED(found)) return found;
  return CreateInstance(clsid, handler);
}

HRESULT FetchProtocolUrl(IInternetProtocol* handler, const std::string& url, ProtocolResponse* response,
                         DWORD timeoutMs) {
  if (!handler || !response) return E_POINTER;
  *response = ProtocolResponse{};
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    ComPtr<WaitingSink> sink = WaitingSink::Make();
    const std::u16string wideUrl = Utf8ToUtf16(url);
    const HRESULT started = handler->Start(wideUrl.c_str(), sink.Get(), nullptr, PI_FORCE_ASYNC, 0);
    if (FAILED(started)) {
      response->result = started;
      (void)handler->Terminate(0);
      return started;
    }
    if (!sink->WaitForResult(handler, timeoutMs)) {
      (void)handler->Abort(E_ABORT, 0);
      (void)handler->Terminate(0);
      response->result = E_ABORT;
      return E_ABORT;
    }
    response->result = sink->Result();
    response->mimeType = sink->MimeType();
    if (SUCCEEDED(response->result)) {
      const HRESULT read = ReadAll(handler, &response->bytes);
      // A failed read replaces the result, but the bytes received up to then stay in the response.
      if (FAILED(read)) response->result = read;
    }
    (void)handler->Terminate(0);
    return response->result;
  });
}

HRESULT FetchProtocolUrl(const std::string& url, ProtocolResponse* response, DWORD timeoutMs) {
  if (!response) return E_POINTER;
  *response = ProtocolResponse{};
  ComPtr<IInternetProtocol> handler;
  // A URL without a valid scheme, such as "page.htm", gives an empty scheme and ends here with
  // INET_E_UNKNOWN_PROTOCOL.
  const HRESULT created = CreateProtocolHandler(UrlScheme(url), &handler);
  if (FAILED(created)) {
    response->result = created;
    return created;
  }
  return FetchProtocolUrl(handler.Get(), url, response, timeoutMs);
}

}  // namespace plat
