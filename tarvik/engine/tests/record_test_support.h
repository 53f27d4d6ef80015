#pragma once
// Shared pieces of the record tests: the English language library in the resource chain, its
// strings read from their source file (the oracle for texts the record shows), hand-written
// little-endian bytes, and short forms of field reads and writes.
#include <cstdint>
#include <string>
#include <vector>

#include "catalog_record.h"
#include "plat/bytes.h"
#include "plat/com/variant.h"

namespace tarvik::testing {

using namespace plat;  // the Win32 names (S_OK, HRESULT ...) read as they do in the engine

using Bytes = std::vector<std::uint8_t>;

// The text of a string id in nls/en/strings.txt ("" when it has none).
std::string EnglishString(unsigned id);

// Little-endian numbers go in with AppendLe16 / AppendLe32 (plat/bytes.h). The short archive
// string form (length below 255):
void PutStr(Bytes& b, const std::string& s);

struct Read {
  HRESULT hr;
  plat::Variant value;
  std::string Text() const { return value.ToUtf8(); }
};
Read GetValue(CCatalogRecord& record, std::uint32_t code, int index, std::uint32_t flags = 0);
// ICatalogRecord::SetField with a number, a text or bytes.
HRESULT SetNumber(CCatalogRecord& record, std::uint32_t code, int index, std::int32_t value);
HRESULT SetText(CCatalogRecord& record, std::uint32_t code, int index, const std::string& value);
HRESULT SetBytes(CCatalogRecord& record, std::uint32_t code, int index, const Bytes& value);
// SetFieldValue with the extended code, for fields that SetField refuses (per-person texts).
void StoreText(CCatalogRecord& record, std::uint32_t code, int index, const std::string& value);
void StoreNumber(CCatalogRecord& record, std::uint32_t code, int index, std::int32_t value);

Bytes SerializeRecord(CCatalogRecord& record);
// Loads bytes into the record; rethrows archive errors.
void LoadRecord(CCatalogRecord& record, const Bytes& bytes);

}  // namespace tarvik::testing
