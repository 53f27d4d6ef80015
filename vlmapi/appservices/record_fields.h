#pragma once
// Single-field reads and writes on an open catalog record, shared by the accessors, the record
// reference and the passes over whole catalogs. Reads report whether a value was found and
// converted; nothing here throws except std::bad_alloc.
#include <string>

#include "plat/types.h"
#include "tarvik/catalog.h"

namespace vlmapi::detail {

// The field converted to a 32-bit integer (text that reads as a number gives that number).
bool ReadFieldInt(tarvik::ICatalogRecord* record, plat::DWORD code, int index, int* value);
// The field converted to text (a number gives its decimal text); false for bytes.
bool ReadFieldText(tarvik::ICatalogRecord* record, plat::DWORD code, int index, std::string* text);
// A VT_I4 value as it is stored, without conversion; false for any other type.
bool ReadFieldStoredInt(tarvik::ICatalogRecord* record, plat::DWORD code, int index, int* value);
// A malloc'd copy of a byte field (see CSettingsRecord::GetNamedBinary).
plat::HRESULT ReadFieldBytes(tarvik::ICatalogRecord* record, plat::DWORD code, int index, plat::UINT* length,
                             void** bytes);

plat::HRESULT WriteFieldInt(tarvik::ICatalogRecord* record, plat::DWORD code, int index, int value);
plat::HRESULT WriteFieldText(tarvik::ICatalogRecord* record, plat::DWORD code, int index, const char* text);
// A length of 0 or less passes an empty value, which the record refuses with E_INVALIDARG.
plat::HRESULT WriteFieldBytes(tarvik::ICatalogRecord* record, plat::DWORD code, int index, int length,
                              const void* bytes);

}  // namespace vlmapi::detail
