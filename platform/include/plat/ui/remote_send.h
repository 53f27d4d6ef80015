#pragma once
// SendMessage to a window of another process of the same user: how a second start of a program
// hands its request to the instance that already runs.
//
// The receiving process serves one of its windows under an endpoint name: it listens on the Unix
// socket "<endpoint>.sock" in the private object folder ($XDG_RUNTIME_DIR/velmorin, made 0700 when
// missing; /tmp/velmorin-<uid>, also private, when the variable is unset). A request is
// {window token, message, wParam, lParam}; the listener takes it only from a peer of its own user
// (the kernel's peer credentials), only for the window it serves and only for the messages its
// owner allowed, runs it with SendMessage on the window's own thread and replies the 32-bit result.
// One request per connection, one connection at a time; a peer that does not send its request
// within a second is dropped, so a stray client cannot block the listener.
//
// The sender waits at most its time-out for the reply, so a hung receiver never hangs it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/export.h"
#include "plat/types.h"
#include "plat/ui/messages.h"

namespace plat {

enum class RemoteSendStatus {
  kDone,          // the handler ran; the result is its answer
  kNoListener,    // nobody serves the endpoint (no socket, or a socket left by a dead process)
  kTimedOut,      // connected, but no reply came in time
  kRefused,       // the listener would not run it (another window, a message not allowed, another user)
  kFailed,        // the folder or the socket could not be used
};

// Sends the message to `window` (the receiver's own handle token) served under `endpoint` and
// waits at most `timeoutMs` for the reply. *result gets the handler's answer when kDone.
PLAT_API RemoteSendStatus SendMessageToProcess(const char* endpoint, HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam, DWORD timeoutMs, LRESULT* result);

// The same to the socket at `socketPath` (a listener's SocketPath()).
PLAT_API RemoteSendStatus SendMessageToSocketPath(const std::string& socketPath, HWND window, UINT message,
                                                  WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result);

// Serves one window of this process under an endpoint while it lives (stops in its destructor).
// The listener runs on a thread of its own; handlers run on the window's thread, so that thread
// must run its message loop. Stop and the destructor may be called on the window's thread even
// while a request waits for it.
class PLAT_API RemoteSendListener {
 public:
  RemoteSendListener();
  ~RemoteSendListener();
  RemoteSendListener(const RemoteSendListener&) = delete;
  RemoteSendListener& operator=(const RemoteSendListener&) = delete;

  // Starts serving `window` with the listed messages. A socket left by a process that no longer
  // listens is replaced; FALSE when another process listens there or the socket cannot be made.
  BOOL Start(const char* endpoint, HWND window, std::vector<UINT> allowedMessages);
  void Stop();
  bool IsListening() const;
  // The socket's path (empty while not listening).
  std::string SocketPath() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The socket path of an endpoint ("<object folder>/<escaped endpoint>.sock"); empty when the
// folder cannot be made private or the path does not fit a socket address.
PLAT_API std::string RemoteSendSocketPath(const char* endpoint);

// Whether a connected Unix socket's peer runs as the same user as this process.
PLAT_API bool IsPeerSameUser(int socketFd);

}  // namespace plat
