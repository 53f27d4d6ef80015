/*
 * Plays the receiving side of an SMTP dialogue on a thread of its own and records what the client
 * sends. Serve accepts a connection and hands it to Converse, which reads lines through Fill, asks
 * Fault whether the current step should misbehave, and otherwise answers through Reply and Write.
 * ConnectionEnd, thrown from any depth of these calls, unwinds to Serve, which closes the socket
 * and accepts the next client. The test reads the records under the mutex, while the socket and
 * its unread bytes belong to the thread.
 */
#include "smtp_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vlmtest {

namespace {

// Ends the conversation: the peer is gone, the test is over, or a fault closed it.
struct ConnectionEnd {};

// The cast to unsigned char matters because std::toupper is undefined for negative values other
// than EOF.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

struct SmtpSink::Impl {
  SmtpSinkOptions options;
  int listener = -1;
  std::uint16_t port = 0;
  // Set by the destructor and looked at between short polls, so the thread ends without a
  // connection to wake it.
  std::atomic<bool> stop{false};
  std::thread thread;

  // Guards commands, data, connections and accepted, which the thread writes and the accessors
  // read. They add up over the sink's life and are not cleared between connections.
  mutable std::mutex mutex;
  std::vector<std::string> commands;
  std::string data;
  int connections = 0;
  bool accepted = false;
  StallRecord stalls;

  // Per connection.
  int fd = -1;
  // Bytes received but not yet used. One recv may bring several lines or part of one, so the
  // remainder waits here for the next read.
  std::string pending;

  void Serve() {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int client = accept(listener, nullptr, nullptr);
      if (client < 0) continue;
      {
        std::lock_guard lock(mutex);
        ++connections;
      }
      fd = client;
      // Left-over bytes of the last client must not be read as commands of this one.
      pending.clear();
      try {
        Converse();
      } catch (const ConnectionEnd&) {
      }
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

  void Write(const std::string& bytes) {
    // One send per byte, so that a client may see a reply in pieces. MSG_NOSIGNAL turns a write to
    // a closed peer into an error; without it SIGPIPE would by default end the test process.
    if (options.splitReplies) {
      for (char c : bytes)
        if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) throw ConnectionEnd{};
      return;
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
      // send may take just part of the bytes, so the loop goes on from where it stopped.
      ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) throw ConnectionEnd{};
      at += static_cast<std::size_t>(n);
    }
  }

  void Reply(int code, const std::string& text) {
    std::string out;
    // A hyphen after the code announces a further line and a space marks the last, so a client has
    // to read on to the "250 " line before it sends again.
    if (options.multiLineReplies) {
      out += std::to_string(code) + "-sink.test " + text + "\r\n";
      out += std::to_string(code) + "-second line of the reply\r\n";
    }
    out += std::to_string(code) + " " + text + "\r\n";
    Write(out);
  }

  // The fault of this step, when it is the fault step; false to answer normally.
  bool Fault(SmtpStep step) {
    // No caller passes SmtpStep::None, so with the default options this is false at each step.
    if (options.faultStep != step) return false;
    switch (options.action) {
      case SmtpAction::Refuse:
        Reply(options.refuseCode, "refused by the test");
        // The connection stays open after a refusal, and Converse goes on to the client's next
        // command.
        return true;
      case SmtpAction::Stall: {
        // Silent, watching only for the client to close (its time-out) and for the test's end.
        auto end = std::chrono::steady_clock::now() + options.stall;
        while (!stop && std::chrono::steady_clock::now() < end) {
          // POLLHUP and POLLERR are reported without being asked for, but POLLRDHUP has to be
          // requested. POLLIN is left out, so bytes from the client do not end the stall.
          pollfd p{fd, POLLRDHUP, 0};
          if (poll(&p, 1, 10) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            stalls.NoteEndedByPeer();
            break;
          }
        }
        throw ConnectionEnd{};
      }
      case SmtpAction::Close:
        throw ConnectionEnd{};
      case SmtpAction::Reset: {
        // Linger on with a time of 0 makes close send a reset in place of an orderly end. The
        // close itself is done in Serve, after the throw.
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        throw ConnectionEnd{};
      }
    }
    return false;
  }

  // Bytes of the connection; throws ConnectionEnd when the peer closes or the sink stops.
  void Fill() {
    char buffer[4096];
    for (;;) {
      if (stop) throw ConnectionEnd{};
      pollfd p{fd, POLLIN, 0};
      int ready = poll(&p, 1, 50);
      // Nothing came within 50 ms: go round again to look at stop.
      if (ready == 0) continue;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) throw ConnectionEnd{};
      pending.append(buffer, static_cast<std::size_t>(n));
      return;
    }
  }

  // One line with its CR LF (or LF).
  std::string ReadRawLine() {
    for (;;) {
      std::size_t lf = pending.find('\n');
      if (lf != std::string::npos) {
        std::string line = pending.substr(0, lf + 1);
        pending.erase(0, lf + 1);
        return line;
      }
      // If the peer closes in the middle of a line, Fill throws and that partial line is not
      // recorded.
      Fill();
    }
  }

  std::string ReadCommand() {
    std::string line = ReadRawLine();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard lock(mutex);
    // Noted before the verb is examined, so refused and unknown commands are listed too.
    commands.push_back(line);
    return line;
  }

  void Converse() {
    // A refused greeting still reads commands, as a real server waits for QUIT.
    if (!Fault(SmtpStep::Greeting)) Reply(220, "sink.test ESMTP ready");
    // The order of commands is not checked: a MAIL before any HELO gets its 250 as well.
    for (;;) {
      std::string line = ReadCommand();
      // The verb ends at a space or colon: "mail FROM:x" gives "MAIL". "QUIT" has neither, so
      // find_first_of returns npos and the whole line is taken.
      std::string verb = Upper(line.substr(0, line.find_first_of(" :")));
      if (verb == "HELO" || verb == "EHLO") {
        if (!Fault(SmtpStep::Helo)) Reply(250, "sink.test");
      } else if (verb == "MAIL") {
        if (!Fault(SmtpStep::MailFrom)) Reply(250, "sender ok");
      } else if (verb == "RCPT") {
        if (!Fault(SmtpStep::RcptTo)) Reply(250, "recipient ok");
      } else if (verb == "DATA") {
        // After a refused DATA no message follows, so the next line is read as a command.
        if (Fault(SmtpStep::Data)) continue;
        Reply(354, "end the message with a line holding only \".\"");
        ReadMessage();
      } else if (verb == "QUIT") {
        if (!Fault(SmtpStep::Quit)) Reply(221, "bye");
        throw ConnectionEnd{};
      } else {
        Reply(500, "unknown command");
      }
    }
  }

  void ReadMessage() {
    for (;;) {
      std::string line = ReadRawLine();
      // Compared before dot-stuffing is undone: a message line of one dot arrives as ".." and does
      // not end the message.
      bool last = line == ".\r\n" || line == ".\n";
      {
        // Held for one append at a time, since ReadRawLine may wait long for the client and the
        // accessors must not wait with it.
        std::lock_guard lock(mutex);
        data += line;
      }
      if (last) break;
    }
    if (Fault(SmtpStep::Message)) return;
    {
      std::lock_guard lock(mutex);
      // Set before the reply goes out, so a client that has seen the 250 finds messageAccepted
      // true. A fault at this step returns earlier, with the bytes already in data.
      accepted = true;
    }
    Reply(250, "message accepted");
  }
};

SmtpSink::SmtpSink(SmtpSinkOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->listener = socket(AF_INET, SOCK_STREAM, 0);
  if (impl_->listener < 0) throw std::runtime_error("SmtpSink: socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is 0, so bind lets the system choose a free one, and getsockname reads
  // back which it was.
  if (bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(impl_->listener, 8) != 0 ||
      getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(impl_->listener);
    throw std::runtime_error("SmtpSink: cannot listen");
  }
  impl_->port = ntohs(address.sin_port);
  // Started last, because Serve uses the options and the listening socket at once.
  impl_->thread = std::thread([this] { impl_->Serve(); });
}

SmtpSink::~SmtpSink() {
  // The listener is closed after the join, as the thread may still be polling it until then.
  impl_->stop = true;
  impl_->thread.join();
  close(impl_->listener);
}

std::uint16_t SmtpSink::port() const { return impl_->port; }
const StallRecord& SmtpSink::stalls() const { return impl_->stalls; }

std::vector<std::string> SmtpSink::commands() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->commands;
}

std::string SmtpSink::data() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->data;
}

std::string SmtpSink::message() const {
  std::string raw = data();
  std::string out;
  std::size_t at = 0;
  while (at < raw.size()) {
    std::size_t lf = raw.find('\n', at);
    std::string line = raw.substr(at, lf == std::string::npos ? std::string::npos : lf + 1 - at);
    at = lf == std::string::npos ? raw.size() : lf + 1;
    // Stops at the first end line, so after several messages this returns the first one.
    if (line == ".\r\n" || line == ".\n") break;
    // Senders double a leading dot, so "..x" becomes ".x" again.
    if (!line.empty() && line[0] == '.') line.erase(0, 1);
    out += line;
  }
  return out;
}

int SmtpSink::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

bool SmtpSink::messageAccepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

}  // namespace vlmtest
