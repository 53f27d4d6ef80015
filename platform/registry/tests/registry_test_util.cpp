/*
 * Wraps the registry calls for the tests and reports an unexpected result as a test failure at
 * once. The setters all go through SetBytes, and the readers return plain strings and lists that
 * can be compared directly. The paths are built from XDG_CONFIG_HOME on each call, so they follow
 * a test that changes it; the variable must be set.
 */
#include "registry_test_util.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "plat/bytes.h"

using namespace plat;

namespace regtest {

std::filesystem::path HiveDir() { return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "halvorne"; }

std::filesystem::path HiveFile(const char* name) { return HiveDir() / name; }

HKEY CreateKey(HKEY root, const char* path) {
  HKEY key = nullptr;
  LONG r = RegCreateKeyEx(root, path, KEY_ALL_ACCESS, &key);
  EXPECT_EQ(r, 0) << path;
  return key;
}

void SetBytes(HKEY key, const char* name, DWORD type, const std::string& bytes) {
  EXPECT_EQ(RegSetValueEx(key, name, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size())),
            0)
      << name;
}

// Appends the NUL, so the stored size counts it: "abc" is written as 4 bytes.
void SetSz(HKEY key, const char* name, const std::string& text) { SetBytes(key, name, REG_SZ, text + '\0'); }

void SetDword(HKEY key, const char* name, DWORD value) {
  SetBytes(key, name, REG_DWORD, plat::Le32Bytes(value));
}

// Asks for the size first, then for the data. A failure gives an empty string and no test failure;
// pass result to tell it from an empty value.
std::string QueryBytes(HKEY key, const char* name, DWORD* type, LONG* result) {
  DWORD size = 0;
  LONG r = RegQueryValueEx(key, name, type, nullptr, &size);
  std::string bytes(size, '\0');
  if (r == 0) r = RegQueryValueEx(key, name, type, reinterpret_cast<BYTE*>(bytes.data()), &size);
  if (result) *result = r;
  return r == 0 ? bytes.substr(0, size) : std::string();
}

std::vector<std::string> EnumKeys(HKEY key) {
  std::vector<std::string> names;
  char buf[512];
  for (DWORD i = 0;; ++i) {
    // Reset in each round, because the call replaces it with the name's length.
    DWORD chars = sizeof buf;
    LONG r = RegEnumKeyEx(key, i, buf, &chars);
    if (r == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(r, 0);
    if (r != 0) break;
    names.emplace_back(buf, chars);
  }
  return names;
}

std::vector<std::string> EnumValueNames(HKEY key) {
  std::vector<std::string> names;
  char buf[512];
  for (DWORD i = 0;; ++i) {
    DWORD chars = sizeof buf;
    LONG r = RegEnumValue(key, i, buf, &chars, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(r, 0);
    if (r != 0) break;
    names.emplace_back(buf, chars);
  }
  return names;
}

}  // namespace regtest
