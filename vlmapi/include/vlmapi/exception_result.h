#pragma once
// The result code that a worker stores for a caught exception: the error number of an internet
// exception, the Win32 number of a file error (E_FAIL when it has none), the status of an OLE
// exception, E_OUTOFMEMORY, E_NOTIMPL, E_UNEXPECTED for anything else. The mapping is the common
// library's (vlmimg/error_codes.h), so both libraries report one failure with one code.
#include <exception>

#include "plat/com/hresult.h"
#include "vlmapi/export.h"

namespace vlmapi {

VLMAPI_API plat::HRESULT ExceptionToHResult(std::exception_ptr error);

}  // namespace vlmapi
