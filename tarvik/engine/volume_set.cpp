// Multi-disc sets: the albums that share a disc's set key, in disc order.
#include <algorithm>

#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/field_reader.h"
#include "engine/storage_lock.h"
#include "engine/thumbnail_cache.h"
#include "engine/tk_database_state.h"
#include "engine/volume_set.h"
#include "plat/com/com_ptr.h"
#include "plat/com/oleauto.h"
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

bool NamesOneOf(const std::vector<std::string>& names, const std::string& text) {
  for (const std::string& name : names)
    if (EqualsNoCase(name, text)) return true;
  return false;
}

// The answer of one distinct-value query, freed whole when it goes.
struct DistinctAnswer {
  int count = 0;
  VARIANT* values = nullptr;
  DWORD** idLists = nullptr;
  ~DistinctAnswer() {
    for (int i = 0; i < count; ++i) {
      if (values) VariantClear(&values[i]);
      if (idLists) CoTaskMemFree(idLists[i]);
    }
    CoTaskMemFree(values);
    CoTaskMemFree(idLists);
  }
};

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

// The records that share an artist name with the disc, in the order of the Artist index (its
// values, then the ids of each): the index answers from its stream, so no record is read here.
// A failed query (another query of this object is running) finds none.
void CTKDatabase::CollectSetCandidates(const std::vector<std::string>& artists, std::vector<std::uint32_t>* ids) {
  const DWORD code = kFieldArtist;
  DistinctAnswer answer;
  if (FAILED(QueryDistinctValues(1, nullptr, &code, &answer.count, &answer.values, &answer.idLists, nullptr))) {
    answer.count = 0;
    return;
  }
  for (int i = 0; i < answer.count; ++i) {
    std::string text;
    VariantToFieldText(kFieldArtist, answer.values[i], text);
    if (!NamesOneOf(artists, text)) continue;
    for (const DWORD* id = answer.idLists[i]; *id != 0; ++id) ids->push_back(*id);
  }
}

HRESULT CTKDatabase::GetVolumeSet(std::uint32_t discId, std::uint32_t* count, std::uint32_t** ids,
                                  std::map<std::uint32_t, ICatalogRecord*>* records) {
  if (!count || !ids) return E_INVALIDARG;
  *count = 0;
  *ids = nullptr;
  // One lock for the whole answer: the disc, the index query and every candidate share one
  // opening of the catalog file instead of opening it once each.
  const StorageLock lock = StorageLock::ForRead(*this);
  if (!lock.Held()) return lock.Result();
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
