/*
 * Sends a disc's track list to a CDDB server as xmcd text, either by mail over SMTP or by HTTP
 * POST. Both worker entry points take the same path: under the block's lock the record is checked
 * and what the exchange needs is copied into a job, the network work then runs on that copy
 * without the lock, and the result code and transcript go back under the lock if the record is
 * still there. Other functions lay out and encode the text, and load and check the submit
 * settings.
 */
#include "vlmapi/cddb_submit.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "plat/net/tcp_socket.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/text.h"
#include "plat/ui/messages.h"
#include "vlmapi/exception_result.h"
#include "vlmapi/http_client_settings.h"
#include "vlmapi/http_request.h"
#include "vlmapi/progress_dlg.h"
#include "vlmapi/request_pool.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/date_format.h"
#include "vlmimg/error_codes.h"
#include "vlmimg/version_info.h"

namespace vlmapi {

namespace {

constexpr const char* kCategories[] = {"blues", "classical", "country", "data",       "folk", "jazz",
                                       "misc",  "newage",    "reggae",  "soundtrack", "rock"};

bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }
const char* OrEmpty(const char* text) { return text ? text : ""; }

// The listed category a text names, compared without ASCII case ("Rock" is "rock"), or null.
const char* ListedCategory(const char* text) {
  // The result points into the static table, so it stays valid after the caller's text is gone and
  // has the table's lower-case spelling, whatever case the user typed.
  if (!text) return nullptr;
  for (const char* c : kCategories)
    if (plat::EqualsAsciiNoCase(c, text)) return c;
  return nullptr;
}

// "Track " and a number: what a player writes for a track nobody named.
bool IsPlaceholderTitle(const char* title) {
  // The prefix is matched with its case, then blanks and one sign may come before a digit. "Track
  // 7" and "Track  07" match, "Track One" and "track 7" do not. Only the first digit is looked at,
  // so text after the number makes no difference.
  if (std::strncmp(title, "Track ", 6) != 0) return false;
  const char* p = title + 6;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  if (*p == '+' || *p == '-') ++p;
  return *p >= '0' && *p <= '9';
}

// Only A to Z are folded; other bytes, such as those of UTF-8 letters, must be equal as they are.
// Neither text may be null.
bool EqualsIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

std::string Format(const char* format, auto... args) {
  // The first call only measures. The second is given one byte more than the string's size, for
  // the terminator that snprintf writes. A formatting error or an empty result gives an empty
  // string.
  int n = std::snprintf(nullptr, 0, format, args...);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

// The record's transcript is released with std::free, so it must come from malloc and not from
// new. Null comes back when memory runs out.
char* MallocCopy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void SendStatusText(plat::HWND window, plat::UINT message, plat::UINT id) {
  if (window == nullptr || message == 0) return;
  std::string text = plat::LoadString(id);
  // The message carries a pointer to a local string that dies when this function returns, so a
  // receiver that wants to keep the text must copy it while handling the message.
  plat::SendMessage(window, message, 0, reinterpret_cast<plat::LPARAM>(text.c_str()));
}

// A mail line that starts with "." would end the message early or lose its dot: it gets a second.
std::string DotStuff(const std::string& body) {
  std::string out;
  out.reserve(body.size() + 16);
  bool lineStart = true;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (lineStart && c == '.') out += '.';
    out += c;
    // Only a full CR LF starts a new line here, which is the line end the mail body is written
    // with. A dot after a lone line feed is not doubled.
    lineStart = (c == '\n' && i > 0 && body[i - 1] == '\r');
  }
  return out;
}

// The mail header block, with the blank line that ends it.
std::string MailHeaders(const char* email, const char* recipient, const std::string& subject,
                        const std::string& text) {
  std::string h = Format(
      "From: \"%s\"<%s>\r\nTo: \"%s\"<%s>\r\nSubject: %s\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=%s\r\nContent-Transfer-Encoding: quoted-printable\r\n",
      email, email, recipient, recipient, subject.c_str(), MailCharsetOf(text));
  h += "X-Cddbd-Note: submitted by Velmorin - send mail to ";
  h += kSubmitContactAddress;
  h += "\r\n\r\n";
  return h;
}

// Limits what a server can make the reader collect by sending continuation lines without end. The
// size is checked after each line is added, so the last line read may go past it.
constexpr std::size_t kMaxSmtpReplyBytes = 64 * 1024;

// One whole reply: continuation lines ("250-...") up to the last line ("250 ..."). False when it
// does not come whole, is no reply, or is not of the expected class.
bool ReadSmtpReply(std::string* transcript, plat::net::TcpSocket* socket, bool expect3xx) {
  std::string reply;
  int code = -1;
  // Lines are gathered until one has a space, or nothing, after its three digits: "250-first" goes
  // on and "250 done" ends the reply. All lines must carry the same code, so "250-" followed by
  // "550 " is refused. Each way out first adds what was read to the transcript, so a failed
  // exchange can still be followed there.
  for (;;) {
    std::string line;
    if (socket->ReadLine(&line) != 0) {
      if (!reply.empty()) AppendTranscript(transcript, reply.c_str(), TRANSCRIPT_RECEIVED);
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reply += line;
    reply += "\r\n";
    bool numbered = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                    std::isdigit(static_cast<unsigned char>(line[1])) &&
                    std::isdigit(static_cast<unsigned char>(line[2]));
    int lineCode = numbered ? std::atoi(line.substr(0, 3).c_str()) : -1;
    if (!numbered || (code >= 0 && lineCode != code) || reply.size() > kMaxSmtpReplyBytes) {
      AppendTranscript(transcript, reply.c_str(), TRANSCRIPT_RECEIVED);
      return false;
    }
    code = lineCode;
    if (line.size() == 3 || line[3] == ' ') break;
    if (line[3] != '-') {
      AppendTranscript(transcript, reply.c_str(), TRANSCRIPT_RECEIVED);
      return false;
    }
  }
  AppendTranscript(transcript, reply.c_str(), TRANSCRIPT_RECEIVED);
  // The first digit gives the class: 250 / 100 is 2 and 354 / 100 is 3. DATA is the one command
  // that expects a 3xx reply, the server's invitation to send the text.
  return code / 100 == (expect3xx ? 3 : 2);
}

struct SocketFailure : std::runtime_error {
  SocketFailure() : std::runtime_error("SMTP socket failure") {}
};

// Holds copies and no pointers into the record, because the record may be gone while the exchange
// is running.
struct SmtpJob {
  std::string server, email, recipient, subject, text;
  int port = 25;
  int timeoutMs = kDefaultSubmitTimeoutMs;
  int deadlineMs = kDefaultSubmitDeadlineMs;
  plat::HWND window = nullptr;
  plat::UINT message = 0;
};

// Walks through the SMTP dialogue in its fixed order, each step waiting for the reply to the one
// before. A refused step returns the code of that step, so the caller can tell where it stopped. A
// failed connection, or a command that cannot be sent, throws SocketFailure, which the worker
// turns into a result.
plat::HRESULT RunSmtp(const SmtpJob& job, std::string* transcript) {
  SendStatusText(job.window, job.message, IDS_SUBMIT_SMTP_CONNECTING);
  *transcript += Format("Connecting to %s:%d\r\n", job.server.c_str(), job.port);
  plat::net::SocketOptions options;
  options.connectTimeoutMs = job.timeoutMs;
  options.idleTimeoutMs = job.timeoutMs;
  plat::net::TcpSocket socket(options);
  // Every wait, the connection's included, ends at the deadline: a server that answers a byte at
  // a time, each just before the idle time-out, cannot hold the submission longer.
  socket.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(job.deadlineMs));
  // The range is tested before the cast to a 16-bit port: 65561 would otherwise become 25 and
  // reach another service.
  if (job.port <= 0 || job.port > 65535 || socket.Connect(job.server, static_cast<plat::WORD>(job.port)) != 0)
    throw SocketFailure();
  if (!ReadSmtpReply(transcript, &socket, false)) return VLM_E_SMTP_GREETING;

  auto command = [&](const std::string& line, bool expect3xx) {
    AppendTranscript(transcript, line.c_str(), TRANSCRIPT_SENT);
    if (socket.SendAll(line) != 0) throw SocketFailure();
    return ReadSmtpReply(transcript, &socket, expect3xx);
  };
  if (!command("HELO " + GetSmtpHostName() + "\r\n", false)) return VLM_E_SMTP_HELO;
  SendStatusText(job.window, job.message, IDS_SUBMIT_SMTP_HELLO_DONE);
  if (!command("MAIL FROM:<" + job.email + ">\r\n", false)) return VLM_E_SMTP_MAIL_FROM;
  if (!command("RCPT TO:<" + job.recipient + ">\r\n", false)) return VLM_E_SMTP_RCPT_TO;
  SendStatusText(job.window, job.message, IDS_SUBMIT_SMTP_RECIPIENT_DONE);
  if (!command("DATA\r\n", true)) return VLM_E_SMTP_DATA;

  std::string headers = MailHeaders(job.email.c_str(), job.recipient.c_str(), job.subject, job.text);
  AppendTranscript(transcript, headers.c_str(), TRANSCRIPT_SENT);
  if (socket.SendAll(headers) != 0) return VLM_E_SMTP_DATA;

  std::string body = job.text;
  // The order matters. Encoding can insert soft line breaks and so bring a dot to the start of a
  // line, which is why the dots are doubled afterwards. The closing CR LF is added next if it is
  // lacking, since the final "." counts as the end of the message only on a line of its own.
  EncodeQuotedPrintable(&body);
  body = DotStuff(body);
  if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
  body += ".\r\n";
  AppendTranscript(transcript, body.c_str(), TRANSCRIPT_SENT);
  if (socket.SendAll(body) != 0) return VLM_E_SMTP_DATA;
  if (!ReadSmtpReply(transcript, &socket, false)) return VLM_E_SMTP_DATA;

  SendStatusText(job.window, job.message, IDS_SUBMIT_SMTP_ACCEPTED);
  AppendTranscript(transcript, "QUIT\r\n", TRANSCRIPT_SENT);
  // The server has accepted the message by now, so neither a failed QUIT nor a bad reply to it
  // changes the result.
  if (socket.SendAll(std::string_view("QUIT\r\n")) == 0) ReadSmtpReply(transcript, &socket, false);
  socket.Close();
  return 0;
}

struct HttpJob {
  std::string url, email, category, text;
  plat::DWORD discId = 0;
  plat::DWORD accessType = INTERNET_OPEN_TYPE_DIRECT;
  std::string proxy;
  int timeoutMs = kDefaultSubmitTimeoutMs;
  int deadlineMs = kDefaultSubmitDeadlineMs;
  plat::HWND window = nullptr;
  plat::UINT message = 0;
};

// Frees the three texts the request hands back, on every way out of RunHttp, exceptions included.
// It must be declared after the request it points to, so that it is destroyed first.
struct HttpOutTexts {
  HttpRequest* r;
  ~HttpOutTexts() {
    std::free(r->requestHeaders);
    std::free(r->responseHeaders);
    std::free(r->responseBody);
  }
};

plat::HRESULT RunHttp(const HttpJob& job, std::string* transcript) {
  SubmitterVersion version = GetSubmitterVersion();
  HttpRequest request{};
  HttpOutTexts freeTexts{&request};
  request.window = job.window;
  request.accessType = job.accessType;
  std::snprintf(request.proxy, sizeof request.proxy, "%s", job.proxy.c_str());
  std::snprintf(request.userAgent, sizeof request.userAgent, "Velmorin %u.%u", version.major, version.minor);
  request.verb = "POST";
  request.connectTimeoutMs = static_cast<plat::DWORD>(job.timeoutMs);
  request.idleTimeoutMs = static_cast<plat::DWORD>(job.timeoutMs);
  request.deadlineMs = static_cast<plat::DWORD>(job.deadlineMs);
  // The request borrows the body, the headers, the host and the path. The job and the local
  // strings behind them must stay alive and unchanged until SendHttpRequest returns.
  request.body = job.text.data();
  request.bodyLength = static_cast<plat::DWORD>(job.text.size());
  std::string headers = Format("Category: %s\r\nDiscid: %08x\r\nUser-Email: %s\r\n", job.category.c_str(),
                               static_cast<unsigned>(job.discId), job.email.c_str());
  headers += "X-Cddbd-Note: submitted by Velmorin - send mail to ";
  headers += kSubmitContactAddress;
  headers += "\r\nSubmit-mode: submit\r\n";
  // The text is UTF-8 (checked before); a server that is not told reads it as Latin-1. The body
  // is xmcd text, not a form, and says so.
  headers += "Charset: UTF-8\r\nContent-Type: text/plain; charset=UTF-8\r\n";
  request.extraHeaders = headers.c_str();

  SendStatusText(job.window, job.message, IDS_SUBMIT_HTTP_SENDING);
  // The submit address may be https (servers today ask for it).
  WebUrlParts parts;
  if (!SplitWebUrl(job.url.c_str(), &parts)) {
    throw vlmimg::COleException(static_cast<plat::HRESULT>(INET_E_INVALID_URL));
  }
  request.host = parts.host.c_str();
  request.path = parts.path.c_str();
  request.secure = parts.secure ? 1 : 0;
  request.port = parts.port;

  std::string where = request.accessType == INTERNET_OPEN_TYPE_PROXY ? job.proxy : parts.host;
  AppendTranscript(transcript, plat::FillStringMarker(plat::LoadString(IDS_POOL_CONNECTING), where).c_str(), 0);
  plat::DWORD engine = SendHttpRequest(&request);
  // Logged before any result is judged, so the transcript also shows exchanges that failed or were
  // refused.
  if (request.requestHeaders) LogHttpExchange(transcript, &request);
  if (engine != 0) throw vlmimg::CInternetException(engine);
  if (request.status != 200) return VLM_E_SUBMIT_HTTP_STATUS;
  const char* body = request.responseBody ? request.responseBody : "";
  // The HTTP status only says that the request was handled; the server's own verdict is the number
  // that begins the body. The digit test comes first because atoi would also accept leading blanks
  // or a sign. "200 OK" gives 200 and succeeds, while an HTML page gives VLM_E_CDDB_ANSWER.
  if (!std::isdigit(static_cast<unsigned char>(body[0]))) return VLM_E_CDDB_ANSWER;
  switch (std::atoi(body)) {
    case 200: return 0;
    case 500: return VLM_E_SUBMIT_SERVER_500;
    case 501: return VLM_E_SUBMIT_SERVER_501;
    default: return VLM_E_CDDB_ANSWER;
  }
}

// Steps 1 and 2 of both workers, under the block's lock: check the record, then copy what the
// exchange needs; `fill` copies the rest into the worker's job. The record's texts are the
// caller's and may go as soon as the lock is let go (the dialog may end then), so nothing of them
// is read after. False when there is nothing to send (cancelled, or the record refused).
template <class Fill>
bool TakeRecord(WorkerSharedBlock* block, std::string* text, std::string* subject, bool smtp, Fill fill) {
  plat::CriticalSectionGuard guard(block->lock);
  auto* record = static_cast<CddbSubmission*>(block->request);
  if (record == nullptr) return false;
  plat::HRESULT code = ValidateSubmission(record);
  if (code >= 0 && smtp && (!IsSafeMailAddress(record->smtpRecipient) || IsEmpty(record->smtpServer)))
    code = VLM_E_SUBMIT_INVALID;
  if (code >= 0 && !smtp && IsEmpty(record->submitUrl)) code = VLM_E_SUBMIT_INVALID;
  if (code >= 0) {
    WriteXmcdRecord(record, GetSubmitterVersion(), text, subject);
    // The charset named on the wire must be what the bytes are.
    if (!plat::IsValidUtf8(*text)) code = VLM_E_SUBMIT_INVALID;
  }
  // A refused record gets its answer here, since the worker then ends without calling
  // StoreOutcome. Its old transcript is dropped so that it cannot be taken for this attempt's.
  record->result = code;
  if (code < 0) {
    std::free(record->transcript);
    record->transcript = nullptr;
    return false;
  }
  fill(*record);
  return true;
}

std::mutex& TakenHookLock() {
  static std::mutex lock;
  return lock;
}
std::function<void()>& TheTakenHook() {
  static std::function<void()> hook;
  return hook;
}
void CallTakenHook() {
  // The hook is copied under the lock and run after it is released, so a hook may set or clear the
  // hook itself without a deadlock.
  std::function<void()> hook;
  {
    std::lock_guard lock(TakenHookLock());
    hook = TheTakenHook();
  }
  if (hook) hook();
}

// The record is fetched from the block again, because the caller may have taken it away during the
// exchange; the outcome is then dropped. Otherwise the earlier transcript is freed and the record
// owns the new malloc'd copy.
void StoreOutcome(WorkerSharedBlock* block, plat::HRESULT result, const std::string& transcript) {
  plat::CriticalSectionGuard guard(block->lock);
  auto* record = static_cast<CddbSubmission*>(block->request);
  if (record == nullptr) return;
  record->result = result;
  std::free(record->transcript);
  record->transcript = MallocCopy(transcript);
}

}  // namespace

void SetSubmissionTakenHookForTesting(std::function<void()> hook) {
  std::lock_guard lock(TakenHookLock());
  TheTakenHook() = std::move(hook);
}

SubmitterVersion GetSubmitterVersion() {
  static const SubmitterVersion version = [] {
    vlmimg::CVersionInfo info;
    return SubmitterVersion{info.GetMajorVersion(), info.GetMinorVersion()};
  }();
  return version;
}

// The address is put unescaped into SMTP commands and header lines. A line break would start a new
// command or header, and an angle bracket would close the address early.
bool IsSafeMailAddress(const char* address) {
  if (IsEmpty(address)) return false;
  // A quote would end the display name that the From and To headers put the address in.
  for (const char* p = address; *p; ++p)
    if (*p == '\r' || *p == '\n' || *p == ' ' || *p == '\t' || *p == '<' || *p == '>' || *p == '"') return false;
  return true;
}

// Checks what both ways of sending need; TakeRecord adds the server, recipient or address that
// just one of them uses. An unknown category has its own code, so it can be told apart from an
// incomplete record.
plat::HRESULT ValidateSubmission(const CddbSubmission* record) {
  if (record == nullptr || record->discId == 0 || record->discId == 0xFFFFFFFFu || record->trackCount < 1 ||
      record->trackCount > static_cast<plat::UINT>(kMaxCddbTracks) || IsEmpty(record->artist) ||
      IsEmpty(record->category) || IsEmpty(record->title) || IsEmpty(record->email))
    return VLM_E_SUBMIT_INVALID;
  if (!ListedCategory(record->category)) return VLM_E_CDDB_CATEGORY;
  // Offsets must rise strictly, and the entry after the last track is read too: two tracks need
  // entries 0, 1 and 2. The track count has been checked above, before it serves as an index.
  for (plat::UINT i = 0; i < record->trackCount; ++i) {
    const char* title = record->trackTitles[i];
    if (IsEmpty(title) || record->frameOffsets[i] >= record->frameOffsets[i + 1] || IsPlaceholderTitle(title))
      return VLM_E_SUBMIT_INVALID;
  }
  // The address goes into MAIL FROM, From and User-Email.
  if (!IsSafeMailAddress(record->email)) return VLM_E_SUBMIT_INVALID;
  return 0;
}

void WriteXmcdLine(std::string* text, const char* key, const char* value) {
  std::string escaped;
  for (const char* p = OrEmpty(value); *p; ++p) {
    switch (*p) {
      case '\t': escaped += "\\t"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': break;
      case '\\': escaped += "\\\\"; break;
      default: escaped += *p;
    }
  }
  std::size_t keyLength = std::strlen(key);
  // Key, "=" and piece together make at most 79 characters. "DTITLE" has 6, which leaves 72 for
  // the value, so 100 escaped characters become two lines of 72 and 28, each with the key in
  // front. A very long key still gets one character a line, so the loop always moves on.
  std::size_t width = keyLength < 77 ? 78 - keyLength : 1;
  std::size_t at = 0;
  // The body runs once even for an empty value, so the key is still written, as in "EXTD=".
  do {
    *text += key;
    *text += '=';
    *text += escaped.substr(at, width);
    *text += "\r\n";
    at += width;
  } while (at < escaped.size());
}

// Expects a record that ValidateSubmission has passed: the artist and title go straight into a
// format, and the track count bounds the loops. The text is replaced, not added to.
void WriteXmcdRecord(const CddbSubmission* record, SubmitterVersion version, std::string* text,
                     std::string* subject) {
  std::string& t = *text;
  t.clear();
  t += Format("# xmcd CD database file generated by Velmorin %u.%u\r\n#\r\n# Track frame offsets:\r\n",
              version.major, version.minor);
  for (plat::UINT i = 0; i < record->trackCount; ++i) t += Format("#\t%lu\r\n", (unsigned long)record->frameOffsets[i]);
  t += Format("#\r\n# Disc length: %d seconds\r\n#\r\n# Revision: %d\r\n# Submitted via: Velmorin %u.%u\r\n#\r\n",
              record->length, record->revision, version.major, version.minor);
  WriteXmcdLine(text, "DISCID", Format("%08lx", (unsigned long)record->discId).c_str());
  WriteXmcdLine(text, "DTITLE", Format("%s / %s", record->artist, record->title).c_str());
  if (record->extendedFields) {
    // Every year a catalog date holds goes out (a bare 1900 too).
    std::string year = record->year >= 1900 && record->year <= vlmimg::kLastPackedYear ? Format("%d", record->year) : "";
    WriteXmcdLine(text, "DYEAR", year.c_str());
    WriteXmcdLine(text, "DGENRE", record->genre);
  }
  for (plat::UINT i = 0; i < record->trackCount; ++i) {
    // A track's artist is written only where it differs from the disc's, ignoring ASCII case. On a
    // disc by "Various", a track by "Ann" gives "Ann / Song", while one by "VARIOUS" gives just
    // "Song". Tracks are numbered from 0, so the first is TTITLE0.
    const char* artist = record->trackArtists[i];
    std::string value = !IsEmpty(artist) && !EqualsIgnoringCase(artist, record->artist)
                            ? std::string(artist) + " / " + OrEmpty(record->trackTitles[i])
                            : std::string(OrEmpty(record->trackTitles[i]));
    WriteXmcdLine(text, Format("TTITLE%u", i).c_str(), value.c_str());
  }
  WriteXmcdLine(text, "EXTD", record->discNotes);
  for (plat::UINT i = 0; i < record->trackCount; ++i)
    WriteXmcdLine(text, Format("EXTT%u", i).c_str(), record->trackNotes[i]);
  WriteXmcdLine(text, "PLAYORDER", nullptr);
  const char* category = ListedCategory(record->category);
  *subject = Format("cddb %s %08lx", category ? category : OrEmpty(record->category), (unsigned long)record->discId);
}

// Rewrites the text in place as quoted-printable. Printable ASCII stays as it is, and "=" and
// bytes outside that range become "=" and two hex digits, so "é" in UTF-8 turns into "=C3=A9". A
// CR, with or without its LF, is written as a line end, while a lone LF is encoded as "=0A".
void EncodeQuotedPrintable(std::string* text) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string& in = *text;
  std::string out;
  out.reserve(in.size() + in.size() / 8 + 16);
  int column = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '\r') {
      out += "\r\n";
      column = 0;
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
      continue;
    }
    // A blank that ends a line (or the text) is encoded: mail may strip trailing white space.
    const bool endsLine = i + 1 == in.size() || in[i + 1] == '\r';
    if ((c == '\t' || c == ' ') && endsLine) {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
      column += 3;
    } else if (c == '\t' || (c >= ' ' && c <= '~' && c != '=')) {
      out += static_cast<char>(c);
      column += 1;
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
      column += 3;
    }
    // Quoted-printable allows 76 characters a line. At column 72 a three-character code still fits
    // and gives 75, and the "=" of the soft break makes 76. No break is added where the line or
    // the text ends anyway.
    if (column >= 73 && i + 1 < in.size() && in[i + 1] != '\r') {
      out += "=\r\n";
      column = 0;
    }
  }
  *text = std::move(out);
}

std::string GetSmtpHostName() {
  // One byte less than the buffer is offered, so the name stays terminated even if it is cut. A
  // failed call or an empty name gives "localhost", because HELO needs an argument.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string out(name);
  for (char& c : out) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!keep) c = '_';
  }
  return out;
}

const char* MailCharsetOf(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return "utf-8";
  return "us-ascii";
}

// The thread's return value is always 0; the outcome travels in the record. The block reference is
// held until the end, since StoreOutcome needs the block after the exchange.
plat::DWORD SubmitXmcdBySmtp(void* threadParam) {
  WorkerBlockRef block(threadParam);
  SmtpJob job;
  auto fill = [&job](const CddbSubmission& record) {
    job.server = record.smtpServer;
    job.port = record.smtpPort;
    job.email = record.email;
    job.recipient = record.smtpRecipient;
    job.timeoutMs = record.timeoutMs > 0 ? record.timeoutMs : kDefaultSubmitTimeoutMs;
    job.deadlineMs = record.deadlineMs > 0 ? record.deadlineMs : kDefaultSubmitDeadlineMs;
    job.window = record.window;
    job.message = record.statusMessage;
  };
  if (!TakeRecord(block.get(), &job.text, &job.subject, true, fill)) return 0;
  CallTakenHook();
  // Declared outside the try block so that what was logged before an exception is still stored.
  // Catching everything keeps exceptions from leaving the thread function.
  std::string transcript;
  plat::HRESULT result;
  try {
    result = RunSmtp(job, &transcript);
  } catch (...) {
    result = ExceptionToHResult(std::current_exception());
  }
  StoreOutcome(block.get(), result, transcript);
  return 0;
}

plat::DWORD SubmitXmcdByHttp(void* threadParam) {
  WorkerBlockRef block(threadParam);
  HttpJob job;
  std::string subject;
  auto fill = [&job](const CddbSubmission& record) {
    job.url = record.submitUrl;
    job.email = record.email;
    job.category = ListedCategory(record.category);  // checked when the record was taken
    job.discId = record.discId;
    // A preconfigured proxy wins over a named one when both are set, and the proxy text is copied
    // only for the named kind. Its length is bounded by the array, which may be full and have no
    // terminator.
    job.accessType = record.preconfiguredProxy ? INTERNET_OPEN_TYPE_PRECONFIG
                     : record.useProxy         ? INTERNET_OPEN_TYPE_PROXY
                                               : INTERNET_OPEN_TYPE_DIRECT;
    if (job.accessType == INTERNET_OPEN_TYPE_PROXY)
      job.proxy.assign(record.proxy, strnlen(record.proxy, sizeof record.proxy));
    job.timeoutMs = record.timeoutMs > 0 ? record.timeoutMs : kDefaultSubmitTimeoutMs;
    job.deadlineMs = record.deadlineMs > 0 ? record.deadlineMs : kDefaultSubmitDeadlineMs;
    job.window = record.window;
    job.message = record.statusMessage;
  };
  if (!TakeRecord(block.get(), &job.text, &subject, false, fill)) return 0;
  CallTakenHook();
  std::string transcript;
  plat::HRESULT result;
  try {
    result = RunHttp(job, &transcript);
  } catch (...) {
    result = ExceptionToHResult(std::current_exception());
  }
  StoreOutcome(block.get(), result, transcript);
  return 0;
}

// Starts from a default value, so nothing of an earlier load remains. Any stored protocol other
// than kSubmitBySmtp counts as HTTP.
void LoadCddbSubmitSettings(CSettingsRecord* settings, CddbSubmitSettings* out) {
  *out = CddbSubmitSettings{};
  out->protocol = settings->GetSettingInt(kInternetSection, "submit_proto", kSubmitByHttp) == kSubmitBySmtp
                      ? kSubmitBySmtp
                      : kSubmitByHttp;
  out->extendedFields = settings->GetSettingInt(kInternetSection, "enable_proto_5", 1) != 0;
  settings->GetSettingString(&out->email, kInternetSection, "email_address", "");
  settings->GetSettingString(&out->submitUrl, kInternetSection, "submit_url", kDefaultSubmitUrl);
  settings->GetSettingString(&out->smtpServer, kInternetSection, "smtp_server", "");
  out->smtpPort = settings->GetSettingInt(kInternetSection, "smtp_server_port", 25);
  settings->GetSettingString(&out->smtpRecipient, kInternetSection, "smtp_submit_address", "");
}

// Returns the string id of the first missing setting, or 0 when the chosen protocol has what it
// needs. The e-mail address comes first because both protocols send it.
plat::UINT MissingSubmitSetting(const CddbSubmitSettings& s) {
  if (s.email.empty()) return IDS_SUBMIT_NEEDS_EMAIL;
  if (s.protocol == kSubmitBySmtp) {
    if (s.smtpServer.empty()) return IDS_SUBMIT_NEEDS_SMTP_SERVER;
    if (s.smtpRecipient.empty()) return IDS_SUBMIT_NEEDS_RECIPIENT;
    return 0;
  }
  return s.submitUrl.empty() ? IDS_SUBMIT_NEEDS_URL : 0;
}

}  // namespace vlmapi
