#pragma once
// Turning a caught exception into the error number that workers store and report.
//
// The suite's code throws C++ exceptions; the ones that carry an error number are these (the
// helper library's internet code throws CInternetException, file code CFileException or the
// standard library's file errors). ExceptionToErrorCode maps:
//   CInternetException            its WinINet error number, unchanged (0 gives E_FAIL)
//   CFileException                its Win32 error number (0 gives E_FAIL)
//   std::filesystem_error and
//   std::system_error of errno    the Win32 number of the errno (Win32ErrorFromErrno); E_FAIL for
//                                 an errno without one
//   COleException                 its HRESULT
//   plat::ArchiveEofError         kArchiveEndOfFileResult
//   plat::ArchiveError            kArchiveInvalidDataResult
//   std::bad_alloc                E_OUTOFMEMORY
//   CNotSupportedException        E_NOTIMPL
//   anything else, or no exception E_UNEXPECTED
// The system's codes and the suite's own (VLM_E_*) keep their names from plat/com/hresult.h and
// plat/com/vlm_codes.h; the codes below are the ones this library names.
#include <exception>
#include <stdexcept>
#include <string>

#include "plat/com/hresult.h"
#include "plat/types.h"
#include "plat/win32_errors.h"
#include "vlmimg/export.h"

namespace vlmimg {

// What a plat::ArchiveEofError (0x80070026) and a plat::ArchiveError (0x8007000D) become.
inline constexpr plat::HRESULT kArchiveEndOfFileResult = plat::HRESULT_FROM_WIN32(plat::ERROR_HANDLE_EOF);
inline constexpr plat::HRESULT kArchiveInvalidDataResult = plat::HRESULT_FROM_WIN32(plat::ERROR_INVALID_DATA);

class VLMIMG_API CInternetException : public std::runtime_error {
 public:
  explicit CInternetException(plat::DWORD error, const std::string& what = "internet error");
  plat::DWORD Error() const noexcept { return error_; }

 private:
  plat::DWORD error_;
};

class VLMIMG_API CFileException : public std::runtime_error {
 public:
  // osError is a Win32 error number (use Win32ErrorFromErrno for an errno).
  explicit CFileException(plat::LONG osError, const std::string& what = "file error");
  plat::LONG OsError() const noexcept { return osError_; }

 private:
  plat::LONG osError_;
};

class VLMIMG_API COleException : public std::runtime_error {
 public:
  explicit COleException(plat::HRESULT sc, const std::string& what = "OLE error");
  plat::HRESULT Status() const noexcept { return sc_; }

 private:
  plat::HRESULT sc_;
};

class VLMIMG_API CNotSupportedException : public std::logic_error {
 public:
  CNotSupportedException();
};

VLMIMG_API int ExceptionToErrorCode(std::exception_ptr error);

// The Win32 error number that matches an errno (ENOENT 2, ENOTDIR 3, EMFILE 4, EACCES/EPERM 5,
// ENOMEM 8, EINVAL 87, EEXIST 80, EROFS 19, EBUSY 32, ENOSPC 112, ENAMETOOLONG 206, EIO 1117,
// ENOTEMPTY 145); 0 for an errno without one.
VLMIMG_API plat::LONG Win32ErrorFromErrno(int error);

}  // namespace vlmimg
