#include "vlmtest/temp_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vlmtest {
namespace {
const char* const kVars[3] = {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
}

TempEnv::TempEnv() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vlmtest-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
  root_ = tmpl;
  std::filesystem::create_directories(root_ / "config");
  std::filesystem::create_directories(root_ / "runtime");
  std::filesystem::create_directories(root_ / "tmp");
  std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  const std::filesystem::path dirs[3] = {root_ / "config", root_ / "runtime", root_ / "tmp"};
  for (int i = 0; i < 3; ++i) {
    const char* old = std::getenv(kVars[i]);
    had_[i] = old != nullptr;
    if (old) saved_[i] = old;
    setenv(kVars[i], dirs[i].c_str(), 1);
  }
}

TempEnv::~TempEnv() {
  for (int i = 0; i < 3; ++i) {
    if (had_[i]) setenv(kVars[i], saved_[i].c_str(), 1);
    else unsetenv(kVars[i]);
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path BinDir() {
  const char* d = std::getenv("VLM_TEST_BIN_DIR");
  return d && *d ? std::filesystem::path(d) : std::filesystem::path(VLM_DEFAULT_BIN_DIR);
}

std::filesystem::path SourceDir() {
  const char* d = std::getenv("VLM_SOURCE_DIR");
  return d && *d ? std::filesystem::path(d) : std::filesystem::path(VLM_DEFAULT_SOURCE_DIR);
}

void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace vlmtest
