// CDDB lookup over HTTP and cddbp.
#include "vlmapi/cddb_lookup.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "plat/com/hresult.h"
#include "plat/com/vlm_codes.h"
#include "plat/net/net_errors.h"
#include "plat/net/tcp_socket.h"
#include "plat/resources/resources.h"
#include "vlmapi/email_dlg.h"
#include "vlmapi/http_request.h"
#include "vlmapi/request_pool.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/version_info.h"

namespace vlmapi {
namespace {

// The string that stands for an artist or title a match line leaves empty.
constexpr plat::UINT IDS_CDDB_UNKNOWN = 5191;

// A failure that ends the request: the disc at hand gets the code, the later ones E_ABORT.
struct CddbAbort {
  plat::HRESULT code;
};

[[noreturn]] void Fail(plat::HRESULT code) { throw CddbAbort{code}; }
[[noreturn]] void FailNumber(plat::DWORD number) { throw CddbAbort{static_cast<plat::HRESULT>(number)}; }

const std::string& VersionText() {
  static const std::string text = [] {
    const vlmimg::CVersionInfo version;  // the running program
    return std::to_string(version.GetMajorVersion()) + "." + std::to_string(version.GetMinorVersion());
  }();
  return text;
}

// The user and host parts of the hello: the e-mail split at its first at sign.
void HelloParts(const std::string& email, std::string* user, std::string* host) {
  const std::size_t at = email.find('@');
  if (at == std::string::npos) {
    *user = email;
    *host = email;
  } else {
    *user = email.substr(0, at);
    *host = email.substr(at + 1);
  }
}

std::string HelloText(const std::string& email, const char* separator) {
  std::string user;
  std::string host;
  HelloParts(email, &user, &host);
  return CddbPercentEncode(user) + separator + CddbPercentEncode(host) + separator + "Velmorin" + separator +
         VersionText();
}

std::string Hex8(plat::DWORD id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(id));
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits a reply into lines without their ends (LF or CR LF); a last piece without a line end is
// reported through *unterminated.
std::vector<std::string> SplitLines(const std::string& text, bool* unterminated) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  *unterminated = false;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      *unterminated = true;
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

// The match lines of a list answer (the lines after the status line), up to the "." line.
CddbQueryOutcome ParseListLines(const std::vector<std::string>& lines, std::size_t first,
                                std::vector<CddbMatch>* matches) {
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '.') return matches->empty() ? CddbQueryOutcome::Malformed : CddbQueryOutcome::List;
    if (matches->size() >= kMaxCddbMatches) return CddbQueryOutcome::TooMany;
    CddbMatch match;
    if (!ParseCddbMatchLine(lines[i], &match)) return CddbQueryOutcome::Malformed;
    matches->push_back(std::move(match));
  }
  return CddbQueryOutcome::Malformed;  // no "." line
}

// --- cddbp --------------------------------------------------------------------------------------

class CddbpConnection {
 public:
  CddbpConnection(std::string* transcript, int timeoutMs, const std::atomic<bool>* cancel)
      : socket_(Options(timeoutMs)), transcript_(transcript), cancel_(cancel) {}

  void Connect(const std::string& host, int port) {
    AppendTranscript(transcript_, ("Connecting to " + host + ":" + std::to_string(port) + "\n").c_str(), 0);
    CheckCancel();
    if (const plat::DWORD error = socket_.Connect(host, static_cast<plat::WORD>(port))) FailNumber(error);
    const int status = ReadStatusLine(nullptr);
    if (status < 200 || status > 299) Fail(plat::VLM_E_CDDBP_BANNER_REFUSED);
  }

  void Hello(const std::string& email) {
    SendLine("cddb hello " + HelloText(email, " "));
    const int status = ReadStatusLine(nullptr);
    if (status < 200 || status > 299) Fail(plat::VLM_E_CDDBP_HELLO_REFUSED);
  }

  void Proto(int level) {
    SendLine("proto " + std::to_string(level));
    ReadStatusLine(nullptr);  // a server that keeps its level still answers the query
  }

  CddbQueryOutcome Query(const CddbDisc& disc, std::vector<CddbMatch>* matches) {
    SendLine(CddbQueryCommand(disc, disc.discId));
    std::string rest;
    const int status = ReadStatusLine(&rest);
    if (status < 200 || status > 299) Fail(plat::VLM_E_CDDBP_QUERY_REFUSED);
    if (status == 202) return CddbQueryOutcome::NoMatch;
    if (status == 200) {
      CddbMatch match;
      if (rest.empty() || rest[0] != ' ' || !ParseCddbMatchLine(rest.substr(1), &match)) {
        return CddbQueryOutcome::Malformed;
      }
      matches->push_back(std::move(match));
      return CddbQueryOutcome::Exact;
    }
    if (status == 210 || status == 211) {
      // The reply is read whole even when its lines are refused, so that the next command's
      // answer is not taken from the rest of this one.
      std::vector<std::string> lines = ReadMultiLine();
      lines.emplace_back(".");  // read up to it, and so present
      return ParseListLines(lines, 0, matches);
    }
    return CddbQueryOutcome::Malformed;
  }

  // The record's text, ending in its "." line.
  std::string Read(const std::string& category, plat::DWORD discId) {
    SendLine("cddb read " + category + " " + Hex8(discId));
    const int status = ReadStatusLine(nullptr);
    if (status < 200 || status > 299) Fail(plat::VLM_E_CDDBP_READ_REFUSED);
    std::string text;
    for (const std::string& line : ReadMultiLine()) text += line + "\n";
    text += ".\n";
    return text;
  }

  void Quit() {
    SendLine("quit");
    ReadStatusLine(nullptr);
  }

 private:
  static plat::net::SocketOptions Options(int timeoutMs) {
    plat::net::SocketOptions options;
    if (timeoutMs > 0) {
      options.connectTimeoutMs = timeoutMs;
      options.idleTimeoutMs = timeoutMs;
    }
    options.maxLineBytes = kMaxCddbReplyBytes;
    return options;
  }

  void CheckCancel() {
    if (cancel_ && cancel_->load()) Fail(plat::E_ABORT);
  }

  void SendLine(const std::string& line) {
    CheckCancel();
    const std::string bytes = line + "\n";
    AppendTranscript(transcript_, bytes.c_str(), TRANSCRIPT_SENT);
    if (const plat::DWORD error = socket_.SendAll(bytes)) FailNumber(error);
  }

  std::string ReadLine() {
    CheckCancel();
    std::string line;
    if (const plat::DWORD error = socket_.ReadLine(&line)) {
      FailNumber(error == plat::WSAEMSGSIZE ? static_cast<plat::DWORD>(plat::VLM_E_MALFORMED_ANSWER) : error);
    }
    received_ += line.size() + 2;
    if (received_ > kMaxCddbReplyBytes) Fail(plat::VLM_E_MALFORMED_ANSWER);
    AppendTranscript(transcript_, (line + "\n").c_str(), TRANSCRIPT_RECEIVED);
    return line;
  }

  // The status of a reply line: a digit 1-5, a digit 0-3, a digit; the rest of the line to *rest.
  int ReadStatusLine(std::string* rest) {
    received_ = 0;
    int status = 0;
    std::string tail;
    if (!ParseCddbStatusLine(ReadLine(), &status, &tail)) Fail(plat::VLM_E_MALFORMED_ANSWER);
    if (rest) *rest = std::move(tail);
    return status;
  }

  // The lines of a multi-line reply after its status line, up to (without) the "." line.
  std::vector<std::string> ReadMultiLine() {
    std::vector<std::string> lines;
    for (;;) {
      std::string line = ReadLine();
      if (line == ".") return lines;
      lines.push_back(std::move(line));
    }
  }

  plat::net::TcpSocket socket_;
  std::string* transcript_;
  const std::atomic<bool>* cancel_;
  std::size_t received_ = 0;
};

// --- HTTP ---------------------------------------------------------------------------------------

class CddbHttpClient {
 public:
  explicit CddbHttpClient(CddbRequest* request) : request_(request) {}

  std::string Get(const std::string& url) {
    HttpUrlParts parts;
    if (!SplitHttpUrl(url.c_str(), &parts)) FailNumber(INET_E_INVALID_URL);
    HttpRequest http{};
    const HttpClientSettings& net = request_->network;
    if (net.preconfiguredProxy) {
      http.accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    } else if (net.useProxy) {
      http.accessType = INTERNET_OPEN_TYPE_PROXY;
      std::snprintf(http.proxy, sizeof http.proxy, "%s", net.proxy);
    } else {
      http.accessType = INTERNET_OPEN_TYPE_DIRECT;
    }
    std::snprintf(http.userAgent, sizeof http.userAgent, "%s", net.userAgent);
    http.host = parts.host.c_str();
    http.path = parts.path.c_str();
    http.port = static_cast<plat::WORD>(parts.port);
    http.verb = "GET";
    http.cancel = request_->cancel;
    if (request_->timeoutMs > 0) {
      http.connectTimeoutMs = static_cast<plat::DWORD>(request_->timeoutMs);
      http.idleTimeoutMs = static_cast<plat::DWORD>(request_->timeoutMs);
    }
    http.maxResponseBytes = static_cast<plat::DWORD>(kMaxCddbReplyBytes);

    std::string opening = plat::LoadString(IDS_POOL_CONNECTING);
    const std::string where = http.accessType == INTERNET_OPEN_TYPE_PROXY ? std::string(http.proxy) : parts.host;
    const std::size_t slot = opening.find("%s");
    if (slot != std::string::npos) opening.replace(slot, 2, where);
    else opening += " " + where;
    AppendTranscript(&request_->transcript, (opening + "\n").c_str(), 0);

    const plat::DWORD error = SendHttpRequestOnConnection(&http, &connection_);
    LogHttpExchange(&request_->transcript, &http);
    std::string body = http.responseBody ? std::string(http.responseBody, http.responseLength) : std::string();
    std::free(http.requestHeaders);
    std::free(http.responseHeaders);
    std::free(http.responseBody);
    if (error) FailNumber(error);
    return body;
  }

 private:
  CddbRequest* request_;
  HttpConnection connection_;
};

bool ReplyMalformedPath(CddbDisc* disc, CddbQueryOutcome outcome) {
  switch (outcome) {
    case CddbQueryOutcome::NoMatch: disc->result = plat::VLM_E_NO_MATCH; return true;
    case CddbQueryOutcome::TooMany: disc->result = plat::E_OUTOFMEMORY; return true;
    case CddbQueryOutcome::Malformed: disc->result = plat::VLM_E_MALFORMED_ANSWER; return true;
    default: return false;
  }
}

// The match to read, or false with the disc's code set.
bool TakeMatch(CddbRequest* request, CddbDisc* disc, CddbQueryOutcome outcome, const std::vector<CddbMatch>& matches) {
  if (ReplyMalformedPath(disc, outcome)) return false;
  if (outcome == CddbQueryOutcome::Exact) {
    disc->match = matches.front();
    return true;
  }
  int chosen = 0;
  if (request->chooser) {
    chosen = request->chooser(matches);
    if (chosen == -1) Fail(plat::E_ABORT);
  }
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= matches.size()) {
    disc->result = plat::VLM_E_MALFORMED_ANSWER;
    return false;
  }
  disc->match = matches[static_cast<std::size_t>(chosen)];
  return true;
}

void MapRecord(CddbDisc* disc, const std::string& text) {
  XmcdRecord record;
  if (!ParseXmcdRecord(text.c_str(), &record)) {
    disc->result = plat::VLM_E_MALFORMED_ANSWER;
    return;
  }
  ApplyXmcdToRecord(&disc->values, record, disc->match.category.c_str(), disc->trackCount);
  disc->result = 0;
}

void CheckRequest(const CddbRequest& request) {
  if (!IsAcceptableCddbAddress(request.email)) Fail(plat::E_INVALIDARG);
  if (request.cddbp && !IsAcceptableCddbAddress(request.server)) Fail(plat::E_INVALIDARG);
  if (request.cddbp && (request.port < 1 || request.port > 65535)) Fail(plat::E_INVALIDARG);
  for (const CddbDisc& disc : request.discs) {
    if (disc.trackCount < 1 || disc.trackCount > 99) Fail(plat::E_INVALIDARG);
  }
}

}  // namespace

bool ParseCddbStatusLine(const std::string& line, int* status, std::string* rest) {
  if (line.size() < 3 || line[0] < '1' || line[0] > '5' || line[1] < '0' || line[1] > '3' || !IsDigit(line[2])) {
    return false;
  }
  *status = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  *rest = line.substr(3);
  return true;
}

std::string CddbPercentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool IsAcceptableCddbAddress(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '\0' || c == ' ' || c == '<' || c == '>' || c == '\t') return false;
  }
  return true;
}

bool IsPlainCddbCategory(const std::string& text) {
  if (text.empty() || text.size() > 32) return false;
  for (const char c : text) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

std::string CddbQueryCommand(const CddbDisc& disc, plat::DWORD discId) {
  std::string line = "cddb query " + Hex8(discId) + " " + std::to_string(disc.trackCount) + " ";
  const plat::UINT tracks = disc.trackCount > 99 ? 99 : disc.trackCount;
  for (plat::UINT i = 0; i < tracks; ++i) line += std::to_string(disc.frameOffsets[i]) + " ";
  line += std::to_string(disc.length);
  return line;
}

std::string BuildCddbQueryUrl(const CddbRequest& request, const CddbDisc& disc) {
  std::string command = CddbQueryCommand(disc, disc.alternateId ? disc.alternateId : disc.discId);
  for (char& c : command) {
    if (c == ' ') c = '+';
  }
  return request.httpUrl + "?cmd=" + command + "&hello=" + HelloText(request.email, "+") +
         "&proto=" + std::to_string(request.protoLevel);
}

std::string BuildCddbReadUrl(const CddbRequest& request, const CddbMatch& match) {
  return request.httpUrl + "?cmd=cddb+read+" + CddbPercentEncode(match.category) + "+" + Hex8(match.discId) +
         "&hello=" + HelloText(request.email, "+") + "&proto=" + std::to_string(request.protoLevel);
}

bool ParseCddbMatchLine(const std::string& line, CddbMatch* match) {
  *match = CddbMatch{};
  const std::size_t space1 = line.find(' ');
  if (space1 == std::string::npos || space1 == 0) return false;
  const std::string category = line.substr(0, space1);
  if (!IsPlainCddbCategory(category)) return false;
  const std::size_t idStart = space1 + 1;
  std::size_t idEnd = idStart;
  while (idEnd < line.size() && std::isxdigit(static_cast<unsigned char>(line[idEnd]))) ++idEnd;
  if (idEnd == idStart || idEnd - idStart > 8 || idEnd >= line.size() || line[idEnd] != ' ') return false;
  const plat::DWORD id = static_cast<plat::DWORD>(std::strtoul(line.substr(idStart, idEnd - idStart).c_str(), nullptr, 16));
  const std::string rest = line.substr(idEnd + 1);
  if (rest.empty()) return false;

  std::string artist;
  std::string title;
  const std::size_t sep = rest.find(" / ");
  if (sep != std::string::npos) {
    artist = rest.substr(0, sep);
    title = rest.substr(sep + 3);
  } else if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
    artist = rest.substr(0, slash);
    title = rest.substr(slash + 1);
  } else {
    artist = title = rest;
  }
  if (title.empty()) title = artist;
  if (artist.empty()) artist = title;
  if (artist.empty()) artist = title = plat::LoadString(IDS_CDDB_UNKNOWN);
  match->discId = id;
  match->artist = std::move(artist);
  match->title = std::move(title);
  match->category = category;
  return true;
}

CddbQueryOutcome ParseCddbQueryReply(const std::string& reply, std::vector<CddbMatch>* matches) {
  matches->clear();
  if (reply.compare(0, 4, "202 ") == 0) return CddbQueryOutcome::NoMatch;
  if (reply.compare(0, 4, "200 ") == 0) {
    bool unterminated = false;
    const std::vector<std::string> lines = SplitLines(reply.substr(4), &unterminated);
    CddbMatch match;
    if (lines.empty() || (unterminated && lines.size() == 1) || !ParseCddbMatchLine(lines[0], &match)) {
      return CddbQueryOutcome::Malformed;
    }
    matches->push_back(std::move(match));
    return CddbQueryOutcome::Exact;
  }
  if (reply.compare(0, 4, "210 ") == 0 || reply.compare(0, 4, "211 ") == 0) {
    bool unterminated = false;
    const std::vector<std::string> lines = SplitLines(reply, &unterminated);
    if (lines.size() < 2) return CddbQueryOutcome::Malformed;
    return ParseListLines(lines, 1, matches);
  }
  return CddbQueryOutcome::Malformed;
}

void LoadCddbSettings(CSettingsRecord* settings, CddbRequest* request) {
  if (!request) return;
  const auto readInt = [settings](const char* key, int defaultValue) {
    return settings ? settings->GetSettingInt(kInternetSection, key, defaultValue) : defaultValue;
  };
  const auto readText = [settings](const char* key, const char* defaultText) {
    std::string text = defaultText;
    if (settings) settings->GetSettingString(&text, kInternetSection, key, defaultText);
    return text;
  };
  request->cddbp = readInt(kCddbProtocolKey, 0) != 0;
  request->server = readText(kCddbServerKey, kDefaultCddbServer);
  request->port = readInt(kCddbPortKey, kDefaultCddbPort);
  request->httpUrl = readText(kCddbUrlKey, kDefaultCddbUrl);
  request->email = readText(kCddbEmailKey, kDefaultEmailAddress);
  request->protoLevel = readInt(kCddbProtoLevelKey, kDefaultCddbProtoLevel);
  LoadHttpClientSettings(settings, &request->network);
}

plat::HRESULT RunCddbLookup(CddbRequest* request) {
  if (!request) return plat::E_INVALIDARG;
  std::size_t current = 0;
  try {
    CheckRequest(*request);
    std::unique_ptr<CddbpConnection> cddbp;
    std::unique_ptr<CddbHttpClient> http;
    if (request->cddbp) {
      cddbp = std::make_unique<CddbpConnection>(&request->transcript, request->timeoutMs, request->cancel);
      cddbp->Connect(request->server, request->port);
      cddbp->Hello(request->email);
      cddbp->Proto(request->protoLevel);
    } else {
      http = std::make_unique<CddbHttpClient>(request);
    }
    for (current = 0; current < request->discs.size(); ++current) {
      CddbDisc& disc = request->discs[current];
      std::vector<CddbMatch> matches;
      CddbQueryOutcome outcome;
      if (cddbp) {
        outcome = cddbp->Query(disc, &matches);
      } else {
        outcome = ParseCddbQueryReply(http->Get(BuildCddbQueryUrl(*request, disc)), &matches);
      }
      if (!TakeMatch(request, &disc, outcome, matches)) continue;
      if (cddbp) {
        MapRecord(&disc, cddbp->Read(disc.match.category, disc.match.discId));
      } else {
        const std::string answer = http->Get(BuildCddbReadUrl(*request, disc.match));
        if (answer.compare(0, 4, "210 ") != 0) Fail(plat::VLM_E_MALFORMED_ANSWER);
        MapRecord(&disc, answer.substr(3));
      }
    }
    if (cddbp) cddbp->Quit();
    return 0;
  } catch (const CddbAbort& abort) {
    for (std::size_t i = current; i < request->discs.size(); ++i) {
      request->discs[i].result = i == current ? abort.code : plat::E_ABORT;
    }
    return abort.code;
  } catch (const std::bad_alloc&) {
    for (std::size_t i = current; i < request->discs.size(); ++i) {
      request->discs[i].result = i == current ? plat::E_OUTOFMEMORY : plat::E_ABORT;
    }
    return plat::E_OUTOFMEMORY;
  }
}

}  // namespace vlmapi
