/*
 * Gives a test its own user folders and puts the process's environment back afterwards. TempEnv
 * makes one root folder, points the user-folder variables below it and undoes both in its
 * destructor; ScopedEnvVar does the same for a single variable, and ScopedTimeZone uses it for TZ.
 * The environment is shared by the whole process, so nested objects must end in reverse order for
 * each to put back what it found.
 */
#include "vlmtest/temp_env.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vlmtest {
namespace {
const char* const kVars[TempEnv::kVarCount] = {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR",
                                               "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"};
const char* const kDirs[TempEnv::kVarCount] = {"config", "runtime", "tmp", "data", "cache", "home"};
// Index of the runtime folder in both tables above, which are read in step: entry i of kVars
// points at entry i of kDirs.
constexpr int kRuntime = 1;
// The longest runtime folder kept inside the test's own: as long as a user's (/run/user/<uid>)
// and more, with room left for the sockets' names below it.
constexpr std::size_t kLongestRuntime = 48;
}

TempEnv::TempEnv() {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR is read before it is replaced below, so a TempEnv made inside another lands in the
  // outer one's tmp folder.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vlmtest-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
  root_ = tmpl;
  for (int i = 0; i < kVarCount; ++i) std::filesystem::create_directories(root_ / kDirs[i]);
  runtime_ = root_ / kDirs[kRuntime];
  // With base /tmp the path has 27 characters and stays; below a 60-character base it has 82 and
  // moves to /tmp. If that second folder cannot be made, the long one stays in use.
  if (runtime_.native().size() > kLongestRuntime) {
    std::string shorter = "/tmp/vlmrt-XXXXXX";
    if (mkdtemp(shorter.data())) runtime_ = shorter;
  }
  std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  for (int i = 0; i < kVarCount; ++i) {
    const char* old = std::getenv(kVars[i]);
    had_[i] = old != nullptr;
    if (old) saved_[i] = old;
    setenv(kVars[i], (i == kRuntime ? runtime_ : root_ / kDirs[i]).c_str(), 1);
  }
}

TempEnv::~TempEnv() {
  for (int i = 0; i < kVarCount; ++i) {
    if (had_[i]) setenv(kVars[i], saved_[i].c_str(), 1);
    else unsetenv(kVars[i]);
  }
  std::error_code ec;
  // A runtime folder moved to /tmp is not below root_ and needs its own removal. The error code
  // keeps the destructor from throwing.
  if (runtime_.parent_path() != root_) std::filesystem::remove_all(runtime_, ec);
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

ScopedEnvVar::ScopedEnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
  // Copied before the change, since setenv may invalidate the pointer from getenv.
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

ScopedEnvVar::~ScopedEnvVar() {
  if (saved_) ::setenv(name_.c_str(), saved_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  tz_.emplace("TZ", zone);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // TZ must be back before tzset reads it again.
  tz_.reset();
  ::tzset();
}

}  // namespace vlmtest
