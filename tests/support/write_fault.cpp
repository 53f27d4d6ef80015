// The failing writes of vlmtest/write_fault.h. Only the programs that list this file get them.
#include "vlmtest/write_fault.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>

namespace {

// This thread's fault: off, counting, or failing from a call number on.
struct ThreadFault {
  bool counting = false;
  long failFrom = -1;  // -1: nothing fails
  long killAt = -1;    // -1: nothing kills
  int error = ENOSPC;
  long seen = 0;
  long failed = 0;
};
thread_local ThreadFault t_fault;

// True when the call must fail (errno set); counts it either way.
bool Refused() {
  ThreadFault& f = t_fault;
  if (!f.counting) return false;
  const long number = f.seen++;
  if (number == f.killAt) ::kill(::getpid(), SIGKILL);
  if (f.failFrom < 0 || number < f.failFrom) return false;
  ++f.failed;
  errno = f.error;
  return true;
}

template <class Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

bool CreatesOrCuts(int flags) { return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

#define VLM_FAULT_EXPORT extern "C" __attribute__((visibility("default"), used))

VLM_FAULT_EXPORT ssize_t write(int fd, const void* buf, size_t n) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  return Refused() ? -1 : real(fd, buf, n);
}
VLM_FAULT_EXPORT ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return Refused() ? -1 : real(fd, buf, n, at);
}
VLM_FAULT_EXPORT ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return Refused() ? -1 : real(fd, buf, n, at);
}
VLM_FAULT_EXPORT ssize_t writev(int fd, const struct iovec* v, int count) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  return Refused() ? -1 : real(fd, v, count);
}
VLM_FAULT_EXPORT ssize_t pwritev(int fd, const struct iovec* v, int count, off_t at) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  return Refused() ? -1 : real(fd, v, count, at);
}
VLM_FAULT_EXPORT ssize_t pwritev64(int fd, const struct iovec* v, int count, off64_t at) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off64_t)>("pwritev64");
  return Refused() ? -1 : real(fd, v, count, at);
}
VLM_FAULT_EXPORT int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  return Refused() ? -1 : real(fd);
}
VLM_FAULT_EXPORT int fdatasync(int fd) {
  static const auto real = Real<int (*)(int)>("fdatasync");
  return Refused() ? -1 : real(fd);
}
VLM_FAULT_EXPORT int ftruncate(int fd, off_t size) {
  static const auto real = Real<int (*)(int, off_t)>("ftruncate");
  return Refused() ? -1 : real(fd, size);
}
VLM_FAULT_EXPORT int ftruncate64(int fd, off64_t size) {
  static const auto real = Real<int (*)(int, off64_t)>("ftruncate64");
  return Refused() ? -1 : real(fd, size);
}
VLM_FAULT_EXPORT int fallocate(int fd, int mode, off_t at, off_t size) {
  static const auto real = Real<int (*)(int, int, off_t, off_t)>("fallocate");
  return Refused() ? -1 : real(fd, mode, at, size);
}
VLM_FAULT_EXPORT int fallocate64(int fd, int mode, off64_t at, off64_t size) {
  static const auto real = Real<int (*)(int, int, off64_t, off64_t)>("fallocate64");
  return Refused() ? -1 : real(fd, mode, at, size);
}
VLM_FAULT_EXPORT int rename(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  return Refused() ? -1 : real(from, to);
}
VLM_FAULT_EXPORT int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
  return Refused() ? -1 : real(fromDir, from, toDir, to);
}
VLM_FAULT_EXPORT int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return Refused() ? -1 : real(fromDir, from, toDir, to, flags);
}
VLM_FAULT_EXPORT int link(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("link");
  return Refused() ? -1 : real(from, to);
}
VLM_FAULT_EXPORT int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
  return Refused() ? -1 : real(fromDir, from, toDir, to, flags);
}
VLM_FAULT_EXPORT int mkdir(const char* path, mode_t mode) {
  static const auto real = Real<int (*)(const char*, mode_t)>("mkdir");
  return Refused() ? -1 : real(path, mode);
}
VLM_FAULT_EXPORT int mkdirat(int dir, const char* path, mode_t mode) {
  static const auto real = Real<int (*)(int, const char*, mode_t)>("mkdirat");
  return Refused() ? -1 : real(dir, path, mode);
}
VLM_FAULT_EXPORT int open(const char* path, int flags, ...) {
  static const auto real = Real<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (CreatesOrCuts(flags) && Refused()) return -1;
  return real(path, flags, mode);
}
VLM_FAULT_EXPORT int open64(const char* path, int flags, ...) {
  static const auto real = Real<int (*)(const char*, int, ...)>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (CreatesOrCuts(flags) && Refused()) return -1;
  return real(path, flags, mode);
}
VLM_FAULT_EXPORT int openat(int dir, const char* path, int flags, ...) {
  static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (CreatesOrCuts(flags) && Refused()) return -1;
  return real(dir, path, flags, mode);
}
VLM_FAULT_EXPORT int openat64(int dir, const char* path, int flags, ...) {
  static const auto real = Real<int (*)(int, const char*, int, ...)>("openat64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (CreatesOrCuts(flags) && Refused()) return -1;
  return real(dir, path, flags, mode);
}
VLM_FAULT_EXPORT int creat(const char* path, mode_t mode) {
  static const auto real = Real<int (*)(const char*, mode_t)>("creat");
  return Refused() ? -1 : real(path, mode);
}
VLM_FAULT_EXPORT int creat64(const char* path, mode_t mode) {
  static const auto real = Real<int (*)(const char*, mode_t)>("creat64");
  return Refused() ? -1 : real(path, mode);
}

namespace vlmtest {

void WriteFault::Count() { t_fault = ThreadFault{true, -1, -1, ENOSPC, 0, 0}; }

void WriteFault::FailFrom(long n, int error) { t_fault = ThreadFault{true, n < 0 ? 0 : n, -1, error, 0, 0}; }

void WriteFault::KillAt(long n) { t_fault = ThreadFault{true, -1, n < 0 ? 0 : n, ENOSPC, 0, 0}; }

void WriteFault::Off() {
  t_fault.counting = false;
  t_fault.failFrom = -1;
  t_fault.killAt = -1;
}

long WriteFault::Seen() { return t_fault.seen; }

long WriteFault::Failed() { return t_fault.failed; }

bool WriteFault::Active() {
  return ::dlsym(RTLD_DEFAULT, "pwrite") == reinterpret_cast<void*>(&::pwrite) &&
         ::dlsym(RTLD_DEFAULT, "write") == reinterpret_cast<void*>(&::write);
}

}  // namespace vlmtest
