// Credits and credit lists, and their blob and VARIANT forms.
#include "vlmimg/credits.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "blob_variant.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"

namespace vlmimg {

using namespace plat;

namespace {

// The smallest credit record: an empty name (1), the role id (4) and the track mode (1).
constexpr std::uint64_t kMinCreditRecord = 6;
constexpr std::uint8_t kModeAllTracks = 0;
constexpr std::uint8_t kModeNoTracks = 1;
constexpr std::uint8_t kModeTrackList = 2;

// A custom role is stored just for role 0, directly after the id. ReadCredit branches on the same
// test, so the two must change together.
void WriteCredit(Archive& ar, const CCredit& credit) {
  ar.WriteString(credit.name);
  ar.WriteI32(credit.role);
  if (credit.role == 0) ar.WriteString(credit.customRole);
  if (credit.tracks.empty()) {
    ar.WriteU8(credit.allTracks ? kModeAllTracks : kModeNoTracks);
    return;
  }
  // The count is a signed 16-bit number in the layout; a longer list could not be read back.
  if (credit.tracks.size() > 0x7FFF) throw ArchiveError(ArchiveError::Cause::kBadLength, "track list too long");
  ar.WriteU8(kModeTrackList);
  ar.WriteI16(static_cast<std::int16_t>(credit.tracks.size()));
  for (WORD track : credit.tracks) ar.WriteU16(track);
}

// Reads one record into `credit`; false when the record breaks the layout.
bool ReadCredit(Archive& ar, CCredit& credit) {
  // Every field is overwritten here, since ReadCredits may pass a slot that still holds a nameless
  // record.
  credit.name = ar.ReadString();
  credit.role = ar.ReadI32();
  credit.customRole = credit.role == 0 ? ar.ReadString() : std::string();
  credit.tracks.clear();
  const std::uint8_t mode = ar.ReadU8();
  if (mode > kModeTrackList) return false;
  // With a track list the flag is not stored; it keeps a new credit's TRUE.
  credit.allTracks = mode == kModeNoTracks ? 0 : 1;
  if (mode != kModeTrackList) return true;
  const std::int16_t count = ar.ReadI16();
  // The size check comes before the resize, so a count of 0x7000 with two bytes left fails without
  // allocating. A count of 0 is refused because an empty list has modes of its own.
  if (count < 1 || ar.Stream().Remaining() < static_cast<std::uint64_t>(count) * 2) return false;
  credit.tracks.resize(static_cast<std::size_t>(count));
  for (WORD& track : credit.tracks) track = ar.ReadU16();
  return true;
}

// On false or an exception the list may hold half-read records; BlobToCredits clears it.
bool ReadCredits(Archive& ar, CCreditArray& credits) {
  if (ar.ReadU32() != kCreditBlobVersion) return false;
  ar.ReadU32();
  ar.ReadU32();
  const std::int32_t count = ar.ReadI32();
  // The count is bounded by the bytes left before anything is allocated: 60 bytes allow at most 10
  // records.
  if (count < 0 || static_cast<std::uint64_t>(count) > ar.Stream().Remaining() / kMinCreditRecord) return false;
  credits.assign(static_cast<std::size_t>(count), CCredit());
  std::size_t kept = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // Records are read into the next free slot, and a nameless one is overwritten by its
    // successor. With the names "", "B", "" slot 0 ends as "B", kept is 1, and the resize drops
    // the rest.
    if (!ReadCredit(ar, credits[kept])) return false;
    if (credits[kept].HasName()) ++kept;
  }
  credits.resize(kept);
  return true;
}

std::vector<std::uint8_t> WriteBlob(const CCreditArray& credits) {
  MemoryFile file;
  Archive ar(file, Archive::Mode::kStore);
  std::uint32_t named = 0;
  // The count stands before the records, so the named credits are counted first, with the same
  // HasName test as the writing loop.
  for (const CCredit& credit : credits) named += credit.HasName() ? 1 : 0;
  ar.WriteU32(kCreditBlobVersion);
  ar.WriteU32(0);
  ar.WriteU32(0);
  ar.WriteU32(named);
  for (const CCredit& credit : credits)
    if (credit.HasName()) WriteCredit(ar, credit);
  return file.Detach();
}

// The named credits of a list, in order.
std::vector<const CCredit*> Named(const CCreditArray& credits) {
  // The pointers lead into the caller's list and hold only while it is unchanged.
  std::vector<const CCredit*> named;
  for (const CCredit& credit : credits)
    if (credit.HasName()) named.push_back(&credit);
  return named;
}

}  // namespace

void CCredit::SetRole(const char* text) {
  customRole.clear();
  role = 0;
  if (!text || !*text) return;
  // The match is exact, case included, and the lowest matching id wins. Any other text stays as a
  // custom role under role 0.
  for (int id = 1; id <= kRoleCount; ++id) {
    if (std::strcmp(GetRoleName(id), text) == 0) {
      role = id;
      return;
    }
  }
  customRole = text;
}

// Tracks and allTracks are left out; a caller that cares about them must compare them itself.
BOOL CCredit::operator==(const CCredit& other) const {
  return name == other.name && role == other.role && customRole == other.customRole ? 1 : 0;
}

int CCreditArray::Find(const CCredit& credit) const {
  for (std::size_t i = 0; i < size(); ++i)
    if ((*this)[i] == credit) return static_cast<int>(i);
  return -1;
}

// The block comes from malloc, so the caller releases it with free. Both outputs are set only on
// success; a track list too long for the layout gives 0.
BOOL CreditsToBlob(const CCreditArray* credits, void** data, int* length) {
  if (!credits || !data || !length) return 0;
  try {
    const std::vector<std::uint8_t> bytes = WriteBlob(*credits);
    if (bytes.size() > 0x7FFFFFFF) return 0;
    void* block = std::malloc(bytes.size());
    if (!block) return 0;
    std::memcpy(block, bytes.data(), bytes.size());
    *data = block;
    *length = static_cast<int>(bytes.size());
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

BOOL BlobToCredits(const void* data, int length, CCreditArray* credits) {
  if (!credits) return 0;
  // Clearing first means that each failure below leaves an empty list. Length 0 counts as success,
  // even with null data.
  credits->clear();
  if (length == 0) return 1;
  if (!data || length < 0) return 0;
  try {
    MemoryFile file(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length));
    Archive ar(file, Archive::Mode::kLoad);
    if (ReadCredits(ar, *credits)) return 1;
  } catch (const std::exception&) {
  }
  credits->clear();
  return 0;
}

BOOL CreditsToVariant(const CCreditArray* credits, VARIANT* out) {
  if (!credits || !out) return 0;
  try {
    return detail::BytesToVariant(WriteBlob(*credits), out) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// A wrong type returns 0 and leaves the list alone, whereas a damaged blob returns 0 and empties
// it.
BOOL VariantToCredits(const VARIANT* value, CCreditArray* credits) {
  if (!credits) return 0;
  std::vector<std::uint8_t> bytes;
  switch (detail::VariantToBytes(value, &bytes)) {
    case detail::VariantBlob::kEmpty:
      credits->clear();
      return 1;
    case detail::VariantBlob::kBytes:
      return BlobToCredits(bytes.data(), static_cast<int>(bytes.size()), credits);
    case detail::VariantBlob::kWrongType:
      break;
  }
  return 0;
}

// Two null lists are equal, but null and an empty list are not. Nameless credits are skipped and
// order counts. A track list on either side makes the result 0, even when both sides hold the same
// tracks.
BOOL CreditListsEqual(const CCreditArray* a, const CCreditArray* b) {
  if (!a || !b) return a == b ? 1 : 0;
  const std::vector<const CCredit*> left = Named(*a), right = Named(*b);
  if (left.size() != right.size()) return 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!(*left[i] == *right[i]) || !left[i]->tracks.empty() || !right[i]->tracks.empty()) return 0;
  }
  return 1;
}

}  // namespace vlmimg
