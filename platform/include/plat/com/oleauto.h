#pragma once
// Automation values with their Win32 names: BSTR, VARIANT and byte SAFEARRAYs.
//
// A BSTR is UTF-16 text preceded by a 32-bit byte length and followed by a NUL character; the
// pointer points at the text. A null BSTR counts as the empty text everywhere.
// VARIANT types kept: VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_BSTR, VT_UNKNOWN, VT_BOOL, VT_UI1,
// VT_UI4 and VT_ARRAY|VT_UI1; any other type is refused with DISP_E_BADVARTYPE.
#include <cstddef>

#include "plat/com/hresult.h"
#include "plat/com/unknown.h"
#include "plat/export.h"
#include "plat/types.h"

namespace plat {

using BSTR = WCHAR*;
using VARTYPE = std::uint16_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using VARIANT_BOOL = std::int16_t;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;

// ---- BSTR ----
// All return null when the memory cannot be had. SysAllocStringLen with null text leaves the
// characters zeroed; SysAllocStringByteLen takes any byte count, odd ones too.
PLAT_API BSTR SysAllocString(const WCHAR* text);
PLAT_API BSTR SysAllocStringLen(const WCHAR* text, UINT chars);
PLAT_API BSTR SysAllocStringByteLen(const char* bytes, UINT length);
PLAT_API UINT SysStringLen(BSTR s);      // characters
PLAT_API UINT SysStringByteLen(BSTR s);  // bytes, without the terminator
PLAT_API void SysFreeString(BSTR s);
// Replaces *s with a copy of `text`; FALSE (and *s untouched) when memory runs out.
PLAT_API BOOL SysReAllocStringLen(BSTR* s, const WCHAR* text, UINT chars);

// ---- SAFEARRAY ----
struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

// One-dimensional arrays of VT_UI1 only; any other type gives null, and so does a bound range
// that would not fit a LONG.
PLAT_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
PLAT_API UINT SafeArrayGetDim(SAFEARRAY* array);
PLAT_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
// DISP_E_BADINDEX for a dimension other than 1, E_INVALIDARG for null pointers.
PLAT_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
PLAT_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
PLAT_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
// E_UNEXPECTED when the array is not accessed.
PLAT_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// DISP_E_ARRAYISLOCKED while accessed. A null array is S_OK.
PLAT_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
PLAT_API HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
// One element by index; DISP_E_BADINDEX outside the bounds.
PLAT_API HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* value);
PLAT_API HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* index, void* value);

// ---- VARIANT ----
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    VARIANT_BOOL boolVal;
    ULONG ulVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    SAFEARRAY* parray;
    LONGLONG llVal;
  };
};
using VARIANTARG = VARIANT;

// VariantChangeType flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;

PLAT_API void VariantInit(VARIANT* v);
// Frees what the variant owns and leaves VT_EMPTY. DISP_E_ARRAYISLOCKED for an accessed array,
// DISP_E_BADVARTYPE for a type it does not know (the variant is then left alone).
PLAT_API HRESULT VariantClear(VARIANT* v);
// Clears `dest`, then copies `src` deeply (new BSTR, new array, AddRef on VT_UNKNOWN).
PLAT_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts src to type vt into dest (dest may be src). Numbers become text as "%ld"; VT_BOOL
// becomes "-1"/"0", or "True"/"False" with VARIANT_ALPHABOOL. Text becomes a number when it is a
// decimal integer with optional sign and surrounding white space: other text DISP_E_TYPEMISMATCH,
// values outside the target type DISP_E_OVERFLOW. VT_EMPTY becomes 0 or "". VT_NULL, VT_UNKNOWN
// and arrays convert only to their own type. On failure dest is unchanged.
PLAT_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// ---- Task memory ----
// Memory handed across module boundaries (pictures, strings returned through out parameters).
// CoTaskMemAlloc(0) gives a valid block; CoTaskMemFree(nullptr) does nothing.
PLAT_API void* CoTaskMemAlloc(std::size_t size);
PLAT_API void* CoTaskMemRealloc(void* block, std::size_t size);
PLAT_API void CoTaskMemFree(void* block);

}  // namespace plat
