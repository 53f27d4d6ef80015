/*
 * Exercises the error object that each thread holds, which pairs a result code with the code that
 * caused it. SetErrorInfo and GetErrorInfo move the object itself, while SetErrorCause and
 * TakeErrorCause work on the same per-thread slot with bare codes. Taking empties the slot, so
 * each test ends with nothing left for the next one on the thread.
 */
#include <thread>

#include <gtest/gtest.h>

#include "plat/com/com.h"
#include "plat/com/error_info.h"

namespace {

using namespace plat;

constexpr HRESULT kSiteCode = MakeHResult(0x8111009F);
constexpr HRESULT kDiskFull = MakeHResult(0x80030070);

TEST(ErrorInfoTest, TheThreadsErrorObjectIsHandedOutOnceWithItsCodes) {
  ComPtr<IErrorInfo> made;
  ASSERT_EQ(CreateErrorInfo(kSiteCode, kDiskFull, made.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(SetErrorInfo(0, made.Get()), S_OK);
  made.Reset();  // the thread holds its own reference
  ComPtr<IErrorInfo> taken;
  ASSERT_EQ(GetErrorInfo(0, taken.ReleaseAndGetAddressOf()), S_OK);
  HRESULT result = S_OK, cause = S_OK;
  EXPECT_EQ(taken->GetResult(&result), S_OK);
  EXPECT_EQ(taken->GetCause(&cause), S_OK);
  EXPECT_EQ(result, kSiteCode);
  EXPECT_EQ(cause, kDiskFull);
  EXPECT_EQ(GetErrorInfo(0, taken.ReleaseAndGetAddressOf()), S_FALSE) << "taking it clears it";
  EXPECT_EQ(taken, nullptr);
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
}

TEST(ErrorInfoTest, TheCauseIsTheObjectsOnlyForTheResultItBelongsTo) {
  struct Case {
    const char* what;
    bool set;
    HRESULT setFor;
    HRESULT asked;
    HRESULT expected;
  };
  const Case cases[] = {
      {"the result it was set for", true, kSiteCode, kSiteCode, kDiskFull},
      {"another result", true, kSiteCode, E_ACCESSDENIED, E_ACCESSDENIED},
      {"no object at all", false, S_OK, kSiteCode, kSiteCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the slot first, so the case that sets nothing cannot pick up an object from
    // elsewhere.
    SetErrorInfo(0, nullptr);
    if (c.set) SetErrorCause(c.setFor, kDiskFull);
    // Without an object for the asked result, the result is its own cause: E_ACCESSDENIED comes
    // back as E_ACCESSDENIED, not as kDiskFull.
    EXPECT_EQ(TakeErrorCause(c.asked), c.expected);
    EXPECT_EQ(TakeErrorCause(c.setFor), c.setFor) << "taken by the first ask, whatever it answered";
  }
}

TEST(ErrorInfoTest, EachThreadHasItsOwnErrorObject) {
  SetErrorCause(kSiteCode, kDiskFull);
  HRESULT seenThere = S_OK;
  // The join must come before seenThere is read, because the other thread writes it through the
  // reference capture.
  std::thread([&] {
    seenThere = TakeErrorCause(kSiteCode);
    SetErrorCause(kSiteCode, E_ACCESSDENIED);  // released with its thread
  }).join();
  EXPECT_EQ(seenThere, kSiteCode) << "another thread's object is not this one's";
  EXPECT_EQ(TakeErrorCause(kSiteCode), kDiskFull);
}

}  // namespace
