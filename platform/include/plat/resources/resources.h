#pragma once
// Resources by numeric id: strings, menus and binary resources (pictures) of resource modules.
//
// Lookups without a module search, in order: the current resource module of the calling thread
// (ResourceModuleScope) or else the process's current resource module (AfxSetResourceHandle), then
// the resource chain from its head. A module added to the chain goes to its head, so loading the
// English library first and the language library after it makes lookups find the language
// library's resources first and the English ones behind them. A module must stay loaded while it
// is in the chain and while a caller uses bytes or text it answered.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plat/export.h"
#include "plat/module/module.h"
#include "plat/resources/menu.h"
#include "plat/types.h"
#include "plat/win32_errors.h"

namespace plat {

// Bytes of a binary resource inside the module that holds them; data is null when none was found.
struct ResourceBytes {
  const BYTE* data = nullptr;
  size_t size = 0;
  HMODULE module = nullptr;
  explicit operator bool() const { return data != nullptr; }
};

// True when the module exports resource tables of a layout this build understands, with rows in
// the order lookups rely on.
PLAT_API BOOL IsResourceModule(HMODULE module);

// The chain. AddResourceModule puts a resource module at the head (moving it there when it is
// already in the chain); FALSE with ERROR_RESOURCE_DATA_NOT_FOUND (no tables) or ERROR_INVALID_DATA
// (tables out of order or of another layout) otherwise. Each addition counts one owner: a module
// added twice stays in the chain until it is removed twice.
PLAT_API BOOL AddResourceModule(HMODULE module);
PLAT_API BOOL RemoveResourceModule(HMODULE module);
PLAT_API std::vector<HMODULE> GetResourceChain();
PLAT_API void ClearResourceChain();

// LoadLibrary, then AddResourceModule; a library that is no resource module is freed again.
// FreeResourceLibrary removes it from the chain once (it stays while another owner holds it) and
// frees it once.
PLAT_API HMODULE LoadResourceLibrary(const char* path);
PLAT_API BOOL FreeResourceLibrary(HMODULE module);

// The module searched before the chain (null: none).
PLAT_API HINSTANCE AfxGetResourceHandle();
PLAT_API void AfxSetResourceHandle(HINSTANCE module);

// A number that moves after every change of the order lookups search in (the chain, the process's
// current module, any thread's scope): a text a lookup answered stays its answer while this stays.
PLAT_API std::uint64_t ResourceSearchGeneration();

// Makes a module the calling thread's current resource module while the scope lives.
class PLAT_API ResourceModuleScope {
 public:
  explicit ResourceModuleScope(HMODULE module);
  ~ResourceModuleScope();
  ResourceModuleScope(const ResourceModuleScope&) = delete;
  ResourceModuleScope& operator=(const ResourceModuleScope&) = delete;

 private:
  HMODULE previous_;
};

// The language code a resource module names for itself ("en"); empty when it has none.
PLAT_API std::string GetResourceLanguage(HMODULE module);

// From one module.
PLAT_API bool LoadString(HMODULE module, UINT id, std::string& text);
PLAT_API ResourceBytes FindResource(HMODULE module, const char* type, UINT id);
PLAT_API std::optional<Menu> LoadMenu(HMODULE module, UINT id);

// Along the search order above. LoadString answers false (and leaves the text alone) or the empty
// string when no module has the id; the types of FindResource compare without regard to case.
PLAT_API bool LoadString(UINT id, std::string& text);
PLAT_API std::string LoadString(UINT id);
PLAT_API ResourceBytes FindResource(const char* type, UINT id);
PLAT_API std::optional<Menu> LoadMenu(UINT id);
// The first module in the search order that has the resource (type "STRING" and "MENU" for those).
PLAT_API HMODULE FindResourceHandle(const char* type, UINT id);

}  // namespace plat
