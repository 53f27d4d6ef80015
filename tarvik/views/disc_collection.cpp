#include "views/disc_collection.h"

#include <algorithm>
#include <tuple>

#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "plat/com/com_ptr.h"

namespace tarvik {

using plat::DWORD;

// One titled disc while the albums are formed.
struct CDiscCollection::Note {
  std::uint32_t key;
  std::uint16_t index;
  int number;
  int size;
};

CDiscCollection::CDiscCollection(CTKDatabase* database) : database_(database), idsPresent_(false), ownIds_(true) {}

CDiscCollection::CDiscCollection(CTKDatabase* database, const DWORD* ids, DWORD count)
    : database_(database), idsPresent_(true), ownIds_(false) {
  if (ids) discIds_.assign(ids, ids + std::min<std::size_t>(count, kMaxCollectionDiscs));
}

CDiscCollection::~CDiscCollection() { Reset(); }

void CDiscCollection::NoteDisc(const CFieldReader& reader, std::uint16_t index, std::vector<Note>* notes) const {
  std::string title;
  if (reader.GetText(title, kFieldTitle, 0, "").empty()) return;
  // Missing or nonsensical set numbers count as 1; a number beyond the set sorts as its last disc.
  const int size = std::max(1, reader.GetInt(kFieldTotalInSet, 0, 1));
  const int number = std::min(size, std::max(1, reader.GetInt(kFieldNumInSet, 0, 1)));
  notes->push_back({HashVolumeSetKey(reader), index, number, size});
}

void CDiscCollection::Build() {
  if (built_) return;
  built_ = true;
  std::vector<Note> notes;
  if (idsPresent_) {
    notes.reserve(discIds_.size());
    for (std::size_t i = 0; i < discIds_.size(); ++i) {
      plat::ComPtr<ICatalogRecord> record;
      if (!database_ || plat::FAILED(database_->LoadRecord(discIds_[i], record.ReleaseAndGetAddressOf()))) continue;
      NoteDisc(CFieldReader(record.Get(), discIds_[i]), static_cast<std::uint16_t>(i), &notes);
    }
  } else {
    idsPresent_ = true;
    if (database_) {
      struct Walk {
        CDiscCollection* self;
        std::vector<Note>* notes;
      } walk{this, &notes};
      discIds_.reserve(kMaxCollectionDiscs);
      notes.reserve(kMaxCollectionDiscs);
      const HRESULT hr = database_->EnumRecords(
          [](CCatalogRecord* record, std::uint32_t id, void* user) {
            auto* w = static_cast<Walk*>(user);
            if (w->self->discIds_.size() >= kMaxCollectionDiscs) return;
            const auto index = static_cast<std::uint16_t>(w->self->discIds_.size());
            w->self->discIds_.push_back(id);
            w->self->NoteDisc(CFieldReader(record, id), index, w->notes);
          },
          &walk);
      if (plat::FAILED(hr)) {
        discIds_.clear();
        notes.clear();
      }
      discIds_.shrink_to_fit();
    }
  }
  std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    return std::tie(a.key, a.size, a.number) < std::tie(b.key, b.size, b.number);
  });
  for (std::size_t i = 0; i < notes.size();) {
    std::size_t end = i + 1;
    if (notes[i].size >= 2)
      while (end < notes.size() && notes[end].key == notes[i].key && notes[end].size == notes[i].size) ++end;
    AlbumRef album;
    for (std::size_t j = i; j < end; ++j) {
      album.discs.push_back(notes[j].index);
      albumOfDisc_.emplace(discIds_[notes[j].index], albums_.size());
    }
    albums_.push_back(std::move(album));
    i = end;
  }
}

const AlbumRef* CDiscCollection::FindAlbumOf(DWORD discId) {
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

void CDiscCollection::Reset() {
  albums_.clear();
  albumOfDisc_.clear();
  built_ = false;
  if (ownIds_) {
    discIds_.clear();
    discIds_.shrink_to_fit();
    idsPresent_ = false;
  }
}

std::vector<DWORD> CDiscCollection::AlbumDiscIds(const AlbumRef& album) const {
  std::vector<DWORD> ids;
  ids.reserve(album.discs.size());
  for (std::uint16_t index : album.discs) ids.push_back(discIds_[index]);
  return ids;
}

}  // namespace tarvik
