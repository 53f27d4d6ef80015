// The registry keys of an in-process class, written and removed by its server library.
#include "plat/com/server_registration.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "class_registry_reader.h"
#include "plat/com/hresult.h"
#include "plat/registry/registry.h"

namespace plat {
namespace {

using com_detail::ReadClassesDefault;
using com_detail::WriteClassesString;

// The writes are chained with &&, so the first failure stops the rest and gives false; keys
// written before it stay in place.
bool WriteAll(const ServerClassInfo& info, const std::string& libraryPath) {
  const std::string clsidText = GuidToString(info.clsid);
  const std::string classKey = "CLSID\\" + clsidText;
  bool ok = WriteClassesString(classKey, nullptr, info.description) == ERROR_SUCCESS &&
            WriteClassesString(classKey + "\\InprocServer32", nullptr, libraryPath) == ERROR_SUCCESS &&
            WriteClassesString(classKey + "\\InprocServer32", "ThreadingModel", info.threadingModel) ==
                ERROR_SUCCESS;
  // ProgIDs are optional. When given, the link goes both ways: the class key names the ProgID, and
  // the ProgID's CLSID subkey names the class, which RemoveProgId later reads as the owner.
  if (ok && !info.progId.empty()) {
    ok = WriteClassesString(classKey + "\\ProgID", nullptr, info.progId) == ERROR_SUCCESS &&
         WriteClassesString(info.progId, nullptr, info.description) == ERROR_SUCCESS &&
         WriteClassesString(info.progId + "\\CLSID", nullptr, clsidText) == ERROR_SUCCESS;
  }
  if (ok && !info.versionIndependentProgId.empty()) {
    const std::string& vi = info.versionIndependentProgId;
    // CurVer leads from the name without a version to the current one, such as VlmTest.Adder to
    // VlmTest.Adder.1, so it is left out when there is no versioned ProgID.
    ok = WriteClassesString(classKey + "\\VersionIndependentProgID", nullptr, vi) == ERROR_SUCCESS &&
         WriteClassesString(vi, nullptr, info.description) == ERROR_SUCCESS &&
         WriteClassesString(vi + "\\CLSID", nullptr, clsidText) == ERROR_SUCCESS &&
         (info.progId.empty() || WriteClassesString(vi + "\\CurVer", nullptr, info.progId) == ERROR_SUCCESS);
  }
  return ok;
}

// Removes HKCR\<progId> only when it belongs to this class.
void RemoveProgId(const std::string& progId, const std::string& clsidText) {
  // An empty name is no subkey and must not reach RegDeleteTree, whose parent here is the whole of
  // HKEY_CLASSES_ROOT.
  if (progId.empty()) return;
  const auto owner = ReadClassesDefault(progId + "\\CLSID");
  // Only a readable CLSID of another class stops the removal; a ProgID without one is deleted too.
  // The exact comparison works because WriteAll stores the same GuidToString form.
  if (owner && *owner != clsidText) return;
  RegDeleteTree(HKEY_CLASSES_ROOT, progId.c_str());
}

}  // namespace

HRESULT RegisterServerClass(const ServerClassInfo& info, const std::string& libraryPath) {
  if (libraryPath.empty()) return E_INVALIDARG;
  return WriteAll(info, libraryPath) ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterServerClass(const ServerClassInfo& info) {
  const std::string clsidText = GuidToString(info.clsid);
  RemoveProgId(info.progId, clsidText);
  RemoveProgId(info.versionIndependentProgId, clsidText);
  const LONG rc = RegDeleteTree(HKEY_CLASSES_ROOT, ("CLSID\\" + clsidText).c_str());
  // A class key that is already gone counts as success, so unregistering twice gives S_OK.
  // Failures to delete a ProgID do not show in the result.
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}

// Finds the loaded module that contains `address` and gives its path, or an empty string when
// there is none. The path is resolved because the library table accepts absolute paths only; if
// realpath fails, the loader's own name for the module is returned.
std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (!address || !::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (::realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

}  // namespace plat
