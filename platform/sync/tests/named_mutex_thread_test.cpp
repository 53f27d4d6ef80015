// Named mutexes between the threads of one process: ownership per thread, recursion, time-outs,
// abandonment by an exiting thread, and handles that are not mutexes.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "plat/module/last_error.h"
#include "plat/sync/file_mapping.h"
#include "plat/sync/named_mutex.h"
#include "plat/sync/unique_handle.h"
#include "sync_roles.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace std::chrono_literals;

// Checks the mutex rules inside one process, where ownership goes by thread. The test thread takes
// or releases a mutex and then asks through WaitOnOtherThread how it looks to somebody else, since
// a wait of its own would merely recurse. That helper waits on a fresh thread, gives back what it
// won and blocks until the answer is there, so the steps of a test stay in order. The tests
// outside the fixture make their own handles for abandonment by ended threads, invalid handles and
// the owning wrapper.
plat::DWORD WaitOnOtherThread(plat::HANDLE h, plat::DWORD timeoutMs, bool releaseAfter = true) {
  return std::async(std::launch::async, [=] {
           const plat::DWORD r = plat::WaitForSingleObject(h, timeoutMs);
           // The winning thread itself has to release: if it ended as owner, the next waiter would
           // get WAIT_ABANDONED instead of WAIT_OBJECT_0.
           if (releaseAfter && (r == plat::WAIT_OBJECT_0 || r == plat::WAIT_ABANDONED)) plat::ReleaseMutex(h);
           return r;
         }).get();
}

class NamedMutexThreadTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    h_ = plat::CreateMutex(synctest::UniqueName("threads").c_str(), plat::FALSE);
    // A failure here skips the test body, but TearDown still runs.
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override { plat::CloseHandle(h_); }
  plat::HANDLE h_ = nullptr;
};

TEST_F(NamedMutexThreadTest, OwnerRecursesAndMustReleaseAsOften) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(plat::WaitForSingleObject(h_, 0), plat::WAIT_OBJECT_0);
  EXPECT_EQ(WaitOnOtherThread(h_, 0), plat::WAIT_TIMEOUT);
  EXPECT_TRUE(plat::ReleaseMutex(h_));
  EXPECT_TRUE(plat::ReleaseMutex(h_));
  // Three waits minus two releases leave one hold, so the mutex is still taken; the third release
  // frees it and a fourth fails.
  EXPECT_EQ(WaitOnOtherThread(h_, 0), plat::WAIT_TIMEOUT);
  EXPECT_TRUE(plat::ReleaseMutex(h_));
  EXPECT_EQ(WaitOnOtherThread(h_, 0), plat::WAIT_OBJECT_0);
  EXPECT_FALSE(plat::ReleaseMutex(h_));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_NOT_OWNER);
}

TEST_F(NamedMutexThreadTest, SecondThreadBlocksUntilTheOwnerReleases) {
  ASSERT_EQ(plat::WaitForSingleObject(h_, plat::INFINITE), plat::WAIT_OBJECT_0);
  auto waiter = std::async(std::launch::async, [h = h_] {
    const plat::DWORD r = plat::WaitForSingleObject(h, plat::INFINITE);
    plat::ReleaseMutex(h);
    return r;
  });
  // Shows that the waiter really blocks. A slow start of its thread cannot make this check fail.
  EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);
  EXPECT_TRUE(plat::ReleaseMutex(h_));
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), plat::WAIT_OBJECT_0);
}

TEST_F(NamedMutexThreadTest, TimeOutsAnswerWaitTimeout) {
  ASSERT_EQ(plat::WaitForSingleObject(h_, 0), plat::WAIT_OBJECT_0);
  for (plat::DWORD timeout : {0u, 1u, 50u}) EXPECT_EQ(WaitOnOtherThread(h_, timeout), plat::WAIT_TIMEOUT) << timeout;
  plat::ReleaseMutex(h_);
}

TEST_F(NamedMutexThreadTest, OwnershipBelongsToTheThreadNotTheHandle) {
  bool existed = false;
  // Yields the same name as in SetUp, because the test name and the pid have not changed; hence
  // existed is true.
  plat::HANDLE second = plat::CreateMutex(synctest::UniqueName("threads").c_str(), plat::FALSE, &existed);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(existed);
  ASSERT_EQ(plat::WaitForSingleObject(h_, 0), plat::WAIT_OBJECT_0);
  EXPECT_EQ(plat::WaitForSingleObject(second, 0), plat::WAIT_OBJECT_0);  // recursion through another handle
  EXPECT_EQ(WaitOnOtherThread(second, 0), plat::WAIT_TIMEOUT);
  // Both handles share one count of holds: two waits need two releases, whichever handle each goes
  // through.
  EXPECT_TRUE(plat::ReleaseMutex(second));
  EXPECT_TRUE(plat::ReleaseMutex(h_));
  EXPECT_EQ(WaitOnOtherThread(second, 0), plat::WAIT_OBJECT_0);
  plat::CloseHandle(second);
}

TEST_F(NamedMutexThreadTest, InitialOwnerOnlyForANewMutex) {
  const std::string name = synctest::UniqueName("initial");
  plat::HANDLE mine = plat::CreateMutex(name.c_str(), plat::TRUE);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(WaitOnOtherThread(mine, 0), plat::WAIT_TIMEOUT);
  auto other = std::async(std::launch::async, [&] {
    plat::HANDLE h = plat::CreateMutex(name.c_str(), plat::TRUE);  // exists: no ownership taken
    // Has to run on another thread: the creating thread owns the mutex, so its release would
    // succeed and prove nothing.
    const bool released = plat::ReleaseMutex(h);
    plat::CloseHandle(h);
    return released;
  });
  // get() also makes sure the other thread is done before mine is released.
  EXPECT_FALSE(other.get());
  EXPECT_TRUE(plat::ReleaseMutex(mine));
  plat::CloseHandle(mine);
}

TEST(NamedMutexAbandon, ThreadEndingWhileOwningAbandonsIt) {
  vlmtest::TempEnv env;
  for (const char* name : {"abandon-by-thread", ""}) {
    SCOPED_TRACE(*name ? "named" : "unnamed");
    plat::HANDLE h = plat::CreateMutex(name, plat::FALSE);
    ASSERT_NE(h, nullptr);
    // join() returns after the thread has ended, so the abandonment has already happened when the
    // next wait starts.
    std::thread([h] { ASSERT_EQ(plat::WaitForSingleObject(h, 0), plat::WAIT_OBJECT_0); }).join();
    EXPECT_EQ(plat::WaitForSingleObject(h, 5000), plat::WAIT_ABANDONED);
    EXPECT_TRUE(plat::ReleaseMutex(h));
    // The clean release has cleared the mark: the next owner sees an ordinary wait.
    EXPECT_EQ(WaitOnOtherThread(h, 5000), plat::WAIT_OBJECT_0);
    plat::CloseHandle(h);
  }
}

TEST(SyncHandles, WrongOrStaleHandlesFailWithInvalidHandle) {
  vlmtest::TempEnv env;
  plat::HANDLE mapping = plat::CreateFileMapping(nullptr, 16);
  plat::HANDLE closed = plat::CreateMutex(nullptr, plat::FALSE);
  ASSERT_TRUE(plat::CloseHandle(closed));
  int local = 0;
  // In order: no handle, a live handle of another kind, a mutex handle already closed, and an
  // address that was never a handle.
  for (plat::HANDLE h : {plat::HANDLE{nullptr}, mapping, closed, static_cast<plat::HANDLE>(&local)}) {
    // Cleared before each call so that the 6 must come from that call and not from an earlier one.
    plat::SetLastError(0);
    EXPECT_EQ(plat::WaitForSingleObject(h, 0), plat::WAIT_FAILED);
    EXPECT_EQ(plat::GetLastError(), 6u);
    plat::SetLastError(0);
    EXPECT_FALSE(plat::ReleaseMutex(h));
    EXPECT_EQ(plat::GetLastError(), 6u);
  }
  EXPECT_FALSE(plat::CloseHandle(closed));
  EXPECT_EQ(plat::GetLastError(), 6u);
  // The mapping has survived being used as a mutex and still closes normally.
  EXPECT_TRUE(plat::CloseHandle(mapping));
}

// The owning handle closes exactly once: on destruction, on Reset, and never after Release.
TEST(SyncHandles, UniqueHandleClosesWhatItOwnsOnce) {
  vlmtest::TempEnv env;
  const std::string name = synctest::UniqueName("owned");
  {
    plat::UniqueHandle owner(plat::CreateMutex(name.c_str(), plat::FALSE));
    ASSERT_TRUE(owner);
    plat::UniqueHandle moved(std::move(owner));
    EXPECT_FALSE(owner);
    // Succeeds only while a handle is open, so the move passed the handle on without closing it.
    plat::HANDLE other = plat::OpenMutex(name.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(plat::CloseHandle(other));
  }
  // The last handle went with `moved`: the mutex no longer exists.
  EXPECT_EQ(plat::OpenMutex(name.c_str()), nullptr);

  plat::HANDLE first = plat::CreateMutex(nullptr, plat::FALSE);
  plat::HANDLE second = plat::CreateMutex(nullptr, plat::FALSE);
  plat::UniqueHandle held(first);
  held.Reset(second);
  // A second close is the probe: it would succeed if Reset had left the first handle open.
  EXPECT_FALSE(plat::CloseHandle(first));  // closed by Reset
  plat::HANDLE released = held.Release();
  EXPECT_FALSE(held);
  EXPECT_TRUE(plat::CloseHandle(released));  // still open: Release closes nothing
}

}  // namespace
