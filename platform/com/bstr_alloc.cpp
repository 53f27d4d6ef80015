// BSTR allocation: a 32-bit byte length, the UTF-16 text, then a NUL character.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "plat/com/oleauto.h"

namespace plat {
namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// Room for the length prefix and the two terminating bytes, plus one byte so that an odd byte
// length still ends in a whole NUL character.
constexpr std::size_t kOverhead = kPrefix + 3;

BSTR AllocateBytes(const void* src, std::size_t bytes) {
  if (bytes > std::numeric_limits<std::uint32_t>::max() - kOverhead) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(bytes + kOverhead));
  if (!block) return nullptr;
  const auto length = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &length, kPrefix);
  if (src) std::memcpy(block + kPrefix, src, bytes);
  else std::memset(block + kPrefix, 0, bytes);
  std::memset(block + kPrefix + bytes, 0, 3);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

unsigned char* BlockOf(BSTR s) { return reinterpret_cast<unsigned char*>(s) - kPrefix; }

}  // namespace

BSTR SysAllocString(const WCHAR* text) {
  if (!text) return nullptr;
  std::size_t n = 0;
  while (text[n]) ++n;
  if (n > std::numeric_limits<UINT>::max()) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(n));
}

BSTR SysAllocStringLen(const WCHAR* text, UINT chars) {
  return AllocateBytes(text, static_cast<std::size_t>(chars) * sizeof(WCHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return AllocateBytes(bytes, length); }

UINT SysStringByteLen(BSTR s) {
  if (!s) return 0;
  std::uint32_t length;
  std::memcpy(&length, BlockOf(s), kPrefix);
  return length;
}

UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / sizeof(WCHAR); }

void SysFreeString(BSTR s) {
  if (s) std::free(BlockOf(s));
}

BOOL SysReAllocStringLen(BSTR* s, const WCHAR* text, UINT chars) {
  if (!s) return FALSE;
  BSTR fresh = SysAllocStringLen(text, chars);
  if (!fresh) return FALSE;
  SysFreeString(*s);
  *s = fresh;
  return TRUE;
}

void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }

void* CoTaskMemRealloc(void* block, std::size_t size) { return std::realloc(block, size ? size : 1); }

void CoTaskMemFree(void* block) { std::free(block); }

}  // namespace plat
