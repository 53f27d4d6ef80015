#pragma once
// Cover pictures and editorial reviews from a product-advertising web service: a keyword search
// built from an album's artist and title, signed with the user's own service key, whose first
// item that matches the album gives a JPEG cover (kept in a private temporary folder) and a
// review turned into plain text.
//
// The service's host, access key id and signing key are the user's own (settings, empty until
// the user fills them in); without them a lookup fails at once with COVER_E_NO_ACCOUNT and says
// so through its status sink and transcript.
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plat/com/hresult.h"
#include "plat/types.h"
#include "plat/ui/messages.h"
#include "vlmapi/export.h"
#include "vlmapi/http_client_settings.h"

namespace vlmapi {

struct CRecordRef;

// The user's choices (registry, profile "Pindrel", section "AmazonSearch").
struct VLMAPI_API CoverSearchSettings {
  int store = 0;                 // "AwsServer": store table index 0..5; anything else reads as 0
  int coverSize = 0;             // "CoverSize": 0 large, 1 medium, 2 small; anything else reads as 0
  plat::BOOL getDescriptions = 1;  // "GetDescriptions": fetch the review
  plat::BOOL autoQuery = 1;        // "AutoQuery": fetch the cover picture

  // Stores the index when valid, else 0; returns what was stored.
  int SetStore(int index);
  // The store hash of the settings' store.
  plat::DWORD GetStoreHash() const;
};

inline constexpr char kCoverProfileName[] = "Pindrel";
inline constexpr char kCoverSection[] = "AmazonSearch";
inline constexpr char kCoverStoreKey[] = "AwsServer";
inline constexpr char kCoverSizeKey[] = "CoverSize";
inline constexpr char kCoverDescriptionsKey[] = "GetDescriptions";
inline constexpr char kCoverAutoQueryKey[] = "AutoQuery";
// The user's own service account: host and key id in the same section, empty by default.
inline constexpr char kCoverHostKey[] = "ServiceHost";     // host[:port], or with "http://"/"https://"
inline constexpr char kCoverKeyIdKey[] = "AccessKeyId";
inline constexpr char kCoverSigningKeyKey[] = "SigningKey";  // a key earlier versions left here; moved out

// Through the registered host application; nothing happens without one (Load gives defaults).
// With `loaded` (the settings as loaded or last saved), Save writes only the values that differ
// from it: a value the user left alone is not stored, so its default stays one.
VLMAPI_API void LoadCoverSearchSettings(CoverSearchSettings* out);
VLMAPI_API void SaveCoverSearchSettings(const CoverSearchSettings* settings,
                                        const CoverSearchSettings* loaded = nullptr);

struct CoverServiceAccount {
  std::string host;   // "host", "host:port", "https://host[:port]" or "http://host[:port]"
  std::string keyId;  // access key id
  std::string key;    // signing key
  bool Complete() const { return !host.empty() && !keyId.empty() && !key.empty(); }
};
// Host and key id are settings of the section above; the key is a secret and lives in the
// secret store (plat/secret/secret_store.h) under kCoverSecretName, never in the profile. A key
// that an earlier version left in the profile moves to the secret store when it is loaded.
inline constexpr char kCoverSecretName[] = "cover.signing-key";
VLMAPI_API void LoadCoverServiceAccount(CoverServiceAccount* out);
// S_OK, or the secret store's error when the key could not be kept (host and key id are written
// either way; the key then is not stored anywhere). With `loaded` (the account as loaded or last
// saved), only what differs from it is written: an unchanged key is not stored again.
VLMAPI_API plat::HRESULT SaveCoverServiceAccount(const CoverServiceAccount& account,
                                                 const CoverServiceAccount* loaded = nullptr);

// --- Stores --------------------------------------------------------------------------------------
struct CoverStore {
  const char* storeHost;  // hashed to identify the store in catalog records
  plat::UINT nameId;      // language-library string of the region's name
};
// *out = the six rows; returns 6.
VLMAPI_API int GetCoverStores(const CoverStore** out);
VLMAPI_API int GetCoverStoreCount();
VLMAPI_API plat::BOOL IsValidCoverStore(int index);
VLMAPI_API void GetCoverStoreName(int index, std::string* out);  // empty for an invalid index
VLMAPI_API plat::DWORD GetCoverStoreHash(int index);             // 0 for an invalid index
VLMAPI_API plat::DWORD HashCoverHost(const char* host);          // 0 for null or empty

// --- Keywords and titles -------------------------------------------------------------------------
// At most 5 words of the artist, 5 of the keywords and 6 of the title, separated by one space:
// words are runs of letters, digits, "_" and "'"; initials ("J.") and the words vol, volume, part,
// the and a are left out; a "(" between words ends a text once it has given a word.
VLMAPI_API void BuildCoverKeywords(const char* artist, const char* keywords, const char* title,
                                   plat::UINT codePage, std::string* out);
// The words of a title (initials and "the" left out, case kept).
VLMAPI_API void SplitTitleWords(const char* text, plat::UINT codePage, std::vector<std::string>* out);
// True when either list is empty or they share a word (without case).
VLMAPI_API bool WordListsMeet(const std::vector<std::string>& a, const std::vector<std::string>& b);

// --- Requests ------------------------------------------------------------------------------------
inline constexpr char kCoverAssociateTag[] = "velmorinshop-20";
inline constexpr char kCoverApiVersion[] = "2011-08-01";

// One request: the host it is sent to and signed for, and its parameters (values already escaped),
// sorted by name as bytes.
struct CoverRequest {
  std::string host;
  std::map<std::string, std::string> params;
  void SetIntParam(const std::string& name, int value) { params[name] = std::to_string(value); }
};

// The common parameters (key id, tag, version, service, timestamp of `now` in UTC).
VLMAPI_API std::unique_ptr<CoverRequest> NewCoverRequest(const CoverServiceAccount& account, std::time_t now);
// Response groups have their "," escaped; an empty or null text adds none.
VLMAPI_API std::unique_ptr<CoverRequest> BuildItemSearchByKeywords(const char* keywords, plat::BOOL classical,
                                                                   const CoverServiceAccount& account, int page,
                                                                   const char* responseGroups, std::time_t now);
VLMAPI_API std::unique_ptr<CoverRequest> BuildItemSearchByArtist(const char* artist, plat::BOOL classical,
                                                                 const CoverServiceAccount& account, int page,
                                                                 const char* responseGroups, std::time_t now);
VLMAPI_API std::unique_ptr<CoverRequest> BuildItemLookupByUpc(const char* upc, plat::BOOL classical,
                                                              const CoverServiceAccount& account,
                                                              const char* responseGroups, std::time_t now);
VLMAPI_API std::unique_ptr<CoverRequest> BuildItemLookupById(const char* itemId, const CoverServiceAccount& account,
                                                             const char* responseGroups, std::time_t now);
// The text that is signed: "GET\n<host>\n/onca/xml\n<sorted query>".
VLMAPI_API std::string CoverStringToSign(const CoverRequest& request);
// The signed URL "<scheme>://<host>/onca/xml?<query>&Signature=<signature>"; the scheme is http
// only when the account's host says "http://".
VLMAPI_API std::string SignCoverRequest(const CoverRequest& request, const CoverServiceAccount& account);

// --- The lookup ----------------------------------------------------------------------------------
// Failures of a lookup besides E_INVALIDARG, E_FAIL and the XML reader's and file codes.
inline constexpr plat::HRESULT COVER_E_NO_ACCOUNT = static_cast<plat::HRESULT>(0x80040A01);
inline constexpr plat::HRESULT COVER_E_BAD_HOST = static_cast<plat::HRESULT>(0x80040A02);
// Largest picture taken; a larger answer fails that item.
inline constexpr plat::DWORD kMaxCoverBytes = 8u << 20;

// Status texts (language library).
inline constexpr plat::UINT IDS_COVER_WANTED = 7005;
inline constexpr plat::UINT IDS_COVER_DOWNLOADING = 7006;
inline constexpr plat::UINT IDS_COVER_REVIEW_ONLY = 7008;
inline constexpr plat::UINT IDS_COVER_NO_ACCOUNT = 8900;

class VLMAPI_API CCoverLookup {
 public:
  CCoverLookup();
  // Artist and title from the record's index-0 Artist and Title, then SetOptions.
  CCoverLookup(CRecordRef* record, const CoverSearchSettings* settings, const HttpClientSettings* network,
               plat::HWND window, plat::UINT codePage);
  void SetOptions(const CoverSearchSettings* settings, const HttpClientSettings* network, plat::HWND window,
                  plat::UINT codePage);
  void CopyFrom(const CCoverLookup& other) { *this = other; }

  std::string artist, keywords, title;
  plat::BOOL classical = 0;
  CoverSearchSettings settings;
  HttpClientSettings network{};
  plat::HWND window = nullptr;
  plat::UINT codePage = 0;
  // The user's own account; the constructors load it from the settings.
  CoverServiceAccount account;
  // Connect and idle time-outs of every request, in ms (0: the request engine's own).
  plat::DWORD timeoutMs = 0;
  // The clock of the request's timestamp (null: the system's).
  std::function<std::time_t()> clock;

  std::string coverFile;  // out: the downloaded picture, empty when none
  std::string review;     // out: plain text, empty when none
  std::string itemId;     // out: the chosen item's id
  plat::DWORD storeHash = 0;  // out
  int coverSize = 0;          // out: settings' cover size + 1 when a cover was stored, else 0
};

// Reports status texts to a window: sent (the text stays the caller's) or posted as a heap copy
// the receiver frees.
struct VLMAPI_API StatusSink {
  StatusSink(plat::HWND w, plat::UINT m, plat::BOOL p) : window(w), message(m), post(p) {}
  virtual ~StatusSink();
  virtual void Report(const char* text);
  plat::HWND window;
  plat::UINT message;
  plat::BOOL post;
};

VLMAPI_API plat::HRESULT FetchCoverAndReview(CCoverLookup* lookup, std::string* transcript, StatusSink* sink);

// The folder where covers are stored: private to this user (0700), made with mkdtemp in the
// system's temporary folder once per process (again when it has gone). Empty when it cannot be made.
VLMAPI_API std::string CoverTempFolder();

// The standalone worker's request (shared-block mode of the progress dialog).
struct CoverLookupRequest {
  CCoverLookup* lookup = nullptr;
  std::string transcript;                 // out
  plat::HRESULT result = plat::E_FAIL;    // out
};
// Thread procedure: the parameter is the WorkerSharedBlock whose request is a CoverLookupRequest;
// status texts go to the block's window as VLM_MSG_PROGRESS_STATUS posts.
VLMAPI_API plat::UINT CoverLookupThread(void* block);

}  // namespace vlmapi
