// The scripted collection service.
#include "collection_server.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vlmtest {

namespace {

// --- libxml2 helpers --------------------------------------------------------------------------

struct DocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// The last error is cleared first so that the message read after a failure belongs to this call.
// On failure the returned pointer is null and *why, when given, holds the parser's text; on
// success *why is left alone. The parse options keep libxml2 from fetching over the network and
// from printing to stderr, while the error itself can still be read.
DocPtr Parse(const std::string& bytes, std::string* why) {
  xmlResetLastError();
  xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "received.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc && why) {
    const xmlError* error = xmlGetLastError();
    *why = error && error->message ? error->message : "not XML";
    while (!why->empty() && why->back() == '\n') why->pop_back();
  }
  return DocPtr(doc);
}

// Accepts a null node and answers false. The name is compared without any namespace prefix, and
// case counts.
bool IsElement(const xmlNode* node, const char* name) {
  return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Finds the first direct child of that name, not deeper descendants. A null parent gives null, so
// lookups can be nested, as in Child(Child(request, "Payload"), "Collection"), with one check at
// the end.
xmlNode* Child(xmlNode* parent, const char* name) {
  if (!parent) return nullptr;
  for (xmlNode* child = parent->children; child; child = child->next)
    if (IsElement(child, name)) return child;
  return nullptr;
}

std::vector<xmlNode*> Children(xmlNode* parent, const char* name) {
  std::vector<xmlNode*> out;
  if (!parent) return out;
  for (xmlNode* child = parent->children; child; child = child->next)
    if (IsElement(child, name)) out.push_back(child);
  return out;
}

// Joins the text of the node and all its descendants, with entities resolved. A missing node and
// an empty element both give an empty string, so a caller that must tell them apart has to test
// the node. libxml2 hands out a copy, which is freed here.
std::string Text(xmlNode* node) {
  if (!node) return {};
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

// An absent attribute and an empty one look the same to the caller: both give an empty string.
std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* value = node ? xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)) : nullptr;
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

std::string Serialize(xmlDoc* doc, xmlNode* node) {
  xmlBuffer* buffer = xmlBufferCreate();
  // Level 0 and format 0 add no indentation, so whitespace between elements stays as the client
  // sent it.
  xmlNodeDump(buffer, doc, node, 0, 0);
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
  xmlBufferFree(buffer);
  return text;
}

// Reads the form that Hex8 writes: "0000001F" gives 31. Empty text, and text that does not begin
// with a hex number, gives 0, so a missing timestamp attribute counts as 0.
std::uint32_t Hex(const std::string& text) {
  return text.empty() ? 0 : static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// Works for element text and for attribute values in double quotes, the two places the replies use
// it; an apostrophe needs no escape in either. Going through the input once keeps the inserted
// ampersands from being escaped again: a<b becomes a&lt;b.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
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

std::string Hex8(std::uint32_t value) {
  // Eight digits and the terminating zero; a 32-bit value cannot need more.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// --- /peek queries ------------------------------------------------------------------------------

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present, otherwise the percent sign is kept as a plain character.
    // "%41+b" becomes "A b": the escape at index 0 fits since 0 + 2 < 5, and the loop goes on at
    // the plus sign. "%4" stays "%4", since 0 + 2 is not below 2.
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string hex(text.substr(i + 1, 2));
      out += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits at '&' and '=' before decoding, so an encoded separator stays part of its value:
// "/peek?a=1&b=x%26y" gives a = "1" and b = "x&y". A repeated key keeps its last value, a key
// without '=' maps to an empty string, and a target without '?' gives an empty map.
std::map<std::string, std::string> DecodeQuery(const std::string& target) {
  std::map<std::string, std::string> out;
  const auto query = target.find('?');
  if (query == std::string::npos) return out;
  std::string_view rest(target);
  rest.remove_prefix(query + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    // Without a further '&', amp is npos and substr takes all that is left; the loop then ends at
    // the break below.
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    out[PercentDecode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

// --- multipart/form-data ------------------------------------------------------------------------

struct Part {
  std::string name;
  std::string contentType;
  std::string content;
};

// The result has the same length as the input, byte for byte. Handle relies on this when it finds
// an offset in the lowered header and cuts the original at it. The unsigned parameter keeps bytes
// above 127 from reaching tolower as negative numbers.
std::string LowerCopy(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The value of `key="..."` in a header line.
std::string QuotedParameter(const std::string& line, const std::string& key) {
  const auto at = line.find(key + "=\"");
  if (at == std::string::npos) return {};
  // The 2 skips the equals sign and the opening quote. A missing closing quote gives an empty
  // string, which SplitMultipart then rejects as a part without a name.
  const auto start = at + key.size() + 2;
  const auto end = line.find('"', start);
  return end == std::string::npos ? std::string() : line.substr(start, end - start);
}

// False with *why for a body that does not follow the form's rules.
bool SplitMultipart(const std::string& body, const std::string& boundary, std::vector<Part>* parts, std::string* why) {
  // With the boundary "X", parts are introduced by "--X" and the body ends with "--X--".
  const std::string open = "--" + boundary;
  if (!body.starts_with(open)) {
    *why = "the body does not start with the boundary";
    return false;
  }
  // At the head of the loop, `at` stands just behind a boundary and is at most body.size(), so the
  // compare calls below cannot throw.
  std::size_t at = open.size();
  for (;;) {
    if (body.compare(at, 2, "--") == 0) {
      // Counts the two closing dashes plus at most two more bytes, which leaves room for a final
      // CR LF.
      if (body.size() - at > 4) {
        *why = "bytes after the closing boundary";
        return false;
      }
      return true;
    }
    // A bare LF is accepted as well as CR LF, here and in the header lines.
    if (body.compare(at, 1, "\n") == 0) {
      at += 1;
    } else if (body.compare(at, 2, "\r\n") == 0) {
      at += 2;
    } else {
      *why = "no line end after a boundary";
      return false;
    }
    Part part;
    // Headers up to the blank line.
    for (;;) {
      const auto end = body.find('\n', at);
      if (end == std::string::npos) {
        *why = "a part's headers do not end";
        return false;
      }
      std::string line = body.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Moved past the line before the blank-line test, so that after the break `at` is the first
      // byte of the content.
      at = end + 1;
      if (line.empty()) break;
      // The lowered copy serves only to recognise the header. Values are cut from the original
      // line, since part names are compared with case. Headers other than these two are skipped.
      const std::string lower = LowerCopy(line);
      if (lower.starts_with("content-disposition:")) {
        if (lower.find("form-data") == std::string::npos) {
          *why = "a part that is not form data: " + line;
          return false;
        }
        part.name = QuotedParameter(line, "name");
      } else if (lower.starts_with("content-type:")) {
        // 13 is the length of "content-type:".
        part.contentType = line.substr(13);
        while (!part.contentType.empty() && part.contentType.front() == ' ') part.contentType.erase(0, 1);
      }
    }
    // The line feed in front is part of the search, so boundary text in the middle of a line of
    // content does not end the part.
    const auto next = body.find("\n" + open, at);
    if (next == std::string::npos) {
      *why = "a part without a closing boundary";
      return false;
    }
    std::size_t contentEnd = next;
    // The line end before a boundary belongs to the boundary, not to the content. In "AB\r\n--X"
    // with at = 0, next is 3 and the CR at 2 is dropped, leaving "AB". This matters for covers,
    // whose MD5 is taken over exactly these bytes. The first condition keeps an empty part from
    // looking back into its headers.
    if (contentEnd > at && body[contentEnd - 1] == '\r') --contentEnd;
    part.content = body.substr(at, contentEnd - at);
    if (part.name.empty()) {
      *why = "a part without a name";
      return false;
    }
    parts->push_back(std::move(part));
    // Steps over the line feed and the boundary, which restores the state the head of the loop
    // expects.
    at = next + 1 + open.size();
  }
}

}  // namespace

bool IsWellFormedXml(const std::string& bytes, std::string* why) { return Parse(bytes, why) != nullptr; }

std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  // EVP_Digest sets the length to 16 for MD5, so the loop yields 32 digits. They are lower case,
  // and HandleEnvelope compares them with the client's hash as plain strings.
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string out;
  char hex[3];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    out += hex;
  }
  return out;
}

// --- The server ---------------------------------------------------------------------------------

CollectionTestServer::CollectionTestServer()
    : server_(std::make_unique<HttpTestServer>([this](const HttpReceived& r) { return Handle(r); })) {}

// The handler captures `this` and can run on a server thread as soon as the server exists. server_
// is the last member declared, so the mutex, the store and the lists are constructed before it.
CollectionTestServer::CollectionTestServer(TlsIdentity tls)
    : server_(std::make_unique<HttpTestServer>([this](const HttpReceived& r) { return Handle(r); }, std::move(tls))) {}

CollectionTestServer::~CollectionTestServer() {
  // Releases the handlers held in a /peek; otherwise joining their threads below could take until
  // their 20 s wait runs out.
  SetPeekGate(false);
  server_.reset();  // joins before the members go
}

// The flag changes under the mutex, so a handler between testing it and going to sleep cannot miss
// the change. Closing the gate notifies too, which does no more than make waiters test the flag
// again.
void CollectionTestServer::SetPeekGate(bool closed) {
  {
    std::lock_guard lock(mutex_);
    gateClosed_ = closed;
  }
  gateOpened_.notify_all();
}

// Counts a held request as well, since Handle records the target before it waits at the gate. A
// test can poll this to know that a request is in progress.
int CollectionTestServer::peeksArrived() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(peekTargets_.size());
}

std::uint16_t CollectionTestServer::port() const { return server_->port(); }
std::string CollectionTestServer::Host() const { return "127.0.0.1:" + std::to_string(port()); }
std::string CollectionTestServer::CertificatePem() const { return server_->CertificatePem(); }
int CollectionTestServer::failedHandshakes() const { return server_->failedHandshakes(); }

// HandleEnvelope copies the fault once per envelope. A request that has already taken its copy is
// answered by the old setting.
void CollectionTestServer::SetFault(CollectionFaultSpec spec) {
  std::lock_guard lock(mutex_);
  fault_ = std::move(spec);
}

void CollectionTestServer::SetReplyParams(std::vector<std::pair<std::string, std::string>> params) {
  std::lock_guard lock(mutex_);
  replyParams_ = std::move(params);
}

void CollectionTestServer::PutAlbum(StoredAlbum album) {
  std::lock_guard lock(mutex_);
  // std::move is only a cast here: the key is looked up from album.id before the assignment
  // empties the album. The whole record is replaced, cover hash included, unlike a "put" from the
  // client, which keeps the stored hash.
  albums_[album.id] = std::move(album);
}

std::map<std::string, StoredAlbum> CollectionTestServer::Albums() const {
  std::lock_guard lock(mutex_);
  return albums_;
}

std::vector<std::string> CollectionTestServer::AlbumIds() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, album] : albums_) ids.push_back(id);
  return ids;
}

std::vector<ReceivedEnvelope> CollectionTestServer::envelopes() const {
  std::lock_guard lock(mutex_);
  return envelopes_;
}

std::vector<std::map<std::string, std::string>> CollectionTestServer::peeks() const {
  std::lock_guard lock(mutex_);
  return peeks_;
}

std::vector<std::string> CollectionTestServer::peekTargets() const {
  std::lock_guard lock(mutex_);
  return peekTargets_;
}

std::vector<HttpReceived> CollectionTestServer::requests() const { return server_->requests(); }

std::vector<std::string> CollectionTestServer::problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

// Takes mutex_, which is not recursive, so it must not be called with the mutex held.
void CollectionTestServer::Problem(std::string what) {
  std::lock_guard lock(mutex_);
  problems_.push_back(std::move(what));
}

// Takes mutex_ itself, so callers must have released it. Names and values are escaped here, but
// the payload goes in as it is and must already be XML.
std::string CollectionTestServer::OkReply(const std::string& payload) const {
  std::string params;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, value] : replyParams_)
      params += "<Param><Name>" + Escape(name) + "</Name><Value>" + Escape(value) + "</Value></Param>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Envelope><Response><Params>" + params + "</Params>" + payload +
         "</Response></Envelope>\n";
}

std::string CollectionTestServer::ListReply() const {
  std::string all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, album] : albums_) {
      all += "<Album ID=\"" + Escape(id) + "\" Modified=\"" + Hex8(album.modified) + "\" Played=\"" +
             Hex8(album.played) + "\" Rated=\"" + Hex8(album.rated) + "\"";
      // An album without a cover has no CoverHash attribute at all, rather than an empty one.
      if (!album.coverHash.empty()) all += " CoverHash=\"" + album.coverHash + "\"";
      all += "/>";
    }
  }
  // Called after the block above has released the mutex, because OkReply locks it again.
  return OkReply("<Payload><Collection><Albums><All>" + all + "</All></Albums></Collection></Payload>");
}

// Starts from an empty text/xml reply and changes only what the fault needs. Faults of content are
// made here; Stall and Reset are passed on as an HttpFault for the HTTP server to carry out.
HttpReply CollectionTestServer::FaultReply(const CollectionFaultSpec& spec) const {
  HttpReply reply = HttpReply::Text("", "text/xml");
  switch (spec.fault) {
    case CollectionFault::ErrorCode:
      reply.body = "<?xml version=\"1.0\"?>\n<Envelope><Error><Code>" + std::to_string(spec.code) +
                   "</Code><Description></Description></Error></Envelope>\n";
      break;
    case CollectionFault::ErrorText:
      reply.body = "<?xml version=\"1.0\"?>\n<Envelope><Error><Code>" + std::to_string(spec.code) +
                   "</Code><Description>" + Escape(spec.description) + "</Description></Error></Envelope>\n";
      break;
    case CollectionFault::MalformedXml:
      reply.body = "<Envelope><Response><Params></Response>";
      break;
    case CollectionFault::HttpStatus:
      reply.status = 500;
      break;
    case CollectionFault::Stall:
      reply.fault = HttpFault::Stall;
      break;
    case CollectionFault::Reset:
      // The padding makes the body at least 4096 bytes long, so the half that is sent before the
      // reset is at least 2048 bytes.
      reply.body = ListReply() + std::string(4096, ' ');
      reply.fault = HttpFault::ResetMidReply;
      break;
    case CollectionFault::Oversized: {
      const std::string head = "<?xml version=\"1.0\"?>\n<Envelope><Response><Params></Params><Pad>";
      const std::string tail = "</Pad></Response></Envelope>\n";
      // The size counts the filler only; head and tail come on top. By default that is 20 * 1024 *
      // 1024 = 20971520 letters in a well-formed document.
      reply.body = head + std::string(spec.oversizedBytes, 'x') + tail;
      break;
    }
    case CollectionFault::None:
      break;
  }
  return reply;
}

// Runs on the server's connection threads, several at once, so shared members are touched under
// mutex_. It checks the transport (path, content type, multipart form) and leaves the meaning of
// the envelope to HandleEnvelope.
HttpReply CollectionTestServer::Handle(const HttpReceived& request) {
  if (request.method == "GET" && request.target.starts_with("/peek")) {
    std::unique_lock lock(mutex_);
    peekTargets_.push_back(request.target);
    peeks_.push_back(DecodeQuery(request.target));
    // Returns at once when the gate is open. While it waits the mutex is released, so other
    // requests go on and SetPeekGate can open the gate. After 20 s the reply goes out even with
    // the gate closed.
    gateOpened_.wait_for(lock, std::chrono::seconds(20), [this] { return !gateClosed_; });
    return HttpReply::Text("", "text/plain");
  }
  if (request.method != "POST" || request.target != "/xml") {
    HttpReply reply = HttpReply::Text("not here");
    reply.status = 404;
    return reply;
  }
  const std::string contentType = request.Header("Content-Type");
  const std::string lower = LowerCopy(contentType);
  if (lower.starts_with("multipart/form-data")) {
    const auto at = lower.find("boundary=");
    // 9 is the length of "boundary=". Boundaries are case-sensitive, so the value comes from the
    // original header. All that follows is taken as it stands, which means the boundary must be
    // the last parameter and unquoted.
    std::string boundary = at == std::string::npos ? std::string() : contentType.substr(at + 9);
    std::vector<Part> parts;
    std::string why;
    if (boundary.empty() || !SplitMultipart(request.body, boundary, &parts, &why)) {
      Problem("multipart: " + (boundary.empty() ? std::string("no boundary") : why));
      return HttpReply::Text("<Envelope><Error><Code>400</Code></Error></Envelope>", "text/xml");
    }
    if (parts.empty() || parts[0].name != "req") {
      Problem("multipart: the first part is not \"req\"");
      return HttpReply::Text("<Envelope><Error><Code>400</Code></Error></Envelope>", "text/xml");
    }
    std::vector<ReceivedCover> covers;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      // A wrong type is recorded, but the part is still kept and checked against its Cover line.
      if (!LowerCopy(parts[i].contentType).starts_with("image/jpeg"))
        Problem("multipart: part " + parts[i].name + " is not image/jpeg");
      // Hash and album ID stay empty until HandleEnvelope finds the Cover line that names this
      // part.
      covers.push_back({parts[i].name, {}, {}, parts[i].content, false});
    }
    return HandleEnvelope(parts[0].content, true, std::move(covers));
  }
  // Recorded only; the envelope is still processed and answered.
  if (!lower.starts_with("text/xml")) Problem("an envelope sent as " + contentType);
  return HandleEnvelope(request.body, false, {});
}

// Works in stages: parse, collect the changes, record the envelope, then answer with a fault or
// apply the changes. Recording comes before the answer is chosen, so malformed and faulted
// requests also show up in envelopes().
HttpReply CollectionTestServer::HandleEnvelope(const std::string& envelope, bool multipart,
                                               std::vector<ReceivedCover> parts) {
  ReceivedEnvelope received;
  received.envelope = envelope;
  received.multipart = multipart;
  std::string why;
  DocPtr doc = Parse(envelope, &why);
  received.wellFormed = doc != nullptr;
  // libxml2 lays out xmlDoc with the same leading fields as xmlNode, so the document can serve as
  // the parent of its root element.
  xmlNode* request = doc ? Child(reinterpret_cast<xmlNode*>(doc.get()), "Envelope") : nullptr;
  request = Child(request, "Request");
  if (!doc) Problem("an envelope that is not well-formed: " + why);
  else if (!request) Problem("an envelope without Envelope/Request");
  if (request) {
    received.command = Text(Child(request, "Command"));
    for (xmlNode* param : Children(Child(request, "Params"), "Param"))
      received.params.emplace_back(Text(Child(param, "Name")), Text(Child(param, "Value")));
  }

  CollectionFaultSpec fault;
  {
    std::lock_guard lock(mutex_);
    fault = fault_;
  }
  // The store's changes, in document order, applied only when the request succeeds.
  std::vector<std::pair<bool, StoredAlbum>> changes;  // (deleted, album)

  if (request && received.command == "put") {
    xmlNode* collection = Child(Child(request, "Payload"), "Collection");
    // This only records a problem. No change is collected, and the put is still answered as a
    // success.
    if (!collection) {
      Problem("a put without Payload/Collection");
    } else {
      received.payloadDocument = Serialize(doc.get(), collection);
      xmlNode* sections = Child(collection, "Albums");
      for (xmlNode* section = sections ? sections->children : nullptr; section; section = section->next) {
        // Skips the whitespace and comments between sections.
        if (section->type != XML_ELEMENT_NODE) continue;
        const bool deleted = IsElement(section, "Deleted");
        for (xmlNode* album : Children(section, "Album")) {
          StoredAlbum stored;
          stored.id = Attribute(album, "ID");
          if (stored.id.empty()) {
            Problem("an album without ID");
            continue;
          }
          if (!deleted) {
            stored.modified = Hex(Attribute(album, "Modified"));
            stored.played = Hex(Attribute(album, "Played"));
            // The rating time sits on the Rating child in a put, while ListReply writes it as the
            // Rated attribute of the album. An album without Rating gets 0.
            stored.rated = Hex(Attribute(Child(album, "Rating"), "Modified"));
            stored.element = Serialize(doc.get(), album);
          }
          changes.emplace_back(deleted, std::move(stored));
        }
      }
    }
  }
  if (request && received.command == "cover") {
    const std::vector<xmlNode*> lines = Children(Child(request, "Covers"), "Cover");
    if (lines.size() != parts.size())
      Problem("cover: " + std::to_string(lines.size()) + " Cover lines for " + std::to_string(parts.size()) + " parts");
    for (xmlNode* line : lines) {
      const std::string attachment = Attribute(line, "Attachment");
      // Parts are matched by name, so Cover lines and parts may come in a different order.
      auto part = std::find_if(parts.begin(), parts.end(), [&](const ReceivedCover& c) { return c.attachment == attachment; });
      if (part == parts.end()) {
        Problem("cover: no part named " + attachment);
        continue;
      }
      part->hash = Attribute(line, "Hash");
      part->albumId = Attribute(line, "AlbumID");
      // Compared as text with lower-case digits, so the same hash in capitals counts as a
      // mismatch.
      part->hashMatches = part->hash == Md5Hex(part->bytes);
      if (!part->hashMatches) Problem("cover: the hash of " + attachment + " does not match its bytes");
    }
    // Parts are kept in the record for "cover" alone; for other commands received.covers stays
    // empty.
    received.covers = std::move(parts);
  }

  {
    std::lock_guard lock(mutex_);
    // Stores a copy, since received.covers is needed again when the hashes are applied.
    envelopes_.push_back(received);
  }
  if (fault.fault != CollectionFault::None) return FaultReply(fault);  // nothing is kept
  if (!doc || !request)
    return HttpReply::Text("<Envelope><Error><Code>400</Code><Description>bad envelope</Description></Error></Envelope>",
                           "text/xml");
  // Must stay outside the locked block below, because ListReply takes the mutex.
  if (received.command == "list") return HttpReply::Text(ListReply(), "text/xml");
  {
    std::lock_guard lock(mutex_);
    for (auto& [deleted, album] : changes) {
      if (deleted) {
        albums_.erase(album.id);
      } else {
        // An Album element sets no cover hash in the store, so the old one is read before the
        // record is replaced. An album deleted earlier in the same put has lost its hash by now
        // and starts with none.
        const std::string keptHash = albums_.count(album.id) ? albums_[album.id].coverHash : std::string();
        album.coverHash = keptHash;
        albums_[album.id] = std::move(album);
      }
    }
    // The count test comes first because indexing the map with an unknown ID would create an empty
    // album.
    for (const ReceivedCover& cover : received.covers)
      if (cover.hashMatches && albums_.count(cover.albumId)) albums_[cover.albumId].coverHash = cover.hash;
  }
  // Commands without a branch of their own end here too and get an empty success reply.
  return HttpReply::Text(OkReply(""), "text/xml");
}

}  // namespace vlmtest
