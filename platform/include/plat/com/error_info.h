#pragma once
// The error object of a failed call, kept per thread as COM keeps it. A callee whose contract
// fixes a code of its own for a failure (a catalog save answers the place that failed) sets the
// thread's error object with that code and the system or storage code underneath it (the disk is
// full, the file refuses writing, the device failed); the caller that tells the user takes it
// right after the call, before another call can replace it, and names the cause. Callers that only
// look at the code see nothing different.
//
// A callee clears the thread's object when its call starts (SetErrorInfo(0, nullptr)), so an
// object never outlives the failure it belongs to; taking it clears it too.
#include "plat/com/unknown.h"
#include "plat/export.h"

namespace plat {

struct IErrorInfo : IUnknown {
  static constexpr IID kIid = MakeGuid("{04C3E676-2F30-4FE2-B42C-1E63EE38BBFA}");
  // The code the failed call answered.
  virtual HRESULT GetResult(HRESULT* result) = 0;
  // The code of what failed underneath: what the user can correct.
  virtual HRESULT GetCause(HRESULT* cause) = 0;

 protected:
  ~IErrorInfo() = default;
};

// A new error object (one reference, the caller's). E_POINTER for a null out pointer.
PLAT_API HRESULT CreateErrorInfo(HRESULT result, HRESULT cause, IErrorInfo** info);
// Makes `info` the calling thread's error object (it takes a reference); null clears it.
// E_INVALIDARG when reserved is not 0.
PLAT_API HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands the calling thread's error object to the caller and clears it: S_OK with the object, or
// S_FALSE and null when there is none. E_POINTER for a null out pointer, E_INVALIDARG when
// reserved is not 0.
PLAT_API HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);

// The short forms the suite uses.
// The calling thread's error object becomes: `result` was answered because of `cause`.
PLAT_API void SetErrorCause(HRESULT result, HRESULT cause);
// Takes the calling thread's error object and answers the cause it names for `result`; `result`
// itself when the thread has none, or one that belongs to another result.
PLAT_API HRESULT TakeErrorCause(HRESULT result);

}  // namespace plat
