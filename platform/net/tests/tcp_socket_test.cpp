// TCP sockets against the scripted line server on the loopback: line reads in every framing,
// exact reads, the failures a line protocol meets (refusal, silence, resets, early ends, endless
// lines) and cancellation from another thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "net_server.h"
#include "plat/net/net_errors.h"
#include "plat/net/tcp_socket.h"

namespace plat::net {
namespace {

using vlmtest::LineStep;
using vlmtest::LineTestServer;

// Limits shared by the tests. The 300 ms idle limit is far below the silent peer's 5000 ms stall,
// so that case must end by time-out; the cap cases are built around the 1024-byte line limit.
SocketOptions QuickSocket() {
  SocketOptions o;
  o.connectTimeoutMs = 2000;
  o.idleTimeoutMs = 300;
  o.maxLineBytes = 1024;
  return o;
}

TEST(TcpSocket, LinesArriveWhateverTheirFramingAndSplit) {
  struct Case {
    LineStep step;
    const char* what;
  } cases[] = {
      {LineStep::Send("201 ready\r\n210 list\r\n"), "CR LF lines in one write"},
      {LineStep::Send("201 ready\n210 list\n"), "LF lines"},
      {LineStep::SendEachByte("201 ready\r\n210 list\r\n"), "every byte apart"},
  };
  for (const Case& c : cases) {
    LineTestServer server({c.step});
    TcpSocket socket(QuickSocket());
    ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0u) << c.what;
    std::string line;
    ASSERT_EQ(socket.ReadLine(&line), 0u) << c.what;
    EXPECT_EQ(line, "201 ready") << c.what;
    // When both lines come in one write, the first read may already have taken in the second line;
    // this read must then answer from what the socket kept.
    ASSERT_EQ(socket.ReadLine(&line), 0u) << c.what;
    EXPECT_EQ(line, "210 list") << c.what;
  }
}

TEST(TcpSocket, SentLinesReachThePeerAndItsAnswersComeBack) {
  LineTestServer server({LineStep::Send("201 hello\r\n"), LineStep::Expect("cddb hello a b c 1.0"),
                         LineStep::Send("200 welcome\r\n"), LineStep::Expect("quit"),
                         LineStep::Send("230 bye\r\n"), LineStep::Close()});
  TcpSocket socket(QuickSocket());
  ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0u);
  std::string line;
  // Takes the greeting off the stream; without this read the next one would return "201 hello" in
  // place of "200 welcome".
  ASSERT_EQ(socket.ReadLine(&line), 0u);
  ASSERT_EQ(socket.SendAll("cddb hello a b c 1.0\n"), 0u);
  ASSERT_EQ(socket.ReadLine(&line), 0u);
  EXPECT_EQ(line, "200 welcome");
  ASSERT_EQ(socket.SendAll("quit\r\n"), 0u);
  ASSERT_EQ(socket.ReadLine(&line), 0u);
  EXPECT_EQ(line, "230 bye");
  // The server closed: a further read reports the end rather than waiting.
  EXPECT_EQ(socket.ReadLine(&line), WSAEDISCON);
  EXPECT_TRUE(server.failures().empty());
  EXPECT_EQ(server.scriptsCompleted(), 1);
}

TEST(TcpSocket, ReceiveSomeTakesBufferedBytesFirstAndExactReadsWaitForAll) {
  LineTestServer server({LineStep::Send("200 first\r\n"), LineStep::SendEachByte("ABCDEFGH")});
  TcpSocket socket(QuickSocket());
  ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0u);
  char status[3];
  std::size_t got = 0;
  // One to three bytes may come, so the test joins whatever arrived with the rest of the line:
  // with got = 3 that is "200" + " first".
  ASSERT_EQ(socket.ReceiveSome(status, sizeof status, &got), 0u);
  ASSERT_GT(got, 0u);
  std::string rest;
  ASSERT_EQ(socket.ReadLine(&rest), 0u);
  EXPECT_EQ(std::string(status, got) + rest, "200 first");
  char exact[8];
  // The eight bytes are sent one at a time, so a single receive is not enough; the call has to go
  // on until the array is full.
  ASSERT_EQ(socket.ReceiveExact(exact, sizeof exact), 0u);
  EXPECT_EQ(std::string(exact, sizeof exact), "ABCDEFGH");
}

TEST(TcpSocket, EachFaultOfThePeerEndsTheReadWithItsNumber) {
  // The last case sends 1026 bytes without a line end. A full line of 1024 bytes plus CR LF is
  // also 1026 bytes long, so this is the point where an unfinished line can no longer turn out to
  // be a legal one.
  struct Case {
    std::vector<LineStep> script;
    DWORD expected;
    const char* what;
  } cases[] = {
      {{LineStep::Send("200 no line end"), LineStep::Close()}, WSAEDISCON, "closed mid-line"},
      {{LineStep::Close()}, WSAEDISCON, "closed before any byte"},
      {{LineStep::Send("200 part"), LineStep::Stall(std::chrono::milliseconds(50)), LineStep::Reset()},
       WSAECONNRESET, "reset mid-line"},
      {{LineStep::Stall(std::chrono::milliseconds(5000))}, WSAETIMEDOUT, "silent peer"},
      {{LineStep::Send(std::string(1 << 20, 'x') + "\n")}, WSAEMSGSIZE, "a 1 MB line"},
      {{LineStep::Send(std::string(1026, 'y'))}, WSAEMSGSIZE, "endless line without an end"},
  };
  for (const Case& c : cases) {
    LineTestServer server(c.script);
    TcpSocket socket(QuickSocket());
    ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0u) << c.what;
    std::string line;
    EXPECT_EQ(socket.ReadLine(&line), c.expected) << c.what;
  }
}

TEST(TcpSocket, ADeadlineEndsAPeerThatTricklesJustOftenEnoughNeverToBeIdle) {
  using std::chrono::milliseconds;
  // The long line is 401 bytes at 5 ms each, about 2 seconds. No pause comes near the 300 ms idle
  // limit and the line is under the cap, which leaves the 200 ms deadline as the thing that ends
  // the read.
  struct Case {
    const char* what;
    std::string line;
    milliseconds deadline;
    DWORD expected;
  } cases[] = {
      {"a long line, a byte every 5 ms, with a deadline 200 ms away", std::string(400, 't') + "\n",
       milliseconds(200), WSAETIMEDOUT},
      {"a short line well within its deadline", "ok\n", milliseconds(5000), 0},
  };
  for (const Case& c : cases) {
    LineTestServer server({LineStep::Trickle(c.line, milliseconds(5)), LineStep::ReadLine()});
    TcpSocket socket(QuickSocket());  // idle 300 ms: far longer than one byte's pause
    ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0u) << c.what;
    // The deadline is a point in time, not a span per call, so the read and the send below share
    // it.
    socket.SetDeadline(std::chrono::steady_clock::now() + c.deadline);
    std::string line;
    EXPECT_EQ(socket.ReadLine(&line), c.expected) << c.what;
    // Past the deadline nothing more goes out either.
    EXPECT_EQ(socket.SendAll("after\n"), c.expected) << c.what;
  }
  LineTestServer server({LineStep::Send("200 ready\n")});
  TcpSocket late(QuickSocket());
  // Set before Connect on a server that is listening, so neither a refusal nor a slow handshake
  // explains the time-out.
  late.SetDeadline(std::chrono::steady_clock::now() - milliseconds(1));
  EXPECT_EQ(late.Connect("127.0.0.1", server.port()), WSAETIMEDOUT) << "a deadline already past";
}

TEST(TcpSocket, LinesUpToTheCapAreRead) {
  // 1026 bytes go over the wire, but the cap counts the text without its CR LF, so the line fits
  // exactly.
  LineTestServer server({LineStep::Send(std::string(1024, 'z') + "\r\n")});
  TcpSocket socket(QuickSocket());
  ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0u);
  std::string line;
  ASSERT_EQ(socket.ReadLine(&line), 0u);
  EXPECT_EQ(line.size(), 1024u);
}

TEST(TcpSocket, ConnectFailuresHaveTheirNumbers) {
  TcpSocket refused(QuickSocket());
  EXPECT_EQ(refused.Connect("127.0.0.1", vlmtest::UnusedLoopbackPort()), WSAECONNREFUSED);
  EXPECT_FALSE(refused.IsConnected());

  TcpSocket unused(QuickSocket());
  std::string line;
  EXPECT_EQ(unused.ReadLine(&line), WSAENOTCONN);
  EXPECT_EQ(unused.SendAll("x"), WSAENOTCONN);
}

TEST(TcpSocket, CancelFromAnotherThreadWakesABlockedRead) {
  LineTestServer server({LineStep::Stall(std::chrono::milliseconds(10000))});
  SocketOptions o = QuickSocket();
  o.idleTimeoutMs = 60000;  // only the cancel can end the read
  TcpSocket socket(o);
  ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0u);
  std::thread canceller([&] {
    // Gives the main thread time to block in ReadLine; a cancel that came earlier would not test
    // the wake-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socket.Cancel();
  });
  std::string line;
  // EXPECT and not ASSERT while the thread runs: an ASSERT would return from the test, and
  // destroying a std::thread that was not joined ends the process.
  EXPECT_EQ(socket.ReadLine(&line), WSAEINTR);
  canceller.join();
  EXPECT_TRUE(socket.IsCancelled());
  // A cancel stays in force: later calls fail as well, not just the one it woke.
  EXPECT_EQ(socket.SendAll("late"), WSAEINTR);
}

TEST(TcpSocket, CancelWakesAConnectThatTheServerNeverAnswers) {
  // A listener with a full backlog that never accepts: the next handshake gets no answer.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the system picks a free one, which getsockname then reads
  // back.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  const WORD port = ntohs(address.sin_port);
  std::vector<std::unique_ptr<TcpSocket>> fillers;
  DWORD last = 0;
  SocketOptions o = QuickSocket();
  o.connectTimeoutMs = 200;
  // Even a backlog of 0 lets some connects through, so sockets are added until one fails. If all
  // eight connect, last stays 0 and the check below fails.
  for (int i = 0; i < 8 && last == 0; ++i) {
    fillers.push_back(std::make_unique<TcpSocket>(o));
    last = fillers.back()->Connect("127.0.0.1", port);
  }
  // Once the backlog is full, a connect waits for its time-out.
  EXPECT_EQ(last, WSAETIMEDOUT);

  // With a minute to wait, a prompt end can come from the cancel and not from the time-out.
  o.connectTimeoutMs = 60000;
  TcpSocket waiting(o);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiting.Cancel();
  });
  EXPECT_EQ(waiting.Connect("127.0.0.1", port), WSAEINTR);
  canceller.join();
  ::close(listener);
}

}  // namespace
}  // namespace plat::net
