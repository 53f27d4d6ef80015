#pragma once
// The UI language: the 125-code language table, the "Language" value under
// HKEY_CURRENT_USER\SOFTWARE\Halvorne\Velmorin, and loading and chaining the language library.
//
// A language library is "libnls_<code>.so" in the folder of libvlmimg.so. Loading one puts it at
// the head of the process's resource chain; when its product version is lower than the running
// program's, the English library "libnls_en.so" is chained behind it so that resources missing
// from it come from English. A missing library is replaced by the English one.
#include <string>

#include "plat/module/module.h"
#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

struct LanguageRow {
  const char* code;
  const char* name;  // English name
};
inline constexpr int kLanguageCount = 125;
VLMIMG_API const LanguageRow* GetLanguageTable(int* count);

// The stored code, validated against the table (the table's lower-case form); "en" when the key
// or value is missing, is not text, is longer than 14 characters or names no row.
VLMIMG_API const char* ReadLanguageCode();
// ReadLanguageCode once per process, then the same answer.
VLMIMG_API const char* GetLanguageCode();
// Makes the next GetLanguageCode read the value again (for tests).
VLMIMG_API void ResetLanguageCode();
// Writes the value into an existing key (never creates it): the open's error when it cannot be
// opened, else the write's error, else 0.
VLMIMG_API plat::LONG WriteLanguageCode(const char* code);
// The English name of the first row with that code (compared without regard to case); FALSE and
// `name` untouched for a null, empty or unknown code.
VLMIMG_API plat::BOOL GetLanguageName(const char* code, std::string& name);

// A library joined to the resource chain by LoadLanguageDll; the caller owns the record for the
// life of the process.
struct ExtensionModule {
  plat::HMODULE module = nullptr;
  bool initialized = false;
};

// Loads the language library of GetLanguageCode() and chains it (see above). Returns the language
// library's handle (the English one when it replaced a missing library); null when nothing could
// be loaded. Runs under a process-wide lock.
VLMIMG_API plat::HMODULE LoadLanguageDll(ExtensionModule& language, ExtensionModule& fallback);

// The same from a given folder and code, comparing versions with `programPath` (null: the
// program file). For tools and tests that keep language libraries elsewhere.
VLMIMG_API plat::HMODULE LoadLanguageDllFrom(const std::string& folder, const char* code,
                                            const char* programPath, ExtensionModule& language,
                                            ExtensionModule& fallback);

}  // namespace vlmimg
