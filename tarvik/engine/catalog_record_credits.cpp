// Credit views of single-person fields and the merge of per-person fields into the credit lists.
#include <algorithm>
#include <new>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog_record.h"
#include "field_codes.h"
#include "field_reader.h"
#include "plat/com/vlm_codes.h"
#include "record_variant.h"
#include "vlmimg/credits.h"

namespace tarvik {

using namespace plat;

namespace {

std::uint32_t TrackCode(std::uint32_t code, int track) { return ExtendFieldCode(code, static_cast<std::uint32_t>(track)); }

const std::string* NonEmptyText(const FieldEntry* entry) {
  const std::string* text = entry ? entry->Text() : nullptr;
  return text && !text->empty() ? text : nullptr;
}

void AddName(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

vlmimg::CCreditArray StoredCredits(const FieldEntry* entry) {
  vlmimg::CCreditArray credits;
  const FieldBytes* blob = entry ? entry->Blob() : nullptr;
  if (blob) vlmimg::BlobToCredits(blob->data(), static_cast<int>(blob->size()), &credits);
  return credits;
}

// Adds the 0-based track to the credit: a credit bound to no track gets it (unless it covers all
// tracks already); one that would then hold every track becomes an all-tracks credit.
void AddTrack(vlmimg::CCredit& credit, int track, int trackCount) {
  if (credit.tracks.empty()) {
    if (!credit.allTracks) credit.tracks.push_back(static_cast<WORD>(track));
    return;
  }
  if (std::find(credit.tracks.begin(), credit.tracks.end(), track) != credit.tracks.end()) return;
  if (static_cast<int>(credit.tracks.size()) == trackCount - 1) {
    credit.tracks.clear();
    credit.allTracks = 1;
  } else {
    credit.tracks.push_back(static_cast<WORD>(track));
  }
}

}  // namespace

HRESULT CCatalogRecord::ReadCreditView(std::uint32_t code, int index, VARIANT* out) {
  std::uint32_t listCode = 0;
  int role = 0;
  FindCreditMapping(code, &listCode, &role);
  std::vector<std::string> names;
  if (index > 0) {
    if (const std::string* text = NonEmptyText(fields_.Find(TrackCode(code, index)))) AddName(names, *text);
  } else {
    const int tracks = TrackCount();
    for (int j = 1; j <= tracks; ++j)
      if (const std::string* text = NonEmptyText(fields_.Find(TrackCode(code, j)))) AddName(names, *text);
  }
  for (const vlmimg::CCredit& credit : StoredCredits(fields_.Find(listCode))) {
    if (credit.role != role) continue;
    if (index == 0 || CreditCoversTrack(credit, index - 1, 1)) AddName(names, credit.name);
  }
  if (names.empty()) return VLM_E_NO_VALUE;
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : "/") + name;
  return PutText(out, joined);
}

bool CCatalogRecord::MergeCredits(std::uint32_t listCode, const FieldBytes* stored, FieldBytes* merged) const {
  // Only the lists that single persons map to have anything to merge; the others are asked often
  // (every credit list of every album a document writes) and need no walk over the tracks.
  const auto rows = CreditMappings();
  if (std::none_of(rows.begin(), rows.end(), [&](const CreditMappingRow& row) { return row.listCode == listCode; }))
    return false;
  vlmimg::CCreditArray credits;
  if (stored) vlmimg::BlobToCredits(stored->data(), static_cast<int>(stored->size()), &credits);
  const int tracks = TrackCount();
  bool found = false;
  for (int j = 1; j <= tracks; ++j) {
    for (const CreditMappingRow& row : CreditMappings()) {
      if (row.listCode != listCode) continue;
      const std::string* name = NonEmptyText(fields_.Find(TrackCode(row.personCode, j)));
      if (!name) continue;
      found = true;
      vlmimg::CCredit person;
      person.name = *name;
      person.role = row.role;
      // A person met on a track starts bound to no track, so the merge binds it to that one.
      person.allTracks = 0;
      int at = credits.Find(person);
      if (at < 0) {
        credits.push_back(person);
        at = static_cast<int>(credits.size()) - 1;
      }
      AddTrack(credits[at], j - 1, tracks);
    }
  }
  if (!found) return false;
  void* data = nullptr;
  int length = 0;
  if (!vlmimg::CreditsToBlob(&credits, &data, &length)) throw std::bad_alloc();
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  merged->assign(bytes, bytes + length);
  std::free(data);
  return true;
}

void CCatalogRecord::DropPersonFields(std::uint32_t listCode) {
  const int tracks = TrackCount();
  if (tracks == 0) return;
  for (const CreditMappingRow& row : CreditMappings()) {
    if (row.listCode != listCode) continue;
    for (int i = 1; i <= tracks + 4; ++i) fields_.Remove(TrackCode(row.personCode, i));
  }
}

}  // namespace tarvik
