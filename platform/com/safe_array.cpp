// One-dimensional byte SAFEARRAYs.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "plat/com/oleauto.h"

namespace plat {
namespace {

// Null counts as no vector, so callers need no null check of their own before using the array.
bool IsByteVector(const SAFEARRAY* a) { return a && a->cDims == 1 && a->cbElements == 1; }

// Offset of `index` in the array, or -1 outside its bounds.
long long OffsetOf(const SAFEARRAY* a, LONG index) {
  // Computed in 64 bits because the difference may not fit a LONG: index 2147483647 with lower
  // bound -1 gives 2147483648.
  const long long offset = static_cast<long long>(index) - a->rgsabound[0].lLbound;
  if (offset < 0 || offset >= static_cast<long long>(a->rgsabound[0].cElements)) return -1;
  return offset;
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  // VT_UI1 is the one element type made here, which is why cbElements is fixed at 1 below.
  if (vt != VT_UI1) return nullptr;
  // The upper bound lower + elements - 1 must be a LONG too.
  if (elements > 0 && static_cast<long long>(lowerBound) + elements - 1 > std::numeric_limits<LONG>::max())
    return nullptr;
  // calloc also sets cLocks to 0, so the new array starts unlocked.
  auto* a = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!a) return nullptr;
  // An empty vector still gets one byte, so a null pvData can only mean that the allocation
  // failed.
  a->pvData = std::calloc(elements ? elements : 1, 1);
  if (!a->pvData) {
    std::free(a);
    return nullptr;
  }
  a->cDims = 1;
  a->fFeatures = FADF_HAVEVARTYPE;
  a->cbElements = 1;
  a->rgsabound[0] = {elements, lowerBound};
  return a;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  // Dimensions are numbered from 1, and rgsabound[0] is the single one served.
  if (dim != 1 || array->cDims != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim != 1 || array->cDims != 1) return DISP_E_BADINDEX;
  // An empty array answers lower - 1, as on Windows.
  *bound = static_cast<LONG>(static_cast<long long>(array->rgsabound[0].lLbound) +
                             array->rgsabound[0].cElements - 1);
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  // Locks nest: each successful call needs its own SafeArrayUnaccessData, and SafeArrayDestroy
  // refuses the array until the count is back at 0.
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  // An unmatched call is refused, as the decrement would otherwise wrap an unsigned count and
  // leave the array locked.
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  // Destroying null succeeds, so cleanup code may call this without a check.
  if (!array) return S_OK;
  if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  // A null source is a successful copy of nothing: S_OK with *copy left null.
  if (!array) return S_OK;
  if (!IsByteVector(array)) return E_INVALIDARG;
  // The copy keeps the lower bound, so the same indices reach the same bytes; the locks of the
  // source are not carried over.
  SAFEARRAY* c = SafeArrayCreateVector(VT_UI1, array->rgsabound[0].lLbound, array->rgsabound[0].cElements);
  if (!c) return E_OUTOFMEMORY;
  std::memcpy(c->pvData, array->pvData, array->rgsabound[0].cElements);
  *copy = c;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* value) {
  if (!IsByteVector(array) || !index || !value) return E_INVALIDARG;
  // The index counts from the lower bound: in a vector that starts at 5, index 7 reads the byte at
  // offset 2.
  const long long offset = OffsetOf(array, *index);
  if (offset < 0) return DISP_E_BADINDEX;
  *static_cast<BYTE*>(value) = static_cast<BYTE*>(array->pvData)[offset];
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* index, void* value) {
  if (!IsByteVector(array) || !index || !value) return E_INVALIDARG;
  // Uses the same bounds rule as SafeArrayGetElement, so nothing is written for an index outside
  // the vector.
  const long long offset = OffsetOf(array, *index);
  if (offset < 0) return DISP_E_BADINDEX;
  static_cast<BYTE*>(array->pvData)[offset] = *static_cast<const BYTE*>(value);
  return S_OK;
}

}  // namespace plat
