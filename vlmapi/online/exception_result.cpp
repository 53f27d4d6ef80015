/*
 * Maps a captured exception to an HRESULT by casting vlmimg's error code unchanged.
 */
#include "vlmapi/exception_result.h"

#include "vlmimg/error_codes.h"

namespace vlmapi {

plat::HRESULT ExceptionToHResult(std::exception_ptr error) {
  return static_cast<plat::HRESULT>(vlmimg::ExceptionToErrorCode(std::move(error)));
}

}  // namespace vlmapi
