#pragma once
// CProtocolImpl: the handler of the "tarvik:" scheme ("Tarvik.PluggableProtocolHandler").
//
// A client creates it, calls Start with a URL and its sink and reads the response once the sink
// has heard ReportResult(S_OK). Each request is parsed (catalog_request.h), rendered on a worker
// thread of its own that opens the catalog file in its own database object, collected in memory
// and delivered in one piece: BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE with the MIME type, one
// ReportData with BSCF flags 0x0D and the byte count, then ReportResult(S_OK). A request that
// cannot be rendered is answered with an HTML error page, also with S_OK; only a URL that does
// not parse reaches the sink as a failure.
//
// Threads: every method except the sink's calls belongs to the thread that created the object;
// other threads get the per-method codes 0x81110087..0x8111008E and change nothing. The worker
// keeps its own reference on the object until it has delivered, so a client may release the
// object at any time. Abort never waits for the worker: the worker renders to its end and its
// data is dropped.
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/com/com_object.h"
#include "plat/com/com_ptr.h"
#include "plat/web/url_protocol.h"
#include "views/catalog_request.h"

namespace tarvik {

inline constexpr char kProtocolHandlerProgId[] = "Tarvik.PluggableProtocolHandler";
inline constexpr plat::CLSID CLSID_TarvikProtocolHandler = plat::MakeGuid("{82D6F09F-4AC2-11D3-8BD9-0080ADB8683C}");

// The answers of calls from a thread other than the creating one.
inline constexpr plat::HRESULT kProtocolWrongThreadQueryInfo = plat::MakeHResult(0x81110087);
inline constexpr plat::HRESULT kProtocolWrongThreadStart = plat::MakeHResult(0x81110088);
inline constexpr plat::HRESULT kProtocolWrongThreadContinue = plat::MakeHResult(0x81110089);
inline constexpr plat::HRESULT kProtocolWrongThreadAbort = plat::MakeHResult(0x8111008A);
inline constexpr plat::HRESULT kProtocolWrongThreadTerminate = plat::MakeHResult(0x8111008B);
inline constexpr plat::HRESULT kProtocolWrongThreadRead = plat::MakeHResult(0x8111008C);
inline constexpr plat::HRESULT kProtocolWrongThreadLock = plat::MakeHResult(0x8111008D);
inline constexpr plat::HRESULT kProtocolWrongThreadUnlock = plat::MakeHResult(0x8111008E);

// What one request asks for, copied out of the parse for the worker.
struct CatalogRequestSpec {
  CatalogRequestKind kind = ReqInvalid;
  std::string databasePath;
  std::vector<plat::DWORD> ids;  // the record ids, without the terminating 0
  plat::DWORD trackOrFull = 0;   // track index (track kinds) or full-size flag (picture kinds)
  plat::DWORD reportField = 0;   // the report kinds' field code
  CatalogRequest request;
};

// Renders one request into `response` and names its MIME type; never throws. Every failure
// becomes the HTML error page (text/html). The database file is opened only for the kinds that
// need it, in a database object of the calling thread.
void RunCatalogRequest(const CatalogRequestSpec& spec, std::string* response, std::string* mimeType);

// The user's sentence for a result code (the language library's texts).
std::string FormatErrorText(plat::HRESULT code);
// The HTML error page for a failed request: string 5638 filled with the escaped text and the code.
std::string FormatErrorPage(plat::HRESULT code);

class CProtocolImpl final
    : public plat::ComObject<CProtocolImpl, plat::IInternetProtocol, plat::IInternetProtocolInfo> {
 public:
  // State bits.
  static constexpr std::uint32_t kAborted = 1;
  static constexpr std::uint32_t kTerminated = 2;
  static constexpr std::uint32_t kAllData = 4;
  static constexpr std::uint32_t kLocked = 8;

  explicit CProtocolImpl(plat::ServerModule* module = nullptr);

  // ---- IInternetProtocolRoot ----
  plat::HRESULT Start(plat::LPCWSTR url, plat::IInternetProtocolSink* sink, plat::IInternetBindInfo* bindInfo,
                      plat::DWORD flags, plat::HANDLE_PTR reserved) override;
  plat::HRESULT Continue(plat::PROTOCOLDATA* data) override;
  plat::HRESULT Abort(plat::HRESULT reason, plat::DWORD options) override;
  plat::HRESULT Terminate(plat::DWORD options) override;
  plat::HRESULT Suspend() override { return plat::E_NOTIMPL; }
  plat::HRESULT Resume() override { return plat::E_NOTIMPL; }
  // ---- IInternetProtocol ----
  plat::HRESULT Read(void* buffer, plat::ULONG size, plat::ULONG* read) override;
  plat::HRESULT Seek(plat::LONGLONG, plat::DWORD, plat::ULONGLONG*) override { return plat::E_NOTIMPL; }
  plat::HRESULT LockRequest(plat::DWORD options) override;
  plat::HRESULT UnlockRequest() override;
  // ---- IInternetProtocolInfo ----
  plat::HRESULT ParseUrl(plat::LPCWSTR url, plat::PARSEACTION action, plat::DWORD flags, plat::LPWSTR result,
                         plat::DWORD resultChars, plat::DWORD* neededChars, plat::DWORD reserved) override;
  plat::HRESULT CombineUrl(plat::LPCWSTR baseUrl, plat::LPCWSTR relativeUrl, plat::DWORD flags, plat::LPWSTR result,
                           plat::DWORD resultChars, plat::DWORD* resultLength, plat::DWORD reserved) override;
  plat::HRESULT CompareUrl(plat::LPCWSTR first, plat::LPCWSTR second, plat::DWORD flags) override;
  plat::HRESULT QueryInfo(plat::LPCWSTR url, plat::QUERYOPTION option, plat::DWORD flags, void* buffer,
                          plat::DWORD bufferSize, plat::DWORD* written, plat::DWORD reserved) override;

  // For tests: the state bits and whether a worker is still recorded.
  std::uint32_t State() const;
  bool HasWorker() const;
  // Workers of the process that have not yet ended (rendering, or delivering).
  static int ActiveWorkers();

 protected:
  ~CProtocolImpl() override;
  void* FindInterface(plat::REFIID iid) override;

 private:
  bool OnCreatingThread() const;
  plat::HRESULT BeginRequest();
  std::uint64_t CurrentGeneration() const;
  // On the worker thread: renders, delivers, then drops the worker's reference.
  static void RequestWorker(CProtocolImpl* self, CatalogRequestSpec spec, std::uint64_t generation);
  // Drops the data of a request that is no longer the current one, or that was aborted or
  // terminated, without a sink call.
  void DeliverData(const std::string& bytes, plat::DWORD bscf, const std::string& mimeType, std::uint64_t generation);
  void FreeDataLocked();
  // The sink, with a reference, or null.
  plat::ComPtr<plat::IInternetProtocolSink> CurrentSink();

  const std::thread::id creatingThread_;
  mutable std::mutex lock_;  // everything below
  plat::ComPtr<plat::IInternetProtocolSink> sink_;
  CatalogRequestSpec spec_;
  std::uint32_t state_ = kTerminated;
  std::uint64_t generation_ = 0;  // of the request whose data may be delivered
  std::size_t readPosition_ = 0;
  bool hasData_ = false;
  std::string data_;
  bool workerRunning_ = false;
};

// The class-table entry of the library (dll_server.cpp).
plat::HRESULT CreateProtocolHandlerObject(plat::ServerModule* module, plat::REFIID iid, void** object) noexcept;

}  // namespace tarvik
