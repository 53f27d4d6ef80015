#pragma once
// Requests to the collection service during a synchronisation: one HTTP POST of an XML request
// envelope to "/xml" on the service host per call, answered by an XML reply envelope. The
// envelope carries a command, named parameters, and for "put" a chunk file of the collection
// document or for "cover" a list of cover pictures (then the request is a multipart form with the
// JPEG bytes as parts). Replies carry an error, reply parameters, or for "list" the service's
// album list.
//
// Every command, name and value put into an envelope is XML-escaped, so a value holding "&" or
// "<" reaches the service as that text instead of breaking the envelope.
//
// The service host is one process-wide setting: "host", "host:port", or either after "http://"
// or "https://" (https verifies the certificate; the default port is then 443). The host and the
// last error text are shared without a lock: requests are made from one thread at a time.
#include <string>
#include <vector>

#include "plat/types.h"
#include "plat/ui/messages.h"
#include "vlmapi/export.h"

namespace vlmapi {

// A name and a value: request parameters in, reply parameters out.
struct ServiceParam {
  std::string name;
  std::string value;
};
using ServiceParamArray = std::vector<ServiceParam>;

// One cover picture of a "cover" request: the JPEG bytes (the caller's) and the album's online id.
struct ServiceCover {
  const plat::BYTE* image = nullptr;
  plat::DWORD length = 0;
  std::string albumId;
};
using ServiceCoverArray = std::vector<ServiceCover>;

// One album of the service's list as the "list" command delivers it.
struct ServerAlbumEntry {
  char id[17] = {};         // the "ID" attribute: 16 hex digits as the service holds them
  char coverHash[33] = {};  // 32 hex digits, empty when the service has no cover
  plat::DWORD modified = 0;
  plat::DWORD played = 0;
  plat::DWORD rated = 0;
  plat::BOOL seen = 0;  // set by a synchronisation run that finds the album in the catalog
};
using ServerAlbumList = std::vector<ServerAlbumEntry>;

// What a command needs beyond its parameters; only the member of the command is read.
struct ServiceRequestExtra {
  const std::string* payloadPath = nullptr;  // "put": the chunk file whose document is sent
  ServerAlbumList* albumList = nullptr;      // "list": filled from the reply (appended to)
  const ServiceCoverArray* covers = nullptr; // "cover" (PostServiceRequestWithCovers)
};

// The error of a reply that holds an Error element (also: malformed answers).
inline constexpr plat::HRESULT VLM_E_SERVICE_ERROR = static_cast<plat::HRESULT>(0x81110002);
// The service answered with an HTTP status other than 200.
inline constexpr plat::HRESULT VLM_E_SERVICE_HTTP_STATUS = static_cast<plat::HRESULT>(0x81110010);

// Language-library texts: the transcript's note of the host, the stand-in for a picture's bytes
// in a transcript, the error text made from a bare error code ("%1" is the code).
inline constexpr plat::UINT IDS_SERVICE_CONNECTING = 5169;
inline constexpr plat::UINT IDS_SERVICE_BINARY_PART = 5776;
inline constexpr plat::UINT IDS_SERVICE_ERROR_CODE = 6101;

// Longest host text SetServiceHost keeps.
inline constexpr std::size_t kMaxServiceHostLength = 31;

// Sends the envelope of the command as a text/xml body. `transcript` (may be null) gets the
// connecting note and, after a send, the exchange with secret parameters masked. Returns 0, a
// network error number (WinINet range), VLM_E_SERVICE_HTTP_STATUS, VLM_E_SERVICE_ERROR (with the
// error text set), E_FAIL for a reply that is not XML, S_FALSE for a "list" reply without a list,
// or the file error of an unreadable payload file (then nothing is sent).
VLMAPI_API plat::HRESULT PostServiceRequest(const char* command, const ServiceParamArray* params,
                                            ServiceParamArray* replyParams, plat::HWND window,
                                            const char* userAgent, std::string* transcript,
                                            const ServiceRequestExtra* extra);
// The same as a multipart form: the envelope as part "req", and for "cover" each picture as part
// "file<n>". The transcript shows the stand-in text in place of the pictures' bytes.
VLMAPI_API plat::HRESULT PostServiceRequestWithCovers(const char* command, const ServiceParamArray* params,
                                                      ServiceParamArray* replyParams, plat::HWND window,
                                                      const char* userAgent, std::string* transcript,
                                                      const ServiceRequestExtra* extra);

// TRUE and the value of the first parameter with exactly that name.
VLMAPI_API plat::BOOL FindServiceParam(const ServiceParamArray* params, const char* name, std::string* value);

// A null or empty host restores the default (kDefaultServiceHost) and returns 0. A usable host is kept and its length
// plus 1 returned. A host that is longer than kMaxServiceHostLength or not a host is refused:
// it is never cut short (a cut host sends the collection elsewhere), requests fail with
// ERROR_INTERNET_INVALID_URL until a usable host is set, and the result is 0.
VLMAPI_API int SetServiceHost(const char* host);
// The host text in use ("" while a refused host blocks requests).
VLMAPI_API std::string GetServiceHost();

// The last reply's error text, or null; valid until the next request or clear.
VLMAPI_API const char* GetServiceErrorText();
VLMAPI_API void ClearServiceErrorText();

// 16 upper-case hex digits from the system's random source.
VLMAPI_API void MakeNewOnlineId(std::string* out);

// Time-outs and the reply size limit of the requests (0 = the request engine's defaults);
// returns the previous values. Set from the thread that makes the requests.
struct ServiceLimits {
  plat::DWORD connectTimeoutMs = 0;
  plat::DWORD idleTimeoutMs = 0;
  plat::DWORD maxReplyBytes = 0;
};
VLMAPI_API ServiceLimits SetServiceLimits(const ServiceLimits& limits);

// --- Pieces, for the tests and the reporter -------------------------------------------------
// A service host split into its parts; false for a text that is no host with an optional
// scheme and port (empty, blanks, a path, a port outside 1..65535, user information).
struct ServiceEndpoint {
  std::string host;
  plat::WORD port = 80;
  bool secure = false;
};
VLMAPI_API bool ParseServiceHost(const std::string& text, ServiceEndpoint* out);

// The request envelope; false with *error set when the payload file cannot be read.
VLMAPI_API bool BuildServiceEnvelope(const char* command, const ServiceParamArray* params,
                                     const ServiceRequestExtra* extra, std::string* envelope,
                                     plat::HRESULT* error);
// A boundary of 16 upper-case hex digits that the text does not contain: random ones, or counted
// ones when the random source fails.
VLMAPI_API std::string MakeMultipartBoundary(const std::string& text);
// Reads a reply body (the error text is set from an Error element).
VLMAPI_API plat::HRESULT ParseServiceReply(const std::string& body, const char* command,
                                           ServiceParamArray* replyParams, const ServiceRequestExtra* extra);

}  // namespace vlmapi
