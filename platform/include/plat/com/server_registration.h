#pragma once
// What a server's DllRegisterServer and DllUnregisterServer write and remove under
// HKEY_CLASSES_ROOT, the standard keys of an in-process class:
//   <ProgID>                    = description;  <ProgID>\CLSID = {clsid}
//   <VersionIndependentProgID>  = description;  \CLSID = {clsid};  \CurVer = <ProgID>
//   CLSID\{clsid}               = description;  \ProgID, \VersionIndependentProgID,
//   CLSID\{clsid}\InprocServer32 = library path, value ThreadingModel
#include <string>

#include "plat/com/guid.h"
#include "plat/export.h"

namespace plat {

struct ServerClassInfo {
  CLSID clsid;
  std::string progId;                    // "VlmTest.Adder.1"; may be empty
  std::string versionIndependentProgId;  // "VlmTest.Adder"; may be empty
  std::string description;
  std::string threadingModel = "Apartment";
};

// SELFREG_E_CLASS when a key or value cannot be written.
PLAT_API HRESULT RegisterServerClass(const ServerClassInfo& info, const std::string& libraryPath);
// Removes the class's keys; a ProgID key is removed only when it names this class, so another
// server's registration is never taken away. Keys already gone are not an error.
PLAT_API HRESULT UnregisterServerClass(const ServerClassInfo& info);

// Absolute path of the loaded module that contains `address` (a function or variable of the
// caller's library); empty when there is none.
PLAT_API std::string ModulePathOf(const void* address);

}  // namespace plat
