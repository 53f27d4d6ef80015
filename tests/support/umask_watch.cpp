// The counting umask of vlmtest/umask_watch.h. Only the programs that list this file get it.
#include "vlmtest/umask_watch.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<int> g_umaskCalls{0};
}  // namespace

extern "C" __attribute__((visibility("default"), used)) mode_t umask(mode_t mask) noexcept {
  g_umaskCalls.fetch_add(1);
  return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace vlmtest {

int UmaskCalls() { return g_umaskCalls.load(); }

bool UmaskWatched() {
  // The symbol every library of the process binds to is the first definition in load order.
  return ::dlsym(RTLD_DEFAULT, "umask") == reinterpret_cast<void*>(&::umask);
}

}  // namespace vlmtest
