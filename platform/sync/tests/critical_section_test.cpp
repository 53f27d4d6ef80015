// The recursive critical section and its guard.
#include <future>

#include <gtest/gtest.h>

#include "plat/sync/critical_section.h"

namespace {

bool TryFromOtherThread(plat::CCriticalSection& cs) {
  // The owner can always re-enter, so the probe needs another thread. Without launch::async the
  // task could be deferred and run on the calling thread inside get().
  return std::async(std::launch::async, [&cs] {
           if (!cs.TryLock()) return false;
           cs.Unlock();
           return true;
         }).get();
}

TEST(CriticalSection, OwnerRecursesAndOthersWaitUntilTheLastUnlock) {
  plat::CCriticalSection cs;
  cs.Lock();
  cs.Lock();
  // A successful TryLock adds a third level, so two unlocks still leave the section held.
  EXPECT_TRUE(cs.TryLock());
  EXPECT_FALSE(TryFromOtherThread(cs));
  cs.Unlock();
  cs.Unlock();
  EXPECT_FALSE(TryFromOtherThread(cs));
  cs.Unlock();
  EXPECT_TRUE(TryFromOtherThread(cs));
}

TEST(CriticalSection, GuardHoldsForItsScopeOrUntilUnlock) {
  plat::CCriticalSection cs;
  {
    plat::CriticalSectionGuard guard(cs);
    EXPECT_FALSE(TryFromOtherThread(cs));
    guard.Unlock();
    EXPECT_TRUE(TryFromOtherThread(cs));
  }
  {
    plat::CriticalSectionGuard guard(cs);
    EXPECT_FALSE(TryFromOtherThread(cs));
  }
  // Checks that the second guard released the section at scope end, without an explicit Unlock.
  EXPECT_TRUE(TryFromOtherThread(cs));
}

}  // namespace
