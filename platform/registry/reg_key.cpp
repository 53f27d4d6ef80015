/*
 * Wraps one registry handle in a movable owner and adds typed reads and writes on top of the flat
 * registry functions. key_ is either null or a handle this object has to close: opening, creating,
 * move-assigning and destroying close the old one, while Release gives it away unclosed. String
 * and DWORD reads go through QueryBytes, which settles size and type before they decode.
 */
#include "plat/registry/reg_key.h"

#include <utility>

#include "plat/bytes.h"

namespace plat {

RegKey::~RegKey() { Close(); }

RegKey::RegKey(RegKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  // Without this test a self-move would close the handle and leave the object empty.
  if (this != &other) {
    Close();
    key_ = std::exchange(other.key_, nullptr);
  }
  return *this;
}

LONG RegKey::Open(HKEY parent, const char* subKey, REGSAM access) {
  // parent must not be this object's own handle, since it is closed before the open.
  Close();
  return RegOpenKeyEx(parent, subKey, access, &key_);
}

LONG RegKey::Create(HKEY parent, const char* subKey, REGSAM access, DWORD* disposition) {
  Close();
  return RegCreateKeyEx(parent, subKey, access, &key_, disposition);
}

void RegKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

HKEY RegKey::Release() { return std::exchange(key_, nullptr); }

LONG RegKey::QueryBytes(const char* name, std::vector<BYTE>* out, DWORD* type) const {
  // The value may grow between asking its size and reading it (another process); ask again then.
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD size = 0, t = 0;
    LONG r = RegQueryValueEx(key_, name, &t, nullptr, &size);
    if (r != ERROR_SUCCESS) return r;
    std::vector<BYTE> bytes(size);
    r = RegQueryValueEx(key_, name, &t, bytes.data(), &size);
    if (r == ERROR_MORE_DATA) continue;
    if (r != ERROR_SUCCESS) return r;
    // The value may have shrunk since its size was asked.
    bytes.resize(size);
    *out = std::move(bytes);
    if (type) *type = t;
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

LONG RegKey::QueryString(const char* name, std::string* out) const {
  std::vector<BYTE> bytes;
  DWORD type = 0;
  LONG r = QueryBytes(name, &bytes, &type);
  if (r != ERROR_SUCCESS) return r;
  if (type != REG_SZ) return ERROR_UNSUPPORTED_TYPE;
  // A REG_SZ read counts its NUL: the text 12 arrives as 3 bytes and gives 2 characters.
  out->assign(reinterpret_cast<const char*>(bytes.data()), bytes.empty() ? 0 : bytes.size() - 1);
  return ERROR_SUCCESS;
}

LONG RegKey::QueryDword(const char* name, DWORD* out) const {
  std::vector<BYTE> bytes;
  DWORD type = 0;
  LONG r = QueryBytes(name, &bytes, &type);
  if (r != ERROR_SUCCESS) return r;
  // A REG_DWORD can be stored with another length, so the size is checked before four bytes are
  // loaded.
  if (type != REG_DWORD || bytes.size() != 4) return ERROR_UNSUPPORTED_TYPE;
  *out = LoadLe32(bytes.data());
  return ERROR_SUCCESS;
}

LONG RegKey::SetString(const char* name, std::string_view text) {
  // The copy supplies the closing NUL, which a string_view need not have.
  std::string withNul(text);
  return RegSetValueEx(key_, name, REG_SZ, reinterpret_cast<const BYTE*>(withNul.c_str()),
                       static_cast<DWORD>(withNul.size() + 1));
}

LONG RegKey::SetDword(const char* name, DWORD value) {
  BYTE bytes[4];
  StoreLe32(bytes, value);
  return RegSetValueEx(key_, name, REG_DWORD, bytes, 4);
}

LONG RegKey::SetBinary(const char* name, const BYTE* data, DWORD size) {
  return RegSetValueEx(key_, name, REG_BINARY, data, size);
}

}  // namespace plat
