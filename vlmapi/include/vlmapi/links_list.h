#pragma once
// The links list of an artist record (field 0x316451F7, a byte value): an archive of version
// 256 or 257 — the item count, then per item name, URL and description (archive strings) and,
// from version 257, a 32-bit value. Writers always write version 257.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

inline constexpr plat::DWORD kLinksFieldCode = 0x316451F7;
inline constexpr std::uint32_t kLinkListVersion256 = 256;
inline constexpr std::uint32_t kLinkListVersion257 = 257;

struct LinkEntry {
  std::string url;
  std::string description;
  std::string name;
  plat::DWORD value = 0;  // 0 when read from version 256
  bool operator==(const LinkEntry&) const = default;
};
using CLinkEntryArray = std::vector<LinkEntry>;

// Reads the record's links into `out` (emptied first; may be null) and answers the item count.
// An absent or empty value gives 0; so does a damaged one (an unknown version, data too short),
// and then `out` stays empty: a damaged list yields no items at all.
VLMAPI_API int ReadLinkList(CRecordRef* record, CLinkEntryArray* out);
// Writes the items as version 257; FALSE when there is no record or the value cannot be built.
// The record's answer to the write is not reported.
VLMAPI_API plat::BOOL WriteLinkList(CRecordRef* record, const CLinkEntryArray* items);

// The archive itself. Parse answers false (and leaves *out empty) for a damaged archive.
VLMAPI_API bool ParseLinkList(std::span<const std::uint8_t> bytes, CLinkEntryArray* out);
VLMAPI_API std::vector<std::uint8_t> SerializeLinkList(const CLinkEntryArray& items);

}  // namespace vlmapi
