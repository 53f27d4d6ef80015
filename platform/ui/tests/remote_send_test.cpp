// Sending a message to a window of another process: the answer comes back, only what the
// receiver allows runs, a receiver that does not answer is given up, and peers of another user
// are refused.
#include "plat/ui/remote_send.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "vlmtest/child_process.h"
#include "vlmtest/other_user.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using plat::LPARAM;
using plat::LRESULT;
using plat::RemoteSendStatus;
using plat::UINT;
using plat::WPARAM;

VLM_USE_QT_APPLICATION();

constexpr UINT kAsk = 0x8212;
constexpr UINT kClose = 0x8201;
constexpr UINT kNotAllowed = 0x8213;
constexpr char kEndpoint[] = "RemoteSendTest";

const char* StatusName(RemoteSendStatus s) {
  switch (s) {
    case RemoteSendStatus::kDone:
      return "done";
    case RemoteSendStatus::kNoListener:
      return "no-listener";
    case RemoteSendStatus::kTimedOut:
      return "timed-out";
    case RemoteSendStatus::kRefused:
      return "refused";
    case RemoteSendStatus::kFailed:
      return "failed";
  }
  return "?";
}

// Answers kAsk with wParam * 1000 + lParam and kClose with -6, and keeps what it was asked.
class AnsweringWindow : public plat::Window {
 public:
  AnsweringWindow() {
    Create();
    OnMessage(kAsk, [this](WPARAM w, LPARAM l) {
      calls.push_back({kAsk, w, l});
      return static_cast<LRESULT>(w * 1000) + l;
    });
    OnMessage(kClose, [this](WPARAM w, LPARAM l) {
      calls.push_back({kClose, w, l});
      return LRESULT{-6};
    });
    OnMessage(kNotAllowed, [this](WPARAM w, LPARAM l) {
      calls.push_back({kNotAllowed, w, l});
      return LRESULT{1};
    });
  }
  ~AnsweringWindow() override { DestroyWindow(); }
  struct Call {
    UINT message;
    WPARAM w;
    LPARAM l;
  };
  std::vector<Call> calls;
};

struct SendOutcome {
  RemoteSendStatus status = RemoteSendStatus::kFailed;
  LRESULT result = 12345;
};

// Sends from another thread while this (the window's) thread runs its loop.
SendOutcome SendWhilePumping(const char* endpoint, plat::HWND window, UINT message, WPARAM w, LPARAM l,
                             plat::DWORD timeoutMs = 5000) {
  SendOutcome outcome;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    outcome.status = plat::SendMessageToProcess(endpoint, window, message, w, l, timeoutMs, &outcome.result);
    done = true;
  });
  vlmtest::PumpUntil([&] { return done.load(); });
  sender.join();
  return outcome;
}

class RemoteSendTest : public vlmtest::IsolatedTest {};

TEST_F(RemoteSendTest, AnotherProcessGetsTheHandlersAnswer) {
  AnsweringWindow window;
  plat::RemoteSendListener listener;
  ASSERT_TRUE(listener.Start(kEndpoint, window.GetSafeHwnd(), {kAsk, kClose}));
  auto child = vlmtest::ChildProcess::SpawnRole(
      "send", {kEndpoint, std::to_string(plat::HandleToToken(window.GetSafeHwnd())), std::to_string(kAsk), "4", "3"});
  bool answered = false;
  vlmtest::PumpUntil([&] {
    answered = child.WaitForLine("done 4003", 10);
    return answered || child.output().find("status") != std::string::npos;
  });
  EXPECT_TRUE(answered) << child.output();
  EXPECT_EQ(child.Wait(), 0);
  ASSERT_EQ(window.calls.size(), 1u);
  EXPECT_EQ(window.calls[0].w, 4u);
  EXPECT_EQ(window.calls[0].l, 3);
}

TEST_F(RemoteSendTest, OnlyAllowedMessagesToTheServedWindowRun) {
  AnsweringWindow window;
  AnsweringWindow otherWindow;
  plat::RemoteSendListener listener;
  ASSERT_TRUE(listener.Start(kEndpoint, window.GetSafeHwnd(), {kAsk, kClose}));
  struct Case {
    const char* what;
    const char* endpoint;
    plat::HWND target;
    UINT message;
    RemoteSendStatus status;
    LRESULT result;  // when done
    bool runs;
  };
  const Case cases[] = {
      {"an allowed message runs and answers", kEndpoint, window.GetSafeHwnd(), kAsk, RemoteSendStatus::kDone, 2001,
       true},
      {"a negative answer keeps its sign", kEndpoint, window.GetSafeHwnd(), kClose, RemoteSendStatus::kDone, -6, true},
      {"a message the receiver did not allow is refused", kEndpoint, window.GetSafeHwnd(), kNotAllowed,
       RemoteSendStatus::kRefused, 0, false},
      {"another window of the receiver is refused", kEndpoint, otherWindow.GetSafeHwnd(), kAsk,
       RemoteSendStatus::kRefused, 0, false},
      {"an endpoint nobody serves has no listener", "NobodyServesThis", window.GetSafeHwnd(), kAsk,
       RemoteSendStatus::kNoListener, 0, false},
  };
  for (const Case& c : cases) {
    window.calls.clear();
    otherWindow.calls.clear();
    SendOutcome outcome = SendWhilePumping(c.endpoint, c.target, c.message, 2, 1);
    EXPECT_STREQ(StatusName(outcome.status), StatusName(c.status)) << c.what;
    if (c.status == RemoteSendStatus::kDone) {
      EXPECT_EQ(outcome.result, c.result) << c.what;
    }
    EXPECT_EQ(window.calls.size(), c.runs ? 1u : 0u) << c.what;
    EXPECT_TRUE(otherWindow.calls.empty()) << c.what;
  }
}

TEST_F(RemoteSendTest, AReceiverThatDoesNotRunItsLoopIsGivenUpAndCanStillStop) {
  AnsweringWindow window;
  plat::RemoteSendListener listener;
  ASSERT_TRUE(listener.Start(kEndpoint, window.GetSafeHwnd(), {kAsk}));
  const std::string socketPath = listener.SocketPath();
  // This thread, the window's, is busy (it only waits for the senders): no request can run, and
  // more senders come than the listener's queue holds. Every one of them gives up in time.
  constexpr int kSenders = 24;
  std::vector<SendOutcome> outcomes(kSenders);
  std::vector<std::thread> senders;
  for (int i = 0; i < kSenders; ++i) {
    senders.emplace_back([&, i] {
      outcomes[i].status =
          plat::SendMessageToProcess(kEndpoint, window.GetSafeHwnd(), kAsk, 1, 1, 500, &outcomes[i].result);
    });
  }
  for (auto& sender : senders) sender.join();
  for (const SendOutcome& outcome : outcomes) EXPECT_STREQ(StatusName(outcome.status), "timed-out");
  // The listener still waits for this thread; stopping it here must not hang.
  listener.Stop();
  EXPECT_FALSE(listener.IsListening());
  EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(RemoteSendTest, ASocketLeftByADeadListenerIsReplacedButALiveOneIsNot) {
  const std::string path = plat::RemoteSendSocketPath(kEndpoint);
  ASSERT_FALSE(path.empty());
  {
    // What a killed process leaves: a bound socket file that nobody listens on.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  AnsweringWindow window;
  plat::RemoteSendListener first;
  ASSERT_TRUE(first.Start(kEndpoint, window.GetSafeHwnd(), {kAsk}));
  plat::RemoteSendListener second;
  EXPECT_FALSE(second.Start(kEndpoint, window.GetSafeHwnd(), {kAsk}));
  SendOutcome outcome = SendWhilePumping(kEndpoint, window.GetSafeHwnd(), kAsk, 7, 0);
  EXPECT_STREQ(StatusName(outcome.status), "done");
  EXPECT_EQ(outcome.result, 7000);
}

TEST_F(RemoteSendTest, TheSocketLivesInTheUsersPrivateRuntimeFolder) {
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string path = plat::RemoteSendSocketPath(kEndpoint);
  EXPECT_EQ(path, runtime + "/velmorin/" + kEndpoint + ".sock");
  struct stat st {};
  ASSERT_EQ(stat((runtime + "/velmorin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A name cannot lead out of the folder.
  EXPECT_EQ(plat::RemoteSendSocketPath("../x").find(runtime + "/velmorin/"), 0u);
  EXPECT_EQ(plat::RemoteSendSocketPath("../x").find("/../"), std::string::npos);

  unsetenv("XDG_RUNTIME_DIR");  // the fixture puts it back
  const std::string fallback = plat::RemoteSendSocketPath(kEndpoint);
  const std::string folder = "/tmp/velmorin-" + std::to_string(geteuid());
  EXPECT_EQ(fallback, folder + "/" + kEndpoint + ".sock");
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A runtime folder of the test's own that the user "nobody" can pass into, made in the first
// common temporary folder that lets that user in (the process's TMPDIR may be private, or reached
// through a link whose folders nobody may pass); removed at the end.
class RuntimeFolderForAnyUser {
 public:
  RuntimeFolderForAnyUser() {
    for (const char* base : {"/tmp", "/var/tmp", "/dev/shm"}) {
      if (!vlmtest::WhyNobodyCannotReach({{base, X_OK}}).empty()) continue;
      std::string folder = std::string(base) + "/vlmtest-peer-XXXXXX";
      if (!mkdtemp(folder.data())) continue;
      chmod(folder.c_str(), 0711);
      path_ = folder;
      return;
    }
  }
  ~RuntimeFolderForAnyUser() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }  // empty: no such folder

 private:
  std::string path_;
};

TEST_F(RemoteSendTest, APeerOfAnotherUserIsRefused) {
  if (!vlmtest::CanActAsNobody()) {
    GTEST_SKIP() << "needs to act as another user (uid 65534): root, in a user namespace that maps that user";
  }
  RuntimeFolderForAnyUser runtime;
  if (runtime.path().empty()) GTEST_SKIP() << "no temporary folder (/tmp, /var/tmp, /dev/shm) lets the user nobody in";
  vlmtest::ScopedEnvVar runtimeVar("XDG_RUNTIME_DIR", runtime.path());
  AnsweringWindow window;
  plat::RemoteSendListener listener;
  ASSERT_TRUE(listener.Start(kEndpoint, window.GetSafeHwnd(), {kAsk}));
  const std::string socketPath = listener.SocketPath();
  ASSERT_EQ(socketPath.rfind(runtime.path() + "/", 0), 0u) << socketPath;
  // Let the other user reach the socket, as a folder opened up by hand would: only the peer check
  // stands in the way now.
  chmod(std::filesystem::path(socketPath).parent_path().c_str(), 0711);
  chmod(socketPath.c_str(), 0777);
  auto child = vlmtest::ChildProcess::SpawnRole(
      "send_as_nobody", {socketPath, std::to_string(plat::HandleToToken(window.GetSafeHwnd())), std::to_string(kAsk)});
  vlmtest::PumpUntil([&] { return child.output().find("status") != std::string::npos || child.WaitForLine("x", 10); });
  child.Wait();
  EXPECT_NE(child.output().find("status refused"), std::string::npos) << child.output();
  EXPECT_TRUE(window.calls.empty());
}

TEST_F(RemoteSendTest, ThePeerCheckTellsUsersApart) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(plat::IsPeerSameUser(pair[0]));
  close(pair[0]);
  close(pair[1]);
  // Not a socket: no peer to trust.
  EXPECT_FALSE(plat::IsPeerSameUser(-1));
}

}  // namespace

// endpoint, window token, message, wParam, lParam -> "<status> <result>"
VLMTEST_CHILD_ROLE(send) {
  LRESULT result = 0;
  RemoteSendStatus status = plat::SendMessageToProcess(
      args[0].c_str(), plat::TokenToHandle(static_cast<plat::DWORD>(std::stoul(args[1]))),
      static_cast<UINT>(std::stoul(args[2])), std::stoul(args[3]), std::stol(args[4]), 5000, &result);
  std::printf("status %s\n%s %ld\n", StatusName(status), StatusName(status), static_cast<long>(result));
  std::fflush(stdout);
  return 0;
}

// socket path, window token, message: sends as the user "nobody".
VLMTEST_CHILD_ROLE(send_as_nobody) {
  if (!vlmtest::BecomeNobody()) {
    std::printf("status cannot-switch-user\n");
    return 1;
  }
  LRESULT result = 0;
  RemoteSendStatus status =
      plat::SendMessageToSocketPath(args[0], plat::TokenToHandle(static_cast<plat::DWORD>(std::stoul(args[1]))),
                                    static_cast<UINT>(std::stoul(args[2])), 1, 1, 3000, &result);
  std::printf("status %s\n", StatusName(status));
  std::fflush(stdout);
  return 0;
}
