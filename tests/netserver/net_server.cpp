/*
 * Runs scripted HTTP and line-protocol servers on loopback ports for tests, with faults produced
 * on purpose. A Listener accepts connections and passes each to the Serve function of the owning
 * server. The HTTP server does the TLS handshake if it has a certificate, then repeats reading a
 * request, recording it, asking the handler and writing the reply with its fault; the line server
 * plays its script once per connection. Results gathered by the threads sit behind a mutex and are
 * handed out as copies. In both servers the listener is started last and stopped first, because
 * its threads use the other fields.
 */
#include "net_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace vlmtest {

namespace {

bool EqualsNoCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "Status";
  }
}

// Accepts connections on 127.0.0.1 and serves each on a thread of its own until stopped, so a
// stalled or slow connection holds up no other. The thread that accepts a connection serves it
// and then goes back to accepting; one thread is always left waiting in accept (a new one is made
// when the last one takes a connection). Bursts of fresh connections thus cost no thread start
// and no hand-over between threads, and the threads number at most the connections served at
// once plus one, however many connections a long run makes. Stop wakes every wait (the eventfd
// for the connections, a shutdown of the listening socket for accept) and shuts every connection
// down, so no thread can hang.
class Listener {
 public:
  // Serves one connection; stopFd turns readable when the server stops.
  using Serve = std::function<void(int fd, int stopFd, int connection)>;

  explicit Listener(Serve serve) : serve_(std::move(serve)) {
    // Nothing reads the counter, so after the destructor's single write it stays readable and
    // every later poll on it returns at once.
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (stop_ < 0 || listen_ < 0) throw std::runtime_error("test server: no socket");
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below finds out which one it was.
    address.sin_port = 0;
    // A backlog as long as the system allows: bursts of connections (a pool of clients each
    // opening a fresh one) queue instead of being refused or retried.
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, SOMAXCONN) != 0)
      throw std::runtime_error("test server: cannot listen");
    socklen_t size = sizeof address;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // The new thread may accept a connection immediately. Holding the mutex makes it wait until
    // StartThread has counted it in accepting_.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!StartThread()) throw std::runtime_error("test server: no thread");
  }

  ~Listener() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(stop_, &one, sizeof one);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;  // from here on no thread is made and no connection is served
      // Wakes every thread blocked in accept (which then fails) and ends every live connection.
      ::shutdown(listen_, SHUT_RDWR);
      // The descriptors in live_ are open for certain: Work removes and closes each one under this
      // mutex, so a number that the system has reused cannot be shut down by mistake.
      for (int fd : live_) ::shutdown(fd, SHUT_RDWR);
    }
    // The mutex must be free here, since each thread takes it on its way out. The vector cannot
    // grow meanwhile because stopping_ is set. The two descriptors are closed after the joins,
    // when no thread can still use them.
    for (std::thread& t : threads_) t.join();
    ::close(listen_);
    ::close(stop_);
  }

  std::uint16_t port() const { return port_; }
  // Counts accepted connections, including those whose TLS handshake fails later.
  int connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
  }

 private:
  // With the mutex held: one more thread waiting in accept. False when none can be made.
  bool StartThread() {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      return false;
    }
    // Counted by the caller under the mutex and not by the new thread. Otherwise a connection
    // arriving before that thread runs would find a count of 0 and start one thread too many.
    ++accepting_;
    return true;
  }

  void Work() {
    // Writes to a peer that has gone answer EPIPE instead of ending the process (TLS writes
    // cannot ask for MSG_NOSIGNAL); the signal stays with this thread, which ignores it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      // Blocking accept wakes one waiting thread per connection, not all of them.
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      int connection = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // accept may still have delivered a connection just before the stop; it is closed without
        // being served.
        if (stopping_) {
          if (fd >= 0) ::close(fd);
          return;
        }
        // The thread still counts as waiting, so accepting_ stays as it is.
        if (fd < 0) continue;  // an aborted connection, a signal, out of descriptors: try again
        // The first connection takes the count from 1 to 0, so a second thread is started and it
        // is 1 again. When that connection ends the count is 2, and the next connection lowers it
        // to 1 without a new thread.
        --accepting_;
        // Connections are numbered from 1 in the order in which their threads take the mutex.
        connection = ++accepted_;
        live_.insert(fd);
        // If no thread can be made, this one accepts again when its connection ends; the
        // connections that come meanwhile wait in the backlog.
        if (accepting_ == 0) StartThread();
      }
      // Without Nagle's delay, small writes leave at once, which the byte-by-byte replies depend
      // on.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Runs without the mutex, so other threads accept and serve meanwhile.
      serve_(fd, stop_, connection);
      // Held to the end of the pass: removing the descriptor, closing it and counting the thread
      // as waiting again happen as one step for the destructor and the other threads.
      std::lock_guard<std::mutex> lock(mutex_);
      live_.erase(fd);
      ::close(fd);
      if (stopping_) return;
      ++accepting_;
    }
  }

  Serve serve_;
  int listen_ = -1;
  int stop_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::thread> threads_;  // every thread, serving or accepting
  std::set<int> live_;                // connections being served
  int accepting_ = 0;                 // threads waiting in accept (or about to)
  int accepted_ = 0;
  bool stopping_ = false;
};

// One connection as the serving code sees it: the socket, the server's stop signal, and the TLS
// session when the server speaks TLS.
struct Link {
  int fd = -1;
  int stopFd = -1;
  // Borrowed from the unique_ptr in HttpTestServer::Impl::Serve; null means plain TCP.
  SSL* ssl = nullptr;
};

// Reads what is there into `buffer`; false when the peer closed, an error came or the server stops.
bool ReadMore(const Link& link, std::string& buffer) {
  // Appends one chunk to the buffer and keeps what was there. The loop repeats only after an
  // interrupted call.
  for (;;) {
    // Bytes that TLS has already decrypted do not make the socket readable.
    if (!link.ssl || SSL_pending(link.ssl) == 0) {
      pollfd fds[2] = {{link.fd, POLLIN, 0}, {link.stopFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // The stop signal wins even when data is waiting. A hang-up or error on the connection
      // itself is left for the read below to report.
      if (fds[1].revents) return false;
    }
    char chunk[16384];
    if (link.ssl) {
      int n = SSL_read(link.ssl, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    ssize_t n = ::recv(link.fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

// Loops because send may accept only part of the data. It does not watch the stop signal: a write
// blocked on a peer that does not read is ended when the Listener's destructor shuts the socket
// down.
bool WriteAll(const Link& link, const char* data, std::size_t length) {
  while (length > 0) {
    if (link.ssl) {
      // SSL_write takes an int, so the length is capped at 1 MiB per call; 2.5 MiB go out in three
      // calls.
      int n = SSL_write(link.ssl, data, static_cast<int>(std::min<std::size_t>(length, 1 << 20)));
      if (n <= 0) return false;
      data += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    ssize_t n = ::send(link.fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}
bool WriteAll(const Link& link, const std::string& text) {
  return WriteAll(link, text.data(), text.size());
}

// Waits `delay` (or, with a negative delay, until the peer closes); false when the server stops.
bool Pause(const Link& link, std::chrono::milliseconds delay) {
  // With no events requested, poll still reports a hang-up or an error on the connection. Such an
  // event ends the pause early with true, and the caller's next write finds the failure.
  pollfd fds[2] = {{link.fd, 0, 0}, {link.stopFd, POLLIN, 0}};
  if (delay.count() < 0) fds[0].events = POLLIN;
  int n = ::poll(fds, 2, delay.count() < 0 ? -1 : static_cast<int>(delay.count()));
  return n == 0 || (n > 0 && !fds[1].revents);
}

// Waits until the peer closes the connection or the server stops, reading and dropping bytes;
// true when the peer closed it.
bool WaitForPeerClose(const Link& link) {
  // Cleared after each read, so a peer that keeps sending does not make it grow.
  std::string sink;
  while (ReadMore(link, sink)) sink.clear();
  // ReadMore answers false both for a closed peer and for a stop. A poll with no waiting time
  // tells them apart: if the stop signal is set, the stop counts, even when the peer has closed
  // too.
  pollfd stop{link.stopFd, POLLIN, 0};
  return ::poll(&stop, 1, 0) == 0;
}

// Why a stall ended. The line script goes on after Elapsed; the other two end the connection, and
// PeerClosed is also counted.
enum class StallEnd { Elapsed, PeerClosed, Stopped };

// Says nothing and reads nothing for `delay`, watching only for the peer's close (its shutdown
// of sending, a reset) and the server's stop.
StallEnd StallFor(const Link& link, std::chrono::milliseconds delay) {
  // Asks for POLLRDHUP instead of POLLIN, so data the peer sends during the stall does not wake
  // the wait; it stays in the socket for the next reading step.
  pollfd fds[2] = {{link.fd, POLLRDHUP, 0}, {link.stopFd, POLLIN, 0}};
  for (;;) {
    // A negative delay has no time limit and waits for the peer or the stop. After a signal the
    // wait begins again with the full delay.
    const int n = ::poll(fds, 2, static_cast<int>(delay.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return StallEnd::Elapsed;
    // Tested before the stop, so when both happen together the peer's close is what gets reported.
    if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) return StallEnd::PeerClosed;
    return StallEnd::Stopped;
  }
}

void Reset(int fd) {
  // Lingering is on with a time of zero, which makes close drop unsent data and send a reset
  // instead of the normal end.
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::shutdown(fd, SHUT_RD);  // the worker's close then sends a reset
}

// Takes one line (without LF or CR LF) off the front of `buffer`, reading more as needed.
bool TakeLine(const Link& link, std::string& buffer, std::string* line) {
  for (;;) {
    std::size_t end = buffer.find('\n');
    if (end != std::string::npos) {
      // For "OK\r\nNEXT" the line feed is at 3 and the CR before it shortens the length to 2: the
      // line is "OK" and "NEXT" stays in the buffer for the next call. Text without a line feed is
      // not delivered when the peer closes.
      std::size_t length = end;
      if (length > 0 && buffer[length - 1] == '\r') --length;
      line->assign(buffer, 0, length);
      buffer.erase(0, end + 1);
      return true;
    }
    if (!ReadMore(link, buffer)) return false;
  }
}

// A self-signed certificate and key for the identity, loaded into a server context.
struct TlsContext {
  // Owned by this struct; SSL_CTX_free accepts null, so a half-built context can be destroyed.
  SSL_CTX* ctx = nullptr;
  // The certificate only, without the key, for clients that should accept this server.
  std::string pem;
  ~TlsContext() { SSL_CTX_free(ctx); }
};

std::unique_ptr<TlsContext> MakeTlsContext(const TlsIdentity& identity) {
  auto out = std::make_unique<TlsContext>();
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("test server: no key");
  // The field counts from zero, so 2 means X.509 version 3, the version that allows the extensions
  // added below.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  const long day = 24 * 3600;
  // An expired identity is valid from 30 days ago until one day ago; a normal one from one day ago
  // until 30 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), identity.expired ? -30 * day : -day);
  X509_gmtime_adj(X509_getm_notAfter(cert), identity.expired ? -day : 30 * day);
  X509_set_pubkey(cert, key);
  // This points into the certificate, so the entry added below changes the subject directly. The
  // same name becomes the issuer, as a self-signed certificate requires.
  X509_NAME* name = X509_get_subject_name(cert);
  const std::string common = identity.names.empty() ? "test" : identity.names.front();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  std::string alternatives;
  for (const std::string& n : identity.names) {
    const bool address = !n.empty() && std::all_of(n.begin(), n.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
    });
    if (!alternatives.empty()) alternatives += ',';
    alternatives += address ? "IP:" : "DNS:";
    alternatives += n;
  }
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  // An empty value adds nothing, so an identity without names gets no alternative-name extension.
  // X509_add_ext stores a copy, which is why the extension is freed here in either case.
  auto add = [&](int nid, const std::string& value) {
    if (value.empty()) return;
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
    if (ext) X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  };
  add(NID_subject_alt_name, alternatives);
  // Marks the certificate as an authority, the role it has when a client loads it as its own trust
  // anchor.
  add(NID_basic_constraints, "critical,CA:TRUE");
  // Signed last, because the signature covers all the fields and extensions set above.
  X509_sign(cert, key, EVP_sha256());

  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, so the text is copied before BIO_free.
  long size = BIO_get_mem_data(bio, &data);
  out->pem.assign(data, static_cast<std::size_t>(size));
  BIO_free(bio);

  out->ctx = SSL_CTX_new(TLS_server_method());
  if (!out->ctx || SSL_CTX_use_certificate(out->ctx, cert) != 1 ||
      SSL_CTX_use_PrivateKey(out->ctx, key) != 1)
    throw std::runtime_error("test server: TLS context refused the certificate");
  // The context holds its own references to certificate and key, so the local ones can go.
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// --- HTTP ---------------------------------------------------------------------------------------

HttpReply HttpReply::Text(std::string body, std::string contentType) {
  HttpReply reply;
  reply.headers.emplace_back("Content-Type", std::move(contentType));
  reply.body = std::move(body);
  return reply;
}

HttpReply HttpReply::Redirect(int status, std::string location) {
  HttpReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  reply.headers.emplace_back("Content-Type", "text/html");
  reply.body = "<html><body>moved</body></html>";
  return reply;
}

HttpReply HttpReply::Challenge(bool proxy, std::string realm) {
  HttpReply reply;
  // Status and header name belong together: 407 with Proxy-Authenticate, 401 with
  // WWW-Authenticate. The realm is put between quotes unescaped, so it must not contain a quote.
  reply.status = proxy ? 407 : 401;
  reply.headers.emplace_back(proxy ? "Proxy-Authenticate" : "WWW-Authenticate",
                             "Basic realm=\"" + realm + "\"");
  reply.headers.emplace_back("Content-Type", "text/html");
  reply.body = "<html><body>credentials needed</body></html>";
  return reply;
}

// Names are compared without case and the first match wins. A missing header and one with an empty
// value both give an empty string; HasHeader tells them apart.
std::string HttpReceived::Header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (EqualsNoCase(key, name)) return value;
  return {};
}

bool HttpReceived::HasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return EqualsNoCase(h.first, name); });
}

std::string BasicAuthorization(const std::string& user, const std::string& password) {
  const std::string in = user + ":" + password;
  std::string out = "Basic ";
  // Each group of three bytes becomes 24 bits and then four letters of 6 bits. "a:b" is 0x613A62,
  // which splits into 24, 19, 41 and 34, or "YTpi". If one byte is left over the group ends in
  // "==", with two in "=". The casts keep bytes above 127 from being sign-extended into the upper
  // bits.
  for (std::size_t i = 0; i < in.size(); i += 3) {
    std::uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kBase64[v & 63] : '=';
  }
  return out;
}

std::string GzipCompress(const std::string& bytes) {
  z_stream stream{};
  // Adding 16 to the window size of 15 makes zlib write a gzip header and trailer instead of its
  // own.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip: no stream");
  // The buffer is sized for the worst case, so the single deflate call with Z_FINISH can complete;
  // it is cut to the real length afterwards.
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked after deflateEnd, so the exception does not leave the stream allocated.
  if (result != Z_STREAM_END) throw std::runtime_error("gzip: incomplete");
  return out;
}

struct HttpTestServer::Impl {
  // Called from several connection threads at once and without the mutex, so it has to do its own
  // locking.
  Handler handler;
  // Guards received and failedHandshakes; stalls has its own lock.
  mutable std::mutex mutex;
  std::vector<HttpReceived> received;
  int failedHandshakes = 0;
  StallRecord stalls;
  // Null for plain HTTP. Set before the listener starts and not changed afterwards, so threads
  // read it without a lock.
  std::unique_ptr<TlsContext> tls;
  std::unique_ptr<Listener> listener;

  void Serve(int fd, int stopFd, int connection);
  void Converse(const Link& link, int connection);
  bool ReadRequest(const Link& link, std::string& buffer, HttpReceived* request);
  bool WriteReply(const Link& link, const HttpReply& reply);
};

// Takes one request off the front of the buffer. Bytes beyond its body stay there, so requests
// sent back to back are each found by the next call. False means that the connection is to end.
bool HttpTestServer::Impl::ReadRequest(const Link& link, std::string& buffer,
                                       HttpReceived* request) {
  std::size_t headEnd;
  std::size_t separator = 4;
  for (;;) {
    headEnd = buffer.find("\r\n\r\n");
    // CR LF CR LF does not contain two adjacent line feeds, so both forms of blank line are
    // searched and the earlier one counts. "GET / HTTP/1.1\n\n" gives headEnd 14 and separator 2.
    std::size_t lfEnd = buffer.find("\n\n");
    if (lfEnd != std::string::npos && (headEnd == std::string::npos || lfEnd < headEnd)) {
      headEnd = lfEnd;
      separator = 2;
    }
    if (headEnd != std::string::npos) break;
    // Bytes that cannot start a request line (a TLS hello, say) get the answer a web server
    // gives them; so does a head too long for any request.
    if ((!buffer.empty() && !(buffer[0] >= 'A' && buffer[0] <= 'Z')) || buffer.size() > (1u << 20)) {
      WriteAll(link, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      return false;
    }
    if (!ReadMore(link, buffer)) return false;
  }
  // Keeps the head as received, blank line included; the parsing below works on a copy without it.
  request->head = buffer.substr(0, headEnd + separator);
  std::string head = buffer.substr(0, headEnd);
  buffer.erase(0, headEnd + separator);

  std::size_t lineEnd = head.find('\n');
  std::string first = head.substr(0, lineEnd);
  if (!first.empty() && first.back() == '\r') first.pop_back();
  // The first and the last space delimit the target, so spaces inside it survive: "GET /a b
  // HTTP/1.1" has the target "/a b". With no space, or just one, there is no version and the
  // request is refused.
  std::size_t a = first.find(' ');
  std::size_t b = first.rfind(' ');
  if (a == std::string::npos || b == a) return false;
  request->method = first.substr(0, a);
  request->target = first.substr(a + 1, b - a - 1);
  request->version = first.substr(b + 1);
  // Starts from the end of the request line. lineEnd is npos when no line follows, so a request
  // without headers skips the loop.
  while (lineEnd != std::string::npos) {
    std::size_t start = lineEnd + 1;
    lineEnd = head.find('\n', start);
    std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos
                                                                       : lineEnd - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t colon = line.find(':');
    // A line without a colon is dropped, not treated as an error.
    if (colon == std::string::npos) continue;
    std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
    request->headers.emplace_back(line.substr(0, colon),
                                  valueStart == std::string::npos ? "" : line.substr(valueStart));
  }
  // Without Content-Length the request counts as having no body.
  std::size_t length = 0;
  std::string declared = request->Header("Content-Length");
  if (!declared.empty()) length = std::stoul(declared);
  // Part or all of the body may already have arrived with the head, so reading happens only for
  // what is missing.
  while (buffer.size() < length)
    if (!ReadMore(link, buffer)) return false;
  request->body = buffer.substr(0, length);
  buffer.erase(0, length);
  return true;
}

// Returns whether the connection may carry another request. A fault either changes the bytes
// (compression, framing, line ends, a false length) or the way they are sent (slowly, cut short,
// not at all).
bool HttpTestServer::Impl::WriteReply(const Link& link, const HttpReply& reply) {
  const HttpFault fault = reply.fault;
  if (fault == HttpFault::CloseAtOnce) return false;
  if (fault == HttpFault::Stall) {
    // Counted only when the peer gives up; a stall ended by the server's stop is not noted.
    if (WaitForPeerClose(link)) stalls.NoteEndedByPeer();
    return false;
  }
  if (fault == HttpFault::Garbage) {
    static const char kJunk[] = "\x16\x03\x01\x00\xA5garbage that is no HTTP answer\xFF\xFE\r\n\r\n";
    // The length comes from the array because the text contains a zero byte; the 1 takes off the
    // terminating zero.
    WriteAll(link, kJunk, sizeof kJunk - 1);
    return false;
  }

  // Compressed before the head is built, so Content-Length counts the bytes that are sent.
  std::string body = fault == HttpFault::Gzip ? GzipCompress(reply.body) : reply.body;
  // Applies to the head alone; the body is sent unchanged.
  const char* eol = fault == HttpFault::LfOnly ? "\n" : "\r\n";
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     (reply.reason.empty() ? ReasonPhrase(reply.status) : reply.reason) + eol;
  if (fault == HttpFault::OversizedHeader) {
    head += "X-Filler: ";
    head.append(std::size_t{1} << 20, 'a');
    head += eol;
  }
  bool hasLength = false;
  for (const auto& [name, value] : reply.headers) {
    head += name + ": " + value + eol;
    // A Content-Length given by the handler is kept, and no second one is computed. This lets a
    // test declare any length it likes.
    hasLength = hasLength || EqualsNoCase(name, "Content-Length");
  }
  if (fault == HttpFault::Gzip) head += std::string("Content-Encoding: gzip") + eol;
  if (fault == HttpFault::Chunked) {
    head += std::string("Transfer-Encoding: chunked") + eol;
  } else if (!hasLength) {
    // A body of 31 bytes is declared as 131 under LongerLength.
    std::size_t declared = body.size() + (fault == HttpFault::LongerLength ? 100 : 0);
    head += "Content-Length: " + std::to_string(declared) + eol;
  }
  if (reply.close) head += std::string("Connection: close") + eol;
  head += eol;

  if (fault == HttpFault::Chunked) {
    std::string framed;
    // At least 1, since a step of 0 would keep the loop below from ending.
    const std::size_t size = std::max<std::size_t>(1, reply.chunkSize);
    // Each piece is preceded by its size in hex. Twelve letters with a chunk size of 10 become
    // "a", ten letters, "2", two letters, each followed by CR LF, and then the closing "0" chunk.
    // An empty body sends the closing chunk alone.
    for (std::size_t i = 0; i < body.size(); i += size) {
      std::string piece = body.substr(i, size);
      char length[32];
      std::snprintf(length, sizeof length, "%zx\r\n", piece.size());
      framed += length + piece + "\r\n";
    }
    body = framed + "0\r\n\r\n";
  }

  const std::string all = head + body;
  switch (fault) {
    case HttpFault::Slow:
      for (char c : all) {
        // Pause turns false when the server stops, so a long slow reply does not hold up the
        // shutdown.
        if (!WriteAll(link, &c, 1) || !Pause(link, reply.slowDelay)) return false;
      }
      return !reply.close;
    case HttpFault::SplitEveryByte:
      for (char c : all)
        if (!WriteAll(link, &c, 1)) return false;
      return !reply.close;
    case HttpFault::ResetMidReply:
    case HttpFault::CloseMidReply:
      // The head still declares the full body, so the peer can tell that the reply was cut.
      WriteAll(link, head + body.substr(0, body.size() / 2));
      // Let the peer take the bytes before the connection goes.
      Pause(link, std::chrono::milliseconds(30));
      if (fault == HttpFault::ResetMidReply) Reset(link.fd);
      return false;
    case HttpFault::LongerLength:
      WriteAll(link, all);
      // Closing is what ends the peer's wait for the 100 bytes that do not come.
      return false;
    default:
      return WriteAll(link, all) && !reply.close;
  }
}

// The session is freed on every way out, while the socket is left to the Listener, which closes it
// after this returns.
void HttpTestServer::Impl::Serve(int fd, int stopFd, int connection) {
  Link link{fd, stopFd, nullptr};
  std::unique_ptr<SSL, decltype(&SSL_free)> session(nullptr, &SSL_free);
  if (tls) {
    // The thread served other connections before: their TLS errors are not this one's.
    ERR_clear_error();
    session.reset(SSL_new(tls->ctx));
    SSL_set_fd(session.get(), fd);
    // The handshake runs on the blocking socket; a client that stalls in it is cut off when the
    // Listener shuts the connection down. A failure is counted and no request is read.
    if (SSL_accept(session.get()) != 1) {
      std::lock_guard<std::mutex> lock(mutex);
      ++failedHandshakes;
      return;
    }
    link.ssl = session.get();
  }
  Converse(link, connection);
  // Sends the TLS closing message without waiting for the peer's, since the socket is closed right
  // after.
  if (link.ssl) SSL_shutdown(link.ssl);
}

void HttpTestServer::Impl::Converse(const Link& link, int connection) {
  // Lives as long as the connection, because a read may bring in the start of the next request.
  std::string buffer;
  for (;;) {
    HttpReceived request;
    request.connection = connection;
    if (!ReadRequest(link, buffer, &request)) return;
    {
      // Recorded before the handler runs, so a request whose reply is held back can already be
      // seen in requests(). The lock ends before the handler and the write, both of which may
      // block.
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(request);
    }
    HttpReply reply = handler(request);
    bool keep = WriteReply(link, reply);
    // Either side can end the connection: the reply through its fault or close flag, the client
    // through its own Connection header.
    if (!keep || EqualsNoCase(request.Header("Connection"), "close")) return;
  }
}

HttpTestServer::HttpTestServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->listener = std::make_unique<Listener>(
      [impl = impl_.get()](int fd, int stopFd, int connection) { impl->Serve(fd, stopFd, connection); });
}

HttpTestServer::HttpTestServer(Handler handler, TlsIdentity identity)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  // Comes before the listener, since a connection accepted without it would be served as plain
  // HTTP.
  impl_->tls = MakeTlsContext(identity);
  impl_->listener = std::make_unique<Listener>(
      [impl = impl_.get()](int fd, int stopFd, int connection) { impl->Serve(fd, stopFd, connection); });
}

// Joins all connection threads while the handler, the lists and the TLS context still exist.
HttpTestServer::~HttpTestServer() { impl_->listener.reset(); }

std::string HttpTestServer::CertificatePem() const { return impl_->tls ? impl_->tls->pem : ""; }
int HttpTestServer::failedHandshakes() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->failedHandshakes;
}

std::uint16_t HttpTestServer::port() const { return impl_->listener->port(); }
std::string HttpTestServer::BaseUrl() const {
  std::string url = impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:";
  url += std::to_string(port());
  return url;
}
std::vector<HttpReceived> HttpTestServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->received;
}
int HttpTestServer::connections() const { return impl_->listener->connections(); }
// Hands out a reference, valid as long as the server lives; the record does its own locking.
const StallRecord& HttpTestServer::stalls() const { return impl_->stalls; }

// --- Line protocols -----------------------------------------------------------------------------

struct LineTestServer::Impl {
  // Set before the listener starts and only read afterwards, so connections share it without a
  // lock. Each connection plays it from the first step.
  std::vector<LineStep> script;
  mutable std::mutex mutex;
  // Lines of all connections in the order they were read; with several clients at once they mix.
  std::vector<std::string> lines;
  std::vector<std::string> failures;
  int completed = 0;
  StallRecord stalls;
  std::unique_ptr<Listener> listener;

  void Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  }
  void Fail(std::string what) {
    std::lock_guard<std::mutex> lock(mutex);
    failures.push_back(std::move(what));
  }
  void Serve(int fd, int stopFd);
};

// Plays the script for one connection. A failed write, a closed peer, a mismatch or a stop ends it
// early, and such a run is not counted in `completed`.
void LineTestServer::Impl::Serve(int fd, int stopFd) {
  const Link link{fd, stopFd, nullptr};
  // Holds what arrived beyond the last line taken, so that a later reading step finds it.
  std::string buffer;
  std::string line;
  for (const LineStep& step : script) {
    switch (step.kind) {
      case LineStep::Kind::Send:
        if (!WriteAll(link, step.text)) return;
        break;
      case LineStep::Kind::SendEachByte:
        for (char c : step.text) {
          if (!WriteAll(link, &c, 1)) return;
          if (step.delay.count() > 0 && !Pause(link, step.delay)) return;
        }
        break;
      case LineStep::Kind::Expect:
      case LineStep::Kind::ExpectPrefix:
      case LineStep::Kind::ReadLine: {
        if (!TakeLine(link, buffer, &line)) {
          // A peer that leaves during ReadLine is no failure, because that step makes no demand on
          // the text.
          if (step.kind != LineStep::Kind::ReadLine)
            Fail("expected \"" + step.text + "\", the peer closed");
          return;
        }
        // Recorded before the comparison, so linesRead() also shows the line that did not match.
        Record(line);
        // ReadLine accepts any text, Expect wants the whole line, and ExpectPrefix only its
        // beginning: rfind from position 0 can match nowhere but at the start.
        bool ok = step.kind == LineStep::Kind::ReadLine ||
                  (step.kind == LineStep::Kind::Expect ? line == step.text
                                                       : line.rfind(step.text, 0) == 0);
        if (!ok) {
          Fail("expected \"" + step.text + "\", got \"" + line + "\"");
          return;
        }
        break;
      }
      case LineStep::Kind::ReadUntil:
        // The closing line is recorded too. It must equal the step's text as a whole; a line that
        // merely contains it does not end the loop.
        do {
          if (!TakeLine(link, buffer, &line)) {
            Fail("expected lines up to \"" + step.text + "\", the peer closed");
            return;
          }
          Record(line);
        } while (line != step.text);
        break;
      case LineStep::Kind::Stall:
        switch (StallFor(link, step.delay)) {
          case StallEnd::Elapsed: break;
          case StallEnd::PeerClosed: stalls.NoteEndedByPeer(); return;
          case StallEnd::Stopped: return;
        }
        break;
      case LineStep::Kind::Close:
        {
          // Counted before the connection is shut down, so a client that has seen the end finds
          // the script already in scriptsCompleted().
          std::lock_guard<std::mutex> lock(mutex);
          ++completed;
        }
        ::shutdown(fd, SHUT_WR);
        return;
      case LineStep::Kind::Reset:
        {
          std::lock_guard<std::mutex> lock(mutex);
          ++completed;
        }
        // This only prepares the socket; the reset goes out when the Listener closes it after the
        // return.
        Reset(link.fd);
        return;
    }
  }
  {
    // The script ran to its end without Close or Reset. It is counted now, and the connection then
    // stays open until the peer closes it or the server stops, so the server is not the first to
    // hang up.
    std::lock_guard<std::mutex> lock(mutex);
    ++completed;
  }
  WaitForPeerClose(link);
}

LineTestServer::LineTestServer(std::vector<LineStep> script) : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  impl_->listener =
      std::make_unique<Listener>([impl = impl_.get()](int fd, int stopFd, int) { impl->Serve(fd, stopFd); });
}

// Joins the connection threads before the script and the recorded lines are destroyed.
LineTestServer::~LineTestServer() { impl_->listener.reset(); }

std::uint16_t LineTestServer::port() const { return impl_->listener->port(); }
std::vector<std::string> LineTestServer::linesRead() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lines;
}
std::vector<std::string> LineTestServer::failures() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->failures;
}
int LineTestServer::scriptsCompleted() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->completed;
}
int LineTestServer::connections() const { return impl_->listener->connections(); }
const StallRecord& LineTestServer::stalls() const { return impl_->stalls; }

void StallRecord::NoteEndedByPeer() {
  {
    // The lock ends before the notification, so a woken waiter can take the mutex at once.
    std::lock_guard<std::mutex> lock(mutex_);
    ++endedByPeer_;
  }
  changed_.notify_all();
}

bool StallRecord::AwaitEndedByPeer(int count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count is the total since the server started, not since this call, so a stall that ended
  // earlier is included. Waits at most one minute and returns false if the count is still short.
  return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return endedByPeer_ >= count; });
}

int StallRecord::endedByPeer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return endedByPeer_;
}

// Binds to port 0, reads the number the system chose and closes the socket without listening, so a
// connection to that port should be refused. Nothing reserves the port after the return.
std::uint16_t UnusedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace vlmtest
