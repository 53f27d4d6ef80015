#include "views/disc_collection.h"

#include <algorithm>
#include <tuple>

#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "plat/com/com_ptr.h"
#include "plat/com/oleauto.h"

namespace tarvik {

using plat::DWORD;

// One titled disc while the albums are formed; `order` breaks ties between equal set numbers.
// Discs of a set share their whole key text; the hash sorts them and tells most strangers apart,
// but unrelated albums may hash alike, so the text decides. A single disc keeps no text.
struct CDiscCollection::Note {
  std::uint32_t key;
  std::uint32_t id;
  std::uint32_t order;
  int number;
  int size;
  std::string keyText;
};

namespace {

// Missing or nonsensical set numbers count as 1; a number beyond the set sorts as its last disc.
int SetSize(const CFieldReader& reader) { return std::max(1, reader.GetInt(kFieldTotalInSet, 0, 1)); }

bool HasTitle(const CFieldReader& reader) {
  std::string title;
  return !reader.GetText(title, kFieldTitle, 0, "").empty();
}

// A value of the set-size index that can stand for a set of two or more discs.
bool MayNameASet(const plat::VARIANT& value) {
  if (value.vt == plat::VT_EMPTY) return false;
  if (value.vt == plat::VT_I4) return value.lVal >= 2;
  return true;  // a text: its discs are read and their size decided as Build decides it
}

// Sorts the notes into album order and answers where each album's run of notes ends: the discs
// of a set (equal key, text and size of 2 or more) run together by their number in the set.
template <typename Note>
std::vector<std::size_t> SortIntoAlbums(std::vector<Note>& notes) {
  std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    return std::tie(a.key, a.size, a.keyText, a.number, a.order) < std::tie(b.key, b.size, b.keyText, b.number, b.order);
  });
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < notes.size();) {
    std::size_t end = i + 1;
    if (notes[i].size >= 2)
      while (end < notes.size() && notes[end].key == notes[i].key && notes[end].size == notes[i].size &&
             notes[end].keyText == notes[i].keyText)
        ++end;
    ends.push_back(end);
    i = end;
  }
  return ends;
}

}  // namespace

CDiscCollection::CDiscCollection(CTKDatabase* database) : database_(database), idsPresent_(false), ownIds_(true) {}

CDiscCollection::CDiscCollection(CTKDatabase* database, const DWORD* ids, DWORD count)
    : database_(database), idsPresent_(true), ownIds_(false) {
  if (ids) discIds_.assign(ids, ids + count);
}

CDiscCollection::~CDiscCollection() { Reset(); }

void CDiscCollection::NoteDisc(const CFieldReader& reader, std::uint32_t id, std::uint32_t order,
                               std::vector<Note>* notes) const {
  if (!HasTitle(reader)) return;
  const int size = SetSize(reader);
  const int number = std::min(size, std::max(1, reader.GetInt(kFieldNumInSet, 0, 1)));
  std::string keyText = VolumeSetKeyText(reader);
  const std::uint32_t key = HashFieldName(keyText);
  if (size < 2) keyText.clear();
  notes->push_back({key, id, order, number, size, std::move(keyText)});
}

void CDiscCollection::Build() {
  if (built_) return;
  built_ = true;
  std::vector<Note> notes;
  if (idsPresent_) {
    notes.reserve(discIds_.size());
    for (std::size_t i = 0; i < discIds_.size(); ++i) {
      plat::ComPtr<ICatalogRecord> record;
      if (!database_) continue;
      const HRESULT hr = database_->LoadRecord(discIds_[i], record.ReleaseAndGetAddressOf());
      if (plat::FAILED(hr)) {
        unreadable_.push_back({discIds_[i], hr});
        continue;
      }
      NoteDisc(CFieldReader(record.Get(), discIds_[i]), discIds_[i], static_cast<std::uint32_t>(i), &notes);
    }
  } else {
    idsPresent_ = true;
    if (database_) {
      struct Walk {
        CDiscCollection* self;
        std::vector<Note>* notes;
      } walk{this, &notes};
      // A damaged record or bucket fails the walk only after every readable record was visited:
      // what was read is the collection (a page of a damaged catalog shows what is left).
      (void)database_->EnumRecords(
          [](CCatalogRecord* record, std::uint32_t id, void* user) {
            auto* w = static_cast<Walk*>(user);
            const auto order = static_cast<std::uint32_t>(w->self->discIds_.size());
            w->self->discIds_.push_back(id);
            w->self->NoteDisc(CFieldReader(record, id), id, order, w->notes);
          },
          &walk);
      discIds_.shrink_to_fit();
    }
  }
  std::size_t i = 0;
  for (const std::size_t end : SortIntoAlbums(notes)) {
    AlbumRef album;
    for (; i < end; ++i) {
      album.discs.push_back(notes[i].id);
      albumOfDisc_.emplace(notes[i].id, albums_.size());
    }
    albums_.push_back(std::move(album));
  }
}

bool CDiscCollection::LoadSets() {
  if (setsLoaded_) return true;
  const DWORD code = kFieldTotalInSet, flags = 0;
  int count = 0;
  plat::VARIANT* values = nullptr;
  DWORD** idLists = nullptr;
  if (!database_ || plat::FAILED(database_->GetDistinctValues(2, 1, &flags, &code, 0, &count, &values, &idLists,
                                                              nullptr)))
    return false;
  std::vector<DWORD> candidates;
  for (int v = 0; v < count; ++v) {
    if (values && idLists && idLists[v] && MayNameASet(values[v]))
      for (const DWORD* id = idLists[v]; *id; ++id) candidates.push_back(*id);
    if (values) plat::VariantClear(&values[v]);
    if (idLists) plat::CoTaskMemFree(idLists[v]);
  }
  plat::CoTaskMemFree(values);
  plat::CoTaskMemFree(idLists);
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  std::vector<Note> notes;
  for (DWORD id : candidates) {
    plat::ComPtr<ICatalogRecord> record;
    if (plat::FAILED(database_->LoadRecord(id, record.ReleaseAndGetAddressOf()))) continue;
    if (static_cast<CCatalogRecord*>(record.Get())->Flags() & kRecordFlagHidden) continue;
    const CFieldReader reader(record.Get(), id);
    if (SetSize(reader) >= 2) NoteDisc(reader, id, id, &notes);
  }
  std::size_t i = 0;
  for (const std::size_t end : SortIntoAlbums(notes)) {
    AlbumRef& album = lazyAlbums_.emplace_back();
    for (; i < end; ++i) {
      album.discs.push_back(notes[i].id);
      setAlbumOf_[notes[i].id] = &album;
    }
  }
  setsLoaded_ = true;
  return true;
}

const AlbumRef* CDiscCollection::FindAlbumLazily(DWORD discId, bool* known) {
  *known = true;
  if (const auto found = lazyAlbumOf_.find(discId); found != lazyAlbumOf_.end()) return found->second;
  plat::ComPtr<ICatalogRecord> record;
  const AlbumRef* album = nullptr;
  if (database_ && plat::SUCCEEDED(database_->GetRecord(2, discId, 0, record.ReleaseAndGetAddressOf())) &&
      !(static_cast<CCatalogRecord*>(record.Get())->Flags() & kRecordFlagHidden)) {
    const CFieldReader reader(record.Get(), discId);
    if (!HasTitle(reader)) {
      album = nullptr;
    } else if (SetSize(reader) < 2) {
      album = &lazyAlbums_.emplace_back(AlbumRef{{discId}});
      openedRecords_[discId] = record;
    } else {
      // A titled disc of a set is among the sets the index lists; when it is not, the index and
      // the record disagree and only the whole catalog can tell.
      const auto set = LoadSets() ? setAlbumOf_.find(discId) : setAlbumOf_.end();
      if (set == setAlbumOf_.end()) {
        *known = false;
        return nullptr;
      }
      album = set->second;
    }
  }
  lazyAlbumOf_.emplace(discId, album);
  return album;
}

const AlbumRef* CDiscCollection::FindAlbumOf(DWORD discId) {
  if (!built_ && !idsPresent_) {
    bool known = false;
    const AlbumRef* album = FindAlbumLazily(discId, &known);
    if (known) return album;
  }
  Build();
  const auto found = albumOfDisc_.find(discId);
  return found == albumOfDisc_.end() ? nullptr : &albums_[found->second];
}

std::vector<DWORD> CDiscCollection::ExpandToVolumeSet(std::vector<DWORD> ids) {
  if (ids.empty()) return ids;
  const AlbumRef* album = FindAlbumOf(ids.front());
  if (!album) return ids;
  if (album->discs.size() == 1) {
    ids.resize(1);
    return ids;
  }
  return AlbumDiscIds(*album);
}

plat::ComPtr<ICatalogRecord> CDiscCollection::TakeOpenedRecord(DWORD discId) {
  const auto found = openedRecords_.find(discId);
  if (found == openedRecords_.end()) return {};
  plat::ComPtr<ICatalogRecord> record = std::move(found->second);
  openedRecords_.erase(found);
  return record;
}

const std::vector<DWORD>& CDiscCollection::DiscIds() {
  if (!idsPresent_) Build();
  return discIds_;
}

std::size_t CDiscCollection::AlbumCount() {
  Build();
  return albums_.size();
}

void CDiscCollection::Reset() {
  albums_.clear();
  albumOfDisc_.clear();
  lazyAlbumOf_.clear();
  openedRecords_.clear();
  setAlbumOf_.clear();
  lazyAlbums_.clear();
  setsLoaded_ = false;
  built_ = false;
  unreadable_.clear();
  if (ownIds_) {
    discIds_.clear();
    discIds_.shrink_to_fit();
    idsPresent_ = false;
  }
}

}  // namespace tarvik
