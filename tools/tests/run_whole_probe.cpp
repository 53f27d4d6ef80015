// Stands in for a test program in the test of tools/run-whole: it runs the GoogleTest start-up a
// test program runs (which is how the script knows one), writes the arguments it was started with
// as one line to the file RUN_WHOLE_PROBE_LOG names, and fails when its filter names the suite
// "Failing".
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gmock/gmock.h>

int main(int argc, char** argv) {
  std::string line;
  bool failing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    line += (i > 1 ? " " : "") + arg;
    failing = failing || arg.rfind("--gtest_filter=Failing", 0) == 0;
  }
  line += '\n';
  if (const char* log = std::getenv("RUN_WHOLE_PROBE_LOG")) {
    // One write of the whole line: runs of the script go on at the same time.
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 3;
    ::close(fd);
  }
  testing::InitGoogleMock(&argc, argv);
  return failing ? 1 : 0;
}
