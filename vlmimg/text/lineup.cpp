// Line-up lists and their blob and VARIANT forms.
#include "vlmimg/lineup.h"

#include <exception>

#include "blob_variant.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"

namespace vlmimg {

using namespace plat;

namespace {

// The smallest row: three empty strings of one length byte each.
constexpr std::uint64_t kMinRow = 3;

// Rows without a name are left out, and the count written ahead of the rows leaves them out too.
std::vector<std::uint8_t> LineupToBlob(const CLineupArray& lineup) {
  MemoryFile file;
  Archive ar(file, Archive::Mode::kStore);
  std::uint32_t named = 0;
  for (const LineupEntry& row : lineup) named += row.name.empty() ? 0 : 1;
  ar.WriteU32(kLineupBlobVersion);
  ar.WriteU32(0);
  ar.WriteU32(0);
  ar.WriteU32(named);
  for (const LineupEntry& row : lineup) {
    if (row.name.empty()) continue;
    ar.WriteString(row.name);
    ar.WriteString(row.role);
    ar.WriteString(row.period);
  }
  return file.Detach();
}

// Reads the header and, with a list, the rows. False when the blob breaks the layout.
bool ReadLineup(Archive& ar, CLineupArray* lineup, bool* hasRows) {
  if (ar.ReadU32() != kLineupBlobVersion) return false;
  ar.ReadU32();
  ar.ReadU32();
  const std::uint32_t count = ar.ReadU32();
  *hasRows = count != 0;
  // Without a list the caller just wants to know whether there are rows, so the header is enough.
  if (!lineup) return true;
  // Checked before the allocation: 9 bytes left allow at most three rows.
  if (count > ar.Stream().Remaining() / kMinRow) return false;
  lineup->assign(count, LineupEntry());
  std::size_t kept = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // A nameless row leaves kept as it is, so the next row overwrites it and the final resize
    // drops any leftover slots.
    LineupEntry& row = (*lineup)[kept];
    row.name = ar.ReadString();
    row.role = ar.ReadString();
    row.period = ar.ReadString();
    if (!row.name.empty()) ++kept;
  }
  lineup->resize(kept);
  return true;
}

// With a list, the result tells whether the bytes could be read; without one, whether the header
// counts any rows. Empty bytes are a valid empty list, but they have no rows to report.
BOOL BlobToLineup(const std::vector<std::uint8_t>& bytes, CLineupArray* lineup) {
  if (bytes.empty()) {
    if (!lineup) return 0;
    lineup->clear();
    return 1;
  }
  try {
    MemoryFile file{std::span<const std::uint8_t>(bytes)};
    Archive ar(file, Archive::Mode::kLoad);
    bool hasRows = false;
    if (ReadLineup(ar, lineup, &hasRows)) return lineup ? 1 : (hasRows ? 1 : 0);
  } catch (const std::exception&) {
  }
  // Rows read before the failure are dropped.
  if (lineup) lineup->clear();
  return 0;
}

}  // namespace

BOOL LineupToVariant(const CLineupArray* lineup, VARIANT* out) {
  if (!lineup || !out) return 0;
  try {
    return detail::BytesToVariant(LineupToBlob(*lineup), out) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// The list may be null to ask whether the value holds rows. A wrong type leaves a given list
// untouched, while a damaged blob empties it.
BOOL VariantToLineup(const VARIANT* value, CLineupArray* lineup) {
  std::vector<std::uint8_t> bytes;
  switch (detail::VariantToBytes(value, &bytes)) {
    case detail::VariantBlob::kEmpty:
      if (!lineup) return 0;
      lineup->clear();
      return 1;
    case detail::VariantBlob::kBytes:
      return BlobToLineup(bytes, lineup);
    case detail::VariantBlob::kWrongType:
      break;
  }
  return 0;
}

}  // namespace vlmimg
