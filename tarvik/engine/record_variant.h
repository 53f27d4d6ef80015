#pragma once
// Putting record values into VARIANTs and reading entries as text or number.
#include <string>
#include <string_view>

#include "field_store.h"
#include "plat/com/oleauto.h"

namespace tarvik {

// *out must be VT_EMPTY (or uninitialised); each sets it or fails with E_OUTOFMEMORY.
plat::HRESULT PutText(plat::VARIANT* out, std::string_view text);
void PutNumber(plat::VARIANT* out, std::int32_t number);
plat::HRESULT PutBlob(plat::VARIANT* out, const FieldBytes& bytes);
plat::HRESULT PutEntry(plat::VARIANT* out, const FieldEntry& entry);

// Any stored type as text (numbers in decimal, blobs as no text); an absent entry is "".
std::string EntryText(const FieldEntry* entry);
// A stored number; 0 when absent or not a number.
std::int32_t EntryNumber(const FieldEntry* entry);

}  // namespace tarvik
