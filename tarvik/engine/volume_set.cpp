// Multi-disc sets: the albums that share a disc's set key, in disc order.
#include <algorithm>
#include <memory>
#include <mutex>

#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/field_index.h"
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

using NameEntries = CTKDatabase::Impl::IndexState::NameLookup::Entries;

// The name lookup of the Artist index answer last looked up by name, for the objects of the
// process that share that answer (each page request has an object of its own).
struct SharedNameLookup {
  std::mutex mutex;
  std::weak_ptr<const CFieldIndex> index;
  std::shared_ptr<const NameEntries> entries;
};

SharedNameLookup& ProcessNameLookup() {
  static SharedNameLookup* shared = new SharedNameLookup;  // used by objects released at exit
  return *shared;
}

std::shared_ptr<const NameEntries> MakeNameEntries(const CFieldIndex& index) {
  auto made = std::make_shared<NameEntries>();
  const std::vector<FieldIndexEntry>& entries = index.Entries();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    std::string text;
    VariantToFieldText(kFieldArtist, entries[k].value, text);
    (*made)[FoldCaseUtf8(text)].push_back(k);
  }
  return made;
}

// The lookup of `index`: the one the process made for the same answer, else made now and offered.
std::shared_ptr<const NameEntries> NameEntriesOf(const std::shared_ptr<const CFieldIndex>& index) {
  SharedNameLookup& shared = ProcessNameLookup();
  {
    std::lock_guard<std::mutex> hold(shared.mutex);
    if (shared.index.lock() == index) return shared.entries;
  }
  std::shared_ptr<const NameEntries> made = MakeNameEntries(*index);
  std::shared_ptr<const NameEntries> old;  // let go of outside the lock
  std::lock_guard<std::mutex> hold(shared.mutex);
  old = std::move(shared.entries);
  shared.index = index;
  shared.entries = made;
  return made;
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

// The records that share an artist name with the disc, in the order of the Artist index (its
// values, then the ids of each): the index answers from its stream, so no record is read here,
// and its values are looked up by their folded text instead of compared one by one. When the
// index cannot be had (another query of this object is running) there are none.
void CTKDatabase::CollectSetCandidates(const std::vector<std::string>& artists, std::vector<std::uint32_t>* ids) {
  const std::shared_ptr<const CFieldIndex> index = CurrentFieldIndex(kFieldArtist, 0);
  if (!index) return;
  Impl::IndexState::NameLookup& lookup = impl_->index.artistNames;
  if (lookup.index != index || !lookup.entries) {
    lookup.entries = NameEntriesOf(index);
    lookup.index = index;
  }
  std::vector<std::size_t> matched;
  for (const std::string& artist : artists) {
    const auto at = lookup.entries->find(FoldCaseUtf8(artist));
    if (at != lookup.entries->end()) matched.insert(matched.end(), at->second.begin(), at->second.end());
  }
  std::sort(matched.begin(), matched.end());
  matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
  for (std::size_t k : matched) {
    const std::vector<std::uint32_t>& list = index->Entries()[k].ids;
    ids->insert(ids->end(), list.begin(), list.end());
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
  const int setSize = reader.GetInt(kFieldTotalInSet, 0, 0);
  if (setSize <= 1) {
    members.push_back({discId, 0, 0});
  } else {
    // Discs of a set share the whole key text and the set size, as the pages group them (a key
    // with a Format leaves the size out, and a single disc of the same name is no set's volume).
    // The text's 32-bit hash only spares comparing the texts of discs that cannot match, since
    // unrelated albums may hash alike.
    const std::string keyText = VolumeSetKeyText(reader);
    const std::uint32_t key = HashFieldName(keyText);
    members.push_back({discId, key, reader.GetInt(kFieldNumInSet, 0, 0)});
    std::vector<std::uint32_t> candidates;
    CollectSetCandidates(CollectArtistNames(disc.Get()), &candidates);
    Impl::IndexState::SetKeys& known = impl_->index.setKeys;
    if (known.sequence != impl_->header.sequence) {
      known.members.clear();
      known.sequence = impl_->header.sequence;
    }
    for (std::uint32_t id : candidates) {
      if (std::any_of(members.begin(), members.end(), [id](const VolumeSetMember& m) { return m.discId == id; }))
        continue;
      // A caller that wants the records gets them loaded; otherwise what an earlier set found out
      // about this record still holds.
      const auto seen = records ? known.members.end() : known.members.find(id);
      if (seen != known.members.end()) {
        if (seen->second.SameSet(key, setSize, keyText)) members.push_back({id, key, seen->second.number});
        continue;
      }
      ComPtr<ICatalogRecord> sibling;
      if (FAILED(LoadRecord(id, sibling.ReleaseAndGetAddressOf()))) continue;
      const CFieldReader siblingReader(sibling.Get());
      Impl::IndexState::SetKeys::Member& noted = known.members[id];
      noted.text = VolumeSetKeyText(siblingReader);
      noted.key = HashFieldName(noted.text);
      noted.size = siblingReader.GetInt(kFieldTotalInSet, 0, 0);
      noted.number = siblingReader.GetInt(kFieldNumInSet, 0, 0);
      if (!noted.SameSet(key, setSize, keyText)) continue;
      const int number = noted.number;
      if (records) {
        sibling->AddRef();
        (*records)[id] = sibling.Get();
      }
      members.push_back({id, key, number});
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
