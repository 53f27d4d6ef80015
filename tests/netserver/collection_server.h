#pragma once
// A scripted collection service on 127.0.0.1 (ephemeral port, HTTP or HTTPS, concurrent
// connections) for the tests of the collection-service client.
//
// It answers:
//   GET  /peek?...            play and rating reports: recorded (query decoded), empty 200 reply
//   POST /xml  (text/xml)     request envelopes: "list", "put", and any other command
//   POST /xml  (multipart)    an envelope in part "req" plus cover parts ("cover")
// Every envelope is parsed with libxml2 and every multipart body is taken apart by the rules of
// multipart/form-data; what fails a check is recorded in problems() (and answered with an Error
// envelope), so a test can assert that the client never sent anything malformed.
//
// An in-memory album store makes it a service a synchronisation can run against: "put" adds or
// replaces the albums of every section of its Collection document except "Deleted", whose albums
// it removes; "list" answers the store; "cover" checks each Cover line's MD5 against its part and
// keeps the hash on the album.
//
// Fault modes answer every /xml request (not /peek) from the moment they are set until cleared.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net_server.h"

namespace vlmtest {

enum class CollectionFault {
  None,
  ErrorCode,     // <Envelope><Error><Code>n</Code><Description/></Error></Envelope>
  ErrorText,     // an Error with a Description
  MalformedXml,  // a reply that is not well-formed
  HttpStatus,    // HTTP 500 with an empty body
  Stall,         // read the request, never answer
  Reset,         // headers and half the reply, then a reset
  Oversized,     // a well-formed reply of `oversizedBytes`
};

struct CollectionFaultSpec {
  CollectionFault fault = CollectionFault::None;
  int code = 17;
  std::string description;
  std::size_t oversizedBytes = 20u * 1024u * 1024u;
};

struct StoredAlbum {
  std::string id;
  std::uint32_t modified = 0;
  std::uint32_t played = 0;
  std::uint32_t rated = 0;
  std::string coverHash;  // 32 hex digits once a cover was received
  std::string element;    // the Album element as last received (serialized by libxml2)
};

struct ReceivedCover {
  std::string attachment;  // "file1", ...
  std::string hash;        // as the Cover line gave it
  std::string albumId;
  std::string bytes;       // the part's content
  bool hashMatches = false;
};

struct ReceivedEnvelope {
  std::string command;
  std::vector<std::pair<std::string, std::string>> params;  // decoded text
  std::string envelope;  // the text as received
  bool wellFormed = false;
  bool multipart = false;
  std::vector<ReceivedCover> covers;
  std::string payloadDocument;  // "put": the Collection element, serialized (empty otherwise)
};

class CollectionTestServer {
 public:
  CollectionTestServer();
  explicit CollectionTestServer(TlsIdentity tls);  // HTTPS
  ~CollectionTestServer();
  CollectionTestServer(const CollectionTestServer&) = delete;
  CollectionTestServer& operator=(const CollectionTestServer&) = delete;

  std::uint16_t port() const;
  std::string Host() const;  // "127.0.0.1:<port>"
  std::string CertificatePem() const;
  int failedHandshakes() const;  // HTTPS: clients that gave up the handshake

  void SetFault(CollectionFaultSpec spec);
  void ClearFault() { SetFault({}); }
  // Parameters that every successful reply carries in Response/Params.
  void SetReplyParams(std::vector<std::pair<std::string, std::string>> params);

  // While the gate is closed, /peek requests are recorded on arrival and then held unanswered
  // (at most 20 s) until it opens: a reporter can be caught in the middle of a request.
  void SetPeekGate(bool closed);
  int peeksArrived() const;

  // The store.
  void PutAlbum(StoredAlbum album);
  std::map<std::string, StoredAlbum> Albums() const;
  std::vector<std::string> AlbumIds() const;  // sorted

  std::vector<ReceivedEnvelope> envelopes() const;
  std::vector<std::map<std::string, std::string>> peeks() const;  // decoded queries of /peek
  std::vector<std::string> peekTargets() const;                   // as sent
  std::vector<HttpReceived> requests() const;
  // Every check that failed: malformed envelopes or payloads, broken multipart bodies, hashes that
  // do not match their parts. Empty when the client sent only sound requests.
  std::vector<std::string> problems() const;

  // The reply body of a "list" for the store.
  std::string ListReply() const;

 private:
  HttpReply Handle(const HttpReceived& request);
  HttpReply HandleEnvelope(const std::string& envelope, bool multipart, std::vector<ReceivedCover> covers);
  HttpReply FaultReply(const CollectionFaultSpec& spec) const;
  std::string OkReply(const std::string& payload) const;
  void Problem(std::string what);

  mutable std::mutex mutex_;
  CollectionFaultSpec fault_;
  std::vector<std::pair<std::string, std::string>> replyParams_;
  std::map<std::string, StoredAlbum> albums_;
  std::vector<ReceivedEnvelope> envelopes_;
  std::vector<std::map<std::string, std::string>> peeks_;
  std::vector<std::string> peekTargets_;
  std::vector<std::string> problems_;
  std::condition_variable gateOpened_;
  bool gateClosed_ = false;
  std::unique_ptr<HttpTestServer> server_;
};

// Checks that bytes are well-formed XML (libxml2, no network, no entities); the parser's message
// in *why when not.
bool IsWellFormedXml(const std::string& bytes, std::string* why = nullptr);
// Lower-case hex MD5 of the bytes (OpenSSL).
std::string Md5Hex(const std::string& bytes);

}  // namespace vlmtest
