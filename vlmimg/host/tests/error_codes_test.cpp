// The error numbers of caught exceptions: each kind of exception against the number a worker
// must store for it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>
#include <new>
#include <system_error>

#include "plat/archive/archive_error.h"
#include "plat/com/hresult.h"
#include "vlmimg/error_codes.h"

using namespace vlmimg;

namespace {

// Runs the function and converts whatever it throws. The exception is fetched inside the handler,
// the only place where current_exception refers to it. If nothing is thrown, the test is marked as
// failed, so the 0 returned then cannot pass unnoticed.
int CodeOf(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    return ExceptionToErrorCode(std::current_exception());
  }
  ADD_FAILURE() << "nothing thrown";
  return 0;
}

// The codes this library names, against the numbers its callers and stored results know.
TEST(ResultCodes, EveryNameHasItsNumber) {
  struct Pinned {
    const char* name;
    plat::HRESULT value;
    std::uint32_t number;
  } pinned[] = {
      {"kArchiveEndOfFileResult", kArchiveEndOfFileResult, 0x80070026},
      {"kArchiveInvalidDataResult", kArchiveInvalidDataResult, 0x8007000D},
  };
  // HRESULT is signed, so codes with the top bit set are negative; both sides are compared as
  // unsigned 32-bit numbers.
  for (const Pinned& p : pinned) EXPECT_EQ(static_cast<std::uint32_t>(p.value), p.number) << p.name;
}

TEST(ExceptionToErrorCode, MapsEachKindOfException) {
  namespace fs = std::filesystem;
  // Exceptions that carry their own number keep it, except that 0 becomes E_FAIL, since a stored 0
  // would read as success. Errno values become Win32 numbers, ENOENT 2 and EACCES 5, and unmapped
  // ones E_FAIL. A future error has its own category, so its number must not be looked up as an
  // errno. filesystem_error derives from system_error, and that from runtime_error, so the general
  // std case may apply only after the specific ones.
  struct Case { const char* name; std::function<void()> thrower; int expected; } cases[] = {
      {"internet 12029", [] { throw CInternetException(12029); }, 12029},
      {"internet 0", [] { throw CInternetException(0); }, plat::E_FAIL},
      {"file 32", [] { throw CFileException(32); }, 32},
      {"file 0", [] { throw CFileException(0); }, plat::E_FAIL},
      {"filesystem ENOENT",
       [] { throw fs::filesystem_error("x", std::error_code(ENOENT, std::generic_category())); },
       2},
      {"system EACCES", [] { throw std::system_error(EACCES, std::system_category()); }, 5},
      {"system unmapped errno", [] { throw std::system_error(EXDEV, std::generic_category()); },
       plat::E_FAIL},
      {"future error", [] { throw std::system_error(std::make_error_code(std::future_errc::no_state)); },
       plat::E_FAIL},
      {"ole", [] { throw COleException(static_cast<int>(0x80030002)); }, static_cast<int>(0x80030002)},
      {"archive end", [] { throw plat::ArchiveEofError("short"); }, kArchiveEndOfFileResult},
      {"archive damage",
       [] { throw plat::ArchiveError(plat::ArchiveError::Cause::kBadLength, "len"); },
       kArchiveInvalidDataResult},
      {"memory", [] { throw std::bad_alloc(); }, plat::E_OUTOFMEMORY},
      {"not supported", [] { throw CNotSupportedException(); }, plat::E_NOTIMPL},
      {"other std", [] { throw std::runtime_error("x"); }, plat::E_UNEXPECTED},
      {"not std", [] { throw 42; }, plat::E_UNEXPECTED},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, CodeOf(c.thrower)) << c.name;
  // A null exception_ptr cannot be rethrown, so it has to be caught before any rethrow.
  EXPECT_EQ(plat::E_UNEXPECTED, ExceptionToErrorCode(nullptr));
}

TEST(ExceptionToErrorCode, RealFileErrorsGiveWin32Numbers) {
  namespace fs = std::filesystem;
  EXPECT_EQ(2, CodeOf([] { (void)fs::file_size("/nonexistent-vlm-file"); }));
  // /etc/passwd is a file, so a path below it fails with ENOTDIR. That gives 3 here, while
  // OpenUrl's own errno table turns the same error into 2.
  EXPECT_EQ(3, CodeOf([] { (void)fs::file_size("/etc/passwd/below"); }));
}

}  // namespace
