#pragma once
// The state of one mutex in this process, shared by all its handles here.
//
// Threads of this process take turns in memory first (owner, recursion count, condition
// variable); the thread whose turn it is then takes the flock on the lock file, which excludes
// the other processes. While owned, the lock file holds an ownership record; a holder that ends
// without releasing leaves the record behind, and the next owner that finds it answers
// WAIT_ABANDONED.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "named_object.h"
#include "plat/types.h"

namespace plat::sync_detail {

class MutexCore final : public NamedObject {
 public:
  // lockFd -1: a mutex of this process only, with its record kept in memory.
  MutexCore(int lockFd, std::string lockPath);
  ~MutexCore() override;

  // Opens (creating) the lock file of a named mutex; a fresh mutex forgets any old record.
  static std::unique_ptr<MutexCore> OpenNamed(const std::string& lockPath, bool fresh);

  enum class Outcome { kAcquired, kAbandoned, kRecursed, kTimedOut };
  Outcome Wait(std::optional<std::chrono::steady_clock::time_point> deadline);
  enum class Released { kNotOwner, kStillOwned, kFreed };
  Released Release();
  // The thread ends while owning the mutex: let it go and leave the record for the next owner.
  void AbandonIfOwnedBy(std::thread::id thread);
  void RemoveBacking() override;

 private:
  bool LockFile(std::optional<std::chrono::steady_clock::time_point> deadline);
  bool TakeRecord();  // true when a record was left behind
  void ClearRecord();
  void ReleaseFile();

  std::mutex mutex_;
  std::condition_variable turn_;
  std::thread::id owner_;
  unsigned long recursion_ = 0;
  bool busy_ = false;  // a thread of this process owns the mutex or is taking the file lock
  bool memoryRecord_ = false;
  int lockFd_;
  std::string lockPath_;
};

}  // namespace plat::sync_detail
