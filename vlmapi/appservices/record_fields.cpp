// Single-field reads and writes on an open catalog record.
#include "appservices/record_fields.h"

#include <cstdlib>
#include <cstring>

#include "plat/com/variant.h"

namespace vlmapi::detail {

// On any failure *value is left untouched, so the result has to be checked before it is used.
bool ReadFieldInt(tarvik::ICatalogRecord* record, plat::DWORD code, int index, int* value) {
  if (!record) return false;
  plat::Variant v;
  if (plat::FAILED(record->GetField(code, index, &v))) return false;
  if (plat::FAILED(v.ChangeType(plat::VT_I4))) return false;
  *value = v.lVal;
  return true;
}

bool ReadFieldText(tarvik::ICatalogRecord* record, plat::DWORD code, int index, std::string* text) {
  if (!record) return false;
  // The engine's records hand out their UTF-8 texts directly, without the trip through UTF-16.
  void* direct = nullptr;
  // A successful QueryInterface hands over a reference, which the Release below gives back on both
  // outcomes.
  if (plat::SUCCEEDED(record->QueryInterface(tarvik::IID_ICatalogRecordText, &direct)) && direct) {
    auto* reader = static_cast<tarvik::ICatalogRecordText*>(direct);
    const char* bytes = nullptr;
    plat::ULONG size = 0;
    // Compared with S_OK itself, so another success code such as S_FALSE also counts as not found.
    const bool found = reader->GetFieldUtf8(code, index, &bytes, &size) == plat::S_OK;
    // Copied by its size while the reader is still held; no terminating zero is needed.
    if (found) text->assign(bytes, size);
    reader->Release();
    // Once the record offers the text interface its answer is final: a miss here does not fall
    // back to the variant read below.
    return found;
  }
  plat::Variant v;
  if (plat::FAILED(record->GetField(code, index, &v))) return false;
  if (plat::FAILED(v.ChangeType(plat::VT_BSTR))) return false;
  *text = v.ToUtf8();
  return true;
}

bool ReadFieldStoredInt(tarvik::ICatalogRecord* record, plat::DWORD code, int index, int* value) {
  if (!record) return false;
  plat::Variant v;
  // The type is tested before lVal is read, since the variant's members share storage and lVal
  // means nothing for another type.
  if (plat::FAILED(record->GetField(code, index, &v)) || v.vt != plat::VT_I4) return false;
  *value = v.lVal;
  return true;
}

// A missing field, another type and an empty array all answer S_OK with length 0 and a null
// pointer, so callers have to look at the length as well as the result. The caller owns the
// returned block and releases it with free.
plat::HRESULT ReadFieldBytes(tarvik::ICatalogRecord* record, plat::DWORD code, int index, plat::UINT* length,
                             void** bytes) {
  if (!length || !bytes) return plat::E_POINTER;
  *length = 0;
  *bytes = nullptr;
  if (!record) return plat::S_OK;
  plat::Variant v;
  if (plat::FAILED(record->GetField(code, index, &v)) || v.vt != (plat::VT_ARRAY | plat::VT_UI1) || !v.parray)
    return plat::S_OK;
  plat::LONG lower = 0;
  plat::LONG upper = -1;
  if (plat::FAILED(plat::SafeArrayGetLBound(v.parray, 1, &lower)) ||
      plat::FAILED(plat::SafeArrayGetUBound(v.parray, 1, &upper)))
    return plat::S_OK;
  // Both bounds are inclusive: 0 and 9 give 10 bytes. The subtraction is done in 64 bits because
  // extreme bounds would overflow a LONG.
  const long long count = static_cast<long long>(upper) - lower + 1;
  if (count <= 0) return plat::S_OK;
  void* data = nullptr;
  if (plat::FAILED(plat::SafeArrayAccessData(v.parray, &data))) return plat::S_OK;
  void* copy = std::malloc(static_cast<std::size_t>(count));
  if (copy) std::memcpy(copy, data, static_cast<std::size_t>(count));
  // Ends the access before the allocation is judged, so the array is unlocked on the failure path
  // too.
  plat::SafeArrayUnaccessData(v.parray);
  // A value that cannot be copied is not passed off as an empty one.
  if (!copy) return plat::E_OUTOFMEMORY;
  *length = static_cast<plat::UINT>(count);
  *bytes = copy;
  return plat::S_OK;
}

plat::HRESULT WriteFieldInt(tarvik::ICatalogRecord* record, plat::DWORD code, int index, int value) {
  if (!record) return plat::E_POINTER;
  const plat::Variant v(static_cast<plat::LONG>(value));
  return record->SetField(code, index, &v);
}

plat::HRESULT WriteFieldText(tarvik::ICatalogRecord* record, plat::DWORD code, int index, const char* text) {
  if (!record) return plat::E_POINTER;
  // A null text is stored as an empty string; it does not remove the field.
  const plat::Variant v(text ? text : "");
  return record->SetField(code, index, &v);
}

plat::HRESULT WriteFieldBytes(tarvik::ICatalogRecord* record, plat::DWORD code, int index, int length,
                              const void* bytes) {
  if (!record) return plat::E_POINTER;
  if (length <= 0 || !bytes) {
    const plat::Variant empty;
    return record->SetField(code, index, &empty);
  }
  const plat::Variant v(std::span<const plat::BYTE>(static_cast<const plat::BYTE*>(bytes),
                                                    static_cast<std::size_t>(length)));
  return record->SetField(code, index, &v);
}

}  // namespace vlmapi::detail
