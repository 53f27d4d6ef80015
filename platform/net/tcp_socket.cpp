/*
 * Gives blocking-style TCP calls on top of a non-blocking socket. Each transfer tries its system
 * call first and, when that would block, goes to one shared poll that ends on readiness, a
 * time-out, the overall deadline or a cancel from another thread. Connecting tries the resolved
 * addresses in turn under one time limit. Line reads may take in more than one line, so the
 * surplus waits in a buffer that later receives empty before they touch the socket. Results are
 * Winsock numbers with 0 for success, and a cancel is final: closing and connecting again does not
 * clear it.
 */
#include "plat/net/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "plat/log.h"
#include "plat/net/net_errors.h"

namespace plat::net {

namespace {

using Clock = std::chrono::steady_clock;

// Numbers without a row of their own become WSASYSCALLFAILURE, so the result is non-zero for every
// input and cannot be taken for success.
DWORD MapErrno(int error) {
  switch (error) {
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return WSAECONNRESET;  // writing after the peer reset or closed its side
    case ECONNABORTED: return WSAECONNABORTED;
    case ENETUNREACH: return WSAENETUNREACH;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENETDOWN: return WSAENETDOWN;
    case ENOTCONN: return WSAENOTCONN;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EINVAL: return WSAEINVAL;
    default: return WSASYSCALLFAILURE;
  }
}

DWORD MapResolverError(int error) {
  switch (error) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
    case EAI_MEMORY: return WSAENOBUFS;
    // Here the real cause is in errno, so this must run before any call that could change it;
    // Connect maps the error before it logs.
    case EAI_SYSTEM: return MapErrno(errno);
    default: return WSANO_RECOVERY;
  }
}

}  // namespace

struct TcpSocket::Impl {
  SocketOptions options;
  int fd = -1;
  int wake = -1;  // an eventfd that Cancel writes, polled beside the socket
  std::atomic<bool> cancelled{false};
  std::mutex shutdownLock;  // Cancel's shutdown against Close's close
  std::string pending;      // bytes read past the last line end
  Clock::time_point deadline = Clock::time_point::max();

  // If eventfd fails, wake stays -1: Wait then polls the socket alone and Cancel has only its
  // shutdown to end the poll.
  explicit Impl(SocketOptions o) : options(o) { wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
  ~Impl() {
    CloseSocket();
    if (wake >= 0) ::close(wake);
  }

  void CloseSocket() {
    std::lock_guard<std::mutex> lock(shutdownLock);
    // Closing and resetting under the lock keeps Cancel from shutting down a number that the
    // system has already given to another descriptor.
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  bool PastDeadline() const { return Clock::now() >= deadline; }

  // Waits until the socket is ready for `events`, the wait's limit or the deadline passes, or
  // Cancel wakes it.
  DWORD Wait(short events, int timeoutMs) {
    if (cancelled) return WSAEINTR;
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const auto now = Clock::now();
    if (now >= deadline) return WSAETIMEDOUT;
    const auto limit = std::min(deadline, now + std::chrono::milliseconds(timeoutMs));
    for (;;) {
      // Rounded up, so that a time-out is never reported before its limit has passed.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - Clock::now());
      // poll takes a negative time-out as no limit at all, so a limit already passed is raised to
      // 0.
      int n = ::poll(fds, wake >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(0, left.count())));
      // Comes before the test of n, because the wake descriptor also makes n positive.
      if (cancelled) return WSAEINTR;
      if (n > 0) return 0;  // the caller's next call tells readiness from an error
      if (n == 0 && Clock::now() >= limit) return WSAETIMEDOUT;
      if (n < 0 && errno != EINTR) return MapErrno(errno);
    }
  }

  DWORD ConnectOne(const addrinfo* address, Clock::time_point connectBy) {
    int made = ::socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (made < 0) return MapErrno(errno);
    {
      std::lock_guard<std::mutex> lock(shutdownLock);
      fd = made;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS) return MapErrno(errno);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(connectBy - Clock::now());
    if (DWORD waited = Wait(POLLOUT, static_cast<int>(std::max<long long>(0, left.count()))))
      return waited;
    // A failed connect makes the socket ready as well, so only SO_ERROR tells whether the
    // connection stands.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return MapErrno(errno);
    return error ? MapErrno(error) : 0;
  }

  // One receive straight from the socket, waiting at most the idle time-out for it.
  DWORD ReceiveRaw(char* buffer, std::size_t capacity, std::size_t* received) {
    *received = 0;
    if (fd < 0) return cancelled ? WSAEINTR : WSAENOTCONN;
    for (;;) {
      if (cancelled) return WSAEINTR;
      if (PastDeadline()) return WSAETIMEDOUT;
      ssize_t n = ::recv(fd, buffer, capacity, 0);
      if (n >= 0) {
        *received = static_cast<std::size_t>(n);
        // Cancel's shutdown makes recv return 0 just as a peer's close does; the flag tells the
        // two apart. Bytes that did arrive are still handed over.
        return cancelled && n == 0 ? WSAEINTR : 0;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return MapErrno(errno);
      if (DWORD waited = Wait(POLLIN, options.idleTimeoutMs)) return waited;
    }
  }

  // Reads more bytes into `pending`; WSAEDISCON when the peer has closed.
  DWORD Fill() {
    char chunk[4096];
    std::size_t got = 0;
    if (DWORD error = ReceiveRaw(chunk, sizeof chunk, &got)) return error;
    if (got == 0) return WSAEDISCON;
    pending.append(chunk, got);
    return 0;
  }
};

TcpSocket::TcpSocket(SocketOptions options) : impl_(std::make_unique<Impl>(options)) {}
TcpSocket::~TcpSocket() = default;

DWORD TcpSocket::Connect(const std::string& host, WORD port) {
  Close();
  impl_->pending.clear();
  if (impl_->cancelled) return WSAEINTR;
  if (impl_->PastDeadline()) return WSAETIMEDOUT;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(port);
  int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
  if (resolved != 0) {
    DWORD error = MapResolverError(resolved);
    qCDebug(lcPlatform, "socket: cannot resolve %s: %s", host.c_str(), gai_strerror(resolved));
    return error;
  }
  // Set after the name lookup and shared by all addresses: with 2000 ms, a first address that
  // fails after 500 leaves 1500 for the rest.
  const auto connectBy = std::min(
      impl_->deadline, Clock::now() + std::chrono::milliseconds(std::max(1, impl_->options.connectTimeoutMs)));
  DWORD error = WSAHOST_NOT_FOUND;
  for (const addrinfo* a = addresses; a; a = a->ai_next) {
    error = impl_->ConnectOne(a, connectBy);
    if (error == 0) break;
    impl_->CloseSocket();
    // The flag and the limit hold for every address, so trying more would be pointless; after
    // other errors, such as a refusal, the next address gets its turn.
    if (error == WSAEINTR || error == WSAETIMEDOUT) break;
  }
  ::freeaddrinfo(addresses);
  if (error)
    qCDebug(lcPlatform, "socket: connect to %s:%u failed with %u", host.c_str(),
            static_cast<unsigned>(port), static_cast<unsigned>(error));
  return error;
}

bool TcpSocket::IsConnected() const { return impl_->fd >= 0 && !impl_->cancelled; }

// On an error part of the data may already have gone out, and the caller is not told how much.
DWORD TcpSocket::SendAll(const void* data, std::size_t length) {
  if (impl_->fd < 0) return impl_->cancelled ? WSAEINTR : WSAENOTCONN;
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    if (impl_->cancelled) return WSAEINTR;
    if (impl_->PastDeadline()) return WSAETIMEDOUT;
    // Without MSG_NOSIGNAL, writing to a connection closed by the peer would raise SIGPIPE, which
    // ends the process by default.
    ssize_t n = ::send(impl_->fd, bytes, length, MSG_NOSIGNAL);
    if (n > 0) {
      bytes += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return MapErrno(errno);
    if (DWORD waited = impl_->Wait(POLLOUT, impl_->options.idleTimeoutMs)) return waited;
  }
  return 0;
}

// With a non-zero capacity, a result of 0 together with no received bytes means that the peer has
// closed. Buffered bytes are returned alone, without waiting to fill the rest.
DWORD TcpSocket::ReceiveSome(void* buffer, std::size_t capacity, std::size_t* received) {
  *received = 0;
  if (impl_->cancelled) return WSAEINTR;
  if (capacity == 0) return 0;
  if (!impl_->pending.empty()) {
    std::size_t n = std::min(capacity, impl_->pending.size());
    std::memcpy(buffer, impl_->pending.data(), n);
    impl_->pending.erase(0, n);
    *received = n;
    return 0;
  }
  return impl_->ReceiveRaw(static_cast<char*>(buffer), capacity, received);
}

DWORD TcpSocket::ReceiveExact(void* buffer, std::size_t length) {
  char* out = static_cast<char*>(buffer);
  while (length > 0) {
    std::size_t got = 0;
    if (DWORD error = ReceiveSome(out, length, &got)) return error;
    if (got == 0) return WSAEDISCON;
    out += got;
    length -= got;
  }
  return 0;
}

// With "OK\r\nab" buffered, the LF is at 3 and the CR makes the length 2: the caller gets "OK",
// four bytes are erased and "ab" stays for the next read.
DWORD TcpSocket::ReadLine(std::string* line) {
  line->clear();
  std::size_t searched = 0;
  for (;;) {
    if (impl_->cancelled) return WSAEINTR;
    std::size_t end = impl_->pending.find('\n', searched);
    if (end != std::string::npos) {
      std::size_t length = end;
      if (length > 0 && impl_->pending[length - 1] == '\r') --length;
      // The line is left in the buffer, so calling again gives the same error.
      if (length > impl_->options.maxLineBytes) return WSAEMSGSIZE;
      line->assign(impl_->pending, 0, length);
      impl_->pending.erase(0, end + 1);
      return 0;
    }
    searched = impl_->pending.size();
    // One byte of slack for a CR that a following LF would drop from the line.
    if (impl_->pending.size() > impl_->options.maxLineBytes + 1) return WSAEMSGSIZE;
    if (DWORD error = impl_->Fill()) return error;
  }
}

void TcpSocket::Cancel() {
  // The flag is set first, so that whichever call the write or the shutdown wakes finds it and
  // reports WSAEINTR.
  impl_->cancelled = true;
  if (impl_->wake >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(impl_->wake, &one, sizeof one);
  }
  std::lock_guard<std::mutex> lock(impl_->shutdownLock);
  // Only shuts down: the descriptor stays valid for a thread still using it, until Close or the
  // destructor closes it.
  if (impl_->fd >= 0) ::shutdown(impl_->fd, SHUT_RDWR);
}

bool TcpSocket::IsCancelled() const { return impl_->cancelled; }

void TcpSocket::Close() {
  impl_->CloseSocket();
  impl_->pending.clear();
}

// A plain field, read when a wait starts: a change does not reach a wait already running.
void TcpSocket::SetIdleTimeout(int milliseconds) { impl_->options.idleTimeoutMs = milliseconds; }
void TcpSocket::SetDeadline(std::chrono::steady_clock::time_point deadline) { impl_->deadline = deadline; }
const SocketOptions& TcpSocket::options() const { return impl_->options; }

}  // namespace plat::net
