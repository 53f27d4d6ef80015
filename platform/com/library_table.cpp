// In-process server libraries: loaded once by path, unloaded when they say they can be.
#include "library_table.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <mutex>

#include "plat/log.h"

namespace plat::com_detail {
namespace {

struct Library {
  void* handle = nullptr;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
  int callsInProgress = 0;
  // When DllCanUnloadNow first answered S_OK without answering S_FALSE since.
  std::optional<std::chrono::steady_clock::time_point> idleSince;
};

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the library and finds its entry points; the HRESULT says why not.
HRESULT OpenLibrary(const std::string& path, Library& lib) {
  // Only absolute paths: a bare name would make the loader search the system's folders.
  if (path.empty() || path.front() != '/' || !IsRegularFile(path)) {
    qCDebug(lcPlatform, "in-process server %s: not an absolute path of a file", path.c_str());
    return CO_E_DLLNOTFOUND;
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    qCDebug(lcPlatform, "in-process server %s does not load: %s", path.c_str(), ::dlerror());
    return CO_E_ERRORINDLL;
  }
  auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle, kDllGetClassObject));
  if (!get) {
    qCDebug(lcPlatform, "in-process server %s has no %s", path.c_str(), kDllGetClassObject);
    ::dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  lib.handle = handle;
  lib.getClassObject = get;
  lib.canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(handle, kDllCanUnloadNow));
  return S_OK;
}

}  // namespace

struct LibraryTable::Impl {
  std::mutex mutex;
  std::map<std::string, Library> libraries;

  // The entry of `path`, loaded when needed, marked busy; null with the reason in *hr.
  Library* Acquire(const std::string& path, HRESULT* hr) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = libraries.find(path);
    if (it == libraries.end()) {
      Library lib;
      *hr = OpenLibrary(path, lib);
      if (FAILED(*hr)) return nullptr;
      it = libraries.emplace(path, lib).first;
    }
    ++it->second.callsInProgress;
    // A library in use again must stay idle for the whole delay from now on before it goes.
    it->second.idleSince.reset();
    return &it->second;
  }

  void Release(Library* lib) {
    std::lock_guard<std::mutex> lock(mutex);
    --lib->callsInProgress;
  }
};

LibraryTable& LibraryTable::Instance() {
  // Never destroyed: libraries stay loaded until the process ends, as objects may outlive main.
  static LibraryTable* table = new LibraryTable();
  return *table;
}

LibraryTable::LibraryTable() : impl_(std::make_unique<Impl>()) {}
LibraryTable::~LibraryTable() = default;

HRESULT LibraryTable::GetClassObject(const std::string& path, REFCLSID clsid, REFIID iid, void** object) {
  HRESULT hr = S_OK;
  Library* lib = impl_->Acquire(path, &hr);
  if (!lib) return hr;
  // Called without the table's lock: a server may create other objects from inside.
  try {
    hr = lib->getClassObject(clsid, iid, object);
  } catch (...) {
    hr = E_UNEXPECTED;  // a server let an exception out of its C entry point
  }
  impl_->Release(lib);
  return hr;
}

void LibraryTable::FreeUnused(DWORD delayMs) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (auto it = impl_->libraries.begin(); it != impl_->libraries.end();) {
    Library& lib = it->second;
    // A library without DllCanUnloadNow cannot tell, so it stays.
    const bool idle = lib.callsInProgress == 0 && lib.canUnloadNow && lib.canUnloadNow() == S_OK;
    if (!idle) lib.idleSince.reset();
    else if (!lib.idleSince) lib.idleSince = now;
    if (idle && now - *lib.idleSince >= std::chrono::milliseconds(delayMs)) {
      ::dlclose(lib.handle);
      it = impl_->libraries.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace plat::com_detail
