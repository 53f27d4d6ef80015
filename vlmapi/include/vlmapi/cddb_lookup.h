#pragma once
// CDDB lookup: finds the album data of audio CDs on a CDDB server, over HTTP (the server's CGI,
// "cmd=cddb query" and "cmd=cddb read") or over the cddbp line protocol, and hands each disc's
// record back as field values (vlmapi/xmcd.h).
//
// For each disc: one query from its table of contents, one match taken (an exact match at once,
// a list through the choose message or the caller's chooser; the later discs of a set by the
// first disc's artist and title), the record read and mapped, then the cover step. A disc that
// is not found or whose answer is malformed ends with its own code; network and protocol failures
// end the request (the disc being looked up gets the code, the later ones E_ABORT). Every line
// sent and received goes into the transcript for the details dialog.
//
// What the servers send is checked: a category is used only when it is a plain word (taken in
// lower case), cddbp replies are read whole (to the "." line of a multi-line reply) up to 1 MB, a
// closed connection is a failure, every wait for the server has a time-out, and the whole talk
// with the server a deadline, so that a server trickling a byte at a time cannot hold a lookup for
// ever (only the time spent waiting on the server counts, not a user's pondering over the
// matches). Addresses with CR, LF, NUL, spaces, "<" or ">" are refused before anything is sent;
// the hello and every URL parameter go out percent-encoded.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "plat/types.h"
#include "vlmapi/cover_lookup.h"
#include "vlmapi/export.h"
#include "vlmapi/http_client_settings.h"
#include "vlmapi/xmcd.h"

namespace vlmapi {

class CSettingsRecord;

// Settings of section "internet2" and their defaults. The default server speaks HTTP at protocol
// level 6 (UTF-8) and keeps cddbp on port 8880.
inline constexpr char kCddbProtocolKey[] = "protocol";  // 0: HTTP, else cddbp; default 0
inline constexpr char kCddbServerKey[] = "cddb_server";
inline constexpr char kCddbPortKey[] = "cddb_port";
inline constexpr char kCddbUrlKey[] = "acquire_url";
inline constexpr char kCddbEmailKey[] = "email_address";
inline constexpr char kCddbProtoLevelKey[] = "cddb_proto_level";  // default 6
inline constexpr char kDefaultCddbServer[] = "gnudb.gnudb.org";
inline constexpr char kDefaultCddbUrl[] = "http://gnudb.gnudb.org/~cddb/cddb.cgi";
inline constexpr int kDefaultCddbPort = 8880;
inline constexpr int kDefaultCddbProtoLevel = 6;
// Time limits of a lookup when the request leaves them at 0: the connect and idle time-out, and
// the deadline for each disc of the request.
inline constexpr int kDefaultCddbTimeoutMs = 30000;
inline constexpr int kDefaultCddbDeadlinePerDiscMs = 60000;

// Limits.
inline constexpr unsigned kMaxCddbMatches = 256;
inline constexpr std::size_t kMaxCddbReplyBytes = 1024 * 1024;

struct CddbMatch {
  plat::DWORD discId = 0;  // the id under which the server holds the record
  std::string artist;
  std::string title;
  std::string category;
};

struct CddbDisc {
  plat::DWORD discId = 0;
  plat::DWORD alternateId = 0;  // non-zero: the HTTP lookup queries this id instead
  plat::UINT trackCount = 0;    // 1 to 99
  plat::DWORD frameOffsets[100] = {};  // start of each track in frames; trackCount are sent
  plat::DWORD length = 0;       // disc length in seconds
  FieldValueList values;        // out; free with FreeFieldValueList
  plat::HRESULT result = 0;     // out: 0 found, else the failure
  CddbMatch match;              // out: the match read
  // Cover step (out): the downloaded picture (a file in the private cover folder the caller
  // deletes, empty for none), its item id, the store's host hash, whether the disc was looked up
  // as classical music, and the cover size fetched plus 1 (0: none).
  std::string coverFile;
  std::string asin;
  plat::DWORD storeHash = 0;
  plat::BOOL classical = 0;
  int coverSize = 0;
};

// The parameter of the choose message a lookup worker sends to the request's window: the
// receiver sets `chosen` and answers non-zero to go on, or answers 0 to cancel the lookup.
struct CddbMatchChoice {
  plat::UINT count = 0;            // at least 1
  int chosen = -1;
  plat::HWND owner = nullptr;      // owner of a chooser dialog; the workers pass none
  const CddbMatch* matches = nullptr;  // count entries, valid during the call only
};

// Answers the index of the chosen match, or -1 to cancel the lookup (the disc then ends with
// E_ABORT like the rest). Called only for list answers; an index out of range fails the disc.
using CddbChooser = std::function<int(const std::vector<CddbMatch>& matches)>;

struct CddbRequest {
  bool cddbp = false;        // protocol: false HTTP, true cddbp
  std::string httpUrl;       // the CGI's full URL, http:// or https://
  std::string server;        // cddbp host
  int port = kDefaultCddbPort;
  std::string email;         // user@host for the hello
  int protoLevel = kDefaultCddbProtoLevel;
  HttpClientSettings network;  // proxy and user agent for HTTP
  std::string caFile;        // trust anchors (a PEM file) for https in place of the system's; empty: the system's
  std::vector<CddbDisc> discs;
  CddbChooser chooser;       // empty: the first match of a list is taken
  int timeoutMs = 0;         // connect and idle time-out; 0: 30 s
  // The most the whole lookup may spend waiting on the server, however steadily its bytes trickle
  // in; 0: 60 s for each disc. Past it the lookup ends as a time-out of its protocol
  // (ERROR_INTERNET_TIMEOUT over HTTP, WSAETIMEDOUT over cddbp).
  int deadlineMs = 0;
  const std::atomic<bool>* cancel = nullptr;  // RunCddbLookup only: the workers learn of a Cancel from their block
  std::string transcript;    // out
  // Worker-thread form (CddbHttpLookupThread / CddbpLookupThread under a progress dialog):
  plat::BOOL setMode = 0;           // the discs form one set; later discs take the first's artist and title
  plat::HWND window = nullptr;      // receives the status and choose messages
  plat::UINT statusMessage = 0;     // wParam 0 or (count << 16) | index, lParam the text
  plat::UINT chooseMessage = 0;     // lParam a CddbMatchChoice*; 0: the chooser above (or the first match)
  plat::UINT codePage = 0;          // code page of the cover service's texts
  const CoverSearchSettings* cover = nullptr;  // null: no cover step
  // The user's own cover-service account, read on the caller's thread (LoadCddbSettings does),
  // since reading it switches the profile name for every thread. Incomplete: the cover step only
  // reports that it needs one.
  CoverServiceAccount coverAccount;
};

// Fills the protocol, addresses, port, e-mail, protocol level and network settings from the
// settings (defaults as above; the e-mail defaults to the placeholder of the e-mail dialog), and
// the cover-service account from the host application's profile. Call it on the UI thread.
VLMAPI_API void LoadCddbSettings(CSettingsRecord* settings, CddbRequest* request);

// Runs the whole lookup on the calling thread; the per-disc results are in request->discs.
// Answers 0, or the code that ended the request early (every disc has its own result).
VLMAPI_API plat::HRESULT RunCddbLookup(CddbRequest* request);

// Thread procedures for a CWorkerProgressDlg in shared-block mode: the parameter is the
// WorkerSharedBlock whose request is a CddbRequest; the procedure decides the protocol (the
// request's cddbp flag is not read). Each copies the request under the block's lock, runs the
// lookup of every disc, sends status and choose messages to the request's window, runs the cover
// step for each disc found when the request asks for it, and writes each disc's outcome and at
// the end the transcript into the request, each under the lock and only while the request is
// still there: after a Cancel nothing more is written, and cover files nobody received are
// deleted. Answer 0.
//
// Status messages: wParam 0 for the connection's own steps and for every step of a one-disc
// request, else (disc count << 16) | disc index; lParam the text (valid during the call).
// Choose message: lParam a CddbMatchChoice; the answer 0 cancels the lookup (that disc and the
// later ones end with E_ABORT). Without a choose message the chooser decides (or the first match).
// The chooser, when one is used, runs on the worker thread.
VLMAPI_API plat::UINT CddbHttpLookupThread(void* sharedBlock);
VLMAPI_API plat::UINT CddbpLookupThread(void* sharedBlock);

// Status texts (language library).
inline constexpr plat::UINT IDS_CDDB_HTTP_START = 5087;
inline constexpr plat::UINT IDS_CDDBP_CONNECTING = 7970;
inline constexpr plat::UINT IDS_CDDBP_CONNECTED = 5078;
inline constexpr plat::UINT IDS_CDDB_QUERYING = 5091;
inline constexpr plat::UINT IDS_CDDB_READING = 5086;
inline constexpr plat::UINT IDS_CDDBP_CLOSING = 5082;
inline constexpr plat::UINT IDS_CDDBP_CLOSED = 5077;
// The credit stored with a review: "%1" the store's name.
inline constexpr plat::UINT IDS_CDDB_REVIEW_CREDIT = 7971;

// Fields the cover step writes besides the cover outputs: the review and its credit.
inline constexpr plat::DWORD kFieldUserComment = 0x734D36D2;
inline constexpr plat::DWORD kFieldReviewCredit = 0x924D8A0D;

// --- Discs of one set ------------------------------------------------------------------------
// The first disc's index-0 Artist and Title texts; false when the first disc failed or was never
// reached (its result has the top bit set), or either text is missing.
VLMAPI_API bool GetFirstDiscArtistTitle(const CddbRequest& request, std::string* artist, std::string* title);
// The match of a later disc that fits the first disc: artist and title equal, then equal without
// case, then the title alone equal, then without case, then the title sharing the longest start
// (at least one byte; the earlier match on a tie). false when none fits.
VLMAPI_API bool ChooseCddbMatch(const std::string& artist, const std::string& title,
                                const std::vector<CddbMatch>& matches, int* index);
// Every index-0 Artist and Title value of the disc becomes the given text.
VLMAPI_API void ApplySetArtistTitle(CddbDisc* disc, const std::string& artist, const std::string& title);
// A later disc of a set takes the first disc's cover outputs and review: its own copy of the cover
// file (each disc's file is deleted by the caller), item id, store hash, classical flag, cover
// size, and the index-0 review and credit. false when the cover file could not be copied (the
// disc then has no cover).
VLMAPI_API bool CopyCoverResults(const CddbDisc& from, CddbDisc* to);
// A cover lookup for disc `index` of the request: artist and title from its index-0 values,
// classical when its Category or Genre1 is "classical" (without case), then the request's cover
// settings, network settings, window and code page, account and time-out.
VLMAPI_API void InitCoverLookupFromDisc(CCoverLookup* lookup, const CddbRequest& request, std::size_t index);
// A deep copy of a value list (the target is freed first).
VLMAPI_API void CopyFieldValueList(const FieldValueList& from, FieldValueList* to);

// --- Pieces, for tests and other callers ------------------------------------------------------
// The time limits a request stands for, its zeros read as the defaults above.
struct CddbLookupLimits {
  int connectMs = 0;
  int idleMs = 0;
  int deadlineMs = 0;
};
VLMAPI_API CddbLookupLimits GetCddbLookupLimits(const CddbRequest& request);
// Percent-encoding of a URL parameter or hello part (unreserved characters stay).
VLMAPI_API std::string CddbPercentEncode(const std::string& text);
// An address fit for the hello: no CR, LF, NUL, space, "<" or ">", and not empty.
VLMAPI_API bool IsAcceptableCddbAddress(const std::string& text);
// A category usable in a read command: a plain lowercase word (a-z, 1 to 32 letters).
VLMAPI_API bool IsPlainCddbCategory(const std::string& text);
// "cddb query 7a0b9c0d 2 150 20000 600" (without line end) and the hello's "user host Velmorin
// major.minor" parts for a disc and an e-mail.
VLMAPI_API std::string CddbQueryCommand(const CddbDisc& disc, plat::DWORD discId);
// The CGI URLs, with cmd, hello and proto parameters; every parameter percent-encoded.
VLMAPI_API std::string BuildCddbQueryUrl(const CddbRequest& request, const CddbDisc& disc);
VLMAPI_API std::string BuildCddbReadUrl(const CddbRequest& request, const CddbMatch& match);

// One match line "category discid artist / title" (without its line end). false when malformed.
// Artist and title that are not valid UTF-8 are read through the legacy code page, as the texts
// of a record are; the category is taken in lower case, whatever case the server wrote it in.
VLMAPI_API bool ParseCddbMatchLine(const std::string& line, CddbMatch* match);

// A cddbp status line: a digit 1-5, a digit 0-3 and a digit, then the rest of the line. false for
// any other line.
VLMAPI_API bool ParseCddbStatusLine(const std::string& line, int* status, std::string* rest);

enum class CddbQueryOutcome { Exact, List, NoMatch, TooMany, Malformed };
// A query answer (a status line, and for 210/211 the match lines to the "." line).
VLMAPI_API CddbQueryOutcome ParseCddbQueryReply(const std::string& reply, std::vector<CddbMatch>* matches);

}  // namespace vlmapi
