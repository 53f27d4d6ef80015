#pragma once
// Helpers of the tests that register and load the test server libraries.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plat/registry/registry.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace vlmtest {

inline std::string AdderLibrary() { return std::filesystem::canonical(BinDir() / "libvlmtest_adder.so").string(); }
inline std::string NoEntryLibrary() { return std::filesystem::canonical(BinDir() / "libvlmtest_noentry.so").string(); }

struct RegsvrRun {
  int exitCode;
  std::string output;
};

// Runs the built regsvr as a child process (it inherits this test's registry folders).
inline RegsvrRun RunRegsvr(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {(BinDir() / "regsvr").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child = ChildProcess::Spawn(argv);
  const int code = child.Wait();
  return {code, child.output()};
}

// Whether the dynamic loader has the library mapped in this process.
inline bool IsLoaded(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

// Default value (REG_SZ) of HKCR\<path>; "<missing>" when the key or value is not there.
inline std::string ReadClassesDefault(const std::string& path, const char* name = nullptr) {
  plat::HKEY key = nullptr;
  if (plat::RegOpenKeyEx(plat::HKEY_CLASSES_ROOT, path.c_str(), plat::KEY_READ, &key) != plat::ERROR_SUCCESS)
    return "<missing>";
  char buffer[1024] = {};
  plat::DWORD size = sizeof buffer - 1, type = 0;
  const plat::LONG rc = plat::RegQueryValueEx(key, name, &type, reinterpret_cast<plat::BYTE*>(buffer), &size);
  plat::RegCloseKey(key);
  return rc == plat::ERROR_SUCCESS && type == plat::REG_SZ ? std::string(buffer) : "<missing>";
}

inline void WriteClassesDefault(const std::string& path, const std::string& text) {
  plat::HKEY key = nullptr;
  ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CLASSES_ROOT, path.c_str(), plat::KEY_ALL_ACCESS, &key),
            plat::ERROR_SUCCESS);
  ASSERT_EQ(plat::RegSetValueEx(key, nullptr, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(text.c_str()),
                                static_cast<plat::DWORD>(text.size() + 1)),
            plat::ERROR_SUCCESS);
  plat::RegCloseKey(key);
}

}  // namespace vlmtest
