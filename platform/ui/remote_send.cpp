#include "plat/ui/remote_send.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "../sync/named_object.h"
#include "plat/bytes.h"
#include "plat/log.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

// Request: magic, window token, message, wParam, lParam. Reply: magic, status, result.
constexpr std::uint32_t kRequestMagic = 0x31534D56;  // "VMS1"
constexpr std::uint32_t kReplyMagic = 0x31524D56;    // "VMR1"
constexpr std::size_t kRequestSize = 4 + 4 + 4 + 8 + 8;
constexpr std::size_t kReplySize = 4 + 4 + 4;
// How long a connected peer may take to send its request.
constexpr int kRequestDeadlineMs = 1000;

enum ReplyStatus : std::uint32_t { kReplyDone = 0, kReplyRefused = 1 };

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

enum class ReadResult { kComplete, kClosed, kTimedOut };

// Reads exactly `size` bytes before the deadline.
ReadResult ReadAll(int fd, std::uint8_t* buffer, std::size_t size, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return ReadResult::kTimedOut;
    if (ready < 0) return ReadResult::kClosed;
    ssize_t n = recv(fd, buffer + got, size - got, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return ReadResult::kClosed;
    got += static_cast<std::size_t>(n);
  }
  return ReadResult::kComplete;
}

// Writes all bytes before the deadline (a non-blocking socket waits for room).
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, RemainingMs(deadline)) <= 0 && Clock::now() >= deadline) return false;
      continue;
    }
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

Fd NewSocket(int extraFlags = 0) { return Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | extraFlags, 0)); }

// 0 on success, else errno of the connect.
int Connect(int fd, const sockaddr_un& address) {
  while (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

std::string RemoteSendSocketPath(const char* endpoint) {
  if (!endpoint || !*endpoint) return {};
  std::string folder;
  try {
    folder = sync_detail::ObjectFolder();
  } catch (...) {
    return {};
  }
  std::string path = folder + "/" + sync_detail::EscapeName(endpoint) + ".sock";
  sockaddr_un address{};
  return FillAddress(path, &address) ? path : std::string{};
}

bool IsPeerSameUser(int socketFd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
  return peer.uid == geteuid();
}

RemoteSendStatus SendMessageToProcess(const char* endpoint, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      DWORD timeoutMs, LRESULT* result) {
  return SendMessageToSocketPath(RemoteSendSocketPath(endpoint), window, message, wParam, lParam, timeoutMs, result);
}

RemoteSendStatus SendMessageToSocketPath(const std::string& path, HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam, DWORD timeoutMs, LRESULT* result) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  sockaddr_un address{};
  if (!FillAddress(path, &address)) return RemoteSendStatus::kFailed;
  // Non-blocking: a Unix socket connects at once while the listener's queue has room, and fails
  // with EAGAIN when a listener that takes nothing has let it fill up, instead of blocking.
  Fd fd = NewSocket(SOCK_NONBLOCK);
  if (!fd) return RemoteSendStatus::kFailed;
  int err = Connect(fd.get(), address);
  if (err == ENOENT || err == ECONNREFUSED) return RemoteSendStatus::kNoListener;
  if (err == EAGAIN) return RemoteSendStatus::kTimedOut;  // its queue is full: it does not take them
  if (err != 0) return RemoteSendStatus::kFailed;

  std::uint8_t request[kRequestSize];
  StoreLe32(request, kRequestMagic);
  StoreLe32(request + 4, HandleToToken(window));
  StoreLe32(request + 8, message);
  StoreLe64(request + 12, static_cast<std::uint64_t>(wParam));
  StoreLe64(request + 20, static_cast<std::uint64_t>(lParam));
  // A listener that refuses a peer closes the connection at once, maybe before the request is
  // written: a failed write after a connect is its refusal.
  if (!WriteAll(fd.get(), request, sizeof request, deadline)) {
    return Clock::now() >= deadline ? RemoteSendStatus::kTimedOut : RemoteSendStatus::kRefused;
  }

  std::uint8_t reply[kReplySize];
  switch (ReadAll(fd.get(), reply, sizeof reply, deadline)) {
    case ReadResult::kComplete:
      break;
    case ReadResult::kTimedOut:  // a receiver that does not answer
      return RemoteSendStatus::kTimedOut;
    case ReadResult::kClosed:  // closed without a reply: another user, a malformed request
      return RemoteSendStatus::kRefused;
  }
  if (LoadLe32(reply) != kReplyMagic) return RemoteSendStatus::kFailed;
  if (LoadLe32(reply + 4) != kReplyDone) return RemoteSendStatus::kRefused;
  if (result) *result = static_cast<LRESULT>(static_cast<std::int32_t>(LoadLe32(reply + 8)));
  return RemoteSendStatus::kDone;
}

struct RemoteSendListener::Impl {
  Fd listenFd;
  Fd wakeRead;
  Fd wakeWrite;
  std::string path;
  ino_t socketInode = 0;  // our socket file, told apart from a later listener's
  HWND window = nullptr;
  std::vector<UINT> allowed;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> sending{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;

  void Serve();
  void Answer(int fd);
  bool Allowed(UINT message) const { return std::find(allowed.begin(), allowed.end(), message) != allowed.end(); }
};

void RemoteSendListener::Impl::Serve() {
  while (!stopping.load()) {
    pollfd fds[2] = {{listenFd.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents & (POLLERR | POLLNVAL)) break;
    if (!(fds[0].revents & POLLIN)) continue;
    Fd client(accept4(listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) continue;
    Answer(client.get());
  }
  std::lock_guard lock(mutex);
  done = true;
  finished.notify_all();
}

void RemoteSendListener::Impl::Answer(int fd) {
  // The folder is private already; the peer check keeps the rule where a folder's mode was
  // loosened by hand.
  if (!IsPeerSameUser(fd)) {
    qCDebug(lcPlatform, "remote send: a peer of another user was refused");
    return;
  }
  std::uint8_t request[kRequestSize];
  if (ReadAll(fd, request, sizeof request, Clock::now() + std::chrono::milliseconds(kRequestDeadlineMs)) !=
      ReadResult::kComplete) {
    return;
  }
  std::uint8_t reply[kReplySize];
  StoreLe32(reply, kReplyMagic);
  StoreLe32(reply + 4, kReplyRefused);
  StoreLe32(reply + 8, 0);
  const UINT message = LoadLe32(request + 8);
  if (LoadLe32(request) == kRequestMagic && LoadLe32(request + 4) == HandleToToken(window) && Allowed(message)) {
    sending = true;
    LRESULT result = 0;
    if (!stopping.load()) {
      result = plat::SendMessage(window, message, static_cast<WPARAM>(LoadLe64(request + 12)),
                                 static_cast<LPARAM>(LoadLe64(request + 20)));
    }
    sending = false;
    StoreLe32(reply + 4, kReplyDone);
    StoreLe32(reply + 8, static_cast<std::uint32_t>(result));
  }
  WriteAll(fd, reply, sizeof reply, Clock::now() + std::chrono::milliseconds(kRequestDeadlineMs));
}

RemoteSendListener::RemoteSendListener() : impl_(std::make_unique<Impl>()) {}

RemoteSendListener::~RemoteSendListener() { Stop(); }

BOOL RemoteSendListener::Start(const char* endpoint, HWND window, std::vector<UINT> allowedMessages) {
  if (IsListening() || !window) return FALSE;
  const std::string path = RemoteSendSocketPath(endpoint);
  sockaddr_un address{};
  if (!FillAddress(path, &address)) return FALSE;
  Fd fd = NewSocket();
  if (!fd) return FALSE;
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EADDRINUSE) return FALSE;
    // Someone's socket file: a live listener answers a connect, a dead one's file refuses it.
    Fd probe = NewSocket();
    if (!probe || Connect(probe.get(), address) != ECONNREFUSED) return FALSE;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || unlink(path.c_str()) != 0) return FALSE;
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return FALSE;
  }
  struct stat bound {};
  if (listen(fd.get(), 8) != 0 || lstat(path.c_str(), &bound) != 0) {
    unlink(path.c_str());
    return FALSE;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    unlink(path.c_str());
    return FALSE;
  }
  auto next = std::make_unique<Impl>();
  next->wakeRead = Fd(pipeFds[0]);
  next->wakeWrite = Fd(pipeFds[1]);
  next->listenFd = std::move(fd);
  next->path = path;
  next->socketInode = bound.st_ino;
  next->window = window;
  next->allowed = std::move(allowedMessages);
  impl_ = std::move(next);
  impl_->thread = std::thread([impl = impl_.get()] { impl->Serve(); });
  return TRUE;
}

void RemoteSendListener::Stop() {
  Impl& d = *impl_;
  if (!d.thread.joinable()) return;
  d.stopping = true;
  const char wake = 1;
  while (write(d.wakeWrite.get(), &wake, 1) < 0 && errno == EINTR) {
  }
  // The listener may be waiting for this very thread to run a handler: keep taking sent
  // messages until it has finished.
  std::unique_lock lock(d.mutex);
  while (!d.done) {
    if (d.sending.load()) {
      lock.unlock();
      MSG msg;
      PeekMessage(&msg, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE);
      lock.lock();
    }
    d.finished.wait_for(lock, std::chrono::milliseconds(5));
  }
  lock.unlock();
  d.thread.join();
  // Only our own socket is removed: a later listener may already have replaced it.
  struct stat st {};
  if (!d.path.empty() && lstat(d.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == d.socketInode) {
    unlink(d.path.c_str());
  }
  impl_ = std::make_unique<Impl>();
}

bool RemoteSendListener::IsListening() const { return impl_->thread.joinable(); }

std::string RemoteSendListener::SocketPath() const { return IsListening() ? impl_->path : std::string{}; }

}  // namespace plat
