// The per-thread error object of a failed call.
#include "plat/com/error_info.h"

#include "plat/com/com_object.h"
#include "plat/com/com_ptr.h"

namespace plat {
namespace {

class ErrorInfo final : public ComObject<ErrorInfo, IErrorInfo> {
 public:
  ErrorInfo(HRESULT result, HRESULT cause) : result_(result), cause_(cause) {}
  HRESULT GetResult(HRESULT* result) override {
    if (!result) return E_POINTER;
    *result = result_;
    return S_OK;
  }
  HRESULT GetCause(HRESULT* cause) override {
    if (!cause) return E_POINTER;
    *cause = cause_;
    return S_OK;
  }

 private:
  const HRESULT result_;
  const HRESULT cause_;
};

// Released when the thread ends; the object's code lives in this library, which outlives every
// thread that can hold one.
thread_local ComPtr<IErrorInfo> t_errorInfo;

}  // namespace

HRESULT CreateErrorInfo(HRESULT result, HRESULT cause, IErrorInfo** info) {
  return ErrorInfo::CreateObject(IErrorInfo::kIid, reinterpret_cast<void**>(info), result, cause);
}

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  t_errorInfo = ComPtr<IErrorInfo>(info);
  return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  if (!t_errorInfo) return S_FALSE;
  *info = t_errorInfo.Detach();
  return S_OK;
}

void SetErrorCause(HRESULT result, HRESULT cause) {
  ComPtr<IErrorInfo> info;
  // Without memory for the object the caller hears the code alone, as from a callee that sets none.
  if (FAILED(CreateErrorInfo(result, cause, info.ReleaseAndGetAddressOf()))) info.Reset();
  (void)SetErrorInfo(0, info.Get());
}

HRESULT TakeErrorCause(HRESULT result) {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK) return result;
  HRESULT answered = S_OK;
  HRESULT cause = result;
  if (FAILED(info->GetResult(&answered)) || answered != result || FAILED(info->GetCause(&cause))) return result;
  return cause;
}

}  // namespace plat
