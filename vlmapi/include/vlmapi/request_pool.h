#pragma once
// A pool of worker threads for HTTP GET requests: at most `slot count` requests run at once, one
// per thread; the rest wait in a queue. Each slot keeps its thread for the requests that follow
// (made when the slot is first used), since making a thread per request costs more than a small
// request on a fast network. Requests are spaced by a minimum interval measured from the
// end of the last pool request of the whole process (one time shared by every pool). A finished
// request is posted to the window it names (its own message id, wParam 0, lParam the request);
// that window's handler gives it back with OnRequestDone, which frees its slot, starts the next
// queued request and deletes the finished one.
//
// Ownership: a submitted request belongs to the pool (queued, running, or posted until
// OnRequestDone), except when Submit answers FALSE without queueing it (no queue requested, or
// the start failed): then it stays with the caller.
//
// Threads: every method of the pool runs on the owner's thread (the thread of the windows that
// receive the finished requests). A worker touches only its own request until it posts it.
//
// A request whose window is gone when it finishes (or whose post fails) is deleted by its worker;
// one posted to a window that went away before taking it is deleted by the pool. Either way its
// slot is taken back at the pool's next call, so a closed window cannot use up the pool.
// A queued request that cannot start when its turn comes (its URL is no http:// URL, or no
// thread can be made) is handed back to its window like a finished one, with that result.
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"
#include "plat/ui/messages.h"
#include "vlmapi/export.h"
#include "vlmapi/http_client_settings.h"

namespace vlmapi {

class CSettingsRecord;
struct HttpRequest;
struct PoolHandBack;

// The language library's text that opens a request's transcript, with "%s" for the host or proxy.
inline constexpr plat::UINT IDS_POOL_CONNECTING = 5169;
// The result of a request whose URL is not an http:// URL.
inline constexpr plat::DWORD INET_E_INVALID_URL = 0x800C0002;

// An http:// URL in its parts: host (an IPv6 literal without its brackets), port (80 when none is
// given) and the object path with its query ("/" when none; a fragment is dropped). False for any
// other scheme, a missing host, user information, a bad port or blanks and control characters.
struct HttpUrlParts {
  std::string host;
  int port = 80;
  std::string path;
};
VLMAPI_API bool SplitHttpUrl(const char* url, HttpUrlParts* out);

// An http:// or https:// URL (the scheme in any case) in its parts, for the requests that may go
// either way (CDDB lookup and submission, the cover lookup): port 0 when the URL names none, which
// the request engine reads as the scheme's own. False as SplitHttpUrl is for anything else.
struct WebUrlParts {
  bool secure = false;
  std::string host;
  plat::WORD port = 0;
  std::string path;
};
VLMAPI_API bool SplitWebUrl(const char* url, WebUrlParts* out);

class VLMAPI_API CHttpPoolRequest {
 public:
  CHttpPoolRequest();
  // Virtual, so that derived requests may own members of their own.
  virtual ~CHttpPoolRequest();
  CHttpPoolRequest(const CHttpPoolRequest&) = delete;
  CHttpPoolRequest& operator=(const CHttpPoolRequest&) = delete;

  // On the window's thread, when the finished request is handed back.
  virtual void OnDone() = 0;
  // On the submitting thread, just before the request starts.
  virtual void Prepare() = 0;
  // The full http:// URL to get.
  virtual const char* GetUrl() = 0;
  // The window that receives the finished request.
  virtual plat::HWND GetWindow() = 0;
  virtual plat::UINT GetMessageId() = 0;

  // A copy of the body as text (empty when there is none).
  void GetBodyText(std::string* out) const;

  // Set when the request starts, from the URL.
  int port = 0;
  std::string host;
  std::string path;
  // The outcome: the engine's result (0 or an error number) and the HTTP status.
  plat::DWORD result = 0;
  plat::DWORD status = 0;
  std::string transcript;
  // Set by the derived request: header lines (each ending in CR LF) sent when not empty, and
  // whether to ask for decoded content.
  std::string extraHeaders;
  plat::BOOL decoding = plat::FALSE;
  // The response body's bytes (its size is the length).
  std::string body;
  // The pool's network settings, copied when the request starts.
  HttpClientSettings settings;
  // For the derived request's own use; the pool neither sets nor reads it.
  std::string userText;
  plat::DWORD threadId = 0;
  plat::DWORD minimumInterval = 0;

 private:
  friend class CHttpRequestPool;
  friend struct PoolWorkerAccess;
  // How the worker let go of the request, shared with the pool's slot (which outlives the request).
  std::shared_ptr<struct PoolHandBack> handBack_;
  // Handed back without having run (its start failed when its turn came in the queue).
  bool unstarted_ = false;
};

class VLMAPI_API CHttpRequestPool {
 public:
  // settings: the catalog settings the proxy values are read from (not owned; may be null, then
  // the defaults apply). profileSection: the host application's profile section that may hold a
  // "UserAgent" value (null or empty for none; at most 63 characters are kept).
  CHttpRequestPool(CSettingsRecord* settings, const char* profileSection, int slotCount);
  // CancelAll.
  ~CHttpRequestPool();
  CHttpRequestPool(const CHttpRequestPool&) = delete;
  CHttpRequestPool& operator=(const CHttpRequestPool&) = delete;

  // TRUE when the request started on a free slot. With no free slot the request is queued (at the
  // head when atFront) and FALSE is answered, unless noQueue, when it stays with the caller.
  // A request whose URL is not an http:// URL (or whose thread cannot start) stays with the
  // caller: FALSE.
  plat::BOOL Submit(CHttpPoolRequest* request, plat::BOOL atFront, plat::BOOL noQueue);
  // Deletes every queued request, tells every running worker to drop its request instead of
  // posting it (it finishes its network call first, then ends), and frees every slot. Answers
  // the slot count.
  int CancelAll();
  // Takes back the slots of dropped requests and starts queued ones first, so it may start work.
  plat::BOOL IsIdle();
  // For the window's handler of the request's message: frees the request's slot, calls OnDone,
  // starts the next queued request, deletes the request. Answers 0. A request that no slot holds
  // (its pool cancelled it) is only deleted.
  plat::LRESULT OnRequestDone(plat::WPARAM wParam, CHttpPoolRequest* request);

  // Milliseconds between the end of the last pool request (of any pool) and the next start.
  void SetMinimumInterval(plat::DWORD milliseconds) { minimumInterval_ = milliseconds; }
  plat::DWORD GetMinimumInterval() const { return minimumInterval_; }

  int SlotCount() const { return static_cast<int>(slots_.size()); }
  int RunningCount();
  int QueuedCount() const { return static_cast<int>(queue_.size()); }

 private:
  struct Slot {
    plat::DWORD thread = 0;  // the slot's worker thread, 0 before its first request
    CHttpPoolRequest* request = nullptr;  // the running request, null when free; never touched
                                          // while its worker may run
    std::shared_ptr<PoolHandBack> handBack;
  };
  // Hands the request to the slot's worker thread (made when needed). False when the request
  // cannot start; *failure then holds the result to report.
  bool Start(CHttpPoolRequest* request, Slot& slot, plat::DWORD* failure);
  void ReapDroppedSlots();
  int FreeSlot() const;
  void HandBackUnstarted(CHttpPoolRequest* request, plat::DWORD failure);
  void StartQueued();
  void EndSlotThread(Slot& slot);
  const HttpClientSettings& NetworkSettings();

  std::vector<Slot> slots_;
  plat::DWORD minimumInterval_ = 0;
  std::deque<CHttpPoolRequest*> queue_;
  std::string profileSection_;
  std::unique_ptr<HttpClientSettings> networkSettings_;  // made on first use
  CSettingsRecord* settingsRecord_ = nullptr;
};

}  // namespace vlmapi
