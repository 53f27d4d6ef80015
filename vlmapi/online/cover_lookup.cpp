// Cover pictures and reviews from a product-advertising service: keywords, signed requests, the
// answer's items, the picture download and the standalone worker.
#include "vlmapi/cover_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QChar>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "appservices/api_log.h"
#include "plat/resources/resources.h"
#include "plat/secret/secret_store.h"
#include "plat/text/text.h"
#include "plat/text/format.h"
#include "plat/ui/messages.h"
#include "vlmapi/exception_result.h"
#include "vlmapi/http_request.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/progress_dlg.h"
#include "vlmapi/request_pool.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/text_conversion.h"
#include "vlmapi/xml_reader.h"
#include "vlmimg/dib.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/request_signer.h"
#include "vlmimg/text_utils.h"

namespace vlmapi {
namespace {

constexpr plat::DWORD kFieldArtistCode = 0x9FEFA437;
constexpr plat::DWORD kFieldTitleCode = 0x062B99E2;

// Region names come from the language library; the store hosts only identify a store in catalog
// records (their hash), so they are stable region names of our own.
constexpr CoverStore kStores[] = {
    {"store-us", 5755}, {"store-uk", 5759}, {"store-de", 5760},
    {"store-jp", 5761}, {"store-fr", 7003}, {"store-ca", 7004},
};
// Settings keep a store as its index into kStores, so reordering or removing rows would make a
// saved choice name another store; new rows belong at the end.
constexpr int kStoreCount = static_cast<int>(std::size(kStores));

// Runs a profile operation under the "Pindrel" profile name, put back afterwards.
template <typename F>
void WithCoverProfile(F&& f) {
  // Without a host application the operation is skipped without an error, so callers must have set
  // their defaults beforehand.
  vlmimg::IHostApp* app = GetHostApp();
  if (!app) return;
  plat::AppProfile& profile = app->Profile();
  const plat::ScopedProfileName scope(profile, kCoverProfileName);
  f(profile);
}

// --- Words ---------------------------------------------------------------------------------------
struct Word {
  std::string text;  // UTF-8
  // True for a lone capital followed by a full stop, as the J in "J. Cash".
  bool initial = false;
};

// The apostrophe counts as a letter, so "Don't" stays one word, while a hyphen separates: "Jay-Z"
// gives "Jay" and "Z".
bool IsWordChar(char32_t c) {
  return c == U'_' || c == U'\'' || QChar::isLetterOrNumber(c);
}

// Walks the words of a text; `onWord` answers false to stop. `openParenStops`: a "(" between
// words ends the text once onWord has taken a word.
template <typename F>
void ForEachWord(const char* text, plat::UINT codePage, bool openParenStops, F&& onWord) {
  if (!text || !*text) return;
  char16_t* wide = CodePageToWideAlloc(text, codePage);
  if (!wide) return;
  // Whole code points rather than UTF-16 units, so a letter outside the basic plane is one element
  // and the length test for initials below holds for it too.
  const QList<uint> chars = QString::fromUtf16(wide).toUcs4();
  // fromUtf16 has copied the text, so the buffer can go before the walk starts.
  std::free(wide);
  bool took = false;
  qsizetype i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    if (!IsWordChar(c)) {
      // "Abbey Road (Remastered)" ends after "Road", but in "(What's the Story) Morning Glory"
      // nothing has been taken when the bracket comes, so the walk goes on into it.
      if (c == U'(' && openParenStops && took) return;
      ++i;
      continue;
    }
    const qsizetype start = i;
    while (i < chars.size() && IsWordChar(chars[i])) ++i;
    const QString word = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()) + start, i - start);
    Word w;
    // Here i stands just past the word, so chars[i] is the character that ended it, and the size
    // test covers a word at the very end. "J.S. Bach" loses both letters and leaves "Bach"; a
    // single capital without the full stop stays a word.
    w.initial = (i - start == 1) && QChar::isUpper(chars[start]) && i < chars.size() && chars[i] == U'.';
    w.text = word.toStdString();
    if (w.initial) continue;
    // A negative answer ends the walk, zero passes over the word, and a positive one marks it as
    // taken, which arms the bracket rule above.
    int r = onWord(w.text);
    if (r < 0) return;  // stop
    if (r > 0) took = true;
  }
}

// Compares whole words without regard to case: "Part" is dropped, "Particle" stays. Only the
// search keywords use this list; SplitTitleWords drops nothing but "the".
bool IsKeywordStopWord(const std::string& word) {
  static const char* const kStop[] = {"vol", "volume", "part", "the", "a"};
  const QString w = QString::fromStdString(word);
  for (const char* s : kStop)
    if (w.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Appends to what *out already holds, so several texts can be joined by calls in a row. The limit
// applies to this text alone.
void AddKeywordWords(std::string* out, const char* text, int limit, plat::UINT codePage) {
  if (limit <= 0) return;
  ForEachWord(text, codePage, true, [&](const std::string& word) -> int {
    // Answered with 0, so a stop word neither uses up the limit nor lets a following "(" end the
    // text.
    if (IsKeywordStopWord(word)) return 0;
    if (!out->empty()) *out += ' ';
    *out += word;
    // The word is already appended when the limit is counted down: with a limit of 5 the fifth
    // kept word brings it to 0 and stops the walk.
    return --limit == 0 ? -1 : 1;
  });
}

// Gives UTC with the colons already escaped, since Query joins values as they are: 12:34:56 ends
// up as "T12%3A34%3A56Z". The doubled percent signs are how strftime writes a literal one.
std::string Timestamp(std::time_t now) {
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H%%3A%M%%3A%SZ", &tm);
  return buffer;
}

// Escapes the comma and nothing else: "ItemAttributes,Tracks" becomes "ItemAttributes%2CTracks".
// Callers must pass group names that need no other escaping; null gives an empty string.
std::string EscapeGroups(const char* groups) {
  std::string out;
  for (const char* p = groups; p && *p; ++p) {
    if (*p == ',') out += "%2C";
    else out += *p;
  }
  return out;
}

// The account's host as scheme, authority; false when it holds anything but a host name or
// address and an optional port (it becomes part of the URL and of the signed text).
bool SplitAccountHost(const std::string& setting, bool* secure, std::string* authority) {
  std::string rest = setting;
  *secure = true;
  if (rest.rfind("https://", 0) == 0) {
    rest.erase(0, 8);
  } else if (rest.rfind("http://", 0) == 0) {
    rest.erase(0, 7);
    *secure = false;
  }
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return false;
  // A slash left inside the text is refused here, which rules out a path after the host. It also
  // refuses a scheme in capitals, because the prefixes above are matched exactly. Brackets and
  // colons let a numeric IPv6 address with a port through.
  for (char c : rest) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  *authority = rest;
  return true;
}

// --- URLs of the answers -------------------------------------------------------------------------
// The request block of one GET, as the network settings say.
struct Exchange {
  // After FillRequest this block points into host and path below, and the header and body buffers
  // it receives are freed by the destructor. An Exchange must therefore stay in place and must not
  // be copied.
  HttpRequest request{};
  std::string host, path;
  ~Exchange() {
    std::free(request.requestHeaders);
    std::free(request.responseHeaders);
    std::free(request.responseBody);
  }
};

// Fills everything a GET needs except a size limit, which the picture download sets afterwards.
// The system's preconfigured proxy takes precedence over a proxy named in the settings.
void FillRequest(Exchange* ex, const CCoverLookup& lookup, const WebUrlParts& url) {
  HttpRequest& r = ex->request;
  r.window = lookup.window;
  if (lookup.network.preconfiguredProxy) {
    r.accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  } else if (lookup.network.useProxy) {
    r.accessType = INTERNET_OPEN_TYPE_PROXY;
    // Copies at most size - 1 characters: the block was value-initialised, so the last byte stays
    // zero and ends even a cut-off text. The user agent below relies on the same.
    std::strncpy(r.proxy, lookup.network.proxy, sizeof r.proxy - 1);
  } else {
    r.accessType = INTERNET_OPEN_TYPE_DIRECT;
  }
  std::strncpy(r.userAgent, lookup.network.userAgent, sizeof r.userAgent - 1);
  // Copied first because the request stores bare pointers; they must point to strings that live as
  // long as the exchange, not into the caller's url.
  ex->host = url.host;
  ex->path = url.path;
  r.host = ex->host.c_str();
  r.path = ex->path.c_str();
  r.port = url.port;
  r.secure = url.secure ? 1 : 0;
  r.verb = "GET";
  r.connectTimeoutMs = lookup.timeoutMs;
  r.idleTimeoutMs = lookup.timeoutMs;
}

// Sends with the transcript lines of an exchange: "Connecting to <host or proxy>", then the
// exchange itself. True when the engine succeeded with status 200.
bool Send(Exchange* ex, std::string* transcript) {
  HttpRequest& r = ex->request;
  // Only a proxy named in the settings is shown; with a preconfigured one the line names the
  // target host.
  const std::string where = r.accessType == INTERNET_OPEN_TYPE_PROXY ? std::string(r.proxy) : ex->host;
  AppendTranscript(transcript, plat::FillStringMarker(plat::LoadString(IDS_POOL_CONNECTING), where).c_str(), 0);
  const plat::DWORD rc = SendHttpRequest(&r);
  // Logged before the result is judged, so failed exchanges also reach the transcript.
  LogHttpExchange(transcript, &r);
  if (rc != 0) qCInfo(lcApi) << "cover service request to" << ex->host.c_str() << "failed:" << rc;
  // An answer with another status, such as 404, counts as a failure even though the transfer
  // itself worked.
  return rc == 0 && r.status == 200;
}

// The answers carry a default namespace; selection maps it to the prefix z, read from the
// answer's own top element so that the reader follows the schema the service answers with.
class CCoverXmlReader : public CXmlDomReader {
 public:
  // Must run before fields are selected with the z prefix. The text is kept in a member because
  // GetSelectionNamespaces hands out a pointer into it, which holds until the next call.
  void SetNamespace(const std::string& uri) {
    declaration_ = u"xmlns:z=\"" + plat::Utf8ToUtf16(uri) + u"\"";
  }

 protected:
  const char16_t* GetSelectionNamespaces() const override {
    return declaration_.empty() ? nullptr : declaration_.c_str();
  }

 private:
  std::u16string declaration_;
};

// Writes the picture into a new "vlm" file of the private folder; the path, or empty with *error.
std::string StoreCoverBytes(const char* bytes, std::size_t length, plat::HRESULT* error) {
  const std::string folder = CoverTempFolder();
  if (folder.empty()) {
    *error = plat::HRESULT_FROM_WIN32(plat::ERROR_ACCESS_DENIED);
    return {};
  }
  std::string path = folder + "/vlmXXXXXX";
  // mkstemp replaces the X's in path itself, hence the writable data(), and creates the file so
  // that no existing one is reused.
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    *error = plat::HRESULT_FROM_WIN32(plat::ERROR_ACCESS_DENIED);
    return {};
  }
  std::size_t done = 0;
  // write may accept fewer bytes than offered, so the loop goes on from what is done. An
  // interrupted call is repeated; any other error, or no progress, leaves done short of length.
  while (done < length) {
    const ssize_t n = ::write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // close runs only when all bytes went out, and its failure counts too, because some file systems
  // report a write error only then.
  const bool ok = done == length && ::close(fd) == 0;
  if (!ok) {
    // In the other failing case close has already been called, and a second call could hit a
    // descriptor that another thread has just been given.
    if (done != length) ::close(fd);
    ::unlink(path.c_str());
    *error = plat::HRESULT_FROM_WIN32(plat::ERROR_DISK_FULL);
    return {};
  }
  return path;
}

// Only whether the decoder delivers a picture matters; the header it fills in is ignored.
bool DecodesAsJpeg(const char* bytes, std::size_t length) {
  vlmimg::BITMAPINFO info{};
  return vlmimg::DecodeJpeg(reinterpret_cast<const vlmimg::BYTE*>(bytes), length, &info) != nullptr;
}

}  // namespace

// --- Settings ------------------------------------------------------------------------------------
int CoverSearchSettings::SetStore(int index) {
  // With six stores an index of 9 becomes 0. The return value is the store really set, which may
  // differ from the one asked for.
  store = IsValidCoverStore(index) ? index : 0;
  return store;
}

plat::DWORD CoverSearchSettings::GetStoreHash() const { return GetCoverStoreHash(store); }

void LoadCoverSearchSettings(CoverSearchSettings* out) {
  if (!out) return;
  *out = CoverSearchSettings{};
  // When there is no host application this does nothing, and the defaults assigned above are the
  // result.
  WithCoverProfile([&](plat::AppProfile& p) {
    out->SetStore(static_cast<int>(p.GetProfileInt(kCoverSection, kCoverStoreKey, 0)));
    const int size = static_cast<int>(p.GetProfileInt(kCoverSection, kCoverSizeKey, 0));
    // 0 is large, 1 medium and 2 small; any other stored number falls back to large.
    out->coverSize = size >= 0 && size <= 2 ? size : 0;
    // Reviews and pictures are both on when the profile has no entry for them.
    out->getDescriptions = static_cast<plat::BOOL>(p.GetProfileInt(kCoverSection, kCoverDescriptionsKey, 1));
    out->autoQuery = static_cast<plat::BOOL>(p.GetProfileInt(kCoverSection, kCoverAutoQueryKey, 1));
  });
}

void SaveCoverSearchSettings(const CoverSearchSettings* settings, const CoverSearchSettings* loaded) {
  if (!settings) return;
  // Each value as it is stored.
  const auto store = [](const CoverSearchSettings& s) { return IsValidCoverStore(s.store) ? s.store : 0; };
  const auto size = [](const CoverSearchSettings& s) { return s.coverSize >= 0 && s.coverSize <= 2 ? s.coverSize : 0; };
  const auto reviews = [](const CoverSearchSettings& s) { return static_cast<int>(s.getDescriptions); };
  const auto pictures = [](const CoverSearchSettings& s) { return static_cast<int>(s.autoQuery); };
  WithCoverProfile([&](plat::AppProfile& p) {
    const auto write = [&](const char* key, auto value) {
      // Compares the values as they would be stored: an invalid store 9 against a loaded 0 counts
      // as unchanged, since both are stored as 0. Without `loaded` every value is written.
      if (!loaded || value(*settings) != value(*loaded)) p.WriteProfileInt(kCoverSection, key, value(*settings));
    };
    write(kCoverStoreKey, store);
    write(kCoverSizeKey, size);
    write(kCoverDescriptionsKey, reviews);
    write(kCoverAutoQueryKey, pictures);
  });
}

// Loading can also write: a key found in the profile is moved to the secret store on the way. Both
// CCoverLookup constructors come through here.
void LoadCoverServiceAccount(CoverServiceAccount* out) {
  if (!out) return;
  *out = CoverServiceAccount{};
  std::string keyInProfile;
  WithCoverProfile([&](plat::AppProfile& p) {
    out->host = p.GetProfileString(kCoverSection, kCoverHostKey, "");
    out->keyId = p.GetProfileString(kCoverSection, kCoverKeyIdKey, "");
    keyInProfile = p.GetProfileString(kCoverSection, kCoverSigningKeyKey, "");
  });
  // A key in the profile wins over one in the secret store, which is read only when the profile
  // has none.
  if (keyInProfile.empty()) {
    plat::LoadSecret(kCoverSecretName, &out->key);
    return;
  }
  // Earlier versions kept the key in the clear in the profile: it moves to the secret store and
  // leaves the profile only once the store holds it, so it is never lost on the way.
  out->key = keyInProfile;
  if (plat::SUCCEEDED(plat::StoreSecret(kCoverSecretName, keyInProfile))) {
    // The first profile scope has ended by now, so the profile is opened again. The null value
    // removes the entry, and the next load then takes the key from the secret store.
    WithCoverProfile([](plat::AppProfile& p) { p.WriteProfileString(kCoverSection, kCoverSigningKeyKey, nullptr); });
  } else {
    qCWarning(lcApi, "the cover service key stays in the profile: the secret store refused it");
  }
}

// Without `loaded` everything counts as changed. Host and key id are written even when the secret
// store refuses the key, so a failure returned here concerns the key alone.
plat::HRESULT SaveCoverServiceAccount(const CoverServiceAccount& account, const CoverServiceAccount* loaded) {
  const bool keyChanged = !loaded || account.key != loaded->key;
  // An empty key deletes it.
  const plat::HRESULT stored = keyChanged ? plat::StoreSecret(kCoverSecretName, account.key) : plat::S_OK;
  WithCoverProfile([&](plat::AppProfile& p) {
    if (!loaded || account.host != loaded->host) p.WriteProfileString(kCoverSection, kCoverHostKey, account.host.c_str());
    if (!loaded || account.keyId != loaded->keyId)
      p.WriteProfileString(kCoverSection, kCoverKeyIdKey, account.keyId.c_str());
    // The clear copy goes only after the store accepted the new key. It has to go then, because
    // LoadCoverServiceAccount would otherwise prefer it to the key just saved.
    if (keyChanged && plat::SUCCEEDED(stored)) p.WriteProfileString(kCoverSection, kCoverSigningKeyKey, nullptr);
  });
  return plat::SUCCEEDED(stored) ? plat::S_OK : stored;
}

// --- Stores --------------------------------------------------------------------------------------
int GetCoverStores(const CoverStore** out) {
  // Hands out the static table itself: the caller must not free it. The count comes back even when
  // `out` is null.
  if (out) *out = kStores;
  return kStoreCount;
}
int GetCoverStoreCount() { return kStoreCount; }
plat::BOOL IsValidCoverStore(int index) { return index >= 0 && index < kStoreCount; }
void GetCoverStoreName(int index, std::string* out) {
  if (!out) return;
  // Cleared first, so an invalid index yields an empty name and not the caller's old text.
  out->clear();
  if (IsValidCoverStore(index)) *out = plat::LoadString(kStores[index].nameId);
}
plat::DWORD GetCoverStoreHash(int index) {
  // The hash is taken from the store's name in kStores, not from the account's host, so renaming
  // an entry would change the storeHash given to lookups. An invalid index gives 0.
  return IsValidCoverStore(index) ? HashCoverHost(kStores[index].storeHost) : 0;
}
plat::DWORD HashCoverHost(const char* host) { return HashFieldName(host); }

// --- Words ---------------------------------------------------------------------------------------
void BuildCoverKeywords(const char* artist, const char* keywords, const char* title, plat::UINT codePage,
                        std::string* out) {
  if (!out) return;
  out->clear();
  // At most 5 + 5 + 6 = 16 words, in this order. "The Beatles" with the title "Abbey Road
  // (Remastered)" gives "Beatles Abbey Road". A word that occurs in two of the texts is repeated.
  AddKeywordWords(out, artist, 5, codePage);
  AddKeywordWords(out, keywords, 5, codePage);
  AddKeywordWords(out, title, 6, codePage);
}

void SplitTitleWords(const char* text, plat::UINT codePage, std::vector<std::string>* out) {
  if (!out) return;
  out->clear();
  // Brackets do not end the text here, so "Abbey Road (Remastered)" gives all three words. The
  // result serves for comparing titles, where an extra word does no harm.
  ForEachWord(text, codePage, false, [&](const std::string& word) -> int {
    if (QString::fromStdString(word).compare(QLatin1String("the"), Qt::CaseInsensitive) == 0) return 0;
    out->push_back(word);
    return 1;
  });
}

bool WordListsMeet(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // An empty list meets everything, so a missing title on either side rejects no item. Otherwise
  // one shared word is enough: "Abbey Road" meets "road songs".
  if (a.empty() || b.empty()) return true;
  for (const std::string& x : a) {
    const QString qx = QString::fromStdString(x);
    for (const std::string& y : b)
      if (qx.compare(QString::fromStdString(y), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// --- Requests ------------------------------------------------------------------------------------
std::unique_ptr<CoverRequest> NewCoverRequest(const CoverServiceAccount& account, std::time_t now) {
  auto request = std::make_unique<CoverRequest>();
  bool secure = true;
  // A host that is refused is not reported here; FetchCoverAndReview tests it before building a
  // request. The scheme is dropped and worked out again in SignCoverRequest.
  SplitAccountHost(account.host, &secure, &request->host);
  // Values enter params already escaped, because Query joins them untouched for both the signature
  // and the URL. Escaping later in only one of the two would make them differ.
  request->params["AWSAccessKeyId"] = vlmimg::UrlEncode(account.keyId);
  request->params["AssociateTag"] = kCoverAssociateTag;
  request->params["Version"] = kCoverApiVersion;
  request->params["Service"] = "AWSECommerceService";
  request->params["Timestamp"] = Timestamp(now);
  return request;
}

std::unique_ptr<CoverRequest> BuildItemSearchByKeywords(const char* keywords, plat::BOOL classical,
                                                        const CoverServiceAccount& account, int page,
                                                        const char* responseGroups, std::time_t now) {
  auto request = NewCoverRequest(account, now);
  request->params["SearchIndex"] = classical ? "Classical" : "Music";
  request->params["Keywords"] = vlmimg::UrlEncode(std::string(keywords ? keywords : ""));
  request->SetIntParam("ItemPage", page);
  request->params["Operation"] = "ItemSearch";
  // Without groups the parameter is left out altogether instead of being sent empty.
  if (responseGroups && *responseGroups) request->params["ResponseGroup"] = EscapeGroups(responseGroups);
  return request;
}

std::unique_ptr<CoverRequest> BuildItemSearchByArtist(const char* artist, plat::BOOL classical,
                                                      const CoverServiceAccount& account, int page,
                                                      const char* responseGroups, std::time_t now) {
  auto request = NewCoverRequest(account, now);
  request->params["Operation"] = "ItemSearch";
  request->params["SearchIndex"] = classical ? "Classical" : "Music";
  // Searches by artist alone; apart from this parameter the request equals the keyword search.
  request->params["Artist"] = vlmimg::UrlEncode(std::string(artist ? artist : ""));
  request->SetIntParam("ItemPage", page);
  if (responseGroups && *responseGroups) request->params["ResponseGroup"] = EscapeGroups(responseGroups);
  return request;
}

std::unique_ptr<CoverRequest> BuildItemLookupByUpc(const char* upc, plat::BOOL classical,
                                                   const CoverServiceAccount& account, const char* responseGroups,
                                                   std::time_t now) {
  auto request = NewCoverRequest(account, now);
  request->params["Operation"] = "ItemLookup";
  request->params["SearchIndex"] = classical ? "Classical" : "Music";
  // Tells the service that ItemId holds a UPC bar code and not the service's own id.
  request->params["IdType"] = "UPC";
  request->params["ItemId"] = vlmimg::UrlEncode(std::string(upc ? upc : ""));
  if (responseGroups && *responseGroups) request->params["ResponseGroup"] = EscapeGroups(responseGroups);
  return request;
}

// Takes the service's own item id, such as FetchCoverAndReview leaves in itemId. Unlike the UPC
// lookup it sends neither IdType nor SearchIndex, hence no `classical` argument.
std::unique_ptr<CoverRequest> BuildItemLookupById(const char* itemId, const CoverServiceAccount& account,
                                                  const char* responseGroups, std::time_t now) {
  auto request = NewCoverRequest(account, now);
  request->params["Operation"] = "ItemLookup";
  request->params["ItemId"] = vlmimg::UrlEncode(std::string(itemId ? itemId : ""));
  if (responseGroups && *responseGroups) request->params["ResponseGroup"] = EscapeGroups(responseGroups);
  return request;
}

namespace {
std::string Query(const CoverRequest& request) {
  // std::map<std::string> orders by char_traits<char>::compare, which compares as unsigned char.
  std::string query;
  // The order is by byte value, capitals before small letters, so "AWSAccessKeyId" comes before
  // "AssociateTag". The order in which the builders set parameters has no effect.
  for (const auto& [name, value] : request.params) {
    if (!query.empty()) query += '&';
    query += name + "=" + value;
  }
  return query;
}
}  // namespace

std::string CoverStringToSign(const CoverRequest& request) {
  // Verb, host, path and query must be exactly what is sent: the verb is set in FillRequest and
  // the path is repeated in SignCoverRequest, so a change to one needs the other.
  return "GET\n" + request.host + "\n/onca/xml\n" + Query(request);
}

std::string SignCoverRequest(const CoverRequest& request, const CoverServiceAccount& account) {
  std::string signature = vlmimg::SignRequest(account.key, CoverStringToSign(request).c_str());
  // The signer ends its Base64 text with a line feed; it is no part of the signature.
  while (!signature.empty() && (signature.back() == '\n' || signature.back() == '\r')) signature.pop_back();
  std::string escaped;
  // Besides letters and digits Base64 uses only these three characters: "a+b/c=" becomes
  // "a%2Bb%2Fc%3D".
  for (char c : signature) {
    if (c == '+') escaped += "%2B";
    else if (c == '=') escaped += "%3D";
    else if (c == '/') escaped += "%2F";
    else escaped += c;
  }
  bool secure = true;
  std::string authority;
  // Split once more only for the scheme. The URL below takes request.host, the very text that was
  // signed, and adds the signature after the signed query.
  SplitAccountHost(account.host, &secure, &authority);
  return std::string(secure ? "https://" : "http://") + request.host + "/onca/xml?" + Query(request) +
         "&Signature=" + escaped;
}

// --- The lookup ----------------------------------------------------------------------------------
CCoverLookup::CCoverLookup() { LoadCoverServiceAccount(&account); }

CCoverLookup::CCoverLookup(CRecordRef* record, const CoverSearchSettings* s, const HttpClientSettings* n,
                           plat::HWND w, plat::UINT cp) {
  if (record) {
    record->GetText(&artist, kFieldArtistCode, 0, "");
    record->GetText(&title, kFieldTitleCode, 0, "");
  }
  LoadCoverServiceAccount(&account);
  SetOptions(s, n, w, cp);
}

void CCoverLookup::SetOptions(const CoverSearchSettings* s, const HttpClientSettings* n, plat::HWND w,
                              plat::UINT cp) {
  // Null settings or network options keep the present ones, while window and code page are always
  // replaced.
  if (s) settings = *s;
  if (n) network = *n;
  window = w;
  codePage = cp;
  // These two describe a picture that was found; 0 means none yet, as a successful lookup sets
  // coverSize to 1, 2 or 3.
  storeHash = 0;
  coverSize = 0;
}

StatusSink::~StatusSink() = default;

void StatusSink::Report(const char* text) {
  if (!window || !text) return;
  // A posted message is read after this call has returned, when the text may be gone, so it needs
  // a copy; sending waits for the receiver. The `message` member is used only for sending.
  if (post) {
    // A heap copy the receiver frees (freed here when the post fails).
    PostProgressStatus(window, text);
  } else {
    // Sent: the text stays ours, so it goes as wParam, the form the receiver never frees.
    plat::SendMessage(window, message, reinterpret_cast<plat::WPARAM>(text), 0);
  }
}

std::string CoverTempFolder() {
  static std::mutex mutex;
  static std::string folder;
  // Held over both the check and the creation, so lookups running at the same time share one
  // folder instead of each making its own.
  const std::lock_guard<std::mutex> lock(mutex);
  // Filled by lstat, which does not follow links: a symbolic link put in the folder's place fails
  // the directory test. A folder that was deleted or opened to other users is replaced by a new
  // one.
  struct stat st{};
  // Reused only while it is still our own private folder.
  if (!folder.empty() && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) == 0)
    return folder;
  folder.clear();
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "vlm-covers-XXXXXX").string();
  if (::mkdtemp(pattern.data())) folder = pattern;  // mkdtemp makes it 0700
  return folder;
}

// Sends one search and walks its items in order until one yields what the settings ask for. An
// item whose picture fails to download, decode or be stored only leads on to the next. The try
// block spans the whole body, so exceptions leave as an HRESULT.
plat::HRESULT FetchCoverAndReview(CCoverLookup* lookup, std::string* transcript, StatusSink* sink) try {
  if (!lookup) return plat::E_INVALIDARG;
  std::string scratch;
  if (!transcript) transcript = &scratch;
  const CCoverLookup& l = *lookup;
  bool secureHost = true;
  std::string authority;
  // Checked before anything is sent, and reported both to the window and in the transcript.
  if (!l.account.Complete()) {
    const std::string text = plat::LoadString(IDS_COVER_NO_ACCOUNT);
    if (sink) sink->Report(text.c_str());
    AppendTranscript(transcript, (text + "\r\n").c_str(), 0);
    return COVER_E_NO_ACCOUNT;
  }
  if (!SplitAccountHost(l.account.host, &secureHost, &authority)) return COVER_E_BAD_HOST;

  std::string keywords;
  BuildCoverKeywords(l.artist.c_str(), l.keywords.c_str(), l.title.c_str(), l.codePage, &keywords);
  if (keywords.empty()) return plat::E_FAIL;

  std::string groups = "ItemAttributes,Tracks";
  // autoQuery decides on pictures and getDescriptions on reviews; the service is asked only for
  // what is wanted.
  if (l.settings.autoQuery) groups += ",Images";
  if (l.settings.getDescriptions) groups += ",EditorialReview";
  // A clock set by the caller fixes the Timestamp, and with it the signature, which makes the URL
  // repeatable.
  const std::time_t now = l.clock ? l.clock() : std::time(nullptr);
  std::string url;
  {
    const auto request = BuildItemSearchByKeywords(keywords.c_str(), l.classical, l.account, 1, groups.c_str(), now);
    url = SignCoverRequest(*request, l.account);
  }
  if (sink) sink->Report(plat::LoadString(l.settings.autoQuery ? IDS_COVER_WANTED : IDS_COVER_REVIEW_ONLY).c_str());

  WebUrlParts searchUrl;
  if (!SplitWebUrl(url.c_str(), &searchUrl)) return plat::E_FAIL;
  std::string body;
  {
    Exchange search;
    FillRequest(&search, l, searchUrl);
    if (!Send(&search, transcript) || !search.request.responseBody) return plat::E_FAIL;
    // Copied by length, because the buffer is freed with the exchange at the end of this block.
    body.assign(search.request.responseBody, search.request.responseLength);
  }

  CCoverXmlReader reader;
  reader.SetCodePage(l.codePage);
  plat::XmlDocument document;
  if (const plat::HRESULT hr = reader.LoadXmlDocument(body.c_str(), &document); plat::FAILED(hr)) return hr;
  const plat::XmlNode top = document.DocumentElement();
  // A well-formed answer with another top element, such as an error report, ends the lookup here.
  if (!top || top.LocalName() != "ItemSearchResponse") return plat::E_FAIL;
  reader.SetNamespace(top.NamespaceUri());
  // Told to the document as well as to the reader: the items are selected through the document,
  // their fields through the reader.
  if (!document.SetSelectionNamespaces(top.NamespaceUri().empty() ? std::string()
                                                                  : "xmlns:z=\"" + top.NamespaceUri() + "\""))
    return plat::E_FAIL;
  // Without a namespace the answer's names are selected without a prefix.
  const bool prefixed = !top.NamespaceUri().empty();
  auto xp = [&](const char* path) {
    std::string s = path;
    if (!prefixed) {
      std::string out;
      for (std::size_t i = 0; i < s.size(); ++i) {
        // Skips two characters, one here and one by the loop's own step, so "z:Items/z:Item"
        // becomes "Items/Item".
        if (s.compare(i, 2, "z:") == 0) { ++i; continue; }
        out += s[i];
      }
      s = out;
    }
    return plat::Utf8ToUtf16(s);
  };

  std::vector<std::string> albumWords;
  SplitTitleWords(l.title.c_str(), l.codePage, &albumWords);
  const char* imagePath = l.settings.coverSize == 1   ? "z:MediumImage/z:URL"
                          : l.settings.coverSize == 2 ? "z:SmallImage/z:URL"
                                                      : "z:LargeImage/z:URL";
  const std::u16string imageXp = xp(imagePath), idXp = xp("z:ASIN"),
                       reviewXp = xp("z:EditorialReviews/z:EditorialReview/z:Content"),
                       titleXp = xp("z:ItemAttributes/z:Title");
  bool reportedDownload = false;
  plat::HRESULT result = plat::E_FAIL;
  const std::u16string itemsXp = xp("/z:ItemSearchResponse/z:Items/z:Item");
  for (const plat::XmlNode& item : document.SelectNodes(plat::Utf16ToUtf8(itemsXp))) {
    std::string itemTitle;
    reader.SelectNodeText(item, titleXp.c_str(), &itemTitle);
    std::vector<std::string> itemWords;
    SplitTitleWords(itemTitle.c_str(), l.codePage, &itemWords);
    // Drops hits that share no word with the wanted title, since the search also matches on artist
    // and other keywords.
    if (!WordListsMeet(itemWords, albumWords)) continue;

    // Each item stands alone: nothing of an earlier item carries over to this one.
    std::string imageUrl, itemId, reviewHtml;
    reader.SelectNodeText(item, imageXp.c_str(), &imageUrl);
    reader.SelectNodeText(item, idXp.c_str(), &itemId);
    if (l.settings.getDescriptions) reader.SelectNodeText(item, reviewXp.c_str(), &reviewHtml);

    // With pictures off, the first matching item that has a review ends the search without a
    // download. With both options off no item can succeed and the result is E_FAIL.
    if (!l.settings.autoQuery) {
      if (l.settings.getDescriptions && !reviewHtml.empty()) {
        HtmlToText(reviewHtml.c_str(), &lookup->review);
        lookup->itemId = itemId;
        return plat::S_OK;
      }
      continue;
    }
    WebUrlParts image;
    if (imageUrl.empty() || itemId.empty() || !SplitWebUrl(imageUrl.c_str(), &image)) continue;
    if (!reportedDownload && sink) sink->Report(plat::LoadString(IDS_COVER_DOWNLOADING).c_str());
    // Set whether or not there is a sink; the message appears once even if several pictures are
    // tried.
    reportedDownload = true;

    Exchange download;
    FillRequest(&download, l, image);
    // Set after FillRequest, for the download only; the search request gets no such limit here.
    download.request.maxResponseBytes = kMaxCoverBytes;
    if (!Send(&download, transcript)) continue;
    const char* bytes = download.request.responseBody;
    const std::size_t length = download.request.responseLength;
    // Only a picture that really decodes as a JPEG is kept (the service's stand-in for a missing
    // cover is a GIF).
    if (!bytes || length < 4 || !DecodesAsJpeg(bytes, length)) continue;
    plat::HRESULT error = plat::S_OK;
    const std::string file = StoreCoverBytes(bytes, length, &error);
    if (file.empty()) {
      // Kept in place of the general E_FAIL, so if no later item succeeds the caller learns that
      // storing was the problem.
      result = error;
      lookup->coverFile.clear();
      continue;
    }
    lookup->coverFile = file;
    lookup->itemId = itemId;
    lookup->storeHash = l.settings.GetStoreHash();
    // One above the setting, leaving 0 for "no picture": large is 1, medium 2 and small 3.
    lookup->coverSize = l.settings.coverSize + 1;
    if (!reviewHtml.empty()) HtmlToText(reviewHtml.c_str(), &lookup->review);
    return plat::S_OK;
  }
  return result;
} catch (...) {
  return ExceptionToHResult(std::current_exception());
}

plat::UINT CoverLookupThread(void* param) {
  WorkerBlockRef block(param);
  std::unique_ptr<CCoverLookup> own;
  std::unique_ptr<StatusSink> sink;
  {
    // Held only to copy the input. The lookup then works on its own copy, so the lock is free
    // during the network exchanges.
    plat::CriticalSectionGuard lock(block->lock);
    auto* request = static_cast<CoverLookupRequest*>(block->request);
    if (!request || !request->lookup) return 0;
    own = std::make_unique<CCoverLookup>(*request->lookup);
    // Posts its status texts, so the worker does not wait for the window to handle them.
    sink = std::make_unique<StatusSink>(block->window, VLM_MSG_PROGRESS_STATUS, plat::TRUE);
  }
  std::string transcript;
  const plat::HRESULT hr = FetchCoverAndReview(own.get(), &transcript, sink.get());
  {
    plat::CriticalSectionGuard lock(block->lock);
    // Read afresh from the block, because it may have become null while the lock was free; the
    // results are then dropped.
    if (auto* request = static_cast<CoverLookupRequest*>(block->request)) {
      request->result = hr;
      if (request->lookup) request->lookup->CopyFrom(*own);
      request->transcript = std::move(transcript);
    }
  }
  return 0;
}

}  // namespace vlmapi
