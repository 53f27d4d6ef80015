#pragma once
// Byte blobs in VARIANTs (VT_ARRAY|VT_UI1), shared by the credit and line-up conversions.
#include <cstdint>
#include <span>
#include <vector>

#include "plat/com/oleauto.h"

namespace vlmimg::detail {

// A new one-dimensional byte array (lower bound 0) in *out; false, *out untouched, on failure.
bool BytesToVariant(std::span<const std::uint8_t> bytes, plat::VARIANT* out);

enum class VariantBlob { kEmpty, kBytes, kWrongType };
// VT_EMPTY and an array without elements are kEmpty; a byte array with elements is kBytes (copied
// into *bytes); other types and failing array calls are kWrongType.
VariantBlob VariantToBytes(const plat::VARIANT* value, std::vector<std::uint8_t>* bytes);

}  // namespace vlmimg::detail
