#pragma once
// An owned registry key handle, closed when the object goes, with typed reads and writes.
#include <string>
#include <string_view>
#include <vector>

#include "plat/export.h"
#include "plat/registry/registry.h"

namespace plat {

class PLAT_API RegKey {
 public:
  RegKey() = default;
  explicit RegKey(HKEY adopted) : key_(adopted) {}
  ~RegKey();
  RegKey(RegKey&& other) noexcept;
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Open (never creates) or create; the old handle, if any, is closed first.
  LONG Open(HKEY parent, const char* subKey, REGSAM access = KEY_READ);
  LONG Create(HKEY parent, const char* subKey, REGSAM access = KEY_READ | KEY_WRITE,
              DWORD* disposition = nullptr);
  void Close();
  HKEY get() const { return key_; }
  HKEY Release();
  explicit operator bool() const { return key_ != nullptr; }

  // Typed reads answer ERROR_UNSUPPORTED_TYPE for a value of another type (or a REG_DWORD that
  // is not four bytes) and leave *out alone on any failure.
  LONG QueryString(const char* name, std::string* out) const;
  LONG QueryDword(const char* name, DWORD* out) const;
  // Any type; the raw bytes (REG_SZ with its NUL) and, when asked, the type.
  LONG QueryBytes(const char* name, std::vector<BYTE>* out, DWORD* type = nullptr) const;

  LONG SetString(const char* name, std::string_view text);
  LONG SetDword(const char* name, DWORD value);
  LONG SetBinary(const char* name, const BYTE* data, DWORD size);

 private:
  HKEY key_ = nullptr;
};

}  // namespace plat
