#include "mutex_core.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel_object.h"

namespace plat::sync_detail {
namespace {

constexpr char kRecordMagic[4] = {'V', 'L', 'M', 'O'};
constexpr std::size_t kRecordSize = 16;  // magic, owner pid, reserved

}  // namespace

MutexCore::MutexCore(int lockFd, std::string lockPath) : lockFd_(lockFd), lockPath_(std::move(lockPath)) {}

MutexCore::~MutexCore() {
  // Closing drops a flock still held; the record stays, so other processes see the abandonment.
  if (lockFd_ >= 0) close(lockFd_);
}

std::unique_ptr<MutexCore> MutexCore::OpenNamed(const std::string& lockPath, bool fresh) {
  int fd;
  do {
    fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno();
  if (fresh && ftruncate(fd, 0) != 0) {
    const int err = errno;
    close(fd);
    throw SyncFailure{ErrorFromErrno(err)};
  }
  return std::make_unique<MutexCore>(fd, lockPath);
}

void MutexCore::RemoveBacking() { unlink(lockPath_.c_str()); }

MutexCore::Outcome MutexCore::Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
  const auto me = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  if (owner_ == me) {
    ++recursion_;
    return Outcome::kRecursed;
  }
  auto myTurn = [this] { return !busy_; };
  if (!deadline) {
    turn_.wait(lock, myTurn);
  } else if (!turn_.wait_until(lock, *deadline, myTurn)) {
    return Outcome::kTimedOut;
  }
  busy_ = true;
  lock.unlock();
  bool locked = false;
  try {
    locked = LockFile(deadline);
  } catch (...) {
    lock.lock();
    busy_ = false;
    turn_.notify_one();
    throw;
  }
  lock.lock();
  if (!locked) {
    busy_ = false;
    turn_.notify_one();
    return Outcome::kTimedOut;
  }
  const bool abandoned = TakeRecord();
  owner_ = me;
  recursion_ = 1;
  return abandoned ? Outcome::kAbandoned : Outcome::kAcquired;
}

MutexCore::Released MutexCore::Release() {
  std::lock_guard lock(mutex_);
  if (owner_ != std::this_thread::get_id()) return Released::kNotOwner;
  if (--recursion_ > 0) return Released::kStillOwned;
  ClearRecord();
  ReleaseFile();
  return Released::kFreed;
}

void MutexCore::AbandonIfOwnedBy(std::thread::id thread) {
  std::lock_guard lock(mutex_);
  if (owner_ != thread) return;
  recursion_ = 0;
  ReleaseFile();
}

// Under mutex_: ends this process's ownership, keeping whatever record there is.
void MutexCore::ReleaseFile() {
  if (lockFd_ >= 0) flock(lockFd_, LOCK_UN);
  owner_ = std::thread::id();
  busy_ = false;
  turn_.notify_one();
}

bool MutexCore::LockFile(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (lockFd_ < 0) return true;
  if (!deadline) {
    while (flock(lockFd_, LOCK_EX) != 0) {
      if (errno != EINTR) ThrowErrno();
    }
    return true;
  }
  // flock has no time-out: try, then sleep a little longer each time (at most 10 ms).
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) ThrowErrno();
    const auto now = std::chrono::steady_clock::now();
    if (now >= *deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*deadline - now);
    std::this_thread::sleep_for(std::min(pause, left));
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

bool MutexCore::TakeRecord() {
  if (lockFd_ < 0) {
    const bool left = memoryRecord_;
    memoryRecord_ = true;
    return left;
  }
  char record[kRecordSize] = {};
  const bool left = pread(lockFd_, record, sizeof record, 0) == static_cast<ssize_t>(sizeof record) &&
                    std::memcmp(record, kRecordMagic, sizeof kRecordMagic) == 0;
  std::memset(record, 0, sizeof record);
  std::memcpy(record, kRecordMagic, sizeof kRecordMagic);
  const std::int32_t pid = getpid();
  std::memcpy(record + 4, &pid, sizeof pid);
  if (pwrite(lockFd_, record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) {
    // Without a record a later abandonment would pass unnoticed; the ownership itself holds.
  }
  return left;
}

void MutexCore::ClearRecord() {
  if (lockFd_ < 0) {
    memoryRecord_ = false;
    return;
  }
  if (ftruncate(lockFd_, 0) != 0) {
    // The record stays: the next owner is told of an abandonment that did not happen, which is
    // the safe side of the mistake.
  }
}

}  // namespace plat::sync_detail
