#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "vlmtest/time_scale.h"

namespace vlmtest {

// A child process for tests that need two processes (named mutexes, registry writes, exclusive
// file opens). Either an outside program, or this test program itself running a role registered
// with VLMTEST_CHILD_ROLE: the shared main runs the role instead of the tests when the child is
// started through SpawnRole.
class ChildProcess {
 public:
  // Changes to this process's environment for a child alone: a variable with its value, or
  // without one to leave it out. A later change of a name wins.
  using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

  // Starts argv[0] (searched in PATH) with the arguments; stdout and stderr are captured. The
  // child has this process's environment with `changes` made; this process's stays as it is.
  static ChildProcess Spawn(const std::vector<std::string>& argv, const Environment& changes = {});
  // Starts this test program running the named role with the arguments (and the changes to its
  // environment).
  static ChildProcess SpawnRole(const std::string& role, const std::vector<std::string>& args = {},
                                const Environment& changes = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();  // kills and reaps a child still running

  pid_t pid() const { return pid_; }
  // Reads the child's output until a line equal to `line` appears; false on end of output or time-out.
  // The default limit, like Wait's, grows with a sanitized build's slowness.
  bool WaitForLine(const std::string& line, int timeoutMs = ScaledMs(10000));
  // Waits for the end; returns the exit code, or 128 + signal number; -1 on time-out. The default
  // limit only bounds a child that hangs, so it grows with a sanitized build's slowness.
  int Wait(int timeoutMs = ScaledMs(30000));
  void Kill(int signal);
  // Everything the child wrote so far (stdout and stderr together).
  const std::string& output() const { return output_; }

 private:
  ChildProcess() = default;
  bool ReadSome(int timeoutMs);
  pid_t pid_ = -1;
  int outFd_ = -1;
  std::string output_;
  size_t scanned_ = 0;
  int status_ = -1;
};

using ChildRole = std::function<int(const std::vector<std::string>& args)>;
bool RegisterChildRole(const std::string& name, ChildRole role);
// Runs a registered role when this process was started as a child; returns -1 otherwise.
int RunChildRoleIfAsked(int argc, char** argv);

}  // namespace vlmtest

// Declares a role a child started with ChildProcess::SpawnRole can run. The body gets
// `const std::vector<std::string>& args` and returns the exit code. Print "ready" lines to stdout
// (with std::fflush) to sync with the parent through WaitForLine.
#define VLMTEST_CHILD_ROLE(name)                                                            \
  static int vlmtest_role_##name(const std::vector<std::string>& args);                    \
  static const bool vlmtest_role_reg_##name = ::vlmtest::RegisterChildRole(#name, vlmtest_role_##name); \
  static int vlmtest_role_##name([[maybe_unused]] const std::vector<std::string>& args)
