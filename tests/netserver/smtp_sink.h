#pragma once
// A mail server for tests that keeps what it is sent: it listens on 127.0.0.1 on an ephemeral
// port, speaks the receiving side of an SMTP dialogue (greeting, HELO/EHLO, MAIL FROM, RCPT TO,
// DATA, the message up to its "." line, QUIT) one connection at a time, and records the command
// lines and the message bytes exactly as they came.
//
// Faults: at any step the sink can refuse (a reply code of the test's choosing), stall (say
// nothing), close or reset the connection; replies can be sent as multi-line replies, and every
// reply byte in a write of its own, to check that a client reads replies whole.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net_server.h"

namespace vlmtest {

enum class SmtpStep { None, Greeting, Helo, MailFrom, RcptTo, Data, Message, Quit };
enum class SmtpAction { Refuse, Stall, Close, Reset };

struct SmtpSinkOptions {
  SmtpStep faultStep = SmtpStep::None;  // where the fault happens (instead of the normal reply)
  SmtpAction action = SmtpAction::Refuse;
  int refuseCode = 554;
  std::chrono::milliseconds stall{5000};  // then the sink closes; the client closing ends it sooner
  bool multiLineReplies = false;  // every reply as "250-...", "250-...", "250 ..."
  bool splitReplies = false;      // every reply byte in a write of its own
};

class SmtpSink {
 public:
  explicit SmtpSink(SmtpSinkOptions options = {});
  ~SmtpSink();  // stops listening, ends the connection, joins the thread
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  std::uint16_t port() const;
  // The command lines read (without their line ends), in order.
  std::vector<std::string> commands() const;
  // The bytes read after the DATA reply, up to and including the "." line, as they came.
  std::string data() const;
  // The message with its "." line removed and dot-stuffing undone.
  std::string message() const;
  int connections() const;
  bool messageAccepted() const;  // a whole message was read and answered 250
  const StallRecord& stalls() const;  // how the stalls ended

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vlmtest
