/*
 * Gives loaded ELF objects Win32-style handles, where a handle is the address at which the
 * object's ELF header is mapped. LoadLibrary records the dl handle and a count under that address
 * in one table behind a mutex, and FreeLibrary gives back only what the table holds. Lookups by
 * name or handle walk the loader's own list instead, so they also find the program and objects
 * that were loaded by other means.
 */
#include "plat/module/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "plat/bytes.h"
#include "plat/module/last_error.h"

namespace plat {
namespace {

struct Image {
  HMODULE base;
  std::string path;
};

// References taken by LoadLibrary: FreeLibrary gives back only what was taken here.
struct LoadedLibrary {
  void* dl = nullptr;
  // Loads not yet matched by FreeLibrary. The entry is erased when this reaches 0, so an entry
  // seen under the lock has at least 1.
  int references = 0;
};

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

std::map<HMODULE, LoadedLibrary>& Table() {
  static std::map<HMODULE, LoadedLibrary> table;
  return table;
}

thread_local std::string lastLoadError;

std::string ProgramPath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// Works on the text alone and follows no links: "/a/b/../c.so" becomes "/a/c.so". On an error the
// path comes back unchanged.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// The address the ELF header is mapped at: the loadable segment that starts at file offset 0.
HMODULE ImageBase(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    // dlpi_addr is only the shift from the linked addresses. A program linked at the fixed address
    // 0x400000 has shift 0 and p_vaddr 0x400000, so both must be added.
    if (ph.p_type == PT_LOAD && ph.p_offset == 0)
      return reinterpret_cast<HMODULE>(info->dlpi_addr + ph.p_vaddr);
  }
  return nullptr;
}

int CollectImage(dl_phdr_info* info, size_t, void* data) {
  auto* images = static_cast<std::vector<Image>*>(data);
  HMODULE base = ImageBase(info);
  // Returning 0 continues the iteration; any other value would end it and hide the objects that
  // follow.
  if (!base) return 0;
  const char* name = info->dlpi_name;
  // The loader names the program "" (it is always listed first).
  images->push_back({base, name && *name ? std::string(name) : std::string()});
  return 0;
}

// Paths are resolved outside the loader's iteration, which holds the loader lock.
std::vector<Image> LoadedImages() {
  std::vector<Image> images;
  dl_iterate_phdr(CollectImage, &images);
  for (size_t i = 0; i < images.size(); ++i)
    images[i].path = images[i].path.empty() && i == 0 ? ProgramPath() : AbsolutePath(images[i].path);
  return images;
}

// Matches the exact base only: an address further inside an image is not a handle and finds
// nothing.
std::optional<Image> FindImage(HMODULE module) {
  for (auto& image : LoadedImages())
    if (image.base == module) return image;
  return std::nullopt;
}

// l_ld points at the object's dynamic section, which lies inside its mapping, so dladdr on it
// yields the base. The map's l_addr would not do, being a shift that is 0 for a program at a fixed
// address.
HMODULE BaseOfHandle(void* dl) {
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  Dl_info info{};
  if (!dladdr(map->l_ld, &info)) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

// Tells a missing module from a file that is no loadable object for this machine.
DWORD ClassifyLoadFailure(const std::string& target) {
  // A bare name was searched for by the loader in its own folders, so there is no single file to
  // inspect.
  if (target.find('/') == std::string::npos) return ERROR_MOD_NOT_FOUND;
  std::ifstream in(target, std::ios::binary);
  // Enough for the 16 identification bytes, the type at offset 16 and the machine at offset 18.
  unsigned char ident[20] = {};
  if (!in || !in.read(reinterpret_cast<char*>(ident), sizeof ident)) {
    // Fewer than 20 bytes could be read: an empty file is a bad format, a missing path or a folder
    // is a missing module.
    return std::filesystem::is_regular_file(target) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND;
  }
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return ERROR_BAD_EXE_FORMAT;
  const std::uint16_t machine = LoadLe16(ident + 18);
  if (ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB || machine != EM_X86_64)
    return ERROR_BAD_EXE_FORMAT;
  return ERROR_MOD_NOT_FOUND;  // a loadable file whose dependencies or symbols are missing
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  auto ca = std::filesystem::weakly_canonical(a, ec1);
  auto cb = std::filesystem::weakly_canonical(b, ec2);
  return !ec1 && !ec2 && ca == cb;
}

}  // namespace

HMODULE LoadLibrary(const char* path) {
  if (!path || !*path) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return nullptr;
  }
  std::string target = path;
  // Only a name with a slash is a path; a bare name must reach dlopen unchanged or the loader
  // would not search for it.
  if (target.find('/') != std::string::npos) target = AbsolutePath(target);
  dlerror();
  // RTLD_NOW makes unresolved functions fail here and not at their first call.
  void* dl = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    // Read before any other dl call, which could replace the text.
    const char* text = dlerror();
    lastLoadError = text ? text : "";
    SetLastError(ClassifyLoadFailure(target));
    return nullptr;
  }
  HMODULE base = BaseOfHandle(dl);
  if (!base) {
    dlclose(dl);
    lastLoadError = "the loaded object has no mapped image";
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // Taken only after dlopen, because the library's constructors run inside it and may call
  // LoadLibrary themselves; the mutex is not recursive.
  std::lock_guard<std::mutex> guard(TableLock());
  LoadedLibrary& entry = Table()[base];
  entry.dl = dl;  // the loader gives the same handle for every load of one object
  ++entry.references;
  lastLoadError.clear();
  return base;
}

BOOL FreeLibrary(HMODULE module) {
  void* dl = nullptr;
  {
    std::lock_guard<std::mutex> guard(TableLock());
    auto it = Table().find(module);
    if (it == Table().end()) {
      SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
      return FALSE;
    }
    dl = it->second.dl;
    // Each dlopen took a loader reference, so each call here ends in one dlclose, also when the
    // entry stays.
    if (--it->second.references == 0) Table().erase(it);
  }
  // Outside the lock: unloading runs the library's destructors, which may call back into here.
  dlclose(dl);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name || !*name) {
    SetLastError(static_cast<DWORD>(module ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE));
    return nullptr;
  }
  auto image = FindImage(module);
  if (!image) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
    return nullptr;
  }
  // Held to the end so that a FreeLibrary on another thread cannot close dl during the lookup.
  // FindImage and GetModuleHandle must therefore not take this lock.
  std::lock_guard<std::mutex> guard(TableLock());
  void* dl = nullptr;
  bool borrowed = false;
  if (auto it = Table().find(module); it != Table().end()) {
    dl = it->second.dl;
  } else {
    bool isProgram = module == GetModuleHandle(nullptr);
    // RTLD_NOLOAD only finds an object that is already loaded, but still takes a reference, which
    // is given back below.
    dl = isProgram ? dlopen(nullptr, RTLD_LAZY) : dlopen(image->path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    borrowed = true;
  }
  if (!dl) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
    return nullptr;
  }
  void* symbol = dlsym(dl, name);
  Dl_info info{};
  // dlsym also searches the object's dependencies, so the symbol counts only if its address lies
  // in this very module.
  bool own = symbol && dladdr(symbol, &info) && info.dli_fbase == static_cast<void*>(module);
  if (borrowed) dlclose(dl);
  if (!own) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return symbol;
}

HMODULE GetModuleHandle(const char* name) {
  if (!name) {
    void* self = dlopen(nullptr, RTLD_LAZY);
    HMODULE base = self ? BaseOfHandle(self) : nullptr;
    // The handle carries no reference: the one taken to find the base is dropped at once.
    if (self) dlclose(self);
    return base;
  }
  std::string wanted = name;
  bool byPath = wanted.find('/') != std::string::npos;
  for (auto& image : LoadedImages()) {
    if (image.path.empty()) continue;
    // A bare name must equal the whole file name, suffix and case included; a path is compared
    // after links are resolved.
    bool match = byPath ? SameFile(wanted, image.path)
                        : std::filesystem::path(image.path).filename() == wanted;
    if (match) return image.base;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE GetModuleHandleFromAddress(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fbase) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

std::string GetModuleFilePath(HMODULE module) {
  if (!module) return ProgramPath();
  auto image = FindImage(module);
  return image ? image->path : std::string();
}

DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size) {
  std::string path = GetModuleFilePath(module);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  size_t n = std::min<size_t>(path.size(), size - 1);
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  // Equality is a cut too, as the NUL needs a place: a path of 20 characters with size 20 keeps 19
  // and returns 20. A result below size thus means the path is complete.
  if (path.size() >= size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return static_cast<DWORD>(n);
}

std::string GetLastLoadErrorText() { return lastLoadError; }

}  // namespace plat
