/*
 * Keeps an application's settings under HKEY_CURRENT_USER, in one registry key per section with
 * one value per entry. Typed reads go through ReadValue, which opens the section key without
 * creating it; storing goes through WriteValue, which creates it when needed. Both get their path
 * from KeyPath, which is empty until a registry key and a profile name are set; until then reads
 * give defaults or FALSE and writes fail. The names share one mutex, held while they are read or
 * changed but not during registry calls.
 */
#include "plat/registry/app_profile.h"

#include <cstring>
#include <mutex>

#include "plat/bytes.h"
#include "plat/registry/reg_key.h"

namespace plat {

struct AppProfile::Names {
  mutable std::mutex mu;
  std::string appName;
  std::string registryKey;
  std::string profileName;
};

AppProfile::AppProfile(const char* appName) : names_(std::make_unique<Names>()) {
  if (appName) names_->appName = appName;
}

AppProfile::~AppProfile() = default;

// Also resets the profile name to the application name, so a name given to SetProfileName earlier
// is lost. Set the application name before this call and a different profile name after it.
void AppProfile::SetRegistryKey(const char* key) {
  std::lock_guard<std::mutex> guard(names_->mu);
  names_->registryKey = key ? key : "";
  names_->profileName = names_->appName;
}

std::string AppProfile::GetRegistryKey() const {
  std::lock_guard<std::mutex> guard(names_->mu);
  return names_->registryKey;
}

std::string AppProfile::GetAppName() const {
  std::lock_guard<std::mutex> guard(names_->mu);
  return names_->appName;
}

// Leaves the profile name alone, so the paths in use do not change until SetRegistryKey runs
// again.
void AppProfile::SetAppName(const char* name) {
  std::lock_guard<std::mutex> guard(names_->mu);
  names_->appName = name ? name : "";
}

std::string AppProfile::GetProfileName() const {
  std::lock_guard<std::mutex> guard(names_->mu);
  return names_->profileName;
}

void AppProfile::SetProfileName(const char* name) {
  std::lock_guard<std::mutex> guard(names_->mu);
  names_->profileName = name ? name : "";
}

// With registry key "Vendor", profile "Player" and section "Window" the result is
// Software\Vendor\Player\Window; a null section stops at the profile. The method takes the mutex
// itself, so a caller must not already hold it.
std::string AppProfile::KeyPath(const char* section) const {
  std::lock_guard<std::mutex> guard(names_->mu);
  if (names_->registryKey.empty() || names_->profileName.empty()) return {};
  std::string path = "Software\\" + names_->registryKey + "\\" + names_->profileName;
  if (section) path += std::string("\\") + section;
  return path;
}

HKEY AppProfile::GetAppRegistryKey() const {
  std::string path = KeyPath(nullptr);
  HKEY key = nullptr;
  if (path.empty() || RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// The caller owns the returned key. An empty section is refused because its path would end in a
// bare backslash, and a null one would give the profile's own key.
HKEY AppProfile::GetSectionKey(const char* section) const {
  if (!section || !*section) return nullptr;
  std::string path = KeyPath(section);
  HKEY key = nullptr;
  if (path.empty() || RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

LONG AppProfile::ReadValue(const char* section, const char* entry, DWORD wantedType, std::vector<BYTE>* out) const {
  if (!section || !*section || !entry) return ERROR_INVALID_PARAMETER;
  std::string path = KeyPath(section);
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  RegKey key;
  LONG r = key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_READ);
  if (r != ERROR_SUCCESS) return r;
  DWORD type = 0;
  r = key.QueryBytes(entry, out, &type);
  if (r != ERROR_SUCCESS) return r;
  // On a type mismatch the bytes have already been fetched into out, so callers must look at the
  // result before they use them.
  return type == wantedType ? ERROR_SUCCESS : ERROR_UNSUPPORTED_TYPE;
}

BOOL AppProfile::WriteValue(const char* section, const char* entry, DWORD type, const BYTE* data, DWORD size) {
  // Checked before GetSectionKey, which would otherwise create the section for a write that cannot
  // happen.
  if (!entry) return FALSE;
  RegKey key(GetSectionKey(section));
  if (!key) return FALSE;
  return RegSetValueEx(key.get(), entry, type, data, size) == ERROR_SUCCESS;
}

UINT AppProfile::GetProfileInt(const char* section, const char* entry, int defaultValue) const {
  std::vector<BYTE> b;
  // LoadLe32 takes four bytes, so data of another length counts as missing. A default of -1 comes
  // back as 4294967295.
  if (ReadValue(section, entry, REG_DWORD, &b) != ERROR_SUCCESS || b.size() != 4)
    return static_cast<UINT>(defaultValue);
  return LoadLe32(b.data());
}

BOOL AppProfile::WriteProfileInt(const char* section, const char* entry, int value) {
  BYTE bytes[4];
  StoreLe32(bytes, static_cast<DWORD>(value));
  return WriteValue(section, entry, REG_DWORD, bytes, 4);
}

std::string AppProfile::GetProfileString(const char* section, const char* entry, const char* defaultValue) const {
  std::vector<BYTE> b;
  if (ReadValue(section, entry, REG_SZ, &b) != ERROR_SUCCESS) return defaultValue ? defaultValue : "";
  // Drops the terminating zero that WriteProfileString stores: "abc" is kept as four bytes and
  // read as three. The test for empty data keeps size() - 1 from wrapping round.
  return std::string(reinterpret_cast<const char*>(b.data()), b.empty() ? 0 : b.size() - 1);
}

// Null arguments choose the action: no entry deletes the whole section, no value deletes that
// entry, and otherwise the text is stored.
BOOL AppProfile::WriteProfileString(const char* section, const char* entry, const char* value) {
  if (!section || !*section) return FALSE;
  if (!entry) {
    RegKey app(GetAppRegistryKey());
    return app && RegDeleteKey(app.get(), section) == ERROR_SUCCESS;
  }
  if (!value) {
    std::string path = KeyPath(section);
    RegKey key;
    // Opens instead of creating, so deleting an entry from an absent section does not leave an
    // empty section behind.
    if (path.empty() || key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_READ | KEY_WRITE) != ERROR_SUCCESS)
      return FALSE;
    return RegDeleteValue(key.get(), entry) == ERROR_SUCCESS;
  }
  return WriteValue(section, entry, REG_SZ, reinterpret_cast<const BYTE*>(value),
                    static_cast<DWORD>(std::strlen(value) + 1));
}

BOOL AppProfile::GetProfileBinary(const char* section, const char* entry, std::vector<BYTE>* data) const {
  std::vector<BYTE> b;
  if (!data || ReadValue(section, entry, REG_BINARY, &b) != ERROR_SUCCESS) return FALSE;
  *data = std::move(b);
  return TRUE;
}

// On success the caller owns the array and frees it with delete[]. It has at least one byte, so an
// empty value still gives a non-null pointer; on failure the outputs are null and 0.
BOOL AppProfile::GetProfileBinary(const char* section, const char* entry, BYTE** data, UINT* bytes) const {
  if (!data || !bytes) return FALSE;
  *data = nullptr;
  *bytes = 0;
  std::vector<BYTE> b;
  if (!GetProfileBinary(section, entry, &b)) return FALSE;
  *data = new BYTE[b.size() ? b.size() : 1];
  if (!b.empty()) std::memcpy(*data, b.data(), b.size());
  *bytes = static_cast<UINT>(b.size());
  return TRUE;
}

BOOL AppProfile::WriteProfileBinary(const char* section, const char* entry, const BYTE* data, UINT bytes) {
  return WriteValue(section, entry, REG_BINARY, data, bytes);
}

// The old name is saved before the body replaces it. Nested scopes therefore unwind correctly,
// each restoring the name it found.
ScopedProfileName::ScopedProfileName(AppProfile& app, const char* name) : app_(app), saved_(app.GetProfileName()) {
  app_.SetProfileName(name);
}

ScopedProfileName::~ScopedProfileName() { app_.SetProfileName(saved_.c_str()); }

}  // namespace plat
