/*
 * Turns a caught exception into one integer error code. ExceptionToErrorCode rethrows the stored
 * exception and lets the catch clauses sort it by type. Internet, file and system errors yield a
 * plain error number where there is one, and the other types yield an HRESULT. Errno values go
 * through Win32ErrorFromErrno on the way.
 */
#include "vlmimg/error_codes.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include "plat/archive/archive_error.h"
#include "plat/com/hresult.h"

namespace vlmimg {
namespace {
// Both values wrap a Win32 number in the low 16 bits: 0x26 is 38 and 0x0D is 13.
constexpr plat::HRESULT kEndOfFileResult = static_cast<plat::HRESULT>(0x80070026);
constexpr plat::HRESULT kInvalidDataResult = static_cast<plat::HRESULT>(0x8007000D);

// Zero would read as success, so an exception without a number gets the fallback instead.
int NonZeroOr(long number, plat::HRESULT fallback) {
  return number != 0 ? static_cast<int>(number) : fallback;
}

int FromSystemError(const std::system_error& e) {
  const std::error_category& category = e.code().category();
  // Only these two categories carry errno values here; a number from another category would be
  // mistranslated by the table. For example, a filesystem_error with ENOENT ends as 2.
  if (category != std::generic_category() && category != std::system_category())
    return plat::E_FAIL;
  return NonZeroOr(Win32ErrorFromErrno(e.code().value()), plat::E_FAIL);
}
}  // namespace

CInternetException::CInternetException(plat::DWORD error, const std::string& what)
    : std::runtime_error(what), error_(error) {}
CFileException::CFileException(plat::LONG osError, const std::string& what)
    : std::runtime_error(what), osError_(osError) {}
COleException::COleException(plat::HRESULT sc, const std::string& what)
    : std::runtime_error(what), sc_(sc) {}
CNotSupportedException::CNotSupportedException() : std::logic_error("not supported") {}

int ExceptionToErrorCode(std::exception_ptr error) {
  if (!error) return plat::E_UNEXPECTED;
  try {
    std::rethrow_exception(error);
  } catch (const CInternetException& e) {
    return NonZeroOr(static_cast<long>(e.Error()), plat::E_FAIL);
  } catch (const CFileException& e) {
    return NonZeroOr(e.OsError(), plat::E_FAIL);
  } catch (const std::system_error& e) {  // std::filesystem::filesystem_error derives from it
    return FromSystemError(e);
  } catch (const COleException& e) {
    return e.Status();
  } catch (const plat::ArchiveEofError&) {
    return kEndOfFileResult;
  } catch (const plat::ArchiveError&) {
    return kInvalidDataResult;
  } catch (const std::bad_alloc&) {
    return plat::E_OUTOFMEMORY;
  } catch (const CNotSupportedException&) {
    return plat::E_NOTIMPL;
  } catch (...) {
    return plat::E_UNEXPECTED;
  }
}

// Several errno values may share one result, as ENOSPC and EDQUOT both give 112, so the mapping
// cannot be reversed. Zero means there is no match, which FromSystemError turns into E_FAIL.
plat::LONG Win32ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: return 5;
    case ENOMEM: return 8;
    case EROFS: return 19;
    case EBUSY: case ETXTBSY: return 32;
    case EEXIST: return 80;
    case EINVAL: return 87;
    case ENOSPC: case EDQUOT: return 112;
    case ENOTEMPTY: return 145;
    case ENAMETOOLONG: return 206;
    case EIO: return 1117;
    default: return 0;
  }
}

}  // namespace vlmimg
