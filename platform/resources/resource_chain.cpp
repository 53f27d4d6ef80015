#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <mutex>
#include <shared_mutex>

#include "plat/module/last_error.h"
#include "plat/resources/resources.h"
#include "resource_module.h"

namespace plat {
namespace {

using detail::ResourceModule;

struct ChainState {
  std::shared_mutex lock;
  std::vector<ResourceModule> chain;  // head first
  // How many times each module of the chain was added: one library has several owners in a
  // process (the program's language loader, the engine's, a caller of LoadResourceLibrary), and
  // it leaves the chain when the last of them removes it.
  std::unordered_map<HMODULE, int> owners;
  HMODULE current = nullptr;
};

ChainState& State() {
  static ChainState state;
  return state;
}

thread_local HMODULE threadCurrent = nullptr;

// Moves on every change of the search order (the chain, the process's or a thread's current
// module), after the change: a string row found under one value is the answer while it holds.
std::atomic<std::uint64_t> gSearchGeneration{1};
void SearchOrderChanged() { gSearchGeneration.fetch_add(1, std::memory_order_acq_rel); }

HMODULE CurrentModule() {
  if (threadCurrent) return threadCurrent;
  std::shared_lock guard(State().lock);
  return State().current;
}

// Calls `visit` on each module in search order until it answers true.
void Search(const std::function<bool(const ResourceModule&)>& visit) {
  HMODULE first = CurrentModule();
  std::shared_lock guard(State().lock);
  const auto& chain = State().chain;
  if (first) {
    auto inChain = std::find_if(chain.begin(), chain.end(), [&](const auto& m) { return m.handle() == first; });
    DWORD ignored = 0;
    std::optional<ResourceModule> opened;
    if (inChain == chain.end()) opened = ResourceModule::Open(first, ignored);
    const ResourceModule* module = inChain != chain.end() ? &*inChain : opened ? &*opened : nullptr;
    if (module && visit(*module)) return;
  }
  for (const auto& module : chain)
    if (module.handle() != first && visit(module)) return;
}

// Search's order for one string, without a call per module; the text is copied while the chain
// is held, so that no module can be unloaded under the copy. *keepable: the answer came from the
// chain's modules alone (not from a current module outside it, which may be unloaded unseen).
const VlmStringResource* SearchString(UINT id, std::string& text, bool* keepable) {
  *keepable = true;
  HMODULE first = CurrentModule();
  std::shared_lock guard(State().lock);
  const auto& chain = State().chain;
  const VlmStringResource* found = nullptr;
  if (first) {
    auto inChain = std::find_if(chain.begin(), chain.end(), [&](const auto& m) { return m.handle() == first; });
    if (inChain != chain.end()) {
      found = inChain->FindString(id);
    } else {
      *keepable = false;
      DWORD ignored = 0;
      if (std::optional<ResourceModule> opened = ResourceModule::Open(first, ignored)) found = opened->FindString(id);
    }
  }
  for (auto module = chain.begin(); !found && module != chain.end(); ++module)
    if (module->handle() != first) found = module->FindString(id);
  if (found) text.assign(found->text, found->length);
  return found;
}

std::optional<ResourceModule> OpenOne(HMODULE module) {
  DWORD error = 0;
  auto opened = ResourceModule::Open(module, error);
  if (!opened) SetLastError(error);
  return opened;
}

bool CopyString(const VlmStringResource& row, std::string& text) {
  text.assign(row.text, row.length);
  return true;
}

ResourceBytes BytesOf(const VlmBinaryResource& row, HMODULE module) {
  return ResourceBytes{row.data ? row.data : reinterpret_cast<const BYTE*>(""), row.size, module};
}

}  // namespace

std::uint64_t ResourceSearchGeneration() { return gSearchGeneration.load(std::memory_order_acquire); }

BOOL IsResourceModule(HMODULE module) { return OpenOne(module) ? TRUE : FALSE; }

BOOL AddResourceModule(HMODULE module) {
  auto opened = OpenOne(module);
  if (!opened) return FALSE;
  std::unique_lock guard(State().lock);
  auto& chain = State().chain;
  chain.erase(std::remove_if(chain.begin(), chain.end(), [&](const auto& m) { return m.handle() == module; }),
              chain.end());
  chain.insert(chain.begin(), *opened);
  ++State().owners[module];
  SearchOrderChanged();
  return TRUE;
}

BOOL RemoveResourceModule(HMODULE module) {
  std::unique_lock guard(State().lock);
  auto& chain = State().chain;
  auto it = std::find_if(chain.begin(), chain.end(), [&](const auto& m) { return m.handle() == module; });
  if (it == chain.end()) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
    return FALSE;
  }
  auto& owners = State().owners;
  if (--owners[module] > 0) return TRUE;
  owners.erase(module);
  chain.erase(it);
  SearchOrderChanged();
  return TRUE;
}

std::vector<HMODULE> GetResourceChain() {
  std::shared_lock guard(State().lock);
  std::vector<HMODULE> handles;
  for (const auto& module : State().chain) handles.push_back(module.handle());
  return handles;
}

void ClearResourceChain() {
  std::unique_lock guard(State().lock);
  State().chain.clear();
  State().owners.clear();
  State().current = nullptr;
  SearchOrderChanged();
}

HMODULE LoadResourceLibrary(const char* path) {
  HMODULE module = LoadLibrary(path);
  if (!module) return nullptr;
  if (!AddResourceModule(module)) {
    DWORD error = GetLastError();
    FreeLibrary(module);
    SetLastError(error);
    return nullptr;
  }
  return module;
}

BOOL FreeResourceLibrary(HMODULE module) {
  RemoveResourceModule(module);
  {
    std::unique_lock guard(State().lock);
    if (State().current == module) State().current = nullptr;
    SearchOrderChanged();
  }
  return FreeLibrary(module);
}

HINSTANCE AfxGetResourceHandle() {
  std::shared_lock guard(State().lock);
  return State().current;
}

void AfxSetResourceHandle(HINSTANCE module) {
  std::unique_lock guard(State().lock);
  State().current = module;
  SearchOrderChanged();
}

ResourceModuleScope::ResourceModuleScope(HMODULE module) : previous_(threadCurrent) {
  threadCurrent = module;
  SearchOrderChanged();
}
ResourceModuleScope::~ResourceModuleScope() {
  threadCurrent = previous_;
  SearchOrderChanged();
}

std::string GetResourceLanguage(HMODULE module) {
  auto opened = OpenOne(module);
  return opened ? opened->languageCode() : std::string();
}

bool LoadString(HMODULE module, UINT id, std::string& text) {
  auto opened = OpenOne(module);
  const VlmStringResource* row = opened ? opened->FindString(id) : nullptr;
  if (!row) {
    if (opened) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  return CopyString(*row, text);
}

ResourceBytes FindResource(HMODULE module, const char* type, UINT id) {
  if (!type) return {};
  auto opened = OpenOne(module);
  const VlmBinaryResource* row = opened ? opened->FindBinary(type, id) : nullptr;
  if (!row) {
    if (opened) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return {};
  }
  return BytesOf(*row, module);
}

std::optional<Menu> LoadMenu(HMODULE module, UINT id) {
  auto opened = OpenOne(module);
  const VlmMenuResource* row = opened ? opened->FindMenu(id) : nullptr;
  if (!row) {
    if (opened) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return std::nullopt;
  }
  return ResourceModule::BuildMenu(*row);
}

bool LoadString(UINT id, std::string& text) {
  // Pages load the same texts over and over: each thread keeps the rows it found (and the ids it
  // did not find) while the search order stays as it was. A kept row is read while the chain is
  // held and its stamp still stands: a module leaves the chain, and moves the stamp, before it is
  // unloaded.
  struct KeptRows {
    std::uint64_t generation = 0;
    std::unordered_map<UINT, const VlmStringResource*> rows;
  };
  constexpr std::size_t kMaxKeptRows = 4096;
  thread_local KeptRows kept;
  {
    std::shared_lock guard(State().lock);
    if (kept.generation == gSearchGeneration.load(std::memory_order_acquire)) {
      if (const auto found = kept.rows.find(id); found != kept.rows.end()) {
        if (found->second) return CopyString(*found->second, text);
        guard.unlock();
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
      }
    }
  }
  const std::uint64_t generation = gSearchGeneration.load(std::memory_order_acquire);
  if (kept.generation != generation || kept.rows.size() >= kMaxKeptRows) {
    kept.rows.clear();
    kept.generation = generation;
  }
  bool keepable = false;
  const VlmStringResource* row = SearchString(id, text, &keepable);
  if (keepable) kept.rows.emplace(id, row);
  if (!row) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  return true;
}

std::string LoadString(UINT id) {
  std::string text;
  LoadString(id, text);
  return text;
}

ResourceBytes FindResource(const char* type, UINT id) {
  ResourceBytes bytes;
  if (!type) return bytes;
  Search([&](const ResourceModule& m) {
    const VlmBinaryResource* row = m.FindBinary(type, id);
    if (row) bytes = BytesOf(*row, m.handle());
    return row != nullptr;
  });
  if (!bytes) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return bytes;
}

std::optional<Menu> LoadMenu(UINT id) {
  std::optional<Menu> menu;
  Search([&](const ResourceModule& m) {
    const VlmMenuResource* row = m.FindMenu(id);
    if (row) menu = ResourceModule::BuildMenu(*row);
    return row != nullptr;
  });
  if (!menu) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return menu;
}

HMODULE FindResourceHandle(const char* type, UINT id) {
  if (!type) return nullptr;
  std::string wanted = detail::UpperAscii(type);
  HMODULE found = nullptr;
  Search([&](const ResourceModule& m) {
    bool has = wanted == "STRING" ? m.FindString(id) != nullptr
               : wanted == "MENU" ? m.FindMenu(id) != nullptr
                                  : m.FindBinary(wanted, id) != nullptr;
    if (has) found = m.handle();
    return has;
  });
  if (!found) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return found;
}

}  // namespace plat
