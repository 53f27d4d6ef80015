#pragma once
// A recursive lock for the threads of one process: the owning thread may lock again and must
// unlock as often. Also usable with std::lock_guard and std::scoped_lock.
#include <mutex>

#include "plat/types.h"

namespace plat {

class CCriticalSection {
 public:
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  BOOL Lock() {
    mutex_.lock();
    return TRUE;
  }
  BOOL Unlock() {
    mutex_.unlock();
    return TRUE;
  }
  BOOL TryLock() { return mutex_.try_lock() ? TRUE : FALSE; }

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a critical section for a scope; Unlock ends the hold early.
class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CCriticalSection& section) : section_(&section) { section_->Lock(); }
  ~CriticalSectionGuard() { Unlock(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

  void Unlock() {
    if (section_ != nullptr) section_->Unlock();
    section_ = nullptr;
  }

 private:
  CCriticalSection* section_;
};

}  // namespace plat
