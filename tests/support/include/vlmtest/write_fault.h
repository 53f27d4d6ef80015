#pragma once
// A write that fails at a chosen moment, as a disk that fills up or starts failing in the middle
// of a save. A program that lists write_fault.cpp among its sources defines the system's writing
// calls itself (write, pwrite, pwritev, writev, fsync, fdatasync, syncfs, ftruncate, fallocate,
// rename, link, mkdir, and open/creat with O_CREAT or O_TRUNC; where asked, the removals unlink,
// unlinkat and rmdir too): each is passed on to the kernel unless
// the calling thread armed a fault. Such a program exports its symbols (ENABLE_EXPORTS), so that
// the calls of the libraries it loads, the dlopen'ed catalog engine among them, reach these
// definitions.
//
// Only the thread that arms a fault sees it; every other thread of the process writes as usual.
//
//   vlmtest::WriteFault::Count();          // count the writes of one save
//   Save();
//   const long total = vlmtest::WriteFault::Seen();
//   for (long k = 0; k < total; ++k) {
//     vlmtest::WriteFault::FailFrom(k);    // the k-th write (from 0) and every later one fail
//     Save();                              // must fail and leave everything as it was
//     vlmtest::WriteFault::Off();
//   }
#include <cerrno>
#include <string>
#include <vector>

namespace vlmtest {

class WriteFault {
 public:
  // Counts this thread's writing calls from now on; none fails. With `removals`, the removals of
  // files and folders are writing calls too (here and in FailFrom and KillAt).
  static void Count(bool removals = false);
  // This thread's writing call number `n` from now (0: the next one) and every later one fail
  // with `error` (ENOSPC: a full disk; EIO: a failing device), changing nothing.
  static void FailFrom(long n, int error = ENOSPC, bool removals = false);
  // This thread's writing call number `n` from now fails with `error`, alone: the calls before and
  // after it are made (a removal refused once, a write that fails once).
  static void FailAt(long n, int error, bool removals = false);
  // This thread's writing call number `n` from now (0: the next one) is never made: the process
  // is killed there (SIGKILL), as a process that dies at that moment of a save. For a child
  // process (vlmtest::ChildProcess) whose parent then looks at what the files hold.
  static void KillAt(long n, bool removals = false);
  // Counts this thread's writing calls (removals too) and records, in order, each sync, rename,
  // link and folder made with the file it acts on (a sync: the file or folder synced; the others:
  // the name they make), until Off. For a test of the order of a save's calls.
  static void Record();
  // The calls recorded since Record, "<call> <path>" ("fsync /a/b", "renameat2 /a/c").
  static std::vector<std::string> Recorded();
  // Writes pass again; the count stays readable.
  static void Off();
  // Writing calls seen since Count or FailFrom, the failed ones included.
  static long Seen();
  // Calls that were made to fail since Count or FailFrom.
  static long Failed();
  // The number (as FailAt and KillAt count them) of this thread's latest call named `call` (as
  // the C library names it: "syncfs", "fsync", "rename") since Count, FailFrom, FailAt or KillAt;
  // -1 when there was none. Lets a test fail or kill one particular call of a save.
  static long LastCallOf(const char* call);
  // True when the process's writing calls are the ones of this file (the libraries bind to them).
  static bool Active();
  // Once, just before this thread next creates a file (an open with O_CREAT) whose path ends with
  // `suffix`, calls act(arg): what another process does to the files at that moment of a save.
  // Apart from the faults (Off leaves it armed); it is spent when it runs, and null `act` disarms.
  static void BeforeCreating(const char* suffix, void (*act)(void*), void* arg);
};

// Arms a fault for one scope and turns it off on every way out.
class ScopedWriteFault {
 public:
  explicit ScopedWriteFault(long n, int error = ENOSPC, bool removals = false) {
    WriteFault::FailFrom(n, error, removals);
  }
  ~ScopedWriteFault() { WriteFault::Off(); }
  ScopedWriteFault(const ScopedWriteFault&) = delete;
  ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
};

}  // namespace vlmtest
