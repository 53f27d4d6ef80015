#include "vlmimg/language.h"

#include <filesystem>
#include <mutex>

#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "plat/text/compare.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/version_info.h"

namespace vlmimg {
namespace {

constexpr const char* kLanguageKey = "SOFTWARE\\Halvorne\\Velmorin";
constexpr const char* kLanguageValue = "Language";
constexpr const char* kEnglish = "en";

// Stands for the loader lock that keeps two modules from chaining libraries at the same time.
std::mutex g_loaderLock;

const char* FindCode(const char* text) {
  int count = 0;
  const LanguageRow* rows = GetLanguageTable(&count);
  for (int i = 0; i < count; ++i)
    if (plat::EqualsNoCase(text, rows[i].code)) return rows[i].code;
  return nullptr;
}

// The value is read as text only: a value of another type (a number, bytes) is not a code.
const char* ReadCodeFrom(plat::HKEY key) {
  plat::BYTE data[15] = {};
  plat::DWORD size = sizeof data;
  plat::DWORD type = 0;
  if (plat::RegQueryValueEx(key, kLanguageValue, &type, data, &size) != plat::ERROR_SUCCESS ||
      type != plat::REG_SZ)
    return kEnglish;
  data[sizeof data - 1] = 0;
  const char* code = FindCode(reinterpret_cast<const char*>(data));
  return code ? code : kEnglish;
}

// Later numbers decide only when the earlier ones are equal.
bool IsOlder(const VersionNumbers& a, const VersionNumbers& b) {
  if (a.major != b.major) return a.major < b.major;
  if (a.minor != b.minor) return a.minor < b.minor;
  if (a.revision != b.revision) return a.revision < b.revision;
  return a.build < b.build;
}

bool IsOlderThanProgram(const std::string& libraryPath, const char* programPath) {
  const CVersionInfo program(programPath);
  const CVersionInfo library(libraryPath.c_str());
  return IsOlder(ParseVersionNumbers(library.GetProductVersion()),
                 ParseVersionNumbers(program.GetProductVersion()));
}

// File names are case-sensitive here, language codes are not: the language page offers
// "libnls_DE.so" as German and stores "de", so a library named in another case is found too
// when none is named in the code's own case.
std::string LibraryPath(const std::string& folder, const char* code) {
  const std::string name = std::string("libnls_") + code + ".so";
  std::error_code error;
  if (std::filesystem::exists(folder + name, error)) return folder + name;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string other = it->path().filename().string();
    if (plat::EqualsNoCase(other, name)) return folder + other;
  }
  return folder + name;
}

// Joins the library to the head of the resource chain; a library without resource tables is
// refused.
bool InitExtensionModule(ExtensionModule& record, plat::HMODULE module) {
  if (!plat::AddResourceModule(module)) return false;
  record.module = module;
  record.initialized = true;
  return true;
}

}  // namespace

const char* ReadLanguageCode() {
  plat::HKEY key = nullptr;
  if (plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, kLanguageKey, plat::KEY_READ, &key) !=
      plat::ERROR_SUCCESS)
    return kEnglish;
  const char* code = ReadCodeFrom(key);
  plat::RegCloseKey(key);
  return code;
}

namespace {
std::mutex g_codeLock;
const char* g_code = nullptr;  // a row of the table, or "en"
}  // namespace

const char* GetLanguageCode() {
  std::lock_guard<std::mutex> guard(g_codeLock);
  if (!g_code) g_code = ReadLanguageCode();
  return g_code;
}

void ResetLanguageCode() {
  std::lock_guard<std::mutex> guard(g_codeLock);
  g_code = nullptr;
}

plat::LONG WriteLanguageCode(const char* code) {
  if (!code) return plat::ERROR_INVALID_PARAMETER;
  plat::HKEY key = nullptr;
  const plat::LONG opened =
      plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, kLanguageKey, plat::KEY_SET_VALUE, &key);
  if (opened != plat::ERROR_SUCCESS) return opened;
  const plat::LONG written =
      plat::RegSetValueEx(key, kLanguageValue, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(code),
                          static_cast<plat::DWORD>(std::char_traits<char>::length(code) + 1));
  const plat::LONG closed = plat::RegCloseKey(key);
  return written != plat::ERROR_SUCCESS ? written : closed;
}

plat::BOOL GetLanguageName(const char* code, std::string& name) {
  if (!code || !*code) return plat::FALSE;
  int count = 0;
  const LanguageRow* rows = GetLanguageTable(&count);
  for (int i = 0; i < count; ++i) {
    if (plat::EqualsNoCase(code, rows[i].code)) {
      name = rows[i].name;
      return plat::TRUE;
    }
  }
  return plat::FALSE;
}

plat::HMODULE LoadLanguageDllFrom(const std::string& folder, const char* code,
                                  const char* programPath, ExtensionModule& language,
                                  ExtensionModule& fallback) {
  if (!code || !*code) code = kEnglish;
  std::lock_guard<std::mutex> guard(g_loaderLock);
  const std::string path = LibraryPath(folder, code);
  plat::HMODULE library = plat::LoadLibrary(path.c_str());
  plat::HMODULE english = nullptr;
  if (!plat::EqualsNoCase(code, kEnglish)) {
    if (!library)
      library = plat::LoadLibrary(LibraryPath(folder, kEnglish).c_str());
    else if (IsOlderThanProgram(path, programPath))
      english = plat::LoadLibrary(LibraryPath(folder, kEnglish).c_str());
  }
  if (!library) {
    if (english) plat::FreeLibrary(english);
    return nullptr;
  }
  // The fallback first, so the language library ends up at the head of the chain before it.
  if (english && !InitExtensionModule(fallback, english)) plat::FreeLibrary(english);
  if (!InitExtensionModule(language, library)) {
    plat::FreeLibrary(library);
    return nullptr;
  }
  return library;
}

plat::HMODULE LoadLanguageDll(ExtensionModule& language, ExtensionModule& fallback) {
  const std::string folder = GetLibraryFolder();
  if (folder.empty()) return nullptr;
  return LoadLanguageDllFrom(folder, GetLanguageCode(), nullptr, language, fallback);
}

}  // namespace vlmimg
