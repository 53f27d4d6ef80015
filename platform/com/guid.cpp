// GUID text in the registry form.
#include "plat/com/guid.h"

#include <cstdio>

namespace plat {

// Every field is zero-padded, so the text has a fixed length: 8 + 4 + 4 + 4 + 12 hex digits, four
// hyphens and two braces make 38 characters, with upper-case digits.
std::string GuidToString(REFGUID g) {
  char text[kGuidStringLength + 1];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::string(text, kGuidStringLength);
}

bool GuidFromString(std::string_view text, GUID* out) {
  GUID g;
  // Parsed into a local first, so a malformed text leaves *out as it was.
  if (!out || !ParseGuid(text, g)) return false;
  *out = g;
  return true;
}

HRESULT CLSIDFromString(const char* text, CLSID* clsid) {
  // The null check must come first, since GuidFromString takes a string_view, which cannot be
  // built from null.
  if (!text || !clsid) return E_POINTER;
  return GuidFromString(text, clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(const char* text, IID* iid) {
  if (!text || !iid) return E_POINTER;
  return GuidFromString(text, iid) ? S_OK : E_INVALIDARG;
}

int StringFromGUID2(REFGUID guid, WCHAR* buffer, int chars) {
  // The answer counts the terminator; a buffer too small for it gets 0 and nothing written.
  if (!buffer || chars < static_cast<int>(kGuidStringLength) + 1) return 0;
  const std::string text = GuidToString(guid);
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<WCHAR>(text[i]);
  buffer[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}

}  // namespace plat
