// Child roles for the two-process sync tests. Each prints lines the parent waits for.
#include "sync_roles.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "plat/module/last_error.h"
#include "plat/sync/file_mapping.h"
#include "plat/sync/named_mutex.h"
#include "vlmtest/child_process.h"

namespace synctest {

std::string UniqueName(const std::string& base) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return base + "-" + (info ? std::string(info->name()) : std::string("role")) + "-" + std::to_string(getpid());
}

std::filesystem::path ObjectFolder() { return std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "velmorin"; }

}  // namespace synctest

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void SleepUntilKilled() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void WaitForFile(const std::string& path) {
  while (access(path.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

// args: mutex name, then "sleep" (hold until killed), "release" (release when the go file exists,
// then exit) or "exit" (exit owning it when the go file exists), then the go file.
VLMTEST_CHILD_ROLE(hold_mutex) {
  plat::HANDLE h = plat::CreateMutex(args.at(0).c_str(), plat::FALSE);
  if (h == nullptr) return 2;
  Say("owned " + std::to_string(plat::WaitForSingleObject(h, plat::INFINITE)));
  const std::string& how = args.at(1);
  if (how == "sleep") SleepUntilKilled();
  WaitForFile(args.at(2));
  if (how == "release") {
    plat::ReleaseMutex(h);
    plat::CloseHandle(h);
  }
  std::fflush(stdout);
  _exit(0);  // "exit": no release, no close, no destructors: the process just ends
}

// args: mutex name. Keeps a handle open until killed, without owning the mutex.
VLMTEST_CHILD_ROLE(keep_mutex_handle) {
  bool existed = false;
  plat::HANDLE h = plat::CreateMutex(args.at(0).c_str(), plat::FALSE, &existed);
  if (h == nullptr) return 2;
  Say(existed ? "open existed" : "open new");
  SleepUntilKilled();
}

// args: mutex name. Waits for the mutex and reports the answer.
VLMTEST_CHILD_ROLE(wait_and_report) {
  plat::HANDLE h = plat::OpenMutex(args.at(0).c_str());
  if (h == nullptr) return 2;
  Say("waiting");
  Say("result " + std::to_string(plat::WaitForSingleObject(h, 20000)));
  return 0;
}

// args: mutex name, mapping name, rounds. Adds 1 to the mapping's first counter per round under
// the mutex, with a pause between reading and writing so that a missing exclusion shows.
VLMTEST_CHILD_ROLE(count_under_mutex) {
  plat::HANDLE m = plat::OpenMutex(args.at(0).c_str());
  plat::HANDLE f = plat::OpenFileMapping(args.at(1).c_str());
  if (m == nullptr || f == nullptr) return 2;
  auto* counter = static_cast<volatile int*>(plat::MapViewOfFile(f, plat::FILE_MAP_ALL_ACCESS));
  if (counter == nullptr) return 3;
  const int rounds = std::atoi(args.at(2).c_str());
  for (int i = 0; i < rounds; ++i) {
    if (plat::WaitForSingleObject(m, plat::INFINITE) != plat::WAIT_OBJECT_0) return 4;
    const int seen = *counter;
    sched_yield();
    *counter = seen + 1;
    if (!plat::ReleaseMutex(m)) return 5;
  }
  return 0;
}

// args: mapping name, text. Creates the mapping, writes the text at offset 4, holds until killed.
VLMTEST_CHILD_ROLE(write_mapping) {
  bool existed = false;
  plat::HANDLE f = plat::CreateFileMapping(args.at(0).c_str(), 256, &existed);
  if (f == nullptr) return 2;
  auto* bytes = static_cast<char*>(plat::MapViewOfFile(f, plat::FILE_MAP_WRITE));
  if (bytes == nullptr) return 3;
  std::memcpy(bytes + 4, args.at(1).c_str(), args.at(1).size() + 1);
  Say(existed ? "written existed" : "written new");
  SleepUntilKilled();
}

// args: mapping name. Reports the text at offset 4 and answers "reply" at offset 100.
VLMTEST_CHILD_ROLE(read_mapping) {
  bool existed = false;
  plat::HANDLE f = plat::CreateFileMapping(args.at(0).c_str(), 256, &existed);
  if (f == nullptr) return 2;
  auto* bytes = static_cast<char*>(plat::MapViewOfFile(f, plat::FILE_MAP_ALL_ACCESS));
  if (bytes == nullptr) return 3;
  Say(std::string(existed ? "existed " : "new ") + "read:" + std::string(bytes + 4));
  std::memcpy(bytes + 100, "reply", 6);
  plat::UnmapViewOfFile(bytes);
  plat::CloseHandle(f);
  return 0;
}

// args: mapping name. Writes through a read-only view: the process must fault. The fault is
// expected, so it ends the process by its signal (without a core file): a sanitizer's handler
// would report it as a finding of the run.
VLMTEST_CHILD_ROLE(write_read_only_view) {
  plat::HANDLE f = plat::CreateFileMapping(args.at(0).c_str(), 256);
  if (f == nullptr) return 2;
  auto* bytes = static_cast<volatile char*>(plat::MapViewOfFile(f, plat::FILE_MAP_READ));
  if (bytes == nullptr) return 3;
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  std::signal(SIGSEGV, SIG_DFL);
  Say("mapped");
  bytes[0] = 'x';
  Say("wrote");  // reached only when the view was writable
  return 0;
}
