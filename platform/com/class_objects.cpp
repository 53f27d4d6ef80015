// Object creation: registered class objects first, then in-process servers by their registration.
#include <map>
#include <mutex>
#include <utility>

#include "class_registry_reader.h"
#include "library_table.h"
#include "plat/com/com.h"
#include "plat/text/text.h"

namespace plat {
namespace {

// Finds or creates COM objects from a class id. CoCreateInstance asks CoGetClassObject for a
// factory, which looks first among the classes registered in this process and then loads the
// library named in the registry. The ProgID functions translate names through the same registry
// keys. The registered classes are shared by all threads under a mutex, while the initialization
// count below is kept per thread and is not consulted when objects are created.
thread_local int t_initCount = 0;

// Class objects this process registered with CoRegisterClassObject.
class RegisteredClasses {
 public:
  static RegisteredClasses& Instance() {
    // Allocated once and not destroyed, so a class can still be revoked while other static objects
    // are being torn down at exit.
    static RegisteredClasses* classes = new RegisteredClasses();
    return *classes;
  }

  DWORD Add(REFCLSID clsid, IUnknown* factory) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cookies start at 1 and count up, so the first registration gets 1 and the next 2.
    const DWORD cookie = nextCookie_++;
    entries_[cookie] = {clsid, ComPtr<IUnknown>(factory)};
    return cookie;
  }

  bool Remove(DWORD cookie) {
    ComPtr<IUnknown> factory;  // released outside the lock: the release may run the factory's destructor
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(cookie);
      if (it == entries_.end()) return false;
      factory = std::move(it->second.factory);
      entries_.erase(it);
    }
    return true;
  }

  // The class object of `clsid`, or null.
  ComPtr<IUnknown> Find(REFCLSID clsid) {
    std::lock_guard<std::mutex> lock(mutex_);
    // If one class is registered twice, the entry with the lowest cookie is found. The pointer is
    // returned by value, so the caller's reference outlasts the lock and a concurrent Remove.
    for (auto& [cookie, entry] : entries_)
      if (entry.clsid == clsid) return entry.factory;
    return nullptr;
  }

 private:
  struct Entry {
    CLSID clsid;
    ComPtr<IUnknown> factory;
  };
  std::mutex mutex_;
  std::map<DWORD, Entry> entries_;
  DWORD nextCookie_ = 1;
};

std::string ClsidKey(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid); }

// Keeps two failures apart: no CLSID entry gives REGDB_E_CLASSNOTREG, and text that is no GUID
// gives CO_E_CLASSSTRING. CLSIDFromProgID tries CurVer only after the first.
HRESULT ClsidOfProgIdKey(const std::string& progId, CLSID* clsid) {
  const auto text = com_detail::ReadClassesDefault(progId + "\\CLSID");
  if (!text) return REGDB_E_CLASSNOTREG;
  return GuidFromString(*text, clsid) ? S_OK : CO_E_CLASSSTRING;
}

}  // namespace

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// The first call on a thread returns S_OK and nested ones S_FALSE, which is also a success code
// and counts towards the matching CoUninitialize calls.
HRESULT CoInitializeEx(void*, DWORD) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // A class registered in this process wins whatever the context says; the context is tested only
  // before the registry lookup.
  if (const ComPtr<IUnknown> registered = RegisteredClasses::Instance().Find(clsid))
    return registered->QueryInterface(iid, object);
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  const auto path = com_detail::ReadClassesDefault(ClsidKey(clsid) + "\\InprocServer32");
  if (!path) return REGDB_E_CLASSNOTREG;
  return com_detail::LibraryTable::Instance().GetClassObject(*path, clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                factory.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;  // a server that answered S_OK without an object
  return factory->CreateInstance(outer, iid, object);
}

HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  if (!*progId) return CO_E_CLASSSTRING;
  HRESULT hr = ClsidOfProgIdKey(progId, clsid);
  // For example, if App.Doc has no CLSID of its own but its CurVer holds App.Doc.1, the class id
  // is read from App.Doc.1. Only one such step is taken.
  if (hr == REGDB_E_CLASSNOTREG) {
    // A version-independent ProgID may carry only CurVer.
    const auto current = com_detail::ReadClassesDefault(std::string(progId) + "\\CurVer");
    hr = current && !current->empty() ? ClsidOfProgIdKey(*current, clsid) : REGDB_E_CLASSNOTREG;
  }
  // Callers see an unknown name as CO_E_CLASSSTRING, the same code as a malformed class id.
  return hr == REGDB_E_CLASSNOTREG ? CO_E_CLASSSTRING : hr;
}

HRESULT CLSIDFromProgID(const WCHAR* progId, CLSID* clsid) {
  // Null is caught here because the conversion would have to read the text; the other overload
  // checks clsid.
  if (!progId) return E_INVALIDARG;
  return CLSIDFromProgID(Utf16ToUtf8(progId).c_str(), clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progId) {
  if (!progId) return E_INVALIDARG;
  const auto text = com_detail::ReadClassesDefault(ClsidKey(clsid) + "\\ProgID");
  // On failure the caller's string keeps its old value.
  if (!text || text->empty()) return REGDB_E_CLASSNOTREG;
  *progId = *text;
  return S_OK;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) {
  if (!factory || !cookie) return E_INVALIDARG;
  *cookie = RegisteredClasses::Instance().Add(clsid, factory);
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  return RegisteredClasses::Instance().Remove(cookie) ? S_OK : CO_E_OBJNOTREG;
}

void CoFreeUnusedLibraries() { CoFreeUnusedLibrariesEx(0, 0); }

void CoFreeUnusedLibrariesEx(DWORD unloadDelayMs, DWORD) {
  com_detail::LibraryTable::Instance().FreeUnused(unloadDelayMs);
}

}  // namespace plat
