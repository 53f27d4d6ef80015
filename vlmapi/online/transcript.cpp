/*
 * Turns one HTTP exchange into lines of a transcript, marking each line as sent or received and
 * replacing secret values on the sent side with a fixed mask. LogHttpExchange drives it: request
 * headers and body first pass through the masking helpers, which return new strings and leave the
 * request untouched, and then AppendTranscript splits the result into prefixed lines. Masking has
 * to come before that call, because AppendTranscript copies whatever text it gets. The received
 * side goes to AppendTranscript as it came, or as a placeholder text when its type is not textual.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "vlmapi/http_request.h"

namespace vlmapi {

namespace {

// The mask has a fixed length, so it does not tell how long the hidden value was.
constexpr std::string_view kMask = "********";

// Names of parameters whose values never reach a transcript: passwords and keys of every
// spelling the services use (password, passwd, pwd, api_key, dbkey, AccessKeyId, ...), secrets
// and tokens.
bool IsSecretName(std::string_view name) {
  const std::string lower = plat::AsciiLowered(name);
  auto contains = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  // The short words pwd and pass must match the whole name, so "compass" stays readable, while the
  // longer words match anywhere in it. The ending "key" is deliberately broad: "api_key" and
  // "dbkey" match, but so does any other name that ends that way.
  return contains("password") || contains("passwd") || lower == "pwd" || lower == "pass" ||
         lower.ends_with("key") || lower.ends_with("keyid") || contains("secret") ||
         contains("token");
}

// Masks the values of secret name=value pairs in an '&'-separated list (a query or a form body).
std::string MaskPairs(std::string_view list) {
  std::string out;
  out.reserve(list.size());
  std::size_t start = 0;
  // The bound is inclusive so that a list ending in '&' gets one last, empty pair. For "a=1&" the
  // second round starts at 4, appends nothing and ends the loop with the '&' kept.
  while (start <= list.size()) {
    std::size_t end = list.find('&', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view pair = list.substr(start, end - start);
    std::size_t equals = pair.find('=');
    // A pair without '=' has no value to hide and is copied as it is.
    if (equals != std::string_view::npos && IsSecretName(pair.substr(0, equals))) {
      out.append(pair.substr(0, equals + 1));
      out.append(kMask);
    } else {
      out.append(pair);
    }
    if (end < list.size()) out += '&';
    start = end + 1;
  }
  return out;
}

// The request line's query: "GET /path?a=1&password=x HTTP/1.1".
std::string MaskRequestLine(std::string_view line) {
  std::size_t query = line.find('?');
  if (query == std::string_view::npos) return std::string(line);
  // The search starts at the '?', so the space after the method is not taken for the end of the
  // query. Only the text between the two is masked; the path before and the protocol version after
  // are copied unchanged.
  std::size_t end = line.find(' ', query);
  if (end == std::string_view::npos) end = line.size();
  return std::string(line.substr(0, query + 1)) + MaskPairs(line.substr(query + 1, end - query - 1)) +
         std::string(line.substr(end));
}

// "Authorization: Basic abc" keeps its scheme word: "Authorization: Basic ********".
std::string MaskCredentialHeader(std::string_view line) {
  std::size_t colon = line.find(':');
  std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
  if (valueStart == std::string_view::npos) return std::string(line);
  std::size_t space = line.find(' ', valueStart);
  std::string out(line.substr(0, valueStart));
  // A value of a single word has no scheme to keep, so it is masked whole. With several words only
  // the first survives, and everything after it becomes one mask.
  if (space != std::string_view::npos) out.append(line.substr(valueStart, space - valueStart + 1));
  out.append(kMask);
  return out;
}

bool IsCredentialHeader(std::string_view line) {
  return plat::StartsWithAsciiNoCase(line, "authorization:") ||
         plat::StartsWithAsciiNoCase(line, "proxy-authorization:");
}

// Rebuilds the header block line by line. The first line is taken as the request line and only its
// query is masked; later lines are masked only if they carry credentials.
std::string MaskRequestHeaders(std::string_view headers) {
  std::string out;
  out.reserve(headers.size());
  std::size_t start = 0;
  bool first = true;
  while (start < headers.size()) {
    std::size_t end = headers.find('\n', start);
    std::size_t next = end == std::string_view::npos ? headers.size() : end + 1;
    std::string_view line = headers.substr(start, next - start);
    // The line ending is split off before masking and appended again afterwards, so the mask
    // cannot swallow it and the block keeps its own line breaks.
    std::size_t body = line.size();
    while (body > 0 && (line[body - 1] == '\n' || line[body - 1] == '\r')) --body;
    std::string_view content = line.substr(0, body);
    if (first) {
      out += MaskRequestLine(content);
    } else if (IsCredentialHeader(content)) {
      out += MaskCredentialHeader(content);
    } else {
      out.append(content);
    }
    out.append(line.substr(body));
    first = false;
    start = next;
  }
  return out;
}

// XML request envelopes carry parameters as <Param><Name>password</Name><Value>...</Value></Param>.
std::string MaskXmlParams(std::string_view body) {
  constexpr std::string_view kOpen = "<Param><Name>";
  constexpr std::string_view kNameEnd = "</Name><Value>";
  constexpr std::string_view kValueEnd = "</Value></Param>";
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t open = body.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    std::size_t nameStart = open + kOpen.size();
    std::size_t nameEnd = body.find(kNameEnd, nameStart);
    if (nameEnd == std::string_view::npos) break;
    std::size_t valueStart = nameEnd + kNameEnd.size();
    out.append(body.substr(pos, valueStart - pos));
    pos = valueStart;
    // With pos already at the value, a value that is not secret goes out with the next chunk or
    // with the final append.
    if (!IsSecretName(body.substr(nameStart, nameEnd - nameStart))) continue;
    out.append(kMask);
    // Without its end the value runs to the end of the body: all of it stays hidden.
    std::size_t valueEnd = body.find(kValueEnd, valueStart);
    // Resuming at the closing tags rather than behind them lets the next copy include them, so the
    // masked XML keeps its structure.
    pos = valueEnd == std::string_view::npos ? body.size() : valueEnd;
  }
  out.append(body.substr(pos));
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of the last header line of that name (compared without case) in a block of header
// lines, without the blanks around it, however many there are or none; empty when there is none.
std::string_view HeaderValue(std::string_view headers, std::string_view name) {
  std::string_view value;
  std::size_t start = 0;
  while (start < headers.size()) {
    // Stopping at either character makes a CRLF yield an extra empty line, which has no colon and
    // is passed over.
    std::size_t end = headers.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && plat::EqualsAsciiNoCase(TrimBlanks(line.substr(0, colon)), name)) {
      value = TrimBlanks(line.substr(colon + 1));
    }
    start = end + 1;
  }
  return value;
}

// A media type of a Content-Type value: the type itself, parameters after ';' aside.
bool IsMediaType(std::string_view contentType, std::string_view type) {
  const std::string_view bare = TrimBlanks(contentType.substr(0, contentType.find(';')));
  return plat::EqualsAsciiNoCase(bare, type);
}

// The type may be given in either of the request's two header blocks, so both are checked.
bool IsFormBody(const HttpRequest& request) {
  constexpr std::string_view kForm = "application/x-www-form-urlencoded";
  return (request.requestHeaders && IsMediaType(HeaderValue(request.requestHeaders, "Content-Type"), kForm)) ||
         (request.extraHeaders && IsMediaType(HeaderValue(request.extraHeaders, "Content-Type"), kForm));
}

// Text and JSON answers are copied whole; so is an answer without headers.
bool IsTextAnswer(const char* responseHeaders) {
  if (!responseHeaders) return true;
  const std::string_view type = HeaderValue(responseHeaders, "Content-Type");
  return plat::StartsWithAsciiNoCase(type, "text/") || IsMediaType(type, "application/json");
}

// The first line break found decides for the whole text: CRLF, LF CR, or a single character. Text
// without a break gets "\n", which the caller will then simply not find.
std::string_view Separator(std::string_view text) {
  std::size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return "\n";
  const bool next = at + 1 < text.size();
  if (text[at] == '\r') return next && text[at + 1] == '\n' ? "\r\n" : "\r";
  return next && text[at + 1] == '\r' ? "\n\r" : "\n";
}

}  // namespace

// Rewrites the text's own line breaks as CRLF and puts the prefix for its kind before each line. A
// last line without a break gets none here either, so whatever is appended next continues on it.
void AppendTranscript(std::string* transcript, const char* text, int kind) {
  if (!transcript || !text) return;
  const std::string_view prefix = kind == TRANSCRIPT_RECEIVED ? "<| "
                                  : kind == TRANSCRIPT_SENT   ? ">| "
                                                              : "";
  const std::string_view all(text);
  const std::string_view separator = Separator(all);

  // Count first so that the transcript grows once.
  std::size_t lines = 0;
  for (std::size_t at = all.find(separator); at != std::string_view::npos;
       at = all.find(separator, at + separator.size()))
    ++lines;
  // Each line may add its prefix and up to two characters of line break; the extra one covers a
  // last line without a separator.
  transcript->reserve(transcript->size() + all.size() + (lines + 1) * (prefix.size() + 2));

  std::size_t start = 0;
  for (std::size_t at = all.find(separator); at != std::string_view::npos;
       at = all.find(separator, start)) {
    transcript->append(prefix);
    transcript->append(all.substr(start, at - start));
    transcript->append("\r\n");
    start = at + separator.size();
  }
  if (start < all.size()) {
    transcript->append(prefix);
    transcript->append(all.substr(start));
  }
}

// Parts of the request that are null are skipped, so an exchange that failed halfway can still be
// logged.
void LogHttpExchange(std::string* transcript, const HttpRequest* request) {
  if (!transcript || !request) return;
  if (request->requestHeaders)
    AppendTranscript(transcript, MaskRequestHeaders(request->requestHeaders).c_str(), TRANSCRIPT_SENT);
  if (request->body && request->bodyLength > 0) {
    // The body is bounded by its length and need not be terminated; the copy supplies the
    // terminator that AppendTranscript relies on.
    std::string sent(static_cast<const char*>(request->body), request->bodyLength);
    sent = MaskXmlParams(sent);
    // Only form bodies are split at '&', as other content may contain '&' and '=' with a different
    // meaning.
    if (IsFormBody(*request)) sent = MaskPairs(sent);
    // Ends the body's last line, so that the answer starts on a line of its own.
    sent += "\r\n";
    AppendTranscript(transcript, sent.c_str(), TRANSCRIPT_SENT);
  }
  if (request->responseHeaders)
    AppendTranscript(transcript, request->responseHeaders, TRANSCRIPT_RECEIVED);
  if (request->responseBody) {
    if (IsTextAnswer(request->responseHeaders)) {
      AppendTranscript(transcript, request->responseBody, TRANSCRIPT_RECEIVED);
    } else {
      AppendTranscript(transcript, plat::LoadString(IDS_TRANSCRIPT_BINARY_DATA).c_str(),
                       TRANSCRIPT_RECEIVED);
    }
  }
}

}  // namespace vlmapi
