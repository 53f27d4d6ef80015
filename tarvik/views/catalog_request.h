#pragma once
// The "tarvik:" address language: how a URL names a catalog file and a request, the escaping of
// values written into links, the protocol's URL-information answers, and record-id lists.
//
// A URL is "tarvik:" path ["?" key=value {"&" key=value}]. On this platform the path is an
// ordinary absolute file path with its "/" kept as they are ("tarvik:/home/ann/music.tkb"), so
// that a browser resolves the pages' relative links ("?disc=0a1b2c3d") against it; every other
// byte outside the safe set travels percent-encoded.
//
// Record-id lists that cross between the views, the list control and the database are
// 0-terminated arrays of the COM task allocator (IdListPtr owns one).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plat/com/hresult.h"
#include "plat/com/oleauto.h"
#include "plat/types.h"
#include "plat/web/url_protocol.h"

namespace tarvik {

// The URL-moniker codes the grammar answers with.
using plat::INET_E_DEFAULT_ACTION;
using plat::INET_E_INVALID_REQUEST;
using plat::INET_E_INVALID_URL;

inline constexpr char kCatalogScheme[] = "tarvik:";
inline constexpr char kCatalogSchemeName[] = "tarvik";

inline constexpr int kMaxRequestIds = 32;
inline constexpr int kMaxRequestTerms = 128;
// Longest decoded term, name or bgcolor value (bytes, without a terminator); a longer one is an
// invalid request rather than a cut text, so that a page never answers a query nobody asked.
inline constexpr std::size_t kMaxRequestText = 4095;
// Longest catalog path after decoding and making it absolute (bytes, without a terminator).
inline constexpr std::size_t kMaxCatalogPath = 4095;
inline constexpr std::uint32_t kMaxPictureEdge = 4096;
inline constexpr std::uint32_t kPictureEdgeUnset = 0xFFFF;
inline constexpr std::uint32_t kMaxTrackNumber = 1024;

enum CatalogRequestKind : int {
  ReqInvalid = 0,
  ReqStartPage = 1,
  ReqAlbumPage = 2,
  ReqAlbumQuickView = 3,
  ReqTrackPage = 4,
  ReqTrackQuickView = 5,
  ReqCoverImage = 6,
  ReqQueryPage = 7,
  ReqAlbumSearch = 8,
  ReqTrackSearch = 9,
  ReqReportPage = 10,
  ReqReportChart = 11,
  ReqStyleSheet = 12,
  ReqArtistPage = 13,
  ReqComposerPage = 14,
  ReqBandPhoto = 15,
  ReqResourceImage = 16,
};

// Term flags.
inline constexpr std::uint32_t kTermLeadingUnderscore = 1;  // "_artistsort=..."
inline constexpr std::uint32_t kTermOverview = 2;           // "artist_ovw=66": one initial-letter group

// One field term of a query, in URL order.
struct CatalogRequestTerm {
  bool hasText = false;  // false in number form ("_ovw") and for the report field
  std::string text;      // the decoded value
  std::uint32_t fieldCode = 0;
  std::uint32_t flags = 0;
  std::int16_t number = -1;  // "_ovw" form: the sort initial that names the group; -1 in text form
};

// One parsed request. Parsing resets it first.
struct CatalogRequest {
  std::string termText;  // "term" or "bgcolor"; for kinds 7..9 without "term" the first term's text
  std::string nameText;  // "artistinfo", "composerinfo" or "res"
  std::int32_t searchNumber = 0;  // "search" or "trksearch", as atoi reads it
  std::vector<CatalogRequestTerm> terms;  // at most kMaxRequestTerms; the report kinds: one, the field
  std::uint32_t width = 0;   // kinds 6 and 15 without "full": 1..4096 or kPictureEdgeUnset; else 0
  std::uint32_t height = 0;
  std::uint32_t setFlag = 0;  // "partial": the album page shows the whole set of its first disc

  void Reset() { *this = CatalogRequest(); }
};

// Parses a URL. `ids` receives up to 32 record ids, followed by a 0 when fewer; `extra` the 0-based
// track index (track kinds) or the full-size flag (picture kinds), else 0. `request` may be null
// (kind, path, ids and extra only). Returns S_OK, E_INVALIDARG, INET_E_INVALID_URL,
// INET_E_DEFAULT_ACTION (not a "tarvik:" URL) or INET_E_INVALID_REQUEST. A fragment ("#...")
// is not part of the request and is ignored.
plat::HRESULT ParseCatalogUrl(const plat::WCHAR* url, CatalogRequestKind* kind, std::string* databasePath,
                              plat::DWORD ids[kMaxRequestIds], plat::DWORD* extra, CatalogRequest* request);
// The same for a URL already in UTF-8 (each code point must still be at most U+00FF).
plat::HRESULT ParseCatalogUrl(std::string_view utf8Url, CatalogRequestKind* kind, std::string* databasePath,
                              plat::DWORD ids[kMaxRequestIds], plat::DWORD* extra, CatalogRequest* request);

// "tarvik:" + the path, every byte outside A-Z a-z 0-9 - . : \ _ / percent-encoded (upper-case hex).
std::string BuildCatalogUrl(std::string_view databasePath);

// A value for a link: safe set A-Z a-z 0-9 - _ . : (everything else, "/" and "\" too, as %XX).
void EscapeUrlValue(std::string* out, std::string_view text);
std::string EscapeUrlValue(std::string_view text);

// "+" becomes a space, "%" and two hex digits (either case) that byte; a "%" without two hex
// digits stays. Never longer than the input.
void DecodeUrlText(std::string* out, std::string_view text);
// DecodeUrlText, then the absolute path ("." and ".." resolved lexically against the current
// folder; nothing is looked up on disk). FALSE when the result would be empty, hold a NUL byte or
// exceed kMaxCatalogPath.
plat::BOOL DecodeCatalogPath(std::string_view text, std::string* path);

// The field names a query and a report may use: 57 rows in table order.
struct UrlFieldKey {
  const char* key;
  std::uint32_t fieldCode;
  int label;  // a string id; -n names the user's custom field n
};
std::span<const UrlFieldKey> UrlFieldKeys();
// The row of a key (compared without regard to case), or null.
const UrlFieldKey* FindUrlFieldKey(std::string_view key);
// The first row of a field code, or null.
const UrlFieldKey* FindUrlFieldKeyByCode(std::uint32_t fieldCode);

// ---- Record-id lists ----
struct CoTaskMemDeleter {
  void operator()(void* block) const { plat::CoTaskMemFree(block); }
};
using IdListPtr = std::unique_ptr<plat::DWORD[], CoTaskMemDeleter>;

// Number of ids before the terminating 0 (0 for null).
std::size_t IdListLength(const plat::DWORD* list);
// A new 0-terminated CoTaskMem list holding the ids; null only when memory runs out.
IdListPtr MakeIdList(std::span<const plat::DWORD> ids);
IdListPtr CopyIdList(const plat::DWORD* list);

// Reduces `list` (0-terminated, CoTaskMem, taken over) in place to the ids found among `allowed`
// (`allowedCount` ids, or -1 when `allowed` is 0-terminated), keeping their order, and shrinks it.
// Frees it and returns null when nothing remains, when it was empty, or when there is no allowed
// id (null or count 0). A null list returns null.
plat::DWORD* IntersectIdLists(plat::DWORD* list, const plat::DWORD* allowed, int allowedCount);
plat::BOOL IdListContains(plat::DWORD id, const plat::DWORD* list);

// ---- The protocol's URL-information answers (the protocol object forwards to these) ----
// `action` and `option` are plat::PARSEACTION and plat::QUERYOPTION values.
// `result` holds `size` characters; the last one is always set to 0 (size 0 receives nothing).
// *needed: the text length + 1, or `size` when it does not fit. S_OK, the parse error, or
// INET_E_DEFAULT_ACTION (the bare prefix, or an action not answered here).
plat::HRESULT CatalogParseUrl(const plat::WCHAR* url, plat::DWORD action, plat::WCHAR* result, plat::DWORD size,
                              plat::DWORD* needed);
// Only fragment references ("#...") are combined; everything else is INET_E_DEFAULT_ACTION.
plat::HRESULT CatalogCombineUrl(const plat::WCHAR* base, const plat::WCHAR* relative, plat::WCHAR* result,
                                plat::DWORD size, plat::DWORD* resultSize);
// S_OK when equal without regard to case, else S_FALSE.
plat::HRESULT CatalogCompareUrl(const plat::WCHAR* first, const plat::WCHAR* second);
// The options answered for every URL (the protocol object checks its thread first).
plat::HRESULT CatalogQueryInfo(plat::DWORD option, void* buffer, plat::DWORD bufferSize, plat::DWORD* outSize);

}  // namespace tarvik
