// Restores arbitrary bytes as a backup over an existing catalog and covers folder, and reads
// their info. Every outcome is either a restore, or a failure that leaves the catalog and the
// covers folder exactly as they were; nothing is ever written outside the catalog's folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "plat/com/hresult.h"
#include "vlmapi/backup_file.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Root() {
  static const fs::path root = [] {
    char pattern[] = "/tmp/vlm_backup_fuzz_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) std::abort();
    // The catalog lock's files go into the fuzzer's own folder.
    fs::create_directories(fs::path(made) / "run");
    ::setenv("XDG_RUNTIME_DIR", (fs::path(made) / "run").c_str(), 1);
    return fs::path(made);
  }();
  return root;
}

void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path lib = Root() / "lib";
  const fs::path covers = lib / "cat_covers";
  fs::remove_all(lib);
  fs::create_directories(covers);
  Write(lib / "cat.tkb", "OLD CATALOG");
  Write(covers / "old.jpg", "OLD COVER");
  Write(covers / "keep.txt", "KEEP");
  const fs::path backup = Root() / "in.vbk";
  Write(backup, std::string(reinterpret_cast<const char*>(data), size));

  std::string name;
  vlmapi::ReadBackupInfo(backup.c_str(), &name);
  const plat::HRESULT result = vlmapi::RestoreBackup((lib / "cat.tkb").c_str(), (covers.string() + "/").c_str(),
                                                     backup.c_str());
  Check(Names(Root()) == std::set<std::string>{"in.vbk", "lib", "run"});
  Check(Read(covers / "keep.txt") == "KEEP");
  if (result != plat::S_OK) {
    Check(Names(lib) == std::set<std::string>{"cat.tkb", "cat_covers"});
    Check(Names(covers) == std::set<std::string>{"keep.txt", "old.jpg"});
    Check(Read(lib / "cat.tkb") == "OLD CATALOG");
    Check(Read(covers / "old.jpg") == "OLD COVER");
  } else {
    Check(Names(lib) == std::set<std::string>{"cat.tkb", "cat_covers"});
  }
  return 0;
}
