// Stands in for a test program in the test of tools/run-whole: it runs the GoogleTest start-up a
// test program runs (which is how the script knows one), writes the arguments it was started with
// as one line to the file RUN_WHOLE_PROBE_LOG names, and fails when its filter names the suite
// "Failing". What a test gives a case in its environment makes it behave as a program in trouble:
//   RUN_WHOLE_PROBE_MARK    noted after the arguments (" mark=<value>"), to tell whose environment
//                           a run had
//   RUN_WHOLE_PROBE_SAY     written to stderr as a line, a sanitizer's report of a child, say
//   RUN_WHOLE_PROBE_EXIT    the exit code
//   RUN_WHOLE_PROBE_SIGNAL  the signal the probe ends by, without a word and without a core file
//   RUN_WHOLE_PROBE_NUL     when set, a NUL byte is written to stderr before what the probe says
//   RUN_WHOLE_PROBE_CHILD   a program the probe runs first as a test runs a child it watches: its
//                           output is read and thrown away, its exit code not looked at
//   RUN_WHOLE_PROBE_WAIT    a file the probe waits for (a minute at most) before it ends
//   RUN_WHOLE_PROBE_MOUNT   a folder (made here, relative to TMPDIR) the probe mounts a small tmpfs
//                           on, as a test of a full disk does, and leaves mounted
//   RUN_WHOLE_PROBE_TESTS   when set, the probe runs its own tests (those its filter selects) as a
//                           test program does, after what it says
//   RUN_WHOLE_PROBE_QUIT    the exit code with which its test Probe.EndsTheProgramWhenAsked ends the
//                           whole program in the middle of its tests, as a test that calls exit()
//                           does: alone it seems to pass, the tests after it never run
//   RUN_WHOLE_PROBE_QUIT_AT the run of that test (counted over --gtest_repeat) that ends the
//                           program; the first unless given
//   RUN_WHOLE_PROBE_FAIL    when set, its test Probe.FailsWhenAsked fails (and ends nothing)
//   RUN_WHOLE_PROBE_QUIT_BETWEEN  the exit code with which the program ends after its tests' first
//                           round, outside any test (in a global environment's tear-down)
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gmock/gmock.h>

TEST(Probe, EndsTheProgramWhenAsked) {
  static int runs = 0;
  const char* at = std::getenv("RUN_WHOLE_PROBE_QUIT_AT");
  ++runs;
  if (const char* code = std::getenv("RUN_WHOLE_PROBE_QUIT"); code && runs >= (at ? std::atoi(at) : 1))
    std::exit(std::atoi(code));
}

TEST(Probe, FailsWhenAsked) {
  if (std::getenv("RUN_WHOLE_PROBE_FAIL")) ADD_FAILURE() << "asked to fail";
}

namespace {
class EndsOutsideAnyTest : public testing::Environment {
 public:
  void TearDown() override {
    if (const char* code = std::getenv("RUN_WHOLE_PROBE_QUIT_BETWEEN")) std::exit(std::atoi(code));
  }
};
}  // namespace

int main(int argc, char** argv) {
  std::string line;
  bool failing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    line += (i > 1 ? " " : "") + arg;
    failing = failing || arg.rfind("--gtest_filter=Failing", 0) == 0;
  }
  if (const char* mark = std::getenv("RUN_WHOLE_PROBE_MARK")) line += std::string(" mark=") + mark;
  line += '\n';
  if (const char* log = std::getenv("RUN_WHOLE_PROBE_LOG")) {
    // One write of the whole line: runs of the script go on at the same time.
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 3;
    ::close(fd);
  }
  testing::InitGoogleMock(&argc, argv);
  testing::AddGlobalTestEnvironment(new EndsOutsideAnyTest);
  if (const char* child = std::getenv("RUN_WHOLE_PROBE_CHILD")) {
    int out[2];
    if (::pipe(out) != 0) return 3;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::execl(child, child, static_cast<char*>(nullptr));
      ::_exit(126);
    }
    ::close(out[1]);
    char buffer[4096];
    while (::read(out[0], buffer, sizeof buffer) > 0) {
    }
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
  }
  if (const char* where = std::getenv("RUN_WHOLE_PROBE_MOUNT")) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + where;
    ::mkdir(folder.c_str(), 0700);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=2m") != 0) {
      std::perror("mount");
      return 4;
    }
  }
  if (std::getenv("RUN_WHOLE_PROBE_NUL")) std::fputc('\0', stderr);
  if (const char* say = std::getenv("RUN_WHOLE_PROBE_SAY")) std::fprintf(stderr, "%s\n", say);
  std::fflush(stderr);
  const int tests = std::getenv("RUN_WHOLE_PROBE_TESTS") ? RUN_ALL_TESTS() : 0;
  if (const char* wait = std::getenv("RUN_WHOLE_PROBE_WAIT")) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::access(wait, F_OK) != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (const char* signal = std::getenv("RUN_WHOLE_PROBE_SIGNAL")) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(std::atoi(signal), SIG_DFL);
    ::raise(std::atoi(signal));
  }
  if (const char* code = std::getenv("RUN_WHOLE_PROBE_EXIT")) return std::atoi(code);
  return failing ? 1 : tests;
}
