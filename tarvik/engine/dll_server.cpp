// The catalog engine's in-process server entry points. No class is served yet.
#include "plat/com/hresult.h"
#include "plat/export.h"

using namespace plat;

extern "C" PLAT_API HRESULT DllGetClassObject(const void* /*clsid*/, const void* /*iid*/, void** ppv) {
  if (ppv) *ppv = nullptr;
  return MakeHResult(0x80040111);  // CLASS_E_CLASSNOTAVAILABLE
}

extern "C" PLAT_API HRESULT DllCanUnloadNow() { return S_OK; }
