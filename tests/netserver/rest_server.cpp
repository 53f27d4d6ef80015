/*
 * Plays a signed item search and a picture host for a client under test, and keeps a record of
 * what was asked. Handle gets each HTTP request: a path under "/images/" is looked up among the
 * replies set by name, and other targets are judged as searches, recorded with their verdict and
 * answered with the set reply or a 403. The verdict rests on recomputing the signature through
 * Sign with the test's key. One mutex guards the replies and records that Handle shares with the
 * setters and getters.
 */
#include "rest_server.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vlmtest {
namespace {

// Input characters are replaced one by one, so the ampersand of an entity just written is not
// escaped again. The double quote is covered because ItemSearchXml puts the namespace into a
// double-quoted attribute.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Gives 0 to 15, or -1 for a character that is no hex digit, which Unescape takes as a malformed
// escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent-decoding; false for a malformed escape.
bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A plus sign is copied as it is, not turned into a space as form decoding would do.
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    // Both digits must be there: "%4" has size 2, and 0 + 2 >= 2 fails it, while "%41" has size 3
    // and passes.
    if (i + 2 >= text.size()) return false;
    const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

}  // namespace

std::string ItemSearchXml(const std::vector<RestItem>& items, const std::string& ns) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ItemSearchResponse";
  if (!ns.empty()) xml += " xmlns=\"" + XmlEscape(ns) + "\"";
  // The total is the length of this list, so an empty list still gives a well-formed response,
  // with a total of 0.
  xml += "><Items><TotalResults>" + std::to_string(items.size()) + "</TotalResults>";
  for (const RestItem& item : items) {
    xml += "<Item>";
    if (!item.id.empty()) xml += "<ASIN>" + XmlEscape(item.id) + "</ASIN>";
    if (!item.imageUrl.empty()) {
      // An imageUrl ending in "cover" yields "cover-SmallImage" and so on, so pictures served
      // through SetImage need the suffixed names.
      for (const char* size : {"SmallImage", "MediumImage", "LargeImage"}) {
        // Each size names its own picture, so a test sees which one was fetched.
        xml += std::string("<") + size + "><URL>" + XmlEscape(item.imageUrl) + "-" + size + "</URL></" + size + ">";
      }
    }
    if (!item.title.empty()) xml += "<ItemAttributes><Title>" + XmlEscape(item.title) + "</Title></ItemAttributes>";
    if (!item.review.empty())
      xml += "<EditorialReviews><EditorialReview><Source>Editor</Source><Content>" + XmlEscape(item.review) +
             "</Content></EditorialReview></EditorialReviews>";
    xml += "</Item>";
  }
  xml += "</Items></ItemSearchResponse>\n";
  return xml;
}

std::string RestItemServer::Sign(const std::string& key, const std::string& text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), mac, &macLength);
  // Base64 writes 4 characters for each started group of 3 bytes, and EVP_EncodeBlock adds a
  // terminating zero, hence the + 1. The 32 bytes of SHA-256 give n = 44, which does not count
  // that zero.
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(b64, mac, static_cast<int>(macLength));
  return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

RestItemServer::RestItemServer(std::string keyId, std::string key)
    : keyId_(std::move(keyId)), key_(std::move(key)) {
  // Set before the server exists, because Handle may run as soon as there is one.
  searchReply_ = HttpReply::Text(ItemSearchXml({}, "urn:test:items:2011-08-01"), "text/xml");
  server_ = std::make_unique<HttpTestServer>([this](const HttpReceived& r) { return Handle(r); });
}

// The handler holds a bare this, so the server goes before the mutex, replies and records that
// Handle uses.
RestItemServer::~RestItemServer() { server_.reset(); }

void RestItemServer::SetSearchReply(HttpReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  searchReply_ = std::move(reply);
}

void RestItemServer::SetImage(const std::string& name, HttpReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  images_[name] = std::move(reply);
}

std::string RestItemServer::ImageUrl(const std::string& name) const { return server_->BaseUrl() + "/images/" + name; }
std::string RestItemServer::Host() const { return "127.0.0.1:" + std::to_string(server_->port()); }
std::uint16_t RestItemServer::port() const { return server_->port(); }

std::vector<RestSearch> RestItemServer::searches() const {
  // The copy is made under the lock, so the caller can walk it while Handle appends further
  // searches.
  std::lock_guard<std::mutex> lock(mutex_);
  return searches_;
}

const StallRecord& RestItemServer::stalls() const { return server_->stalls(); }

std::vector<std::string> RestItemServer::imageRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return imageRequests_;
}

HttpReply RestItemServer::Handle(const HttpReceived& request) {
  const std::string& target = request.target;
  if (target.rfind("/images/", 0) == 0) {
    // 8 is the length of "/images/". The rest of the target is the key as received, without
    // unescaping. It is noted before the lookup, so names with no picture are listed too.
    const std::string name = target.substr(8);
    std::lock_guard<std::mutex> lock(mutex_);
    imageRequests_.push_back(name);
    const auto it = images_.find(name);
    if (it == images_.end()) return HttpReply::Text("no such picture");
    return it->second;
  }
  RestSearch search;
  search.target = target;
  const std::string prefix = "/onca/xml?";
  // The signature has to come last: what follows the last "&Signature=" counts as its value, so a
  // parameter placed after it spoils the comparison.
  const std::size_t sigAt = target.rfind("&Signature=");
  if (target.rfind(prefix, 0) != 0 || sigAt == std::string::npos) {
    search.why = "not a signed request";
  } else {
    // The canonical query is rebuilt here from the pairs, sorted by name as bytes, rather than
    // taken over from the client: an unsorted or repeated query must fail.
    const std::string query = target.substr(prefix.size(), sigAt - prefix.size());
    std::map<std::string, std::string> params;
    bool repeated = false;
    std::size_t start = 0;
    // For "a=1&b=2" (size 7) start goes 0, 4, 8. The <= lets a trailing "&" give one more, empty
    // pair, which makes the canonical text differ from the query.
    while (start <= query.size()) {
      const std::size_t end = std::min(query.find('&', start), query.size());
      const std::string pair = query.substr(start, end - start);
      const std::size_t eq = pair.find('=');
      // Without "=" eq is npos and the whole pair is the name. The canonical text then has
      // "name=", which differs from what was sent, so the request is refused.
      const std::string name = pair.substr(0, eq);
      if (!params.emplace(name, eq == std::string::npos ? "" : pair.substr(eq + 1)).second) repeated = true;
      start = end + 1;
    }
    std::string canonical;
    for (const auto& [name, value] : params) canonical += (canonical.empty() ? "" : "&") + name + "=" + value;
    // Copied before the checks below, since params[...] adds an empty entry for a name that was
    // not sent.
    search.params = params;
    std::string sent;
    const std::string expected = Sign(key_, "GET\n" + request.Header("Host") + "\n/onca/xml\n" + canonical);
    // The first failing check gives the reason. The signature comes last because expected is
    // computed over the canonical text, which by then is known to equal the query; 11 is the
    // length of "&Signature=".
    if (repeated) search.why = "a parameter is repeated";
    else if (canonical != query) search.why = "parameters not in byte order";
    else if (params["AWSAccessKeyId"] != keyId_) search.why = "unknown key id";
    else if (params["Timestamp"].empty()) search.why = "no timestamp";
    else if (!Unescape(target.substr(sigAt + 11), &sent)) search.why = "malformed signature escape";
    else if (sent != expected) search.why = "signature mismatch: got " + sent + " want " + expected;
    else search.signatureOk = true;
  }
  // The judging above works on locals and on the key fields, which stay as constructed, so the
  // lock is needed from here on. Refused searches are recorded as well.
  std::lock_guard<std::mutex> lock(mutex_);
  searches_.push_back(search);
  if (!search.signatureOk) {
    HttpReply refused = HttpReply::Text("<Error><Code>SignatureDoesNotMatch</Code></Error>", "text/xml");
    refused.status = 403;
    return refused;
  }
  return searchReply_;
}

}  // namespace vlmtest
