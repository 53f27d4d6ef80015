/*
 * Turns a caught exception into one int code and gives errno values their Win32 counterparts.
 * ExceptionToErrorCode rethrows the pointer and lets the first matching handler choose the code;
 * system errors go on through FromSystemError to Win32ErrorFromErrno. A zero error number would
 * read as success, so NonZeroOr puts E_FAIL in its place on the numeric paths.
 */
#include "vlmimg/error_codes.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include "plat/archive/archive_error.h"
#include "plat/com/hresult.h"
#include "plat/win32_errors.h"

namespace vlmimg {
namespace {

int NonZeroOr(long number, plat::HRESULT fallback) {
  return number != 0 ? static_cast<int>(number) : fallback;
}

// Only the generic and system categories hold errno values here; a number from another category,
// such as a stream's, means something else and becomes E_FAIL. ENOENT comes out as
// ERROR_FILE_NOT_FOUND, while an errno without a row, such as EINTR, maps to ERROR_SUCCESS and so
// ends as E_FAIL.
int FromSystemError(const std::system_error& e) {
  const std::error_category& category = e.code().category();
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
  // An empty pointer has to stop here, since rethrowing it is undefined behaviour.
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
    return kArchiveEndOfFileResult;
  } catch (const plat::ArchiveError&) {
    return kArchiveInvalidDataResult;
  } catch (const std::bad_alloc&) {
    return plat::E_OUTOFMEMORY;
  } catch (const CNotSupportedException&) {
    return plat::E_NOTIMPL;
  } catch (...) {
    return plat::E_UNEXPECTED;
  }
}

plat::LONG Win32ErrorFromErrno(int error) {
  using namespace plat;
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES: case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM: return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBUSY: case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EIO: return ERROR_IO_DEVICE;
    // Zero means that no counterpart is listed, so a caller must replace it before reporting an
    // error.
    default: return ERROR_SUCCESS;
  }
}

}  // namespace vlmimg
