#pragma once
// Tarvik's application object: its profile (registry key "Halvorne", profile name "Tarvik"), its
// language library and the process-wide state freed when the library unloads.
//
// On Linux a library cannot refuse to load from its constructors, so start-up runs once, on the
// first call of an entry point; when it fails (no language library) every entry point answers
// CO_E_ERRORINDLL and no object is created, which is what a library that failed to load means
// to its clients.
#include <string>

#include "plat/export.h"
#include "plat/module/module.h"
#include "plat/registry/app_profile.h"
#include "vlmimg/language.h"

namespace tarvik {

class CCatalogServerApp : public plat::AppProfile {
 public:
  CCatalogServerApp();
  ~CCatalogServerApp() override;

  // Runs InitInstance once; the answer of that first run afterwards.
  bool EnsureInitialized();
  bool InitInstance();
  void ExitInstance();

  plat::HMODULE LanguageLibrary() const { return language_.module; }

 private:
  vlmimg::ExtensionModule language_;
  vlmimg::ExtensionModule fallback_;
  bool initialized_ = false;
  bool exited_ = false;
};

CCatalogServerApp& TheServerApp();

// Read at start-up from the profile's "Database" section for the field indexes.
extern int g_beepOnReindex;
extern int g_verifyIncrementalIndex;

// The library's profile routines over SOFTWARE\Halvorne\Tarvik\<section>, in the current
// user's hive when `perUser` is non-zero, else in the local machine's. Strings read back are cut
// to 1023 bytes.
PLAT_API plat::BOOL WriteTarvikProfileDword(plat::BOOL perUser, const char* section, const char* entry,
                                            plat::DWORD value);
PLAT_API plat::DWORD ReadTarvikProfileDword(plat::BOOL perUser, const char* section, const char* entry,
                                            plat::DWORD defaultValue);
PLAT_API plat::BOOL WriteTarvikProfileString(plat::BOOL perUser, const char* section, const char* entry,
                                             const char* value);
PLAT_API std::string ReadTarvikProfileString(plat::BOOL perUser, const char* section, const char* entry,
                                             const char* defaultValue);

}  // namespace tarvik
