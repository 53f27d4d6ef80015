#pragma once
// Creating objects of in-process servers found through the registry:
//   HKCR\<ProgID>\CLSID (default value) -> HKCR\CLSID\{clsid}\InprocServer32 (default value:
//   the library's absolute path) -> dlopen -> DllGetClassObject -> IClassFactory::CreateInstance.
// Loaded libraries stay in a process-wide table; CoFreeUnusedLibraries asks each one's
// DllCanUnloadNow and unloads those that answer S_OK.
#include <string>

#include "plat/com/class_factory.h"
#include "plat/com/com_object.h"
#include "plat/com/com_ptr.h"
#include "plat/com/guid.h"
#include "plat/com/hresult.h"
#include "plat/com/oleauto.h"
#include "plat/com/unknown.h"
#include "plat/com/vlm_codes.h"
#include "plat/export.h"

// Marks the C-linkage entry points of an in-process server library (DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer, DllUnregisterServer).
#define PLAT_SERVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace plat {

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// The entry points of an in-process server, as looked up by name.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNREGISTERSERVER = HRESULT (*)();
using LPFNUNREGISTERSERVER = HRESULT (*)();
inline constexpr const char kDllGetClassObject[] = "DllGetClassObject";
inline constexpr const char kDllCanUnloadNow[] = "DllCanUnloadNow";
inline constexpr const char kDllRegisterServer[] = "DllRegisterServer";
inline constexpr const char kDllUnregisterServer[] = "DllUnregisterServer";

// Kept per thread: S_OK the first time, S_FALSE when already initialized. Nothing else depends on it.
PLAT_API HRESULT CoInitialize(void* reserved = nullptr);
PLAT_API HRESULT CoInitializeEx(void* reserved, DWORD coinit);
PLAT_API void CoUninitialize();

// Errors: E_POINTER (null out pointer), REGDB_E_CLASSNOTREG (no HKCR\CLSID\{clsid}\InprocServer32,
// or a context without CLSCTX_INPROC_SERVER), CO_E_DLLNOTFOUND (the path is empty, not absolute or
// names no file), CO_E_ERRORINDLL (the file does not load or lacks DllGetClassObject), and what
// the server's DllGetClassObject and CreateInstance answer.
PLAT_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);
PLAT_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// HKCR\<ProgID>\CLSID, or, when the ProgID has none, that of the ProgID its CurVer names.
// CO_E_CLASSSTRING when the ProgID is not registered or its CLSID text is malformed.
PLAT_API HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid);
PLAT_API HRESULT CLSIDFromProgID(const WCHAR* progId, CLSID* clsid);
// HKCR\CLSID\{clsid}\ProgID; REGDB_E_CLASSNOTREG when there is none.
PLAT_API HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progId);

// A class object registered by this process is found before the registry is asked; for hosts
// and tests that serve a class without a library. The factory is AddRef'd until revoked.
PLAT_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                                       DWORD* cookie);
PLAT_API HRESULT CoRevokeClassObject(DWORD cookie);

// Unloads at once every library that can be unloaded. Safe when the objects of those libraries
// are released on the calling thread (apartment use); a host whose other threads may be in the
// middle of a last Release uses CoFreeUnusedLibrariesEx with a delay, which unloads a library
// only after it has answered S_OK for that long.
PLAT_API void CoFreeUnusedLibraries();
PLAT_API void CoFreeUnusedLibrariesEx(DWORD unloadDelayMs, DWORD reserved);

// Typed helpers over CoCreateInstance (in-process context, IID from T::kIid).
template <class T>
HRESULT CreateInstance(REFCLSID clsid, ComPtr<T>* out) {
  if (!out) return E_POINTER;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<T>(), out->ReleaseAndGetVoidAddressOf());
}
template <class T>
HRESULT CreateInstance(const char* progId, ComPtr<T>* out) {
  if (!out) return E_POINTER;
  CLSID clsid;
  const HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) {
    out->Reset();
    return hr;
  }
  return CreateInstance(clsid, out);
}

}  // namespace plat
