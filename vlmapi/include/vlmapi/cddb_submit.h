#pragma once
// Submitting one disc to a CDDB server as an xmcd record: as a mail over SMTP, or as an HTTP POST
// to the server's submit CGI. Each transport is a worker thread procedure for CWorkerProgressDlg
// in shared-block mode (the block's request is a CddbSubmission); the worker checks the record,
// writes the xmcd text, talks to the server and stores a result code and a transcript.
//
// Texts are UTF-8 throughout, and the charset named on the wire says so: the mail says us-ascii
// only when every byte is ASCII, and the HTTP submission names its charset in a "Charset:" header.
//
// Addresses (the submitter and the mail recipient) are refused before they reach a command or a
// header when they hold CR, LF, NUL, blanks, "<", ">" or a quote (result 0x8111000C): one of those
// would let a value add commands, headers or addresses of its own.
//
// The mail body is quoted-printable, a blank or tab that ends a line encoded (=20, =09) so that no
// mail server's stripping of trailing white space changes the record; the HTTP body goes out as
// "text/plain; charset=UTF-8".
#include <functional>
#include <string>

#include "plat/types.h"
#include "plat/ui/messages.h"
#include "vlmapi/export.h"

namespace vlmapi {

class CSettingsRecord;

// Result codes of a submission (0 is accepted).
inline constexpr plat::HRESULT VLM_E_SMTP_GREETING = static_cast<plat::HRESULT>(0x81110007);
inline constexpr plat::HRESULT VLM_E_SMTP_HELO = static_cast<plat::HRESULT>(0x81110008);
inline constexpr plat::HRESULT VLM_E_SMTP_MAIL_FROM = static_cast<plat::HRESULT>(0x81110009);
inline constexpr plat::HRESULT VLM_E_SMTP_RCPT_TO = static_cast<plat::HRESULT>(0x8111000A);
inline constexpr plat::HRESULT VLM_E_SMTP_DATA = static_cast<plat::HRESULT>(0x8111000B);
inline constexpr plat::HRESULT VLM_E_SUBMIT_INVALID = static_cast<plat::HRESULT>(0x8111000C);
inline constexpr plat::HRESULT VLM_E_SUBMIT_SERVER_500 = static_cast<plat::HRESULT>(0x8111000D);
inline constexpr plat::HRESULT VLM_E_SUBMIT_SERVER_501 = static_cast<plat::HRESULT>(0x8111000E);
inline constexpr plat::HRESULT VLM_E_SUBMIT_HTTP_STATUS = static_cast<plat::HRESULT>(0x81110010);
inline constexpr plat::HRESULT VLM_E_CDDB_CATEGORY = static_cast<plat::HRESULT>(0x81110012);
inline constexpr plat::HRESULT VLM_E_CDDB_ANSWER = static_cast<plat::HRESULT>(0x81110002);

// Status texts the workers send to the record's window.
inline constexpr plat::UINT IDS_SUBMIT_SMTP_CONNECTING = 5064;
inline constexpr plat::UINT IDS_SUBMIT_SMTP_HELLO_DONE = 5065;
inline constexpr plat::UINT IDS_SUBMIT_SMTP_RECIPIENT_DONE = 5067;
inline constexpr plat::UINT IDS_SUBMIT_SMTP_ACCEPTED = 5068;
inline constexpr plat::UINT IDS_SUBMIT_HTTP_SENDING = 5104;
// Messages for a transport whose server or address is not set.
inline constexpr plat::UINT IDS_SUBMIT_NEEDS_SMTP_SERVER = 7960;
inline constexpr plat::UINT IDS_SUBMIT_NEEDS_RECIPIENT = 7961;
inline constexpr plat::UINT IDS_SUBMIT_NEEDS_URL = 7962;
inline constexpr plat::UINT IDS_SUBMIT_NEEDS_EMAIL = 7963;

inline constexpr int kMaxCddbTracks = 99;

// Filled by the caller, who owns its texts; the worker writes only `result` and `transcript`.
struct CddbSubmission {
  unsigned char reserved[32] = {};
  plat::DWORD discId = 0;  // 0 and 0xFFFFFFFF are invalid
  plat::UINT trackCount = 0;  // 1 to 99
  const char* artist = nullptr;
  const char* title = nullptr;
  const char* category = nullptr;  // one of the 11 categories, in any ASCII case; sent in lower case
  const char* trackArtists[kMaxCddbTracks] = {};  // null or empty: the album artist
  const char* trackTitles[kMaxCddbTracks] = {};
  const char* trackNotes[kMaxCddbTracks] = {};
  plat::DWORD frameOffsets[kMaxCddbTracks + 1] = {};  // track starts, then the lead-out
  int revision = 0;
  int year = 0;
  const char* discNotes = nullptr;
  plat::BOOL extendedFields = 1;  // write DYEAR and DGENRE
  const char* genre = nullptr;
  int length = 0;  // seconds
  plat::BOOL preconfiguredProxy = 0;
  plat::BOOL useProxy = 0;
  char proxy[1024] = {};
  const char* email = nullptr;       // the submitter
  const char* smtpServer = nullptr;
  const char* submitUrl = nullptr;   // http:// or https://
  const char* smtpRecipient = nullptr;
  int smtpPort = 25;
  plat::HWND window = nullptr;   // receives the status texts (SendMessage, lParam the text)
  plat::UINT statusMessage = 0;  // 0: no status texts
  plat::HRESULT result = 0;      // out
  // out, malloc'd (null when the record was refused); the caller frees it. One left from an
  // earlier run is freed when the worker replaces it.
  char* transcript = nullptr;
  // Additions (zero means the default).
  int timeoutMs = 0;  // connect and every wait for the server; 0: 30 s
  // The most the whole exchange may take, connection included, however steadily the server
  // trickles its bytes; past it the submission fails as at a time-out. 0: 60 s.
  int deadlineMs = 0;
};
inline constexpr int kDefaultSubmitTimeoutMs = 30000;
inline constexpr int kDefaultSubmitDeadlineMs = 60000;
// The address the mail and the HTTP submission name for questions about this client.
inline constexpr char kSubmitContactAddress[] = "cddb@velmorin.example";

// The version the record and the mail name ("Velmorin <major>.<minor>").
struct SubmitterVersion {
  unsigned major = 0;
  unsigned minor = 0;
};
// The running program's version, read once per process.
VLMAPI_API SubmitterVersion GetSubmitterVersion();

// Thread procedures (the parameter is the WorkerSharedBlock*; the answer is 0).
VLMAPI_API plat::DWORD SubmitXmcdBySmtp(void* threadParam);
VLMAPI_API plat::DWORD SubmitXmcdByHttp(void* threadParam);

// Tests only: called on a submission worker's thread once it has taken the record and let go of
// the block's lock, before it talks to the server. From here on the caller's record may be gone
// (the dialog may have ended and the caller freed its texts); a test ends the dialog and spoils
// the record's texts here, while the worker waits. Null (the program never sets it) calls nothing.
VLMAPI_API void SetSubmissionTakenHookForTesting(std::function<void()> hook);

// The steps, for callers that need one of them alone.
// 0, VLM_E_SUBMIT_INVALID or VLM_E_CDDB_CATEGORY.
VLMAPI_API plat::HRESULT ValidateSubmission(const CddbSubmission* record);
// True for an address that may stand in a command or header: not empty, and without CR, LF, NUL,
// blanks, "<", ">" or '"'.
VLMAPI_API bool IsSafeMailAddress(const char* address);
// The xmcd text (lines end in CR LF) and the mail subject "cddb <category> <disc id>", the category
// in its lower-case form.
VLMAPI_API void WriteXmcdRecord(const CddbSubmission* record, SubmitterVersion version, std::string* text,
                                std::string* subject);
// Appends key=value, escaped and broken into lines of at most 78 minus the key's length value
// characters (a break may fall inside an escape pair; readers join the lines before unescaping).
VLMAPI_API void WriteXmcdLine(std::string* text, const char* key, const char* value);
// The quoted-printable form of a mail body.
VLMAPI_API void EncodeQuotedPrintable(std::string* text);
// The computer's name with every character but letters, digits, "_" and "." made "_".
VLMAPI_API std::string GetSmtpHostName();
// "utf-8" when a byte of the text is 0x80 or above, else "us-ascii".
VLMAPI_API const char* MailCharsetOf(const std::string& text);

// The submission settings of the catalog (section internet2).
inline constexpr int kSubmitByHttp = 0;
inline constexpr int kSubmitBySmtp = 1;
struct CddbSubmitSettings {
  int protocol = kSubmitByHttp;  // submit_proto
  bool extendedFields = true;    // enable_proto_5
  std::string email;             // email_address: the submitter
  std::string submitUrl;         // submit_url
  std::string smtpServer;        // smtp_server
  int smtpPort = 25;             // smtp_server_port
  std::string smtpRecipient;     // smtp_submit_address
};
inline constexpr char kDefaultSubmitUrl[] = "http://gnudb.gnudb.org/~cddb/submit.cgi";
VLMAPI_API void LoadCddbSubmitSettings(CSettingsRecord* settings, CddbSubmitSettings* out);
// The message (a string id) that asks for what the chosen transport still lacks, or 0.
VLMAPI_API plat::UINT MissingSubmitSetting(const CddbSubmitSettings& settings);

}  // namespace vlmapi
