#pragma once
// Whole-stream reads and writes over compound-file streams (catalog streams are small enough to be
// handled in one piece). Storages and streams are owned through plat::ComPtr.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plat/com/com_ptr.h"
#include "plat/storage/storage.h"

namespace tarvik {

// Reads the stream from its current position to its end, at most `limit` bytes (more is an
// error: STG_E_DOCFILECORRUPT). Memory grows with the bytes that actually arrive.
plat::HRESULT ReadToEnd(plat::IStream* stream, std::vector<std::uint8_t>* out,
                        std::uint64_t limit = 1ull << 31);
// Reads up to `count` bytes into buffer; *got receives how many arrived.
plat::HRESULT ReadUpTo(plat::IStream* stream, void* buffer, plat::ULONG count, plat::ULONG* got);
// Writes all bytes at the current position; a short write is STG_E_WRITEFAULT.
plat::HRESULT WriteAll(plat::IStream* stream, std::span<const std::uint8_t> bytes);
// Writes the bytes from the start and cuts the stream after them.
plat::HRESULT ReplaceContents(plat::IStream* stream, std::span<const std::uint8_t> bytes);

// Element names are UTF-16 in the compound file.
inline const plat::WCHAR* W(const std::u16string& s) { return s.c_str(); }

}  // namespace tarvik
