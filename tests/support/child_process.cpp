/*
 * Runs a child process with its stdout and stderr joined in one pipe, and follows its output and
 * its end within time limits. SpawnRole starts this same executable with a role flag, which
 * RunChildRoleIfAsked recognises in the child and resolves among the registered roles. WaitForLine
 * and Wait both take output through ReadSome, which gathers it in output_. A status_ below 0 means
 * the child has not been reaped yet, and the destructor and Kill go by that.
 */
#include "vlmtest/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace vlmtest {
namespace {

constexpr const char* kRoleFlag = "--vlmtest-child-role=";

// Made on first use, so roles registered by static initialisers of other source files find the map
// whatever order those run in.
std::map<std::string, ChildRole>& Roles() {
  static std::map<std::string, ChildRole> roles;
  return roles;
}

long long NowMs() {
  using namespace std::chrono;
  // The steady clock keeps the time limits right when the system time is changed.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// This process's environment with the changes made, as execve takes it. Made before the fork: a
// child of a process with threads may call nothing that allocates.
std::vector<std::string> ChildEnvironment(const ChildProcess::Environment& changes) {
  std::map<std::string, std::optional<std::string>> changed;
  for (const auto& [name, value] : changes) changed[name] = value;
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    // Inherited entries whose name is changed are left out here, so a new value below does not
    // stand beside the old one. A name changed to no value is simply not added again.
    if (!changed.count(text.substr(0, text.find('=')))) out.push_back(text);
  }
  for (const auto& [name, value] : changed) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

}  // namespace

bool RegisterChildRole(const std::string& name, ChildRole role) {
  Roles()[name] = std::move(role);
  return true;
}

int RunChildRoleIfAsked(int argc, char** argv) {
  // -1 tells the caller that this is no child run and that it should carry on as usual.
  if (argc < 2 || std::strncmp(argv[1], kRoleFlag, std::strlen(kRoleFlag)) != 0) return -1;
  std::string name = argv[1] + std::strlen(kRoleFlag);
  auto it = Roles().find(name);
  if (it == Roles().end()) {
    std::fprintf(stderr, "unknown child role %s\n", name.c_str());
    return 127;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  return it->second(args);
}

ChildProcess ChildProcess::Spawn(const std::vector<std::string>& argv, const Environment& changes) {
  if (argv.empty()) throw std::invalid_argument("ChildProcess::Spawn: empty argv");
  std::vector<char*> cargv;
  // These pointers refer into argv and, below, into environment, so both must live until the fork.
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  const std::vector<std::string> environment = ChildEnvironment(changes);
  std::vector<char*> cenv;
  for (const auto& e : environment) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  int fds[2];
  // O_CLOEXEC keeps both ends out of programs started later. A stray copy of the write end would
  // hold back the end of output. The dup2 copies on 1 and 2 do not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    execvpe(cargv[0], cargv.data(), cenv.data());
    // Reached when the exec fails; Wait then returns 126. _exit skips the exit handlers and stdio
    // buffers copied from the parent.
    _exit(126);
  }
  // While the parent held this end, read would not report the end of output.
  close(fds[1]);
  ChildProcess c;
  c.pid_ = pid;
  c.outFd_ = fds[0];
  return c;
}

ChildProcess ChildProcess::SpawnRole(const std::string& role, const std::vector<std::string>& args,
                                     const Environment& changes) {
  std::vector<std::string> argv{std::filesystem::canonical("/proc/self/exe").string(),
                                std::string(kRoleFlag) + role};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, changes);
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept { *this = std::move(o); }

// Swapping hands this object's former child to o, whose destructor then deals with it. In the move
// constructor that former state is the defaults, so o is left with nothing to kill or close.
ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  std::swap(pid_, o.pid_);
  std::swap(outFd_, o.outFd_);
  std::swap(output_, o.output_);
  std::swap(scanned_, o.scanned_);
  std::swap(status_, o.status_);
  return *this;
}

ChildProcess::~ChildProcess() {
  // A reaped pid may be given to another process, so it must not be signalled.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
}

// False means a time-out or the end of output; the callers tell them apart by outFd_, which is -1
// after the end.
bool ChildProcess::ReadSome(int timeoutMs) {
  if (outFd_ < 0) return false;
  pollfd p{outFd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[4096];
  ssize_t n = read(outFd_, buf, sizeof buf);
  if (n <= 0) {
    close(outFd_);
    outFd_ = -1;
    return false;
  }
  output_.append(buf, static_cast<size_t>(n));
  return true;
}

bool ChildProcess::WaitForLine(const std::string& line, int timeoutMs) {
  long long end = NowMs() + timeoutMs;
  for (;;) {
    size_t nl;
    // Lines passed over are used up. With "a\nready\n" and a wait for "ready", scanned_ goes 0, 2,
    // 8, and a second wait needs a new "ready". An unfinished line stays for the next round.
    while ((nl = output_.find('\n', scanned_)) != std::string::npos) {
      std::string got = output_.substr(scanned_, nl - scanned_);
      scanned_ = nl + 1;
      if (got == line) return true;
    }
    long long left = end - NowMs();
    if (left <= 0 || outFd_ < 0) return false;
    ReadSome(static_cast<int>(left));
  }
}

int ChildProcess::Wait(int timeoutMs) {
  if (status_ >= 0) return status_;
  long long end = NowMs() + timeoutMs;
  for (;;) {
    // Emptied before asking for the status, because a child blocked on a full pipe would not exit.
    while (ReadSome(0)) {
    }
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Collects what the child wrote just before it ended. The 50 ms limit is for a pipe still
      // held open by a process the child started.
      while (ReadSome(50)) {
      }
      // A child ended by SIGKILL (9) gives 128 + 9 = 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (NowMs() >= end) return -1;
    ReadSome(20);
    // With the pipe closed ReadSome returns at once, so this sleep keeps the loop from spinning.
    if (outFd_ < 0) usleep(10000);
  }
}

void ChildProcess::Kill(int signal) {
  if (pid_ > 0 && status_ < 0) kill(pid_, signal);
}

}  // namespace vlmtest
