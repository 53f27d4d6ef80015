// Feeds arbitrary bytes to the registry as the current user's hive file. Every key and value must
// enumerate without a crash, and a hive that is refused must be moved aside with its bytes intact.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plat/registry/registry.h"

namespace fs = std::filesystem;

namespace {

// The static initialiser runs once per process, so XDG_CONFIG_HOME is set before the first
// registry call below and all inputs share one folder. mkdtemp replaces the X's in place, which is
// why tmpl is a writable array.
fs::path HiveFolder() {
  static const fs::path folder = [] {
    char tmpl[] = "/tmp/vlm-registry-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    setenv("XDG_CONFIG_HOME", tmpl, 1);
    fs::create_directories(fs::path(tmpl) / "halvorne");
    return fs::path(tmpl) / "halvorne";
  }();
  return folder;
}

// Visits values first, then recurses into subkeys. Keys more than 64 levels below the root are not
// read.
void Walk(plat::HKEY key, int depth) {
  if (depth > 64) return;
  char name[512];
  for (plat::DWORD i = 0;; ++i) {
    // Both sizes are passed by address, so they are set again for each value instead of keeping
    // what the last call left there.
    plat::DWORD chars = sizeof name;
    plat::BYTE data[256];
    plat::DWORD size = sizeof data, type = 0;
    plat::LONG r = plat::RegEnumValue(key, i, name, &chars, &type, data, &size);
    if (r == plat::ERROR_NO_MORE_ITEMS) break;
    // A value too big for these buffers only reports ERROR_MORE_DATA, and the walk goes on to the
    // next index.
    if (r != plat::ERROR_SUCCESS && r != plat::ERROR_MORE_DATA) break;
  }
  for (plat::DWORD i = 0;; ++i) {
    plat::DWORD chars = sizeof name;
    plat::LONG r = plat::RegEnumKeyEx(key, i, name, &chars);
    if (r == plat::ERROR_NO_MORE_ITEMS) break;
    // Unlike in the value loop, an error on one subkey skips just that subkey; the loop ends only
    // on ERROR_NO_MORE_ITEMS.
    if (r != plat::ERROR_SUCCESS) continue;
    plat::HKEY sub = nullptr;
    if (plat::RegOpenKeyEx(key, name, plat::KEY_READ, &sub) == plat::ERROR_SUCCESS) {
      Walk(sub, depth + 1);
      plat::RegCloseKey(sub);
    }
  }
}

std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path folder = HiveFolder();
  // Clears the previous input's files, so that a damaged copy found below can only come from this
  // input.
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    // The inner block closes the stream, so the bytes are on file before the registry opens it.
    std::ofstream f(folder / "HKCU.json", std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  plat::HKEY root = nullptr;
  plat::LONG r = plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, "", plat::KEY_READ, &root);
  if (r == plat::ERROR_SUCCESS) {
    Walk(root, 0);
    plat::RegCloseKey(root);
  } else if (r == plat::ERROR_BADDB) {
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().rfind("HKCU.json.damaged-", 0) == 0)
        kept = kept || Slurp(entry.path()) == bytes;
    if (!kept) std::abort();  // a refused hive must never lose its bytes
  }
  return 0;
}
