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

int CodeOf(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    return ExceptionToErrorCode(std::current_exception());
  }
  ADD_FAILURE() << "nothing thrown";
  return 0;
}

TEST(ExceptionToErrorCode, MapsEachKindOfException) {
  namespace fs = std::filesystem;
  struct Case { const char* name; std::function<void()> thrower; int expected; } cases[] = {
      {"internet 12029", [] { throw CInternetException(12029); }, 12029},
      {"internet 0", [] { throw CInternetException(0); }, static_cast<int>(0x80004005)},
      {"file 32", [] { throw CFileException(32); }, 32},
      {"file 0", [] { throw CFileException(0); }, static_cast<int>(0x80004005)},
      {"filesystem ENOENT",
       [] { throw fs::filesystem_error("x", std::error_code(ENOENT, std::generic_category())); },
       2},
      {"system EACCES", [] { throw std::system_error(EACCES, std::system_category()); }, 5},
      {"system unmapped errno", [] { throw std::system_error(EXDEV, std::generic_category()); },
       static_cast<int>(0x80004005)},
      {"future error", [] { throw std::system_error(std::make_error_code(std::future_errc::no_state)); },
       static_cast<int>(0x80004005)},
      {"ole", [] { throw COleException(static_cast<int>(0x80030002)); }, static_cast<int>(0x80030002)},
      {"archive end", [] { throw plat::ArchiveEofError("short"); }, static_cast<int>(0x80070026)},
      {"archive damage",
       [] { throw plat::ArchiveError(plat::ArchiveError::Cause::kBadLength, "len"); },
       static_cast<int>(0x8007000D)},
      {"memory", [] { throw std::bad_alloc(); }, static_cast<int>(0x8007000E)},
      {"not supported", [] { throw CNotSupportedException(); }, static_cast<int>(0x80004001)},
      {"other std", [] { throw std::runtime_error("x"); }, static_cast<int>(0x8000FFFF)},
      {"not std", [] { throw 42; }, static_cast<int>(0x8000FFFF)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, CodeOf(c.thrower)) << c.name;
  EXPECT_EQ(static_cast<int>(0x8000FFFF), ExceptionToErrorCode(nullptr));
}

TEST(ExceptionToErrorCode, RealFileErrorsGiveWin32Numbers) {
  namespace fs = std::filesystem;
  EXPECT_EQ(2, CodeOf([] { (void)fs::file_size("/nonexistent-vlm-file"); }));
  EXPECT_EQ(3, CodeOf([] { (void)fs::file_size("/etc/passwd/below"); }));
}

}  // namespace
