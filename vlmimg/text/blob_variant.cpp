/*
 * Packs bytes into a VARIANT as a one-dimensional VT_UI1 array and copies such an array back into
 * a vector. Both directions touch the elements only between SafeArrayAccessData and
 * SafeArrayUnaccessData. Packing hands the new array over to the VARIANT; unpacking leaves its
 * source as it was.
 */
#include "blob_variant.h"

#include <cstring>

namespace vlmimg::detail {

using namespace plat;

bool BytesToVariant(std::span<const std::uint8_t> bytes, VARIANT* out) {
  if (!out) return false;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) return false;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return false;
  }
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(array);
  // VariantInit frees nothing, so the caller must clear whatever *out owned beforehand.
  VariantInit(out);
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return true;
}

VariantBlob VariantToBytes(const VARIANT* value, std::vector<std::uint8_t>* bytes) {
  if (!value) return VariantBlob::kWrongType;
  if (value->vt == VT_EMPTY) return VariantBlob::kEmpty;
  if (value->vt != (VT_ARRAY | VT_UI1) || !value->parray) return VariantBlob::kWrongType;
  SAFEARRAY* array = value->parray;
  LONG lower = 0, upper = -1;
  if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return VariantBlob::kWrongType;
  // Counted in 64 bits because the bounds may span the whole LONG range. Bounds 0 and -1 give 0.
  const std::int64_t count = static_cast<std::int64_t>(upper) - lower + 1;
  if (count <= 0) return VariantBlob::kEmpty;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return VariantBlob::kWrongType;
  const auto* first = static_cast<const std::uint8_t*>(data);
  bytes->assign(first, first + count);
  SafeArrayUnaccessData(array);
  return VariantBlob::kBytes;
}

}  // namespace vlmimg::detail
