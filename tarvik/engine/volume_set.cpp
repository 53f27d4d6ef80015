// Multi-disc sets: the albums that share a disc's set key, in disc order.
#include <algorithm>

#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/field_reader.h"
#include "engine/thumbnail_cache.h"
#include "engine/tk_database_state.h"
#include "engine/volume_set.h"
#include "plat/com/com_ptr.h"
#include "plat/text/compare.h"

namespace tarvik {

using namespace plat;

namespace {

constexpr std::uint32_t kFieldArtistsList = 0x403572B4;

struct VolumeSetMember {
  std::uint32_t discId;
  std::uint32_t key;
  int number;
};

struct CandidateScan {
  const std::vector<std::string>* artists;
  std::vector<std::uint32_t>* ids;
};

bool SharesAnArtist(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const std::string& x : a)
    for (const std::string& y : b)
      if (EqualsNoCase(x, y)) return true;
  return false;
}

}  // namespace

std::vector<std::string> CollectArtistNames(ICatalogRecord* record) {
  std::vector<std::string> names;
  CFieldReader reader(record);
  std::string list;
  reader.GetText(list, kFieldArtistsList, 0, "");
  if (list.empty()) {
    std::string artist;
    names.push_back(reader.GetText(artist, kFieldArtist, 0, ""));
    return names;
  }
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t bar = list.find('|', start);
    if (bar == std::string::npos) bar = list.size();
    std::string piece = list.substr(start, bar - start);
    if (!piece.empty() && piece[0] != '\t') names.push_back(piece.substr(0, piece.find('\t')));
    start = bar + 1;
  }
  return names;
}

// The records that share an artist name with the disc. The field indexes that answer this from
// the catalog's distinct values come with the next engine stage; until then every visible record
// is read once, on whatever thread the object lives.
void CTKDatabase::CollectSetCandidates(const std::vector<std::string>& artists, std::vector<std::uint32_t>* ids) {
  CandidateScan scan{&artists, ids};
  (void)EnumRecords(
      [](CCatalogRecord* record, std::uint32_t id, void* user) {
        auto* s = static_cast<CandidateScan*>(user);
        ICatalogRecord* face = record->Record();
        if (SharesAnArtist(*s->artists, CollectArtistNames(face))) s->ids->push_back(id);
      },
      &scan);
}

HRESULT CTKDatabase::GetVolumeSet(std::uint32_t discId, std::uint32_t* count, std::uint32_t** ids,
                                  std::map<std::uint32_t, ICatalogRecord*>* records) {
  if (!count || !ids) return E_INVALIDARG;
  *count = 0;
  *ids = nullptr;
  ComPtr<ICatalogRecord> disc;
  HRESULT hr = LoadRecord(discId, disc.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  if (records) {
    disc->AddRef();
    (*records)[discId] = disc.Get();
  }
  const CFieldReader reader(disc.Get());
  std::vector<VolumeSetMember> members;
  if (reader.GetInt(kFieldTotalInSet, 0, 0) <= 1) {
    members.push_back({discId, 0, 0});
  } else {
    const std::uint32_t key = HashVolumeSetKey(reader);
    members.push_back({discId, key, reader.GetInt(kFieldNumInSet, 0, 0)});
    std::vector<std::uint32_t> candidates;
    CollectSetCandidates(CollectArtistNames(disc.Get()), &candidates);
    for (std::uint32_t id : candidates) {
      if (std::any_of(members.begin(), members.end(), [id](const VolumeSetMember& m) { return m.discId == id; }))
        continue;
      ComPtr<ICatalogRecord> sibling;
      if (FAILED(LoadRecord(id, sibling.ReleaseAndGetAddressOf()))) continue;
      const CFieldReader siblingReader(sibling.Get());
      if (HashVolumeSetKey(siblingReader) != key) continue;
      if (records) {
        sibling->AddRef();
        (*records)[id] = sibling.Get();
      }
      members.push_back({id, key, siblingReader.GetInt(kFieldNumInSet, 0, 0)});
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const VolumeSetMember& a, const VolumeSetMember& b) { return a.number < b.number; });
  }
  std::vector<std::uint32_t> answer;
  for (const VolumeSetMember& m : members)
    if (m.number >= 0) answer.push_back(m.discId);
  auto* block = static_cast<std::uint32_t*>(CoTaskMemAlloc(std::max<std::size_t>(1, answer.size()) * 4));
  if (!block) return E_OUTOFMEMORY;
  std::copy(answer.begin(), answer.end(), block);
  *ids = block;
  *count = static_cast<std::uint32_t>(answer.size());
  return S_OK;
}

}  // namespace tarvik
