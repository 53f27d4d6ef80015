/*
 * Copies record entries into VARIANTs, or reads them as plain text or numbers. Setters that
 * allocate touch *out only after success, so a failed call leaves it unchanged; afterwards the
 * VARIANT owns the string or array.
 */
#include "record_variant.h"

#include <cstring>

#include "plat/com/bstr.h"

namespace tarvik {

using namespace plat;

HRESULT PutText(VARIANT* out, std::string_view text) {
  BSTR s = SysAllocStringUtf8(text);
  if (!s) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = s;
  return S_OK;
}

void PutNumber(VARIANT* out, std::int32_t number) {
  out->vt = VT_I4;
  out->lVal = number;
}

HRESULT PutBlob(VARIANT* out, const FieldBytes& bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) return E_OUTOFMEMORY;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return E_OUTOFMEMORY;
  }
  // An empty vector's data() may be null, which memcpy must not get even for zero bytes.
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  // Drops the access lock; a locked array cannot be destroyed, so VariantClear would fail.
  SafeArrayUnaccessData(array);
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return S_OK;
}

HRESULT PutEntry(VARIANT* out, const FieldEntry& entry) {
  if (const auto* n = entry.Number()) {
    PutNumber(out, *n);
    return S_OK;
  }
  if (const auto* s = entry.Text()) return PutText(out, *s);
  // Neither number nor text means blob here; the pointer is dereferenced unchecked.
  return PutBlob(out, *entry.Blob());
}

std::string EntryText(const FieldEntry* entry) {
  if (!entry) return {};
  if (const auto* n = entry->Number()) return std::to_string(*n);
  if (const auto* s = entry->Text()) return *s;
  return {};
}

std::int32_t EntryNumber(const FieldEntry* entry) {
  // Text is not parsed: a stored "42" gives 0.
  const std::int32_t* n = entry ? entry->Number() : nullptr;
  return n ? *n : 0;
}

}  // namespace tarvik
