// The failing writes of vlmtest/write_fault.h. Only the programs that list this file get them.
//
// The calls defined here are the process's own, so they are called at any time: by the
// sanitizers' runtime while it starts (it makes the folder of its report file before the
// program's statics, its shadow memory or dlsym can be used), from any thread, from the runtime
// itself. So they use nothing that needs to be ready: the per-thread state is constant
// initialized, the sanitizers do not look at this code, and until the program's constructors run
// the real call is the system call itself. From then on it is the next definition of the call
// (found once, by dlsym): a sanitizer's own (which checks the buffer written, or notes the
// file's use across threads) or the C library's.
#include "vlmtest/write_fault.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstring>

// Code the sanitizers leave alone: instrumented code reads the shadow memory, which the runtime
// has not mapped yet when it first calls here. The calls are exported besides: the libraries the
// program loads bind to these names.
#define VLM_FAULT_SAFE __attribute__((no_sanitize("address"), no_sanitize("undefined"), no_sanitize("thread")))
#define VLM_FAULT_EXPORT extern "C" __attribute__((visibility("default"), used)) VLM_FAULT_SAFE

namespace {

// The calls defined here, with the next definition of each once the program has started.
enum Call {
  kWrite, kPwrite, kPwrite64, kWritev, kPwritev, kPwritev64, kFsync, kFdatasync, kSyncfs, kFtruncate, kFtruncate64,
  kFallocate, kFallocate64, kRename, kRenameat, kRenameat2, kLink, kLinkat, kMkdir, kMkdirat, kOpen, kOpen64,
  kOpenat, kOpenat64, kCreat, kCreat64, kUnlink, kUnlinkat, kRmdir, kCallCount
};
constexpr const char* kCallNames[kCallCount] = {
  "write", "pwrite", "pwrite64", "writev", "pwritev", "pwritev64", "fsync", "fdatasync", "syncfs", "ftruncate",
  "ftruncate64", "fallocate", "fallocate64", "rename", "renameat", "renameat2", "link", "linkat", "mkdir", "mkdirat",
  "open", "open64", "openat", "openat64", "creat", "creat64", "unlink", "unlinkat", "rmdir"
};

// This thread's fault: off, counting, or failing from a call number on.
struct ThreadFault {
  bool counting = false;
  bool removals = false;  // unlink, unlinkat and rmdir count (and fail) too
  long failFrom = -1;  // -1: nothing fails
  long failTo = -1;    // the last call that fails; -1: every one from failFrom on
  long killAt = -1;    // -1: nothing kills
  int error = ENOSPC;
  long seen = 0;
  long failed = 0;
  long last[kCallCount] = {};  // of each call, the number of its latest one plus 1; 0: none yet
  bool recording = false;      // each call is noted in g_record with the file it acts on
};
// In the thread's static block from its start: no constructor, no guard, no lazy set-up.
constinit thread_local ThreadFault t_fault;

// True when the call must fail (errno set); counts it either way.
VLM_FAULT_SAFE bool Refused(Call call) {
  ThreadFault& f = t_fault;
  if (!f.counting) return false;
  const long number = f.seen++;
  f.last[call] = number + 1;
  if (number == f.killAt) ::syscall(SYS_kill, ::syscall(SYS_getpid), SIGKILL);
  if (f.failFrom < 0 || number < f.failFrom || (f.failTo >= 0 && number > f.failTo)) return false;
  ++f.failed;
  errno = f.error;
  return true;
}

// What runs once before this thread creates a file whose path ends with `suffix`.
struct CreateHook {
  char suffix[256];
  void (*act)(void*);
  void* arg;
};
constinit thread_local CreateHook t_beforeCreating = {};

VLM_FAULT_SAFE void RunBeforeCreating(const char* path, int flags) {
  CreateHook& hook = t_beforeCreating;
  if (!hook.act || !path || !(flags & O_CREAT)) return;
  std::size_t length = 0, suffix = 0;
  while (path[length]) ++length;
  while (hook.suffix[suffix]) ++suffix;
  if (suffix > length) return;
  for (std::size_t i = 0; i < suffix; ++i) {
    if (path[length - suffix + i] != hook.suffix[i]) return;
  }
  void (*const act)(void*) = hook.act;
  hook.act = nullptr;
  act(hook.arg);
}

// A removal counts only where the thread asked for removals.
VLM_FAULT_SAFE bool RemovalRefused(Call call) { return t_fault.removals && Refused(call); }

VLM_FAULT_SAFE bool CreatesOrCuts(int flags) {
  return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

VLM_FAULT_SAFE bool TakesMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// The calls recorded (WriteFault::Record): "<call> <path>", at most kRecordLines of them. Only the
// thread that records writes here, and only while it records; the test reads it afterwards.
constexpr long kRecordLines = 4096;
constexpr std::size_t kRecordLine = 512;
constinit char g_record[kRecordLines][kRecordLine] = {};
constinit long g_recorded = 0;

VLM_FAULT_SAFE std::size_t Append(char* line, std::size_t at, const char* text) {
  while (*text && at + 1 < kRecordLine) line[at++] = *text++;
  line[at] = 0;
  return at;
}

// Notes `call` with the file it acts on: `path` in the folder open at `dir` (AT_FDCWD: as it is),
// or, with no path, the file open at `dir`.
VLM_FAULT_SAFE void Note(Call call, int dir, const char* path) {
  if (!t_fault.recording || g_recorded >= kRecordLines) return;
  char* line = g_record[g_recorded++];
  std::size_t at = Append(line, 0, kCallNames[call]);
  at = Append(line, at, " ");
  if (dir != AT_FDCWD && (!path || path[0] != '/')) {
    char self[64] = "/proc/self/fd/";
    std::size_t n = 14;
    char digits[16];
    int count = 0;
    for (unsigned v = static_cast<unsigned>(dir); count == 0 || v > 0; v /= 10) digits[count++] = static_cast<char>('0' + v % 10);
    while (count > 0) self[n++] = digits[--count];
    self[n] = 0;
    const long got = ::syscall(SYS_readlinkat, AT_FDCWD, self, line + at, kRecordLine - at - 1);
    if (got > 0) at += static_cast<std::size_t>(got);
    line[at] = 0;
    if (path) at = Append(line, Append(line, at, "/"), path);
  } else if (path) {
    at = Append(line, at, path);
  }
}

// Read and written with the compiler's atomic built-ins: a std::atomic's member functions are
// code of their own, which the sanitizers do look at.
constinit void* g_next[kCallCount] = {};

// The program's constructors run after the sanitizers' runtime has started: dlsym works.
__attribute__((constructor)) void FindNextDefinitions() {
  for (int call = 0; call < kCallCount; ++call)
    __atomic_store_n(&g_next[call], ::dlsym(RTLD_NEXT, kCallNames[call]), __ATOMIC_RELEASE);
}

// The next definition of `call`, or null before the program started (the caller then makes the
// system call).
template <class Fn>
VLM_FAULT_SAFE Fn Next(Call call) {
  return reinterpret_cast<Fn>(__atomic_load_n(&g_next[call], __ATOMIC_ACQUIRE));
}

// The kernel takes a file offset of the vector calls as two halves (the upper one unused where a
// long holds it whole).
VLM_FAULT_SAFE long Low(off64_t at) { return static_cast<long>(at); }
VLM_FAULT_SAFE long High(off64_t at) {
  return sizeof(long) >= sizeof(off64_t) ? 0 : static_cast<long>(static_cast<std::uint64_t>(at) >> 32);
}

}  // namespace

VLM_FAULT_EXPORT ssize_t write(int fd, const void* buf, size_t n) {
  if (Refused(kWrite)) return -1;
  if (const auto next = Next<ssize_t (*)(int, const void*, size_t)>(kWrite)) return next(fd, buf, n);
  return ::syscall(SYS_write, fd, buf, n);
}
VLM_FAULT_EXPORT ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  if (Refused(kPwrite)) return -1;
  if (const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>(kPwrite)) return next(fd, buf, n, at);
  return ::syscall(SYS_pwrite64, fd, buf, n, at);
}
VLM_FAULT_EXPORT ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  if (Refused(kPwrite64)) return -1;
  if (const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>(kPwrite64)) return next(fd, buf, n, at);
  return ::syscall(SYS_pwrite64, fd, buf, n, at);
}
VLM_FAULT_EXPORT ssize_t writev(int fd, const struct iovec* v, int count) {
  if (Refused(kWritev)) return -1;
  if (const auto next = Next<ssize_t (*)(int, const struct iovec*, int)>(kWritev)) return next(fd, v, count);
  return ::syscall(SYS_writev, fd, v, count);
}
VLM_FAULT_EXPORT ssize_t pwritev(int fd, const struct iovec* v, int count, off_t at) {
  if (Refused(kPwritev)) return -1;
  if (const auto next = Next<ssize_t (*)(int, const struct iovec*, int, off_t)>(kPwritev)) return next(fd, v, count, at);
  return ::syscall(SYS_pwritev, fd, v, count, Low(at), High(at));
}
VLM_FAULT_EXPORT ssize_t pwritev64(int fd, const struct iovec* v, int count, off64_t at) {
  if (Refused(kPwritev64)) return -1;
  if (const auto next = Next<ssize_t (*)(int, const struct iovec*, int, off64_t)>(kPwritev64)) return next(fd, v, count, at);
  return ::syscall(SYS_pwritev, fd, v, count, Low(at), High(at));
}
VLM_FAULT_EXPORT int fsync(int fd) {
  Note(kFsync, fd, nullptr);
  if (Refused(kFsync)) return -1;
  if (const auto next = Next<int (*)(int)>(kFsync)) return next(fd);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
VLM_FAULT_EXPORT int fdatasync(int fd) {
  Note(kFdatasync, fd, nullptr);
  if (Refused(kFdatasync)) return -1;
  if (const auto next = Next<int (*)(int)>(kFdatasync)) return next(fd);
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
VLM_FAULT_EXPORT int syncfs(int fd) {
  Note(kSyncfs, fd, nullptr);
  if (Refused(kSyncfs)) return -1;
  if (const auto next = Next<int (*)(int)>(kSyncfs)) return next(fd);
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}
VLM_FAULT_EXPORT int ftruncate(int fd, off_t size) {
  if (Refused(kFtruncate)) return -1;
  if (const auto next = Next<int (*)(int, off_t)>(kFtruncate)) return next(fd, size);
  return static_cast<int>(::syscall(SYS_ftruncate, fd, size));
}
VLM_FAULT_EXPORT int ftruncate64(int fd, off64_t size) {
  if (Refused(kFtruncate64)) return -1;
  if (const auto next = Next<int (*)(int, off64_t)>(kFtruncate64)) return next(fd, size);
  return static_cast<int>(::syscall(SYS_ftruncate, fd, size));
}
VLM_FAULT_EXPORT int fallocate(int fd, int mode, off_t at, off_t size) {
  if (Refused(kFallocate)) return -1;
  if (const auto next = Next<int (*)(int, int, off_t, off_t)>(kFallocate)) return next(fd, mode, at, size);
  return static_cast<int>(::syscall(SYS_fallocate, fd, mode, at, size));
}
VLM_FAULT_EXPORT int fallocate64(int fd, int mode, off64_t at, off64_t size) {
  if (Refused(kFallocate64)) return -1;
  if (const auto next = Next<int (*)(int, int, off64_t, off64_t)>(kFallocate64)) return next(fd, mode, at, size);
  return static_cast<int>(::syscall(SYS_fallocate, fd, mode, at, size));
}
VLM_FAULT_EXPORT int rename(const char* from, const char* to) {
  Note(kRename, AT_FDCWD, to);
  if (Refused(kRename)) return -1;
  if (const auto next = Next<int (*)(const char*, const char*)>(kRename)) return next(from, to);
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}
VLM_FAULT_EXPORT int renameat(int fromDir, const char* from, int toDir, const char* to) {
  Note(kRenameat, toDir, to);
  if (Refused(kRenameat)) return -1;
  if (const auto next = Next<int (*)(int, const char*, int, const char*)>(kRenameat)) return next(fromDir, from, toDir, to);
  return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, 0));
}
VLM_FAULT_EXPORT int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  Note(kRenameat2, toDir, to);
  if (Refused(kRenameat2)) return -1;
  if (const auto next = Next<int (*)(int, const char*, int, const char*, unsigned)>(kRenameat2)) return next(fromDir, from, toDir, to, flags);
  return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}
VLM_FAULT_EXPORT int link(const char* from, const char* to) {
  Note(kLink, AT_FDCWD, to);
  if (Refused(kLink)) return -1;
  if (const auto next = Next<int (*)(const char*, const char*)>(kLink)) return next(from, to);
  return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}
VLM_FAULT_EXPORT int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  Note(kLinkat, toDir, to);
  if (Refused(kLinkat)) return -1;
  if (const auto next = Next<int (*)(int, const char*, int, const char*, int)>(kLinkat)) return next(fromDir, from, toDir, to, flags);
  return static_cast<int>(::syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}
VLM_FAULT_EXPORT int mkdir(const char* path, mode_t mode) {
  Note(kMkdir, AT_FDCWD, path);
  if (Refused(kMkdir)) return -1;
  if (const auto next = Next<int (*)(const char*, mode_t)>(kMkdir)) return next(path, mode);
  return static_cast<int>(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}
VLM_FAULT_EXPORT int mkdirat(int dir, const char* path, mode_t mode) {
  Note(kMkdirat, dir, path);
  if (Refused(kMkdirat)) return -1;
  if (const auto next = Next<int (*)(int, const char*, mode_t)>(kMkdirat)) return next(dir, path, mode);
  return static_cast<int>(::syscall(SYS_mkdirat, dir, path, mode));
}
VLM_FAULT_EXPORT int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = TakesMode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
  va_end(args);
  RunBeforeCreating(path, flags);
  if (CreatesOrCuts(flags) && Refused(kOpen)) return -1;
  if (const auto next = Next<int (*)(const char*, int, ...)>(kOpen)) return next(path, flags, mode);
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
VLM_FAULT_EXPORT int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = TakesMode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
  va_end(args);
  RunBeforeCreating(path, flags);
  if (CreatesOrCuts(flags) && Refused(kOpen64)) return -1;
  if (const auto next = Next<int (*)(const char*, int, ...)>(kOpen64)) return next(path, flags, mode);
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags | O_LARGEFILE, mode));
}
VLM_FAULT_EXPORT int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = TakesMode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
  va_end(args);
  RunBeforeCreating(path, flags);
  if (CreatesOrCuts(flags) && Refused(kOpenat)) return -1;
  if (const auto next = Next<int (*)(int, const char*, int, ...)>(kOpenat)) return next(dir, path, flags, mode);
  return static_cast<int>(::syscall(SYS_openat, dir, path, flags, mode));
}
VLM_FAULT_EXPORT int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = TakesMode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
  va_end(args);
  RunBeforeCreating(path, flags);
  if (CreatesOrCuts(flags) && Refused(kOpenat64)) return -1;
  if (const auto next = Next<int (*)(int, const char*, int, ...)>(kOpenat64)) return next(dir, path, flags, mode);
  return static_cast<int>(::syscall(SYS_openat, dir, path, flags | O_LARGEFILE, mode));
}
VLM_FAULT_EXPORT int creat(const char* path, mode_t mode) {
  if (Refused(kCreat)) return -1;
  if (const auto next = Next<int (*)(const char*, mode_t)>(kCreat)) return next(path, mode);
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode));
}
VLM_FAULT_EXPORT int creat64(const char* path, mode_t mode) {
  if (Refused(kCreat64)) return -1;
  if (const auto next = Next<int (*)(const char*, mode_t)>(kCreat64)) return next(path, mode);
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC | O_LARGEFILE, mode));
}

VLM_FAULT_EXPORT int unlink(const char* path) {
  if (RemovalRefused(kUnlink)) return -1;
  if (const auto next = Next<int (*)(const char*)>(kUnlink)) return next(path);
  return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
VLM_FAULT_EXPORT int unlinkat(int dir, const char* path, int flags) {
  if (RemovalRefused(kUnlinkat)) return -1;
  if (const auto next = Next<int (*)(int, const char*, int)>(kUnlinkat)) return next(dir, path, flags);
  return static_cast<int>(::syscall(SYS_unlinkat, dir, path, flags));
}
VLM_FAULT_EXPORT int rmdir(const char* path) {
  if (RemovalRefused(kRmdir)) return -1;
  if (const auto next = Next<int (*)(const char*)>(kRmdir)) return next(path);
  return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR));
}

namespace vlmtest {

void WriteFault::Count(bool removals) { t_fault = ThreadFault{true, removals, -1, -1, -1, ENOSPC, 0, 0}; }

void WriteFault::FailFrom(long n, int error, bool removals) {
  t_fault = ThreadFault{true, removals, n < 0 ? 0 : n, -1, -1, error, 0, 0};
}

void WriteFault::FailAt(long n, int error, bool removals) {
  t_fault = ThreadFault{true, removals, n < 0 ? 0 : n, n < 0 ? 0 : n, -1, error, 0, 0};
}

void WriteFault::KillAt(long n, bool removals) {
  t_fault = ThreadFault{true, removals, -1, -1, n < 0 ? 0 : n, ENOSPC, 0, 0};
}

void WriteFault::Record() {
  t_fault = ThreadFault{true, true, -1, -1, -1, ENOSPC, 0, 0};
  t_fault.recording = true;
  g_recorded = 0;
}

std::vector<std::string> WriteFault::Recorded() {
  std::vector<std::string> lines;
  for (long n = 0; n < g_recorded; ++n) lines.emplace_back(g_record[n]);
  return lines;
}

void WriteFault::Off() {
  t_fault.recording = false;
  t_fault.counting = false;
  t_fault.failFrom = -1;
  t_fault.killAt = -1;
}

long WriteFault::Seen() { return t_fault.seen; }

long WriteFault::Failed() { return t_fault.failed; }

long WriteFault::LastCallOf(const char* call) {
  for (int c = 0; c < kCallCount; ++c) {
    if (std::strcmp(kCallNames[c], call) == 0) return t_fault.last[c] - 1;
  }
  return -1;
}

void WriteFault::BeforeCreating(const char* suffix, void (*act)(void*), void* arg) {
  CreateHook& hook = t_beforeCreating;
  hook.act = nullptr;
  std::size_t n = 0;
  for (; suffix && suffix[n] && n + 1 < sizeof hook.suffix; ++n) hook.suffix[n] = suffix[n];
  hook.suffix[n] = 0;
  hook.arg = arg;
  hook.act = act;
}

bool WriteFault::Active() {
  return ::dlsym(RTLD_DEFAULT, "pwrite") == reinterpret_cast<void*>(&::pwrite) &&
         ::dlsym(RTLD_DEFAULT, "write") == reinterpret_cast<void*>(&::write);
}

}  // namespace vlmtest
