#pragma once
// The pluggable-protocol contract: a handler of one URL scheme is a COM object registered under
// HKCR\PROTOCOLS\Handler\<scheme> (value "CLSID"). A client creates it, calls Start with the URL
// and its sink, and reads the response with Read once the sink has been told that data is there.
//
// Who owns what: the protocol object keeps one reference on the sink from Start until Terminate;
// the sink may be called from any thread of the handler (the handler's worker), so a client that
// lives on one thread posts what it hears back to that thread. Every other method is called on
// the thread that created the protocol object. Texts are UTF-16 (WCHAR) and NUL-terminated.
#include "plat/com/guid.h"
#include "plat/com/hresult.h"
#include "plat/com/unknown.h"
#include "plat/types.h"

namespace plat {

using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;
using HANDLE_PTR = std::uintptr_t;

// ---- Result codes of URL handling ----
inline constexpr HRESULT INET_E_INVALID_URL = MakeHResult(0x800C0002);
inline constexpr HRESULT INET_E_NO_SESSION = MakeHResult(0x800C0003);
inline constexpr HRESULT INET_E_CANNOT_CONNECT = MakeHResult(0x800C0004);
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = MakeHResult(0x800C0005);
inline constexpr HRESULT INET_E_OBJECT_NOT_FOUND = MakeHResult(0x800C0006);
inline constexpr HRESULT INET_E_DATA_NOT_AVAILABLE = MakeHResult(0x800C0007);
inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = MakeHResult(0x800C0008);
inline constexpr HRESULT INET_E_INVALID_REQUEST = MakeHResult(0x800C000C);
inline constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = MakeHResult(0x800C000D);
inline constexpr HRESULT INET_E_DEFAULT_ACTION = MakeHResult(0x800C0011);
inline constexpr HRESULT E_PENDING = MakeHResult(0x8000000A);

// ---- Start flags (PI_*) ----
inline constexpr DWORD PI_PARSE_URL = 0x1;
inline constexpr DWORD PI_FILTER_MODE = 0x2;
inline constexpr DWORD PI_FORCE_ASYNC = 0x4;

// ---- ReportProgress status codes (BINDSTATUS_*) ----
inline constexpr ULONG BINDSTATUS_FINDINGRESOURCE = 1;
inline constexpr ULONG BINDSTATUS_CONNECTING = 2;
inline constexpr ULONG BINDSTATUS_SENDINGREQUEST = 11;
inline constexpr ULONG BINDSTATUS_MIMETYPEAVAILABLE = 13;
inline constexpr ULONG BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE = 22;

// ---- ReportData flags (BSCF_*) ----
inline constexpr DWORD BSCF_FIRSTDATANOTIFICATION = 0x1;
inline constexpr DWORD BSCF_INTERMEDIATEDATANOTIFICATION = 0x2;
inline constexpr DWORD BSCF_LASTDATANOTIFICATION = 0x4;
inline constexpr DWORD BSCF_DATAFULLYAVAILABLE = 0x8;

// ---- ParseUrl actions and QueryInfo options ----
enum PARSEACTION : DWORD {
  PARSE_CANONICALIZE = 1,
  PARSE_FRIENDLY = 2,
  PARSE_SECURITY_URL = 3,
  PARSE_ROOTDOCUMENT = 4,
  PARSE_DOCUMENT = 5,
  PARSE_ANCHOR = 6,
  PARSE_ENCODE = 7,
  PARSE_DECODE = 8,
  PARSE_PATH_FROM_URL = 9,
  PARSE_URL_FROM_PATH = 10,
  PARSE_MIME = 11,
  PARSE_SERVER = 12,
  PARSE_SCHEMA = 13,
  PARSE_SITE = 14,
  PARSE_DOMAIN = 15,
  PARSE_LOCATION = 16,
  PARSE_SECURITY_DOMAIN = 17,
};
enum QUERYOPTION : DWORD {
  QUERY_EXPIRATION_DATE = 1,
  QUERY_TIME_OF_LAST_CHANGE = 2,
  QUERY_CONTENT_ENCODING = 3,
  QUERY_CONTENT_TYPE = 4,
  QUERY_REFRESH = 5,
  QUERY_RECOMBINE = 6,
  QUERY_CAN_NAVIGATE = 7,
  QUERY_USES_NETWORK = 8,
};

// Handed by the protocol to its sink's Switch and back to the protocol's Continue on the client's
// thread; the protocol owns `pData` (null here when unused).
struct PROTOCOLDATA {
  DWORD grfFlags;
  DWORD dwState;
  void* pData;
  ULONG cbData;
};

// Bind information of the request. Our clients pass null; a handler must accept that.
struct IInternetBindInfo : IUnknown {
  static constexpr IID kIid = MakeGuid("{79EAC9E1-BAF9-11CE-8C82-00AA004BA90B}");

 protected:
  ~IInternetBindInfo() = default;
};

// What the client hears from the protocol (possibly on the handler's worker thread).
struct IInternetProtocolSink : IUnknown {
  static constexpr IID kIid = MakeGuid("{79EAC9E5-BAF9-11CE-8C82-00AA004BA90B}");
  // Asks the client to call the protocol's Continue(data) on the client's thread.
  virtual HRESULT Switch(PROTOCOLDATA* data) = 0;
  // A BINDSTATUS_* code with its text (the MIME type with BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE).
  virtual HRESULT ReportProgress(ULONG statusCode, LPCWSTR statusText) = 0;
  // BSCF_* flags; `progress` bytes are available to Read, of `progressMax` in all.
  virtual HRESULT ReportData(DWORD bscf, ULONG progress, ULONG progressMax) = 0;
  // The end of the request: its result, a code of the handler's own and a text (may be null).
  virtual HRESULT ReportResult(HRESULT result, DWORD error, LPCWSTR resultText) = 0;

 protected:
  ~IInternetProtocolSink() = default;
};

struct IInternetProtocolRoot : IUnknown {
  static constexpr IID kIid = MakeGuid("{79EAC9E3-BAF9-11CE-8C82-00AA004BA90B}");
  virtual HRESULT Start(LPCWSTR url, IInternetProtocolSink* sink, IInternetBindInfo* bindInfo, DWORD flags,
                        HANDLE_PTR reserved) = 0;
  virtual HRESULT Continue(PROTOCOLDATA* data) = 0;
  // Ends the request early: the sink hears ReportResult(reason, or E_ABORT for a success code).
  virtual HRESULT Abort(HRESULT reason, DWORD options) = 0;
  // The client is done with the request and its sink.
  virtual HRESULT Terminate(DWORD options) = 0;
  virtual HRESULT Suspend() = 0;
  virtual HRESULT Resume() = 0;

 protected:
  ~IInternetProtocolRoot() = default;
};

struct IInternetProtocol : IInternetProtocolRoot {
  static constexpr IID kIid = MakeGuid("{79EAC9E4-BAF9-11CE-8C82-00AA004BA90B}");
  // S_OK with bytes; S_FALSE with none when all data has been read; E_PENDING with none before
  // the data is complete.
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) = 0;
  // Keeps the data readable after Terminate until UnlockRequest.
  virtual HRESULT LockRequest(DWORD options) = 0;
  virtual HRESULT UnlockRequest() = 0;

 protected:
  ~IInternetProtocol() = default;
};

// Questions about URLs of the scheme, answered without fetching anything.
struct IInternetProtocolInfo : IUnknown {
  static constexpr IID kIid = MakeGuid("{79EAC9EC-BAF9-11CE-8C82-00AA004BA90B}");
  virtual HRESULT ParseUrl(LPCWSTR url, PARSEACTION action, DWORD flags, LPWSTR result, DWORD resultChars,
                           DWORD* neededChars, DWORD reserved) = 0;
  virtual HRESULT CombineUrl(LPCWSTR baseUrl, LPCWSTR relativeUrl, DWORD flags, LPWSTR result, DWORD resultChars,
                             DWORD* resultLength, DWORD reserved) = 0;
  virtual HRESULT CompareUrl(LPCWSTR first, LPCWSTR second, DWORD flags) = 0;
  virtual HRESULT QueryInfo(LPCWSTR url, QUERYOPTION option, DWORD flags, void* buffer, DWORD bufferSize,
                            DWORD* written, DWORD reserved) = 0;

 protected:
  ~IInternetProtocolInfo() = default;
};

inline constexpr IID IID_IInternetProtocolRoot = IInternetProtocolRoot::kIid;
inline constexpr IID IID_IInternetProtocol = IInternetProtocol::kIid;
inline constexpr IID IID_IInternetProtocolSink = IInternetProtocolSink::kIid;
inline constexpr IID IID_IInternetProtocolInfo = IInternetProtocolInfo::kIid;

// The registry key under HKEY_CLASSES_ROOT that names a scheme's handler in its value "CLSID".
inline constexpr char kProtocolHandlerKeyPrefix[] = "PROTOCOLS\\Handler\\";

}  // namespace plat
