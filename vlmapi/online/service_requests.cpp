// Requests to the collection service: envelopes, multipart bodies, replies.
#include "vlmapi/service_requests.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "appservices/api_log.h"
#include "plat/com/hresult.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/win32_errors.h"
#include "plat/xml/xml.h"
#include "vlmapi/http_request.h"
#include "vlmapi/service_host.h"
#include "vlmapi/text_conversion.h"
#include "vlmapi/xml_writer.h"
#include "vlmimg/md5.h"

namespace vlmapi {

namespace {

// Process-wide, used from one thread at a time (see the header).
std::string g_host = kDefaultServiceHost;
// Set by SetServiceHost when it turns a host down. SendServiceBody then returns
// ERROR_INTERNET_INVALID_URL before anything is sent, until a usable host or the default is set.
bool g_hostRefused = false;
std::string g_errorText;
// While this is false GetServiceErrorText returns null, which callers can tell apart from a text
// that is set.
bool g_hasErrorText = false;
// Read afresh for each request in SendServiceBody, so a change applies from the next request on.
ServiceLimits g_limits;

constexpr char kXmlContentType[] = "Content-Type: text/xml; charset=UTF-8\n";

// The text is passed as a C string, so it ends at its first zero byte.
std::string Escaped(const std::string& text) { return XmlEscapeText(text.c_str()); }

// The length must match exactly, and both letter cases pass. ParseServerAlbumList relies on this
// before it copies a fixed number of characters.
bool IsHexDigits(std::string_view text, std::size_t count) {
  if (text.size() != count) return false;
  for (const char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Exactly eight hex digits, without sign or "0x": "0000003C" gives 60. A missing or malformed
// attribute gives 0, so callers cannot tell it from a real zero.
plat::DWORD HexTime(const std::string& text) {
  if (!IsHexDigits(text, 8)) return 0;
  plat::DWORD value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return value;
}

// The payload file's document: everything after the end of its XML declaration (its first ">"),
// leading white space skipped. A file without a declaration is taken whole.
bool AppendPayloadFile(std::string& envelope, const std::string& path, plat::HRESULT* error) {
  // Binary mode keeps the file's bytes as they are, with no line-end translation on the way into
  // the envelope.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The system's error number, as a file exception would carry it.
    *error = errno == ENOENT   ? static_cast<plat::HRESULT>(plat::ERROR_FILE_NOT_FOUND)
             : errno == EACCES ? static_cast<plat::HRESULT>(plat::ERROR_ACCESS_DENIED)
                               : plat::E_FAIL;
    qCWarning(lcApi) << "collection service: the payload file" << path.c_str() << "cannot be read";
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = plat::E_FAIL;
    return false;
  }
  std::size_t start = 0;
  // An XML declaration may stand only at the very start of a document, and this text lands inside
  // the Payload element. For <?xml version="1.0"?> the ">" is at index 20, so copying starts at 21
  // or at the first non-space after it. A declaration that is never closed leaves nothing to
  // append.
  if (text.starts_with("<?xml")) {
    const auto end = text.find('>');
    start = end == std::string::npos ? text.size() : end + 1;
  }
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  envelope.append(text, start, std::string::npos);
  return true;
}

// The Cover lines of a "cover" envelope.
void AppendCoverLines(std::string& envelope, const ServiceCoverArray& covers) {
  envelope += "  <Covers>\n";
  int index = 0;
  for (const ServiceCover& cover : covers) {
    vlmimg::CMd5 md5;
    md5.Update(cover.image, cover.length);
    md5.Finalize();
    // Numbering starts at 1 and follows the array's order. PostServiceRequestWithCovers names its
    // parts by the same count, so "file1" here must stay the first image there. The hash covers
    // the raw image bytes.
    envelope += "   <Cover Attachment=\"file" + std::to_string(++index) + "\" Hash=\"" +
                md5.GetHexDigest().get() + "\" AlbumID=\"" + Escaped(cover.albumId) + "\" />\n";
  }
  envelope += "  </Covers>\n";
}

// Frees the engine's texts on every way out of SendServiceBody. It reads the pointers through the
// reference at destruction, so it sees what the engine stored later. It must be declared after the
// request, so that it is destroyed first.
struct ReplyTexts {
  explicit ReplyTexts(HttpRequest& request) : request_(request) {}
  ~ReplyTexts() {
    std::free(request_.requestHeaders);
    std::free(request_.responseHeaders);
    std::free(request_.responseBody);
  }
  HttpRequest& request_;
};

void SetErrorText(std::string text) {
  g_errorText = std::move(text);
  g_hasErrorText = true;
}

// One POST of a body to "/xml". `logged` stands for the body in the transcript (null: the body).
plat::HRESULT SendServiceBody(const std::string& body, const std::string& headers, const std::string* logged,
                              const char* command, ServiceParamArray* replyParams,
                              const ServiceRequestExtra* extra, plat::HWND window, const char* userAgent,
                              std::string* transcript) {
  ServiceEndpoint endpoint;
  if (g_hostRefused || !ParseServiceHost(g_host, &endpoint))
    return static_cast<plat::HRESULT>(plat::ERROR_INTERNET_INVALID_URL);

  HttpRequest request{};
  ReplyTexts texts(request);
  request.window = window;
  request.accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  plat::CopyBounded(request.userAgent, sizeof request.userAgent, userAgent ? userAgent : "");
  // The request only borrows these pointers. The endpoint, headers and body have to outlive both
  // the send and the logging below.
  request.host = endpoint.host.c_str();
  request.port = endpoint.port;
  request.secure = endpoint.secure ? plat::TRUE : plat::FALSE;
  request.path = "/xml";
  request.verb = "POST";
  request.extraHeaders = headers.c_str();
  request.body = body.data();
  request.bodyLength = static_cast<plat::DWORD>(body.size());
  request.connectTimeoutMs = g_limits.connectTimeoutMs;
  request.idleTimeoutMs = g_limits.idleTimeoutMs;
  request.maxResponseBytes = g_limits.maxReplyBytes;

  // Written before the send, so a transcript shows the attempted host even when the connection
  // fails and no exchange follows.
  if (transcript) *transcript += plat::FillStringMarker(plat::LoadString(IDS_SERVICE_CONNECTING), g_host);

  const plat::DWORD sent = SendHttpRequest(&request);
  // The engine's code is handed on by a plain cast, not wrapped into an HRESULT. No reply has been
  // parsed at this point, so the reply parameters are untouched.
  if (sent != 0) {
    qCDebug(lcApi) << "collection service:" << command << "failed with" << sent;
    return static_cast<plat::HRESULT>(sent);
  }
  if (transcript) {
    if (logged) {
      // A shallow copy that shares the header and reply pointers with the request and differs only
      // in its body. Ownership stays with the request that ReplyTexts guards, so the copy must not
      // be freed.
      HttpRequest shown = request;
      shown.body = logged->data();
      shown.bodyLength = static_cast<plat::DWORD>(logged->size());
      LogHttpExchange(transcript, &shown);
    } else {
      LogHttpExchange(transcript, &request);
    }
  }
  // Checked after the logging, so a refused exchange still shows in the transcript. Other success
  // codes, such as 204, are refused too.
  if (request.status != 200) return VLM_E_SERVICE_HTTP_STATUS;
  const std::string reply(request.responseBody ? request.responseBody : "", request.responseLength);
  return ParseServiceReply(reply, command, replyParams, extra);
}

}  // namespace

// --- Host -----------------------------------------------------------------------------------------

bool ParseServiceHost(const std::string& text, ServiceEndpoint* out) {
  std::string_view rest(text);
  ServiceEndpoint endpoint;
  if (rest.starts_with("https://")) {
    endpoint.secure = true;
    endpoint.port = 443;
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  }
  // Only one closing slash is forgiven. In "abc/x" the slash stays in the name and the character
  // test refuses it.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  // For "abc:8080/" the slash is already gone, the colon is at 3, the name is "abc" and the digits
  // are "8080". Without a colon, substr takes the whole rest and the scheme's port stands.
  const auto colon = rest.find(':');
  std::string_view name = rest.substr(0, colon);
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  if (colon != std::string_view::npos) {
    const std::string_view digits = rest.substr(colon + 1);
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The whole rest has to be digits, so "80a" fails on the end pointer. The number is parsed
    // into a wider type than WORD so that 70000 is refused here instead of wrapping to 4464.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535)
      return false;
    endpoint.port = static_cast<plat::WORD>(port);
  }
  endpoint.host.assign(name);
  // Written only on success, so a failed parse leaves the caller's endpoint alone. A null pointer
  // makes the call a pure check, as SetServiceHost uses it.
  if (out) *out = std::move(endpoint);
  return true;
}

// Returns the stored length plus one, or 0 both for a return to the default and for a refusal. The
// text is kept as given, scheme and port included, and is parsed again for each request.
int SetServiceHost(const char* host) {
  if (!host || !*host) {
    g_host = kDefaultServiceHost;
    g_hostRefused = false;
    return 0;
  }
  const std::string text(host);
  if (text.size() > kMaxServiceHostLength || !ParseServiceHost(text, nullptr)) {
    // Cutting it short or falling back to the default would send the collection to another
    // server: requests fail until a usable host is set.
    qCWarning(lcApi) << "collection service: the host" << host << "cannot be used";
    g_host.clear();
    g_hostRefused = true;
    return 0;
  }
  g_host = text;
  g_hostRefused = false;
  return static_cast<int>(text.size()) + 1;
}

std::string GetServiceHost() { return g_host; }

// The pointer leads into the shared string. The next request clears that string, so copy the text
// if it is needed longer.
const char* GetServiceErrorText() { return g_hasErrorText ? g_errorText.c_str() : nullptr; }

void ClearServiceErrorText() {
  g_errorText.clear();
  g_hasErrorText = false;
}

void MakeNewOnlineId(std::string* out) {
  if (out) MakeRandomHexId(out);
}

// Hands back the replaced limits so that a caller can restore them afterwards.
ServiceLimits SetServiceLimits(const ServiceLimits& limits) {
  const ServiceLimits previous = g_limits;
  g_limits = limits;
  return previous;
}

// The first parameter with exactly this name wins, case included. A null value pointer turns the
// call into a presence test, and the value is left alone when nothing matches.
plat::BOOL FindServiceParam(const ServiceParamArray* params, const char* name, std::string* value) {
  if (!params || !name) return plat::FALSE;
  for (const ServiceParam& param : *params) {
    if (param.name == name) {
      if (value) *value = param.value;
      return plat::TRUE;
    }
  }
  return plat::FALSE;
}

// --- Envelope ---------------------------------------------------------------------------------------

bool BuildServiceEnvelope(const char* command, const ServiceParamArray* params, const ServiceRequestExtra* extra,
                          std::string* envelope, plat::HRESULT* error) {
  const std::string name = command ? command : "";
  std::string out = "<Envelope>\n <Request>\n  <Command>" + Escaped(name) + "</Command>\n";
  if (params && !params->empty()) {
    out += "  <Params>\n";
    for (const ServiceParam& param : *params)
      out += "   <Param><Name>" + Escaped(param.name) + "</Name><Value>" + Escaped(param.value) + "</Value></Param>\n";
    out += "  </Params>\n";
  }
  // The element is written for "put" even without a payload path. The file's text goes in
  // unescaped because it is itself XML.
  if (name == "put") {
    out += "  <Payload>\n";
    if (extra && extra->payloadPath) {
      plat::HRESULT failure = 0;
      // The envelope is built in a local string and moved out only at the end, so a failure here
      // leaves the caller's string as it was.
      if (!AppendPayloadFile(out, *extra->payloadPath, &failure)) {
        if (error) *error = failure;
        return false;
      }
    }
    out += "  </Payload>\n";
  }
  if (name == "cover" && extra && extra->covers) AppendCoverLines(out, *extra->covers);
  out += " </Request>\n</Envelope>\n";
  *envelope = std::move(out);
  return true;
}

std::string MakeMultipartBoundary(const std::string& text) {
  constexpr int kRandomAttempts = 16;
  std::string boundary;
  for (int attempt = 0; attempt < kRandomAttempts; ++attempt) {
    MakeRandomHexId(&boundary);
    if (boundary.empty()) break;  // no random bytes
    if (text.find(boundary) == std::string::npos) return boundary;
  }
  // A boundary need not be secret, only absent from the parts: counting finds one in any text.
  for (unsigned n = 0;; ++n) {
    // Sixteen characters, padded with zeros: 10 gives "000000000000000A". If the text contains the
    // boundary for 0, the loop moves on to 1.
    boundary = plat::Format("%016X", n);
    if (text.find(boundary) == std::string::npos) return boundary;
  }
}

// --- Requests ---------------------------------------------------------------------------------------

plat::HRESULT PostServiceRequest(const char* command, const ServiceParamArray* params, ServiceParamArray* replyParams,
                                 plat::HWND window, const char* userAgent, std::string* transcript,
                                 const ServiceRequestExtra* extra) {
  // Cleared before anything can fail, so an error text found after the call belongs to this
  // request.
  ClearServiceErrorText();
  std::string envelope;
  plat::HRESULT error = 0;
  if (!BuildServiceEnvelope(command, params, extra, &envelope, &error)) return error;
  return SendServiceBody(envelope, kXmlContentType, nullptr, command, replyParams, extra, window, userAgent,
                         transcript);
}

plat::HRESULT PostServiceRequestWithCovers(const char* command, const ServiceParamArray* params,
                                           ServiceParamArray* replyParams, plat::HWND window, const char* userAgent,
                                           std::string* transcript, const ServiceRequestExtra* extra) {
  ClearServiceErrorText();
  std::string envelope;
  plat::HRESULT error = 0;
  if (!BuildServiceEnvelope(command, params, extra, &envelope, &error)) return error;

  const std::string boundary = MakeMultipartBoundary(envelope);
  // The body ends on a bare boundary with no line end. Whatever follows completes that line: a
  // line break and the next part's headers, or the "--" that closes the body.
  std::string body = "--" + boundary +
                     "\ncontent-disposition: form-data; name=\"req\"; filename=\"req.xml\"\n"
                     "Content-Type: text/xml; charset=UTF-8\n\n" +
                     envelope + "\n--" + boundary;
  // From here both texts grow in step, but this one takes a placeholder for each image so that the
  // transcript stays readable.
  std::string logged = body;
  if (command && std::strcmp(command, "cover") == 0 && extra && extra->covers) {
    const std::string stand_in = plat::LoadString(IDS_SERVICE_BINARY_PART);
    int index = 0;
    for (const ServiceCover& cover : *extra->covers) {
      const std::string n = std::to_string(++index);
      const std::string head = "\ncontent-disposition: form-data; name=\"file" + n + "\"; filename=\"file" + n +
                               ".jpg\"\nContent-Type: image/jpeg\nContent-Transfer-Encoding: binary\n\n";
      body += head;
      // Appended by length, so zero bytes inside the image survive. A null image gives an empty
      // part, which keeps the numbering in line with the Cover lines.
      body.append(reinterpret_cast<const char*>(cover.image), cover.image ? cover.length : 0);
      body += "\n--" + boundary;
      logged += head + stand_in + "\n--" + boundary;
    }
  }
  body += "--";
  logged += "--";
  const std::string headers = "Content-Type: multipart/form-data, boundary=" + boundary + "\n";
  return SendServiceBody(body, headers, &logged, command, replyParams, extra, window, userAgent, transcript);
}

// --- Replies ----------------------------------------------------------------------------------------

namespace {

plat::HRESULT ParseServerAlbumList(const plat::XmlDocument& document, ServerAlbumList* list) {
  if (!list) return plat::E_UNEXPECTED;
  const plat::XmlNode all = document.SelectSingleNode("Envelope/Response/Payload/Collection/Albums/All");
  // A reply without the "All" element gives S_FALSE, while an empty one gives 0 and adds no
  // entries.
  if (!all) return plat::S_FALSE;
  for (const plat::XmlNode& album : all.ChildElements()) {
    if (album.Name() != "Album") continue;
    const std::string id = album.Attribute("ID");
    // An album with a malformed id is skipped and the rest of the list is still read.
    if (!IsHexDigits(id, 16)) continue;
    ServerAlbumEntry entry;
    // Copies just the 16 digits and adds no terminator.
    std::memcpy(entry.id, id.data(), 16);
    entry.modified = HexTime(album.Attribute("Modified"));
    entry.played = HexTime(album.Attribute("Played"));
    entry.rated = HexTime(album.Attribute("Rated"));
    const std::string hash = album.Attribute("CoverHash");
    // A missing or malformed hash does not cost the album its entry; the field just keeps its
    // initial value.
    if (IsHexDigits(hash, 32)) std::memcpy(entry.coverHash, hash.data(), 32);
    list->push_back(entry);
  }
  return 0;
}

}  // namespace

plat::HRESULT ParseServiceReply(const std::string& body, const char* command, ServiceParamArray* replyParams,
                                const ServiceRequestExtra* extra) {
  plat::XmlDocument document;
  if (document.LoadXml(body) != plat::XmlLoadStatus::Ok) {
    qCDebug(lcApi) << "collection service: the reply is not XML:" << document.ParseError().c_str();
    return plat::E_FAIL;
  }
  // An error reply returns before the parameters are read, so replyParams gains nothing from it.
  if (const plat::XmlNode error = document.SelectSingleNode("Envelope/Error")) {
    const std::string description = error.SelectSingleNode("Description").Text();
    if (!description.empty()) {
      SetErrorText(description);
    } else {
      const std::string code = error.SelectSingleNode("Code").Text();
      // Text that is not a number gives 0. No error text is set then, but the call still returns
      // VLM_E_SERVICE_ERROR.
      long number = std::strtol(code.c_str(), nullptr, 10);
      if (number != 0)
        SetErrorText(plat::FormatPlaceholders(plat::LoadString(IDS_SERVICE_ERROR_CODE), std::to_string(number)));
    }
    return VLM_E_SERVICE_ERROR;
  }
  if (replyParams) {
    for (const plat::XmlNode& param : document.SelectNodes("Envelope/Response/Params/Param")) {
      std::string name = param.SelectSingleNode("Name").Text();
      std::string value = param.SelectSingleNode("Value").Text();
      // Pairs with an empty half are dropped, so FindServiceParam reports an empty value as
      // absent. The others are added behind what the array already holds.
      if (!name.empty() && !value.empty()) replyParams->push_back({std::move(name), std::move(value)});
    }
  }
  // For "list" the album parser's result becomes the result of the whole request, and a missing
  // albumList gives E_UNEXPECTED. The reply parameters are already filled by then.
  if (command && std::strcmp(command, "list") == 0)
    return ParseServerAlbumList(document, extra ? extra->albumList : nullptr);
  return 0;
}

}  // namespace vlmapi
