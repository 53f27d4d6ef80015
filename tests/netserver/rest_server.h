#pragma once
// A signed-REST item server for the cover lookup's tests: it answers keyword searches at
// "/onca/xml" with item XML only when the request's signature is right (HMAC-SHA256 over
// "GET\n<Host>\n/onca/xml\n<query without the signature>", keyed with the test's key, Base64),
// and serves pictures at "/images/<name>" from replies the test sets (any fault mode).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net_server.h"

namespace vlmtest {

struct RestItem {
  std::string title;     // empty: no title element
  std::string id;        // empty: no ASIN element
  std::string imageUrl;  // of the size the lookup asks for; empty: no image elements
  std::string review;    // HTML; empty: no review element
};

// The answer to a search: ItemSearchResponse in the namespace given (empty: none).
std::string ItemSearchXml(const std::vector<RestItem>& items, const std::string& ns);

// The verdict on one search request.
struct RestSearch {
  std::string target;
  std::map<std::string, std::string> params;  // as sent (still escaped), without Signature
  bool signatureOk = false;
  std::string why;  // why it was refused
};

class RestItemServer {
 public:
  RestItemServer(std::string keyId, std::string key);
  ~RestItemServer();
  RestItemServer(const RestItemServer&) = delete;
  RestItemServer& operator=(const RestItemServer&) = delete;

  // What a correctly signed search answers (default: an empty item list).
  void SetSearchReply(HttpReply reply);
  void SetImage(const std::string& name, HttpReply reply);
  std::string ImageUrl(const std::string& name) const;  // "http://127.0.0.1:<port>/images/<name>"
  std::string Host() const;                             // "127.0.0.1:<port>"
  std::uint16_t port() const;

  std::vector<RestSearch> searches() const;
  std::vector<std::string> imageRequests() const;  // names asked for, in order
  const StallRecord& stalls() const;                // how replies with HttpFault::Stall ended

  // The signature as this server computes it (Base64, unescaped).
  static std::string Sign(const std::string& key, const std::string& text);

 private:
  HttpReply Handle(const HttpReceived& request);

  std::string keyId_, key_;
  mutable std::mutex mutex_;
  HttpReply searchReply_;
  std::map<std::string, HttpReply> images_;
  std::vector<RestSearch> searches_;
  std::vector<std::string> imageRequests_;
  std::unique_ptr<HttpTestServer> server_;
};

}  // namespace vlmtest
