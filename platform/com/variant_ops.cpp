// VariantInit, VariantClear, VariantCopy and VariantChangeType over the kept VARIANT types.
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "plat/com/oleauto.h"

namespace plat {
namespace {

// The one array type kept. An array of another element type does not match, since vt is compared
// whole.
constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;

// Gate for the public functions: a vt outside this list gives DISP_E_BADVARTYPE and its payload is
// left alone. The full value must match, so VT_I4 with an extra flag bit is refused too.
bool IsKnownType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_BSTR:
    case VT_BOOL: case VT_UNKNOWN: case VT_UI1: case VT_UI4: case kByteArray:
      return true;
    default:
      return false;
  }
}

// VT_BOOL counts as a number, so a conversion to it goes through ToNumber. VT_EMPTY does not,
// though NumberOf reads it as 0.
bool IsNumberType(VARTYPE vt) {
  return vt == VT_I2 || vt == VT_I4 || vt == VT_UI1 || vt == VT_UI4 || vt == VT_BOOL;
}

bool IsSpace(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }

// A decimal integer with optional sign and surrounding white space. Values far outside 32 bits
// are clamped, which is enough for the range checks that follow.
struct ParsedNumber {
  HRESULT hr;
  long long value;
};

ParsedNumber ParseDecimal(BSTR text) {
  const UINT n = SysStringLen(text);
  UINT i = 0;
  while (i < n && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const UINT digitsStart = i;
  long long value = 0;
  // Clamping keeps the multiplication from overflowing: a value below 2^40, times ten plus nine,
  // stays near 1.1e13, and the next digit sets it back to 2^40. That is still beyond 32 bits, so
  // an integer target reports an overflow.
  constexpr long long kClamp = 1LL << 40;
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = value >= kClamp ? kClamp : value * 10 + (text[i] - u'0');
  const bool hasDigits = i > digitsStart;
  while (i < n && IsSpace(text[i])) ++i;
  // The whole text must be used up: " 12 " gives 12, while "12 3", "1.5", "- 5" and "" give
  // DISP_E_TYPEMISMATCH.
  if (!hasDigits || i != n) return {DISP_E_TYPEMISMATCH, 0};
  return {S_OK, negative ? -value : value};
}

// Folds A to Z in text alone, so word must be given in lower case.
bool EqualsAsciiNoCase(BSTR text, const char* word) {
  const UINT n = SysStringLen(text);
  if (n != std::strlen(word)) return false;
  for (UINT i = 0; i < n; ++i) {
    WCHAR c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c + 32);
    if (c != static_cast<WCHAR>(word[i])) return false;
  }
  return true;
}

// The value of a number, empty or text variant as a wide integer.
ParsedNumber NumberOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return {S_OK, 0};
    case VT_I2: return {S_OK, v.iVal};
    case VT_I4: return {S_OK, v.lVal};
    case VT_UI1: return {S_OK, v.bVal};
    case VT_UI4: return {S_OK, v.ulVal};
    case VT_BOOL: return {S_OK, v.boolVal ? -1 : 0};
    case VT_BSTR:
      if (EqualsAsciiNoCase(v.bstrVal, "true")) return {S_OK, -1};
      if (EqualsAsciiNoCase(v.bstrVal, "false")) return {S_OK, 0};
      return ParseDecimal(v.bstrVal);
    default: return {DISP_E_TYPEMISMATCH, 0};
  }
}

template <class T>
bool InRange(long long x) {
  return x >= std::numeric_limits<T>::min() && x <= std::numeric_limits<T>::max();
}

HRESULT ToNumber(const VARIANT& src, VARTYPE vt, VARIANT& out) {
  ParsedNumber n = NumberOf(src);
  if (n.hr != S_OK) return n.hr;
  // A true VT_BOOL reads as all bits set in the unsigned types, as Windows converts it.
  if (src.vt == VT_BOOL && n.value == -1) {
    if (vt == VT_UI1) n.value = 0xFF;
    if (vt == VT_UI4) n.value = 0xFFFFFFFFLL;
  }
  // The type is set before the range checks, so an overflow leaves out with vt but no value. The
  // number types own nothing, so VariantClear has nothing to free then.
  out.vt = vt;
  switch (vt) {
    case VT_I2:
      if (!InRange<SHORT>(n.value)) return DISP_E_OVERFLOW;
      out.iVal = static_cast<SHORT>(n.value);
      return S_OK;
    case VT_I4:
      if (!InRange<LONG>(n.value)) return DISP_E_OVERFLOW;
      out.lVal = static_cast<LONG>(n.value);
      return S_OK;
    case VT_UI1:
      if (!InRange<BYTE>(n.value)) return DISP_E_OVERFLOW;
      out.bVal = static_cast<BYTE>(n.value);
      return S_OK;
    case VT_UI4:
      if (!InRange<ULONG>(n.value)) return DISP_E_OVERFLOW;
      out.ulVal = static_cast<ULONG>(n.value);
      return S_OK;
    default:  // VT_BOOL
      // No range check here: a nonzero number of whatever size becomes VARIANT_TRUE, so the text
      // "7" gives true.
      out.boolVal = n.value ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
  }
}

// Without VARIANT_ALPHABOOL a true VT_BOOL becomes "-1", by way of NumberOf. VT_EMPTY yields an
// empty string; VT_NULL, objects and byte arrays do not convert.
HRESULT ToText(const VARIANT& src, USHORT flags, VARIANT& out) {
  std::string text;
  if (src.vt == VT_BOOL && (flags & VARIANT_ALPHABOOL)) {
    text = src.boolVal ? "True" : "False";
  } else if (IsNumberType(src.vt)) {
    char buffer[24];
    if (src.vt == VT_UI4) std::snprintf(buffer, sizeof buffer, "%lu", static_cast<unsigned long>(src.ulVal));
    else std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(NumberOf(src).value));
    text = buffer;
  } else if (src.vt != VT_EMPTY) {
    return DISP_E_TYPEMISMATCH;
  }
  std::u16string wide(text.begin(), text.end());  // digits and ASCII words only
  BSTR s = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (!s) return E_OUTOFMEMORY;
  out.vt = VT_BSTR;
  out.bstrVal = s;
  return S_OK;
}

// Expects out freshly initialised, since the VT_EMPTY target returns without writing to it. Equal
// types are copied first, which is the one way a VT_NULL, VT_UNKNOWN or byte array target
// succeeds.
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT& out) {
  if (src.vt == vt) return VariantCopy(&out, &src);
  if (vt == VT_EMPTY) return S_OK;
  if (vt == VT_BSTR) return ToText(src, flags, out);
  if (IsNumberType(vt)) return ToNumber(src, vt, out);
  return DISP_E_TYPEMISMATCH;
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    case kByteArray:
      // On failure the variant keeps its type and pointer, since the reset below is skipped.
      if (HRESULT hr = SafeArrayDestroy(v->parray); FAILED(hr)) return hr;
      break;
    default:
      if (!IsKnownType(v->vt)) return DISP_E_BADVARTYPE;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Must come before VariantClear, which would free the very data to be copied.
  if (dest == src) return S_OK;
  if (!IsKnownType(src->vt)) return DISP_E_BADVARTYPE;
  if (HRESULT hr = VariantClear(dest); FAILED(hr)) return hr;
  // Starts as a bitwise copy; owned payloads are then duplicated or given a further reference.
  // dest is written last, so when a duplicate fails it is still VT_EMPTY from the clear above.
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    // Copying by byte length preserves embedded zero characters and an odd last byte.
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal),
                                         SysStringByteLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if (src->vt == kByteArray) {
    if (HRESULT hr = SafeArrayCopy(src->parray, &copy.parray); FAILED(hr)) return hr;
  } else if (src->vt == VT_UNKNOWN && src->punkVal) {
    src->punkVal->AddRef();
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsKnownType(src->vt) || !IsKnownType(vt)) return DISP_E_BADVARTYPE;
  // Converting into a local lets dest and src be the same variant and leaves dest as it was when
  // Convert fails. The final assignment hands over ownership, so result is not cleared on success.
  VARIANT result;
  VariantInit(&result);
  if (HRESULT hr = Convert(*src, flags, vt, result); FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  if (HRESULT hr = VariantClear(dest); FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}

}  // namespace plat
