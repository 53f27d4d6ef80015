// Registers or unregisters an in-process server library by calling its DllRegisterServer or
// DllUnregisterServer, as an installer would.
//
//   regsvr [/u] [/s] <library path>
//
// The switches may be written "-u" and "-s" too, in either case.
// Exit codes: 0 done, 1 usage, 2 library not found, 3 library does not load, 4 entry point
// missing, 5 the entry point answered a failure code.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "plat/com/com.h"

namespace {

enum Exit { kDone = 0, kUsage = 1, kNotFound = 2, kLoadFailed = 3, kNoEntry = 4, kFailed = 5 };

struct Options {
  bool unregister = false;
  bool silent = false;
  std::string path;
};

bool IsSwitch(std::string_view arg, char letter) {
  return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && (arg[1] | 0x20) == letter;
}

bool ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (IsSwitch(arg, 'u')) options.unregister = true;
    else if (IsSwitch(arg, 's')) options.silent = true;
    // Paths start with '/' here, so only a leading '-' marks an unknown switch.
    else if (!arg.empty() && arg[0] == '-') return false;
    else if (options.path.empty()) options.path = arg;
    else return false;
  }
  return !options.path.empty();
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int Run(const Options& options) {
  // Always load by path: a bare name would make the loader search the system's folders.
  const std::string path = std::filesystem::absolute(options.path).lexically_normal().string();
  if (!IsRegularFile(path)) {
    std::fprintf(stderr, "regsvr: %s: no such library\n", path.c_str());
    return kNotFound;
  }
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "regsvr: %s: cannot load: %s\n", path.c_str(), why ? why : "unknown error");
    return kLoadFailed;
  }
  const char* entry = options.unregister ? plat::kDllUnregisterServer : plat::kDllRegisterServer;
  auto function = reinterpret_cast<plat::LPFNREGISTERSERVER>(::dlsym(library, entry));
  if (!function) {
    std::fprintf(stderr, "regsvr: %s: has no entry point %s\n", path.c_str(), entry);
    ::dlclose(library);
    return kNoEntry;
  }
  plat::CoInitialize();
  const plat::HRESULT hr = function();
  plat::CoUninitialize();
  // The library stays loaded: objects or threads it started may still run until exit.
  if (plat::FAILED(hr)) {
    std::fprintf(stderr, "regsvr: %s in %s failed: 0x%08X\n", entry, path.c_str(), static_cast<unsigned>(hr));
    return kFailed;
  }
  if (!options.silent) std::printf("regsvr: %s in %s succeeded.\n", entry, path.c_str());
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::fprintf(stderr, "usage: regsvr [/u] [/s] <library path>\n"
                         "  /u  unregister (call DllUnregisterServer)\n"
                         "  /s  silent: print nothing on success\n");
    return kUsage;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "regsvr: %s\n", e.what());
    return kFailed;
  }
}
