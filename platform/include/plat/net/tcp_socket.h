#pragma once
// A TCP client socket for line protocols (cddbp, SMTP): connect with a time-out, send all bytes,
// receive what is there, exact reads and line reads with a length cap. Every call answers 0 or an
// error number of the sockets range (plat/net/net_errors.h); nothing is thrown.
//
// A socket belongs to one thread; Cancel is the one call that is safe from any other thread: it
// wakes a blocked call, which then answers WSAEINTR, as does every later call.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "plat/export.h"
#include "plat/types.h"

namespace plat::net {

inline constexpr int kDefaultSocketConnectTimeoutMs = 30000;
inline constexpr int kDefaultSocketIdleTimeoutMs = 60000;
inline constexpr std::size_t kDefaultMaxLineBytes = 64 * 1024;

struct SocketOptions {
  int connectTimeoutMs = kDefaultSocketConnectTimeoutMs;
  int idleTimeoutMs = kDefaultSocketIdleTimeoutMs;  // a wait for bytes longer than this fails
  std::size_t maxLineBytes = kDefaultMaxLineBytes;  // a longer line fails with WSAEMSGSIZE
};

class PLAT_API TcpSocket {
 public:
  explicit TcpSocket(SocketOptions options = {});
  ~TcpSocket();  // closes
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves the host (names and numeric addresses) and connects to the first address that
  // answers. WSAHOST_NOT_FOUND for an unknown name, WSAECONNREFUSED, WSAETIMEDOUT, ...
  DWORD Connect(const std::string& host, WORD port);
  bool IsConnected() const;

  DWORD SendAll(const void* data, std::size_t length);
  DWORD SendAll(std::string_view text) { return SendAll(text.data(), text.size()); }

  // One receive: up to `capacity` bytes, the buffered ones of an earlier line read first. Waits
  // at most the idle time-out for the first byte. *received is 0 when the peer has closed.
  DWORD ReceiveSome(void* buffer, std::size_t capacity, std::size_t* received);
  // Exactly `length` bytes; the peer closing before that is WSAEDISCON.
  DWORD ReceiveExact(void* buffer, std::size_t length);
  // One line without its end (LF or CR LF). The peer closing before the line end is WSAEDISCON;
  // more than the cap of bytes without a line end is WSAEMSGSIZE.
  DWORD ReadLine(std::string* line);

  // Ends the conversation as seen from both sides: pending and later calls answer WSAEINTR.
  void Cancel();
  bool IsCancelled() const;
  void Close();

  void SetIdleTimeout(int milliseconds);
  // A point in time after which every call that has to wait for the peer, or read from it, answers
  // WSAETIMEDOUT (bytes already buffered are still handed out): it bounds a peer that trickles
  // bytes just often enough never to be idle. time_point::max() (the start) means none.
  void SetDeadline(std::chrono::steady_clock::time_point deadline);
  const SocketOptions& options() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::net
