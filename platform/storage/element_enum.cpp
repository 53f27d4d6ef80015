/*
 * Walks a private list of element descriptions by index, giving each returned entry a newly
 * allocated name that the caller must free.
 */
#include "element_enum.h"

#include <new>

namespace plat::stg {

HRESULT ElementEnum::Next(ULONG celt, STATSTG* out, ULONG* fetched) {
  if (fetched) *fetched = 0;
  if (!out) return STG_E_INVALIDPOINTER;
  // Without a count the caller could not tell how many of several entries were filled.
  if (!fetched && celt != 1) return STG_E_INVALIDPARAMETER;
  ULONG n = 0;
  while (n < celt && next_ < items_.size()) {
    const Item& it = items_[next_];
    out[n] = it.stat;
    out[n].pwcsName = TaskMemName(it.name);
    if (!out[n].pwcsName) {
      // Names already allocated by this call are freed, as a failed call hands nothing over.
      for (ULONG k = 0; k < n; ++k) std::free(out[k].pwcsName);
      return STG_E_INSUFFICIENTMEMORY;
    }
    ++n;
    ++next_;
  }
  if (fetched) *fetched = n;
  return n == celt ? S_OK : S_FALSE;
}

HRESULT ElementEnum::Skip(ULONG celt) {
  // Limits the step to the end: with 5 items and next_ at 3, Skip(4) stops at 5 and returns
  // S_FALSE.
  const size_t left = items_.size() - next_;
  next_ += std::min<size_t>(celt, left);
  return celt <= left ? S_OK : S_FALSE;
}

HRESULT ElementEnum::Reset() {
  next_ = 0;
  return S_OK;
}

HRESULT ElementEnum::Clone(IEnumSTATSTG** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  auto* copy = new (std::nothrow) ElementEnum(items_);
  if (!copy) return STG_E_INSUFFICIENTMEMORY;
  copy->next_ = next_;
  *out = copy;
  return S_OK;
}

}  // namespace plat::stg
