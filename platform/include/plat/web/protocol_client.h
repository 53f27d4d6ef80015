#pragma once
// Finding the handler of a URL scheme and fetching one URL through it, start to last byte, on the
// calling thread. This is the client side of plat/web/url_protocol.h for programs and tests that
// have no browser engine (the WebEngine adapter of vlmweb is the other client).
#include <string>

#include "plat/com/com_ptr.h"
#include "plat/com/guid.h"
#include "plat/export.h"
#include "plat/web/url_protocol.h"

namespace plat {

// The scheme of a URL: the text before the first ':' when it is a valid scheme name
// (a letter, then letters, digits, '+', '-', '.'); "" otherwise.
PLAT_API std::string UrlScheme(const std::string& url);

// The CLSID in HKCR\PROTOCOLS\Handler\<scheme>, value "CLSID".
// INET_E_UNKNOWN_PROTOCOL when the scheme has no handler or its CLSID text is malformed.
PLAT_API HRESULT FindProtocolHandler(const std::string& scheme, CLSID* clsid);

// A new handler object for the scheme, created through the registry (CoCreateInstance).
PLAT_API HRESULT CreateProtocolHandler(const std::string& scheme, ComPtr<IInternetProtocol>* handler);

struct ProtocolResponse {
  HRESULT result = E_FAIL;  // what the handler reported at the end (or the start's failure)
  std::string mimeType;     // from BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE or BINDSTATUS_MIMETYPEAVAILABLE
  std::string bytes;
};

// Starts the request (PI_FORCE_ASYNC), serves the handler's Switch calls on this thread, waits
// for its result and reads every byte. The answer is the request's result; a handler that does
// not finish within `timeoutMs` is aborted and E_ABORT answered.
PLAT_API HRESULT FetchProtocolUrl(IInternetProtocol* handler, const std::string& url, ProtocolResponse* response,
                                  DWORD timeoutMs = 60000);
// The same with a handler found through the URL's scheme.
PLAT_API HRESULT FetchProtocolUrl(const std::string& url, ProtocolResponse* response, DWORD timeoutMs = 60000);

}  // namespace plat
