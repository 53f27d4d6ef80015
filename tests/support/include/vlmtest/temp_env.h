#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vlmtest {

// A folder of its own for one test, removed afterwards. XDG_CONFIG_HOME, XDG_RUNTIME_DIR, TMPDIR,
// XDG_DATA_HOME, XDG_CACHE_HOME and HOME point into it while the test runs, so registry hives,
// lock files, data and temporary files of one test never meet those of another test or of the
// real user. The runtime folder holds sockets, whose whole path must fit in 107 bytes: where the
// one inside the folder would be longer than a user's (a deep TMPDIR), it is a short folder of its
// own in /tmp instead, removed with the rest.
class TempEnv {
 public:
  TempEnv();
  ~TempEnv();
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(const std::string& name) const { return root_ / name; }
  // What XDG_RUNTIME_DIR points at while the test runs.
  const std::filesystem::path& runtime() const { return runtime_; }

  static constexpr int kVarCount = 6;

 private:
  std::filesystem::path root_;
  std::filesystem::path runtime_;
  std::string saved_[kVarCount];
  bool had_[kVarCount] = {};
};

// Sets one environment variable (or, without a value, unsets it) for the life of the object and
// then puts back what it was (unset when it was unset).
class ScopedEnvVar {
 public:
  ScopedEnvVar(const char* name, const std::optional<std::string>& value);
  ~ScopedEnvVar();
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Makes `zone` the process's local time zone (TZ and the C library's own idea of it) for the life
// of the object, then the one there was before.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnvVar> tz_;
};

// Base fixture: every test of a fixture derived from it runs in its own TempEnv.
class IsolatedTest : public ::testing::Test {
 protected:
  TempEnv env_;
};

// Folder of the built modules (build/bin) and of the sources; VLM_TEST_BIN_DIR and VLM_SOURCE_DIR
// override the folders compiled in.
std::filesystem::path BinDir();
std::filesystem::path SourceDir();

// Writes bytes to a file, creating folders; reads a whole file.
void WriteFile(const std::filesystem::path& p, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& p);

}  // namespace vlmtest
