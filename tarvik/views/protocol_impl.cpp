/*
 * Serves a catalog request through a COM protocol object. Start parses the URL into spec_, and
 * BeginRequest hands a copy to a detached worker thread, either at once or when the client answers
 * Switch with Continue. The worker renders and passes the result to DeliverData, which fills data_
 * under lock_ and then notifies the sink; Read copies the bytes out on the creating thread. The
 * sink is called with lock_ released. The generation number and the state bits decide whether a
 * late result still counts. Terminate drops the sink and the buffer, but a locked buffer stays
 * until UnlockRequest.
 */
#include "views/protocol_impl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include "plat/com/com.h"
#include "plat/guard.h"
#include "plat/text/text.h"

using namespace plat;

namespace tarvik {

namespace {

// Every request after the first on one object gets a new number, so that a worker that was
// aborted and is still rendering cannot deliver into the request that followed it.
std::uint64_t NextGeneration() {
  static std::atomic<std::uint64_t> generation{0};
  return ++generation;
}

std::u16string Wide(const std::string& text) { return Utf8ToUtf16(text); }

// Workers still running when the library is being unloaded (the process ends) would run code
// and data that are going away: the unload waits for them, up to a bound, since a worker
// renders to its end even when its request was aborted.
class RunningWorkers {
 public:
  ~RunningWorkers() {
    std::unique_lock lock(mutex_);
    idle_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ == 0; });
  }
  void Enter() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void Leave() {
    std::lock_guard lock(mutex_);
    // Notifies while mutex_ is held, so the waiting destructor cannot see 0 and destroy idle_
    // before notify_all has returned.
    if (--count_ == 0) idle_.notify_all();
  }
  int Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

// Built on first use and destroyed with the library's statics; that destruction is what runs the
// bounded wait.
RunningWorkers& Workers() {
  static RunningWorkers workers;
  return workers;
}

}  // namespace

CProtocolImpl::CProtocolImpl(ServerModule* module)
    : ComObject(module), creatingThread_(std::this_thread::get_id()) {}

// Has no thread to join: a running worker holds a reference, so the object cannot die under it. If
// the client has let go first, this runs on the worker thread.
CProtocolImpl::~CProtocolImpl() = default;

void* CProtocolImpl::FindInterface(REFIID iid) {
  // The root is the first part of IInternetProtocol.
  if (iid == IID_IInternetProtocolRoot) return static_cast<IInternetProtocolRoot*>(static_cast<IInternetProtocol*>(this));
  return ComObject::FindInterface(iid);
}

bool CProtocolImpl::OnCreatingThread() const { return std::this_thread::get_id() == creatingThread_; }

std::uint32_t CProtocolImpl::State() const {
  std::lock_guard guard(lock_);
  return state_;
}

// Turns false at Abort although the aborted thread may still be rendering; ActiveWorkers goes on
// counting that thread until it ends.
bool CProtocolImpl::HasWorker() const {
  std::lock_guard guard(lock_);
  return workerRunning_;
}

int CProtocolImpl::ActiveWorkers() { return Workers().Count(); }

ComPtr<IInternetProtocolSink> CProtocolImpl::CurrentSink() {
  std::lock_guard guard(lock_);
  return sink_;
}

HRESULT CProtocolImpl::Start(LPCWSTR url, IInternetProtocolSink* sink, IInternetBindInfo*, DWORD flags, HANDLE_PTR) {
  if (!OnCreatingThread()) return kProtocolWrongThreadStart;
  return Guarded(E_OUTOFMEMORY, E_UNEXPECTED, [&]() -> HRESULT {
    {
      std::lock_guard guard(lock_);
      // kAborted and kAllData stay as they are here; BeginRequest clears them when a worker is
      // really about to start.
      state_ &= ~(kTerminated | kLocked);
    }
    CatalogRequestSpec spec;
    DWORD ids[kMaxRequestIds] = {};
    const HRESULT parsed = ParseCatalogUrl(url, &spec.kind, &spec.databasePath, ids, &spec.trackOrFull, &spec.request);
    if (FAILED(parsed)) {
      if (sink) (void)sink->ReportResult(parsed, 0, nullptr);
      return parsed;
    }
    // The ids end at the first 0: {12, 7, 0, ...} gives the two ids 12 and 7. A completely filled
    // array ends with the loop instead.
    for (DWORD id : ids) {
      if (id == 0) break;
      spec.ids.push_back(id);
    }
    if ((spec.kind == ReqReportPage || spec.kind == ReqReportChart) && !spec.request.terms.empty())
      spec.reportField = spec.request.terms.front().fieldCode;
    // A parse-only call stops before sink_ and spec_ are stored, so it reports just whether the
    // URL is valid.
    if (flags & PI_PARSE_URL) return S_OK;
    {
      std::lock_guard guard(lock_);
      sink_ = ComPtr<IInternetProtocolSink>(sink);
      spec_ = std::move(spec);
    }
    // Forced async starts the worker inside this call. Otherwise the start waits for the client's
    // Continue, and a null sink fails with E_POINTER since nobody could be told to continue.
    if (flags & PI_FORCE_ASYNC) {
      const HRESULT begun = BeginRequest();
      if (FAILED(begun) && sink) (void)sink->ReportResult(begun, 0, nullptr);
      return begun;
    }
    // The client calls Continue on its own thread when it hears Switch.
    PROTOCOLDATA data = {0, 0, nullptr, 0};
    const HRESULT switched = sink ? sink->Switch(&data) : E_POINTER;
    if (FAILED(switched)) {
      {
        std::lock_guard guard(lock_);
        sink_.Reset();
      }
      if (sink) (void)sink->ReportResult(switched, 0, nullptr);
      return switched;
    }
    return S_OK;
  });
}

// Only the presence of data is checked; its contents are not used, because the request itself was
// stored in spec_ by Start.
HRESULT CProtocolImpl::Continue(PROTOCOLDATA* data) {
  if (!OnCreatingThread()) return kProtocolWrongThreadContinue;
  if (!data) return E_INVALIDARG;
  return BeginRequest();
}

HRESULT CProtocolImpl::BeginRequest() {
  return Guarded(E_OUTOFMEMORY, E_UNEXPECTED, [&]() -> HRESULT {
    CatalogRequestSpec spec;
    ComPtr<IInternetProtocolSink> sink;
    {
      std::lock_guard guard(lock_);
      // Copies are taken so that the progress calls below run without lock_, which is not
      // recursive: a sink calling back into Read or Abort from here would otherwise deadlock.
      spec = spec_;
      sink = sink_;
    }
    if (sink) {
      const std::u16string path = Wide(spec.databasePath);
      (void)sink->ReportProgress(BINDSTATUS_FINDINGRESOURCE, path.c_str());
      (void)sink->ReportProgress(BINDSTATUS_CONNECTING, path.c_str());
      (void)sink->ReportProgress(BINDSTATUS_SENDINGREQUEST, path.c_str());
    }
    {
      std::lock_guard guard(lock_);
      readPosition_ = 0;
      state_ &= ~(kAborted | kAllData);
      // From here on, a worker of an earlier request fails the comparison in DeliverData. Clearing
      // kAborted above is harmless for that reason: if request 5 was aborted and this is 6, worker
      // 5 still finds 5 != 6.
      generation_ = NextGeneration();
      workerRunning_ = true;
    }
    // The worker's own reference keeps the object alive until it has delivered, whatever the
    // client does meanwhile.
    AddRef();
    // The reference and the count are both taken before the thread exists, since the worker may
    // finish and give them back before the std::thread constructor has even returned.
    Workers().Enter();
    try {
      // The spec is moved into the thread's own storage, so the worker never reads spec_.
      // CurrentGeneration takes lock_ itself and must be called outside the block above; the
      // number cannot have changed since, as requests begin only on the creating thread.
      std::thread(&CProtocolImpl::RequestWorker, this, std::move(spec), CurrentGeneration()).detach();
    } catch (...) {
      {
        std::lock_guard guard(lock_);
        workerRunning_ = false;
      }
      // No worker will run to undo these steps, so the flag, the count and the reference are given
      // back here. The caller's own reference keeps the object alive past Release.
      Workers().Leave();
      Release();
      return E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

std::uint64_t CProtocolImpl::CurrentGeneration() const {
  std::lock_guard guard(lock_);
  return generation_;
}

void CProtocolImpl::RequestWorker(CProtocolImpl* self, CatalogRequestSpec spec, std::uint64_t generation) {
  (void)CoInitialize();
  std::string response;
  std::string mimeType;
  // RunCatalogRequest turns every failure into the error page; an allocation failure while even
  // that is built leaves an empty response.
  (void)Guarded(false, false, [&] {
    RunCatalogRequest(spec, &response, &mimeType);
    return true;
  });
  (void)Guarded(false, false, [&] {
    // Delivery is attempted even when rendering left nothing, so the client still hears a result
    // instead of waiting for one.
    self->DeliverData(response, BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION, mimeType, generation);
    return true;
  });
  CoUninitialize();
  // Release comes before Leave: it may destroy the object, and the unload has to keep waiting
  // until that code has run too.
  self->Release();
  Workers().Leave();
}

void CProtocolImpl::DeliverData(const std::string& bytes, DWORD bscf, const std::string& mimeType,
                                std::uint64_t generation) {
  ComPtr<IInternetProtocolSink> sink;
  {
    std::lock_guard guard(lock_);
    // Tested before workerRunning_ is touched, so that an outdated worker cannot clear the flag of
    // the request that replaced it.
    if (generation != generation_) return;  // a later request owns the object now
    if (bscf & BSCF_LASTDATANOTIFICATION) workerRunning_ = false;
    if (state_ & (kAborted | kTerminated)) return;
    sink = sink_;
    if (bscf & BSCF_FIRSTDATANOTIFICATION) {
      data_.clear();
      hasData_ = true;
    }
    data_.append(bytes);
    if (bscf & BSCF_LASTDATANOTIFICATION) {
      state_ |= kAllData;
      // First (1), last (4) and fully available (8) together make the 0x0D that the sink receives.
      bscf |= BSCF_DATAFULLYAVAILABLE;
    }
  }
  // The sink is called after the lock is released; otherwise a Read on the creating thread would
  // block for as long as the sink runs. The local reference keeps the sink valid even if Terminate
  // clears sink_ meanwhile.
  if (!sink) return;
  if (bscf & BSCF_FIRSTDATANOTIFICATION) {
    const std::u16string mime = Wide(mimeType);
    (void)sink->ReportProgress(BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE, mime.c_str());
  }
  (void)sink->ReportData(bscf, static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 0xFFFFFFFFu)), 0);
  if (bscf & BSCF_LASTDATANOTIFICATION) (void)sink->ReportResult(S_OK, 0, nullptr);
}

HRESULT CProtocolImpl::Abort(HRESULT reason, DWORD) {
  if (!OnCreatingThread()) return kProtocolWrongThreadAbort;
  ComPtr<IInternetProtocolSink> sink;
  {
    std::lock_guard guard(lock_);
    state_ |= kAborted;
    sink = sink_;
    // The worker is not waited for: it holds its own reference, renders to its end and finds the
    // aborted bit when it delivers.
    workerRunning_ = false;
  }
  // The sink must hear a failure: a reason that is a success code, such as S_OK, is replaced by
  // E_ABORT.
  if (sink) (void)sink->ReportResult(FAILED(reason) ? reason : E_ABORT, 0, nullptr);
  return S_OK;
}

HRESULT CProtocolImpl::Terminate(DWORD) {
  if (!OnCreatingThread()) return kProtocolWrongThreadTerminate;
  ComPtr<IInternetProtocolSink> sink;
  {
    std::lock_guard guard(lock_);
    sink = std::move(sink_);  // released outside the lock
    // Under kLocked the bytes stay readable after termination, and UnlockRequest frees them. A
    // worker that delivers later is turned away by kTerminated.
    if (!(state_ & kLocked)) FreeDataLocked();
    state_ |= kTerminated;
  }
  return S_OK;
}

// The caller must hold lock_. clear alone would keep the capacity, so shrink_to_fit asks for the
// memory back as well.
void CProtocolImpl::FreeDataLocked() {
  data_.clear();
  data_.shrink_to_fit();
  hasData_ = false;
}

// Copies the next piece and advances readPosition_. With 5000 bytes delivered and a 4096-byte
// buffer, the calls give 4096 and 904 with S_OK, then 0 with S_FALSE. Before delivery the answer
// is E_PENDING, and after Abort it is E_ABORT even if bytes remain.
HRESULT CProtocolImpl::Read(void* buffer, ULONG size, ULONG* read) {
  if (!OnCreatingThread()) return kProtocolWrongThreadRead;
  if (read) *read = 0;
  std::lock_guard guard(lock_);
  if (state_ & kAborted) return E_ABORT;
  ULONG count = 0;
  if (hasData_ && readPosition_ < data_.size() && buffer) {
    count = static_cast<ULONG>(std::min<std::size_t>(size, data_.size() - readPosition_));
    std::memcpy(buffer, data_.data() + readPosition_, count);
    readPosition_ += count;
  }
  if (read) *read = count;
  if (count > 0) return S_OK;
  return (state_ & kAllData) ? S_FALSE : E_PENDING;
}

HRESULT CProtocolImpl::LockRequest(DWORD) {
  if (!OnCreatingThread()) return kProtocolWrongThreadLock;
  std::lock_guard guard(lock_);
  state_ |= kLocked;
  return S_OK;
}

HRESULT CProtocolImpl::UnlockRequest() {
  if (!OnCreatingThread()) return kProtocolWrongThreadUnlock;
  std::lock_guard guard(lock_);
  state_ &= ~kLocked;
  // Completes the free that Terminate skipped; without a Terminate the data stays for further
  // reads.
  if (state_ & kTerminated) FreeDataLocked();
  return S_OK;
}

// ---- IInternetProtocolInfo: the URL grammar answers ----

HRESULT CProtocolImpl::ParseUrl(LPCWSTR url, PARSEACTION action, DWORD, LPWSTR result, DWORD resultChars,
                                DWORD* neededChars, DWORD) {
  // The URL helpers work on their arguments alone and use no request state, so lock_ is not
  // needed.
  return Guarded(E_OUTOFMEMORY, E_UNEXPECTED,
                 [&] { return CatalogParseUrl(url, static_cast<DWORD>(action), result, resultChars, neededChars); });
}

HRESULT CProtocolImpl::CombineUrl(LPCWSTR baseUrl, LPCWSTR relativeUrl, DWORD, LPWSTR result, DWORD resultChars,
                                  DWORD* resultLength, DWORD) {
  return Guarded(E_OUTOFMEMORY, E_UNEXPECTED,
                 [&] { return CatalogCombineUrl(baseUrl, relativeUrl, result, resultChars, resultLength); });
}

HRESULT CProtocolImpl::CompareUrl(LPCWSTR first, LPCWSTR second, DWORD) {
  return Guarded(E_OUTOFMEMORY, E_UNEXPECTED, [&] { return CatalogCompareUrl(first, second); });
}

HRESULT CProtocolImpl::QueryInfo(LPCWSTR, QUERYOPTION option, DWORD, void* buffer, DWORD bufferSize, DWORD* written,
                                 DWORD) {
  if (!OnCreatingThread()) return kProtocolWrongThreadQueryInfo;
  return Guarded(E_OUTOFMEMORY, E_UNEXPECTED,
                 [&] { return CatalogQueryInfo(static_cast<DWORD>(option), buffer, bufferSize, written); });
}

HRESULT CreateProtocolHandlerObject(ServerModule* module, REFIID iid, void** object) noexcept {
  return CProtocolImpl::CreateObject(iid, object, module);
}

}  // namespace tarvik
