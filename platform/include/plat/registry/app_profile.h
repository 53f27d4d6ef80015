#pragma once
// The profile of an application object, kept in the registry as an MFC application keeps it:
// with SetRegistryKey("Halvorne") and the profile name "Velmorin", section "Settings", entry
// "JpegQuality" lies in HKEY_CURRENT_USER\Software\Halvorne\Velmorin\Settings.
//
// Reads open keys without creating them; writes create what is missing. A value of another type
// than the call reads (say GetProfileInt of a REG_SZ value) counts as missing, so the default is
// returned. Without a registry key (SetRegistryKey never called) reads give the default and
// writes answer FALSE: there is no INI-file fallback.
//
// Callers switch the profile name for a call (to "Tarvik", "Pindrel") and back, as the suite does
// with the MFC field; ScopedProfileName does that. The names are guarded, so reading them from
// several threads is safe, but a switched name is seen by every thread while it lasts.
#include <memory>
#include <string>
#include <vector>

#include "plat/export.h"
#include "plat/registry/registry.h"

namespace plat {

class PLAT_API AppProfile {
 public:
  // appName becomes the profile name when SetRegistryKey is called, as in MFC.
  explicit AppProfile(const char* appName = nullptr);
  virtual ~AppProfile();
  AppProfile(const AppProfile&) = delete;
  AppProfile& operator=(const AppProfile&) = delete;

  // Sets the registry key and resets the profile name to the application name.
  void SetRegistryKey(const char* key);
  std::string GetRegistryKey() const;
  std::string GetAppName() const;
  void SetAppName(const char* name);
  std::string GetProfileName() const;
  void SetProfileName(const char* name);

  UINT GetProfileInt(const char* section, const char* entry, int defaultValue) const;
  BOOL WriteProfileInt(const char* section, const char* entry, int value);
  // A null default reads as "".
  std::string GetProfileString(const char* section, const char* entry, const char* defaultValue = nullptr) const;
  // A null value deletes the entry; a null entry deletes the section key (a section that has
  // subkeys is not deleted and the answer is FALSE, as RegDeleteKey refuses it).
  BOOL WriteProfileString(const char* section, const char* entry, const char* value);
  BOOL GetProfileBinary(const char* section, const char* entry, std::vector<BYTE>* data) const;
  // The MFC form: *data is a new[] array the caller delete[]s, null with *bytes 0 on failure.
  BOOL GetProfileBinary(const char* section, const char* entry, BYTE** data, UINT* bytes) const;
  BOOL WriteProfileBinary(const char* section, const char* entry, const BYTE* data, UINT bytes);

  // HKCU\Software\<key>\<profile> and its section key, created when missing and opened with
  // KEY_READ | KEY_WRITE; the caller closes them. Null without a registry key or on failure.
  HKEY GetAppRegistryKey() const;
  HKEY GetSectionKey(const char* section) const;

 private:
  // "Software\<key>\<profile>[\<section>]", or "" when there is no registry key.
  std::string KeyPath(const char* section) const;
  LONG ReadValue(const char* section, const char* entry, DWORD wantedType, std::vector<BYTE>* out) const;
  BOOL WriteValue(const char* section, const char* entry, DWORD type, const BYTE* data, DWORD size);

  struct Names;
  std::unique_ptr<Names> names_;
};

// Switches an application's profile name for the life of the object, then puts the old one back.
class PLAT_API ScopedProfileName {
 public:
  ScopedProfileName(AppProfile& app, const char* name);
  ~ScopedProfileName();
  ScopedProfileName(const ScopedProfileName&) = delete;
  ScopedProfileName& operator=(const ScopedProfileName&) = delete;

 private:
  AppProfile& app_;
  std::string saved_;
};

}  // namespace plat
