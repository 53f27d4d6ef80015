#pragma once
// The discs a page or an export works on, grouped into albums: the discs of one multi-disc set
// (equal volume-set key text and set size) form one album, ordered by their number within the set.
// VolumeSetKeyText, the key both this collection and CTKDatabase::GetVolumeSet compare (its hash,
// HashVolumeSetKey, only orders the albums), lives with the engine's field reader
// (engine/field_reader.h).
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/field_reader.h"
#include "plat/com/com_ptr.h"
#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"
#include "views/catalog_request.h"

namespace tarvik {

class CTKDatabase;

// One disc of an album as the pages and link builders see it. The record is not owned here: the
// code that opened it releases it.
struct DiscEntry {
  ICatalogRecord* record = nullptr;
  plat::DWORD id = 0;
};

// One group of a "group" loop, and the record the export keeps per group page.
struct GroupEntry {
  IdListPtr discIds;                 // 0-terminated, CoTaskMem; the discs of this group
  std::optional<std::string> title;  // no title: the group of values without a type
  std::int32_t generation = 0;       // the page's group generation when the list was built

  // Same generation and byte-equal titles (two missing titles are equal).
  bool SameGroup(const GroupEntry& other) const {
    return generation == other.generation && title == other.title;
  }
  GroupEntry Clone() const {
    return GroupEntry{CopyIdList(discIds.get()), title, generation};
  }
};

// An album of the collection: the ids of its discs in set order; one id for a single-disc album.
struct AlbumRef {
  std::vector<plat::DWORD> discs;
};

class CDiscCollection {
 public:
  // Every record of the catalog that is not hidden (read at the first Build). Until something
  // needs the whole list, FindAlbumOf answers disc by disc from the record itself and, for a
  // disc of a set, from the discs that name a set size (the set-size index of the catalog):
  // pages that show a few albums of a large catalog read those albums, not the catalog.
  explicit CDiscCollection(CTKDatabase* database);
  // The given discs, in the given order.
  CDiscCollection(CTKDatabase* database, const plat::DWORD* ids, plat::DWORD count);
  ~CDiscCollection();
  CDiscCollection(const CDiscCollection&) = delete;
  CDiscCollection& operator=(const CDiscCollection&) = delete;

  // Forms the albums once; later calls do nothing until Reset. Records that cannot be opened and
  // discs without a title belong to no album; the given discs whose records could not be opened
  // are kept in UnreadableDiscs.
  void Build();
  // The given discs whose records the last Build could not open, in the given order, with the
  // read's failure (an export names them as missing). Empty before a Build.
  struct UnreadableDisc {
    plat::DWORD id = 0;
    plat::HRESULT reason = plat::S_OK;
  };
  const std::vector<UnreadableDisc>& UnreadableDiscs() const { return unreadable_; }
  // The album that holds the disc, or null. The same album answers for every disc of a set; the
  // reference stays valid until Reset.
  const AlbumRef* FindAlbumOf(plat::DWORD discId);
  // The ids that stand for the album of ids[0]: its whole set in set order, or just ids[0] for a
  // single-disc album; unchanged when ids[0] is in no album (builds first).
  std::vector<plat::DWORD> ExpandToVolumeSet(std::vector<plat::DWORD> ids);
  // Back to the unbuilt state; ids the collection read itself are read again by the next Build,
  // given ids stay.
  void Reset();

  CTKDatabase* Database() const { return database_; }
  // The disc ids (those given, or every visible record of the catalog: builds first when the
  // collection reads the catalog itself).
  const std::vector<plat::DWORD>& DiscIds();
  plat::DWORD DiscCount() { return static_cast<plat::DWORD>(DiscIds().size()); }
  bool IsBuilt() const { return built_; }
  // The albums in collection order (builds first).
  std::size_t AlbumCount();
  const AlbumRef& Album(std::size_t index) const { return albums_[index]; }
  // The disc ids of an album in set order.
  std::vector<plat::DWORD> AlbumDiscIds(const AlbumRef& album) const { return album.discs; }
  // The record FindAlbumOf opened (with ICatalogDatabase::GetRecord, kind 2) to look a
  // single-disc album up, handed over once so that the page does not read it again; null when
  // there is none.
  plat::ComPtr<ICatalogRecord> TakeOpenedRecord(plat::DWORD discId);

 private:
  struct Note;
  void NoteDisc(const CFieldReader& reader, std::uint32_t id, std::uint32_t order, std::vector<Note>* notes) const;
  // FindAlbumOf before the albums are formed; `known` is false when it cannot tell and the
  // collection must be built.
  const AlbumRef* FindAlbumLazily(plat::DWORD discId, bool* known);
  // The sets among the discs that name a set size; false when the index cannot be read.
  bool LoadSets();

  CTKDatabase* database_;
  bool built_ = false;
  bool idsPresent_;
  bool ownIds_;
  std::vector<plat::DWORD> discIds_;
  std::vector<AlbumRef> albums_;
  std::vector<UnreadableDisc> unreadable_;
  std::unordered_map<plat::DWORD, std::size_t> albumOfDisc_;  // disc id -> album index
  // Albums found disc by disc before Build (the deque keeps their addresses).
  std::deque<AlbumRef> lazyAlbums_;
  std::unordered_map<plat::DWORD, const AlbumRef*> lazyAlbumOf_;  // disc id -> album, null for none
  std::unordered_map<plat::DWORD, plat::ComPtr<ICatalogRecord>> openedRecords_;
  bool setsLoaded_ = false;
  std::unordered_map<plat::DWORD, const AlbumRef*> setAlbumOf_;  // disc of a set -> its album
};

}  // namespace tarvik
