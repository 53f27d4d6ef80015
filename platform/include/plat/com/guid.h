#pragma once
// GUIDs (class and interface ids) in their 16-byte Data1..Data4 layout, and their registry text
// form "{FC5A53D0-4C0E-11D3-8BDA-0080ADB8683C}": written in upper case, read in any case.
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "plat/com/hresult.h"
#include "plat/export.h"
#include "plat/types.h"

namespace plat {

#ifndef PLAT_GUID_DEFINED
#define PLAT_GUID_DEFINED
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using CLSID = GUID;
using IID = GUID;
#endif
static_assert(sizeof(GUID) == 16, "GUID is a 16-byte layout");

using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// Any strict order, for ordered containers.
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

inline constexpr GUID GUID_NULL = {};
inline constexpr std::size_t kGuidStringLength = 38;  // with the braces, without a terminator

namespace guid_detail {
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool ReadHex(std::string_view s, std::size_t pos, std::size_t digits, std::uint32_t& out) {
  out = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int v = HexValue(s[pos + i]);
    if (v < 0) return false;
    out = (out << 4) | static_cast<std::uint32_t>(v);
  }
  return true;
}
}  // namespace guid_detail

// Parses exactly the registry form: braces, 8-4-4-4-12 hexadecimal digits, nothing around it.
constexpr bool ParseGuid(std::string_view s, GUID& out) {
  if (s.size() != kGuidStringLength || s.front() != '{' || s.back() != '}') return false;
  if (s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-') return false;
  std::uint32_t v = 0;
  GUID g{};
  if (!guid_detail::ReadHex(s, 1, 8, v)) return false;
  g.Data1 = v;
  if (!guid_detail::ReadHex(s, 10, 4, v)) return false;
  g.Data2 = static_cast<WORD>(v);
  if (!guid_detail::ReadHex(s, 15, 4, v)) return false;
  g.Data3 = static_cast<WORD>(v);
  constexpr std::size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!guid_detail::ReadHex(s, kBytePos[i], 2, v)) return false;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  out = g;
  return true;
}

// A GUID constant from its registry form; malformed text does not compile.
consteval GUID MakeGuid(std::string_view s) {
  GUID g{};
  if (!ParseGuid(s, g)) throw "malformed GUID text";
  return g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
PLAT_API std::string GuidToString(REFGUID guid);
// False (and *out untouched) on anything but the registry form.
PLAT_API bool GuidFromString(std::string_view text, GUID* out);

// Win32 forms. CLSIDFromString: CO_E_CLASSSTRING on malformed text, E_POINTER on null pointers.
// IIDFromString: E_INVALIDARG on malformed text. StringFromGUID2 writes the text with its NUL
// and returns the characters written including the NUL, or 0 when the buffer is too small.
PLAT_API HRESULT CLSIDFromString(const char* text, CLSID* clsid);
PLAT_API HRESULT IIDFromString(const char* text, IID* iid);
PLAT_API int StringFromGUID2(REFGUID guid, WCHAR* buffer, int chars);

}  // namespace plat

template <>
struct std::hash<plat::GUID> {
  std::size_t operator()(const plat::GUID& g) const noexcept {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<std::uint64_t>()(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};
