/*
 * Holds a process-wide, atomic headless flag and writes messages to stderr under the program's
 * name.
 */
#include "plat/ui/headless.h"

#include <errno.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace plat {
namespace {

std::atomic<bool> g_headless{false};

}  // namespace

// Returns the previous setting, so a caller can restore it.
bool SetHeadless(bool headless) { return g_headless.exchange(headless); }

bool IsHeadless() { return g_headless.load(); }

void SayOnTerminal(const std::string& text) {
  // Lines of several threads do not interleave.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const char* program = program_invocation_short_name;
  std::string line;
  bool first = true;
  // With <=, empty text still prints one prefixed line; "a\n" yields a second, empty piece,
  // skipped below.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line = text.substr(start, end - start);
    if (first) {
      std::fprintf(stderr, "%s: %s\n", program, line.c_str());
      first = false;
    } else if (!line.empty()) {
      // Pads by the name's length plus two, the width of ": ", so later lines align.
      std::fprintf(stderr, "%*s  %s\n", static_cast<int>(std::char_traits<char>::length(program)), "", line.c_str());
    }
    start = end + 1;
  }
  std::fflush(stderr);
}

}  // namespace plat
