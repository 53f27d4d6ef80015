// The links list of an artist record and its archive form.
#include "vlmapi/links_list.h"

#include <exception>
#include <new>

#include "appservices/api_log.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/com/variant.h"

namespace vlmapi {

namespace {

// The smallest item of a version 256 archive: three empty strings of one length byte each. An
// item count beyond what the remaining bytes can hold is damage, found before anything is kept.
constexpr std::uint64_t kMinItemBytes = 3;

}  // namespace

// Works on a local list, so out gets either the whole list or, on an unknown version or damage, an
// empty one. A null out turns the call into a mere check.
bool ParseLinkList(std::span<const std::uint8_t> bytes, CLinkEntryArray* out) {
  CLinkEntryArray items;
  try {
    plat::MemoryFile file(bytes);
    plat::Archive ar(file, plat::Archive::Mode::kLoad);
    const std::uint32_t version = ar.ReadU32();
    if (version != kLinkListVersion256 && version != kLinkListVersion257) {
      qCDebug(lcApi) << "links list: unknown version" << version;
      if (out) out->clear();
      return false;
    }
    const std::uint32_t count = ar.ReadU32();
    // With 10 bytes left at most 3 items can follow, so a count of 4 ends in the handler below,
    // before reserve asks for any memory.
    if (count > file.Remaining() / kMinItemBytes) throw plat::ArchiveEofError("links list: item count beyond the data");
    items.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      LinkEntry item;
      item.name = ar.ReadString();
      item.url = ar.ReadString();
      item.description = ar.ReadString();
      // Version 256 items carry no number; value then keeps what LinkEntry starts with.
      if (version == kLinkListVersion257) item.value = ar.ReadU32();
      items.push_back(std::move(item));
    }
  } catch (const std::exception& e) {
    qCDebug(lcApi) << "links list: damaged:" << e.what();
    if (out) out->clear();
    return false;
  }
  if (out) *out = std::move(items);
  return true;
}

// The order of the writes has to match the reads in ParseLinkList. The version written is 257
// throughout, so a list read from a 256 archive changes form when it is stored again.
std::vector<std::uint8_t> SerializeLinkList(const CLinkEntryArray& items) {
  plat::MemoryFile file;
  plat::Archive ar(file, plat::Archive::Mode::kStore);
  ar.WriteU32(kLinkListVersion257);
  ar.WriteU32(static_cast<std::uint32_t>(items.size()));
  for (const LinkEntry& item : items) {
    ar.WriteString(item.name);
    ar.WriteString(item.url);
    ar.WriteString(item.description);
    ar.WriteU32(item.value);
  }
  return file.Detach();
}

// Returns the number of items. No record, no field, a wrong type, damage and an empty list all
// give 0, so the result alone does not tell them apart.
int ReadLinkList(CRecordRef* record, CLinkEntryArray* out) {
  try {
    // Cleared first, so that the early returns below leave an empty list and not old items.
    if (out) out->clear();
    if (!record || !record->record) return 0;
    plat::Variant value;
    if (plat::FAILED(record->record->GetField(kLinksFieldCode, 0, &value))) return 0;
    if (value.Type() != (plat::VT_ARRAY | plat::VT_UI1)) return 0;
    const std::vector<plat::BYTE> bytes = value.Bytes();
    if (bytes.empty()) return 0;
    CLinkEntryArray items;
    if (!ParseLinkList(bytes, &items)) return 0;
    // Counted before the move, after which items can no longer be relied on.
    const int count = static_cast<int>(items.size());
    if (out) *out = std::move(items);
    return count;
  } catch (const std::exception& e) {
    qCWarning(lcApi) << "links list: not read:" << e.what();
    if (out) out->clear();
    return 0;
  }
}

// A null list writes nothing, while an empty one is stored as an archive with a count of 0.
plat::BOOL WriteLinkList(CRecordRef* record, const CLinkEntryArray* items) {
  if (!record || !record->record || !items) return plat::FALSE;
  try {
    const plat::Variant value(std::span<const plat::BYTE>(SerializeLinkList(*items)));
    const plat::HRESULT hr = record->record->SetField(kLinksFieldCode, 0, &value);
    if (plat::FAILED(hr)) qCDebug(lcApi) << "links list: the record refused the write" << Qt::hex << hr;
    return plat::TRUE;
  } catch (const std::exception& e) {
    qCWarning(lcApi) << "links list: not written:" << e.what();
    return plat::FALSE;
  }
}

}  // namespace vlmapi
